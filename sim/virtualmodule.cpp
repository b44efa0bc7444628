// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/virtualmodule.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "protocol/codec.h"

namespace {

// Simulates a temperature module that answers Modbus RTU frames. handle() drops what a real module
// would not hear or not take as its own, then passes function 03 to read() and 06 to write(),
// which check each address against the register table. There are two sets of state: a write
// changes the stored registers at once, while the station address and line in force follow at a
// restart or a reset of the communication parameters. Auto-send runs beside this, with the caller
// polling takeAutoSend(). Time comes in as an argument, so the caller must keep to one scale.
enum class Access { Read, Write, ReadWrite };

struct RegisterEntry {
    std::uint16_t address;
    Access access;
};

// The order of the rows does not matter, as the search is linear. A new register needs a row here
// and a case in registerValue(), and in write() if it is writable; without those it would read as
// 0, and a write would be echoed but stored nowhere.
constexpr std::array<RegisterEntry, 16> kRegisters = {{
    {reg::Temperature, Access::Read},
    {reg::Address, Access::ReadWrite},
    {reg::Baud, Access::ReadWrite},
    {reg::Offset, Access::ReadWrite},
    {reg::Ambient, Access::Read},
    {reg::Sensor, Access::ReadWrite},
    {reg::StopBits, Access::ReadWrite},
    {reg::Parity, Access::ReadWrite},
    {reg::AutoSend, Access::ReadWrite},
    {reg::AutoSendInterval, Access::ReadWrite},
    {reg::Protocol, Access::ReadWrite},
    {reg::HardwareId, Access::Read},
    {reg::Restart, Access::Write},
    {reg::Led, Access::ReadWrite},
    {reg::Resistance, Access::Read},
    {reg::ResetComm, Access::Write},
}};

// The pointer leads into the constant table and stays valid for the whole run; nullptr means that
// the map does not name the address.
const RegisterEntry* findRegister(std::uint16_t address) {
    for (const auto& r : kRegisters) {
        if (r.address == address) {
            return &r;
        }
    }
    return nullptr;
}

bool readable(std::uint16_t address) {
    const auto* r = findRegister(address);
    return r != nullptr && r->access != Access::Write;
}

bool writable(std::uint16_t address) {
    const auto* r = findRegister(address);
    return r != nullptr && r->access != Access::Read;
}

// High byte first: 0x00 0xFA gives 250. There is no bounds check, so the caller must know that
// both bytes exist; read() and write() make sure of 8 bytes before they call it.
std::uint16_t word(const ByteArray& f, std::size_t at) {
    return static_cast<std::uint16_t>((f[at] << 8U) | f[at + 1]);
}

// The mask keeps the number to four digits, so prefix, digits and terminator take 7 of the 8
// bytes.
std::string hex4(unsigned v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%04X", v & 0xFFFFU);
    return buf;
}

std::string hex2(unsigned v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02X", v & 0xFFU);
    return buf;
}

// Callendar-Van Dusen, IEC 60751: resistance of a platinum sensor of R0 at t °C.
double platinumOhms(double r0, double t) {
    constexpr double A = 3.9083e-3;
    constexpr double B = -5.775e-7;
    constexpr double C = -4.183e-12;
    double r = 1.0 + A * t + B * t * t;
    // The third coefficient belongs to the range below 0 °C. Its term is 0 at t = 0, so the two
    // branches meet there without a step.
    if (t < 0) {
        r += C * (t - 100.0) * t * t * t;
    }
    return r0 * r;
}

// Takes a long so that a sum of two 16-bit values arrives whole: 32000 + 1000 becomes 32767
// instead of wrapping to a negative temperature.
std::int16_t clampTenths(long v) {
    return static_cast<std::int16_t>(std::clamp(v, -32768L, 32767L));
}

// Degrees as tenths within what a signed 16-bit register holds, clamped while still a double:
// a temperature or offset far out of range must not overflow on its way to the register.
std::int16_t registerTenths(double celsius) {
    const double tenths = std::round(celsius * 10.0);
    // NaN would pass through clamp, and converting it to an integer is undefined. Infinities need
    // no such test, as clamp brings them to the limits.
    if (std::isnan(tenths)) {
        return 0;
    }
    return static_cast<std::int16_t>(std::clamp(tenths, -32768.0, 32767.0));
}

}  // namespace

// The data bits are printed as they stand, so a terminal read with mark or space parity shows up
// as "9600 0N1" in the log.
std::string describeLine(const SimLineSettings& line) {
    const char parity = line.parity == SimParity::Odd    ? 'O'
                        : line.parity == SimParity::Even ? 'E'
                                                         : 'N';
    const char* stop = line.stop == SimStopBits::One          ? "1"
                       : line.stop == SimStopBits::OneAndHalf ? "1.5"
                                                              : "2";
    return std::to_string(line.baud) + " " + std::to_string(line.dataBits) + parity + stop;
}

// 8N1 gives 1 + 8 + 0 + 1 = 10 bit times, 8E1.5 gives 11.5.
double bitsPerChar(const SimLineSettings& line) {
    const double stop = line.stop == SimStopBits::One          ? 1.0
                        : line.stop == SimStopBits::OneAndHalf ? 1.5
                                                               : 2.0;
    return 1.0 + line.dataBits + (line.parity == SimParity::None ? 0.0 : 1.0) + stop;
}

// An exact match is needed: 9600 gives 5, 43000 gives 8, and 14400 gives nothing.
std::optional<int> moduleRateIndex(std::uint32_t baud) {
    for (std::size_t i = 0; i < kModuleRates.size(); ++i) {
        if (kModuleRates[i] == baud) {
            return static_cast<int>(i);
        }
    }
    return std::nullopt;
}

// PT100 has code 0, so callers must test whether there is a result, not whether the code is
// nonzero. The sizes are compared first because std::equal reads as many characters from name as
// the table entry has.
std::optional<std::uint8_t> sensorCodeOf(std::string_view name) {
    for (const auto& s : kSensorTypes) {
        const std::string_view n = s.name;
        if (n.size() == name.size() &&
            std::equal(n.begin(), n.end(), name.begin(), [](char a, char b) {
                return std::toupper(static_cast<unsigned char>(a)) ==
                       std::toupper(static_cast<unsigned char>(b));
            })) {
            return s.code;
        }
    }
    return std::nullopt;
}

// Compares all 16 bits, so 0x0110 is not taken for 0x10. write() relies on this: a code that
// passes still fits when registerValue() narrows it to 8 bits.
bool isSensorCode(std::uint16_t code) {
    return std::any_of(kSensorTypes.begin(), kSensorTypes.end(),
                       [code](const SensorType& s) { return s.code == code; });
}

bool isRtdSensor(std::uint8_t code) {
    return code == 0x00 || code == 0x01 || code == 0x1E;
}

// Fills the stored registers from the configuration and then calls restart(), so that power-up
// puts them in force in the same way as a later restart does.
VirtualModule::VirtualModule(const ModuleConfig& c, std::int64_t powerUpMs)
    : address_(c.address),
      baudIndex_(static_cast<std::uint16_t>(c.baudIndex)),
      parity_(static_cast<std::uint16_t>(c.parity)),
      stop_(static_cast<std::uint16_t>(c.stop)),
      sensorCode_(c.sensorCode),
      hardwareId_(c.hardwareId),
      offset_(c.offset),
      autoSend_(c.autoSend ? 1 : 0),
      autoSendInterval_(c.autoSendInterval),
      protocol_(c.protocol),
      led_(c.led),
      activeAddress_(c.address),
      bootMs_(powerUpMs),
      temperature_(c.temperature),
      drift_(c.drift),
      ambient_(c.ambient),
      sensorFault_(c.sensorFault) {
    restart(powerUpMs);
}

void VirtualModule::setTemperature(double celsius, double drift) {
    temperature_ = celsius;
    drift_ = drift;
}

// Depends on nothing but nowMs and the two settings, so equal times give equal readings. The
// weights 0.7 and 0.3 add up to 1, which keeps the value within drift_ of temperature_.
std::int32_t VirtualModule::sensorTenths(std::int64_t nowMs) const {
    // Two slow waves of unrelated periods, so the value wanders rather than swings.
    constexpr double kTwoPi = 2.0 * std::numbers::pi;
    const double t = static_cast<double>(nowMs);
    const double wave = 0.7 * std::sin(kTwoPi * t / 97000.0) + 0.3 * std::sin(kTwoPi * t / 23000.0);
    return registerTenths(temperature_ + drift_ * wave);
}

// Does not look at access rights: read() has to ask readable() first. The write-only registers
// have no case here and give 0.
std::uint16_t VirtualModule::registerValue(std::uint16_t address, std::int64_t nowMs) const {
    switch (address) {
        case reg::Temperature: {
            // The error code replaces the whole sum, so the offset is not added to it: -2048 goes
            // out as 0xF800.
            if (sensorFault_) {
                return static_cast<std::uint16_t>(reg::SensorError);
            }
            // A sensor at 250 tenths with an offset of -5 reads 245, or 0x00F5. Values below zero
            // go out in two's complement, -10 as 0xFFF6.
            return static_cast<std::uint16_t>(
                clampTenths(long{sensorTenths(nowMs)} + long{offset_}));
        }
        case reg::Address:
            return address_;
        case reg::Baud:
            return baudIndex_;
        case reg::Offset:
            return static_cast<std::uint16_t>(offset_);
        case reg::Ambient:
            return static_cast<std::uint16_t>(registerTenths(ambient_));
        case reg::Sensor:
            return sensorCode_;
        case reg::StopBits:
            return stop_;
        case reg::Parity:
            return parity_;
        case reg::AutoSend:
            return autoSend_;
        case reg::AutoSendInterval:
            return autoSendInterval_;
        case reg::Protocol:
            return protocol_;
        case reg::HardwareId:
            return hardwareId_;
        case reg::Led:
            return led_;
        case reg::Resistance: {
            // Platinum sensors: the PT100 resistance in 0.01 ohm (PT1000 in 0.1 ohm, the same
            // number); an open sensor reads full scale. Thermocouples: the cold junction, in
            // tenths of a degree, which is the module's own temperature.
            if (!isRtdSensor(static_cast<std::uint8_t>(sensorCode_))) {
                return static_cast<std::uint16_t>(registerTenths(ambient_));
            }
            if (sensorFault_) {
                return 0xFFFF;
            }
            // At 25.0 °C this is 100 * 1.0973466 = 109.73 ohm, which the register holds as 10973.
            // The offset register has no part in it.
            const double ohms = platinumOhms(100.0, sensorTenths(nowMs) / 10.0);
            return static_cast<std::uint16_t>(std::clamp(std::lround(ohms * 100.0), 0L, 65535L));
        }
        default:
            return 0;
    }
}

SimLineSettings VirtualModule::activeLine() const {
    return activeLine_;
}

// All four fields must agree. The active line has 8 data bits, so a tool line that readTtyLine
// marked with 0 data bits cannot match.
bool VirtualModule::lineMatches(const SimLineSettings& toolLine) const {
    return toolLine == activeLine_;
}

// The limit itself still counts: 2000 ms after power-up the window is open, at 2001 ms it is
// closed.
bool VirtualModule::resetWindowOpen(std::int64_t nowMs) const {
    return nowMs - bootMs_ <= kResetWindowMs;
}

void VirtualModule::powerCycle(std::int64_t nowMs) {
    restart(nowMs);
}

// The one place where the stored registers are put in force together. It also opens the reset
// window anew and starts the auto-send period from nowMs.
void VirtualModule::restart(std::int64_t nowMs) {
    activeAddress_ = static_cast<std::uint8_t>(address_);
    // The index is held to the last entry, so a configured index past the table gives 115200 and
    // not a read outside the array.
    activeLine_.baud = kModuleRates[std::min<std::size_t>(baudIndex_, kModuleRates.size() - 1)];
    activeLine_.dataBits = 8;
    // The casts work because the enum values are the register codes; write() lets nothing above 2
    // into either register.
    activeLine_.parity = static_cast<SimParity>(parity_);
    activeLine_.stop = static_cast<SimStopBits>(stop_);
    bootMs_ = nowMs;
    scheduleAutoSend(nowMs);
}

// The register counts tenths of a second: 10 gives 1000 ms. An interval of 0 has to switch sending
// off, since a period of 0 would be due at every poll.
void VirtualModule::scheduleAutoSend(std::int64_t nowMs) {
    if (autoSend_ == 1 && autoSendInterval_ > 0) {
        nextAutoSend_ = nowMs + std::int64_t{autoSendInterval_} * 100;
    } else {
        nextAutoSend_.reset();
    }
}

std::optional<std::int64_t> VirtualModule::nextAutoSendMs() const {
    return nextAutoSend_;
}

std::optional<ByteArray> VirtualModule::takeAutoSend(std::int64_t nowMs) {
    if (!nextAutoSend_ || nowMs < *nextAutoSend_) {
        return std::nullopt;
    }
    // The next time is reckoned from the last due time, not from the poll, so late polls do not
    // add up. With a period of 1000 and a reply due at 1000, a poll at 1030 sets 2000; a poll at
    // 3500 sets 4500.
    const std::int64_t period = std::int64_t{autoSendInterval_} * 100;
    *nextAutoSend_ += period;
    if (*nextAutoSend_ <= nowMs) {
        // Far behind (the host was held up): carry on from now instead of sending a backlog.
        *nextAutoSend_ = nowMs + period;
    }
    const std::uint16_t v = registerValue(reg::Temperature, nowMs);
    // Laid out like the answer to a read of one register: station, function, byte count 2, high
    // byte, low byte.
    return withCrc({activeAddress_, 0x03, 0x02, static_cast<std::uint8_t>(v >> 8U),
                    static_cast<std::uint8_t>(v & 0xFFU)});
}

// n is the length before the buffer grows, so the CRC covers the message alone and is written into
// the two bytes added after it.
ByteArray VirtualModule::withCrc(ByteArray bytes) const {
    const int n = static_cast<int>(bytes.size());
    bytes.resize(bytes.size() + 2);
    GetCRC(bytes, n, bytes[static_cast<std::size_t>(n)], bytes[static_cast<std::size_t>(n) + 1]);
    return bytes;
}

// The top bit of the function marks an exception: a refused 0x03 comes back as 0x83.
ByteArray VirtualModule::exception(std::uint8_t function, std::uint8_t code) const {
    return withCrc({activeAddress_, static_cast<std::uint8_t>(function | 0x80U), code});
}

// The order of the checks follows what a module can know: wrong line settings, a bad CRC or
// another station's address leave the reply empty, and an exception is sent once the frame is
// known to be meant for this module.
ModuleAnswer VirtualModule::handle(const ByteArray& frame, const SimLineSettings& toolLine,
                                   std::int64_t nowMs) {
    ModuleAnswer a;
    a.sentAt = activeLine_;
    if (!lineMatches(toolLine)) {
        a.note = "ignored: tool at " + describeLine(toolLine) + ", module at " +
                 describeLine(activeLine_);
        return a;
    }
    // Station, function and two CRC bytes are the least a frame can have; this also makes frame[0]
    // and frame[1] below exist.
    if (frame.size() < 4 || !CheckCRC(frame, static_cast<int>(frame.size()))) {
        a.note = "ignored: bad CRC";
        return a;
    }
    // Station 0 is answered too, and the reply carries the module's own address, so a tool can
    // find a module whose address it does not know.
    if (frame[0] != activeAddress_ && frame[0] != 0) {
        a.note = "ignored: for station " + std::to_string(frame[0]);
        return a;
    }
    switch (frame[1]) {
        case 0x03:
            return read(frame, nowMs);
        case 0x06:
            return write(frame, nowMs);
        default:
            a.reply = exception(frame[1], 0x01);
            a.note = "exception 01: function " + hex2(frame[1]);
            return a;
    }
}

ModuleAnswer VirtualModule::read(const ByteArray& frame, std::int64_t nowMs) {
    ModuleAnswer a;
    a.sentAt = activeLine_;
    // A wrong length gets silence rather than an exception, although the CRC was right.
    if (frame.size() != 8) {
        a.note = "ignored: read request of " + std::to_string(frame.size()) + " bytes";
        return a;
    }
    const std::uint16_t start = word(frame, 2);
    const std::uint16_t count = word(frame, 4);
    // 125 registers make 250 data bytes, which still fit the one-byte count in the reply.
    if (count == 0 || count > 125) {
        a.reply = exception(0x03, 0x03);
        a.note = "exception 03: read of " + std::to_string(count) + " registers";
        return a;
    }
    // Added in 32 bits so that the end cannot wrap: 0xFFFF with count 1 gives 0x10000 and passes
    // this limit, with count 2 it does not. An unreadable address is refused when it is asked for
    // alone; inside a longer read it gives 0, so five registers from 0x0000 succeed although
    // 0x0002 is not in the map.
    if (std::uint32_t{start} + count > 0x10000U || (count == 1 && !readable(start))) {
        a.reply = exception(0x03, 0x02);
        a.note = "exception 02: read of " + hex4(start);
        return a;
    }
    ByteArray r = {activeAddress_, 0x03, static_cast<std::uint8_t>(2 * count)};
    for (std::uint32_t i = 0; i < count; ++i) {
        const auto address = static_cast<std::uint16_t>(start + i);
        const std::uint16_t v = readable(address) ? registerValue(address, nowMs) : 0;
        r.push_back(static_cast<std::uint8_t>(v >> 8U));
        r.push_back(static_cast<std::uint8_t>(v & 0xFFU));
    }
    a.reply = withCrc(std::move(r));
    a.note = "read " + hex4(start) + (count > 1 ? " x" + std::to_string(count) : "");
    return a;
}

ModuleAnswer VirtualModule::write(const ByteArray& frame, std::int64_t nowMs) {
    ModuleAnswer a;
    // Taken at entry, before a restart or reset can change activeLine_, so the reply is marked
    // with the settings the request came in on.
    a.sentAt = activeLine_;
    if (frame.size() != 8) {
        a.note = "ignored: write request of " + std::to_string(frame.size()) + " bytes";
        return a;
    }
    const std::uint16_t address = word(frame, 2);
    const std::uint16_t value = word(frame, 4);
    const std::string what = "write " + hex4(address) + " = " + hex4(value);
    if (!writable(address)) {
        a.reply = exception(0x06, 0x02);
        a.note = "exception 02: " + what;
        return a;
    }
    // Used before anything is stored, so a refused value leaves its register as it was.
    auto illegal = [&] {
        a.reply = exception(0x06, 0x03);
        a.note = "exception 03: " + what;
        return a;
    };
    switch (address) {
        case reg::Address:
            // 0 is refused because handle() takes it as a call to any station, and 255 is the most
            // a frame's address byte holds.
            if (value < 1 || value > 255) {
                return illegal();
            }
            address_ = value;
            break;
        case reg::Baud:
            if (value >= kModuleRates.size()) {
                return illegal();
            }
            baudIndex_ = value;
            break;
        case reg::Offset:
            // The offset is signed: 0xFFF6 is stored as -10, which is -1.0 °C.
            offset_ = static_cast<std::int16_t>(value);
            break;
        case reg::Sensor:
            if (!isSensorCode(value)) {
                return illegal();
            }
            sensorCode_ = value;
            break;
        case reg::StopBits:
        case reg::Parity:
        case reg::Led:
            if (value > 2) {
                return illegal();
            }
            (address == reg::StopBits ? stop_ : address == reg::Parity ? parity_ : led_) = value;
            break;
        case reg::AutoSend:
            if (value > 1) {
                return illegal();
            }
            autoSend_ = value;
            // The period starts anew with each write here or to the interval, even if the same
            // value is written again.
            scheduleAutoSend(nowMs);
            break;
        case reg::AutoSendInterval:
            autoSendInterval_ = value;
            scheduleAutoSend(nowMs);
            break;
        case reg::Protocol:
            if (value > 1) {
                return illegal();
            }
            protocol_ = value;
            break;
        case reg::Restart:
            if (value != reg::RestartValue) {
                return illegal();
            }
            // The echo still goes out at the old settings and address.
            a.reply = withCrc({activeAddress_, frame[1], frame[2], frame[3], frame[4], frame[5]});
            a.note = what + " (restart: now " + std::to_string(address_) + " at ";
            // Must come after the reply is built, since it replaces activeAddress_, and before the
            // line is described, since the log is to show the new one.
            restart(nowMs);
            a.note += describeLine(activeLine_) + ")";
            a.lineChanges = true;
            return a;
        case reg::ResetComm:
            if (value != reg::ResetCommValue) {
                return illegal();
            }
            // The value is checked first, so a wrong value gets exception 03 whether the window is
            // open or not.
            if (!resetWindowOpen(nowMs)) {
                a.reply = exception(0x06, 0x04);
                a.note = "exception 04: " + what + " more than 2 s after power-up";
                return a;
            }
            // These codes mean station 1 at 9600 8N1, the same as a default SimLineSettings, so
            // stored and active settings agree without a restart. The reset window and the
            // auto-send schedule are left as they are.
            address_ = 1;
            baudIndex_ = 5;
            parity_ = 0;
            stop_ = 0;
            a.reply = withCrc({activeAddress_, frame[1], frame[2], frame[3], frame[4], frame[5]});
            activeAddress_ = 1;
            activeLine_ = SimLineSettings{};
            a.note = what + " (reset: now 1 at " + describeLine(activeLine_) + ")";
            a.lineChanges = true;
            return a;
        default:
            break;
    }
    // Echoes the request, but with the active address in place of a 0. A new station address is
    // not in force yet, so its own echo still bears the old one.
    a.reply = withCrc({activeAddress_, frame[1], frame[2], frame[3], frame[4], frame[5]});
    a.note = what;
    return a;
}
