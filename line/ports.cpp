// SPDX-License-Identifier: GPL-3.0-or-later
#include "line/ports.h"

#include <cctype>
#include <climits>
#include <cstdlib>

#include "line/nettransport.h"

#ifdef _WIN32
#include "line/win32serialtransport.h"
#else
#include <unistd.h>

#include "line/serialtransport.h"
#include "line/ttydevice.h"
#endif

namespace {

// Any "://" counts, whatever the scheme, so a mistyped address is reported as a bad address by the
// callers and never tried as a device path.
bool isNetworkName(const std::string& name) {
    return name.find("://") != std::string::npos;
}

#ifndef _WIN32

std::string sysfsText(const std::string& file) {
    const std::string line = serialdev::firstLine(file);
    const auto first = line.find_first_not_of(" \t");
    const auto last = line.find_last_not_of(" \t\r");
    return first == std::string::npos ? std::string() : line.substr(first, last - first + 1);
}

// What the USB device behind a tty says of itself: manufacturer, product, serial number, read
// from sysfs (the device's own strings, without a hardware database). "" for other lines.
std::string describeDevice(const std::string& device, const std::string& sysClassTty) {
    // A link such as one in /dev/serial/by-id has to be resolved first, since sysfs lists a tty
    // under its kernel name only. With nothing resolved, the path is used as given.
    std::string canonical = serialdev::inspectTerminal(device).canonical;
    if (canonical.empty()) {
        canonical = device;
    }
    const std::string name = canonical.substr(canonical.rfind('/') + 1);
    char resolved[PATH_MAX];
    if (name.empty() ||
        ::realpath((sysClassTty + "/" + name + "/device").c_str(), resolved) == nullptr) {
        return {};
    }
    // The interface the tty hangs on, then the USB device above it, which holds idVendor.
    std::string dir = resolved;
    // The directory is tested before each step up, so a tty at .../1-2/1-2:1.0/ttyUSB0 passes the
    // port and the interface and stops at 1-2. The bound keeps a tty without a USB parent from
    // being followed far up the tree.
    for (int up = 0; up < 4 && !dir.empty(); ++up) {
        if (::access((dir + "/idVendor").c_str(), F_OK) == 0) {
            break;
        }
        dir = dir.substr(0, dir.rfind('/'));
    }
    // The loop can also end without a hit, and the directory reached by its last step has not been
    // tested yet, so the test is made once more here.
    if (dir.empty() || ::access((dir + "/idVendor").c_str(), F_OK) != 0) {
        return {};
    }
    std::string d;
    // Skips a part the text already contains: after manufacturer "Acme Inc", a product "Acme" adds
    // nothing.
    auto add = [&d](const std::string& part) {
        if (part.empty() || d.find(part) != std::string::npos) {
            return;
        }
        if (!d.empty()) {
            d += " ";
        }
        d += part;
    };
    add(sysfsText(dir + "/manufacturer"));
    add(sysfsText(dir + "/product"));
    // The serial number bypasses add(), so it is shown even when its digits happen to occur in the
    // product name. The result reads "Acme UART, serial 0042", or "serial 0042" when nothing else
    // is known.
    if (const std::string serial = sysfsText(dir + "/serial"); !serial.empty()) {
        d += (d.empty() ? "serial " : ", serial ") + serial;
    }
    return d;
}
#endif

}  // namespace

// With no default label, a compiler that checks enum switches can point out a state added without
// a text; the return after the switch serves only values outside the enum.
const char* stateName(PortEntry::State s) {
    switch (s) {
        case PortEntry::State::Free:
            return "free";
        case PortEntry::State::Busy:
            return "busy";
        case PortEntry::State::PermissionDenied:
            return "permission denied";
        case PortEntry::State::Missing:
            return "missing";
        case PortEntry::State::NotTerminal:
            return "not a terminal";
        case PortEntry::State::Network:
            return "network";
    }
    return "free";
}

// Entries come in rising port number, the order of the map. Off Windows each mapped port gets an
// entry, usable or not; on Windows a mapped device gets one only if the system lists it.
std::vector<PortEntry> listPorts(const PortMap& map, const std::string& sysClassTty) {
    std::vector<PortEntry> out;
#ifdef _WIN32
    (void)sysClassTty;
    const std::vector<win32serial::SystemPort> system = win32serial::systemPorts();
#endif
    for (const auto& [number, device] : map.entries()) {
        PortEntry e;
        e.number = number;
        e.device = device;
        if (isNetworkName(device)) {
            // Not connected to: whether a server answers shows when the port is opened.
            e.state = PortEntry::State::Network;
            const auto address = parseNetAddress(device);
            e.detail = !address ? "not a network address"
                       : address->kind == NetAddress::Kind::Rfc2217
                           ? "RFC 2217"
                           : "raw TCP: the line settings are the server's own";
            out.push_back(e);
            continue;
        }
#ifdef _WIN32
        // Windows cannot tell a busy port without opening it (which raises its modem
        // lines): the ports the system lists are free until open() says otherwise.
        const std::string name = win32serial::displayName(device);
        for (const win32serial::SystemPort& p : system) {
            // Zero is ruled out before the numbers are compared, or two names without a COM number
            // would match each other.
            if (p.name == name ||
                (win32serial::comNumber(p.name) != 0 &&
                 win32serial::comNumber(p.name) == win32serial::comNumber(name))) {
                e.description = p.device;
                out.push_back(e);
                break;
            }
        }
#else
        std::string reason;
        switch (SerialTransport::obstacle(device, reason)) {
            case SerialTransport::Obstacle::None:
                e.state = PortEntry::State::Free;
                break;
            case SerialTransport::Obstacle::Missing:
                e.state = PortEntry::State::Missing;
                e.detail = reason;
                break;
            case SerialTransport::Obstacle::NotTerminal:
                e.state = PortEntry::State::NotTerminal;
                e.detail = reason;
                break;
            case SerialTransport::Obstacle::PermissionDenied:
                e.state = PortEntry::State::PermissionDenied;
                e.detail = reason;
                break;
            case SerialTransport::Obstacle::Busy:
                e.state = PortEntry::State::Busy;
                // The lock's holder is shown here in place of the reason obstacle() gave.
                e.detail = serialdev::lockHolder(device);
                break;
        }
        e.description = describeDevice(device, sysClassTty);
        out.push_back(e);
#endif
    }
    return out;
}

// Takes "COM7", "com7" or plain "7" as 7; 0 means the name is not a port number. A bare "COM"
// keeps its letters and fails the digit test.
int portNumberOf(const std::string& portName) {
    std::string digits = portName;
    if (digits.size() > 3 && (digits[0] == 'C' || digits[0] == 'c') &&
        (digits[1] == 'O' || digits[1] == 'o') && (digits[2] == 'M' || digits[2] == 'm')) {
        digits = digits.substr(3);
    }
    // At most three digits pass, so the sum below cannot overflow. A leading zero is refused,
    // which leaves "07" to be treated as a device name.
    if (digits.empty() || digits.size() > 3 || digits[0] == '0') {
        return 0;
    }
    int n = 0;
    for (const char c : digits) {
        if (std::isdigit(static_cast<unsigned char>(c)) == 0) {
            return 0;
        }
        n = n * 10 + (c - '0');
    }
    // This limit is wider than the map's: COM150 is still a number and gets "no such port" from
    // openTransportFor(), while COM300 is handled there as a device name.
    return n <= 255 ? n : 0;
}

// Returns a transport on which open() has not been called, or null with error set. NetTransport
// keeps a reference to clock, so the clock must outlive what is returned.
std::unique_ptr<Transport> openTransportFor(const std::string& portName, const PortMap& map,
                                            const Clock& clock, std::string& error) {
    if (portName.empty()) {
        error = "no port given";
        return nullptr;
    }
    std::string target = portName;
    if (const int n = portNumberOf(portName); n != 0) {
        target = map.deviceOf(n);
        if (target.empty()) {
            error = portName + ": no such port (no device has number " + std::to_string(n) + ")";
            return nullptr;
        }
    } else if (!isNetworkName(portName) && portName.find('/') == std::string::npos &&
               portName.find('\\') == std::string::npos) {
#ifndef _WIN32
        target = "/dev/" + portName;  // as QSerialPort reads a bare name
#endif
    }
    if (isNetworkName(target)) {
        const auto address = parseNetAddress(target);
        if (!address) {
            error = target + ": not a network address (rfc2217://HOST:PORT or tcp://HOST:PORT)";
            return nullptr;
        }
        return std::make_unique<NetTransport>(target, *address, clock);
    }
#ifdef _WIN32
    return std::make_unique<Win32SerialTransport>(target, clock);
#else
    return std::make_unique<SerialTransport>(target, clock);
#endif
}
