// SPDX-License-Identifier: GPL-3.0-or-later
// "校准..." in the main window: the dialog drives the window's own buttons, the virtual
// module's logic answers on the fake serial line, and no real time passes.
#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <memory>

#include "sim/virtualmodule.h"
#include "tests/uicommands/window_fixture.h"
#include "ui/calibrationdialog.h"
#include "ui/trendwindow.h"

namespace {

class CalibrationWindow : public CommandWindow {
  protected:
    void SetUp() override {
        CommandWindow::SetUp();
        ModuleConfig c;
        c.temperature = 25.7;
        c.drift = 0;
        module = std::make_unique<VirtualModule>(c, 0);
    }

    CalibrationDialog* open() {
        const std::unique_ptr<QMenu> menu(win->temperatureContextMenu());
        QAction* action = nullptr;
        for (QAction* a : menu->actions()) {
            if (a->text() == QStringLiteral("校准...")) {
                action = a;
            }
        }
        EXPECT_NE(action, nullptr) << "no 校准... in the panel's menu";
        if (action != nullptr) {
            action->trigger();
        }
        CalibrationDialog* d = win->calibrationDialog();
        EXPECT_NE(d, nullptr);
        return d;
    }
    FakeTimer* dialogTimer() { return win->calibrationDialog()->findChild<FakeTimer*>(); }

    // The module answers what the window wrote since the last time, on the line's time.
    void answer() {
        ByteArray& tx = serial.ports[1].tx;
        if (tx.empty()) {
            return;
        }
        const ByteArray frame = tx;
        tx.clear();
        frames.push_back(GetHEXString(frame));
        const ModuleAnswer a = module->handle(frame, clock.now());
        if (a.reply.empty()) {
            return;
        }
        serial.feed(1, a.reply);
        poll->fire();
        clock.advance(101);
        poll->fire();
        timer1->fire();
    }
    // One tick of the dialog's pace and the answer to what it asked for.
    void step(int n = 1) {
        for (int i = 0; i < n; ++i) {
            clock.advance(400);
            dialogTimer()->fire();
            answer();
        }
    }
    void start(CalibrationDialog* d, const char* reference) {
        d->findChild<QLineEdit*>(QStringLiteral("calReference"))
            ->setText(QString::fromUtf8(reference));
        d->findChild<QPushButton*>(QStringLiteral("calStart"))->click();
        answer();
    }
    QString status(CalibrationDialog* d) {
        return d->findChild<QLabel*>(QStringLiteral("calStatus"))->text();
    }
    int offsetWrites() const {
        int n = 0;
        for (const std::string& f : frames) {
            n += f.rfind("01 06 00 04", 0) == 0 ? 1 : 0;
        }
        return n;
    }

    // The line on its own time, in 10 ms steps: the module answers each request `delayMs`
    // after it, the poll runs every 50 ms, Timer1 ticks 300 ms after its last start, and the
    // dialog's and the trend's timers at their intervals. Until `done` or `ms` have passed.
    template <class Done>
    bool run(int ms, int delayMs, Done done) {
        std::vector<std::pair<std::uint32_t, ByteArray>> due;
        int timer1Starts = timer1->starts;
        std::uint32_t timer1From = clock.now();
        std::uint32_t nextDialog = clock.now() + 500;
        std::uint32_t nextTrend = clock.now() + 500;
        for (int t = 0; t < ms; t += 10) {
            clock.advance(10);
            const std::uint32_t now = clock.now();
            ByteArray& tx = serial.ports[1].tx;
            if (!tx.empty()) {
                frames.push_back(GetHEXString(tx));
                const ModuleAnswer a = module->handle(tx, now);
                tx.clear();
                if (!a.reply.empty()) {
                    due.emplace_back(now + static_cast<std::uint32_t>(delayMs), a.reply);
                }
            }
            for (auto it = due.begin(); it != due.end();) {
                if (it->first <= now) {
                    serial.feed(1, it->second);
                    it = due.erase(it);
                } else {
                    ++it;
                }
            }
            if (t % 50 == 0) {
                poll->fire();
            }
            if (timer1->starts != timer1Starts) {
                timer1Starts = timer1->starts;
                timer1From = now;
            }
            if (timer1->enabled() && now - timer1From >= 300) {
                timer1->fire();
            }
            if (win->calibrationDialog() != nullptr && now >= nextDialog) {
                nextDialog = now + 500;
                dialogTimer()->fire();
            }
            if (win->trendWindow() != nullptr && now >= nextTrend) {
                nextTrend = now + 500;
                static_cast<FakeTimer*>(win->trendWindow()->readTimer())->fire();
            }
            if (done()) {
                return true;
            }
        }
        return false;
    }

    std::unique_ptr<VirtualModule> module;
    std::vector<std::string> frames;  // written by the window, in order
};

}  // namespace

TEST_F(CalibrationWindow, CorrectsAModuleOffBySevenTenthsThroughTheWindowsButtons) {
    CalibrationDialog* d = open();
    ASSERT_NE(d, nullptr);
    start(d, "25");
    ASSERT_EQ(d->state(), CalibrationDialog::State::Before) << status(d).toStdString();
    step(9);
    EXPECT_EQ(d->findChild<QProgressBar*>(QStringLiteral("calProgress"))->value(), 9);
    EXPECT_TRUE(status(d).contains(QStringLiteral("9/10"))) << status(d).toStdString();
    step();
    ASSERT_EQ(d->state(), CalibrationDialog::State::Planned) << status(d).toStdString();
    EXPECT_EQ(d->findChild<QLabel*>(QStringLiteral("calOffset"))->text(),
              QStringLiteral("-0.7 °C（当前 +0.0 °C）"));
    EXPECT_EQ(offsetWrites(), 0) << "nothing written before the button";
    auto* write = d->findChild<QPushButton*>(QStringLiteral("calWrite"));
    ASSERT_TRUE(write->isEnabled());
    write->click();
    answer();
    EXPECT_EQ(offsetWrites(), 1);
    EXPECT_EQ(module->registerValue(reg::Offset, 0), 0xFFF9);
    step();  // the read-back
    ASSERT_EQ(d->state(), CalibrationDialog::State::After) << status(d).toStdString();
    step(10);
    EXPECT_EQ(d->state(), CalibrationDialog::State::Finished);
    EXPECT_EQ(status(d), QStringLiteral("校准完成：平均 25.00 °C，残差 +0.00 °C。"));
    EXPECT_EQ(text("TC"), QStringLiteral("25"));
    // Every frame went the window's way, into its monitor.
    EXPECT_TRUE(newLog().contains(QStringLiteral("01 06 00 04 FF F9"))) << newLog().toStdString();
}

TEST_F(CalibrationWindow, AnOffsetOutOfRangeIsShownAndCannotBeWritten) {
    CalibrationDialog* d = open();
    ASSERT_NE(d, nullptr);
    start(d, "50");
    step(10);
    EXPECT_EQ(d->state(), CalibrationDialog::State::Finished);
    EXPECT_TRUE(status(d).contains(QStringLiteral("超出模块范围"))) << status(d).toStdString();
    EXPECT_FALSE(d->findChild<QPushButton*>(QStringLiteral("calWrite"))->isEnabled());
    EXPECT_EQ(offsetWrites(), 0);
}

TEST_F(CalibrationWindow, DriftEndsAfterTheLongestWaitWithNothingWritten) {
    module->setTemperature(25, 40);
    CalibrationDialog* d = open();
    ASSERT_NE(d, nullptr);
    d->maxWaitMs = 5000;
    start(d, "25");
    step(12);
    EXPECT_EQ(d->state(), CalibrationDialog::State::Finished);
    EXPECT_TRUE(status(d).contains(QStringLiteral("写入前读数在 5 秒内未稳定")))
        << status(d).toStdString();
    EXPECT_EQ(offsetWrites(), 0);
}

TEST_F(CalibrationWindow, WithThePortClosedItAsksForThePortFirst) {
    win->cmdClosePort_Click();
    CalibrationDialog* d = open();
    ASSERT_NE(d, nullptr);
    start(d, "25");
    EXPECT_EQ(d->state(), CalibrationDialog::State::Idle);
    EXPECT_TRUE(status(d).contains(QStringLiteral("串口未打开"))) << status(d).toStdString();
    EXPECT_TRUE(frames.empty());
}

// A module that takes 300 to 450 ms to answer, with the trend's timed reads running as well:
// every request waits for the one before, the offset's reply is never taken for a
// temperature, and the calibration ends as on a quick module.
class SlowModule : public CalibrationWindow, public ::testing::WithParamInterface<int> {};

TEST_P(SlowModule, CalibratesWithTheTrendsTimedReadsRunning) {
    const int delay = GetParam();
    win->showTrendWindow();
    win->trendWindow()->findChild<QCheckBox*>()->setChecked(true);
    CalibrationDialog* d = open();
    ASSERT_NE(d, nullptr);
    d->findChild<QLineEdit*>(QStringLiteral("calReference"))->setText(QStringLiteral("25"));
    d->findChild<QPushButton*>(QStringLiteral("calStart"))->click();
    ASSERT_TRUE(run(60000, delay, [&] { return d->state() == CalibrationDialog::State::Planned; }))
        << status(d).toStdString();
    EXPECT_EQ(d->findChild<QLabel*>(QStringLiteral("calOffset"))->text(),
              QStringLiteral("-0.7 °C（当前 +0.0 °C）"));
    d->findChild<QPushButton*>(QStringLiteral("calWrite"))->click();
    ASSERT_TRUE(
        run(60000, delay, [&] { return d->state() == CalibrationDialog::State::Finished; }));
    EXPECT_EQ(status(d), QStringLiteral("校准完成：平均 25.00 °C，残差 +0.00 °C。"));
    // The offset in force is shown after the write.
    EXPECT_EQ(d->findChild<QLabel*>(QStringLiteral("calOffset"))->text(),
              QStringLiteral("-0.7 °C（当前 -0.7 °C）"));
    EXPECT_EQ(offsetWrites(), 1);
    // The trend holds temperatures only.
    ASSERT_FALSE(win->trendWindow()->runs().isEmpty());
    int readings = 0;
    for (int r = 0; r < win->trendWindow()->runs().size(); ++r) {
        for (const QPointF& p : win->trendWindow()->readings(r)) {
            EXPECT_NEAR(p.y(), 25.35, 0.4);
            ++readings;
        }
    }
    EXPECT_GT(readings, 0);
    EXPECT_FALSE(newLog().contains(QStringLiteral("无应答"))) << newLog().toStdString();
    EXPECT_TRUE(boxes.shown.empty());
}

INSTANTIATE_TEST_SUITE_P(Delays, SlowModule, ::testing::Values(300, 450));

// A read without an answer is counted, and the dialog gives up after a few.
TEST_F(CalibrationWindow, AnOffsetReadWithoutAnswerFailsAfterItsTriesAndClearsTheCounts) {
    CalibrationDialog* d = open();
    ASSERT_NE(d, nullptr);
    d->findChild<QLineEdit*>(QStringLiteral("calReference"))->setText(QStringLiteral("25"));
    d->findChild<QPushButton*>(QStringLiteral("calStart"))->click();
    serial.ports[1].tx.clear();  // the module never answers
    for (int i = 0; i < 20 && d->state() != CalibrationDialog::State::Finished; ++i) {
        clock.advance(win->replyWindowMs() + 1);
        poll->fire();
        dialogTimer()->fire();
        serial.ports[1].tx.clear();
    }
    EXPECT_EQ(d->state(), CalibrationDialog::State::Finished);
    EXPECT_EQ(status(d), QStringLiteral("读取偏移值无应答。"));
    EXPECT_EQ(d->findChild<QProgressBar*>(QStringLiteral("calProgress"))->value(), 0);
}
