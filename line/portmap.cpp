// SPDX-License-Identifier: GPL-3.0-or-later
#include "line/portmap.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <set>

#include "line/telnetcodec.h"
#include "line/ttydevice.h"
#include "platform/settingsstore.h"

#ifndef Q_OS_WIN
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

constexpr int kMaxPort = kHighestPort;

// The number of a key "COM<n>" (no sign, no leading zero): n, which may lie outside
// 1..kMaxPort; -1 for a key of another form.
int portOfKey(const QString& key) {
    if (key.size() < 4 || !key.startsWith(QLatin1String("COM"), Qt::CaseInsensitive) ||
        key.at(3) == QLatin1Char('0') || key.size() > 3 + 6) {
        return key.compare(QLatin1String("COM0"), Qt::CaseInsensitive) == 0 ? 0 : -1;
    }
    int n = 0;
    for (qsizetype i = 3; i < key.size(); ++i) {
        const QChar c = key.at(i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return -1;
        }
        n = n * 10 + (c.unicode() - '0');
    }
    return n;
}

std::string rangeText() {
    return "COM1 to COM" + std::to_string(kMaxPort);
}

// The map holds absolute paths only, so the path checked before opening is the one opened.
// A relative name is read as QSerialPort reads it: under /dev/, unless it starts with ./ or
// ../, which count from the current folder.
// A network address stays an address (written the one way), and one that is not valid names
// nothing: it is never read as a device path.
std::string absolutePath(const std::string& path) {
    QString p = QString::fromStdString(path).trimmed();
    if (p.isEmpty()) {
        return {};
    }
    if (looksLikeNetAddress(p.toStdString())) {
        const auto address = parseNetAddress(p.toStdString());
        return address ? address->url() : std::string();
    }
#ifndef Q_OS_WIN
    if (!p.startsWith(QLatin1Char('/'))) {
        p = p.startsWith(QLatin1String("./")) || p.startsWith(QLatin1String("../"))
                ? QDir::current().absoluteFilePath(p)
                : QStringLiteral("/dev/") + p;
    }
    p = QDir::cleanPath(p);
#endif
    return p.toStdString();
}

#ifndef Q_OS_WIN
std::string canonicalPath(const std::string& path) {
    return QFileInfo(QString::fromStdString(path)).canonicalFilePath().toStdString();
}

// Lines the kernel uses as its console (console=ttyS0 on a headless machine): not a free
// port, so detection leaves them out; "Ports" can still name one.
std::set<std::string> consoleDevices() {
    std::set<std::string> names;
    QFile f(QStringLiteral("/sys/class/tty/console/active"));
    if (f.open(QIODevice::ReadOnly)) {
        const QStringList active =
            QString::fromLatin1(f.readAll()).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        for (const QString& name : active) {
            names.insert("/dev/" + name.trimmed().toStdString());
        }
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
#ifndef Q_OS_WIN
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return "missing";
    }
#endif
    if (!serialdev::inspectTerminal(path).terminal) {
        return "not a terminal";
    }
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

Configured readPorts(const SettingsStore* settings, std::vector<PortMap::Ignored>* ignored) {
    std::vector<PortMap::Ignored> left;
    Configured c;
    if (settings) {
        const QString section = QStringLiteral("Ports");
        for (const QString& key : settings->keys(section)) {
            const int n = portOfKey(key);
            const QString path = settings->value(section, key, QString()).trimmed();
            PortMap::Ignored e{key.toStdString(), path.toStdString(), {}};
            if (n < 0) {
                e.reason = "not a port name (" + rangeText() + ")";
            } else if (n < 1 || n > kMaxPort) {
                e.reason = "out of range (" + rangeText() + ")";
            } else if (c.usable.count(n) != 0 || c.reserved.count(n) != 0) {
                e.reason = "COM" + std::to_string(n) + " is given twice";  // the first wins
            } else {
#ifdef Q_OS_WIN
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
    }
    handOver(std::move(left), ignored);
    return c;
}

}  // namespace

PortMap PortMap::build(const SettingsStore* settings, std::vector<Ignored>* ignored) {
    Configured ports = readPorts(settings, ignored);
#ifdef Q_OS_WIN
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

PortMap PortMap::forNumber(const SettingsStore* settings, int number,
                           std::vector<Ignored>* ignored) {
#ifndef Q_OS_WIN
    std::vector<Ignored> left;
    Configured ports = readPorts(settings, &left);
    if (ports.usable.count(number) != 0) {
        handOver(std::move(left), ignored);
        PortMap m = fromLists(ports.usable, {});
        m.reserved_ = std::move(ports.reserved);
        return m;
    }
#endif
    return build(settings, ignored);
}

std::vector<std::string> PortMap::systemDevices(const std::string& sysClassTty) {
    std::vector<std::string> out;
#ifndef Q_OS_WIN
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
