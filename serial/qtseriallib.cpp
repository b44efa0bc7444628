// SPDX-License-Identifier: GPL-3.0-or-later
#include "serial/qtseriallib.h"

#include <QElapsedTimer>
#include <QSerialPort>
#include <QSocketNotifier>
#include <QString>
#include <QThread>
#include <algorithm>
#include <climits>
#include <cstdint>
#include <optional>

#include "line/netlink.h"
#include "line/ttydevice.h"
#include "line/ttyrate.h"
#include "serial/baudtable.h"

#include <iostream>

#ifndef Q_OS_WIN
#include <poll.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#if defined(__linux__)
#include <sys/sysmacros.h>
#endif
#endif

namespace {

constexpr std::int32_t kDefaultWriteTimeout = 1000;

}  // namespace

using namespace serialdev;

struct QtSerialLib::Open {
    std::unique_ptr<QSerialPort> port;
    TerminalInfo device;
    bool dead = false;  // the device vanished; every call fails until sio_close
    std::int32_t writeTimeout = kDefaultWriteTimeout;

    int fd() const {
#ifndef Q_OS_WIN
        return port->isOpen() ? static_cast<int>(port->handle()) : -1;
#else
        return -1;
#endif
    }
    void markDead() {
        dead = true;
        if (port->isOpen()) {
            port->close();
        }
    }
};

struct QtSerialLib::Net {
    std::unique_ptr<NetLink> link;
    std::int32_t writeTimeout = kDefaultWriteTimeout;
    bool noted = false;  // told once that a raw TCP line keeps the server's settings
};

// One network port's connection attempt at start, in a thread of its own. The link it made
// is handed to the main thread before the thread ends; a failed one is gone with its reason.
struct QtSerialLib::Attempt {
    std::unique_ptr<QThread> thread;
    std::unique_ptr<NetLink> link;
    std::string error;
};

QtSerialLib::QtSerialLib(PortMap map) : map_(std::move(map)) {}

void QtSerialLib::startNetworkPorts(int budgetMs) {
    for (int port = 1; port <= kHighestPort; ++port) {
        const std::string url = map_.deviceOf(port);
        const auto address = looksLikeNetAddress(url) ? parseNetAddress(url) : std::nullopt;
        if (!address || attempts_.count(port) != 0) {
            continue;
        }
        auto a = std::make_unique<Attempt>();
        Attempt* raw = a.get();
        const NetAddress where = *address;
        a->thread.reset(QThread::create([raw, where, budgetMs] {
            QElapsedTimer clock;
            clock.start();
            auto link = std::make_unique<NetLink>(where);
            std::string error;
            const auto answerMs = [&] {
                return std::max<int>(1, budgetMs - static_cast<int>(clock.elapsed()));
            };
            if (link->open(error, budgetMs, answerMs())) {
                raw->link = std::move(link);  // plain sockets: usable from any thread
            } else {
                raw->error = error;
            }
        }));
        a->thread->start();
        attempts_[port] = std::move(a);
    }
}

std::unique_ptr<QtSerialLib::Attempt> QtSerialLib::takeAttempt(int port) {
    auto it = attempts_.find(port);
    if (it == attempts_.end()) {
        return nullptr;
    }
    std::unique_ptr<Attempt> a = std::move(it->second);
    attempts_.erase(it);
    a->thread->wait();  // bounded: the attempt gives up at its budget
    return a;
}

std::string QtSerialLib::openError(int port) const {
    const auto it = openErrors_.find(port);
    return it == openErrors_.end() ? std::string() : it->second;
}

QtSerialLib::~QtSerialLib() {
    for (auto& entry : attempts_) {
        entry.second->thread->wait();
    }
    for (auto& entry : open_) {
        if (entry.second->port->isOpen()) {
            entry.second->port->close();
        }
    }
}

bool QtSerialLib::isTerminalDevice(const std::string& path) {
    return inspectTerminal(path).terminal;
}

std::string QtSerialLib::deviceOf(int port) const {
    const std::string device = map_.deviceOf(port);
    const auto address = parseNetAddress(device);
    if (address && address->kind == NetAddress::Kind::RawTcp) {
        return device + " (raw TCP: the line settings are the server's own)";
    }
    return device;
}

QtSerialLib::Net* QtSerialLib::findNet(int port) {
    auto it = net_.find(port);
    if (it == net_.end() || !it->second->link->isOpen()) {
        return nullptr;  // not a network port, or its connection is gone (until sio_close)
    }
    return it->second.get();
}

int QtSerialLib::netOpen(int port, const std::string& url) {
    const auto address = parseNetAddress(url);
    if (!address) {
        return -1;
    }
    for (const auto& entry : net_) {
        const NetAddress& other = entry.second->link->address();
        if (other.host == address->host && other.port == address->port) {
            return -1;  // the same server port under another number
        }
    }
    auto n = std::make_unique<Net>();
    if (std::unique_ptr<Attempt> a = takeAttempt(port)) {
        if (!a->link) {
            openErrors_[port] = a->error;
            return -1;
        }
        n->link = std::move(a->link);
    } else {
        n->link = std::make_unique<NetLink>(*address);
        std::string error;
        if (!n->link->open(error)) {
            openErrors_[port] = error;
            return -1;  // refused, unreachable, no answer in time: like a busy device
        }
    }
    net_[port] = std::move(n);
    return 0;
}

QtSerialLib::Open* QtSerialLib::find(int port) {
    auto it = open_.find(port);
    if (it == open_.end()) {
        return nullptr;
    }
    Open& o = *it->second;
    if (!o.dead && !o.port->isOpen()) {
        o.dead = true;
    }
    if (o.dead) {
        o.markDead();
        return nullptr;
    }
    return &o;
}

int QtSerialLib::sio_open(int port) {
    openErrors_.erase(port);
    if (open_.count(port) != 0 || net_.count(port) != 0) {
        openErrors_[port] = "already open";
        return -1;
    }
    if (looksLikeNetAddress(map_.deviceOf(port))) {
        return netOpen(port, map_.deviceOf(port));
    }
    const TerminalInfo device = inspectTerminal(map_.deviceOf(port));
    if (!device.terminal) {
        if (!map_.deviceOf(port).empty()) {
            openErrors_[port] = map_.deviceOf(port) + ": not a serial device (or gone)";
        }
        return -1;  // not a serial line: never opened
    }
    for (const auto& entry : open_) {
        const Open& other = *entry.second;
#ifndef Q_OS_WIN
        const bool same = other.device.rdev == device.rdev;
#else
        const bool same = other.device.canonical == device.canonical;
#endif
        if (!other.dead && same) {
            openErrors_[port] = device.canonical + ": open under another number";
            return -1;  // the same device under another number
        }
    }
    auto o = std::make_unique<Open>();
    o->device = device;
    o->port = std::make_unique<QSerialPort>();
    o->port->setPortName(QString::fromStdString(device.canonical));
    if (!o->port->open(QIODevice::ReadWrite)) {
        const std::string holder = serialdev::lockHolder(device.canonical);
        openErrors_[port] =
            device.canonical + ": " +
            (!holder.empty() ? "held by " + holder : o->port->errorString().toStdString());
        return -1;  // held by another program (lock file, TIOCEXCL) or refused
    }
#ifndef Q_OS_WIN
    // The node may have been replaced between the check and the open.
    struct stat st {};
    const int fd = o->fd();
    if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode) ||
        static_cast<std::uint64_t>(st.st_rdev) != device.rdev) {
        o->port->close();
        return -1;
    }
    stopQtReading(*o->port);
#endif
    Open* raw = o.get();
    QObject::connect(o->port.get(), &QSerialPort::errorOccurred, o->port.get(),
                     [raw](QSerialPort::SerialPortError e) {
                         if (e != QSerialPort::ResourceError && e != QSerialPort::ReadError) {
                             return;
                         }
#ifndef Q_OS_WIN
                         stopQtReading(*raw->port);
                         if (hungUp(raw->fd())) {
                             raw->dead = true;  // closed at the next call, outside Qt's stack
                         }
#else
                         if (e == QSerialPort::ResourceError) {
                             raw->dead = true;
                         }
#endif
                     });
    open_[port] = std::move(o);
    return 0;
}

int QtSerialLib::sio_close(int port) {
    if (net_.erase(port) != 0) {
        return 0;
    }
    auto it = open_.find(port);
    if (it == open_.end()) {
        return -1;
    }
    if (it->second->port->isOpen()) {
        it->second->port->close();
    }
    open_.erase(it);
    return 0;
}

int QtSerialLib::sio_ioctl(int port, int baudCode, int mode) {
    if (net_.count(port) != 0) {
        return netIoctl(port, baudCode, mode);
    }
    Open* o = find(port);
    const std::int32_t rate = BaudRateOfCode(baudCode);
    if (!o || rate <= 0 || (mode & ~0x3F) != 0) {
        return -1;
    }
    QSerialPort::Parity parity = QSerialPort::NoParity;
    switch (mode & 0x38) {
        case 0:
            parity = QSerialPort::NoParity;
            break;
        case 8:
            parity = QSerialPort::OddParity;
            break;
        case 24:
            parity = QSerialPort::EvenParity;
            break;
        default:
            return -1;
    }
    const auto dataBits = static_cast<QSerialPort::DataBits>(QSerialPort::Data5 + (mode & 3));
    const auto stopBits = (mode & 4) != 0 ? QSerialPort::TwoStop : QSerialPort::OneStop;
    QSerialPort& p = *o->port;
    const bool pty = o->device.pty;
    p.clearError();
    if (!settled(p.setDataBits(dataBits), p, pty) || !settled(p.setStopBits(stopBits), p, pty) ||
        !settled(p.setParity(parity), p, pty) || o->dead) {
        return -1;
    }
    // The rate last, so nothing after it rewrites the line speed.
    const bool qtSet = p.setBaudRate(rate);
    if (o->dead) {
        return -1;
    }
#ifndef Q_OS_WIN
    // Check what the driver holds; where Qt could not set the rate, set it on the handle.
    const auto wanted = static_cast<std::uint32_t>(rate);
    std::uint32_t actual = 0;
    if (ttyReadRate(o->fd(), actual)) {
        if (rateHeld(actual, wanted)) {
            return 0;
        }
        return ttySetRate(o->fd(), wanted) && ttyReadRate(o->fd(), actual) &&
                       rateHeld(actual, wanted)
                   ? 0
                   : -1;
    }
#endif
    return qtSet ? 0 : -1;
}

int QtSerialLib::sio_flowctrl(int port, int mode) {
    if (net_.count(port) != 0) {
        Net* n = findNet(port);
        const std::uint8_t value = mode == 0    ? rfc2217::CONTROL_NO_FLOW
                                   : mode == 3  ? rfc2217::CONTROL_HARDWARE
                                   : mode == 12 ? rfc2217::CONTROL_XON_XOFF
                                                : 0;
        return n && value != 0 && n->link->control(value) ? 0 : -1;
    }
    Open* o = find(port);
    if (!o) {
        return -1;
    }
    QSerialPort::FlowControl flow = QSerialPort::NoFlowControl;
    switch (mode) {
        case 0:
            flow = QSerialPort::NoFlowControl;
            break;
        case 3:
            flow = QSerialPort::HardwareControl;
            break;
        case 12:
            flow = QSerialPort::SoftwareControl;
            break;
        default:
            return -1;  // QSerialPort has no mixed modes
    }
    return o->port->setFlowControl(flow) && !o->dead ? 0 : -1;
}

int QtSerialLib::sio_DTR(int port, int mode) {
    if (net_.count(port) != 0) {
        Net* n = findNet(port);
        return n && n->link->control(mode != 0 ? rfc2217::CONTROL_DTR_ON : rfc2217::CONTROL_DTR_OFF)
                   ? 0
                   : -1;
    }
    Open* o = find(port);
    if (!o) {
        return -1;
    }
    o->port->clearError();
    const bool ok = o->port->setDataTerminalReady(mode != 0);
    return settled(ok, *o->port, o->device.pty) && !o->dead ? 0 : -1;
}

int QtSerialLib::sio_RTS(int port, int mode) {
    if (net_.count(port) != 0) {
        Net* n = findNet(port);
        return n && n->link->control(mode != 0 ? rfc2217::CONTROL_RTS_ON : rfc2217::CONTROL_RTS_OFF)
                   ? 0
                   : -1;
    }
    Open* o = find(port);
    if (!o) {
        return -1;
    }
    o->port->clearError();
    const bool ok = o->port->setRequestToSend(mode != 0);
    return settled(ok, *o->port, o->device.pty) && !o->dead ? 0 : -1;
}

std::int32_t QtSerialLib::sio_getbaud(int port) {
    if (net_.count(port) != 0) {
        // Only a rate the server confirmed; a raw TCP line's rate is not known here.
        Net* n = findNet(port);
        return n && n->link->confirmedLine()
                   ? static_cast<std::int32_t>(n->link->confirmedLine()->baud)
                   : -1;
    }
    Open* o = find(port);
    if (!o) {
        return -1;
    }
#ifndef Q_OS_WIN
    std::uint32_t actual = 0;
    if (ttyReadRate(o->fd(), actual)) {
        return actual > static_cast<std::uint32_t>(INT32_MAX) ? -1
                                                              : static_cast<std::int32_t>(actual);
    }
#endif
    return o->port->baudRate();
}

int QtSerialLib::sio_GetWriteTimeouts(int port, std::int32_t& ms) {
    if (net_.count(port) != 0) {
        Net* n = findNet(port);
        if (n) {
            ms = n->writeTimeout;
        }
        return n ? 0 : -1;
    }
    Open* o = find(port);
    if (!o) {
        return -1;
    }
    ms = o->writeTimeout;
    return 0;
}

int QtSerialLib::sio_SetWriteTimeouts(int port, std::int32_t ms) {
    if (net_.count(port) != 0) {
        Net* n = findNet(port);
        if (n) {
            n->writeTimeout = ms;
        }
        return n ? 0 : -1;
    }
    Open* o = find(port);
    if (!o) {
        return -1;
    }
    o->writeTimeout = ms;
    return 0;
}

int QtSerialLib::sio_write(int port, const std::uint8_t* buf, int len) {
    if (net_.count(port) != 0) {
        Net* n = findNet(port);
        return n ? n->link->write(buf, len, std::max<std::int32_t>(n->writeTimeout, 0)) : -1;
    }
    Open* o = find(port);
    if (!o || len < 0 || (len > 0 && buf == nullptr)) {
        return -1;
    }
    if (len == 0) {
        return 0;
    }
    const qint64 timeout = std::max<std::int32_t>(o->writeTimeout, 0);
    QElapsedTimer clock;
    clock.start();
#ifndef Q_OS_WIN
    const int fd = o->fd();
    int done = 0;
    bool failed = false;
    while (done < len) {
        const ssize_t w = ::write(fd, buf + done, static_cast<std::size_t>(len - done));
        if (w > 0) {
            done += static_cast<int>(w);
            continue;
        }
        if (w < 0 && errno == EINTR) {
            continue;
        }
        if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            failed = true;
            break;
        }
        // The driver's queue is full: wait for room, but not beyond the write timeout.
        const qint64 left = timeout - clock.elapsed();
        if (left <= 0) {
            break;
        }
        pollfd p{fd, POLLOUT, 0};
        const int r = ::poll(&p, 1, static_cast<int>(left));
        if (r < 0 && errno == EINTR) {
            continue;
        }
        if (r <= 0) {
            break;
        }
        if ((p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
            failed = true;
            break;
        }
    }
    if (failed && hungUp(fd)) {
        o->markDead();
    }
    return failed && done == 0 ? -1 : done;
#else
    QSerialPort& p = *o->port;
    if (p.write(reinterpret_cast<const char*>(buf), len) != len) {
        p.clear(QSerialPort::Output);
        return -1;
    }
    while (p.bytesToWrite() > 0) {
        const qint64 left = timeout - clock.elapsed();
        if (left <= 0 || !p.waitForBytesWritten(static_cast<int>(left))) {
            break;
        }
    }
    const qint64 unsent = p.bytesToWrite();
    if (unsent > 0) {
        p.clear(QSerialPort::Output);  // what did not go in time is not sent later either
    }
    p.clearError();
    return static_cast<int>(len - unsent);
#endif
}

int QtSerialLib::sio_read(int port, std::uint8_t* buf, int len) {
    if (net_.count(port) != 0) {
        // Bytes that came before a break are still delivered; then every call fails.
        return net_[port]->link->read(buf, len);
    }
    Open* o = find(port);
    if (!o || len < 0 || (len > 0 && buf == nullptr)) {
        return -1;
    }
    if (len == 0) {
        return 0;
    }
    QSerialPort& p = *o->port;
#ifndef Q_OS_WIN
    int got = 0;
    // Bytes QSerialPort took in while it waited on the handle come first.
    if (p.bytesAvailable() > 0) {
        got = static_cast<int>(std::max<qint64>(p.read(reinterpret_cast<char*>(buf), len), 0));
        stopQtReading(p);
    }
    const int fd = o->fd();
    while (got < len) {
        // The handle is non-blocking and the line raw with VMIN 0: a read never waits.
        const ssize_t r = ::read(fd, buf + got, static_cast<std::size_t>(len - got));
        if (r > 0) {
            got += static_cast<int>(r);
            continue;
        }
        if (r < 0 && errno == EINTR) {
            continue;
        }
        const bool nothing = r == 0 || errno == EAGAIN || errno == EWOULDBLOCK;
        if (got == 0) {
            // A hung-up line reads as "nothing" for ever; only poll tells it apart.
            const bool gone = hungUp(fd);
            if (gone) {
                o->markDead();
            }
            if (gone || !nothing) {
                return -1;
            }
        }
        break;
    }
    return got;
#else
    if (p.bytesAvailable() == 0) {
        p.waitForReadyRead(0);
        p.clearError();
    }
    const qint64 r = p.read(reinterpret_cast<char*>(buf), len);
    if (o->dead) {
        o->markDead();
    }
    return r < 0 ? -1 : static_cast<int>(r);
#endif
}

int QtSerialLib::netIoctl(int port, int baudCode, int mode) {
    Net* n = findNet(port);
    const std::int32_t rate = BaudRateOfCode(baudCode);
    if (!n || rate <= 0 || (mode & ~0x3F) != 0) {
        return -1;
    }
    rfc2217::Line line;
    line.baud = static_cast<std::uint32_t>(rate);
    line.dataBits = static_cast<std::uint8_t>(5 + (mode & 3));
    line.stop = (mode & 4) != 0 ? rfc2217::StopSize::Two : rfc2217::StopSize::One;
    switch (mode & 0x38) {
        case 0:
            line.parity = rfc2217::Parity::None;
            break;
        case 8:
            line.parity = rfc2217::Parity::Odd;
            break;
        case 24:
            line.parity = rfc2217::Parity::Even;
            break;
        default:
            return -1;
    }
    NetLink& link = *n->link;
    if (!link.setsLine()) {
        if (!n->noted) {
            n->noted = true;
            const char parity = line.parity == rfc2217::Parity::None  ? 'N'
                                : line.parity == rfc2217::Parity::Odd ? 'O'
                                                                      : 'E';
            std::cerr << link.address().url()
                      << ": raw TCP, the line settings are the server's own: " << line.baud << " "
                      << int(line.dataBits) << parity
                      << (line.stop == rfc2217::StopSize::Two ? "2" : "1") << " was not set"
                      << std::endl;
        }
        return 0;
    }
    std::string error;
    if (!link.setLine(line, error)) {
        return -1;
    }
    // Whatever the server took in at the old settings is noise now.
    link.purge(rfc2217::PURGE_RECEIVE);
    return 0;
}
