// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "line/linesettings.h"
#include "line/transport.h"
#include "platform/clock.h"
#include "protocol/parammap.h"

// A plain read of parameters by name ("tm60e-cli -p /dev/ttyUSB0 -b 19200 read temperature"),
// what scripts and polling loops run most: tm60e-cli answers it without
// Qt, whose loading takes longer than a whole transaction at 115200. Its results, messages
// and exit codes are the whole program's, word for word.
struct QuickRead {
    std::string port;  // a device path or network address, as openTransportFor takes it
    LineSettings line;
    std::uint8_t station = 1;
    int timeoutMs = 0;  // 0: from the line's rate
    int retries = 1;
    std::vector<const Param*> params;
};

// The read the arguments ask for, when the quick path answers it as the whole program would:
// connection options in their plain forms and values the program takes, read and parameter
// names; no saved settings (environment, config file) and no language to translate to.
// nullopt for anything else, which the whole program takes (and refuses where it must).
std::optional<QuickRead> quickReadOf(int argc, const char* const* argv);

// Reads on `transport`, open at q.line: results on out, messages on err. The exit code.
int runQuickRead(const QuickRead& q, Transport& transport, const Clock& clock, std::ostream& out,
                 std::ostream& err);
