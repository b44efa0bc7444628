// SPDX-License-Identifier: GPL-3.0-or-later
#include "serial/qtseriallib.h"

#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <cstring>
#include <optional>

#include "line/netlink.h"
#include "line/nettransport.h"
#include "line/serialtransport.h"
#include "line/ttydevice.h"
#include "serial/baudtable.h"

namespace {

// Implements the numbered sio_ port calls on top of PortLink objects, for serial devices and
// network servers alike. sio_open turns a number into a device text through map_, builds the link
// with openNet or openSerial and files it in open_; the other sio_ calls look it up there and
// answer -1 when it is missing. startNetworkPorts can run beforehand to connect network ports in
// background threads, and openNet then collects the result. Recorded reasons for a failed open
// stay in openErrors_ until the next sio_open of that port.
constexpr std::int32_t kDefaultWriteTimeout = 1000;

}  // namespace

// State of one open port. It lives in open_ from a successful sio_open to sio_close, even if the
// link is lost in between, and owns the link.
struct QtSerialLib::Open {
    std::unique_ptr<PortLink> link;
    serialdev::TerminalInfo device;     // a serial device: the node as opened
    std::optional<NetAddress> address;  // a network port: its server
    std::int32_t writeTimeout = kDefaultWriteTimeout;
    ByteArray pending;   // received, not yet asked for
    bool noted = false;  // told once that a raw TCP line keeps the server's settings
};

// One network port's connection attempt at start, in a thread of its own. The link it made
// is handed to the main thread before the thread ends; a failed one is gone with its reason.
struct QtSerialLib::Attempt {
    // The thread writes link and error without a lock, so they may be read only after wait has
    // returned.
    std::unique_ptr<QThread> thread;
    std::unique_ptr<NetLink> link;
    std::string error;
};

QtSerialLib::QtSerialLib(PortMap map) : map_(std::move(map)) {}

// The threads write into their Attempt through a plain pointer, and a QThread must not be
// destroyed while it runs, so each is waited for before the map goes.
QtSerialLib::~QtSerialLib() {
    for (auto& entry : attempts_) {
        entry.second->thread->wait();
    }
}

// Returns without waiting for the connections. Ports that are not network ports, or already have
// an attempt, are skipped, so a second call starts nothing twice.
void QtSerialLib::startNetworkPorts(int budgetMs) {
    for (int port = 1; port <= kHighestPort; ++port) {
        const std::string url = map_.deviceOf(port);
        const auto address = looksLikeNetAddress(url) ? parseNetAddress(url) : std::nullopt;
        if (!address || attempts_.count(port) != 0) {
            continue;
        }
        auto a = std::make_unique<Attempt>();
        // Stays valid when the owning pointer moves into attempts_ below, because the Attempt
        // itself does not move.
        Attempt* raw = a.get();
        a->thread.reset(QThread::create([raw, where = *address, budgetMs] {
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

// Hands an attempt out once. It leaves the map, so a later open of the same port connects afresh.
// The call blocks while the thread is still running.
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

// Empty when no reason was recorded, which also covers some failures, such as a number with no
// device behind it.
std::string QtSerialLib::openError(int port) const {
    const auto it = openErrors_.find(port);
    return it == openErrors_.end() ? std::string() : it->second;
}

bool QtSerialLib::isTerminalDevice(const std::string& path) {
    return serialdev::inspectTerminal(path).terminal;
}

// Text for display: a raw TCP port gets a remark appended, so the result cannot serve as an
// address. Code that opens ports asks map_ directly.
std::string QtSerialLib::deviceOf(int port) const {
    std::string device = map_.deviceOf(port);
    const auto address = parseNetAddress(device);
    if (address && address->kind == NetAddress::Kind::RawTcp) {
        return device + " (raw TCP: the line settings are the server's own)";
    }
    return device;
}

// Gives null for a lost link as well as for an unopened port, so calls that go through it fail
// after a loss while the entry waits for sio_close.
QtSerialLib::Open* QtSerialLib::find(int port) {
    auto it = open_.find(port);
    return it != open_.end() && it->second->link->isOpen() ? it->second.get() : nullptr;
}

std::unique_ptr<PortLink> QtSerialLib::openNet(int port, const std::string& url) {
    const auto address = parseNetAddress(url);
    if (!address) {
        return nullptr;
    }
    for (const auto& entry : open_) {
        const std::optional<NetAddress>& other = entry.second->address;
        if (other && other->host == address->host && other->port == address->port) {
            return nullptr;  // the same server port under another number
        }
    }
    // An attempt from the start is used up here whether it worked or not. Its failure is reported
    // as it is, and only the next open tries a new connection.
    if (std::unique_ptr<Attempt> a = takeAttempt(port)) {
        if (!a->link) {
            openErrors_[port] = a->error;
            return nullptr;
        }
        return std::make_unique<NetTransport>(url, std::move(a->link), clock_);
    }
    auto link = std::make_unique<NetTransport>(url, *address, clock_);
    std::string error;
    if (!link->openAsIs(error)) {
        openErrors_[port] = error;
        return nullptr;  // refused, unreachable, no answer in time: like a busy device
    }
    return link;
}

std::unique_ptr<PortLink> QtSerialLib::openSerial(int port, const std::string& path) {
    if (path.empty()) {
        return nullptr;  // no device behind the number
    }
    const serialdev::TerminalInfo device = serialdev::inspectTerminal(path);
    for (const auto& entry : open_) {
        const Open& other = *entry.second;
#ifndef _WIN32
        // Compares device numbers rather than paths, so a symbolic link to an open device is
        // recognised as the same one.
        const bool same =
            device.terminal && other.device.terminal && other.device.rdev == device.rdev;
#else
        const bool same = device.terminal && other.device.canonical == device.canonical;
#endif
        // A lost link does not block: the device can be opened under another number although the
        // old entry is still there.
        if (same && other.link->isOpen()) {
            openErrors_[port] = device.canonical + ": open under another number";
            return nullptr;
        }
    }
    auto link = std::make_unique<SerialTransport>(path, clock_);
    std::string error;
    if (!link->openAsIs(error)) {
        openErrors_[port] = error;  // not a terminal (never opened), permission, busy, ...
        return nullptr;
    }
    return link;
}

int QtSerialLib::sio_open(int port) {
    openErrors_.erase(port);
    // The entry counts even when its link is lost, so such a port needs sio_close before it can be
    // opened again.
    if (open_.count(port) != 0) {
        openErrors_[port] = "already open";
        return -1;
    }
    const std::string device = map_.deviceOf(port);
    auto o = std::make_unique<Open>();
    if (looksLikeNetAddress(device)) {
        o->link = openNet(port, device);
        o->address = parseNetAddress(device);
    } else {
        o->link = openSerial(port, device);
        if (o->link) {
            // The cast holds because openSerial creates no other kind of link. The stored details
            // are those that later opens are compared with.
            o->device = static_cast<SerialTransport&>(*o->link).device();
        }
    }
    if (!o->link) {
        return -1;
    }
    o->link->setWriteTimeoutMs(kDefaultWriteTimeout);
    open_[port] = std::move(o);
    return 0;
}

// Erasing the entry destroys the link and drops received bytes that were not yet asked for.
int QtSerialLib::sio_close(int port) {
    return open_.erase(port) != 0 ? 0 : -1;
}

int QtSerialLib::sio_ioctl(int port, int baudCode, int mode) {
    Open* o = find(port);
    const std::int32_t rate = BaudRateOfCode(baudCode);
    // Refuses unknown baud codes, whose rate is 0, and any mode bit outside the three fields.
    if (!o || rate <= 0 || (mode & ~LineMode::AllBits) != 0) {
        return -1;
    }
    LineSettings s;
    s.baud = rate;
    // For example, mode 31 is 24 + 4 + 3: even parity, two stop bits and 5 + 3 = 8 data bits.
    s.dataBits = 5 + (mode & LineMode::DataMask);
    s.stopBits = (mode & LineMode::StopMask) == LineMode::Stop2 ? 2 : 1;
    switch (mode & LineMode::ParityMask) {
        case LineMode::ParityNone:
            s.parity = Parity::None;
            break;
        case LineMode::ParityOdd:
            s.parity = Parity::Odd;
            break;
        case LineMode::ParityEven:
            s.parity = Parity::Even;
            break;
        default:
            return -1;
    }
    // A raw TCP line counts as a success although nothing was set; otherwise cComm could not open
    // such a port. The notice appears once for each open.
    if (!o->link->setsLineSettings()) {
        if (!o->noted && o->address) {
            o->noted = true;
            if (notice_) {
                notice_(o->address->url() + ": raw TCP, the line settings are the server's own: " +
                        describe(s) + " was not set");
            }
        }
        return 0;
    }
    std::string error;
    return o->link->setLineSettings(s, error) ? 0 : -1;
}

// mode is matched as a whole, so hardware and software together, 3 + 12 = 15, give -1.
int QtSerialLib::sio_flowctrl(int port, int mode) {
    Open* o = find(port);
    if (!o) {
        return -1;
    }
    switch (mode) {
        case FlowMode::None:
            return o->link->setFlow(PortLink::Flow::None) ? 0 : -1;
        case FlowMode::Hardware:
            return o->link->setFlow(PortLink::Flow::Hardware) ? 0 : -1;
        case FlowMode::Software:
            return o->link->setFlow(PortLink::Flow::Software) ? 0 : -1;
        default:
            return -1;  // no mixed modes
    }
}

int QtSerialLib::sio_DTR(int port, int mode) {
    Open* o = find(port);
    return o && o->link->setDtr(mode != 0) ? 0 : -1;
}

int QtSerialLib::sio_RTS(int port, int mode) {
    Open* o = find(port);
    return o && o->link->setRts(mode != 0) ? 0 : -1;
}

std::int32_t QtSerialLib::sio_getbaud(int port) {
    Open* o = find(port);
    return o ? o->link->lineRate() : -1;
}

int QtSerialLib::sio_GetWriteTimeouts(int port, std::int32_t& ms) {
    Open* o = find(port);
    if (!o) {
        return -1;
    }
    // On failure ms keeps the caller's value, since it is written only here.
    ms = o->writeTimeout;
    return 0;
}

int QtSerialLib::sio_SetWriteTimeouts(int port, std::int32_t ms) {
    Open* o = find(port);
    if (!o) {
        return -1;
    }
    // The value is remembered as given and only the link gets it raised to 0, so
    // sio_GetWriteTimeouts returns exactly what was set.
    o->writeTimeout = ms;
    o->link->setWriteTimeoutMs(std::max<std::int32_t>(ms, 0));
    return 0;
}

int QtSerialLib::sio_write(int port, const std::uint8_t* buf, int len) {
    Open* o = find(port);
    if (!o || len < 0 || (len > 0 && buf == nullptr)) {
        return -1;
    }
    // The count may be smaller than len; cComm::SendData treats that as a failed write.
    return o->link->writeSome(buf, static_cast<std::size_t>(len));
}

int QtSerialLib::sio_read(int port, std::uint8_t* buf, int len) {
    // Looks in open_ directly because find hides a lost link, whose remaining bytes must still be
    // delivered.
    auto it = open_.find(port);
    if (it == open_.end() || len < 0 || (len > 0 && buf == nullptr)) {
        return -1;
    }
    Open& o = *it->second;
    if (len == 0) {
        return o.link->isOpen() ? 0 : -1;
    }
    // Bytes that came before the link was lost are still delivered; then every call fails.
    if (o.pending.empty() &&
        o.link->read(o.pending, clock_.nowMs()) == Transport::ReadStatus::Lost &&
        o.pending.empty()) {
        return -1;
    }
    // The link is read only when pending is empty. With 1500 bytes pending and len 1024, this call
    // gives 1024 and the next one the other 476.
    const std::size_t n = std::min(o.pending.size(), static_cast<std::size_t>(len));
    if (n == 0) {
        return 0;
    }
    std::memcpy(buf, o.pending.data(), n);
    o.pending.erase(o.pending.begin(), o.pending.begin() + static_cast<std::ptrdiff_t>(n));
    return static_cast<int>(n);
}
