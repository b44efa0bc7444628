// SPDX-License-Identifier: GPL-3.0-or-later
#include "protocol/commands.h"

#include <cmath>
#include <iterator>
#include <limits>

namespace {

constexpr std::int64_t kWordMin = 0;
constexpr std::int64_t kWordMax = 65535;
constexpr std::int64_t kTenthsMin = -32768;
constexpr std::int64_t kTenthsMax = 32767;

CommandRow readRow(const char* button, const char* fixedPart, std::int32_t pendingCmd,
                   ClearKind clear = ClearKind::Nothing, const char* clearControl = nullptr) {
    return {button,       fixedPart, pendingCmd, ValueSource::None, nullptr, false, clear,
            clearControl, 0,         0};
}

CommandRow setRow(const char* button, const char* fixedPart, std::int32_t pendingCmd,
                  ValueSource source = ValueSource::None, const char* valueControl = nullptr,
                  bool guard = false, std::int64_t minValue = 0, std::int64_t maxValue = 0) {
    return {button, fixedPart,          pendingCmd, source,   valueControl,
            guard,  ClearKind::Nothing, nullptr,    minValue, maxValue};
}

std::vector<CommandRow> makeTable() {
    using C = ClearKind;
    using V = ValueSource;
    return {
        // Reads: function 03, one register.
        readRow("Command8", " 03 00 00 00 01", 2, C::EmptyText, "TC"),
        readRow("Command20", " 03 00 01 00 01", 9, C::SpaceText, "fhGPRSaddr"),
        readRow("Command7", " 03 00 03 00 01", 10),
        readRow("Command10", " 03 00 04 00 01", 31, C::EmptyText, "tadjust"),
        readRow("Command11", " 03 00 05 00 01", 3, C::EmptyText, "Module_T"),
        readRow("Command35", " 03 00 07 00 01", 36, C::NoEntry, "sensor_type"),
        readRow("Command65", " 03 00 08 00 01", 50, C::NoEntry, "usart_stop"),
        readRow("Command55", " 03 00 09 00 01", 51, C::NoEntry, "usart_PS"),
        readRow("Command2", " 03 00 0E 00 01", 5),
        readRow("Command26", " 03 00 0F 00 01", 7),
        readRow("Command24", " 03 00 10 00 01", 6),
        readRow("Command36", " 03 00 21 00 01", 8, C::SpaceText, "random_ID"),
        readRow("Command13", " 03 00 27 00 01", 34, C::NoEntry, "LEDMS"),
        readRow("Command41", " 03 00 50 00 01", 18, C::EmptyText, "TESDATA"),
        // Sets: function 06.
        // A station above 255 could never be addressed again.
        setRow("Command21", " 06 00 01 ", 0, V::WholeSplit, "fhGPRSaddr", false, kStationMin,
               kStationMax),
        setRow("Command6", " 06 00 03 00 ", 0, V::ListIndex, "bt", true),
        setRow("Command9", " 06 00 04 ", 0, V::TenthsText, "tadjust", false, kTenthsMin,
               kTenthsMax),
        setRow("Command34", " 06 00 07 00 ", 0, V::SensorType, "sensor_type", true),
        setRow("Command64", " 06 00 08 00 ", 0, V::ListIndex, "usart_stop", true),
        setRow("Command60", " 06 00 09 00 ", 0, V::ListIndex, "usart_PS", true),
        setRow("Command19", " 06 00 0E 00 01", 0),
        setRow("Command22", " 06 00 0E 00 00", 0),
        setRow("Command27", " 06 00 0F ", 0, V::WholeSplit, "SNEDTIME", false, kWordMin, kWordMax),
        // Guarded too: without an entry it would write 00 FF, a protocol no entry names.
        setRow("Command3", " 06 00 10 ", 0, V::ListIndexSplit, "protocol", true),
        setRow("Command12", " 06 00 27 00 ", 0, V::ListIndex, "LEDMS", true),
        setRow("Command38", " 06 00 25 55 AA", 0),
        setRow("Command25", " 06 01 09 12 34", 4),
    };
}

QString twoBytes(std::uint32_t high, std::uint32_t low) {
    return hexByte(static_cast<int>(high & 0xFFU)) + QLatin1Char(' ') +
           hexByte(static_cast<int>(low & 0xFFU));
}

}  // namespace

const std::vector<CommandRow>& commandTable() {
    static const std::vector<CommandRow> table = makeTable();
    return table;
}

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
    const auto byte = static_cast<unsigned>(value) & 0xFFU;
    QString out;
    out += QLatin1Char(kDigits[byte >> 4U]);
    out += QLatin1Char(kDigits[byte & 0x0FU]);
    return out;
}

QString stationDigits(std::int64_t address) {
    return hexByte(static_cast<int>(static_cast<std::uint64_t>(address) & 0xFFU));
}

QString splitEncoding(std::int32_t v) {
    // C++ division truncates toward zero and the remainder takes the sign of v, as the
    // module's split form wants; each part is then shown by its low byte.
    const std::int32_t quotient = v / 256;
    const std::int32_t remainder = v % 256;
    return twoBytes(static_cast<std::uint32_t>(quotient), static_cast<std::uint32_t>(remainder));
}

std::optional<std::int32_t> tenthsOf(double x) {
    const double scaled = x * 10.0;
    if (!std::isfinite(scaled)) {
        return std::nullopt;
    }
    double whole = std::floor(scaled);
    const double fraction = scaled - whole;
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(whole, 2.0) != 0.0)) {
        whole += 1.0;
    }
    if (whole < static_cast<double>(kTenthsMin) || whole > static_cast<double>(kTenthsMax)) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(whole);
}

QString tenthsEncoding(std::int32_t tenths) {
    const auto word = static_cast<std::uint32_t>(tenths) & 0xFFFFU;
    return twoBytes(word >> 8U, word);
}

namespace {

// The one rule of a typed number: spaces around it are ignored, then an optional sign,
// decimal digits and, where a fraction is allowed, the separator with digits on either or
// both sides. Tabs,
// exponents, group separators and other scripts' digits make it no number.
struct NumberText {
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

bool isAsciiDigit(QChar c) {
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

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
        i += separator->size();
        while (i < t.size() && isAsciiDigit(t.at(i))) {
            n.fraction += t.at(i++);
        }
    }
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
constexpr std::uint8_t kSensorCodes[] = {0x00, 0x01, 0x10, 0x11, 0x12, 0x13,
                                         0x14, 0x15, 0x16, 0x17, 0x1E, 0x1F};
}  // namespace

void ListIndex_to_type(std::uint8_t intype, std::uint8_t& outData) {
    if (intype < std::size(kSensorCodes)) {
        outData = kSensorCodes[intype];
    }
}

void type_to_ListIndex(std::uint8_t intype, std::int16_t& outData) {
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
            if (!value || *value < row.minValue || *value > row.maxValue) {
                return std::nullopt;
            }
            return splitEncoding(static_cast<std::int32_t>(*value));
        }
        case ValueSource::TenthsText: {
            const auto number = parseDecimal(valueText, locale);
            const auto tenths = number ? tenthsOf(*number) : std::nullopt;
            if (!tenths || *tenths < row.minValue || *tenths > row.maxValue) {
                return std::nullopt;
            }
            return tenthsEncoding(*tenths);
        }
    }
    return std::nullopt;
}

QString buildCommandText(const CommandRow& row, int station, const QString& valueDigits) {
    return stationDigits(station) + QLatin1String(row.fixedPart) + valueDigits;
}

PreparedCommand prepareCommand(const CommandRow& row, const CommandInput& input,
                               const QLocale& locale) {
    using S = PreparedCommand::Status;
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
        return {S::BadValue,
                {},
                checkNumber(input.valueText, row.source == ValueSource::TenthsText, locale),
                typedText(input.valueText)};
    }
    return {S::Ready, buildCommandText(row, *station, *digits), NumberProblem::None, {}};
}
