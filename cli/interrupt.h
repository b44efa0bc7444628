// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

// Ctrl-C (SIGINT) and SIGTERM end long commands (watch, monitor, reset-comm --wait) cleanly:
// the handler only sets a flag and wakes the waits below.
void installInterruptHandler();
bool interrupted();
// Waits ms milliseconds or until an interrupt; false when interrupted.
bool sleepFor(std::int64_t ms);
