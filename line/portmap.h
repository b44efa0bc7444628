// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

class SettingsStore;

// The port list tries the numbers 1 to kHighestPort; no other number is ever listed, so none
// other is mapped to a device either.
inline constexpr int kHighestPort = 100;

// Port numbers to device paths. On Windows n is COMn. Elsewhere the "Ports" section of the
// settings store maps COM<n> to device paths or network addresses (rfc2217://HOST:PORT,
// tcp://HOST:PORT); the numbers it leaves free go, from 1 upward,
// to the serial devices the system reports, sorted naturally (ttyS2 before ttyS10), and a
// device already named in "Ports" is not numbered twice. Built once per run. Numbers run
// from 1 to kHighestPort, the ones the port list tries.
class PortMap {
  public:
    PortMap() = default;

    // An entry of "Ports" that was left out, and why.
    struct Ignored {
        std::string key;    // as written, "COM150"
        std::string value;  // as written
        std::string reason;
    };

    // The "Ports" section as written: key and value, in the store's order.
    using Entries = std::vector<std::pair<std::string, std::string>>;
    static Entries entriesOf(const SettingsStore* settings);

    // Reads "Ports" and the system's devices. The entries left out are put into `ignored`,
    // for the program to tell the user (describe()).
    static PortMap build(const SettingsStore* settings, std::vector<Ignored>* ignored);
    // The map as far as it decides port `number`: when "Ports" gives it a usable value, that
    // entry alone without asking the system for its devices (the costly part); otherwise the
    // whole map. Reports the entries left out as build() does.
    static PortMap forNumber(const SettingsStore* settings, int number,
                             std::vector<Ignored>* ignored);
    // The same from the entries of "Ports".
    static PortMap build(const Entries& entries, std::vector<Ignored>* ignored);
    static PortMap forNumber(const Entries& entries, int number, std::vector<Ignored>* ignored);
    // The serial devices the system has, as /dev paths, read from sysfs without opening any:
    // the ttys that sit on a device (a UART, a USB adapter; a serial-core port only when its
    // UART type is known, since the kernel makes ttyS0..ttyS31 whether a UART is there or
    // not), and the lines that have no device of their own (rfcomm, tnt null-modem pairs,
    // USB gadget ttyGS). Unsorted.
    static std::vector<std::string> systemDevices(
        const std::string& sysClassTty = "/sys/class/tty");
    // Why a "Ports" value cannot be a port ("missing", "not a terminal"); empty when it can.
    // The one place that decides what a value may name, looked at without opening anything.
    static std::string unusableBecause(const std::string& value);
    // "[Ports] COM150=/dev/ttyUSB0 ignored: out of range (COM1 to COM100)".
    static std::string describe(const Ignored& entry);
    // The same from plain lists, so the rule is testable without the system.
    static PortMap fromLists(const std::map<int, std::string>& configured,
                             const std::vector<std::string>& detected);
    // Natural order of device names: digit runs compare as numbers.
    static bool naturalLess(const std::string& a, const std::string& b);

    // Maps path to the lowest free number in 1..maxPort (at most kHighestPort); returns it, or
    // 0 when none is free.
    // A path already mapped keeps its number.
    int addDevice(const std::string& path, int maxPort = 16);

    std::string deviceOf(int port) const;
    const std::map<int, std::string>& entries() const { return map_; }

  private:
    std::map<int, std::string> map_;
    // Numbers "Ports" gives to devices that cannot serve this run: kept from the system's
    // devices, so a number stays with the device the user gave it to.
    std::map<int, std::string> reserved_;
};
