// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/startup.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include "ui/frmSplash.h"

Module1::Module1(StartupDeps deps, QObject* parent) : QObject(parent), deps_(std::move(deps)) {
    if (!deps_.timers) {
        deps_.timers = qtTimerFactory();
    }
    if (!deps_.quit) {
        deps_.quit = [] { QCoreApplication::quit(); };
    }
}

Module1::~Module1() {
    // Windows unloaded by their own destructors must not end the program a second time.
    if (main_) {
        disconnect(main_.get(), nullptr, this, nullptr);
    }
    if (splash_) {
        disconnect(splash_.get(), nullptr, this, nullptr);
    }
    main_.reset();
    splash_.reset();
}

void Module1::Main() {
    QGuiApplication::setQuitOnLastWindowClosed(false);
    InStartup = true;
    splash_ = std::make_unique<frmSplash>(*this, deps_.timers);
    connect(splash_.get(), &frmSplash::unloaded, this, &Module1::windowUnloaded);
    splash_->show();
    // Without a window manager, or with one that withholds the focus, no activation would
    // come by itself; the splash also counts its first show as its first activation.
    splash_->activateWindow();
}

void Module1::ShowMainWindow() {
    if (main_) {
        return;
    }
    main_ = std::make_unique<frmMain>(deps_.mainDeps);
    connect(main_.get(), &frmMain::unloaded, this, &Module1::windowUnloaded);
    main_->Form_Load();
    if (!main_->isUnloaded()) {
        main_->show();
        main_->activateWindow();
    }
}

void Module1::windowUnloaded() {
    const bool splashGone = !splash_ || splash_->isUnloaded();
    const bool mainGone = !main_ || main_->isUnloaded();
    if (splashGone && mainGone && !ended_) {
        ended_ = true;
        emit programEnded();
        deps_.quit();
    }
}

void OpenWithShell(ShellOpener* shell, const QString& file, const QString& workingDir,
                   int showCode) {
    if (shell != nullptr) {
        shell->open(file, workingDir, showCode);
    }
}
