// SPDX-License-Identifier: GPL-3.0-or-later
// Renders the main window, the splash and the trend window to PNG files, offscreen:
//   tm60e-screenshot [OUTDIR]   (default ./shots)
// The main window is shown on a stand-in serial library with ports COM1 and COM3.
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMap>
#include <QMenu>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QWidget>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "platform/eventyield.h"
#include "platform/tickcounter.h"
#include "platform/timer.h"
#include "protocol/replydecode.h"
#include "ui/frmMain.h"
#include "ui/frmSplash.h"
#include "ui/qtplatform.h"
#include "ui/scandialog.h"
#include "ui/startup.h"
#include "ui/translations.h"
#include "ui/trendwindow.h"

namespace {

// Builds the program's windows on substitutes for the serial library, the settings, the message
// boxes and the shell, and grabs each window, menu and box into a PNG. The run is one straight
// sequence in main: the splash, the main window, its menus, a module search, the trend window with
// computed readings, and at last the boxes recorded on the way. Each result is joined into one
// flag, so a failed picture does not keep the later ones from being tried but turns the exit code
// to 1.
class TwoPorts final : public SerialLib {
  public:
    int sio_open(int port) override { return (port == 1 || port == 3) ? 0 : -1; }
    int sio_close(int) override { return 0; }
    int sio_ioctl(int, int, int) override { return 0; }
    int sio_flowctrl(int, int) override { return 0; }
    int sio_DTR(int, int) override { return 0; }
    int sio_RTS(int, int) override { return 0; }
    std::int32_t sio_getbaud(int) override { return 9600; }
    int sio_GetWriteTimeouts(int, std::int32_t& ms) override {
        ms = 100;
        return 0;
    }
    int sio_SetWriteTimeouts(int, std::int32_t) override { return 0; }
    // Each write counts as complete while each read brings nothing, so whoever waits for a reply
    // runs into its own timeout.
    int sio_write(int, const std::uint8_t*, int len) override { return len; }
    int sio_read(int, std::uint8_t*, int) override { return 0; }
    // Port numbers start at 1 and the device names at 0: port 3 is /dev/ttyS2.
    std::string deviceOf(int port) const override { return "/dev/ttyS" + std::to_string(port - 1); }
};

// Settings that last for this run only, so no stored settings of the user are read or changed.
class Memory final : public SettingsStore {
  public:
    QString value(const QString& s, const QString& k, const QString& d) const override {
        // Section and key are joined with a slash into one map key, the same way setValue builds
        // it.
        return values_.value(s + '/' + k, d);
    }
    void setValue(const QString& s, const QString& k, const QString& v) override {
        values_[s + '/' + k] = v;
    }
    QStringList keys(const QString&) const override { return {}; }
    void sync() override {}

  private:
    QMap<QString, QString> values_;
};

// Records the boxes instead of opening them; they are drawn to files afterwards.
class Silent final : public MessageBoxes {
  public:
    struct Box {
        QString text;
        MsgIcon icon;
        QString title;
    };
    void show(const QString& text, MsgIcon icon, const QString& title) override {
        std::printf("message box: [%s] %s\n", title.toUtf8().constData(),
                    text.toUtf8().constData());
        shown.push_back({text, icon, title});
    }
    bool confirm(const QString& text, MsgIcon icon, const QString& title) override {
        show(text, icon, title);
        // A question is recorded like any other box and answered with no at once, so nothing waits
        // for a click.
        return false;
    }
    std::vector<Box> shown;
};

// No port opens; the devices are there, one without permission, one held by another program.
class ClosedPorts final : public ClosedSerialLib {
  public:
    std::string deviceOf(int port) const override {
        return port == 1 ? "/dev/ttyS0" : port == 2 ? "/dev/ttyUSB0" : std::string();
    }
};

// A box as QtMessageBoxes shows it, drawn without running its loop.
bool saveBox(const Silent::Box& b, const QString& path) {
    // A box without a title gets the program's name.
    const std::unique_ptr<QMessageBox> box =
        makeMessageBox(b.text, b.icon, b.title.isEmpty() ? QStringLiteral("tm60e") : b.title);
    box->show();
    // Lets the box be laid out and painted before it is grabbed.
    QApplication::processEvents();
    const bool ok = box->grab().save(path);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", path.toUtf8().constData());
    return ok;
}

// Time stands still until someone changes now, so a long timeout can pass without real waiting.
class StepClock final : public Clock {
  public:
    std::int64_t nowMs() const override { return now; }
    std::int64_t now = 0;
};

class NoShell final : public ShellOpener {
  public:
    void open(const QString&, const QString&, int) override {}
};

bool save(QWidget* w, const QString& path) {
    // Pending layout and paint work is done first, or the picture could show an earlier state of
    // the widget.
    w->repaint();
    QApplication::processEvents();
    const bool ok = w->grab().save(path);
    std::printf("%s %s (%dx%d)\n", ok ? "wrote" : "FAILED", path.toUtf8().constData(), w->width(),
                w->height());
    return ok;
}

}  // namespace

constexpr const char* kUsage =
    "Usage: tm60e-screenshot [OUTDIR]\n"
    "Renders the main window, the splash and the window's boxes to PNG files in OUTDIR\n"
    "(default ./shots), offscreen unless QT_QPA_PLATFORM says otherwise.\n"
    "  --help      show this text and exit\n";

int main(int argc, char** argv) {
    QString out = QStringLiteral("shots");
    bool outGiven = false;
    for (int i = 1; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        if (a == QLatin1String("--help")) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        // One directory at most, and nothing else that begins with a dash: for "a b" the second
        // word is refused with exit code 2, before any window is made.
        if (a.startsWith(QLatin1Char('-')) || outGiven) {
            std::fprintf(stderr, "tm60e-screenshot: unknown argument: %s\n\n%s", argv[i], kUsage);
            return 2;
        }
        out = a;
        outGiven = true;
    }
    // Qt picks its platform plugin while the application object is constructed, so the variable
    // has to be set before that. A value set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // Qt sees the program's name only.
    int qtArgc = 1;
    // QApplication keeps references to the count and the array, so both must live as long as it
    // does; the null ends the array as in main's own argv.
    char* qtArgv[] = {argv[0], nullptr};
    QApplication app(qtArgc, qtArgv);
    if (installQtChinese(app) == nullptr) {
        std::printf("Qt's Chinese texts are not installed: standard buttons stay English\n");
    }
    QCoreApplication::setApplicationName(QStringLiteral("tm60e"));
    if (!QDir().mkpath(out)) {
        std::fprintf(stderr, "cannot create %s\n", out.toLocal8Bit().constData());
        return 1;
    }

    // The windows get plain pointers to these objects. Declared before module1, they are destroyed
    // after it and outlive its windows.
    TwoPorts serial;
    Memory settings;
    Silent boxes;
    NoShell shell;
    QtTickCounter ticks;
    QtEventYield yield;
    // Timers that never start: the pictures show the windows as they first appear.
    const TimerFactory timers = qtTimerFactory();

    StartupDeps deps;
    deps.mainDeps.serial = &serial;
    deps.mainDeps.ticks = &ticks;
    deps.mainDeps.yield = &yield;
    deps.mainDeps.boxes = &boxes;
    deps.mainDeps.settings = &settings;
    deps.mainDeps.timers = timers;
    deps.shell = &shell;
    deps.timers = timers;
    // The end of the last window must not end anything here; main decides when it is done.
    deps.quit = [] {};
    Module1 module1(std::move(deps));
    module1.Main();
    // With its timer off, the splash cannot move on by itself while the events for its picture are
    // handled.
    module1.splash()->Timer1()->setEnabled(false);
    QApplication::processEvents();
    bool ok = save(module1.splash(), QDir(out).filePath(QStringLiteral("frmSplash.png")));

    module1.ShowMainWindow();
    QApplication::processEvents();
    std::printf("caption: %s\n", module1.mainWindow()->windowTitle().toUtf8().constData());
    // The call stands before "&& ok" so that it still runs after an earlier failure; the other way
    // round, the first failure would skip the remaining pictures.
    ok = save(module1.mainWindow(), QDir(out).filePath(QStringLiteral("frmMain.png"))) && ok;

    // The monitor's context menu.
    {
        const std::unique_ptr<QMenu> menu(module1.mainWindow()->monitorContextMenu());
        // The menu is never popped up, which would size it, so it is given the size of its entries
        // here.
        menu->adjustSize();
        ok = save(menu.get(), QDir(out).filePath(QStringLiteral("monitorMenu.png"))) && ok;
    }

    // The port panel's menu and the module search on COM3, where nothing answers: under way,
    // then at its end. Its time is a clock that its waits move.
    {
        const std::unique_ptr<QMenu> menu(module1.mainWindow()->portPanelContextMenu());
        menu->adjustSize();
        ok = save(menu.get(), QDir(out).filePath(QStringLiteral("portPanelMenu.png"))) && ok;
        StepClock clock;
        int waits = 0;
        ScanDialog* dialog = nullptr;
        ScanDialog::Deps sd;
        sd.serial = &serial;
        sd.clock = &clock;
        // Each wait only moves the clock, so the search runs through its timeouts at once. The
        // 300th wait falls inside run and takes the picture of the search under way; a search with
        // fewer waits would leave that file unwritten.
        sd.pause = [&](int ms) {
            clock.now += ms;
            if (++waits == 300 && dialog != nullptr) {
                ok = save(dialog, QDir(out).filePath(QStringLiteral("scanDialog-running.png"))) &&
                     ok;
            }
        };
        ScanDialog scan(sd, 3, module1.mainWindow());
        // The pause function is made before the dialog, so it reaches the dialog through this
        // pointer, null until now.
        dialog = &scan;
        scan.show();
        scan.run();
        ok = save(&scan, QDir(out).filePath(QStringLiteral("scanDialog.png"))) && ok;
    }

    // The real-time panel's menu and the trend window with two runs of readings.
    {
        const std::unique_ptr<QMenu> menu(module1.mainWindow()->temperatureContextMenu());
        menu->adjustSize();
        ok = save(menu.get(), QDir(out).filePath(QStringLiteral("temperatureMenu.png"))) && ok;
        module1.mainWindow()->showTrendWindow();
        TrendWindow* trend = module1.mainWindow()->trendWindow();
        // A fixed start gives the time axis the same labels on each run of the tool.
        const QDateTime start(QDate(2026, 12, 31), QTime(9, 30, 0));
        trend->setPortOpen(true);
        // Readings every 500 ms from 0 to 59.5 s, rounded to tenths: the first is round(250) / 10
        // = 25.0. The second run starts at 70 s, which leaves a visible gap between the two lines.
        for (int i = 0; i < 120; ++i) {
            trend->addReading(start.addMSecs(500LL * i),
                              std::round(250 + 12 * std::sin(i / 9.0) + i * 0.4) / 10);
        }
        // Closing the port ends the run, so the next reading begins a second line instead of going
        // on with the first.
        trend->setPortOpen(false);
        trend->setPortOpen(true);
        for (int i = 0; i < 100; ++i) {
            trend->addReading(start.addMSecs(70000 + 500LL * i),
                              std::round(300 - 40 * std::exp(-i / 25.0)) / 10);
        }
        QApplication::processEvents();
        ok = save(trend, QDir(out).filePath(QStringLiteral("frmTrend.png"))) && ok;
        trend->close();
    }

    // Boxes from the window's own paths: a typed value it refuses, an exception reply, and
    // "未发现串口!" with its reasons.
    frmMain* w = module1.mainWindow();
    w->ctl<QLineEdit>("fhGPRSaddr")->setText(QStringLiteral("300"));
    w->ctl<QPushButton>("Command21")->click();
    ClosedPorts closed;
    FrmMainDeps noPorts;
    noPorts.serial = &closed;
    noPorts.ticks = &ticks;
    noPorts.yield = &yield;
    noPorts.boxes = &boxes;
    noPorts.settings = &settings;
    noPorts.timers = timers;
    noPorts.portAccess = [](const std::string& device) {
        return device == "/dev/ttyS0" ? PortAccess{PortAccess::State::PermissionDenied, {}}
                                      : PortAccess{PortAccess::State::Busy, "minicom"};
    };
    frmMain second(noPorts);
    // Loading alone brings up the box; this window is never shown.
    second.Form_Load();
    // Put straight into the list, so no line is printed for it.
    boxes.shown.push_back({exceptionText({0x06, 0x03}), MsgIcon::Warning, QStringLiteral("警告")});
    // Files are numbered from 1 in the order the boxes were recorded.
    for (std::size_t i = 0; i < boxes.shown.size(); ++i) {
        ok = saveBox(boxes.shown[i], QDir(out).filePath(QStringLiteral("box%1.png").arg(i + 1))) &&
             ok;
    }
    return ok ? 0 : 1;
}
