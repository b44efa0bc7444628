// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "line/portmap.h"
#include "platform/eventyield.h"
#include "platform/tickcounter.h"
#include "serial/qtseriallib.h"
#include "tests/support/fakes.h"
#include "ui/frmMain.h"

// The real stack around one main window: QtSerialLib on a port map the test gives (never the
// machine's own ports), real timers, tick counter and yield, offscreen; boxes are recorded.
class Bench {
  public:
    explicit Bench(PortMap map);
    ~Bench();

    // Builds, loads and shows the window. Anything watching the application's events sees
    // the show.
    void load();
    frmMain& window() { return *window_; }

    // Clicks a button as the user does (nothing happens while it is disabled).
    void press(const char* button);
    // Chooses the entry with this text in a list, or types the text into a box.
    void set(const char* control, const QString& value);
    // The text of a box, or the chosen entry's text of a list ("" when none is chosen).
    QString value(const char* control) const;

    // Chooses the port and rate, presses "打开"; true when the port is then open.
    bool openPort(const QString& port, const QString& rate);
    // Presses a command button and waits until the window has handled the next valid reply.
    bool pressAndAwaitReply(const char* button, int timeoutMs = 5000);

    QString monitor() const;
    int repliesLogged() const;  // "接收: " entries in the monitor

    MemorySettings settings;
    RecordingBoxes boxes;

  private:
    QtSerialLib serial_;
    QtTickCounter ticks_;
    QtEventYield yield_;
    std::unique_ptr<frmMain> window_;
};

// Seconds of processor time this process has used.
double processCpuSeconds();
