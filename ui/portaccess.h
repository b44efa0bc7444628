// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

// Why a serial device that the port list could not open stays closed, found without opening
// it: the user lacks the permission (on Linux: not in the group dialout), or another program
// holds it (a lock file with a living owner, or an open descriptor of a process the user may
// inspect).
struct PortAccess {
    enum class State { Unknown, PermissionDenied, Busy };
    State state = State::Unknown;
    std::string holder;  // Busy: the holding program's name, when it can be told
};

PortAccess checkPortAccess(const std::string& device);
