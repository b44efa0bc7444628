// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up under a real window manager: Xvfb with openbox, the xcb platform, real timers and a
// real "未发现串口!" box. When the box closes the window manager activates the splash again;
// the countdown must still end the splash at tick 20 and the program with the main window.
//
// The program starts its own X server and window manager and exits with 77 (skipped) when
// Xvfb or openbox is not installed.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QMessageBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/fakes.h"
#include "ui/frmMain.h"
#include "ui/frmSplash.h"
#include "ui/qtplatform.h"
#include "ui/startup.h"

namespace {

constexpr int kSkipped = 77;

// `log`: file for the child's output (empty: none); `home`: its own HOME and XDG folders, so
// that no user configuration and no other run's files reach it.
pid_t spawn(const std::vector<std::string>& argv, int keepFd = -1, const std::string& log = {},
            const std::string& home = {}) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Gone with the test, whatever ends it; and not on the test's output, so that nothing
        // waiting for that output waits for the server too.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        const int null = ::open("/dev/null", O_RDWR);
        const int out =
            log.empty() ? null : ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(null, STDIN_FILENO);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(out, STDERR_FILENO);
        if (!home.empty()) {
            ::setenv("HOME", home.c_str(), 1);
            ::setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
            ::setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
            ::setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
        }
        // Only the pipe the child is to write to stays open besides the standard streams.
        for (int fd = 3; fd < 256; ++fd) {
            if (fd != keepFd) {
                ::close(fd);
            }
        }
        std::vector<char*> args;
        args.reserve(argv.size() + 1);
        for (const std::string& a : argv) {
            args.push_back(const_cast<char*>(a.c_str()));
        }
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    return pid;
}

std::string fileText(const std::string& path) {
    QFile f(QString::fromStdString(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toStdString() : std::string();
}

void stop(pid_t pid) {
    if (pid > 0) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
}

// Xvfb on a display of its own choosing, then openbox on it; true once openbox manages it.
struct XServer {
    pid_t xvfb = -1;
    pid_t wm = -1;
    std::string name;
    QTemporaryDir dir;

    // Empty when both run; otherwise what went wrong. Xvfb servers started at the same moment
    // (tests of several builds) have been seen to pick the same display, and the loser's
    // openbox then finds none: the pair gets three tries.
    std::string start() {
        std::string why;
        for (int attempt = 0; attempt < 3; ++attempt) {
            why = startOnce();
            if (why.empty()) {
                return {};
            }
            std::fprintf(stderr, "retrying: %s\n", why.c_str());
            stop(wm);
            stop(xvfb);
            wm = xvfb = -1;
            ::usleep(200 * 1000 * (attempt + 1));
        }
        return why;
    }

    std::string startOnce() {
        int fds[2];
        if (::pipe(fds) != 0) {
            return "no pipe";
        }
        const std::string xlog = dir.filePath(QStringLiteral("xvfb.log")).toStdString();
        xvfb = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x1024x24",
                      "-nolisten", "tcp"},
                     fds[1], xlog);
        ::close(fds[1]);
        // The server writes its display number once it accepts connections.
        char buf[16] = {};
        const ssize_t n = ::read(fds[0], buf, sizeof buf - 1);
        ::close(fds[0]);
        if (n <= 0) {
            return "Xvfb gave no display: " + fileText(xlog);
        }
        name = ":" + std::string(buf, static_cast<std::size_t>(n));
        while (!name.empty() && (name.back() == '\n' || name.back() == ' ')) {
            name.pop_back();
        }
        ::setenv("DISPLAY", name.c_str(), 1);
        // openbox runs its startup command once it manages the screen.
        const std::string ready = dir.filePath(QStringLiteral("ready")).toStdString();
        const std::string log = dir.filePath(QStringLiteral("openbox.log")).toStdString();
        wm = spawn({"openbox", "--sm-disable", "--startup", "touch " + ready}, -1, log,
                   dir.path().toStdString());
        for (int i = 0; i < 600; ++i) {  // generous: the machine may be busy
            if (::access(ready.c_str(), F_OK) == 0) {
                return {};
            }
            int status = 0;
            if (::waitpid(wm, &status, WNOHANG) == wm) {
                wm = -1;
                return "openbox ended with status " + std::to_string(status) + " on " + name +
                       ": " + fileText(log) + " / Xvfb: " + fileText(xlog);
            }
            ::usleep(50 * 1000);
        }
        return "openbox did not start within 30 s on " + name + ": " + fileText(log);
    }
    ~XServer() {
        stop(wm);  // (-1 once it has ended)
        stop(xvfb);
    }
};

// Counts the activations the splash receives after tick 15.
class ActivationCounter : public QObject {
  public:
    explicit ActivationCounter(const Module1& m) : module_(m) {}
    int afterStartup = 0;

  protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::WindowActivate && !module_.InStartup) {
            ++afterStartup;
        }
        return false;
    }

  private:
    const Module1& module_;
};

TEST(WindowManager, SplashGoesAtTickTwentyAfterTheNoPortBox) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    FakeSerialLib serial;  // no ports: "未发现串口!" opens inside tick 15
    FakeClock clock;
    FakeYield yield;
    MemorySettings settings;
    RecordingShell shell;
    QtMessageBoxes boxes;
    FakeTimerFactory mainTimers;
    int quits = 0;
    bool boxSeen = false;

    StartupDeps d;
    d.mainDeps.serial = &serial;
    d.mainDeps.ticks = &clock;
    d.mainDeps.yield = &yield;
    d.mainDeps.boxes = &boxes;
    d.mainDeps.settings = &settings;
    d.mainDeps.timers = mainTimers.factory();
    d.shell = &shell;
    d.timers = qtTimerFactory();  // the real splash timer
    d.quit = [&] { ++quits; };
    Module1 module(std::move(d));
    ActivationCounter counter(module);

    // The user reads the box for a moment and presses OK; then the splash is brought to the
    // front again, as the window manager (or a click on the splash) does.
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            boxSeen = true;
            box->close();
            QTimer::singleShot(50, [&] {
                if (module.splash() != nullptr && !module.splash()->isUnloaded()) {
                    module.splash()->raise();
                    module.splash()->activateWindow();
                }
            });
        }
    });
    user.start(300);

    module.Main();
    module.splash()->installEventFilter(&counter);
    EXPECT_TRUE(QTest::qWaitFor([&] { return boxSeen; }, 10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return counter.afterStartup > 0; }, 5000))
        << "the window manager never activated the splash after tick 15";
    EXPECT_TRUE(QTest::qWaitFor([&] { return module.splash()->isUnloaded(); }, 5000))
        << "splash still up at tick " << module.splash()->SplashTicks();
    ASSERT_NE(module.mainWindow(), nullptr);
    EXPECT_EQ(quits, 0);
    module.mainWindow()->close();
    EXPECT_EQ(quits, 1);
    user.stop();
}

}  // namespace

int main(int argc, char** argv) {
    for (const char* tool : {"Xvfb", "openbox"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
            std::printf("%s not installed: skipped\n", tool);
            return kSkipped;
        }
    }
    auto display = std::make_unique<XServer>();
    if (const std::string failure = display->start(); !failure.empty()) {
        std::fprintf(stderr, "Xvfb with openbox did not start: %s\n", failure.c_str());
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    int status = 0;
    {
        QApplication app(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        status = RUN_ALL_TESTS();
    }
    display.reset();
    return status;
}
