// SPDX-License-Identifier: GPL-3.0-or-later
#include "protocol/commands.h"

#include <cmath>
#include <iterator>
#include <limits>

#include "protocol/module.h"

namespace {

// Turns a button press into the hex text of a register command, without a CRC. Each button is a
// row of one constant table, holding the part of the text known beforehand and the way the rest is
// derived. prepareCommand takes a row and what was fetched from the controls, checks selection,
// station and value in that order, then joins the pieces. The parsers answer nullopt on refusal,
// and checkNumber afterwards works out the reason from the same text. Apart from the table, built
// once, nothing is kept between calls.
constexpr std::int64_t kWordMin = 0;
constexpr std::int64_t kWordMax = 65535;
constexpr std::int64_t kTenthsMin = -32768;
constexpr std::int64_t kTenthsMax = 32767;

// The leading space lets pieces be appended one after another and the whole be put straight after
// the station digits.
std::string hexText(std::uint32_t byte) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    return {' ', kDigits[(byte >> 4U) & 0x0FU], kDigits[byte & 0x0FU]};
}

std::string wordText(std::uint16_t word) {
    return hexText(word >> 8U) + hexText(word & 0xFFU);
}

std::string headText(std::uint8_t function, std::uint16_t reg) {
    return hexText(function) + wordText(reg);
}

CommandRow readRow(const char* button, std::uint16_t reg, std::int32_t pendingCmd,
                   ClearKind clear = ClearKind::Nothing, const char* clearControl = nullptr) {
    return {button,     mod::fn::Read,     reg,     headText(mod::fn::Read, reg) + wordText(1),
            pendingCmd, ValueSource::None, nullptr, false,
            clear,      clearControl,      0,       0};
}

// A set whose value comes from a control: a list entry fills the low byte only, the rest both.
CommandRow setRow(const char* button, std::uint16_t reg, ValueSource source,
                  const char* valueControl, bool guard, std::int64_t minValue = 0,
                  std::int64_t maxValue = 0) {
    // List entries and sensor codes are encoded as one byte, so the high byte 00 belongs to the
    // fixed part; the other sources supply both bytes. Either way the text ends in a space,
    // because the value digits start without one: " 06 00 07 00 " takes "10", " 06 00 04 " takes
    // "FF F1".
    const bool lowByte = source == ValueSource::ListIndex || source == ValueSource::SensorType;
    return {button,
            mod::fn::Write,
            reg,
            headText(mod::fn::Write, reg) + (lowByte ? " 00 " : " "),
            pending::Nothing,
            source,
            valueControl,
            guard,
            ClearKind::Nothing,
            nullptr,
            minValue,
            maxValue};
}

// A set of one value the row holds.
CommandRow fixedRow(const char* button, std::uint16_t reg, std::uint16_t value,
                    std::int32_t pendingCmd = pending::Nothing) {
    // With ValueSource::None encodeValue adds nothing, so the fixed part holds the complete value
    // and ends without a space.
    return {button,
            mod::fn::Write,
            reg,
            headText(mod::fn::Write, reg) + wordText(value),
            pendingCmd,
            ValueSource::None,
            nullptr,
            false,
            ClearKind::Nothing,
            nullptr,
            0,
            0};
}

std::vector<CommandRow> makeTable() {
    using C = ClearKind;
    using V = ValueSource;
    namespace reg = mod::reg;
    namespace P = pending;
    return {
        // Reads: function 03, one register.
        readRow("Command8", reg::Temperature, P::Temperature, C::EmptyText, "TC"),
        readRow("Command20", reg::Address, P::Address, C::SpaceText, "fhGPRSaddr"),
        readRow("Command7", reg::Baud, P::Baud),
        readRow("Command10", reg::Offset, P::Offset, C::EmptyText, "tadjust"),
        readRow("Command11", reg::Ambient, P::Ambient, C::EmptyText, "Module_T"),
        readRow("Command35", reg::Sensor, P::Sensor, C::NoEntry, "sensor_type"),
        readRow("Command65", reg::StopBits, P::StopBits, C::NoEntry, "usart_stop"),
        readRow("Command55", reg::Parity, P::Parity, C::NoEntry, "usart_PS"),
        readRow("Command2", reg::AutoSend, P::AutoSend),
        readRow("Command26", reg::Interval, P::Interval),
        readRow("Command24", reg::Protocol, P::Protocol),
        readRow("Command36", reg::Id, P::Id, C::SpaceText, "random_ID"),
        readRow("Command13", reg::Led, P::Led, C::NoEntry, "LEDMS"),
        readRow("Command41", reg::Resistance, P::Resistance, C::EmptyText, "TESDATA"),
        // Sets: function 06.
        // A station above 255 could never be addressed again.
        setRow("Command21", reg::Address, V::WholeSplit, "fhGPRSaddr", false, kStationMin,
               kStationMax),
        setRow("Command6", reg::Baud, V::ListIndex, "bt", true),
        setRow("Command9", reg::Offset, V::TenthsText, "tadjust", false, kTenthsMin, kTenthsMax),
        setRow("Command34", reg::Sensor, V::SensorType, "sensor_type", true),
        setRow("Command64", reg::StopBits, V::ListIndex, "usart_stop", true),
        setRow("Command60", reg::Parity, V::ListIndex, "usart_PS", true),
        fixedRow("Command19", reg::AutoSend, 1),
        fixedRow("Command22", reg::AutoSend, 0),
        setRow("Command27", reg::Interval, V::WholeSplit, "SNEDTIME", false, kWordMin, kWordMax),
        // Guarded too: without an entry it would write 00 FF, a protocol no entry names.
        setRow("Command3", reg::Protocol, V::ListIndexSplit, "protocol", true),
        setRow("Command12", reg::Led, V::ListIndex, "LEDMS", true),
        fixedRow("Command38", reg::Restart, mod::value::Restart),
        fixedRow("Command25", reg::ResetComm, mod::value::ResetComm, P::ResetComm),
    };
}

QString twoBytes(std::uint32_t high, std::uint32_t low) {
    return hexByte(static_cast<int>(high & 0xFFU)) + QLatin1Char(' ') +
           hexByte(static_cast<int>(low & 0xFFU));
}

}  // namespace

const std::vector<CommandRow>& commandTable() {
    // Built on the first call and kept until the program ends, so the row pointers findCommand
    // hands out stay valid.
    static const std::vector<CommandRow> table = makeTable();
    return table;
}

// Names are compared exactly, case included, and the first match wins, so a button name must stay
// unique in the table. An unknown button gives nullptr.
const CommandRow* findCommand(const QString& button) {
    for (const CommandRow& row : commandTable()) {
        if (button == QLatin1String(row.button)) {
            return &row;
        }
    }
    return nullptr;
}

QString hexByte(int value) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    // Going through unsigned makes negative values well defined: -1 gives FF.
    const auto byte = static_cast<unsigned>(value) & 0xFFU;
    QString out;
    out += QLatin1Char(kDigits[byte >> 4U]);
    out += QLatin1Char(kDigits[byte & 0x0FU]);
    return out;
}

QString stationDigits(std::int64_t address) {
    // Only the low byte survives, so 256 would read as 00; parseStation keeps such addresses from
    // getting here by way of prepareCommand.
    return hexByte(static_cast<int>(static_cast<std::uint64_t>(address) & 0xFFU));
}

QString splitEncoding(std::int32_t v) {
    // C++ division truncates toward zero and the remainder takes the sign of v, as the
    // module's split form wants; each part is then shown by its low byte.
    const std::int32_t quotient = v / 256;
    // 300 splits into 1 and 44, shown as 01 2C. Negative values differ from two's complement: -1
    // splits into 0 and -1, shown as 00 FF, not FF FF.
    const std::int32_t remainder = v % 256;
    return twoBytes(static_cast<std::uint32_t>(quotient), static_cast<std::uint32_t>(remainder));
}

std::optional<std::int32_t> tenthsOf(double x) {
    const double scaled = x * 10.0;
    // A finite x can still overflow to infinity when multiplied, so the product is tested rather
    // than x.
    if (!std::isfinite(scaled)) {
        return std::nullopt;
    }
    double whole = std::floor(scaled);
    const double fraction = scaled - whole;
    // A tie goes to the even neighbour: 0.25 scales to 2.5 and stays 2, 0.75 scales to 7.5 and
    // becomes 8. It holds below zero too: -1.25 scales to -12.5, floor gives -13, which is odd, so
    // the result is -12.
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(whole, 2.0) != 0.0)) {
        whole += 1.0;
    }
    // Tested after rounding, since rounding up can cross the limit, and before the cast, which
    // would be undefined for a value the integer cannot hold.
    if (whole < static_cast<double>(kTenthsMin) || whole > static_cast<double>(kTenthsMax)) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(whole);
}

QString tenthsEncoding(std::int32_t tenths) {
    // Keeps the low 16 bits of the two's complement form: -15, that is -1.5 degrees, becomes FFF1
    // and is shown as FF F1.
    const auto word = static_cast<std::uint32_t>(tenths) & 0xFFFFU;
    return twoBytes(word >> 8U, word);
}

namespace {

// The one rule of a typed number: spaces around it are ignored, then an optional sign,
// decimal digits and, where a fraction is allowed, the separator with digits on either or
// both sides. Tabs,
// exponents, group separators and other scripts' digits make it no number.
struct NumberText {
    // Kept apart from the digits so that "-.5" does not lose its sign when the missing whole part
    // is filled in as 0.
    bool negative = false;
    QString whole;     // digits before the separator
    QString fraction;  // digits after it
    bool separator = false;
};

QString trimSpaces(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin) == QLatin1Char(' ')) {
        ++begin;
    }
    while (end > begin && text.at(end - 1) == QLatin1Char(' ')) {
        --end;
    }
    return text.mid(begin, end - begin);
}

// QChar::isDigit would also accept the digits of other scripts, which the value arithmetic in
// wholeValue cannot handle.
bool isAsciiDigit(QChar c) {
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

// Checks only the form, not the size, of a number. A null separator means whole numbers only, so
// "5." is then refused because the point is left over.
std::optional<NumberText> splitNumber(const QString& text, const QString* separator) {
    const QString t = trimSpaces(text);
    NumberText n;
    qsizetype i = 0;
    if (i < t.size() && (t.at(i) == QLatin1Char('+') || t.at(i) == QLatin1Char('-'))) {
        n.negative = t.at(i) == QLatin1Char('-');
        ++i;
    }
    while (i < t.size() && isAsciiDigit(t.at(i))) {
        n.whole += t.at(i++);
    }
    // The ordinary decimal forms: "5", "5.", ".5", "5.25", each with or without a sign; a
    // digit on at least one side of the separator.
    if (separator != nullptr && !separator->isEmpty() && t.mid(i).startsWith(*separator)) {
        n.separator = true;
        // The separator is a string, so its full length is skipped rather than one character.
        i += separator->size();
        while (i < t.size() && isAsciiDigit(t.at(i))) {
            n.fraction += t.at(i++);
        }
    }
    // Leftover characters refuse "1e5", "1.2.3" and "1 000"; the second test refuses a bare sign,
    // a bare separator and empty text.
    if (i != t.size() || (n.whole.isEmpty() && n.fraction.isEmpty())) {
        return std::nullopt;
    }
    if (n.whole.isEmpty()) {
        n.whole = QStringLiteral("0");
    }
    return n;
}

std::optional<std::int64_t> wholeValue(const NumberText& n) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    std::int64_t value = 0;
    for (const QChar c : n.whole) {
        const int digit = c.unicode() - u'0';
        // Tested before multiplying, so value never overflows. The limit is the positive maximum
        // for both signs, which makes the negation below safe from overflow and refuses the most
        // negative 64-bit number.
        if (value > (kMax - digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 + digit;
    }
    return n.negative ? -value : value;
}

}  // namespace

std::optional<std::int64_t> parseWholeNumber(const QString& text) {
    const auto n = splitNumber(text, nullptr);
    return n ? wholeValue(*n) : std::nullopt;
}

std::optional<double> parseDecimal(const QString& text, const QLocale& locale) {
    const QString separator = locale.decimalPoint();
    const auto n = splitNumber(text, &separator);
    if (!n) {
        return std::nullopt;
    }
    // Digits only from here, read in the C form.
    QString plain = n->negative ? QStringLiteral("-") : QString();
    plain += n->whole;
    // "5." has no fraction digits and goes on as plain "5".
    if (!n->fraction.isEmpty()) {
        plain += QLatin1Char('.') + n->fraction;
    }
    bool ok = false;
    const double value = plain.toDouble(&ok);
    if (!ok || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// Meant for text already refused: every well-formed number ends as OutOfRange, even one that would
// be accepted. The fraction flag must match the parser that refused the text, or "1.5" would be
// given the wrong reason. Whole numbers too long for 64 bits also come out as OutOfRange, because
// splitNumber looks only at the form.
NumberProblem checkNumber(const QString& text, bool fraction, const QLocale& locale) {
    if (trimSpaces(text).isEmpty()) {
        return NumberProblem::Empty;
    }
    const QString separator = locale.decimalPoint();
    if (!splitNumber(text, fraction ? &separator : nullptr)) {
        return NumberProblem::NotANumber;
    }
    return NumberProblem::OutOfRange;
}

QString typedText(const QString& text) {
    return trimSpaces(text);
}

namespace {
constexpr const auto& kSensorCodes = mod::kSensorOrder;
}  // namespace

// An index beyond the list leaves outData untouched, so the caller must set it beforehand.
void ListIndex_to_type(std::uint8_t intype, std::uint8_t& outData) {
    if (intype < std::size(kSensorCodes)) {
        outData = kSensorCodes[intype];
    }
}

void type_to_ListIndex(std::uint8_t intype, std::int16_t& outData) {
    // Set first, so a code that is not in the list comes back as -1, no entry.
    outData = -1;
    for (std::size_t i = 0; i < std::size(kSensorCodes); ++i) {
        if (kSensorCodes[i] == intype) {
            outData = static_cast<std::int16_t>(i);
            return;
        }
    }
}

std::optional<int> parseStation(const QString& text) {
    const auto value = parseWholeNumber(text);
    // The range is tested on the 64-bit value, before narrowing could fold a large number into it.
    if (!value || *value < kStationMin || *value > kStationMax) {
        return std::nullopt;
    }
    return static_cast<int>(*value);
}

std::optional<QString> encodeValue(const CommandRow& row, int chosenIndex, const QString& valueText,
                                   const QLocale& locale) {
    switch (row.source) {
        case ValueSource::None:
            return QString();
        case ValueSource::ListIndex:
            if (chosenIndex < 0) {
                return std::nullopt;
            }
            return hexByte(chosenIndex);
        case ValueSource::SensorType: {
            // Tested as int, before the cast to one byte below, where 256 would wrap to entry 0.
            // Entry 2 passes and gives code 10 hex.
            if (chosenIndex < 0 || chosenIndex >= static_cast<int>(std::size(kSensorCodes))) {
                return std::nullopt;
            }
            std::uint8_t code = 0;
            ListIndex_to_type(static_cast<std::uint8_t>(chosenIndex), code);
            return hexByte(code);
        }
        case ValueSource::ListIndexSplit:
            if (row.selectionGuard && chosenIndex < 0) {
                return std::nullopt;
            }
            return splitEncoding(chosenIndex);
        case ValueSource::WholeSplit: {
            const auto value = parseWholeNumber(valueText);
            // The row's limits apply before the value is narrowed to 32 bits. With 0 to 65535
            // allowed, 60000 splits into 234 and 96 and gives EA 60.
            if (!value || *value < row.minValue || *value > row.maxValue) {
                return std::nullopt;
            }
            return splitEncoding(static_cast<std::int32_t>(*value));
        }
        case ValueSource::TenthsText: {
            const auto number = parseDecimal(valueText, locale);
            const auto tenths = number ? tenthsOf(*number) : std::nullopt;
            // The limits are in tenths, not in the typed unit: "-1.5" is compared as -15.
            if (!tenths || *tenths < row.minValue || *tenths > row.maxValue) {
                return std::nullopt;
            }
            return tenthsEncoding(*tenths);
        }
    }
    return std::nullopt;
}

// Station 1 with the address row and value digits "00 05" gives "01 06 00 01 00 05".
QString buildCommandText(const CommandRow& row, int station, const QString& valueDigits) {
    return stationDigits(station) + QString::fromLatin1(row.fixedPart) + valueDigits;
}

PreparedCommand prepareCommand(const CommandRow& row, const CommandInput& input,
                               const QLocale& locale) {
    using S = PreparedCommand::Status;
    // Comes before the station check, so a press with both faults reports the missing selection.
    if (row.selectionGuard && input.chosenIndex < 0) {
        return {S::NoSelection, {}, NumberProblem::None, {}};
    }
    const auto station = parseStation(input.station);
    if (!station) {
        return {
            S::BadStation, {}, checkNumber(input.station, false, locale), typedText(input.station)};
    }
    const auto digits = encodeValue(row, input.chosenIndex, input.valueText, locale);
    if (!digits) {
        // The fraction flag follows the row's source, so the reason is judged by the same number
        // form encodeValue used.
        return {S::BadValue,
                {},
                checkNumber(input.valueText, row.source == ValueSource::TenthsText, locale),
                typedText(input.valueText)};
    }
    return {S::Ready, buildCommandText(row, *station, *digits), NumberProblem::None, {}};
}
