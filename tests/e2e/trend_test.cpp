// SPDX-License-Identifier: GPL-3.0-or-later
// The trend window against the virtual module on a pseudo-terminal, with real time: the timed
// read, the module's own auto-send frames, and the port closing under it.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLocale>
#include <QTest>
#include <QtCharts/QLineSeries>
#include <memory>

#include "sim/ptyhost.h"
#include "tests/e2e/bench.h"
#include "ui/trendwindow.h"

namespace {

class TrendOnModule : public ::testing::Test {
  protected:
    void SetUp() override { QLocale::setDefault(QLocale::c()); }
    void TearDown() override {
        bench.reset();
        host.reset();
    }
    void start(const ModuleConfig& config) {
        host = std::make_unique<PtyHost>(config);
        ASSERT_TRUE(host->openPty()) << host->errorString().toStdString();
        bench = std::make_unique<Bench>(
            PortMap::fromLists({{1, host->devicePath().toStdString()}}, {}));
        bench->load();
        ASSERT_TRUE(bench->openPort(QStringLiteral("COM1"), QStringLiteral("9600")));
        bench->window().showTrendWindow();
        trend = bench->window().trendWindow();
        ASSERT_NE(trend, nullptr);
    }
    int points() const {
        int n = 0;
        for (int r = 0; r < trend->runs().size(); ++r) {
            n += static_cast<int>(trend->readings(r).size());
        }
        return n;
    }
    int requests() const {
        return static_cast<int>(
            bench->monitor().count(QStringLiteral("发送: \n00 03 00 00 00 01")));
    }

    // The module's replies in the monitor, whether each has an entry of its own or a loaded
    // machine fetched two together.
    int replies() const {
        return static_cast<int>(bench->monitor().count(QStringLiteral("01 03 02 00 EA 39 CB")));
    }

    std::unique_ptr<PtyHost> host;
    std::unique_ptr<Bench> bench;
    TrendWindow* trend = nullptr;
};

TEST_F(TrendOnModule, TimedReadAsksOncePerIntervalAndPlotsEachAnswer) {
    ModuleConfig c;
    c.temperature = 23.4;
    c.drift = 0;
    ASSERT_NO_FATAL_FAILURE(start(c));
    trend->findChild<QDoubleSpinBox*>(QStringLiteral("readInterval"))->setValue(0.5);
    trend->findChild<QCheckBox*>(QStringLiteral("autoRead"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return points() >= 4; }, 10000)) << points();
    bench->press("cmdClosePort");
    const int asked = requests();
    QTest::qWait(1200);
    EXPECT_EQ(requests(), asked);  // nothing more once the port is closed
    // One request per tick, each answered: at most the last one was still on its way.
    EXPECT_GE(replies(), asked - 1) << bench->monitor().toStdString();
    EXPECT_LE(replies(), asked);
    // Replies a loaded machine fetches together show in TC as one, the newest, and a reply that
    // comes after the read gave up is logged, not plotted: never more readings than replies.
    EXPECT_LE(points(), replies());
    EXPECT_GE(points(), 4);
    EXPECT_DOUBLE_EQ(trend->stats().minimum, 23.4);
    EXPECT_DOUBLE_EQ(trend->stats().maximum, 23.4);
    EXPECT_TRUE(bench->boxes.shown.empty());
}

TEST_F(TrendOnModule, AutoSendFramesArePlottedToo) {
    ModuleConfig c;
    c.temperature = 30.0;
    c.autoSend = true;
    c.autoSendInterval = 5;  // 0.5 s
    ASSERT_NO_FATAL_FAILURE(start(c));
    bench->press("Command8");
    ASSERT_TRUE(QTest::qWaitFor([&] { return points() >= 4; }, 10000)) << points();
    EXPECT_EQ(requests(), 1);
    EXPECT_NEAR(trend->stats().mean, 30.0, 0.6);
}

}  // namespace
