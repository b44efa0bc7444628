// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/types.h"

// The virtual module writes its registers, rates and codes out itself rather than taking them
// from protocol/module.h: it is the tests' independent model of the module, so a wrong number
// in the tool does not pass its own tests. A test holds the two together.

// The codes are those of the module's registers 0x0009 and 0x0008.
enum class SimParity : std::uint8_t { None = 0, Odd = 1, Even = 2 };
enum class SimStopBits : std::uint8_t { One = 0, OneAndHalf = 1, Two = 2 };

// What a serial line runs at: the module's UART, or what the tool set on its device.
struct SimLineSettings {
    std::uint32_t baud = 9600;
    int dataBits = 8;
    SimParity parity = SimParity::None;
    SimStopBits stop = SimStopBits::One;

    bool operator==(const SimLineSettings&) const = default;
};

// "9600 8N1", "2400 8E1.5".
std::string describeLine(const SimLineSettings& line);
// Bit times of one character: start bit, data bits, parity bit, stop bits.
double bitsPerChar(const SimLineSettings& line);

// The module's rates, indexed by register 0x0003.
inline constexpr std::array<std::uint32_t, 12> kModuleRates = {
    300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 43000, 56000, 57600, 115200};
std::optional<int> moduleRateIndex(std::uint32_t baud);

// Sensor types by name ("PT100", "K", "RES", ...) and the codes of register 0x0007.
struct SensorType {
    const char* name;
    std::uint8_t code;
};
inline constexpr std::array<SensorType, 12> kSensorTypes = {{{"PT100", 0x00},
                                                             {"PT1000", 0x01},
                                                             {"K", 0x10},
                                                             {"J", 0x11},
                                                             {"R", 0x12},
                                                             {"S", 0x13},
                                                             {"T", 0x14},
                                                             {"E", 0x15},
                                                             {"B", 0x16},
                                                             {"N", 0x17},
                                                             {"RES", 0x1E},
                                                             {"0x1F", 0x1F}}};
std::optional<std::uint8_t> sensorCodeOf(std::string_view name);  // case-insensitive
bool isSensorCode(std::uint16_t code);
bool isRtdSensor(std::uint8_t code);  // PT100, PT1000, RES: the rest are thermocouples

// Registers of the map.
namespace reg {
inline constexpr std::uint16_t Temperature = 0x0000;
inline constexpr std::uint16_t Address = 0x0001;
inline constexpr std::uint16_t Baud = 0x0003;
inline constexpr std::uint16_t Offset = 0x0004;
inline constexpr std::uint16_t Ambient = 0x0005;
inline constexpr std::uint16_t Sensor = 0x0007;
inline constexpr std::uint16_t StopBits = 0x0008;
inline constexpr std::uint16_t Parity = 0x0009;
inline constexpr std::uint16_t AutoSend = 0x000E;
inline constexpr std::uint16_t AutoSendInterval = 0x000F;
inline constexpr std::uint16_t Protocol = 0x0010;
inline constexpr std::uint16_t HardwareId = 0x0021;
inline constexpr std::uint16_t Restart = 0x0025;
inline constexpr std::uint16_t Led = 0x0027;
inline constexpr std::uint16_t Resistance = 0x0050;
inline constexpr std::uint16_t ResetComm = 0x0109;

inline constexpr std::uint16_t RestartValue = 0x55AA;
inline constexpr std::uint16_t ResetCommValue = 0x1234;
inline constexpr std::int16_t SensorError = -2048;
}  // namespace reg

// The module as it leaves the factory, or as a test or the sim's options set it up.
struct ModuleConfig {
    std::uint8_t address = 1;  // 1..255
    int baudIndex = 5;         // 9600
    SimParity parity = SimParity::None;
    SimStopBits stop = SimStopBits::One;
    std::uint8_t sensorCode = 0x00;  // PT100
    std::uint16_t hardwareId = 0x5A3C;
    double temperature = 25.0;  // °C, the centre of the drift
    double drift = 0.5;         // °C, amplitude of the slow drift; 0 holds the temperature
    std::int16_t offset = 0;    // tenths
    double ambient = 31.5;      // °C
    bool autoSend = false;
    std::uint16_t autoSendInterval = 10;  // 0.1 s
    std::uint8_t protocol = 0;
    std::uint8_t led = 1;
    bool sensorFault = false;
};

// What the module did with one request.
struct ModuleAnswer {
    ByteArray reply;   // empty: it stays silent
    std::string note;  // for the log: what was asked, or why nothing is answered
    // The reply goes out at these settings; a restart or reset switches the module's UART to
    // activeLine() only once it has been sent.
    SimLineSettings sentAt;
    bool lineChanges = false;
};

// The module's registers and its answers. No clock of its own: every call that depends on time
// takes the current time in milliseconds, on any monotonic scale the caller keeps to.
class VirtualModule {
  public:
    explicit VirtualModule(const ModuleConfig& config = {}, std::int64_t powerUpMs = 0);

    // One request frame as the line delivered it. `toolLine` is what the tool set on its side;
    // at other settings than the module's own a real line would carry garbage, so it is ignored.
    ModuleAnswer handle(const ByteArray& frame, const SimLineSettings& toolLine,
                        std::int64_t nowMs);
    // As above, with the tool at the module's own settings.
    ModuleAnswer handle(const ByteArray& frame, std::int64_t nowMs) {
        return handle(frame, activeLine(), nowMs);
    }

    // Auto-send: the temperature reply due at nowMs, if one is; each is given once.
    std::optional<ByteArray> takeAutoSend(std::int64_t nowMs);
    // When the next one falls due; none while auto-send is off or its interval is 0.
    std::optional<std::int64_t> nextAutoSendMs() const;

    // A register's current value as a read returns it (0 for registers the map does not name).
    std::uint16_t registerValue(std::uint16_t address, std::int64_t nowMs) const;
    // The temperature the sensor measures, offset not added, in tenths; as a 16-bit register
    // holds it (-32768..32767), however far off the set temperature is.
    std::int32_t sensorTenths(std::int64_t nowMs) const;

    // The UART and station address in force (register values wait for a restart).
    SimLineSettings activeLine() const;
    std::uint8_t activeAddress() const { return activeAddress_; }
    bool lineMatches(const SimLineSettings& toolLine) const;
    // The reset of the communication parameters is taken only this long after power-up/restart.
    static constexpr std::int64_t kResetWindowMs = 2000;
    bool resetWindowOpen(std::int64_t nowMs) const;

    // Switching the power off and on: like the restart command, without a frame.
    void powerCycle(std::int64_t nowMs);

    // Knobs a tester turns while the module runs.
    void setSensorFault(bool on) { sensorFault_ = on; }
    bool sensorFault() const { return sensorFault_; }
    void setTemperature(double celsius, double drift);
    void setAmbient(double celsius) { ambient_ = celsius; }

  private:
    ModuleAnswer read(const ByteArray& frame, std::int64_t nowMs);
    ModuleAnswer write(const ByteArray& frame, std::int64_t nowMs);
    ByteArray exception(std::uint8_t function, std::uint8_t code) const;
    ByteArray withCrc(ByteArray bytes) const;
    void restart(std::int64_t nowMs);
    void scheduleAutoSend(std::int64_t nowMs);

    // Stored registers.
    std::uint16_t address_;
    std::uint16_t baudIndex_;
    std::uint16_t parity_;
    std::uint16_t stop_;
    std::uint16_t sensorCode_;
    std::uint16_t hardwareId_;
    std::int16_t offset_;
    std::uint16_t autoSend_;
    std::uint16_t autoSendInterval_;
    std::uint16_t protocol_;
    std::uint16_t led_;

    // In force since the last power-up or restart.
    std::uint8_t activeAddress_;
    SimLineSettings activeLine_;
    std::int64_t bootMs_;
    std::optional<std::int64_t> nextAutoSend_;

    double temperature_;
    double drift_;
    double ambient_;
    bool sensorFault_;
};
