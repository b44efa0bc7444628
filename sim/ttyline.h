// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include "sim/virtualmodule.h"

// Line settings of a terminal device through termios2, so any rate reads and sets (43000 too).
// Kept apart from <termios.h>, whose struct termios clashes with the kernel's.

struct TtyLine {
    SimLineSettings line;
    // A pseudo-terminal drops the parity-enable bit and keeps CS8 whatever is set, so there the
    // data bits always read 8, and parity reads Odd from PARODD, Even from INPCK (which serial
    // libraries such as libmodbus set with parity), and otherwise None. Without PARODD and
    // INPCK the reading is only a guess: a tool may have asked for None or for Even.
    bool parityKnown = true;
};

// What the terminal is set to; none when fd is not a terminal. Several ends of one terminal
// share its settings, so this reads what another program set on it.
std::optional<TtyLine> readTtyLine(int fd);
// Sets the terminal raw (no echo, no line editing, no translation) at these settings.
// 1.5 stop bits cannot be set with 8 data bits; 2 are set instead.
bool setTtyLine(int fd, const SimLineSettings& line);
