// SPDX-License-Identifier: GPL-3.0-or-later
// The virtual module's request handling: any configuration, any requests (well-formed ones
// mostly, so the fuzzer gets deep), at the module's line settings or others, with time moving
// on. A reply goes out only to a valid request for its station at its own settings, always
// carries a valid CRC, the module's station and the length its function gives; the frame
// splitter in front of it invents no byte and drops only the oldest beyond its bound.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <utility>

#include "protocol/codec.h"
#include "sim/framesplitter.h"
#include "sim/virtualmodule.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

// Drawn for about half of the requests, because a register picked from all 65536 would seldom be
// one the module knows.
constexpr std::uint16_t kRegisters[] = {
    reg::Temperature, reg::Address,    reg::Baud,    reg::Offset,   reg::Ambient,
    reg::Sensor,      reg::StopBits,   reg::Parity,  reg::AutoSend, reg::AutoSendInterval,
    reg::Protocol,    reg::HardwareId, reg::Restart, reg::Led,      reg::Resistance,
    reg::ResetComm,   0x0002,          0x00FF};

// One branch stays near real temperatures, the other reaches to the limits of a double, where
// conversion to a register has to cope with values far out of its range.
double someCelsius(FuzzedDataProvider& in) {
    const double v = in.ConsumeBool() ? in.ConsumeFloatingPointInRange<double>(-300.0, 2000.0)
                                      : in.ConsumeFloatingPoint<double>();
    return std::isfinite(v) ? v : 0.0;  // the options and typed commands refuse the others
}

// Each field stays within what a module can hold, so a failed check later points at the handling
// and not at the start. The address begins at 1, as 0 in a request is answered by any module; the
// sensor code comes from the table by index.
ModuleConfig someConfig(FuzzedDataProvider& in) {
    ModuleConfig c;
    c.address = in.ConsumeIntegralInRange<std::uint8_t>(1, 255);
    c.baudIndex = in.ConsumeIntegralInRange<int>(0, 11);
    c.parity = static_cast<SimParity>(in.ConsumeIntegralInRange<int>(0, 2));
    c.stop = static_cast<SimStopBits>(in.ConsumeIntegralInRange<int>(0, 2));
    c.sensorCode = kSensorTypes[in.ConsumeIntegralInRange<std::size_t>(0, 11)].code;
    c.hardwareId = in.ConsumeIntegral<std::uint16_t>();
    c.temperature = someCelsius(in);
    c.drift = someCelsius(in);
    c.offset = in.ConsumeIntegral<std::int16_t>();
    c.ambient = someCelsius(in);
    c.autoSend = in.ConsumeBool();
    c.autoSendInterval = in.ConsumeIntegral<std::uint16_t>();
    c.protocol = in.ConsumeIntegralInRange<std::uint8_t>(0, 1);
    c.led = in.ConsumeIntegralInRange<std::uint8_t>(0, 2);
    c.sensorFault = in.ConsumeBool();
    return c;
}

// Any field may differ from the module's own. Rates from the table make a full match possible by
// chance, which is why the caller asks lineMatches instead of assuming a mismatch.
SimLineSettings someLine(FuzzedDataProvider& in) {
    SimLineSettings l;
    l.baud = in.ConsumeBool() ? kModuleRates[in.ConsumeIntegralInRange<std::size_t>(0, 11)]
                              : in.ConsumeIntegral<std::uint32_t>();
    l.dataBits = in.ConsumeIntegralInRange<int>(5, 8);
    l.parity = static_cast<SimParity>(in.ConsumeIntegralInRange<int>(0, 2));
    l.stop = static_cast<SimStopBits>(in.ConsumeIntegralInRange<int>(0, 2));
    return l;
}

// One request in eight is raw bytes, from none to 300. The others are built as station, function,
// register and value, six bytes, which the CRC brings to eight.
ByteArray someRequest(FuzzedDataProvider& in, const VirtualModule& m) {
    if (in.ConsumeIntegralInRange<int>(0, 7) == 0) {  // anything at all
        const auto raw = in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange<int>(0, 300));
        return ByteArray(raw.begin(), raw.end());
    }
    ByteArray f(6);
    const int who = in.ConsumeIntegralInRange<int>(0, 3);
    // who 0 asks station 0 and 1 any station; 2 and 3 ask the module itself, so at least half of
    // the built requests are addressed to it.
    f[0] = who == 0 ? 0 : who == 1 ? in.ConsumeIntegral<std::uint8_t>() : m.activeAddress();
    const int fn = in.ConsumeIntegralInRange<int>(0, 4);
    // Of five draws two are reads, two are writes and one is any function, which leads to the
    // exception replies.
    f[1] = fn < 2 ? 0x03 : fn < 4 ? 0x06 : in.ConsumeIntegral<std::uint8_t>();
    const std::uint16_t r =
        in.ConsumeBool() ? in.PickValueInArray(kRegisters) : in.ConsumeIntegral<std::uint16_t>();
    f[2] = static_cast<std::uint8_t>(r >> 8U);
    f[3] = static_cast<std::uint8_t>(r);
    std::uint16_t v = in.ConsumeIntegral<std::uint16_t>();
    if (in.ConsumeBool()) {
        // These serve both functions: for a read the value is the register count, with 125 the
        // most that may be answered, and for a write it is what restart, reset and small settings
        // take.
        v = in.PickValueInArray({std::uint16_t{1}, std::uint16_t{5}, std::uint16_t{125},
                                 reg::RestartValue, reg::ResetCommValue});
    }
    f[4] = static_cast<std::uint8_t>(v >> 8U);
    f[5] = static_cast<std::uint8_t>(v);
    f = tm60e::frame::withCrc(std::move(f));
    // Done after the CRC is added, so that it no longer fits. The mask is never 0, so the byte
    // really changes, and a CRC-16 finds any change within a single byte.
    if (in.ConsumeIntegralInRange<int>(0, 15) == 0) {
        f[in.ConsumeIntegralInRange<std::size_t>(0, 7)] ^=
            in.ConsumeIntegralInRange<std::uint8_t>(1, 255);
    }
    return f;
}

}  // namespace

// One module and one splitter live through the whole input while time moves on. Each turn changes
// the module, takes an auto-send or makes a request, then checks the module's state. fed and cut
// gather the bytes into and out of the splitter over all turns.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    // Starting at 2^40 ms at most leaves ample room in 64 bits for the steps added below.
    std::int64_t now = in.ConsumeIntegralInRange<std::int64_t>(0, std::int64_t{1} << 40);
    VirtualModule m(someConfig(in), now);
    FrameSplitter splitter;
    ByteArray fed;
    ByteArray cut;

    while (in.remaining_bytes() > 0) {
        // Time never runs backwards. Short steps of up to 3 s alternate at random with leaps of up
        // to 10,000 s, which may pass many auto-send intervals at once.
        now += in.ConsumeBool() ? in.ConsumeIntegralInRange<std::int64_t>(0, 3000)
                                : in.ConsumeIntegralInRange<std::int64_t>(0, 10'000'000);
        // 5 to 9 all fall to the default, so about half of the turns are requests.
        switch (in.ConsumeIntegralInRange<int>(0, 9)) {
            case 0:
                m.setTemperature(someCelsius(in), someCelsius(in));
                break;
            case 1:
                m.setAmbient(someCelsius(in));
                break;
            case 2:
                m.setSensorFault(in.ConsumeBool());
                break;
            case 3:
                m.powerCycle(now);
                break;
            case 4: {
                // Auto-send: each due reply once, a temperature read reply of the own station.
                const auto due = m.nextAutoSendMs();
                const auto sent = m.takeAutoSend(now);
                FUZZ_CHECK(sent.has_value() == (due.has_value() && now >= *due));
                if (sent) {
                    FUZZ_CHECK(sent->size() == 7 && CheckCRC(*sent, 7));
                    FUZZ_CHECK((*sent)[0] == m.activeAddress() && (*sent)[1] == 0x03);
                    // The next reply must lie after now even when a leap passed several intervals,
                    // so missed ones are not sent in a burst.
                    FUZZ_CHECK(m.nextAutoSendMs() && *m.nextAutoSendMs() > now);
                }
                break;
            }
            default: {
                const ByteArray request = someRequest(in, m);
                // Through the splitter, in any pieces.
                std::size_t at = 0;
                while (at < request.size()) {
                    // At least 1, which is also what the provider returns once its data has run
                    // out, so the loop still ends.
                    const std::size_t n =
                        in.ConsumeIntegralInRange<std::size_t>(1, request.size() - at);
                    for (const ByteArray& f : splitter.feed(
                             ByteArray(request.begin() + static_cast<std::ptrdiff_t>(at),
                                       request.begin() + static_cast<std::ptrdiff_t>(at + n)))) {
                        FUZZ_CHECK(f.size() == FrameSplitter::kRequestBytes);
                        FUZZ_CHECK(CheckCRC(f, static_cast<int>(f.size())));
                        cut.insert(cut.end(), f.begin(), f.end());
                    }
                    FUZZ_CHECK(splitter.held() <= FrameSplitter::kMaxHeld);
                    at += n;
                }
                fed.insert(fed.end(), request.begin(), request.end());
                if (in.ConsumeBool()) {  // the line falls silent
                    // Until the flush, bytes still held are missing from cut, so the totals can be
                    // compared only here. The dropped count runs over the whole input, just as fed
                    // and cut do.
                    const ByteArray rest = splitter.flush();
                    cut.insert(cut.end(), rest.begin(), rest.end());
                    // Only whole pieces of the oldest bytes may be missing.
                    FUZZ_CHECK(cut.size() + splitter.dropped() == fed.size());
                    // With nothing dropped, the bytes must also match in value and order, not just
                    // in number.
                    if (splitter.dropped() == 0) {
                        FUZZ_CHECK(cut == fed);
                    }
                    FUZZ_CHECK(!splitter.pending());
                }

                // The module gets the request whole, not as the splitter cut it, so raw input of
                // any length reaches handle() too.
                const SimLineSettings tool = in.ConsumeBool() ? m.activeLine() : someLine(in);
                // Station and line match are taken before handle(), since a write may change the
                // settings and the reply has to come from the station that was asked.
                const std::uint8_t station = m.activeAddress();
                const bool atOwnLine = m.lineMatches(tool);
                const ModuleAnswer a = m.handle(request, tool, now);
                // Silence needs a note that gives the reason.
                FUZZ_CHECK(!a.note.empty() || !a.reply.empty());
                if (a.reply.empty()) {
                    // Leaves only the switch, so the state checks at the end of the turn still
                    // run.
                    break;
                }
                const ByteArray& r = a.reply;
                FUZZ_CHECK(atOwnLine);
                FUZZ_CHECK(request.size() >= 4 &&
                           CheckCRC(request, static_cast<int>(request.size())));
                FUZZ_CHECK(request[0] == station || request[0] == 0);
                FUZZ_CHECK(CheckCRC(r, static_cast<int>(r.size())));
                FUZZ_CHECK(r[0] == station);
                // Tested first, as an exception is known by the request's own function with the
                // top bit set: 0x03 comes back as 0x83, with a code of 1 to 4.
                if (r[1] == (request[1] | 0x80)) {
                    FUZZ_CHECK(r.size() == 5 && r[2] >= 1 && r[2] <= 4);
                } else if (r[1] == 0x03) {
                    // Each register takes two bytes: a count of 2 gives a byte count of 4 and a
                    // reply of 9 bytes. Reading bytes 4 and 5 relies on the request having passed
                    // its CRC check at full length.
                    const unsigned count = (request[4] << 8U) | request[5];
                    FUZZ_CHECK(request.size() == 8 && count >= 1 && count <= 125);
                    FUZZ_CHECK(r.size() == 5 + 2 * count && r[2] == 2 * count);
                } else {
                    FUZZ_CHECK(r[1] == 0x06 && request[1] == 0x06 && r.size() == 8);
                    // Function, register and value must be echoed. The station is left out because
                    // a request to 0 is answered with the module's own, which changes the CRC as
                    // well.
                    FUZZ_CHECK(std::equal(r.begin() + 1, r.begin() + 6, request.begin() + 1));
                }
                break;
            }
        }
        // What the module holds stays within what its registers may hold.
        const SimLineSettings line = m.activeLine();
        // Checked after each turn, so a write that stored a bad rate, parity, address or sensor
        // shows up at once and not some requests later.
        FUZZ_CHECK(moduleRateIndex(line.baud).has_value());
        FUZZ_CHECK(static_cast<int>(line.parity) <= 2 && static_cast<int>(line.stop) <= 2);
        FUZZ_CHECK(m.activeAddress() >= 1);
        FUZZ_CHECK(isSensorCode(m.registerValue(reg::Sensor, now)));
        // The values are not compared; reading them runs the conversions with whatever
        // temperature, drift and time this turn left behind.
        m.registerValue(reg::Temperature, now);
        m.registerValue(reg::Resistance, now);
        m.registerValue(reg::Ambient, now);
    }
    return 0;
}
