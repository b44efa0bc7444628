// SPDX-License-Identifier: GPL-3.0-or-later
#include "line/portmap.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <set>

#include "line/telnetcodec.h"
#include "line/ttydevice.h"

#ifndef _WIN32
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

constexpr int kMaxPort = kHighestPort;

// The number of a key "COM<n>" (no sign, no leading zero): n, which may lie outside
// 1..kMaxPort; -1 for a key of another form.
int portOfKey(const std::string& key) {
    auto isCom = [&key] {
        return key.size() >= 3 && std::toupper(static_cast<unsigned char>(key[0])) == 'C' &&
               std::toupper(static_cast<unsigned char>(key[1])) == 'O' &&
               std::toupper(static_cast<unsigned char>(key[2])) == 'M';
    };
    if (key.size() < 4 || !isCom() || key[3] == '0' || key.size() > 3 + 6) {
        return key.size() == 4 && isCom() && key[3] == '0' ? 0 : -1;
    }
    int n = 0;
    for (std::size_t i = 3; i < key.size(); ++i) {
        if (key[i] < '0' || key[i] > '9') {
            return -1;
        }
        n = n * 10 + (key[i] - '0');
    }
    return n;
}

std::string trimmed(const std::string& s) {
    const char* space = " \t\n\v\f\r";
    const std::size_t first = s.find_first_not_of(space);
    return first == std::string::npos ? std::string()
                                      : s.substr(first, s.find_last_not_of(space) - first + 1);
}

#ifndef _WIN32
// An absolute path with "." and ".." taken away and no doubled or trailing '/', as
// QDir::cleanPath gives it.
std::string cleanPath(const std::string& path) {
    std::vector<std::string> parts;
    for (std::size_t at = 0; at <= path.size();) {
        const std::size_t slash = std::min(path.find('/', at), path.size());
        const std::string part = path.substr(at, slash - at);
        if (part == ".." && !parts.empty() && parts.back() != "..") {
            parts.pop_back();
        } else if (part == "..") {
            parts.push_back(part);  // kept above the root, as Qt keeps it
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        at = slash + 1;
    }
    std::string out;
    for (const std::string& part : parts) {
        out += "/" + part;
    }
    return out.empty() ? "/" : out;
}

std::string currentDir() {
    char buf[PATH_MAX];
    return ::getcwd(buf, sizeof buf) != nullptr ? std::string(buf) : std::string("/");
}
#endif

std::string rangeText() {
    return "COM1 to COM" + std::to_string(kMaxPort);
}

// The map holds absolute paths only, so the path checked before opening is the one opened.
// A relative name is read as QSerialPort reads it: under /dev/, unless it starts with ./ or
// ../, which count from the current folder.
// A network address stays an address (written the one way), and one that is not valid names
// nothing: it is never read as a device path.
std::string absolutePath(const std::string& path) {
    std::string p = trimmed(path);
    if (p.empty()) {
        return {};
    }
    if (looksLikeNetAddress(p)) {
        const auto address = parseNetAddress(p);
        return address ? address->url() : std::string();
    }
#ifndef _WIN32
    if (p.front() != '/') {
        p = p.rfind("./", 0) == 0 || p.rfind("../", 0) == 0 ? currentDir() + "/" + p : "/dev/" + p;
    }
    p = cleanPath(p);
#endif
    return p;
}

#ifndef _WIN32
std::string canonicalPath(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) {
        return {};
    }
    std::string out(resolved);
    std::free(resolved);
    return out;
}

// Lines the kernel uses as its console (console=ttyS0 on a headless machine): not a free
// port, so detection leaves them out; "Ports" can still name one.
std::set<std::string> consoleDevices() {
    std::set<std::string> names;
    const std::string active = serialdev::firstLine("/sys/class/tty/console/active");
    for (std::size_t at = 0; at < active.size();) {
        const std::size_t end = std::min(active.find_first_of(" \t\n", at), active.size());
        if (end > at) {
            names.insert("/dev/" + active.substr(at, end - at));
        }
        at = end + 1;
    }
    return names;
}
#endif

bool isDigit(char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

}  // namespace

bool PortMap::naturalLess(const std::string& a, const std::string& b) {
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            std::size_t ie = i;
            std::size_t je = j;
            while (ie < a.size() && isDigit(a[ie])) {
                ++ie;
            }
            while (je < b.size() && isDigit(b[je])) {
                ++je;
            }
            // Compare the runs as numbers: without leading zeros, the shorter run is smaller.
            std::size_t is = i;
            std::size_t js = j;
            while (is + 1 < ie && a[is] == '0') {
                ++is;
            }
            while (js + 1 < je && b[js] == '0') {
                ++js;
            }
            if (ie - is != je - js) {
                return ie - is < je - js;
            }
            const int c = a.compare(is, ie - is, b, js, je - js);
            if (c != 0) {
                return c < 0;
            }
            i = ie;
            j = je;
        } else {
            if (a[i] != b[j]) {
                return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
            }
            ++i;
            ++j;
        }
    }
    if (i == a.size() && j == b.size()) {
        return a < b;  // equal as numbers ("ttyS01" and "ttyS1"): keep the order strict
    }
    return i == a.size();
}

PortMap PortMap::fromLists(const std::map<int, std::string>& configured,
                           const std::vector<std::string>& detected) {
    PortMap m;
    std::set<std::string> named;
    for (const auto& [n, path] : configured) {
        const std::string p = absolutePath(path);
        if (n >= 1 && n <= kMaxPort && !p.empty()) {
            m.map_[n] = p;
            named.insert(p);
        }
    }
    std::vector<std::string> found;
    for (const std::string& path : detected) {
        const std::string p = absolutePath(path);
        if (!p.empty()) {
            found.push_back(p);
        }
    }
    std::sort(found.begin(), found.end(), &PortMap::naturalLess);
    int next = 1;
    for (const std::string& p : found) {
        if (!named.insert(p).second) {
            continue;  // named in "Ports" already, or reported twice
        }
        while (next <= kMaxPort && m.map_.count(next) != 0) {
            ++next;
        }
        if (next > kMaxPort) {
            break;
        }
        m.map_[next] = p;
    }
    return m;
}

std::string PortMap::unusableBecause(const std::string& value) {
    if (looksLikeNetAddress(value)) {
        // Whether a server answers there is found out when the port is opened.
        return parseNetAddress(value) ? std::string()
                                      : "not a network address (rfc2217://HOST:PORT or "
                                        "tcp://HOST:PORT)";
    }
    const std::string path = absolutePath(value);
    if (path.empty()) {
        return "no device given";
    }
#ifndef _WIN32
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return "missing";
    }
    if (!serialdev::inspectTerminal(path).terminal) {
        return "not a terminal";
    }
#endif
    return {};
}

std::string PortMap::describe(const Ignored& e) {
    return "[Ports] " + e.key + "=" + e.value + " ignored: " + e.reason;
}

namespace {

// "Ports" read and checked: usable entries, entries kept from the detected devices, and the
// ones left out (handed to the caller).
struct Configured {
    std::map<int, std::string> usable;
    std::map<int, std::string> reserved;
};

// The entries left out go to the caller, who tells the user.
void handOver(std::vector<PortMap::Ignored> left, std::vector<PortMap::Ignored>* ignored) {
    if (ignored != nullptr) {
        *ignored = std::move(left);
    }
}

Configured readPorts(const PortMap::Entries& entries, std::vector<PortMap::Ignored>* ignored) {
    std::vector<PortMap::Ignored> left;
    Configured c;
    for (const auto& [key, value] : entries) {
        const int n = portOfKey(key);
        PortMap::Ignored e{key, trimmed(value), {}};
        if (n < 0) {
            e.reason = "not a port name (" + rangeText() + ")";
        } else if (n < 1 || n > kMaxPort) {
            e.reason = "out of range (" + rangeText() + ")";
        } else if (c.usable.count(n) != 0 || c.reserved.count(n) != 0) {
            e.reason = "COM" + std::to_string(n) + " is given twice";  // the first wins
        } else {
#ifdef _WIN32
            e.reason = "only mapped off Windows, where COM" + std::to_string(n) + " is itself";
#else
            e.reason = PortMap::unusableBecause(e.value);
            if (e.reason.empty()) {
                c.usable.emplace(n, e.value);
            } else if (!absolutePath(e.value).empty()) {
                c.reserved.emplace(n, e.value);
            }
#endif
        }
        if (!e.reason.empty()) {
            left.push_back(std::move(e));
        }
    }
    handOver(std::move(left), ignored);
    return c;
}

}  // namespace

PortMap PortMap::build(const Entries& entries, std::vector<Ignored>* ignored) {
    Configured ports = readPorts(entries, ignored);
#ifdef _WIN32
    PortMap m;
    for (int n = 1; n <= kMaxPort; ++n) {
        m.map_[n] = "\\\\.\\COM" + std::to_string(n);
    }
    return m;
#else
    // A detected device may be named in "Ports" under another path (a link in
    // /dev/serial/by-id, say); it is the same device and gets no second number.
    std::set<std::string> namedDevices;
    for (const auto& entry : ports.usable) {
        const std::string c = canonicalPath(absolutePath(entry.second));
        if (!c.empty()) {
            namedDevices.insert(c);
        }
    }
    const std::set<std::string> consoles = consoleDevices();
    std::vector<std::string> detected;
    for (const std::string& loc : systemDevices()) {
        const std::string c = canonicalPath(loc);
        if (consoles.count(loc) == 0 && (c.empty() || namedDevices.count(c) == 0)) {
            detected.push_back(loc);
        }
    }
    // Numbers given to devices that cannot serve stay free of detected ones.
    std::map<int, std::string> withReserved = ports.usable;
    withReserved.insert(ports.reserved.begin(), ports.reserved.end());
    PortMap m = fromLists(withReserved, detected);
    for (const auto& [n, path] : ports.reserved) {
        m.map_.erase(n);
    }
    m.reserved_ = std::move(ports.reserved);
    return m;
#endif
}

PortMap PortMap::forNumber(const Entries& entries, int number, std::vector<Ignored>* ignored) {
#ifndef _WIN32
    std::vector<Ignored> left;
    Configured ports = readPorts(entries, &left);
    if (ports.usable.count(number) != 0) {
        handOver(std::move(left), ignored);
        PortMap m = fromLists(ports.usable, {});
        m.reserved_ = std::move(ports.reserved);
        return m;
    }
#else
    (void)number;  // every number is COMn
#endif
    return build(entries, ignored);
}

std::vector<std::string> PortMap::systemDevices(const std::string& sysClassTty) {
    std::vector<std::string> out;
#ifndef _WIN32
    DIR* dir = ::opendir(sysClassTty.c_str());
    if (dir == nullptr) {
        return out;
    }
    auto readSmall = [](const std::string& path) {
        std::string text;
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            char buf[32];
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0) {
                text.assign(buf, static_cast<std::size_t>(n));
            }
            ::close(fd);
        }
        return text;
    };
    auto startsWith = [](const std::string& s, const char* prefix) {
        return s.rfind(prefix, 0) == 0;
    };
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name.empty() || name[0] == '.') {
            continue;
        }
        const std::string base = sysClassTty + "/" + name;
        struct stat st {};
        bool wanted = false;
        if (::stat((base + "/device").c_str(), &st) == 0) {
            // A serial-core port says its UART type; 0 is none (no UART behind the name).
            const std::string type = readSmall(base + "/type");
            wanted = type.empty() || std::strtol(type.c_str(), nullptr, 10) != 0;
        } else {
            wanted =
                startsWith(name, "rfcomm") || startsWith(name, "tnt") || startsWith(name, "ttyGS");
        }
        if (wanted) {
            out.push_back("/dev/" + name);
        }
    }
    ::closedir(dir);
#else
    (void)sysClassTty;
#endif
    return out;
}

int PortMap::addDevice(const std::string& path, int maxPort) {
    const std::string p = absolutePath(path);
    if (p.empty()) {
        return 0;
    }
    for (const auto& [n, mapped] : map_) {
        if (mapped == p) {
            return n;
        }
    }
    const int last = std::min(maxPort, kMaxPort);
    for (int n = 1; n <= last; ++n) {
        if (map_.count(n) == 0 && reserved_.count(n) == 0) {
            map_[n] = p;
            return n;
        }
    }
    return 0;
}

std::string PortMap::deviceOf(int port) const {
    auto it = map_.find(port);
    return it == map_.end() ? std::string() : it->second;
}
