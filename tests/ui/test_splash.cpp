// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up and splash on a fake splash timer.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <memory>

#include "tests/support/fakes.h"
#include "ui/frmMain.h"
#include "ui/frmSplash.h"
#include "ui/qtplatform.h"
#include "ui/startup.h"

namespace {

class Startup : public ::testing::Test {
  protected:
    void SetUp() override { serial.addPorts({1, 2}); }

    void start(MessageBoxes* useBoxes = nullptr) {
        StartupDeps d;
        d.mainDeps.serial = &serial;
        d.mainDeps.ticks = &clock;
        d.mainDeps.yield = &yield;
        d.mainDeps.boxes = useBoxes ? useBoxes : &boxes;
        d.mainDeps.settings = &settings;
        d.mainDeps.timers = mainTimers.factory();
        d.shell = &shell;
        d.timers = splashTimers.factory();
        d.quit = [this] { ++quits; };
        module = std::make_unique<Module1>(std::move(d));
        module->Main();
        ASSERT_EQ(splashTimers.made.size(), 1u);
        timer = splashTimers.made[0];
    }
    void tick(int n) {
        for (int i = 0; i < n; ++i)
            timer->fire();
    }
    frmSplash* splash() const { return module->splash(); }
    QLabel* labURL() const { return splash()->ctl<QLabel>("labURL"); }
    QColor linkColour() const { return labURL()->palette().color(QPalette::WindowText); }
    void activate() {
        QEvent e(QEvent::WindowActivate);
        QApplication::sendEvent(splash(), &e);
    }

    FakeSerialLib serial;
    FakeClock clock;
    FakeYield yield;
    RecordingBoxes boxes;
    MemorySettings settings;
    FakeTimerFactory mainTimers;
    FakeTimerFactory splashTimers;
    RecordingShell shell;
    int quits = 0;
    std::unique_ptr<Module1> module;
    FakeTimer* timer = nullptr;
};

TEST_F(Startup, SplashIsABorderlessCentredPicture) {
    start();
    frmSplash* s = splash();
    EXPECT_TRUE(module->InStartup);
    EXPECT_FALSE(QGuiApplication::quitOnLastWindowClosed());
    EXPECT_TRUE(s->isVisible());
    EXPECT_TRUE(s->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(s->windowFlags() & Qt::WindowType_Mask, Qt::Tool);  // no task-bar button
    EXPECT_EQ(s->size(), QSize(801, 712));
    EXPECT_EQ(s->minimumSize(), s->maximumSize());
    EXPECT_LE(
        (s->geometry().center() - s->screen()->availableGeometry().center()).manhattanLength(), 2);

    auto* frame = s->ctl<QGroupBox>("Frame1");
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->title(), QStringLiteral("版权信息"));
    EXPECT_EQ(frame->geometry(), QRect(0, 642, 802, 67));
    auto* label1 = s->ctl<QLabel>("Label1");
    ASSERT_NE(label1, nullptr);
    EXPECT_EQ(label1->parentWidget(), frame);
    EXPECT_EQ(label1->text(), QStringLiteral("TM60-E温度变送模块调试软件 Korvath V1.0"));
    EXPECT_EQ(label1->geometry(), QRect(9, 18, 484, 19));
    EXPECT_DOUBLE_EQ(label1->font().pointSizeF(), 9);
    ASSERT_NE(labURL(), nullptr);
    EXPECT_EQ(labURL()->parentWidget(), frame);
    EXPECT_EQ(labURL()->text(), QStringLiteral("www.korvath.example"));
    EXPECT_EQ(labURL()->pos(), QPoint(346, 36));
    EXPECT_TRUE(labURL()->alignment() & Qt::AlignRight);
    EXPECT_DOUBLE_EQ(labURL()->font().pointSizeF(), 9);

    // The picture fills the window; it is not a flat colour.
    const QImage shot = s->grab().toImage();
    EXPECT_NE(shot.pixel(100, 100), shot.pixel(700, 500));
}

TEST_F(Startup, FirstShowStartsTheCountdown) {
    start();
    EXPECT_TRUE(timer->enabled());
    EXPECT_EQ(timer->interval(), 100);
    activate();  // a real activation later changes nothing
    EXPECT_EQ(timer->starts, 1);
}

TEST_F(Startup, MainWindowAtTickFifteenSplashGoneAtTwenty) {
    start();
    tick(14);
    EXPECT_EQ(module->mainWindow(), nullptr);
    EXPECT_TRUE(module->InStartup);
    tick(1);
    ASSERT_NE(module->mainWindow(), nullptr);
    EXPECT_FALSE(module->InStartup);
    EXPECT_TRUE(module->mainWindow()->isLoaded());
    EXPECT_TRUE(module->mainWindow()->isVisible());
    EXPECT_EQ(module->mainWindow()->ctl<QComboBox>("ComboPort")->count(), 2);
    tick(4);
    EXPECT_TRUE(splash()->isVisible());
    EXPECT_EQ(splash()->SplashTicks(), 19);
    tick(1);
    EXPECT_TRUE(splash()->isUnloaded());
    EXPECT_FALSE(splash()->isVisible());
    EXPECT_FALSE(timer->enabled());
    EXPECT_EQ(splash()->SplashTicks(), 0);
    EXPECT_EQ(quits, 0);  // the main window is still there

    module->mainWindow()->close();
    EXPECT_EQ(quits, 1);
    EXPECT_TRUE(module->hasEnded());
}

TEST_F(Startup, ClosingTheMainWindowFirstEndsAtTickTwenty) {
    start();
    tick(15);
    module->mainWindow()->close();
    EXPECT_EQ(quits, 0);
    EXPECT_TRUE(splash()->isVisible());
    tick(5);
    EXPECT_EQ(quits, 1);
}

TEST_F(Startup, ClickOnPictureBeforeTickFifteenEndsTheProgram) {
    start();
    tick(5);
    QTest::mouseClick(splash(), Qt::LeftButton, {}, QPoint(400, 300));
    EXPECT_TRUE(splash()->isUnloaded());
    EXPECT_FALSE(timer->enabled());
    EXPECT_EQ(quits, 1);
    tick(20);
    EXPECT_EQ(module->mainWindow(), nullptr);
}

TEST_F(Startup, ClickOnPictureAfterTickFifteenKeepsTheMainWindow) {
    start();
    tick(16);
    QTest::mouseClick(splash(), Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_TRUE(splash()->isUnloaded());
    EXPECT_FALSE(timer->enabled());
    EXPECT_EQ(quits, 0);
    EXPECT_TRUE(module->mainWindow()->isVisible());
}

TEST_F(Startup, ClicksOnTheStripDoNotCloseTheSplash) {
    start();
    auto* frame = splash()->ctl<QGroupBox>("Frame1");
    auto* label1 = splash()->ctl<QLabel>("Label1");
    QTest::mouseClick(frame, Qt::LeftButton, {}, QPoint(700, 50));
    QTest::mouseClick(label1, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(splash()->isUnloaded());
    EXPECT_TRUE(timer->enabled());
    EXPECT_TRUE(shell.calls.empty());
}

TEST_F(Startup, ActivationStartsTheCountdownWhileStartingUp) {
    start();
    tick(3);
    timer->setEnabled(false);
    activate();
    EXPECT_TRUE(timer->enabled());
}

// After tick 15 an activation (a window manager's, when a box of the loading closes; a click
// on the strip or the link) must not stop the countdown: the splash still goes at tick 20.
TEST_F(Startup, ActivationAfterTickFifteenLeavesTheCountdownRunning) {
    start();
    tick(15);
    ASSERT_FALSE(module->InStartup);
    activate();
    EXPECT_TRUE(timer->enabled());
    QTest::mouseClick(labURL(), Qt::LeftButton, {}, QPoint(3, 3));
    activate();
    EXPECT_TRUE(timer->enabled());
    tick(4);
    EXPECT_FALSE(splash()->isUnloaded());
    tick(1);
    EXPECT_TRUE(splash()->isUnloaded());
    module->mainWindow()->close();
    EXPECT_EQ(quits, 1);
}

// The case met in the field: no port, so "未发现串口!" opens inside tick 15; when it closes the
// splash is activated again.
TEST_F(Startup, ActivationAfterTheNoPortBoxStillEndsTheSplashAtTickTwenty) {
    serial.ports.clear();
    boxes.whileOpen = [&] { tick(2); };
    start();
    tick(15);
    activate();
    tick(5);
    EXPECT_TRUE(splash()->isUnloaded());
    module->mainWindow()->close();
    EXPECT_EQ(quits, 1);
}

TEST_F(Startup, LinkTurnsBlueUnderThePointerAndBlackOverTheStrip) {
    start();
    auto* frame = splash()->ctl<QGroupBox>("Frame1");
    auto* label1 = splash()->ctl<QLabel>("Label1");
    const QColor initial = linkColour();
    QTest::mouseMove(label1, QPoint(5, 5));
    EXPECT_EQ(linkColour(), initial);
    QTest::mouseMove(labURL(), QPoint(3, 3));
    EXPECT_EQ(linkColour(), QColor(0, 0, 255));
    QTest::mouseMove(label1, QPoint(20, 8));
    EXPECT_EQ(linkColour(), QColor(0, 0, 255));
    QTest::mouseMove(splash(), QPoint(400, 300));  // over the picture
    EXPECT_EQ(linkColour(), QColor(0, 0, 255));
    QTest::mouseMove(frame, QPoint(700, 50));
    EXPECT_EQ(linkColour(), QColor(0, 0, 0));
}

TEST_F(Startup, ClickOnLinkOpensItsTextWithTheShell) {
    start();
    tick(3);
    labURL()->setText(QStringLiteral("www.korvath.example/some path?q=1"));
    QTest::mouseClick(labURL(), Qt::LeftButton, {}, QPoint(3, 3));
    ASSERT_EQ(shell.calls.size(), 1u);
    EXPECT_EQ(shell.calls[0].file, QStringLiteral("www.korvath.example/some path?q=1"));
    EXPECT_EQ(shell.calls[0].dir, QString());
    EXPECT_EQ(shell.calls[0].show, 4);
    EXPECT_TRUE(timer->enabled());  // the countdown goes on
    EXPECT_FALSE(splash()->isUnloaded());
    EXPECT_EQ(splash()->SplashTicks(), 3);
}

// "未发现串口!" runs a nested loop inside tick 15 in which the splash timer keeps firing.
TEST_F(Startup, TicksDuringTheLoadBoxAreDroppedAndTheProgramGoesOn) {
    serial.ports.clear();
    int firedInside = 0;
    int ticksSeenInside = -1;
    bool mainShownInside = true;
    boxes.whileOpen = [&] {
        for (int i = 0; i < 3; ++i)
            firedInside += timer->fire() ? 1 : 0;
        ticksSeenInside = splash()->SplashTicks();
        mainShownInside = module->mainWindow()->isVisible();
    };
    start();
    tick(15);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(firedInside, 3);              // the timer did fire...
    EXPECT_EQ(ticksSeenInside, 15);         // ...but the handler did not run inside itself
    EXPECT_FALSE(mainShownInside);          // the window shows once its loading is done
    EXPECT_EQ(mainTimers.made.size(), 2u);  // one main window only
    EXPECT_TRUE(module->mainWindow()->isVisible());
    EXPECT_EQ(quits, 0);
    EXPECT_FALSE(splash()->isUnloaded());
    // The dropped ticks are not made up: five more to tick 20.
    tick(4);
    EXPECT_FALSE(splash()->isUnloaded());
    tick(1);
    EXPECT_TRUE(splash()->isUnloaded());
    EXPECT_EQ(quits, 0);
}

// The same under a running event loop with a real modal box. Neither the closed box nor the
// closed main window may end the program while the splash (which has no task-bar button, so
// Qt does not count it) is still up; the click that unloads the splash does.
TEST_F(Startup, UnderARealEventLoopOnlyTheLastWindowEndsTheProgram) {
    serial.ports.clear();
    QGuiApplication::setQuitOnLastWindowClosed(true);  // Qt's default; Main must change it
    QtMessageBoxes realBoxes;
    bool runningAfterBox = false;
    bool runningAfterMainClosed = false;
    bool timedOut = false;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            box->close();
        }
    });
    closer.start(10);
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        timedOut = true;
        QCoreApplication::quit();
    });
    watchdog.start(10000);

    QTimer::singleShot(0, [&] {
        StartupDeps d;
        d.mainDeps.serial = &serial;
        d.mainDeps.ticks = &clock;
        d.mainDeps.yield = &yield;
        d.mainDeps.boxes = &realBoxes;
        d.mainDeps.settings = &settings;
        d.mainDeps.timers = mainTimers.factory();
        d.shell = &shell;
        d.timers = splashTimers.factory();
        d.quit = [this] {
            ++quits;
            QCoreApplication::quit();
        };
        module = std::make_unique<Module1>(std::move(d));
        module->Main();
        timer = splashTimers.made[0];
        tick(15);  // "未发现串口!" opens inside and is closed by the closer
        QTimer::singleShot(100, [&] {
            runningAfterBox = true;
            module->mainWindow()->close();
            QTimer::singleShot(100, [&] {
                runningAfterMainClosed = true;
                // A click on the picture unloads the last window (the fake splash timer
                // gives no ticks of its own here).
                QTest::mouseClick(splash(), Qt::LeftButton, {}, QPoint(400, 300));
            });
        });
    });
    QApplication::exec();
    closer.stop();
    EXPECT_FALSE(timedOut);
    EXPECT_TRUE(runningAfterBox);
    EXPECT_TRUE(runningAfterMainClosed);
    EXPECT_EQ(quits, 1);
}

}  // namespace
