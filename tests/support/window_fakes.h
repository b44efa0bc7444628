// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "tests/support/fakes.h"
#include "ui/frmMain.h"

// Everything the main window borrows, as fakes a test can drive.
struct WindowFakes {
    FakeSerialLib serial;
    FakeClock clock;
    FakeYield yield;
    RecordingBoxes boxes;
    MemorySettings settings;
    FakeTimerFactory timers;

    FrmMainDeps deps() {
        FrmMainDeps d;
        d.serial = &serial;
        d.ticks = &clock;
        d.yield = &yield;
        d.boxes = &boxes;
        d.settings = &settings;
        d.timers = timers.factory();
        return d;
    }
};
