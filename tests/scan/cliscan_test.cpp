// SPDX-License-Identifier: GPL-3.0-or-later
// The arguments of scan and commission, and the commissioning plan and report rows.

#include <gtest/gtest.h>

#include "cli/commissionreport.h"
#include "cli/scanargs.h"
#include "tests/scan/fake_bus.h"

using scantest::at;

namespace {

// Pointers to const char* do not convert to std::string, so the braces pick the iterator-pair
// constructor, which builds one string per literal, and not a two-element list.
std::vector<std::string> words(std::initializer_list<const char*> w) {
    return {w.begin(), w.end()};
}

}  // namespace

TEST(ScanArgs, ListsReplaceTheDefaultsAndAddressRangesExpand) {
    ScanOptions o;
    QString error;
    // Station 4 is given twice, once inside 3-5, and must come out once; 0 and 255 are both
    // accepted, while 256 is refused below.
    ASSERT_TRUE(parseScanLists(words({"19200", "2400"}), words({"odd"}), words({"2"}),
                               words({"0", "3-5", "4", "255"}), o, error))
        << error.toStdString();
    // The given rates push out the defaults and keep their order, 19200 before 2400, so sorting
    // them upwards would fail here.
    EXPECT_EQ(o.bauds, (std::vector<std::int32_t>{19200, 2400}));
    EXPECT_EQ(o.parities, std::vector<Parity>{Parity::Odd});
    EXPECT_EQ(o.stopBits, std::vector<int>{2});
    EXPECT_EQ(o.stations, (std::vector<int>{0, 3, 4, 5, 255}));

    ScanOptions defaults;
    ASSERT_TRUE(parseScanLists({}, {}, {}, {}, defaults, error));
    EXPECT_EQ(defaults.bauds.size(), 11U);
    EXPECT_EQ(defaults.stations, std::vector<int>{0});
}

TEST(ScanArgs, RefusalsNameTheOptionAndTheValue) {
    struct Case {
        std::vector<std::string> bauds, parities, stops, addresses;
        const char* starts;
    };
    // A valid neighbour must not be blamed: 9600 passes and 43000 is the value named. 9600x must
    // not pass as 9600 with its tail dropped, 9-3 runs backwards and - has no ends.
    for (const Case& c :
         {Case{{"14400"}, {}, {}, {}, "--bauds: '14400'"},
          Case{{"9600", "43000"}, {}, {}, {}, "--bauds: '43000'"},
          Case{{"9600x"}, {}, {}, {}, "--bauds: '9600x'"},
          Case{{}, {"mark"}, {}, {}, "--parity: 'mark'"},
          Case{{}, {}, {"1.5"}, {}, "--stop: '1.5'"}, Case{{}, {}, {}, {"256"}, "--address: '256'"},
          Case{{}, {}, {}, {"9-3"}, "--address: '9-3'"},
          Case{{}, {}, {}, {"-"}, "--address: '-'"}}) {
        ScanOptions o;
        QString error;
        EXPECT_FALSE(parseScanLists(c.bauds, c.parities, c.stops, c.addresses, o, error));
        EXPECT_TRUE(error.startsWith(QLatin1String(c.starts))) << error.toStdString();
    }
}

TEST(ScanArgs, LineText) {
    // at() supplies one stop bit when its third argument is left out, and a rate alone, as in
    // 4800, takes the same defaults.
    EXPECT_EQ(parseLineText("19200 8E1"), at(19200, Parity::Even));
    EXPECT_EQ(parseLineText("9600 8n2"), at(9600, Parity::None, 2));
    EXPECT_EQ(parseLineText("4800"), at(4800));
    // Mostly one part is wrong at a time: seven data bits, an unknown parity letter, three stop
    // bits or a refused rate. The bare 43000 shows that the rate is checked without the framing
    // too.
    for (const char* bad :
         {"", "19200 7E1", "19200 8X1", "19200 8N3", "14400 8N1", "x", "43000 8N1", "43000"}) {
        EXPECT_FALSE(parseLineText(bad)) << bad;
    }
}

TEST(CommissionPlan, ProfileGivesTheSettingsAndTheLineAfterTheRestart) {
    QString error;
    const auto profile = parseProfile(R"({"format": "tm60e-profile", "version": 1,
        "settings": {"address": 44, "baud": 38400, "parity": "odd", "stop-bits": 2,
                     "sensor": "J"}})",
                                      error);
    ASSERT_TRUE(profile) << error.toStdString();
    CommissionPlan plan;
    ASSERT_TRUE(planFromProfile(*profile, plan, error)) << error.toStdString();
    EXPECT_EQ(plan.target, at(38400, Parity::Odd, 2));
    std::vector<std::string> names;
    for (const auto& s : plan.settings) {
        names.push_back(s.name);
    }
    EXPECT_EQ(std::count(names.begin(), names.end(), "address"), 0) << "the run gives it";
    // The profile has five settings; address 44 is dropped, so four remain. The three line
    // settings stay in the list as well as forming the target.
    EXPECT_EQ(names.size(), 4U);

    // No line settings in the profile: the modules stay where they were found.
    const auto plain = parseProfile(
        R"({"format": "tm60e-profile", "version": 1, "settings": {"sensor": "K"}})", error);
    ASSERT_TRUE(plain);
    // This has to be set before the call, because the target falls back to it. The plan still
    // holds 38400 8O2 from the first profile, so a target left untouched would be caught.
    plan.from = at(19200, Parity::Even);
    ASSERT_TRUE(planFromProfile(*plain, plan, error));
    EXPECT_EQ(plan.target, at(19200, Parity::Even));
}

TEST(CommissionPlan, LineSettingsNoPcCanTalkAtAreRefused) {
    for (const char* settings : {R"("stop-bits": 1.5)", R"("baud": 43000)"}) {
        QString error;
        const auto profile = parseProfile(QByteArray(R"({"format": "tm60e-profile", "version": 1,
            "settings": {)") + settings + "}}",
                                          error);
        // 1.5 stop bits must get past the reader and be refused by the plan; if the reader refused
        // them, the comparison here would fail.
        if (!profile) {
            // The profile reader refuses 43000 itself, as set does.
            EXPECT_EQ(std::string(settings), R"("baud": 43000)") << error.toStdString();
            continue;
        }
        CommissionPlan plan;
        EXPECT_FALSE(planFromProfile(*profile, plan, error)) << settings;
        EXPECT_TRUE(error.contains(QStringLiteral("verified after their restart")))
            << error.toStdString();
    }
}

TEST(CommissionReport, RowsInTheReportsColumns) {
    CommissionRecord r;
    r.k = 2;  // the third module
    r.id = 4099;
    r.address = 12;
    r.line = at(19200, Parity::Even);
    r.sensorCode = 0x0010;
    // Minus five tenths has a whole part of 0, which carries no sign, so -0.5 checks that the
    // minus is kept.
    r.offsetTenths = -5;
    r.temperatureTenths = 231;
    EXPECT_EQ(commissionRow(r, QStringLiteral("T")).csv(),
              QStringLiteral("T,3,4099,12,19200,even,1,K,-0.5,23.1,done"));
    r.result = CommissionRecord::Result::Failed;
    r.step = CommissionStep::Verify;
    r.detail = "sensor reads 0x0000, expected K (0x0010); offset: no reply";
    r.temperatureTenths = -2048;  // a sensor error is no temperature
    // A field with a comma is quoted.
    EXPECT_EQ(commissionRow(r, QStringLiteral("T")).csv(),
              QStringLiteral("T,3,4099,12,19200,even,1,K,-0.5,,\"failed at verify: sensor reads "
                             "0x0000, expected K (0x0010); offset: no reply\""));
    // A carriage return is a line break to a spreadsheet: quoted like one.
    CommissionRow row;
    // Ten empty fields come before the result, hence the ten commas.
    row.result = QStringLiteral("a\rb");
    EXPECT_EQ(row.csv(), QStringLiteral(",,,,,,,,,,\"a\rb\""));
}
