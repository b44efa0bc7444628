// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

// The TM60-E module as it shows on the wire: its registers, the values its commands take, the
// codes its registers hold, its function codes and frame lengths. The tool's one home for these
// numbers; the virtual module keeps its own copy as an independent model, held to this one by a
// test.

namespace tm60e::module {

// Holding registers.
namespace reg {
inline constexpr std::uint16_t Temperature = 0x0000;  // signed tenths, offset added
inline constexpr std::uint16_t Address = 0x0001;      // station address
inline constexpr std::uint16_t Baud = 0x0003;         // rate code, see kRates
inline constexpr std::uint16_t Offset = 0x0004;       // signed tenths
inline constexpr std::uint16_t Ambient = 0x0005;      // module's own temperature, signed tenths
inline constexpr std::uint16_t Sensor = 0x0007;       // sensor code, see sensor::
inline constexpr std::uint16_t StopBits = 0x0008;     // see stopbits::
inline constexpr std::uint16_t Parity = 0x0009;       // see parity::
inline constexpr std::uint16_t AutoSend = 0x000E;     // 0 off, 1 on
inline constexpr std::uint16_t Interval = 0x000F;     // auto-send interval in 0.1 s
inline constexpr std::uint16_t Protocol = 0x0010;     // auto-send protocol, see protocol::
inline constexpr std::uint16_t Id = 0x0021;           // hardware ID
inline constexpr std::uint16_t Restart = 0x0025;      // write value::Restart
inline constexpr std::uint16_t Led = 0x0027;          // see led::
inline constexpr std::uint16_t Resistance = 0x0050;   // meaning by sensor type
inline constexpr std::uint16_t ResetComm = 0x0109;    // write value::ResetComm
}  // namespace reg

// The values the two command registers take.
namespace value {
inline constexpr std::uint16_t Restart = 0x55AA;
// Back to 9600 8N1, station 1; taken only shortly after power-up or a restart.
inline constexpr std::uint16_t ResetComm = 0x1234;
}  // namespace value

// What the temperature registers hold when the sensor cannot be measured.
inline constexpr std::int16_t SensorError = -2048;
// What the resistance register holds for an open platinum sensor.
inline constexpr std::uint16_t OpenSensor = 0xFFFF;

// Rates by the code of reg::Baud (the code is the index).
inline constexpr std::array<std::uint32_t, 12> kRates = {300,   600,   1200,  2400,  4800,  9600,
                                                         19200, 38400, 43000, 56000, 57600, 115200};
// 43000 is listed by the module but no PC sets it.
inline constexpr std::uint16_t kRateCode43000 = 8;
inline constexpr std::uint16_t kRateCode9600 = 5;
// The code of a rate, if the module has it.
constexpr std::optional<std::uint16_t> rateCode(std::uint32_t rate) {
    for (std::size_t i = 0; i < kRates.size(); ++i) {
        if (kRates[i] == rate) {
            return static_cast<std::uint16_t>(i);
        }
    }
    return std::nullopt;
}
// The rate of a code; 0 when it names none.
constexpr std::uint32_t rateOf(std::uint16_t code) {
    return code < kRates.size() ? kRates[code] : 0;
}

namespace parity {
inline constexpr std::uint16_t None = 0;
inline constexpr std::uint16_t Odd = 1;
inline constexpr std::uint16_t Even = 2;
}  // namespace parity

namespace stopbits {
inline constexpr std::uint16_t One = 0;
inline constexpr std::uint16_t OneAndHalf = 1;
inline constexpr std::uint16_t Two = 2;
}  // namespace stopbits

namespace led {
inline constexpr std::uint16_t Off = 0;
inline constexpr std::uint16_t Mode1 = 1;  // flashes on any data
inline constexpr std::uint16_t Mode2 = 2;  // flashes on valid data
}  // namespace led

namespace protocol {
inline constexpr std::uint16_t One = 0;
inline constexpr std::uint16_t Two = 1;
}  // namespace protocol

// Sensor codes of reg::Sensor.
namespace sensor {
inline constexpr std::uint8_t Pt100 = 0x00;
inline constexpr std::uint8_t Pt1000 = 0x01;
inline constexpr std::uint8_t K = 0x10;
inline constexpr std::uint8_t J = 0x11;
inline constexpr std::uint8_t R = 0x12;
inline constexpr std::uint8_t S = 0x13;
inline constexpr std::uint8_t T = 0x14;
inline constexpr std::uint8_t E = 0x15;
inline constexpr std::uint8_t B = 0x16;
inline constexpr std::uint8_t N = 0x17;
inline constexpr std::uint8_t Res = 0x1E;  // a plain resistance, read like a PT100
// A code the module knows that no sensor name stands for.
inline constexpr std::uint8_t Unnamed1F = 0x1F;

// Platinum sensors and the plain resistance: the resistance register holds ohms; for the
// thermocouples it holds the cold-junction temperature.
constexpr bool isPlatinum(std::uint16_t code) {
    return code == Pt100 || code == Pt1000 || code == Res;
}
}  // namespace sensor

// Sensor codes in the order of the window's sensor list (index = list entry; 0x1F has no entry).
inline constexpr std::array<std::uint8_t, 12> kSensorOrder = {
    sensor::Pt100, sensor::Pt1000, sensor::K, sensor::J, sensor::R,   sensor::S,
    sensor::T,     sensor::E,      sensor::B, sensor::N, sensor::Res, sensor::Unnamed1F};

// Function codes.
namespace fn {
inline constexpr std::uint8_t Read = 0x03;   // read holding registers
inline constexpr std::uint8_t Write = 0x06;  // write one register
// Set in the function code of an exception reply.
inline constexpr std::uint8_t ExceptionBit = 0x80;
}  // namespace fn

// Exception codes.
namespace exc {
inline constexpr std::uint8_t IllegalFunction = 0x01;
inline constexpr std::uint8_t IllegalAddress = 0x02;
inline constexpr std::uint8_t IllegalValue = 0x03;
inline constexpr std::uint8_t DeviceFailure = 0x04;
inline constexpr std::uint8_t Acknowledge = 0x05;
inline constexpr std::uint8_t DeviceBusy = 0x06;
}  // namespace exc

struct ExceptionName {
    std::uint8_t code;
    const char* english;
    const char* chinese;  // nullptr: the window gives no meaning
};
inline constexpr std::array<ExceptionName, 6> kExceptionNames = {{
    {exc::IllegalFunction, "illegal function", "非法功能"},
    {exc::IllegalAddress, "illegal data address", "非法数据地址"},
    {exc::IllegalValue, "illegal data value", "非法数据值"},
    {exc::DeviceFailure, "server device failure", "从站设备故障"},
    {exc::Acknowledge, "acknowledge", nullptr},
    {exc::DeviceBusy, "server device busy", nullptr},
}};
constexpr const ExceptionName* exceptionName(std::uint8_t code) {
    for (const ExceptionName& e : kExceptionNames) {
        if (e.code == code) {
            return &e;
        }
    }
    return nullptr;
}

// Frame lengths, CRC included.
inline constexpr std::size_t kCrcLength = 2;
// Station, function, register, count or value, CRC: every request, and the echo of a write.
inline constexpr std::size_t kRequestLength = 8;
inline constexpr std::size_t kWriteEchoLength = 8;
// Station, function | 0x80, code, CRC.
inline constexpr std::size_t kExceptionLength = 5;
// Station, 03, byte count, two bytes a register, CRC.
constexpr std::size_t readReplyLength(std::size_t registers) {
    return 5 + 2 * registers;
}
// A read reply's length beyond its data bytes (the byte count at offset 2 gives those).
inline constexpr std::size_t kReadReplyOverhead = 5;
// The one-register read reply, which is also the form of an auto-send frame.
inline constexpr std::size_t kOneRegisterReplyLength = readReplyLength(1);
// Station 0 is the one every module answers.
inline constexpr std::uint8_t kAnyStation = 0;

}  // namespace tm60e::module

// The short name the tool's code uses: mod::reg::Id, mod::value::Restart.
namespace mod = tm60e::module;
