// SPDX-License-Identifier: GPL-3.0-or-later
#include "line/ttydevice.h"

#include <cctype>
#include <string>
#include <vector>

#ifndef _WIN32
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#if defined(__linux__)
#include <sys/sysmacros.h>
#endif
#endif

namespace serialdev {

bool rateHeld(std::uint32_t actual, std::uint32_t wanted) {
    const std::uint64_t diff = actual > wanted ? actual - wanted : wanted - actual;
    return diff * 50 <= wanted;
}

#ifndef _WIN32

TerminalInfo inspectTerminal(const std::string& path) {
    TerminalInfo info;
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) {
        return info;
    }
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr) {
        return info;
    }
#if defined(__linux__)
    const unsigned maj = major(st.st_rdev);
    const unsigned min = minor(st.st_rdev);
    if (maj >= 136 && maj <= 143) {
        info.pty = true;  // Unix98 pseudo-terminal slaves
    } else if (maj == 5 || (maj == 4 && min < 64)) {
        return info;  // /dev/tty, /dev/console, /dev/ptmx and the virtual consoles
    } else {
        // The driver class, from sysfs: serial lines of every kind are in class tty.
        char sysPath[64];
        std::snprintf(sysPath, sizeof sysPath, "/sys/dev/char/%u:%u/subsystem", maj, min);
        char link[PATH_MAX];
        const ssize_t n = ::readlink(sysPath, link, sizeof link - 1);
        if (n <= 0) {
            return info;
        }
        link[n] = '\0';
        const std::string target(link);
        const std::size_t slash = target.rfind('/');
        if (target.substr(slash == std::string::npos ? 0 : slash + 1) != "tty") {
            return info;
        }
    }
#else
    // No device classes to ask: take the usual names of serial lines.
    const std::string name = std::string(resolved).substr(std::string(resolved).rfind('/') + 1);
    if (name.rfind("tty", 0) != 0 && name.rfind("cu.", 0) != 0) {
        return info;
    }
#endif
    info.terminal = true;
    info.rdev = static_cast<std::uint64_t>(st.st_rdev);
    info.canonical = resolved;
    return info;
}

bool hungUp(int fd) {
    if (fd < 0) {
        return true;
    }
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 0) < 0) {
        return errno != EINTR;
    }
    return (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

namespace {

bool alive(long pid) {
    return pid > 0 && pid <= INT_MAX && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

// The start of a small file (a lock, an id): false when it cannot be opened. Lock folders
// are searched at every open, mostly in vain, so this stays at one system call a miss.
bool readHead(const std::string& file, std::string& out) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        return false;
    }
    char buf[512];
    ssize_t n = 0;
    do {
        n = ::read(fd, buf, sizeof buf);
    } while (n < 0 && errno == EINTR);
    ::close(fd);
    out.assign(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
    return true;
}

}  // namespace

std::string firstLine(const std::string& file) {
    std::string head;
    readHead(file, head);
    return head.substr(0, head.find('\n'));
}

namespace {

std::string processName(long pid) {
    return firstLine("/proc/" + std::to_string(pid) + "/comm");
}

// Lock file names: QSerialPort's (the path under /dev with '/' as '_') and the UUCP style of
// other programs (the last part of the name).
std::vector<std::string> lockNames(const std::string& path) {
    std::vector<std::string> names;
    std::string rel = path.rfind("/dev/", 0) == 0 ? path.substr(5) : path;
    std::string qt = rel;
    for (char& c : qt) {
        if (c == '/') {
            c = '_';
        }
    }
    names.push_back("LCK.." + qt);
    const std::size_t slash = path.rfind('/');
    const std::string base = "LCK.." + path.substr(slash == std::string::npos ? 0 : slash + 1);
    if (base != names.front()) {
        names.push_back(base);
    }
    return names;
}

// QSerialPort's order: a port's lock is made in the first of these that can be read and
// written; a holder is looked for in all of them.
const std::vector<std::string>& lockDirs() {
    static const std::vector<std::string> dirs = {
        "/var/lock", "/etc/locks", "/var/spool/locks",  "/var/spool/uucp",
        "/tmp",      "/var/tmp",   "/var/lock/lockdev", "/run/lock"};
    return dirs;
}

// Lock folders may be writable by everyone: a lock counts only when it is a regular file
// that belongs to the user its process runs as, since anyone could write any process id.
bool ownedByItsProcess(const std::string& lock, long pid) {
    struct stat file {};
    struct stat process {};
    return ::lstat(lock.c_str(), &file) == 0 && S_ISREG(file.st_mode) &&
           ::stat(("/proc/" + std::to_string(pid)).c_str(), &process) == 0 &&
           file.st_uid == process.st_uid;
}

// The name of a process's program as QLockFile records it (the executable's file name); the
// 15-character comm when the executable cannot be read.
bool runsProgram(long pid, const std::string& program) {
    std::string name = program.substr(program.rfind('/') + 1);
    if (name.empty()) {
        return true;  // a lock that names no program
    }
    const std::string proc = "/proc/" + std::to_string(pid);
    char target[PATH_MAX];
    const ssize_t n = ::readlink((proc + "/exe").c_str(), target, sizeof target - 1);
    if (n > 0) {
        std::string exe(target, static_cast<std::size_t>(n));
        const std::string deleted = " (deleted)";
        if (exe.size() > deleted.size() &&
            exe.compare(exe.size() - deleted.size(), deleted.size(), deleted) == 0) {
            exe.resize(exe.size() - deleted.size());
        }
        return exe.substr(exe.rfind('/') + 1) == name;
    }
    const std::string comm = processName(pid);
    return comm.empty() || comm == name.substr(0, 15);
}

}  // namespace

bool lockHeldBy(const std::string& lock, long pid, const std::string& program) {
    return alive(pid) && ownedByItsProcess(lock, pid) && runsProgram(pid, program);
}

namespace {

std::optional<Holder> lockFileHolder(const std::vector<std::string>& dirs, const std::string& path,
                                     bool ownCounts) {
    const long me = static_cast<long>(::getpid());
    for (const std::string& name : lockNames(path)) {
        for (const std::string& dir : dirs) {
            const std::string lock = dir + "/" + name;
            std::string head;
            if (!readHead(lock, head)) {
                continue;
            }
            std::istringstream f(head);
            // QLockFile: pid, application name, host; UUCP: the pid alone, padded.
            long pid = 0;
            f >> pid;
            std::string app;
            std::getline(f, app);  // rest of the pid line
            std::getline(f, app);
            while (!app.empty() && (app.back() == '\r' || app.back() == ' ')) {
                app.pop_back();
            }
            if ((ownCounts || pid != me) && lockHeldBy(lock, pid, app)) {
                const std::string comm = processName(pid);
                return Holder{pid, comm.empty() ? app : comm};
            }
        }
    }
    return std::nullopt;
}

std::optional<Holder> openFileHolder(const std::string& canonical) {
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) {
        return std::nullopt;
    }
    std::optional<Holder> holder;
    const long me = static_cast<long>(::getpid());
    while (const dirent* e = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(e->d_name, &end, 10);
        if (pid <= 0 || *end != '\0' || pid == me) {
            continue;
        }
        const std::string fdDir = "/proc/" + std::to_string(pid) + "/fd";
        DIR* fds = ::opendir(fdDir.c_str());
        if (fds == nullptr) {
            continue;  // another user's process
        }
        while (const dirent* f = ::readdir(fds)) {
            char target[PATH_MAX];
            const std::string link = fdDir + "/" + f->d_name;
            const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
            if (n > 0 && std::string(target, static_cast<std::size_t>(n)) == canonical) {
                holder = Holder{pid, processName(pid)};
                break;
            }
        }
        ::closedir(fds);
        if (holder) {
            break;
        }
    }
    ::closedir(proc);
    return holder;
}

std::string describe(const std::optional<Holder>& h) {
    if (!h) {
        return {};
    }
    return h->program.empty() ? "pid " + std::to_string(h->pid)
                              : h->program + " (pid " + std::to_string(h->pid) + ")";
}

std::optional<Holder> lockingProcessIn(const std::vector<std::string>& dirs,
                                       const std::string& path, bool ownCounts) {
    const TerminalInfo t = inspectTerminal(path);
    std::optional<Holder> holder;
    if (!t.canonical.empty()) {
        holder = lockFileHolder(dirs, t.canonical, ownCounts);
    }
    if (!holder && t.canonical != path) {
        holder = lockFileHolder(dirs, path, ownCounts);
    }
    return holder;
}

}  // namespace

std::string lockHolderIn(const std::vector<std::string>& dirs, const std::string& path) {
    return describe(lockingProcessIn(dirs, path, true));
}

std::string lockHolder(const std::string& path) {
    return lockHolderIn(lockDirs(), path);
}

std::optional<Holder> lockingProcess(const std::string& path, bool ownCounts) {
    return lockingProcessIn(lockDirs(), path, ownCounts);
}

std::optional<Holder> processWithOpen(const std::string& path) {
    char resolved[PATH_MAX];
    return openFileHolder(::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved)
                                                                        : path);
}

namespace {

// What QLockFile writes, so that it and we both tell a live lock from a stale one.
std::string lockContents() {
    std::string program;
    char exe[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) {
        program.assign(exe, static_cast<std::size_t>(n));
        program = program.substr(program.rfind('/') + 1);
    }
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0) {
        host[0] = '\0';
    }
    std::string machine = firstLine("/etc/machine-id");
    if (machine.empty()) {
        machine = firstLine("/var/lib/dbus/machine-id");
    }
    std::string out = std::to_string(::getpid()) + "\n" + program + "\n" + host + "\n";
    if (!machine.empty()) {
        out += machine + "\n";
        const std::string boot = firstLine("/proc/sys/kernel/random/boot_id");
        if (!boot.empty()) {
            out += boot + "\n";
        }
    }
    return out;
}

}  // namespace

bool PortLock::take(const std::string& canonical, std::string& holder) {
    return takeIn(lockDirs(), canonical, holder);
}

bool PortLock::takeIn(const std::vector<std::string>& dirs, const std::string& canonical,
                      std::string& holder) {
    release();
    holder.clear();
    const std::string name = lockNames(canonical).front();
    for (const std::string& dir : dirs) {
        const std::string lock = dir + "/" + name;
        const bool exists = ::access(lock.c_str(), F_OK) == 0;
        if (::access(dir.c_str(), R_OK | X_OK) != 0 ||
            (!exists && ::access(dir.c_str(), W_OK) != 0)) {
            continue;
        }
        // A folder of the lock's name is no lock and cannot be taken away: the lock goes to
        // the next folder, as where none can be made.
        struct stat st {};
        if (exists && ::lstat(lock.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            continue;
        }
        // Two tries: the second after a stale lock was taken away.
        for (int attempt = 0; attempt < 2; ++attempt) {
            const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (fd >= 0) {
                const std::string text = lockContents();
                if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
                    ::close(fd);
                    ::unlink(lock.c_str());
                    return true;  // a folder that takes no lock is one without
                }
                ::flock(fd, LOCK_EX | LOCK_NB);  // as QLockFile: a sign of life beside the pid
                fd_ = fd;
                file_ = lock;
                return true;
            }
            if (errno != EEXIST) {
                return true;
            }
            if (const auto h = lockFileHolder({dir}, canonical, true)) {
                holder = describe(h);
                return false;
            }
            ::unlink(lock.c_str());
        }
        return false;  // made again by another each time it was taken away
    }
    return true;
}

void PortLock::release() {
    if (fd_ >= 0) {
        ::unlink(file_.c_str());
        ::close(fd_);
    }
    fd_ = -1;
    file_.clear();
}

std::string portHolder(const std::string& path) {
    std::string holder = lockHolder(path);
    const TerminalInfo t = inspectTerminal(path);
    if (holder.empty() && t.terminal && !t.pty) {
        holder = describe(openFileHolder(t.canonical));
    }
    return holder;
}

#else

TerminalInfo inspectTerminal(const std::string& path) {
    TerminalInfo info;
    std::string upper = path;
    for (char& c : upper) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    if (upper.rfind("\\\\.\\COM", 0) == 0 || upper.rfind("COM", 0) == 0) {
        info.terminal = true;
        info.canonical = path;
    }
    return info;
}

std::string firstLine(const std::string&) {
    return {};
}

bool PortLock::take(const std::string&, std::string& holder) {
    holder.clear();
    return true;
}

bool PortLock::takeIn(const std::vector<std::string>&, const std::string&, std::string& holder) {
    holder.clear();
    return true;
}

void PortLock::release() {}

bool lockHeldBy(const std::string&, long, const std::string&) {
    return false;
}

std::string lockHolderIn(const std::vector<std::string>&, const std::string&) {
    return {};
}

std::string lockHolder(const std::string&) {
    return {};
}

std::string portHolder(const std::string&) {
    return {};
}

std::optional<Holder> lockingProcess(const std::string&, bool) {
    return std::nullopt;
}

std::optional<Holder> processWithOpen(const std::string&) {
    return std::nullopt;
}

#endif

}  // namespace serialdev
