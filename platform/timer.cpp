// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/timer.h"

// Passes each QTimer timeout on as tick. Switch and interval changes both end in rearm, which runs
// the timer only while it is on with a positive interval, so the two can be set in either order.
QtMessageTimer::QtMessageTimer(QObject* parent) : MessageTimer(parent) {
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &MessageTimer::tick);
}

void QtMessageTimer::setEnabled(bool on) {
    if (on == enabled_) {
        return;
    }
    enabled_ = on;
    rearm();
}

void QtMessageTimer::setInterval(int ms) {
    interval_ = ms < 0 ? 0 : ms;
    rearm();
}

void QtMessageTimer::rearm() {
    if (enabled_ && interval_ > 0) {
        timer_.start(interval_);
    } else {
        timer_.stop();
    }
}

TimerFactory qtTimerFactory() {
    return [](QObject* parent) -> MessageTimer* { return new QtMessageTimer(parent); };
}
