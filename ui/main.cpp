#include <QApplication>
#include <QFileInfo>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/eventyield.h"
#include "platform/settingsstore.h"
#include "platform/tickcounter.h"
#include "platform/timer.h"
#include "serial/portmap.h"
#include "serial/qtseriallib.h"
#include "ui/demo.h"
#include "ui/qtplatform.h"
#include "ui/startup.h"

namespace {

struct Options {
    bool help = false;
    bool demo = false;  // a virtual module besides the machine's ports
};

// The program's own arguments; every other one is ignored.
Options parseOptions(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            o.help = true;
        } else if (std::strcmp(argv[i], "--demo") == 0) {
            o.demo = true;
        }
    }
    return o;
}

void printUsage(const char* argv0) {
    const QString name = QFileInfo(QString::fromLocal8Bit(argv0)).completeBaseName();
    const QByteArray n = name.toLocal8Bit();
    std::printf(
        "Usage: %s [--demo] [--help]\n"
        "TM60-E temperature transmitter module: configuration and test tool.\n"
        "\n"
        "  --demo      try the tool without a module: a virtual TM60-E is attached on a\n"
        "              pseudo-terminal and listed as the first free port up to COM16 (a\n"
        "              scan finds it there), for this run only. It is station 1 at\n"
        "              9600 8N1, a PT100 near 25 C. Port and rate start chosen until you\n"
        "              open a port once. A demo run keeps its settings in the store\n"
        "              \"%s\" and leaves the user's own untouched. The module accepts\n"
        "              \"复位通信参数\" (reset line settings) only within 2 s after power-up:\n"
        "              press \"重启模块\" (restart) first, then the reset within 2 s.\n"
        "  --help      show this text and exit\n"
        "\n"
        "Other arguments are ignored. Settings are kept in the per-user store \"%s\"\n"
        "(~/.config/%s.conf on Linux); its section [Ports] maps port numbers to devices\n"
        "the system does not list, e.g. COM9=/dev/ttyUSB0 or a tm60e-sim pseudo-terminal.\n",
        n.constData(), DemoModule::kSettingsName, n.constData(), n.constData());
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parseOptions(argc, argv);
    if (options.help) {
        printUsage(argc > 0 ? argv[0] : "tm60e");
        return 0;
    }

    QApplication app(argc, argv);
    // Settings live under the executable's name, so a renamed copy starts from the defaults.
    const QString appName = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    QCoreApplication::setApplicationName(appName);

    // A demo run reads and writes its own store, "Ports" included; its module's port number
    // lives in this run's map only.
    std::unique_ptr<QtSettingsStore> settings = QtSettingsStore::forApplication(
        options.demo ? QString::fromLatin1(DemoModule::kSettingsName) : appName);
    PortMap ports = PortMap::build(settings.get());
    std::unique_ptr<DemoModule> demo;
    if (options.demo) {
        const QByteArray me = appName.toLocal8Bit();
        demo = std::make_unique<DemoModule>();
        if (!demo->start()) {
            std::fprintf(stderr, "%s: --demo: no pseudo-terminal: %s\n", me.constData(),
                         demo->errorString().toLocal8Bit().constData());
            return 1;
        }
        const int port = demo->attachTo(ports);
        if (port == 0) {
            std::fprintf(stderr, "%s: --demo: no free port number for the virtual module\n",
                         me.constData());
            return 1;
        }
        std::fprintf(stderr, "%s: demo: virtual module on COM%d (%s), station 1, %s%s\n",
                     me.constData(), port, demo->host().devicePath().toLocal8Bit().constData(),
                     describeLine(demo->host().module().activeLine()).c_str(),
                     port > DemoModule::kScanPorts ? "; beyond the ports a scan tries" : "");
        demo->preselectWhenShown(settings.get());
    }
    std::unique_ptr<SerialLib> serial = std::make_unique<QtSerialLib>(std::move(ports));
    QtTickCounter ticks;
    QtEventYield yield;
    QtMessageBoxes boxes;
    QtShellOpener shell;

    StartupDeps deps;
    deps.mainDeps.serial = serial.get();
    deps.mainDeps.ticks = &ticks;
    deps.mainDeps.yield = &yield;
    deps.mainDeps.boxes = &boxes;
    deps.mainDeps.settings = settings.get();
    deps.mainDeps.timers = qtTimerFactory();
    deps.shell = &shell;
    deps.timers = qtTimerFactory();

    Module1 module1(std::move(deps));
    module1.Main();
    return app.exec();
}
