// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/portaccess.h"

#include "line/ttydevice.h"

#ifndef _WIN32
#include <dirent.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>
#endif

#ifndef _WIN32
namespace {

std::string canonical(const std::string& path) {
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path;
}

std::string programName(long pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

// The UUCP-style lock file that serial programs (QSerialPort among them) leave: LCK..name
// holding the owner's process id. The lock folders may be writable by everyone, so a lock
// names its holder only when the file belongs to the user the named process runs as;
// anyone could write any process id into one.
PortAccess fromLockFile(const std::string& device) {
    const std::string base = device.substr(device.rfind('/') + 1);
    for (const char* dir : {"/var/lock", "/run/lock", "/tmp"}) {
        const std::string path = std::string(dir) + "/LCK.." + base;
        std::ifstream lock(path);
        long pid = 0;
        if (!(lock >> pid) || pid == ::getpid()) {
            continue;
        }
        std::string program;
        std::getline(lock, program);  // the rest of the pid's line
        std::getline(lock, program);
        if (serialdev::lockHeldBy(path, pid, program)) {
            return {PortAccess::State::Busy, programName(pid)};
        }
    }
    return {};
}

// Another process with the device open; only processes the user may inspect are seen.
PortAccess fromOpenDescriptors(const std::string& device) {
    const std::string target = canonical(device);
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) {
        return {};
    }
    PortAccess found;
    while (const dirent* e = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(e->d_name, &end, 10);
        if (end == e->d_name || *end != '\0' || pid == ::getpid()) {
            continue;
        }
        const std::string fdDir = "/proc/" + std::string(e->d_name) + "/fd";
        DIR* fds = ::opendir(fdDir.c_str());
        if (fds == nullptr) {
            continue;
        }
        while (const dirent* f = ::readdir(fds)) {
            char link[PATH_MAX];
            const ssize_t n = ::readlink((fdDir + "/" + f->d_name).c_str(), link, sizeof link - 1);
            if (n > 0 && std::string(link, static_cast<std::size_t>(n)) == target) {
                found = {PortAccess::State::Busy, programName(pid)};
                break;
            }
        }
        ::closedir(fds);
        if (found.state == PortAccess::State::Busy) {
            break;
        }
    }
    ::closedir(proc);
    return found;
}

}  // namespace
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
    if (PortAccess a = fromLockFile(device); a.state != PortAccess::State::Unknown) {
        return a;
    }
    return fromOpenDescriptors(device);
#endif
}
