// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The monitor benchmarks keep their windows between runs; they must go before the application.
void releaseMonitorWindows();
