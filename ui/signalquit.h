// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;

// Turns SIGTERM and SIGINT into a call on the event loop, so that a stop from the session or
// a terminal leaves through the window's own close (which closes its port and drops the
// port's lock file) instead of ending the process where it stands. The handler only writes a
// byte to a pipe; the loop reads it. One at a time: a second install fails. Elsewhere than on
// POSIX systems nothing is installed.
class SignalQuit final : public QObject {
    Q_OBJECT
  public:
    // onSignal runs on the event loop with the signal's number. A second signal while the
    // first is handled runs it again; a signal that comes before the loop runs waits for it.
    explicit SignalQuit(std::function<void(int)> onSignal, QObject* parent = nullptr);
    ~SignalQuit() override;
    bool installed() const { return installed_; }

  private:
    void readSignal();

    std::function<void(int)> onSignal_;
    QSocketNotifier* notifier_ = nullptr;
    bool installed_ = false;
};
