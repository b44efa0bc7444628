#pragma once

#include <map>
#include <string>
#include <vector>

class SettingsStore;

// Port numbers to device paths. On Windows n is COMn. Elsewhere the "Ports" section of the
// settings store maps COM<n> to device paths or network addresses (rfc2217://HOST:PORT,
// tcp://HOST:PORT); the numbers it leaves free go, from 1 upward,
// to the serial devices the system reports, sorted naturally (ttyS2 before ttyS10), and a
// device already named in "Ports" is not numbered twice. Built once per run.
class PortMap {
  public:
    PortMap() = default;

    static PortMap build(const SettingsStore* settings);
    // The same from plain lists, so the rule is testable without the system.
    static PortMap fromLists(const std::map<int, std::string>& configured,
                             const std::vector<std::string>& detected);
    // Natural order of device names: digit runs compare as numbers.
    static bool naturalLess(const std::string& a, const std::string& b);

    // Maps path to the lowest free number in 1..maxPort; returns it, or 0 when none is free.
    // A path already mapped keeps its number.
    int addDevice(const std::string& path, int maxPort = 16);

    std::string deviceOf(int port) const;
    const std::map<int, std::string>& entries() const { return map_; }

  private:
    std::map<int, std::string> map_;
};
