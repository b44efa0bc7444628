// SPDX-License-Identifier: GPL-3.0-or-later
// The virtual module of a demo run, as main wires it: numbered in the run's port map, found in
// the port panel, working at its factory settings.
#include <gtest/gtest.h>

#include <QLocale>
#include <QTest>
#include <memory>
#include <optional>
#include <ostream>

#include "sim/ptyhost.h"
#include "tests/e2e/bench.h"
#include "ui/demo.h"

namespace {

// Paths that are no terminal: numbered, but they never open.
std::map<int, std::string> taken(int from, int to) {
    std::map<int, std::string> m;
    for (int n = from; n <= to; ++n) {
        m[n] = "/dev/null";
    }
    return m;
}

struct Numbering {
    const char* name;
    std::map<int, std::string> configured;
    int expected;
    friend void PrintTo(const Numbering& c, std::ostream* os) { *os << c.name; }
};

class DemoNumbering : public ::testing::TestWithParam<Numbering> {};

TEST_P(DemoNumbering, FirstFreeNumberAScanReaches) {
    DemoModule demo;
    ASSERT_TRUE(demo.start()) << demo.errorString().toStdString();
    PortMap map = PortMap::fromLists(GetParam().configured, {});
    EXPECT_EQ(demo.attachTo(map), GetParam().expected);
    EXPECT_EQ(map.deviceOf(GetParam().expected), demo.host().devicePath().toStdString());
}

INSTANTIATE_TEST_SUITE_P(E2E, DemoNumbering,
                         ::testing::Values(Numbering{"NothingConfigured", {}, 1},
                                           Numbering{"AfterTheTakenOnes", taken(1, 3), 4},
                                           Numbering{
                                               "IntoAGap", {{1, "/dev/null"}, {3, "/dev/null"}}, 2},
                                           // Beyond what a scan tries rather than not at all.
                                           Numbering{"ScanRangeFull", taken(1, 16), 17}),
                         [](const auto& tc) { return std::string(tc.param.name); });

// A first demo run (nothing saved) starts with the module's port and rate chosen; a later one
// keeps what was saved. Either way nothing but the two saved positions is written.
struct FirstTry {
    const char* name;
    std::optional<QString> savedPort, savedRate;
    const char* shownPort;
    const char* shownRate;
    friend void PrintTo(const FirstTry& c, std::ostream* os) { *os << c.name; }
};

class DemoWindow : public ::testing::TestWithParam<FirstTry> {
  protected:
    void SetUp() override { QLocale::setDefault(QLocale::c()); }
};

TEST_P(DemoWindow, ModuleWorksAtItsPort) {
    const FirstTry& c = GetParam();
    DemoModule demo;
    ASSERT_TRUE(demo.start()) << demo.errorString().toStdString();
    PortMap map = PortMap::fromLists(taken(1, 1), {});
    ASSERT_EQ(demo.attachTo(map), 2);
    Bench bench(map);
    if (c.savedPort) {
        bench.settings.setValue("Config", "ComPort", *c.savedPort);
    }
    if (c.savedRate) {
        bench.settings.setValue("Config", "Baudrate", *c.savedRate);
    }
    demo.preselectWhenShown(&bench.settings);
    bench.load();

    EXPECT_EQ(bench.value("ComboPort"), c.shownPort);
    EXPECT_EQ(bench.value("Combt"), c.shownRate);
    ASSERT_TRUE(bench.openPort("COM2", "9600"));
    ASSERT_TRUE(bench.pressAndAwaitReply("Command8"));
    bool ok = false;
    const double t = bench.value("TC").toDouble(&ok);
    ASSERT_TRUE(ok) << bench.value("TC").toStdString();
    EXPECT_NEAR(t, 25.0, 0.6);  // the factory module drifts slowly around 25 °C

    EXPECT_EQ(bench.settings.keys("Ports"), QStringList());
    EXPECT_EQ(bench.settings.keys("Config"), QStringList({"Baudrate", "ComPort", "ComPortName"}));
}

INSTANTIATE_TEST_SUITE_P(E2E, DemoWindow,
                         ::testing::Values(FirstTry{"FirstRun", {}, {}, "COM2", "9600"},
                                           FirstTry{"SavedBefore", "0", "0", "COM2", "300"}),
                         [](const auto& tc) { return std::string(tc.param.name); });

}  // namespace
