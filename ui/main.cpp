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
#include "ui/qtplatform.h"
#include "ui/startup.h"

namespace {

struct Options {
    bool help = false;
    bool demo = false;  // a virtual module instead of the machine's ports (reserved)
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
    std::printf(
        "Usage: %s [--demo] [--help]\n"
        "TM60-E temperature transmitter module: configuration and test tool.\n"
        "\n"
        "  --demo   attach a virtual module instead of the machine's ports (not yet available;\n"
        "           accepted and ignored)\n"
        "  --help   show this text and exit\n"
        "\n"
        "Other arguments are ignored. Settings are kept in the per-user store \"%s\";\n"
        "its section [Ports] maps port numbers to devices, e.g. COM9=/dev/ttyUSB0.\n",
        name.toLocal8Bit().constData(), name.toLocal8Bit().constData());
}

// The serial library of this run: the machine's ports, numbered by the port map.
std::unique_ptr<SerialLib> makeSerialLib(const Options& options, const SettingsStore* settings) {
    (void)options.demo;  // the virtual module plugs in here
    return std::make_unique<QtSerialLib>(PortMap::build(settings));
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

    std::unique_ptr<QtSettingsStore> settings = QtSettingsStore::forApplication(appName);
    std::unique_ptr<SerialLib> serial = makeSerialLib(options, settings.get());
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
