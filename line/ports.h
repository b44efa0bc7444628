// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "line/portmap.h"
#include "line/transport.h"
#include "platform/clock.h"

// One numbered port as the listing shows it.
struct PortEntry {
    int number = 0;
    std::string device;
    enum class State {
        Free,
        Busy,
        PermissionDenied,
        Missing,
        NotTerminal,
        Network
    } state = State::Free;
    std::string detail;       // Busy: the holder ("minicom (pid 42)") or ""; otherwise the reason
    std::string description;  // what the system says: USB manufacturer, product, serial number
};

// "free", "busy", "permission denied", "missing", "not a terminal", "network".
const char* stateName(PortEntry::State s);

// Every entry of the map, in number order, with its state now. Nothing is opened (opening a
// port raises its modem lines): the state comes from the device node, its permissions and the
// lock files, so a port held exclusively by a program that leaves no lock file still reads as
// free; open() then says busy.
// Descriptions come from the USB devices' own strings under sysClassTty. On Windows the list
// holds the ports HKLM\HARDWARE\DEVICEMAP\SERIALCOMM names, each free (only opening tells
// busy there), described by the driver's device ("\Device\Serial0").
std::vector<PortEntry> listPorts(const PortMap& map,
                                 const std::string& sysClassTty = "/sys/class/tty");

// The window's numbering: the [Ports] map of the settings of application "tm60e" plus the
// serial devices of the system (PortMap::build). With a number, as far as it decides that
// one (PortMap::forNumber: a mapped number asks the system nothing). What the user should be
// told (a settings file refused, [Ports] entries left out) is added to warnings, a line each.
PortMap cliPortMap(std::vector<std::string>& warnings, int number = 0);

// The transport for what a user typed: "COM5" or "5" (a number of the map), or a device path
// ("/dev/ttyUSB0"; a bare "ttyUSB0" means /dev/ttyUSB0). Not opened yet: open() tells whether
// the device can be used. Null, with a one-line error, when the name names nothing.
// Network names ("rfc2217://host:port", "tcp://host:port", also as [Ports] entries) give a
// NetTransport; it connects in open().
std::unique_ptr<Transport> openTransportFor(const std::string& portName, const PortMap& map,
                                            const Clock& clock, std::string& error);

// The port number in "COM5", "com5" or "5"; 0 for anything else.
int portNumberOf(const std::string& portName);
