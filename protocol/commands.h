// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLocale>
#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The module's register commands as rows of one table; one routine in the window runs any row.

// PendingCmd codes: how the window decodes the next reply.
namespace pending {
inline constexpr std::int32_t Nothing = 0;  // a set: the echo is only logged
inline constexpr std::int32_t Temperature = 2;
inline constexpr std::int32_t Ambient = 3;
inline constexpr std::int32_t ResetComm = 4;
inline constexpr std::int32_t AutoSend = 5;
inline constexpr std::int32_t Protocol = 6;
inline constexpr std::int32_t Interval = 7;
inline constexpr std::int32_t Id = 8;
inline constexpr std::int32_t Address = 9;
inline constexpr std::int32_t Baud = 10;
inline constexpr std::int32_t Resistance = 18;
inline constexpr std::int32_t Offset = 31;
inline constexpr std::int32_t Led = 34;
inline constexpr std::int32_t Sensor = 36;
inline constexpr std::int32_t StopBits = 50;
inline constexpr std::int32_t Parity = 51;
inline constexpr std::int32_t Scan = -1;  // a scan runs: the window's reply handler stands aside
}  // namespace pending

enum class ValueSource {
    None,            // read commands and fixed values: the text is complete as it stands
    ListIndex,       // "00 " + index of the chosen entry of valueControl
    SensorType,      // "00 " + sensor type code of the chosen entry of valueControl
    WholeSplit,      // split encoding of valueControl's text read as a whole number
    TenthsText,      // tenths encoding of valueControl's text read as a decimal number
    ListIndexSplit,  // split encoding of the chosen index of valueControl (-1 when none)
};

enum class ClearKind { Nothing, EmptyText, SpaceText, NoEntry };

struct CommandRow {
    const char* button;     // Qt object name of the button
    std::uint8_t function;  // 03 or 06
    std::uint16_t reg;      // the register it reads or writes
    // Text after the station digits, e.g. " 03 00 00 00 01", " 06 00 01 ": the function, the
    // register, then the count of a read, the value of a fixed set, or the value's fixed byte.
    std::string fixedPart;
    std::int32_t pendingCmd;  // code set before the frame is built
    ValueSource source;
    const char* valueControl;  // control the value comes from (nullptr when none)
    bool selectionGuard;       // "请先选择" when valueControl has no entry chosen
    ClearKind clear;           // what a read clears before sending
    const char* clearControl;  // the control cleared (nullptr when nothing)
    // Accepted range for typed values (WholeSplit: the number; TenthsText: the tenths).
    std::int64_t minValue;
    std::int64_t maxValue;
};

const std::vector<CommandRow>& commandTable();
const CommandRow* findCommand(const QString& button);

// Accepted station addresses (Slaveaddr): one byte, so no typed address wraps onto another.
inline constexpr int kStationMin = 0;
inline constexpr int kStationMax = 255;

// What the window fetches from its controls for one press.
struct CommandInput {
    QString station;       // text of Slaveaddr
    int chosenIndex = -1;  // chosen entry of valueControl (list sources)
    QString valueText;     // text of valueControl (typed sources)
};

// Why a typed number was refused.
enum class NumberProblem {
    None,
    Empty,       // nothing but spaces
    NotANumber,  // not of the form of a number
    OutOfRange,  // a number, but not one the field takes
};

// The outcome of checking and encoding one press, before anything changes in the window.
struct PreparedCommand {
    enum class Status {
        Ready,        // text is the hex command text to send
        NoSelection,  // guarded list without a chosen entry: "请先选择"
        BadStation,   // Slaveaddr is not a whole number in kStationMin..kStationMax
        BadValue,     // the typed value is not a number of the row's kind or lies outside
                      // minValue..maxValue
    };
    Status status = Status::Ready;
    QString text;
    // BadStation and BadValue: what is wrong with the typed text, and the text without the
    // spaces around it.
    NumberProblem problem = NumberProblem::None;
    QString typed;
};

// The checks in the order the window reports them: selection guard, station, value.
PreparedCommand prepareCommand(const CommandRow& row, const CommandInput& input,
                               const QLocale& locale);
// Station address text read as a whole number within kStationMin..kStationMax.
std::optional<int> parseStation(const QString& text);
// The value digits of a row ("" for fixed rows, "05", "01 2C"); nullopt when the value is
// rejected (no entry chosen for a list source, a typed value outside the row's range).
std::optional<QString> encodeValue(const CommandRow& row, int chosenIndex, const QString& valueText,
                                   const QLocale& locale);
// Station digits, the row's fixed part, then the value digits.
QString buildCommandText(const CommandRow& row, int station, const QString& valueDigits);

// Encodings.
QString hexByte(int value);                      // two upper-case digits of the low byte
QString stationDigits(std::int64_t address);     // low eight bits as two hex digits
QString splitEncoding(std::int32_t v);           // "HH LL", see the register map
std::optional<std::int32_t> tenthsOf(double x);  // x*10 ties to even, within int16
QString tenthsEncoding(std::int32_t tenths);     // "HH LL", two's complement
// One rule for every typed number: spaces around it ignored, an optional sign, ASCII decimal
// digits; no tabs, exponents or group separators.
std::optional<std::int64_t> parseWholeNumber(const QString& text);
// The same with the locale's decimal separator allowed, with digits on either or both sides
// ("-1.5", "0,25", ".5", "5.", "-.5").
std::optional<double> parseDecimal(const QString& text, const QLocale& locale);
// Why a text the field refused was refused, given that it was (fraction: decimal field).
NumberProblem checkNumber(const QString& text, bool fraction, const QLocale& locale);

// Sensor types: list index <-> module code.
void ListIndex_to_type(std::uint8_t intype, std::uint8_t& outData);
void type_to_ListIndex(std::uint8_t intype, std::int16_t& outData);
