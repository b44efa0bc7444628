// SPDX-License-Identifier: GPL-3.0-or-later
#include <QApplication>
#include <QFileInfo>
#include <clocale>
#include <cstdio>
#include <memory>
#include <vector>

#include "line/portmap.h"
#include "platform/eventyield.h"
#include "platform/settingsstore.h"
#include "platform/tickcounter.h"
#include "platform/timer.h"
#include "serial/qtseriallib.h"
#include "ui/appidentity.h"
#include "ui/demo.h"
#include "ui/options.h"
#include "ui/qtplatform.h"
#include "ui/signalquit.h"
#include "ui/startup.h"
#include "ui/translations.h"

int main(int argc, char** argv) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    const Options options = parseOptions(arguments);
    const QByteArray usage =
        usageText(
            QFileInfo(QString::fromLocal8Bit(argc > 0 ? argv[0] : "tm60e")).completeBaseName())
            .toLocal8Bit();
    const QString ignored =
        ignoredLine(QString::fromLocal8Bit(argc > 0 ? argv[0] : "tm60e"), options.ignored);
    if (!ignored.isEmpty()) {
        std::fputs(ignored.toLocal8Bit().constData(), stderr);
    }
    if (options.help) {
        std::fputs(usage.constData(), stdout);
        return 0;
    }
    if (options.version) {
        std::fputs("tm60e " TM60E_VERSION "\n", stdout);
        return 0;
    }

    // Qt sees the program's name only: none of its own options may act, and what was ignored
    // above stays ignored. QT_QPA_PLATFORM and the other environment variables still act.
    int qtArgc = 1;
    char* qtArgv[] = {argc > 0 ? argv[0] : const_cast<char*>("tm60e"), nullptr};
    QApplication app(qtArgc, qtArgv);
    // The application object hands the user's locale to the C library too: numbers formatted
    // there keep their point, as the window's own do.
    std::setlocale(LC_NUMERIC, "C");
    installQtChinese(app);
    // A stop from the session or the terminal closes the windows as their close button does,
    // so the open port is closed and its lock file removed.
    const SignalQuit quitOnSignal([](int) {
        QApplication::closeAllWindows();
        QCoreApplication::quit();
    });
    applyApplicationIdentity(options.demo);
    // Settings live under the executable's name, so a renamed copy starts from the defaults.
    const QString appName = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    QCoreApplication::setApplicationName(appName);

    // A demo run reads and writes its own store, "Ports" included; its module's port number
    // lives in this run's map only.
    std::unique_ptr<QtSettingsStore> settings = QtSettingsStore::forApplication(
        options.demo ? QString::fromLatin1(DemoModule::kSettingsName) : appName);
    const QByteArray program = appName.toLocal8Bit();
    if (!settings->warning().isEmpty()) {
        std::fprintf(stderr, "%s: %s\n", program.constData(),
                     settings->warning().toLocal8Bit().constData());
    }
    std::vector<PortMap::Ignored> leftOut;
    PortMap ports = PortMap::build(settings.get(), &leftOut);
    for (const PortMap::Ignored& e : leftOut) {
        std::fprintf(stderr, "%s: %s\n", program.constData(), PortMap::describe(e).c_str());
    }
    std::unique_ptr<DemoModule> demo;
    if (options.demo) {
        demo = std::make_unique<DemoModule>();
        if (!demo->start()) {
            std::fprintf(stderr, "%s: --demo: no pseudo-terminal: %s\n", program.constData(),
                         demo->errorString().toLocal8Bit().constData());
            return 1;
        }
        const int port = demo->attachTo(ports);
        if (port == 0) {
            std::fprintf(stderr, "%s: --demo: no free port number for the virtual module\n",
                         program.constData());
            return 1;
        }
        std::fprintf(stderr, "%s: demo: virtual module on COM%d (%s), station 1, %s%s\n",
                     program.constData(), port, demo->host().devicePath().toLocal8Bit().constData(),
                     describeLine(demo->host().module().activeLine()).c_str(),
                     port > DemoModule::kScanPorts ? "; beyond the ports a scan tries" : "");
        demo->preselectWhenShown(settings.get());
    }
    auto qtSerial = std::make_unique<QtSerialLib>(std::move(ports));
    qtSerial->setNoticeSink(
        [](const std::string& note) { std::fprintf(stderr, "%s\n", note.c_str()); });
    // Network ports connect while the splash shows, all at once: the port list then waits
    // for them together (3 s at most), not seconds for each slow server in turn.
    qtSerial->startNetworkPorts();
    std::unique_ptr<SerialLib> serial = std::move(qtSerial);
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
