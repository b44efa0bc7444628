// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

#include "platform/shellopen.h"
#include "platform/timer.h"
#include "ui/frmMain.h"

class frmSplash;

// What the start-up borrows from the platform; tests hand it fakes.
struct StartupDeps {
    FrmMainDeps mainDeps;          // for the main window the splash shows
    ShellOpener* shell = nullptr;  // opens the splash's link
    TimerFactory timers;           // makes the splash timer
    std::function<void()> quit;    // ends the event loop; QCoreApplication::quit when unset
};

// The start routine and the state of one run. The program ends when the last of its two
// windows has been unloaded; Qt's quit-on-last-window is off, since a splash without a
// task-bar button does not count for it and a closed message box with no window behind it
// would end the program.
class Module1 : public QObject {
    Q_OBJECT
  public:
    explicit Module1(StartupDeps deps, QObject* parent = nullptr);
    ~Module1() override;

    // Shows the splash; the event loop does the rest.
    void Main();

    // True from Main until the splash shows the main window.
    bool InStartup = false;

    // Creates, loads, shows and activates the main window; once per run.
    void ShowMainWindow();

    frmSplash* splash() const { return splash_.get(); }
    frmMain* mainWindow() const { return main_.get(); }
    ShellOpener* shell() const { return deps_.shell; }
    bool hasEnded() const { return ended_; }

  signals:
    // The last window has been unloaded.
    void programEnded();

  private:
    void windowUnloaded();

    StartupDeps deps_;
    std::unique_ptr<frmSplash> splash_;
    std::unique_ptr<frmMain> main_;
    bool ended_ = false;
};

// Opens a document or web address with the shell's default handler; the result is not
// examined. The text is handed over unchanged.
void OpenWithShell(ShellOpener* shell, const QString& file, const QString& workingDir,
                   int showCode);
