// SPDX-License-Identifier: GPL-3.0-or-later
#include "line/serialtransport.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>

#include "line/ttyrate.h"

struct SerialTransport::Saved {
    termios line{};
};

namespace {

std::string permissionHint(const std::string& path) {
    std::string groupName = "dialout";
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        if (const struct group* g = ::getgrgid(st.st_gid);
            g != nullptr && std::string(g->gr_name) != "root") {
            groupName = g->gr_name;
        }
    }
    return path + ": permission denied (join the '" + groupName +
           "' group, e.g. sudo usermod -aG " + groupName + " $USER, then log in again)";
}

std::string busyMessage(const std::string& path, const std::string& holder) {
    return holder.empty() ? path + " is busy (another program has it open)"
                          : path + " is busy: held by " + holder;
}

bool getLine(int fd, termios& t) {
    return ::tcgetattr(fd, &t) == 0;
}

bool putLine(int fd, const termios& t) {
    while (::tcsetattr(fd, TCSANOW, &t) != 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

// The classic code of a rate; 0 where there is none (set through BOTHER then).
speed_t rateCode(std::int32_t baud) {
    struct Code {
        std::int32_t baud;
        speed_t code;
    };
    static constexpr Code kCodes[] = {
        {300, B300},       {600, B600},       {1200, B1200},     {2400, B2400},   {4800, B4800},
        {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600}, {115200, B115200},
        {230400, B230400}, {460800, B460800}, {921600, B921600},
    };
    for (const Code& c : kCodes) {
        if (c.baud == baud) {
            return c.code;
        }
    }
    return 0;
}

tcflag_t sizeFlag(int dataBits) {
    switch (dataBits) {
        case 5:
            return CS5;
        case 6:
            return CS6;
        case 7:
            return CS7;
        default:
            return CS8;
    }
}

// A line for bytes, not text: nothing translated, nothing echoed, and a read that never waits
// (the handle is polled).
void makeRaw(termios& t) {
    ::cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
}

// Parity is neither checked nor marked: a damaged byte reads as it came and the frame's CRC
// tells. That is how the module's tools have always set it, and a pseudo-terminal, which has
// no parity enable, still shows odd (PARODD) to the far end.
void setFormat(termios& t, const LineSettings& s) {
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB);
#ifdef CMSPAR
    t.c_cflag &= ~static_cast<tcflag_t>(CMSPAR);
#endif
    t.c_cflag |= sizeFlag(s.dataBits);
    if (s.parity != Parity::None) {
        t.c_cflag |= PARENB;
        if (s.parity == Parity::Odd) {
            t.c_cflag |= PARODD;
        }
    }
    if (s.stopBits == 2) {
        t.c_cflag |= CSTOPB;
    }
    t.c_iflag &= ~static_cast<tcflag_t>(INPCK | PARMRK | ISTRIP);
    t.c_iflag |= IGNPAR;
}

}  // namespace

SerialTransport::SerialTransport(std::string devicePath, const Clock& clock)
    : path_(std::move(devicePath)), clock_(clock) {}

SerialTransport::~SerialTransport() {
    close();
}

SerialTransport::Obstacle SerialTransport::obstacle(const std::string& path, std::string& reason) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) {
        reason = path + ": no such device";
        return Obstacle::Missing;
    }
    const serialdev::TerminalInfo t = serialdev::inspectTerminal(path);
    if (!t.terminal) {
        reason = path + " is not a serial device (not opened)";
        return Obstacle::NotTerminal;
    }
    if (::access(t.canonical.c_str(), R_OK | W_OK) != 0 && errno == EACCES) {
        reason = permissionHint(t.canonical);
        return Obstacle::PermissionDenied;
    }
    const std::string holder = serialdev::lockHolder(t.canonical);
    if (!holder.empty()) {
        reason = busyMessage(path, holder);
        return Obstacle::Busy;
    }
    reason.clear();
    return Obstacle::None;
}

bool SerialTransport::isOpen() const {
    return fd_ >= 0 && !lost_;
}

void SerialTransport::closeHandle() {
    if (fd_ >= 0) {
        // Leave the line as it was found, for the next program.
        if (saved_) {
            putLine(fd_, saved_->line);
        }
        ::ioctl(fd_, TIOCNXCL);
        ::close(fd_);
    }
    fd_ = -1;
    saved_.reset();
    lock_.release();
}

void SerialTransport::close() {
    closeHandle();
    lost_ = false;
}

void SerialTransport::markLost() {
    lost_ = true;
    closeHandle();
}

bool SerialTransport::open(const LineSettings& settings, std::string& error) {
    if (!openDevice(error)) {
        return false;
    }
    if (!setLineSettings(settings, error)) {
        close();
        return false;
    }
    flushInput();
    return true;
}

bool SerialTransport::openAsIs(std::string& error) {
    if (!openDevice(error)) {
        return false;
    }
    // A fresh port: 9600 8N1, as the window's library has always opened it.
    if (!setLineSettings(LineSettings{}, error)) {
        close();
        return false;
    }
    return true;
}

bool SerialTransport::openDevice(std::string& error) {
    close();
    // Everything that speaks against opening is found without opening: opening some device
    // nodes acts by itself.
    if (obstacle(path_, error) != Obstacle::None) {
        return false;
    }
    device_ = serialdev::inspectTerminal(path_);
    std::string holder;
    if (!lock_.take(device_.canonical, holder)) {
        error = busyMessage(path_, holder);
        return false;
    }
    const int handle =
        ::open(device_.canonical.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (handle < 0) {
        const int e = errno;
        lock_.release();
        if (e == ENOENT || e == ENODEV || e == ENXIO) {
            error = path_ + ": no such device";
        } else if (e == EACCES || e == EPERM || e == EBUSY) {
            // Access was checked: an exclusive open by someone else.
            error = busyMessage(path_, serialdev::portHolder(device_.canonical));
        } else {
            error = path_ + ": " + std::strerror(e);
        }
        return false;
    }
    auto refuse = [&](std::string why) {
        ::close(handle);
        lock_.release();
        error = std::move(why);
        return false;
    };
    // The node may have been replaced between the check and the open.
    struct stat st {};
    if (::fstat(handle, &st) != 0 || !S_ISCHR(st.st_mode) ||
        static_cast<std::uint64_t>(st.st_rdev) != device_.rdev) {
        return refuse(path_ + " changed while it was opened (not used)");
    }
    auto saved = std::make_unique<Saved>();
    if (!getLine(handle, saved->line)) {
        return refuse(path_ + ": " + std::strerror(errno));
    }
    ::ioctl(handle, TIOCEXCL);  // further opens fail with EBUSY while it is held
    fd_ = handle;
    saved_ = std::move(saved);
    lost_ = false;
    termios t = saved_->line;
    makeRaw(t);
    t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    if (!putLine(fd_, t)) {
        error = path_ + ": cannot switch flow control off";
        close();
        return false;
    }
    return true;
}

bool SerialTransport::setLineSettings(const LineSettings& s, std::string& error) {
    if (!isOpen()) {
        error = path_ + ": not open";
        return false;
    }
    if (s.dataBits < 5 || s.dataBits > 8 || (s.stopBits != 1 && s.stopBits != 2) || s.baud <= 0) {
        error = path_ + ": " + describe(s) + " is no setting of a serial line";
        return false;
    }
    auto fail = [&](int e) {
        error = path_ + ": cannot set " + describe(s);
        if (e != 0) {
            error += std::string(" (") + std::strerror(e) + ")";
        }
        if (serialdev::hungUp(fd_)) {
            markLost();
        }
        return false;
    };
    termios t{};
    if (!getLine(fd_, t)) {
        return fail(errno);
    }
    makeRaw(t);
    setFormat(t, s);
    // A rate set as a number (below) leaves BOTHER in the flags, which tcsetattr refuses: each
    // change starts from a classic code, the rate's own or, for one without, a stand-in that
    // the number then replaces.
    const speed_t code = rateCode(s.baud);
    t.c_cflag &= ~static_cast<tcflag_t>(CBAUD);
#ifdef CIBAUD
    t.c_cflag &= ~static_cast<tcflag_t>(CIBAUD);
#endif
    ::cfsetispeed(&t, code != 0 ? code : B38400);
    ::cfsetospeed(&t, code != 0 ? code : B38400);
    // A driver takes what it can of a change: read it back. glibc reads it back as well and
    // says EINVAL where the driver kept less than asked, with the rest in force; a
    // pseudo-terminal holds no character size and no parity enable, and those count as set
    // there.
    int setError = 0;
    if (!putLine(fd_, t)) {
        setError = errno;
        if (setError != EINVAL) {
            return fail(setError);
        }
    }
    termios held{};
    if (!getLine(fd_, held)) {
        return fail(errno);
    }
    tcflag_t mask = CSIZE | PARENB | PARODD | CSTOPB;
    if (device_.pty) {
        mask &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    }
    if ((held.c_cflag & mask) != (t.c_cflag & mask)) {
        return fail(setError);
    }
    // Check the rate the driver holds; where it has no classic code, or the driver rounded it,
    // set it as a number.
    const auto wanted = static_cast<std::uint32_t>(s.baud);
    std::uint32_t actual = 0;
    if (ttyReadRate(fd_, actual)) {
        if (serialdev::rateHeld(actual, wanted) ||
            (ttySetRate(fd_, wanted) && ttyReadRate(fd_, actual) &&
             serialdev::rateHeld(actual, wanted))) {
            return true;
        }
        return fail(0);
    }
    return code != 0 ? true : fail(0);
}

bool SerialTransport::write(const ByteArray& data) {
    return isOpen() && writeSome(data.data(), data.size()) == static_cast<int>(data.size());
}

int SerialTransport::writeSome(const std::uint8_t* data, std::size_t size) {
    if (!isOpen() || (size > 0 && data == nullptr) || size > static_cast<std::size_t>(INT_MAX)) {
        return -1;
    }
    if (size == 0) {
        return 0;
    }
    const int handle = fd_;
    const std::int64_t start = clock_.nowMs();
    std::size_t done = 0;
    bool failed = false;
    while (done < size) {
        const ssize_t w = ::write(handle, data + done, size - done);
        if (w > 0) {
            done += static_cast<std::size_t>(w);
            continue;
        }
        if (w < 0 && errno == EINTR) {
            continue;
        }
        if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            failed = true;
            break;
        }
        // The driver's queue is full: wait for room, not beyond the write timeout.
        const std::int64_t left = writeTimeoutMs_ - (clock_.nowMs() - start);
        if (left <= 0) {
            break;
        }
        pollfd pf{handle, POLLOUT, 0};
        const int r = ::poll(&pf, 1, static_cast<int>(left));
        if (r < 0 && errno == EINTR) {
            continue;
        }
        if (r <= 0) {
            break;
        }
        if ((pf.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
            failed = true;
            break;
        }
    }
    if (failed && serialdev::hungUp(handle)) {
        markLost();
    }
    return failed && done == 0 ? -1 : static_cast<int>(done);
}

bool SerialTransport::setFlow(Flow flow) {
    if (!isOpen()) {
        return false;
    }
    termios t{};
    if (!getLine(fd_, t)) {
        return false;
    }
    t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    if (flow == Flow::Hardware) {
        t.c_cflag |= CRTSCTS;
    } else if (flow == Flow::Software) {
        t.c_iflag |= IXON | IXOFF;
    }
    // A pseudo-terminal has no lines to hand-shake on (glibc: EINVAL when it kept none of it).
    return (putLine(fd_, t) || (device_.pty && errno == EINVAL)) && isOpen();
}

bool SerialTransport::setModemLine(int line, bool on) {
    if (!isOpen()) {
        return false;
    }
    const int ok = ::ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &line);
    // A pseudo-terminal has no modem lines: there is nothing to set, so nothing failed.
    return (ok == 0 || (device_.pty && (errno == ENOTTY || errno == EINVAL))) && isOpen();
}

bool SerialTransport::setDtr(bool on) {
    return setModemLine(TIOCM_DTR, on);
}

bool SerialTransport::setRts(bool on) {
    return setModemLine(TIOCM_RTS, on);
}

std::int32_t SerialTransport::lineRate() {
    if (!isOpen()) {
        return -1;
    }
    std::uint32_t actual = 0;
    if (ttyReadRate(fd_, actual)) {
        return actual > static_cast<std::uint32_t>(INT32_MAX) ? -1
                                                              : static_cast<std::int32_t>(actual);
    }
    return -1;
}

Transport::ReadStatus SerialTransport::read(ByteArray& out, std::int64_t deadlineMs) {
    if (!isOpen()) {
        return ReadStatus::Lost;
    }
    const int handle = fd_;
    const std::size_t before = out.size();
    for (;;) {
        std::uint8_t buf[512];
        for (;;) {
            // The handle is non-blocking and the line raw with VMIN 0: a read never waits.
            const ssize_t r = ::read(handle, buf, sizeof buf);
            if (r > 0) {
                out.insert(out.end(), buf, buf + r);
                // A line that never stops sending must not hold the caller here for ever.
                if (out.size() - before >= kMaxReadBytes) {
                    break;
                }
                continue;
            }
            if (r < 0 && errno == EINTR) {
                continue;
            }
            if (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK && out.size() == before) {
                markLost();  // EIO: hung up
                return ReadStatus::Lost;
            }
            break;
        }
        if (out.size() > before) {
            return ReadStatus::Data;
        }
        // A hung-up line reads as "nothing" for ever; only poll tells it apart.
        if (serialdev::hungUp(handle)) {
            markLost();
            return ReadStatus::Lost;
        }
        const std::int64_t left = deadlineMs - clock_.nowMs();
        if (left <= 0) {
            return ReadStatus::Timeout;
        }
        pollfd pf{handle, POLLIN, 0};
        const int r = ::poll(&pf, 1, static_cast<int>(std::min<std::int64_t>(left, 60'000)));
        if (r < 0 && errno != EINTR) {
            markLost();
            return ReadStatus::Lost;
        }
        // Readable, hung up or timed out: the loop above tells which.
    }
}

void SerialTransport::flushInput() {
    if (!isOpen()) {
        return;
    }
    ::tcflush(fd_, TCIFLUSH);
    // What the driver still holds after the flush (a USB adapter's last burst) goes as well.
    std::uint8_t buf[256];
    while (::read(fd_, buf, sizeof buf) > 0) {
    }
}
