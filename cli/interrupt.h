// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

// Ctrl-C (SIGINT) and SIGTERM end long commands (watch, monitor, reset-comm --wait) cleanly:
// the handler only sets a flag and wakes the waits below. A command that has not ended within
// the grace time after that (blocked in a call, or in a long transaction) is ended there, with
// exit status 128 + the signal; a second Ctrl-C ends it at once. SIGPIPE is ignored: a closed
// pipe is a failed write.
void installInterruptHandler();
// How long a command may wind up after an interrupt (default 1000 ms).
void setInterruptGrace(int ms);
bool interrupted();
// Waits ms milliseconds or until an interrupt; false when interrupted.
bool sleepFor(std::int64_t ms);
