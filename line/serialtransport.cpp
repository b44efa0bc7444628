// SPDX-License-Identifier: GPL-3.0-or-later
#include "line/serialtransport.h"

#include <QSerialPort>
#include <QSocketNotifier>
#include <QString>
#include <algorithm>
#include <climits>
#include <cstdint>

#include "line/ttyrate.h"

#ifndef Q_OS_WIN
#include <grp.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace {

// The port is read and written on its handle directly; QSerialPort's own reader would take
// bytes behind our back and, on a hung-up line, wake the event loop without end.
void stopQtReading(QSerialPort& port) {
    for (QSocketNotifier* n : port.findChildren<QSocketNotifier*>()) {
        if (n->type() == QSocketNotifier::Read) {
            n->setEnabled(false);
        }
    }
}

// A pseudo-terminal has no line: no modem lines, and Linux refuses parity on it (it keeps
// PARODD but not PARENB). Refusing those settings there would make a pty unusable, so a
// setting a pty does not support counts as done; on a real port it is a failure. Clears the
// port's error.
bool settled(bool ok, QSerialPort& port, bool pty) {
    const bool unsupported = port.error() == QSerialPort::UnsupportedOperationError;
    port.clearError();
    return ok || (pty && unsupported);
}

std::string permissionHint(const std::string& path) {
    std::string groupName = "dialout";
#ifndef Q_OS_WIN
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        if (const struct group* g = ::getgrgid(st.st_gid);
            g != nullptr && std::string(g->gr_name) != "root") {
            groupName = g->gr_name;
        }
    }
#endif
    return path + ": permission denied (join the '" + groupName +
           "' group, e.g. sudo usermod -aG " + groupName + " $USER, then log in again)";
}

std::string busyMessage(const std::string& path, const std::string& holder) {
    return holder.empty() ? path + " is busy (another program has it open)"
                          : path + " is busy: held by " + holder;
}

}  // namespace

SerialTransport::SerialTransport(std::string devicePath, const Clock& clock)
    : path_(std::move(devicePath)), clock_(clock) {}

SerialTransport::~SerialTransport() {
    close();
}

SerialTransport::Obstacle SerialTransport::obstacle(const std::string& path, std::string& reason) {
#ifndef Q_OS_WIN
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) {
        reason = path + ": no such device";
        return Obstacle::Missing;
    }
#endif
    const serialdev::TerminalInfo t = serialdev::inspectTerminal(path);
    if (!t.terminal) {
        reason = path + " is not a serial device (not opened)";
        return Obstacle::NotTerminal;
    }
#ifndef Q_OS_WIN
    if (::access(t.canonical.c_str(), R_OK | W_OK) != 0 && errno == EACCES) {
        reason = permissionHint(t.canonical);
        return Obstacle::PermissionDenied;
    }
    const std::string holder = serialdev::lockHolder(t.canonical);
    if (!holder.empty()) {
        reason = busyMessage(path, holder);
        return Obstacle::Busy;
    }
#endif
    reason.clear();
    return Obstacle::None;
}

int SerialTransport::fd() const {
#ifndef Q_OS_WIN
    return port_ && port_->isOpen() ? static_cast<int>(port_->handle()) : -1;
#else
    return -1;
#endif
}

bool SerialTransport::isOpen() const {
    return port_ && port_->isOpen() && !lost_;
}

void SerialTransport::close() {
    if (port_ && port_->isOpen()) {
        port_->close();
    }
    port_.reset();
    lost_ = false;
}

void SerialTransport::markLost() {
    lost_ = true;
    if (port_ && port_->isOpen()) {
        port_->close();
    }
}

bool SerialTransport::open(const LineSettings& settings, std::string& error) {
    if (!openAsIs(error)) {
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
    close();
    // Everything that speaks against opening is found without opening: opening some device
    // nodes acts by itself.
    if (obstacle(path_, error) != Obstacle::None) {
        return false;
    }
    device_ = serialdev::inspectTerminal(path_);
    auto port = std::make_unique<QSerialPort>();
    port->setPortName(QString::fromStdString(device_.canonical));
    if (!port->open(QIODevice::ReadWrite)) {
        const QSerialPort::SerialPortError e = port->error();
        if (e == QSerialPort::DeviceNotFoundError) {
            error = path_ + ": no such device";
        } else if (e == QSerialPort::PermissionError) {
            // Access was checked: a lock or an exclusive open by someone else.
            error = busyMessage(path_, serialdev::portHolder(device_.canonical));
        } else {
            error = path_ + ": " + port->errorString().toStdString();
        }
        return false;
    }
#ifndef Q_OS_WIN
    // The node may have been replaced between the check and the open.
    struct stat st {};
    if (::fstat(static_cast<int>(port->handle()), &st) != 0 || !S_ISCHR(st.st_mode) ||
        static_cast<std::uint64_t>(st.st_rdev) != device_.rdev) {
        port->close();
        error = path_ + " changed while it was opened (not used)";
        return false;
    }
    stopQtReading(*port);
    // Qt may switch its reader on again after an error; keep it off.
    QSerialPort* raw = port.get();
    QObject::connect(raw, &QSerialPort::errorOccurred, raw,
                     [raw](QSerialPort::SerialPortError) { stopQtReading(*raw); });
#endif
    port_ = std::move(port);
    lost_ = false;
    if (!settled(port_->setFlowControl(QSerialPort::NoFlowControl), *port_, device_.pty)) {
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
    QSerialPort::Parity parity = QSerialPort::NoParity;
    if (s.parity == Parity::Odd) {
        parity = QSerialPort::OddParity;
    } else if (s.parity == Parity::Even) {
        parity = QSerialPort::EvenParity;
    }
    if (s.dataBits < 5 || s.dataBits > 8 || (s.stopBits != 1 && s.stopBits != 2) || s.baud <= 0) {
        error = path_ + ": " + describe(s) + " is no setting of a serial line";
        return false;
    }
    const auto dataBits = static_cast<QSerialPort::DataBits>(s.dataBits);
    const auto stopBits = s.stopBits == 2 ? QSerialPort::TwoStop : QSerialPort::OneStop;
    QSerialPort& p = *port_;
    const bool pty = device_.pty;
    p.clearError();
    auto fail = [&] {
        error = path_ + ": cannot set " + describe(s);
        const QString why = p.errorString();
        if (p.error() != QSerialPort::NoError && !why.isEmpty()) {
            error += " (" + why.toStdString() + ")";
        }
        p.clearError();
        return false;
    };
    // QSerialPort leaves PARODD set when it turns parity off. A UART ignores it then, but a
    // pseudo-terminal keeps no parity-enable bit, so PARODD alone is all that shows there: pass
    // through even parity first, which clears it.
    if (parity == QSerialPort::NoParity && p.parity() == QSerialPort::OddParity &&
        !settled(p.setParity(QSerialPort::EvenParity), p, pty)) {
        return fail();
    }
    if (!settled(p.setDataBits(dataBits), p, pty) || !settled(p.setStopBits(stopBits), p, pty) ||
        !settled(p.setParity(parity), p, pty) || lost_) {
        return fail();
    }
    // The rate last, so nothing after it rewrites the line speed.
    const bool qtSet = p.setBaudRate(s.baud);
#ifndef Q_OS_WIN
    // Check what the driver holds; where Qt could not set the rate, set it on the handle.
    const auto wanted = static_cast<std::uint32_t>(s.baud);
    std::uint32_t actual = 0;
    if (ttyReadRate(fd(), actual)) {
        if (serialdev::rateHeld(actual, wanted) ||
            (ttySetRate(fd(), wanted) && ttyReadRate(fd(), actual) &&
             serialdev::rateHeld(actual, wanted))) {
            p.clearError();
            return true;
        }
        return fail();
    }
#endif
    return qtSet ? true : fail();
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
#ifndef Q_OS_WIN
    const int handle = fd();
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
#else
    QSerialPort& p = *port_;
    const auto len = static_cast<qint64>(size);
    if (p.write(reinterpret_cast<const char*>(data), len) != len) {
        p.clear(QSerialPort::Output);
        return -1;
    }
    const std::int64_t start = clock_.nowMs();
    while (p.bytesToWrite() > 0) {
        const std::int64_t left = writeTimeoutMs_ - (clock_.nowMs() - start);
        if (left <= 0 || !p.waitForBytesWritten(static_cast<int>(left))) {
            break;
        }
    }
    const qint64 unsent = p.bytesToWrite();
    if (unsent > 0) {
        p.clear(QSerialPort::Output);  // what did not go in time is not sent later either
    }
    if (p.error() == QSerialPort::ResourceError) {
        markLost();
    }
    p.clearError();
    return static_cast<int>(len - unsent);
#endif
}

bool SerialTransport::setFlow(Flow flow) {
    if (!isOpen()) {
        return false;
    }
    const QSerialPort::FlowControl f = flow == Flow::Hardware   ? QSerialPort::HardwareControl
                                       : flow == Flow::Software ? QSerialPort::SoftwareControl
                                                                : QSerialPort::NoFlowControl;
    return settled(port_->setFlowControl(f), *port_, device_.pty) && isOpen();
}

bool SerialTransport::setDtr(bool on) {
    if (!isOpen()) {
        return false;
    }
    port_->clearError();
    return settled(port_->setDataTerminalReady(on), *port_, device_.pty) && isOpen();
}

bool SerialTransport::setRts(bool on) {
    if (!isOpen()) {
        return false;
    }
    port_->clearError();
    return settled(port_->setRequestToSend(on), *port_, device_.pty) && isOpen();
}

std::int32_t SerialTransport::lineRate() {
    if (!isOpen()) {
        return -1;
    }
#ifndef Q_OS_WIN
    std::uint32_t actual = 0;
    if (ttyReadRate(fd(), actual)) {
        return actual > static_cast<std::uint32_t>(INT32_MAX) ? -1
                                                              : static_cast<std::int32_t>(actual);
    }
#endif
    return port_->baudRate();
}

Transport::ReadStatus SerialTransport::read(ByteArray& out, std::int64_t deadlineMs) {
    if (!port_ || lost_ || !port_->isOpen()) {
        return ReadStatus::Lost;
    }
    QSerialPort& p = *port_;
#ifndef Q_OS_WIN
    const int handle = fd();
    const std::size_t before = out.size();
    // Bytes QSerialPort took in before its reader was switched off come first.
    if (p.bytesAvailable() > 0) {
        const QByteArray q = p.readAll();
        out.insert(out.end(), q.begin(), q.end());
    }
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
#else
    const std::size_t before = out.size();
    while (p.bytesAvailable() == 0) {
        const std::int64_t left = deadlineMs - clock_.nowMs();
        if (left <= 0 || !p.waitForReadyRead(static_cast<int>(left))) {
            break;
        }
    }
    if (p.error() == QSerialPort::ResourceError) {
        markLost();
        return ReadStatus::Lost;
    }
    p.clearError();
    const QByteArray q = p.readAll();
    out.insert(out.end(), q.begin(), q.end());
    return out.size() > before ? ReadStatus::Data : ReadStatus::Timeout;
#endif
}

void SerialTransport::flushInput() {
    if (!isOpen()) {
        return;
    }
    port_->clear(QSerialPort::Input);
    port_->clearError();
#ifndef Q_OS_WIN
    // What the driver still holds after the flush (a USB adapter's last burst) goes as well.
    std::uint8_t buf[256];
    while (::read(fd(), buf, sizeof buf) > 0) {
    }
#endif
}
