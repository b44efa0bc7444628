// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/portaccess.h"

#include "line/ttydevice.h"

#ifndef _WIN32
#include <unistd.h>

#include <cerrno>
#endif

PortAccess checkPortAccess(const std::string& device) {
#ifdef _WIN32
    (void)device;
    return {};
#else
    if (device.empty() || device.find("://") != std::string::npos) {
        return {};  // no device node (a network address)
    }
    if (::access(device.c_str(), R_OK | W_OK) != 0) {
        if (errno == EACCES || errno == EPERM) {
            return {PortAccess::State::PermissionDenied, {}};
        }
        return {};  // missing, or not for this check to explain
    }
    // This window's own lock or handle is no other program's: a device it holds under another
    // number is for the library's reason to explain.
    std::optional<serialdev::Holder> holder = serialdev::lockingProcess(device, false);
    if (!holder) {
        holder = serialdev::processWithOpen(device);
    }
    if (holder) {
        return {PortAccess::State::Busy, holder->program};
    }
    return {};
#endif
}
