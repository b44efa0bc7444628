// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Small pieces of the serial transport and the window's busy check: what a device
// node is (decided without opening it), whether an open line is hung up, and who holds a port.
namespace serialdev {

// What a path names, found without opening it (opening some device nodes acts by itself).
struct TerminalInfo {
    bool terminal = false;
    bool pty = false;        // a pseudo-terminal slave: no modem lines, no parity enable
    std::uint64_t rdev = 0;  // identity of the device node
    std::string canonical;   // the path with links resolved, as opened
};
TerminalInfo inspectTerminal(const std::string& path);

// A UART reaches most rates only through a divisor; within 2 % the line still works.
bool rateHeld(std::uint32_t actual, std::uint32_t wanted);

// The first line of a small file (sysfs, /proc, a lock), without its end of line; "" when it
// cannot be read. Never waits: a FIFO reads as empty.
std::string firstLine(const std::string& file);

#ifndef _WIN32
// True when the line is gone for good: the other side of a pseudo-terminal closed, a USB
// adapter unplugged (the tty is hung up). A negative fd counts as gone.
bool hungUp(int fd);
#endif

// Who holds a serial device, for messages: "minicom (pid 4242)", or "" when nothing tells.
// lockHolder looks at the lock files QSerialPort and other programs leave (LCK..ttyUSB0 in
// the usual lock folders); a stale one, whose process is gone, does not count, and one of
// this very process does. A live lock means the port is busy.
std::string lockHolder(const std::string& path);
// The same in the given folders only (tests).
std::string lockHolderIn(const std::vector<std::string>& dirs, const std::string& path);
// lockHolder, else (not on a pseudo-terminal, whose far end always has it open) a process
// of those this user may see that has the device open. Only for naming the holder once an
// open has failed: an open handle alone does not make a port busy.
std::string portHolder(const std::string& path);

// A process that holds a device: its id and program name (from /proc, else as its lock file
// names it; may be empty).
struct Holder {
    long pid = 0;
    std::string program;
};
// The process whose live lock file (in the lock folders lockHolder looks in) names the
// device; with ownCounts false, a lock of this very process is passed over.
std::optional<Holder> lockingProcess(const std::string& path, bool ownCounts = true);
// Another process of those this user may see that has the device open.
std::optional<Holder> processWithOpen(const std::string& path);

// Whether the lock file `lock`, naming process `pid` and (QLockFile's form) the program that
// wrote it, is really held: the process runs as the file's owner and is that program. Process
// ids come round again, so a lock left by a killed program may name a live stranger.
bool lockHeldBy(const std::string& lock, long pid, const std::string& program);

// The lock file that says a port is in use while it is open, written as QSerialPort writes
// it (QLockFile's form: pid, program, host, machine id, boot id; LCK..ttyUSB0 in the first
// lock folder that can be written), so programs on QSerialPort and those that read UUCP
// locks see the port busy. It is not synced to disk: a lock outlives no reboot.
class PortLock {
  public:
    PortLock() = default;
    PortLock(const PortLock&) = delete;
    PortLock& operator=(const PortLock&) = delete;
    ~PortLock() { release(); }

    // Takes the lock for the device (its canonical path). False when a live process holds
    // it; holder then names it ("minicom (pid 42)") or is empty. A lock left by a process
    // that is gone is taken over. Where no lock folder can be written the port goes without.
    bool take(const std::string& canonical, std::string& holder);
    // The same in the given folders, in order (tests).
    bool takeIn(const std::vector<std::string>& dirs, const std::string& canonical,
                std::string& holder);
    void release();
    // The lock file held, or "" when none.
    const std::string& file() const { return file_; }

  private:
    std::string file_;
    int fd_ = -1;
};

}  // namespace serialdev
