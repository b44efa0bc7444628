// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QTimer>
#include <functional>

// A message-loop timer as the core sees it: an on/off switch, an interval and a tick.
// Switching it on while it is on changes nothing; changing the interval of a running
// timer starts its countdown afresh. A timer at interval 0 never ticks.
class MessageTimer : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;
    ~MessageTimer() override = default;

    virtual bool enabled() const = 0;
    virtual void setEnabled(bool on) = 0;
    virtual int interval() const = 0;
    virtual void setInterval(int ms) = 0;

  signals:
    // Listeners run in connection order, synchronously.
    void tick();
};

// The real one, on a QTimer.
class QtMessageTimer final : public MessageTimer {
    Q_OBJECT
  public:
    explicit QtMessageTimer(QObject* parent = nullptr);

    bool enabled() const override { return enabled_; }
    void setEnabled(bool on) override;
    int interval() const override { return interval_; }
    void setInterval(int ms) override;

  private:
    void rearm();

    QTimer timer_;
    bool enabled_ = false;
    int interval_ = 0;
};

// Makes the timers a window owns, so tests can hand it fakes.
using TimerFactory = std::function<MessageTimer*(QObject* parent)>;
TimerFactory qtTimerFactory();
