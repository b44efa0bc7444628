// SPDX-License-Identifier: GPL-3.0-or-later
// watch's rows: time stamps, CSV cells, station lists, and a missed station in its own cells.
#include <gtest/gtest.h>

#include <QLocale>
#include <QTimeZone>

#include "cli/context.h"
#include "cli/watchlog.h"

namespace {

// Checks the pieces that watch builds its rows from, and then the rows themselves, without a
// module or a process. Time forms, cells, CSV styles, display widths and station lists are tested
// as plain functions, mostly from tables. The WatchLog tests at the end put them together: polls
// made by hand from raw register values go through cycle, which returns the finished lines. A log
// remembers whether its header has been written, so the order of cycle calls matters there.
TEST(WatchTime, EachFormIsWhatItsReaderTakes) {
    // 2026-12-31 10:12:24.080 at UTC+01:00 and at UTC-03:30.
    const QDateTime plus(QDate(2026, 12, 31), QTime(10, 12, 24, 80), QTimeZone(3600));
    // The same instant as plus on another clock: 10:12:24 less one hour and 05:42:24 plus three
    // and a half both give 09:12:24 UTC. This is why the two Epoch texts below are equal while the
    // Iso ones differ.
    const QDateTime minus(QDate(2026, 12, 31), QTime(5, 42, 24, 80), QTimeZone(-12600));
    EXPECT_EQ(formatTime(TimeStyle::Local, plus), "2026-12-31 10:12:24.080");
    EXPECT_EQ(formatTime(TimeStyle::Iso, plus), "2026-12-31T10:12:24.080+01:00");
    EXPECT_EQ(formatTime(TimeStyle::Iso, minus), "2026-12-31T05:42:24.080-03:30");
    EXPECT_EQ(formatTime(TimeStyle::Epoch, plus), "1798708344.080");
    EXPECT_EQ(formatTime(TimeStyle::Epoch, minus), "1798708344.080");
}

// A raw register value and the cell it must give. The sensor is filled in for resistance, where
// the scale depends on it, and left empty elsewhere.
struct CellCase {
    const char* param;
    std::uint16_t raw;
    std::optional<std::uint16_t> sensor;
    const char* cell;
};

class CsvCell : public ::testing::TestWithParam<CellCase> {};

TEST_P(CsvCell, KeepsTheModulesResolutionAndWholeNumbersWhole) {
    const CellCase& c = GetParam();
    const Param* p = findParam(c.param);
    // Fatal, because the next line dereferences the pointer.
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(csvValue(decode(*p, c.raw, c.sensor)), QString::fromUtf8(c.cell));
}

// The number of decimals belongs to the parameter: 230 gives 23.0 with its zero, while an interval
// of 300 stays 300. Negative values are 16-bit two's complement, so 0xFFF1 is -15 tenths, or -1.5.
// For resistance, 10973 is 109.73 with sensor 0x00 but 1097.3 with 0x01. The error values 0xF800
// and 0xFFFF give an empty cell, never a number that a spreadsheet would chart.
INSTANTIATE_TEST_SUITE_P(
    Cells, CsvCell,
    ::testing::Values(
        CellCase{"address", 20, {}, "20"}, CellCase{"id", 4097, {}, "4097"},
        CellCase{"interval", 300, {}, "300"}, CellCase{"temperature", 234, {}, "23.4"},
        CellCase{"temperature", 230, {}, "23.0"}, CellCase{"temperature", 0xFFF1, {}, "-1.5"},
        CellCase{"temperature", 0xF800, {}, ""},  // sensor error
        CellCase{"offset", 0xFFFF, {}, "-0.1"}, CellCase{"baud", 5, {}, "9600"},
        CellCase{"stop-bits", 1, {}, "1.5"}, CellCase{"sensor", 0x10, {}, "K"},
        CellCase{"auto-send", 1, {}, "on"}, CellCase{"resistance", 10973, 0x00, "109.73"},
        CellCase{"resistance", 10973, 0x01, "1097.3"}, CellCase{"resistance", 253, 0x10, "25.3"},
        CellCase{"resistance", 0xFFFF, 0x00, ""}));

// A space needs no quotes; a comma, a quote or a line break does. A quote inside the field is
// doubled, so say "hi" gets two quotes around each side of hi, besides the ones that enclose the
// field.
TEST(CsvField, QuotesOnlyWhatNeedsIt) {
    EXPECT_EQ(csvField(QStringLiteral("no reply")), "no reply");
    EXPECT_EQ(csvField(QStringLiteral("a,b")), "\"a,b\"");
    EXPECT_EQ(csvField(QStringLiteral("say \"hi\"")), "\"say \"\"hi\"\"\"");
    EXPECT_EQ(csvField(QStringLiteral("two\nlines")), "\"two\nlines\"");
}

struct StyleCase {
    const char* program;
    QLocale::Language language;
    QLocale::Territory territory;
    char separator;  // 0: refused
    char decimal;
    bool byteOrderMark;
};

class CsvFor : public ::testing::TestWithParam<StyleCase> {};

// Excel takes ';' and decimal commas where the locale writes decimal commas, commas and
// points elsewhere; the plain form is the same under every locale.
TEST_P(CsvFor, FollowsTheLocalesDecimalMarkForExcelOnly) {
    const StyleCase& c = GetParam();
    const auto style = csvStyleFor(c.program, QLocale(c.language, c.territory));
    // A separator of 0 marks a program that must be refused; the marks are not looked at then.
    if (c.separator == 0) {
        EXPECT_FALSE(style.has_value());
        return;
    }
    ASSERT_TRUE(style.has_value());
    EXPECT_EQ(style->separator, QLatin1Char(c.separator));
    EXPECT_EQ(style->decimal, QLatin1Char(c.decimal));
    EXPECT_EQ(style->byteOrderMark, c.byteOrderMark);
}

// The empty program name stands for the plain form, which keeps commas and points even under a
// German locale. Program names are matched exactly: "Excel" with a capital is refused just as
// "calc" is.
INSTANTIATE_TEST_SUITE_P(
    Locales, CsvFor,
    ::testing::Values(StyleCase{"", QLocale::German, QLocale::Germany, ',', '.', false},
                      StyleCase{"excel", QLocale::English, QLocale::UnitedStates, ',', '.', true},
                      StyleCase{"excel", QLocale::Chinese, QLocale::China, ',', '.', true},
                      StyleCase{"excel", QLocale::German, QLocale::Germany, ';', ',', true},
                      StyleCase{"excel", QLocale::French, QLocale::France, ';', ',', true},
                      StyleCase{"Excel", QLocale::English, QLocale::UnitedStates, 0, 0, false},
                      StyleCase{"calc", QLocale::English, QLocale::UnitedStates, 0, 0, false}));

TEST(CsvFor, ExcelUnderADecimalCommaQuotesSemicolonsAndWritesCommasInNumbersAndTimes) {
    const CsvStyle style = *csvStyleFor("excel", QLocale(QLocale::German, QLocale::Germany));
    // What needs quotes depends on the separator: here a comma is ordinary text, and a semicolon
    // must be enclosed.
    EXPECT_EQ(style.field(QStringLiteral("a,b")), "a,b");
    EXPECT_EQ(style.field(QStringLiteral("a;b")), "\"a;b\"");
    EXPECT_EQ(style.number(QStringLiteral("-1.5")), "-1,5");
    const QDateTime t(QDate(2026, 12, 31), QTime(10, 12, 24, 80), QTimeZone(3600));
    EXPECT_EQ(style.time(TimeStyle::Local, t), "2026-12-31 10:12:24,080");
    EXPECT_EQ(style.time(TimeStyle::Epoch, t), "1798708344,080");
    // The ISO form keeps its point under every style, unlike the other two.
    EXPECT_EQ(style.time(TimeStyle::Iso, t), "2026-12-31T10:12:24.080+01:00");
}

// Chinese characters and full-width punctuation take two columns, Latin letters, digits and the
// degree sign one. Five characters thus make 10, and 冷端 takes 4 of 6 columns and gets two spaces.
// Text wider than the column is returned whole, not cut.
TEST(Columns, ArePaddedByDisplayWidth) {
    EXPECT_EQ(displayWidth(QStringLiteral("offset")), 6);
    EXPECT_EQ(displayWidth(QStringLiteral("传感器故障")), 10);
    EXPECT_EQ(displayWidth(QStringLiteral("站地址 3：丢失（无应答）")), 24);
    EXPECT_EQ(displayWidth(QStringLiteral("23.4 °C")), 7);
    EXPECT_EQ(padded(QStringLiteral("冷端"), 6), QStringLiteral("冷端  "));
    EXPECT_EQ(padded(QStringLiteral("too long"), 4), QStringLiteral("too long"));
}

struct StationsCase {
    const char* text;
    std::vector<std::uint8_t> stations;  // empty: refused
};

class Stations : public ::testing::TestWithParam<StationsCase> {};

TEST_P(Stations, AreReadInTheOrderGivenEachOnce) {
    const StationsCase& c = GetParam();
    const auto got = parseStationList(c.text);
    if (c.stations.empty()) {
        EXPECT_FALSE(got.has_value()) << c.text;
    } else {
        ASSERT_TRUE(got.has_value()) << c.text;
        EXPECT_EQ(*got, c.stations) << c.text;
    }
}

// Duplicates are dropped at their later place: in "3,1-3,250-255" the 3 comes first, so the range
// adds only 1 and 2. Station 0 is accepted alone but neither in a list nor in a range, and 255 is
// the highest number taken. A reversed or open range, a trailing comma, or a space refuses the
// whole text; no part of it is used.
INSTANTIATE_TEST_SUITE_P(
    Lists, Stations,
    ::testing::Values(StationsCase{"5", {5}}, StationsCase{"0", {0}},
                      StationsCase{"9,1,5", {9, 1, 5}}, StationsCase{"1-4", {1, 2, 3, 4}},
                      StationsCase{"3,1-3,250-255", {3, 1, 2, 250, 251, 252, 253, 254, 255}},
                      StationsCase{"256", {}}, StationsCase{"", {}}, StationsCase{"1,", {}},
                      StationsCase{"5-3", {}}, StationsCase{"1-", {}}, StationsCase{"-3", {}},
                      StationsCase{"0,1", {}}, StationsCase{"0-2", {}}, StationsCase{"x", {}},
                      StationsCase{"1 ,2", {}}));

// Builds a reading from a raw value as a poll would deliver it. The name must be one that
// findParam knows, since the result is dereferenced at once, and resistance needs the sensor code
// for its scale.
Reading reading(const char* name, std::uint16_t raw, std::optional<std::uint16_t> sensor = {}) {
    Reading r;
    r.param = findParam(name);
    r.raw = raw;
    r.value = decode(*r.param, raw, sensor);
    return r;
}

// A bus of two: the second misses after its first value, the first has an open sensor.
std::vector<StationPoll> busCycle(const QDateTime& t) {
    // The last member holds the reason for a miss and is empty for a station that answered. The
    // raw resistance 0xFFFF under sensor 0 is what shows up below as "open sensor".
    StationPoll a{3, t, {reading("sensor", 0), reading("resistance", 0xFFFF, 0)}, {}};
    // Polled 40 ms after the first station, so the tests can tell a station's own time from that
    // of the cycle.
    StationPoll b{9, t.addMSecs(40), {reading("sensor", 0x10)}, QStringLiteral("no reply")};
    return {a, b};
}

const QDateTime kAt(QDate(2026, 12, 31), QTime(10, 12, 24, 80), QTimeZone(3600));

TEST(WatchLog, AMissedStationKeepsToItsOwnCells) {
    // The third argument selects long rows; false puts the whole cycle in one row with columns for
    // each station.
    WatchLog log(LogFormat::Csv, TimeStyle::Local, false, {3, 9},
                 {findParam("sensor"), findParam("resistance")});
    const QStringList lines = log.cycle(kAt, busCycle(kAt));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0],
              "time,station 3 sensor,station 3 resistance,station 3 status,station 9 sensor,"
              "station 9 resistance,station 9 status");
    // Both stations lack a resistance, but for different reasons, and each reason stays in that
    // station's status: "open sensor" for 3, "no reply" for 9. Station 9 keeps the K it delivered
    // before it missed. The row has one time stamp, that of the cycle.
    EXPECT_EQ(lines[1], "2026-12-31 10:12:24.080,PT100,,open sensor,K,,no reply");
    EXPECT_EQ(log.cycle(kAt, busCycle(kAt)).size(), 1) << "the header comes once";
}

TEST(WatchLog, ExcelRowsStartWithAByteOrderMarkOnceAndTakeTheLocalesMarks) {
    WatchLog log(LogFormat::Csv, TimeStyle::Local, false, {3},
                 {findParam("temperature"), findParam("sensor")});
    // Set before the first cycle, because the header that cycle returns already needs the
    // separator and the byte-order mark.
    log.setCsvStyle(*csvStyleFor("excel", QLocale(QLocale::German, QLocale::Germany)));
    const StationPoll poll{3, kAt, {reading("temperature", 0xFFF1), reading("sensor", 0)}, {}};
    // The mark is the character U+FEFF at the front of the header line, not a line of its own.
    EXPECT_EQ(log.cycle(kAt, {poll}),
              QStringList({QString(QChar(0xFEFF)) + "time;temperature (°C);sensor;status",
                           "2026-12-31 10:12:24,080;-1,5;PT100;ok"}));
    EXPECT_EQ(log.cycle(kAt, {poll}), QStringList({"2026-12-31 10:12:24,080;-1,5;PT100;ok"}));

    WatchLog rows(LogFormat::Csv, TimeStyle::Epoch, true, {3}, {findParam("temperature")});
    rows.setCsvStyle(*csvStyleFor("excel", QLocale(QLocale::French, QLocale::France)));
    // Without a header the mark is left out too, as the row below shows; a run that appends to a
    // log relies on this.
    rows.setHeader(false);
    // The poll also holds a sensor reading, but this log was made for temperature alone, so only
    // one row comes out.
    EXPECT_EQ(rows.cycle(kAt, {poll}), QStringList({"1798708344,080;3;temperature;-1,5;°C;ok"}));
}

TEST(WatchLog, LongRowsAndJsonLinesCarryEachStation) {
    WatchLog rows(LogFormat::Csv, TimeStyle::Iso, true, {3, 9},
                  {findParam("sensor"), findParam("resistance")});
    rows.setHeader(false);
    // Long rows carry the station's own time, so station 9 shows .120, which is 40 ms after .080.
    // The status belongs to the single parameter: the sensor row of station 3 is ok although its
    // resistance failed, and the resistance that station 9 never delivered takes the reason of the
    // miss.
    EXPECT_EQ(rows.cycle(kAt, busCycle(kAt)),
              QStringList({"2026-12-31T10:12:24.080+01:00,3,sensor,PT100,,ok",
                           "2026-12-31T10:12:24.080+01:00,3,resistance,,,open sensor",
                           "2026-12-31T10:12:24.120+01:00,9,sensor,K,,ok",
                           "2026-12-31T10:12:24.120+01:00,9,resistance,,,no reply"}));
    WatchLog json(LogFormat::Json, TimeStyle::Epoch, false, {3, 9},
                  {findParam("sensor"), findParam("resistance")});
    // A value that was read but is an error becomes null, with its reason under "errors"; one that
    // was never read, like the resistance of station 9, has no key. QJsonObject keeps its keys
    // sorted, which fixes their order in the text. The epoch time is a JSON number, so 344.080
    // loses its last zero.
    EXPECT_EQ(json.cycle(kAt, busCycle(kAt)),
              QStringList({"{\"stations\":[{\"errors\":{\"resistance\":\"open sensor\"},"
                           "\"resistance\":null,\"sensor\":\"PT100\",\"station\":3,\"status\":"
                           "\"open sensor\"},{\"sensor\":\"K\",\"station\":9,\"status\":\"no "
                           "reply\"}],\"time\":1798708344.08}"}));
}

}  // namespace
