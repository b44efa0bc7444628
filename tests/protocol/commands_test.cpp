// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QLocale>
#include <QSet>
#include <QString>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "protocol/commands.h"
#include "protocol_testutil.h"

namespace {

using Status = PreparedCommand::Status;

// Checks the path from a pressed button to its command text, and the refusals along it.
// findCommand picks the row for a button; prepareCommand then takes the station text, the chosen
// list index and the typed value, checks them in a fixed order and returns a status with either
// the hex text or the reason for refusing. Later tests call the parts of that path directly:
// number parsing, range checks and the encoders that turn a value into hex digits. buttonCases()
// holds the expected result for each button and also serves as the list of buttons the table must
// contain.
const QLocale kC = QLocale::c();
const QLocale kGerman(QLocale::German, QLocale::Germany);

// ---- every button at station 1 ----

struct ButtonCase {
    const char* button;
    // -1 means that no entry is chosen; rows that do not read a list pass it too.
    int chosenIndex;        // for list sources
    const char* valueText;  // for typed sources
    const char* text;       // expected hex command text
    const char* frame;      // expected frame where it is known outright, else nullptr
    std::int32_t pendingCmd;
    ClearKind clear;
    const char* clearControl;
};

// GoogleTest finds this overload through the type's namespace; without it a failing case would be
// printed as raw bytes.
void PrintTo(const ButtonCase& c, std::ostream* os) {
    *os << c.button;
}

// A local static is built on first use, so callers do not depend on the order in which
// namespace-scope objects are initialised, and later calls return the same table.
const std::vector<ButtonCase>& buttonCases() {
    using C = ClearKind;
    // The command text is station, function, register, then count or value, each word high byte
    // first. Command34 with entry 10 writes code 0x1E to register 7, so its text ends in 00 07 00
    // 1E.
    static const std::vector<ButtonCase> cases = {
        {"Command8", -1, "", "01 03 00 00 00 01", "01 03 00 00 00 01 84 0A", 2, C::EmptyText, "TC"},
        {"Command20", -1, "", "01 03 00 01 00 01", nullptr, 9, C::SpaceText, "fhGPRSaddr"},
        {"Command7", -1, "", "01 03 00 03 00 01", nullptr, 10, C::Nothing, nullptr},
        {"Command10", -1, "", "01 03 00 04 00 01", nullptr, 31, C::EmptyText, "tadjust"},
        {"Command11", -1, "", "01 03 00 05 00 01", nullptr, 3, C::EmptyText, "Module_T"},
        {"Command35", -1, "", "01 03 00 07 00 01", nullptr, 36, C::NoEntry, "sensor_type"},
        {"Command65", -1, "", "01 03 00 08 00 01", nullptr, 50, C::NoEntry, "usart_stop"},
        {"Command55", -1, "", "01 03 00 09 00 01", nullptr, 51, C::NoEntry, "usart_PS"},
        {"Command2", -1, "", "01 03 00 0E 00 01", nullptr, 5, C::Nothing, nullptr},
        {"Command26", -1, "", "01 03 00 0F 00 01", nullptr, 7, C::Nothing, nullptr},
        {"Command24", -1, "", "01 03 00 10 00 01", nullptr, 6, C::Nothing, nullptr},
        {"Command36", -1, "", "01 03 00 21 00 01", nullptr, 8, C::SpaceText, "random_ID"},
        {"Command13", -1, "", "01 03 00 27 00 01", nullptr, 34, C::NoEntry, "LEDMS"},
        {"Command41", -1, "", "01 03 00 50 00 01", nullptr, 18, C::EmptyText, "TESDATA"},
        {"Command21", -1, "200", "01 06 00 01 00 C8", nullptr, 0, C::Nothing, nullptr},
        {"Command6", 5, "", "01 06 00 03 00 05", nullptr, 0, C::Nothing, nullptr},
        {"Command9", -1, "-1.5", "01 06 00 04 FF F1", nullptr, 0, C::Nothing, nullptr},
        {"Command34", 10, "", "01 06 00 07 00 1E", nullptr, 0, C::Nothing, nullptr},
        {"Command64", 2, "", "01 06 00 08 00 02", nullptr, 0, C::Nothing, nullptr},
        {"Command60", 1, "", "01 06 00 09 00 01", nullptr, 0, C::Nothing, nullptr},
        {"Command19", -1, "", "01 06 00 0E 00 01", "01 06 00 0E 00 01 29 C9", 0, C::Nothing,
         nullptr},
        {"Command22", -1, "", "01 06 00 0E 00 00", nullptr, 0, C::Nothing, nullptr},
        {"Command27", -1, "10", "01 06 00 0F 00 0A", nullptr, 0, C::Nothing, nullptr},
        {"Command3", 1, "", "01 06 00 10 00 01", nullptr, 0, C::Nothing, nullptr},
        {"Command12", 2, "", "01 06 00 27 00 02", nullptr, 0, C::Nothing, nullptr},
        {"Command38", -1, "", "01 06 00 25 55 AA", "01 06 00 25 55 AA 27 2E", 0, C::Nothing,
         nullptr},
        {"Command25", -1, "", "01 06 01 09 12 34", "01 06 01 09 12 34 55 43", 4, C::Nothing,
         nullptr},
    };
    return cases;
}

class EveryButton : public ::testing::TestWithParam<ButtonCase> {};

TEST_P(EveryButton, FrameCodeAndClearedField) {
    const ButtonCase& c = GetParam();
    const CommandRow* row = findCommand(QString::fromLatin1(c.button));
    // The row is dereferenced below, so a missing button must end the test here.
    ASSERT_NE(row, nullptr);
    const PreparedCommand prepared = prepareCommand(
        *row, {QStringLiteral("1"), c.chosenIndex, QString::fromUtf8(c.valueText)}, kC);
    ASSERT_EQ(prepared.status, Status::Ready);
    EXPECT_EQ(prepared.text, QString::fromLatin1(c.text));
    if (c.frame != nullptr) {
        EXPECT_EQ(frameOf(prepared.text), c.frame);
    }
    EXPECT_EQ(row->pendingCmd, c.pendingCmd);
    EXPECT_EQ(row->clear, c.clear);
    // EXPECT_STREQ compares the characters and counts two null pointers as equal, which the rows
    // that clear nothing rely on.
    EXPECT_STREQ(row->clearControl, c.clearControl);
    // Only reads clear, and every cleared field names a control.
    EXPECT_EQ(row->clear == ClearKind::Nothing, row->clearControl == nullptr);
}

// The button becomes part of the test name, so it must be unique and consist of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Table, EveryButton, ::testing::ValuesIn(buttonCases()),
                         [](const auto& tc) { return std::string(tc.param.button); });

TEST(CommandTable, CoversEveryButtonOnce) {
    QSet<QString> expected;
    for (const auto& c : buttonCases()) {
        expected.insert(QString::fromLatin1(c.button));
    }
    QSet<QString> actual;
    for (const CommandRow& row : commandTable()) {
        const QString name = QString::fromLatin1(row.button);
        // A set silently drops a second copy, so a doubled row has to be caught before the insert;
        // the comparison below would miss it.
        EXPECT_FALSE(actual.contains(name)) << "twice: " << row.button;
        actual.insert(name);
    }
    EXPECT_EQ(actual, expected);
    // Unknown and empty names give null, so a caller must test the pointer before using the row.
    EXPECT_EQ(findCommand(QStringLiteral("Command99")), nullptr);
    EXPECT_EQ(findCommand(QString()), nullptr);
}

// The source decides which input a row reads: list sources use the chosen index, typed ones the
// text. In these rows the guard is set exactly for the list sources; a typed text is refused by
// its parser instead.
TEST(CommandTable, ValueRowsNameTheirControlAndGuard) {
    struct Expect {
        const char* button;
        ValueSource source;
        const char* control;
        bool guard;
    };
    using V = ValueSource;
    const std::vector<Expect> cases = {
        {"Command21", V::WholeSplit, "fhGPRSaddr", false},
        {"Command6", V::ListIndex, "bt", true},
        {"Command9", V::TenthsText, "tadjust", false},
        {"Command34", V::SensorType, "sensor_type", true},
        {"Command64", V::ListIndex, "usart_stop", true},
        {"Command60", V::ListIndex, "usart_PS", true},
        {"Command27", V::WholeSplit, "SNEDTIME", false},
        {"Command3", V::ListIndexSplit, "protocol", true},
        {"Command12", V::ListIndex, "LEDMS", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        const CommandRow* row = findCommand(QString::fromLatin1(c.button));
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->source, c.source);
        EXPECT_STREQ(row->valueControl, c.control);
        EXPECT_EQ(row->selectionGuard, c.guard);
    }
    for (const CommandRow& row : commandTable()) {
        if (row.source == ValueSource::None) {
            EXPECT_EQ(row.valueControl, nullptr) << row.button;
            EXPECT_FALSE(row.selectionGuard) << row.button;
        }
    }
}

// ---- station address ----

TEST(Station, InitialTextReadsTemperatureAtStationZero) {
    const PreparedCommand p =
        prepareCommand(*findCommand(QStringLiteral("Command8")), {QStringLiteral("0"), -1, {}}, kC);
    ASSERT_EQ(p.status, Status::Ready);
    // Only the address byte differs from the same request to station 1, yet both CRC bytes change,
    // from 84 0A to 85 DB.
    EXPECT_EQ(frameOf(p.text), "00 03 00 00 00 01 85 DB");
}

TEST(Station, AcceptedTexts) {
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"0", "00"},    {"1", "01"},    {"17", "11"}, {"255", "FF"},
        {" 17 ", "11"}, {"+255", "FF"}, {"-0", "00"}, {"007", "07"},
    };
    const CommandRow& row = *findCommand(QStringLiteral("Command2"));
    // The station text is decimal and becomes two hex digits: 17 gives 11. Outer spaces, a sign
    // and leading zeros do not matter as long as the value lies in 0 to 255.
    for (const auto& [text, digits] : cases) {
        SCOPED_TRACE(text);
        const PreparedCommand p = prepareCommand(row, {QString::fromLatin1(text), -1, {}}, kC);
        ASSERT_EQ(p.status, Status::Ready);
        EXPECT_EQ(p.text, QString::fromLatin1(digits) + QStringLiteral(" 03 00 0E 00 01"));
    }
}

TEST(Station, RejectedTexts) {
    // 256 would wrap to 00 and address every module on the line.
    const CommandRow& row = *findCommand(QStringLiteral("Command8"));
    for (const char* text :
         {"256", "300", "-1", "", " ", "1.0", "abc", "0x1", "1 2", "99999999999999999999"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(prepareCommand(row, {QString::fromLatin1(text), -1, {}}, kC).status,
                  Status::BadStation);
        // The parser is also asked directly, which shows that the refusal comes from the text
        // itself and not from another check in prepareCommand.
        EXPECT_EQ(parseStation(QString::fromLatin1(text)), std::nullopt);
    }
    EXPECT_EQ(kStationMin, 0);
    EXPECT_EQ(kStationMax, 255);
}

// ---- the order of the checks ----

TEST(Checks, GuardedListsWithoutEntrySendNothing) {
    for (const char* button :
         {"Command6", "Command34", "Command64", "Command60", "Command3", "Command12"}) {
        SCOPED_TRACE(button);
        const CommandRow& row = *findCommand(QString::fromLatin1(button));
        // Index -1 must not reach the encoders: hexByte(-1) is FF, so an unguarded list would
        // write a value nobody chose.
        const PreparedCommand p = prepareCommand(row, {QStringLiteral("1"), -1, {}}, kC);
        EXPECT_EQ(p.status, Status::NoSelection);
        EXPECT_TRUE(p.text.isEmpty());
    }
}

TEST(Checks, GuardComesBeforeStationAndStationBeforeValue) {
    const CommandRow& list = *findCommand(QStringLiteral("Command6"));
    EXPECT_EQ(prepareCommand(list, {QStringLiteral("256"), -1, {}}, kC).status,
              Status::NoSelection);
    const CommandRow& typed = *findCommand(QStringLiteral("Command27"));
    // Station 256 and the text abc are both bad; the station is reported because it is checked
    // before the value.
    EXPECT_EQ(prepareCommand(typed, {QStringLiteral("256"), -1, QStringLiteral("abc")}, kC).status,
              Status::BadStation);
}

// ---- value encodings ----

struct EncodingCase {
    const char* button;
    int chosenIndex;
    const char* valueText;
    const char* digits;
};

// The digits are only the part the value adds. One-byte sources give two digits, as 0B for entry
// 11, and the rest of the command text supplies the 00 in front; split and tenths sources give all
// four.
TEST(Encodings, ValueDigitsByRow) {
    // Tenths are rounded half to even: 0.25 is 2.5 tenths and gives 2, 0.35 is 3.5 and gives 4,
    // 12.75 is 127.5 and gives 128, or 00 80.
    const std::vector<EncodingCase> cases = {
        {"Command27", -1, "10", "00 0A"},
        {"Command27", -1, "300", "01 2C"},
        {"Command27", -1, "0", "00 00"},
        {"Command27", -1, "65535", "FF FF"},
        {"Command27", -1, " +42 ", "00 2A"},
        {"Command21", -1, "255", "00 FF"},
        {"Command21", -1, "0", "00 00"},
        {"Command9", -1, "-1.5", "FF F1"},
        {"Command9", -1, "1.5", "00 0F"},
        {"Command9", -1, "12.7", "00 7F"},
        {"Command9", -1, "-12.8", "FF 80"},
        {"Command9", -1, "0.25", "00 02"},  // ties go to the even tenth
        {"Command9", -1, "0.35", "00 04"},
        {"Command9", -1, "12.75", "00 80"},
        {"Command9", -1, "0.05", "00 00"},
        {"Command9", -1, "3276.7", "7F FF"},
        {"Command9", -1, "-3276.8", "80 00"},
        {"Command9", -1, "0", "00 00"},
        {"Command34", 10, "", "1E"},  // RES
        {"Command34", 2, "", "10"},   // K
        {"Command34", 0, "", "00"},   // PT100
        {"Command6", 11, "", "0B"},
        {"Command3", 0, "", "00 00"},
        {"Command19", -1, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.button) + " " + c.valueText + " #" +
                     std::to_string(c.chosenIndex));
        const auto digits = encodeValue(*findCommand(QString::fromLatin1(c.button)), c.chosenIndex,
                                        QString::fromLatin1(c.valueText), kC);
        // An empty string and an empty optional differ: Command19 has no value to add and succeeds
        // with no digits, while a refused value yields std::nullopt.
        ASSERT_TRUE(digits.has_value());
        EXPECT_EQ(*digits, QString::fromLatin1(c.digits));
    }
}

TEST(Encodings, RejectedTypedValues) {
    // The same text can be good for one row and bad for another: 300 passes for Command27 but
    // exceeds the 255 of Command21. A tab is not trimmed as a space is, and exponents are refused
    // even where the number would fit, as in 1e1.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"Command27", "70000"},  {"Command27", "65536"}, {"Command27", "-1"},
        {"Command27", "abc"},    {"Command27", ""},      {"Command27", "1.5"},
        {"Command21", "1.2.3"},  {"Command21", "70000"}, {"Command21", "256"},
        {"Command21", "300"},    {"Command9", "1.2.3"},  {"Command9", "\t1.5"},
        {"Command9", "1.5\t"},   {"Command9", "."},      {"Command27", "5."},
        {"Command9", "1E1"},     {"Command27", "1e1"},   {"Command27", "\t10"},
        {"Command9", ""},        {"Command9", "abc"},    {"Command9", "3276.8"},
        {"Command9", "-3276.9"}, {"Command9", "1e10"},   {"Command9", "inf"},
        {"Command9", "nan"},     {"Command9", "1,5"},
    };
    for (const auto& [button, text] : cases) {
        SCOPED_TRACE(std::string(button) + " '" + text + "'");
        const CommandRow& row = *findCommand(QString::fromLatin1(button));
        EXPECT_EQ(encodeValue(row, -1, QString::fromLatin1(text), kC), std::nullopt);
        EXPECT_EQ(
            prepareCommand(row, {QStringLiteral("1"), -1, QString::fromLatin1(text)}, kC).status,
            Status::BadValue);
    }
}

TEST(Encodings, TypedRangesOfTheTable) {
    const CommandRow& station = *findCommand(QStringLiteral("Command21"));
    EXPECT_EQ(station.minValue, 0);
    EXPECT_EQ(station.maxValue, 255);
    const CommandRow& interval = *findCommand(QStringLiteral("Command27"));
    EXPECT_EQ(interval.minValue, 0);
    EXPECT_EQ(interval.maxValue, 65535);
    const CommandRow& tenths = *findCommand(QStringLiteral("Command9"));
    // The bounds are in tenths, so they stand for -3276.8 to 3276.7, the full span of a signed
    // 16-bit word.
    EXPECT_EQ(tenths.minValue, -32768);
    EXPECT_EQ(tenths.maxValue, 32767);
}

TEST(Encodings, DecimalCommaLocale) {
    const CommandRow& row = *findCommand(QStringLiteral("Command9"));
    const PreparedCommand p =
        prepareCommand(row, {QStringLiteral("1"), -1, QStringLiteral("-1,5")}, kGerman);
    ASSERT_EQ(p.status, Status::Ready);
    EXPECT_EQ(p.text, QStringLiteral("01 06 00 04 FF F1"));
    // Under a decimal comma the point is a group separator, which a value never needs.
    EXPECT_EQ(
        prepareCommand(row, {QStringLiteral("1"), -1, QStringLiteral("-1.5")}, kGerman).status,
        Status::BadValue);
}

// For negatives this is not the two's complement word. The high byte is the value divided by 256
// and cut toward zero, the low byte its low eight bits: -1 gives 00 FF and -300 gives FF D4.
// Larger values lose their upper bits: 70000 is 273 times 256 plus 112, and 0x111 and 0x70 come
// out as 11 70. The ranges of the typed rows keep such values away from it.
TEST(Encodings, SplitEncoding) {
    const std::vector<std::pair<std::int32_t, const char*>> cases = {
        {0, "00 00"},
        {300, "01 2C"},
        {65535, "FF FF"},
        {70000, "11 70"},
        {-1, "00 FF"},
        {-256, "FF 00"},
        {-300, "FF D4"},
        {std::numeric_limits<std::int32_t>::min(), "00 00"},
        {std::numeric_limits<std::int32_t>::max(), "FF FF"},
    };
    for (const auto& [v, text] : cases) {
        SCOPED_TRACE(v);
        EXPECT_EQ(splitEncoding(v), QString::fromLatin1(text));
    }
}

// Both keep only the low eight bits: station 300 is 256 plus 44 and comes out as 2C, the address
// of another station. The range check therefore has to run before them.
TEST(Encodings, HexByteAndStationDigits) {
    const std::vector<std::pair<int, const char*>> bytesCases = {
        {0, "00"}, {10, "0A"}, {255, "FF"}, {256, "00"}, {-1, "FF"}, {0x1E, "1E"}};
    for (const auto& [v, text] : bytesCases) {
        EXPECT_EQ(hexByte(v), QString::fromLatin1(text)) << v;
    }
    const std::vector<std::pair<std::int64_t, const char*>> stationCases = {
        {0, "00"}, {1, "01"}, {17, "11"}, {255, "FF"}, {256, "00"}, {300, "2C"}, {-1, "FF"}};
    for (const auto& [v, text] : stationCases) {
        EXPECT_EQ(stationDigits(v), QString::fromLatin1(text)) << v;
    }
}

TEST(Encodings, TenthsOf) {
    const std::vector<std::pair<double, std::int32_t>> cases = {
        {0.25, 2},       {0.35, 4},         {12.75, 128}, {-1.5, -15}, {1.5, 15},
        {0.15, 2},       {-0.25, -2},       {0.05, 0},    {12.7, 127}, {-12.8, -128},
        {3276.7, 32767}, {-3276.8, -32768}, {0.0, 0},     {-0.04, 0},
    };
    for (const auto& [x, t] : cases) {
        SCOPED_TRACE(x);
        EXPECT_EQ(tenthsOf(x), std::optional<std::int32_t>(t));
    }
    // NaN fails every ordered comparison, so a range test must refuse whatever is not proved
    // inside. Converting 1e300 or an infinity to an integer would be undefined, so the range has
    // to be tested on the double.
    for (double x : {3276.8, -3276.9, 1e300, -1e300, std::numeric_limits<double>::infinity(),
                     std::numeric_limits<double>::quiet_NaN()}) {
        SCOPED_TRACE(x);
        EXPECT_EQ(tenthsOf(x), std::nullopt);
    }
}

// Negatives here use 16-bit two's complement: -15 is 65536 minus 15, or 0xFFF1. Compare -1, which
// gives FF FF here and 00 FF from splitEncoding.
TEST(Encodings, TenthsEncoding) {
    const std::vector<std::pair<std::int32_t, const char*>> cases = {
        {-15, "FF F1"},   {15, "00 0F"},     {128, "00 80"}, {0, "00 00"},
        {32767, "7F FF"}, {-32768, "80 00"}, {-1, "FF FF"}};
    for (const auto& [t, text] : cases) {
        EXPECT_EQ(tenthsEncoding(t), QString::fromLatin1(text)) << t;
    }
}

TEST(Parsing, WholeNumbers) {
    // The largest signed 64-bit value is accepted and the next one, in the list below, is refused,
    // so overflow must be detected during parsing and not wrap.
    const std::vector<std::pair<const char*, std::int64_t>> good = {
        {"0", 0},         {"42", 42},
        {"  42  ", 42},   {"+7", 7},
        {"-7", -7},       {"007", 7},
        {"70000", 70000}, {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
    };
    for (const auto& [text, value] : good) {
        SCOPED_TRACE(text);
        EXPECT_EQ(parseWholeNumber(QString::fromLatin1(text)), std::optional<std::int64_t>(value));
    }
    // These are QString literals because Latin-1 cannot hold some of the characters. Digits of
    // other scripts count as digits in Unicode, so the parser must take 0 to 9 only and not any
    // digit character.
    const std::vector<QString> bad = {
        QString(),
        QStringLiteral(" "),
        QStringLiteral("+"),
        QStringLiteral("-"),
        QStringLiteral("1 2"),
        QStringLiteral("1.0"),
        QStringLiteral("abc"),
        QStringLiteral("0x10"),
        QStringLiteral("1e3"),
        QStringLiteral("+-1"),
        QStringLiteral("- 1"),
        QStringLiteral("9223372036854775808"),
        QStringLiteral("99999999999999999999"),
        QStringLiteral("١٢"),    // digits of another script
        QStringLiteral("１２"),  // full-width digits
        QStringLiteral("\t1"),
        QStringLiteral("1\t"),
        QStringLiteral("1\u00A0"),  // no-break space
        QStringLiteral("1,000"),
    };
    for (const QString& text : bad) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(parseWholeNumber(text), std::nullopt);
    }
}

TEST(Parsing, DecimalsWithTheLocaleSeparator) {
    struct Case {
        const QLocale* locale;
        const char* text;
        std::optional<double> value;
    };
    // The decimal sign may stand at either end if there is at least one digit: 5. and .5 pass, a
    // lone point does not. Group separators and exponents are refused. The text with a no-break
    // space is split into two literals, as the hex escape would otherwise swallow the zeros after
    // it.
    const std::vector<Case> cases = {
        {&kC, "1.5", 1.5},
        {&kC, "-1.5", -1.5},
        {&kC, " 2 ", 2.0},
        {&kC, "0.25", 0.25},
        {&kC, "", std::nullopt},
        {&kC, "abc", std::nullopt},
        {&kC, "1.2.3", std::nullopt},
        {&kC, "1,5", std::nullopt},
        {&kC, "inf", std::nullopt},
        {&kC, "nan", std::nullopt},
        {&kC, "1e999", std::nullopt},
        {&kC, "1e1", std::nullopt},
        {&kC, "1E1", std::nullopt},
        {&kC, "\t1.5", std::nullopt},
        {&kC, "1.5\t", std::nullopt},
        {&kC, "1.", 1.0},
        {&kC, ".5", 0.5},
        {&kC, "-.5", -0.5},
        {&kC, "+.5", 0.5},
        {&kC, " 5. ", 5.0},
        {&kC, ".", std::nullopt},
        {&kC, "-.", std::nullopt},
        {&kC, "+", std::nullopt},
        {&kC, "5..", std::nullopt},
        {&kC, "..5", std::nullopt},
        {&kC, "--5", std::nullopt},
        {&kC, ".5e1", std::nullopt},
        {&kC, "\xEF\xBC\x95", std::nullopt},  // a full-width 5
        {&kC, "\xD9\xA5", std::nullopt},      // an Arabic-Indic 5
        {&kC,
         "1\xC2\xA0"
         "000",
         std::nullopt},  // a no-break space as group separator
        {&kC, "+0.5", 0.5},
        {&kC, "  -0.5  ", -0.5},
        {&kC, "1,000.5", std::nullopt},
        {&kC, "1 000", std::nullopt},
        {&kGerman, "-1,5", -1.5},
        {&kGerman, "0,25", 0.25},
        {&kGerman, "1.5", std::nullopt},
        {&kGerman, "1.234,5", std::nullopt},
        {&kGerman, "1,2,3", std::nullopt},
        {&kGerman, ",5", 0.5},
        {&kGerman, "-,5", -0.5},
        {&kGerman, "5,", 5.0},
        {&kGerman, ".5", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale->name().toStdString() + " '" + c.text + "'");
        EXPECT_EQ(parseDecimal(QString::fromUtf8(c.text), *c.locale), c.value);
    }
}

TEST(Parsing, WhyATextWasRefused) {
    struct Case {
        const char* text;
        bool fraction;
        NumberProblem problem;
    };
    const std::vector<Case> cases = {
        {"", false, NumberProblem::Empty},
        {"   ", true, NumberProblem::Empty},
        {"300", false, NumberProblem::OutOfRange},
        {" -1 ", false, NumberProblem::OutOfRange},
        {"99999999999999999999", false, NumberProblem::OutOfRange},
        {"3276.8", true, NumberProblem::OutOfRange},
        {"1.5", false, NumberProblem::NotANumber},  // no fraction in a whole field
        {"1e3", false, NumberProblem::NotANumber},
        {"\t5", true, NumberProblem::NotANumber},
        {"abc", true, NumberProblem::NotANumber},
    };
    for (const Case& c : cases) {
        // checkNumber is given no range, so it does not decide whether a value is allowed; it
        // explains a text that was already refused. A well-formed number such as 300 or 3276.8 is
        // then reported as OutOfRange.
        EXPECT_EQ(checkNumber(QString::fromLatin1(c.text), c.fraction, kC), c.problem) << c.text;
    }
}

TEST(Checks, RefusedPressesCarryTheTypedTextWithoutItsSpaces) {
    const PreparedCommand station = prepareCommand(*findCommand(QStringLiteral("Command8")),
                                                   {QStringLiteral(" 256 "), -1, {}}, kC);
    // A refusal records its reason and the trimmed text next to the status, for the station as
    // well as for the value.
    EXPECT_EQ(station.status, Status::BadStation);
    EXPECT_EQ(station.problem, NumberProblem::OutOfRange);
    EXPECT_EQ(station.typed, QStringLiteral("256"));
    const PreparedCommand value =
        prepareCommand(*findCommand(QStringLiteral("Command9")),
                       {QStringLiteral("1"), -1, QStringLiteral(" 1,5 ")}, kC);
    EXPECT_EQ(value.status, Status::BadValue);
    EXPECT_EQ(value.problem, NumberProblem::NotANumber);
    EXPECT_EQ(value.typed, QStringLiteral("1,5"));
}

TEST(SensorTypes, BothDirections) {
    // The codes have gaps, from 0x01 to 0x10 and from 0x17 to 0x1E, so index and code cannot be
    // converted by adding a fixed offset: entry 10 is 0x1E.
    const std::uint8_t codes[] = {0x00, 0x01, 0x10, 0x11, 0x12, 0x13,
                                  0x14, 0x15, 0x16, 0x17, 0x1E, 0x1F};
    for (std::uint8_t index = 0; index < 12; ++index) {
        SCOPED_TRACE(static_cast<int>(index));
        // 0xEE is no code in the list and 99 below is no index, so a function that leaves its
        // output alone is noticed.
        std::uint8_t code = 0xEE;
        ListIndex_to_type(index, code);
        EXPECT_EQ(code, codes[index]);
        std::int16_t back = 99;
        type_to_ListIndex(code, back);
        EXPECT_EQ(back, index);
    }
    std::uint8_t untouched = 0xEE;
    // The two directions treat a miss differently: an index past 11 leaves the output as it was,
    // while an unknown code sets the index to -1. A caller of the first must therefore set its
    // variable beforehand.
    ListIndex_to_type(12, untouched);
    ListIndex_to_type(255, untouched);
    EXPECT_EQ(untouched, 0xEE);
    for (int code : {0x02, 0x05, 0x0F, 0x18, 0x1D, 0x20, 0xFF}) {
        std::int16_t index = 99;
        type_to_ListIndex(static_cast<std::uint8_t>(code), index);
        EXPECT_EQ(index, -1) << code;
    }
}

}  // namespace
