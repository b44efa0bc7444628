// SPDX-License-Identifier: GPL-3.0-or-later
// SIGTERM and SIGINT end the program through the window's own close: the open port is closed
// and its lock file goes with it.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#endif

#include "line/portmap.h"
#include "line/ttydevice.h"
#include "platform/eventyield.h"
#include "platform/tickcounter.h"
#include "serial/qtseriallib.h"
#include "tests/support/fakes.h"
#include "ui/frmMain.h"
#include "ui/qtplatform.h"
#include "ui/signalquit.h"

#ifndef Q_OS_WIN
namespace {

// Any step that fails leaves slave() empty, which the test checks first. The master stays open for
// the object's lifetime, since closing it hangs up the slave.
class Pty {
  public:
    Pty() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0) {
            slave_ = ::ptsname(master_);
        }
    }
    ~Pty() {
        if (master_ >= 0) {
            ::close(master_);
        }
    }
    const std::string& slave() const { return slave_; }

  private:
    int master_ = -1;
    std::string slave_;
};

class SignalStop : public ::testing::TestWithParam<int> {};

TEST_P(SignalStop, ClosesTheWindowAndItsPortLockGoes) {
    Pty pty;
    ASSERT_FALSE(pty.slave().empty());
    // Port 1 is mapped to the pseudo-terminal, so the real serial library opens it as COM1, and
    // the window chooses it by default.
    QtSerialLib serial(PortMap::fromLists({{1, pty.slave()}}, {}));
    QtTickCounter ticks;
    QtEventYield yield;
    RecordingBoxes boxes;
    MemorySettings settings;
    FrmMainDeps d;
    d.serial = &serial;
    d.ticks = &ticks;
    d.yield = &yield;
    d.boxes = &boxes;
    d.settings = &settings;
    d.timers = qtTimerFactory();
    // Created after the objects that d points to, so it is destroyed before them.
    auto win = std::make_unique<frmMain>(d);
    win->Form_Load();
    auto* combt = win->ctl<QComboBox>("Combt");
    combt->setCurrentIndex(combt->findText(QStringLiteral("9600")));
    win->cmdOpenPort_Click();
    ASSERT_TRUE(win->oComm()->PortOpen());
    // Without a lock to begin with, the last check would pass without proving anything, so the
    // test is skipped.
    if (!serialdev::lockingProcess(pty.slave(), true)) {
        GTEST_SKIP() << "no lock folder can be written here";
    }

    int seen = 0;
    const SignalQuit quit([&](int number) {
        seen = number;
        win->close();
    });
    ASSERT_TRUE(quit.installed());
    ASSERT_EQ(::raise(GetParam()), 0);
    // qWaitFor runs the event loop while it waits, for at most five seconds, so the window can
    // close and unload.
    ASSERT_TRUE(QTest::qWaitFor([&] { return win->isUnloaded(); }, 5000));
    EXPECT_EQ(seen, GetParam());
    EXPECT_FALSE(serialdev::lockingProcess(pty.slave(), true));
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalStop, ::testing::Values(SIGTERM, SIGINT));

TEST(SignalQuitInstall, OneAtATimeAndTheOldHandlingComesBack) {
    // Taken before any SignalQuit exists, to compare with the state after both are gone.
    struct sigaction before = {};
    ::sigaction(SIGTERM, nullptr, &before);
    {
        const SignalQuit first([](int) {});
        // Refused while the first is alive. Its destruction must not disturb the first one's
        // handling, and after the block a new object can install itself again.
        const SignalQuit second([](int) {});
        EXPECT_TRUE(first.installed());
        EXPECT_FALSE(second.installed());
    }
    struct sigaction after = {};
    ::sigaction(SIGTERM, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
    const SignalQuit again([](int) {});
    EXPECT_TRUE(again.installed());
}

// The program itself, offscreen in a home of its own: a stop ends it normally.
class ProgramStop : public ::testing::TestWithParam<int> {};

TEST_P(ProgramStop, EndsTheProgramNormally) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Keeps the program away from the settings of the user who runs the tests.
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QString::fromUtf8(TM60E_BIN), {QStringLiteral("--demo")});
    ASSERT_TRUE(p.waitForStarted(5000));
    // Past the splash: the window is loaded and its port list made.
    p.waitForFinished(2500);
    // The wait above serves as a pause and returns early if the program ends, so this makes sure
    // the signal goes to a live process.
    ASSERT_EQ(p.state(), QProcess::Running) << p.readAllStandardError().toStdString();
    ASSERT_EQ(::kill(static_cast<pid_t>(p.processId()), GetParam()), 0);
    ASSERT_TRUE(p.waitForFinished(10000));
    // A process killed by the signal's default action would be reported as CrashExit; NormalExit
    // with code 0 shows that the program handled the signal and ended by itself.
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Signals, ProgramStop, ::testing::Values(SIGTERM, SIGINT));

}  // namespace
#endif
