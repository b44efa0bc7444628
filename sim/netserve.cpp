// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/netserve.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <QTcpSocket>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "sim/ttyline.h"

namespace {

// Lends a terminal device to one TCP client at a time, either raw or, when codec_ is set, over
// telnet with the com-port option. Client bytes pass from onClientReadable through toLine into
// waiting_, and pumpLine writes them to the device in bursts no faster than the line would carry
// them; device bytes go straight back through sendToClient. The device is open only while a client
// is connected. dropClient clears what belonged to that client and works out when the module's
// last answer is over, and until then the next client's settings are held back from the terminal.
constexpr char kSignature[] = "tm60e-sim";
// After the line has carried a client's last bytes, the module's answer to the last of them
// has gone out within one reply's time and this margin (it answers as it hears).
constexpr std::size_t kAnswerBytes = 9;
constexpr std::int64_t kAnswerMarginUs = 20000;

// Gives the com-port option's code for a parity, for the answer to SET_PARITY.
std::uint8_t parityCode(SimParity p) {
    switch (p) {
        case SimParity::Odd:
            return static_cast<std::uint8_t>(rfc2217::Parity::Odd);
        case SimParity::Even:
            return static_cast<std::uint8_t>(rfc2217::Parity::Even);
        case SimParity::None:
            break;
    }
    return static_cast<std::uint8_t>(rfc2217::Parity::None);
}

// A terminal sets 1.5 stop bits as 2 (see setTtyLine): the answer says what was set.
std::uint8_t stopCode(SimStopBits s) {
    return static_cast<std::uint8_t>(s == SimStopBits::One ? rfc2217::StopSize::One
                                                           : rfc2217::StopSize::Two);
}

}  // namespace

// Only stores the settings and wires the signals: the device stays closed until a client connects.
// lineTimer_ is single-shot because pumpLine decides on each run whether another is needed, and
// precise because its waits are often just a few milliseconds.
NetServe::NetServe(NetAddress::Kind kind, QString device, const SimLineSettings& ownLine,
                   QObject* parent)
    : QObject(parent), kind_(kind), device_(std::move(device)), ownLine_(ownLine), line_(ownLine) {
    connect(&server_, &QTcpServer::newConnection, this, &NetServe::onNewConnection);
    clock_.start();
    lineTimer_.setSingleShot(true);
    lineTimer_.setTimerType(Qt::PreciseTimer);
    connect(&lineTimer_, &QTimer::timeout, this, &NetServe::pumpLine);
}

NetServe::~NetServe() {
    if (client_) {
        // The socket is a child of server_ and can still report its end while server_ is
        // destroyed. Without this, that signal would run dropClient on members that are already
        // gone.
        client_->disconnect(this);
    }
    // The notifier goes before the descriptor it watches is closed.
    deviceNotifier_.reset();
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

// On failure the reason is kept in error_. Port 0 lets the system choose a port, and url() then
// shows the one chosen.
bool NetServe::listen(const QHostAddress& address, std::uint16_t port) {
    if (!server_.listen(address, port)) {
        error_ = server_.errorString();
        return false;
    }
    return true;
}

std::string NetServe::url() const {
    NetAddress a;
    a.kind = kind_;
    a.host = server_.serverAddress().toString().toStdString();
    a.port = server_.serverPort();
    return a.url();
}

void NetServe::onNewConnection() {
    // One signal can stand for several waiting connections, so all are taken; each later one that
    // arrives here replaces the one before it.
    while (QTcpSocket* s = server_.nextPendingConnection()) {
        const QString peer =
            s->peerAddress().toString() + QStringLiteral(":") + QString::number(s->peerPort());
        if (client_) {
            // One line, one user: the newcomer takes it. A tool that closes and opens the port
            // again (a scan does, at every rate) may be back before its old connection's end
            // has been seen here.
            dropClient(QStringLiteral("%1 takes over the line").arg(peer));
        }
        // Non-blocking, because onDeviceReadable reads until nothing is left and pumpLine writes
        // until the queue is full; either would otherwise stall the event loop. O_NOCTTY keeps the
        // device from becoming this process's controlling terminal.
        fd_ = ::open(device_.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0) {
            emit note(QStringLiteral("refused %1: %2: %3")
                          .arg(peer, device_, QString::fromLocal8Bit(std::strerror(errno))));
            // None of this socket's signals are connected yet, so aborting it does not lead to
            // dropClient.
            s->abort();
            s->deleteLater();
            continue;
        }
        // Each client starts from the server's own settings, not from what the client before it
        // chose. holding_ must be set before applyLine, which leaves the terminal alone while it
        // is true.
        line_ = ownLine_;
        holding_ = nowUs() < answeredAtUs_;
        applyLine(line_);
        deviceNotifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
        connect(deviceNotifier_.get(), &QSocketNotifier::activated, this,
                &NetServe::onDeviceReadable);
        client_ = s;
        dropped_ = 0;
        droppedToLine_ = 0;
        waiting_.clear();
        s->setReadBufferSize(kMaxUnread);
        // Replies are small, so they are sent at once instead of being gathered into larger
        // packets.
        s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(s, &QTcpSocket::readyRead, this, &NetServe::onClientReadable);
        connect(s, &QTcpSocket::disconnected, this,
                [this, peer] { dropClient(QStringLiteral("%1 left").arg(peer)); });
        emit note(QStringLiteral("client %1 connected, line at %2")
                      .arg(peer, QString::fromStdString(describeLine(line_))));
        if (kind_ == NetAddress::Kind::Rfc2217) {
            // Negotiation belongs to one connection, so each client gets a fresh codec. Its
            // opening bytes need client_, which is why this comes after the socket is stored.
            codec_ = std::make_unique<TelnetCodec>(TelnetCodec::Role::Server);
            sendToClient(codec_->start());
        }
        if (holding_) {
            // Arms the timer that ends the hold. Otherwise the settings would not reach the
            // terminal until the client sent data.
            pumpLine();
        }
    }
}

void NetServe::dropClient(const QString& why) {
    if (dropped_ > 0) {
        emit note(QStringLiteral("%1 byte(s) for the client dropped: it did not read them")
                      .arg(dropped_));
        dropped_ = 0;
    }
    // What it sent and the line has not carried yet goes with it, so the module answers the
    // next client, not this one.
    if (droppedToLine_ + waiting_.size() > 0) {
        emit note(QStringLiteral("%1 byte(s) from the client dropped: more than the line carried")
                      .arg(droppedToLine_ + waiting_.size()));
    }
    droppedToLine_ = 0;
    waiting_.clear();
    lineTimer_.stop();
    holding_ = false;
    // Uses line_ while it still holds the leaving client's rate. At 9600 baud with 10 bits a
    // character, 9 bytes take 9375 us, so the answer counts as over 29375 us after the line is
    // free. If the line has been idle for longer, this lies in the past and the next client is not
    // held.
    answeredAtUs_ = lineFreeAtUs_ + wireUs(kAnswerBytes) + kAnswerMarginUs;
    if (client_) {
        // abort() emits disconnected, which would call dropClient again from within itself, so the
        // signals are cut first. deleteLater is needed because this may be running inside a signal
        // of the same socket.
        client_->disconnect(this);
        client_->abort();
        client_->deleteLater();
        client_ = nullptr;
    }
    deviceNotifier_.reset();
    if (fd_ >= 0) {
        // Discards what the terminal has queued in both directions, then leaves it at 50 baud
        // until a later client's settings are applied.
        tcflush(fd_, TCIOFLUSH);
        SimLineSettings parked;
        parked.baud = 50;
        setTtyLine(fd_, parked);
        ::close(fd_);
        fd_ = -1;
    }
    codec_.reset();
    emit note(why);
}

void NetServe::sendToClient(const ByteArray& bytes) {
    if (!client_ || bytes.empty()) {
        return;
    }
    // A chunk that would push the backlog over the limit is dropped whole, so a telnet command is
    // never cut in half. The note is sent for the first loss only; dropClient reports the total.
    if (client_->bytesToWrite() + static_cast<qint64>(bytes.size()) > kMaxUnsent) {
        if (dropped_ == 0) {
            emit note(QStringLiteral("the client does not read: dropping what is sent to it"));
        }
        dropped_ += bytes.size();
        return;
    }
    client_->write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
}

// True means the settings are in force or, during a hold, will be once pumpLine applies line_.
// False means there is no open device or the terminal refused them.
bool NetServe::applyLine(const SimLineSettings& line) {
    // While held the line rests where the last client left it; the settings follow.
    return fd_ >= 0 && (holding_ || setTtyLine(fd_, line));
}

void NetServe::onClientReadable() {
    if (!client_) {
        return;
    }
    const QByteArray in = client_->readAll();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(in.constData());
    ByteArray data;
    if (codec_) {
        ByteArray reply;
        codec_->receive(bytes, static_cast<std::size_t>(in.size()), data, reply);
        sendToClient(reply);
        auto& queue = codec_->comPortMessages();
        while (!queue.empty() && codec_) {
            const TelnetCodec::ComPortMessage m = std::move(queue.front());
            queue.pop_front();
            handleComPort(m);
        }
    } else {
        data.assign(bytes, bytes + in.size());
    }
    // Com-port messages are handled before this, so a rate set ahead of a request in the same
    // chunk already holds for that request.
    toLine(data);
}

// Microseconds since the constructor started clock_; lineFreeAtUs_ and answeredAtUs_ are points on
// this scale.
std::int64_t NetServe::nowUs() const {
    return clock_.nsecsElapsed() / 1000;
}

void NetServe::toLine(const ByteArray& bytes) {
    if (bytes.empty() || fd_ < 0) {
        return;
    }
    // The inner min keeps the unsigned subtraction from wrapping. The front of the chunk is kept
    // and its tail dropped: with room for 10, a chunk of 25 queues 10 and loses 15.
    const std::size_t room = kMaxToLine - std::min(kMaxToLine, waiting_.size());
    const std::size_t taken = std::min(room, bytes.size());
    if (taken < bytes.size()) {
        if (droppedToLine_ == 0) {
            emit note(QStringLiteral(
                "the client sends more than the line carries: dropping what does not fit"));
        }
        droppedToLine_ += bytes.size() - taken;
    }
    waiting_.insert(waiting_.end(), bytes.begin(),
                    bytes.begin() + static_cast<std::ptrdiff_t>(taken));
    // A running timer will call pumpLine anyway, and it will find the new bytes in waiting_.
    if (!lineTimer_.isActive()) {
        pumpLine();
    }
}

// Rounded up: one character of 10 bits at 9600 baud takes 1042 us. A rate of 0 gives 0, which
// means no pacing.
std::int64_t NetServe::wireUs(std::size_t bytes) const {
    const double charUs = line_.baud > 0 ? bitsPerChar(line_) * 1e6 / line_.baud : 0.0;
    return static_cast<std::int64_t>(std::ceil(charUs * static_cast<double>(bytes)));
}

void NetServe::pumpLine() {
    if (fd_ < 0) {
        return;
    }
    const std::int64_t now = nowUs();
    if (holding_) {
        if (now < answeredAtUs_) {
            // The timer counts whole milliseconds, so the wait is rounded up to avoid waking too
            // early: 1500 us becomes 2 ms.
            lineTimer_.start(static_cast<int>((answeredAtUs_ - now + 999) / 1000));
            return;
        }
        // Cleared first, because applyLine does not touch the terminal while holding_ is set.
        holding_ = false;
        applyLine(line_);
        emit note(QStringLiteral("line at %1 for the client")
                      .arg(QString::fromStdString(describeLine(line_))));
    }
    if (waiting_.empty()) {
        return;
    }
    if (now < lineFreeAtUs_) {
        lineTimer_.start(static_cast<int>((lineFreeAtUs_ - now + 999) / 1000));
        return;
    }
    std::size_t done = 0;
    // Only a short burst goes to the terminal at a time; the rest stays in waiting_, where a purge
    // or dropClient can still discard it.
    const std::size_t burst = std::min(kLineBurst, waiting_.size());
    while (done < burst) {
        const ssize_t n = ::write(fd_, waiting_.data() + done, burst - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;  // the line's queue is full: tried again once it has had time
        }
    }
    waiting_.erase(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(done));
    // The module hears a byte once it has crossed, the next after it: nothing more goes before.
    lineFreeAtUs_ = now + wireUs(std::max<std::size_t>(done, 1));
    // When the terminal took nothing, the line still counts as busy for one character, so at a
    // nonzero rate the retry comes after a pause instead of in a tight loop. With nothing left no
    // timer is set, and the next toLine starts the pump again.
    if (!waiting_.empty()) {
        lineTimer_.start(static_cast<int>((lineFreeAtUs_ - now + 999) / 1000));
    }
}

void NetServe::onDeviceReadable() {
    std::uint8_t buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n > 0) {
            // In telnet the byte 0xFF opens a command, so data has to be encoded; a raw client
            // gets it unchanged.
            sendToClient(codec_ ? codec_->encode(buf, static_cast<std::size_t>(n))
                                : ByteArray(buf, buf + n));
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return;
        }
        // End of file or any other read error means the device is gone, and the client is dropped
        // with it.
        dropClient(QStringLiteral("%1: line lost").arg(device_));
        return;
    }
}

// In RFC 2217 the server's codes are the client's plus 100, so SET_BAUDRATE, 1, is answered as
// 101.
void NetServe::answer(std::uint8_t command, const ByteArray& payload) {
    sendToClient(TelnetCodec::comPort(rfc2217::SERVER + command, payload));
}

// Requests for a setting only change want; the answer then reports line_, so the client learns
// what is in force and not what it asked for. A value not handled here, such as mark parity, or an
// empty payload changes nothing and is answered with the current setting.
void NetServe::handleComPort(const TelnetCodec::ComPortMessage& m) {
    const std::uint8_t value = m.payload.empty() ? 0 : m.payload[0];
    const SimLineSettings before = line_;
    SimLineSettings want = line_;
    switch (m.command) {
        case rfc2217::SIGNATURE:
            // An empty payload asks for our signature; one with text is the client giving its own,
            // which gets no answer.
            if (m.payload.empty()) {
                answer(rfc2217::SIGNATURE,
                       ByteArray(kSignature, kSignature + sizeof kSignature - 1));
            }
            return;
        case rfc2217::SET_BAUDRATE:
            // A rate of 0 is the option's way to ask for the current one, so it is answered but
            // not applied.
            if (const auto baud = rfc2217::baudOf(m.payload); baud && *baud != 0) {
                want.baud = *baud;
            }
            break;
        case rfc2217::SET_DATASIZE:
            break;  // a terminal here keeps 8 data bits whatever is asked; the answer says 8
        case rfc2217::SET_PARITY:
            if (value == static_cast<std::uint8_t>(rfc2217::Parity::None)) {
                want.parity = SimParity::None;
            } else if (value == static_cast<std::uint8_t>(rfc2217::Parity::Odd)) {
                want.parity = SimParity::Odd;
            } else if (value == static_cast<std::uint8_t>(rfc2217::Parity::Even)) {
                want.parity = SimParity::Even;
            }
            break;
        case rfc2217::SET_STOPSIZE:
            if (value == static_cast<std::uint8_t>(rfc2217::StopSize::One)) {
                want.stop = SimStopBits::One;
            } else if (value == static_cast<std::uint8_t>(rfc2217::StopSize::Two) ||
                       value == static_cast<std::uint8_t>(rfc2217::StopSize::OneAndHalf)) {
                want.stop = SimStopBits::Two;
            }
            break;
        case rfc2217::PURGE_DATA:
            // Bytes in waiting_ have not reached the terminal, so tcflush cannot discard them. Any
            // value other than receive or transmit purges both directions.
            if (value != rfc2217::PURGE_RECEIVE) {
                waiting_.clear();
            }
            if (fd_ >= 0) {
                tcflush(fd_, value == rfc2217::PURGE_RECEIVE    ? TCIFLUSH
                             : value == rfc2217::PURGE_TRANSMIT ? TCOFLUSH
                                                                : TCIOFLUSH);
            }
            answer(m.command, m.payload);
            return;
        case rfc2217::SET_CONTROL:
        case rfc2217::SET_LINESTATE_MASK:
        case rfc2217::SET_MODEMSTATE_MASK:
            answer(m.command, m.payload);  // taken; a pseudo-terminal has no modem lines
            return;
        default:
            return;
    }
    // Raw TCP never gets here (no codec); the com-port option always sets the device.
    if (!(want == line_) && applyLine(want)) {
        // Updated only after applyLine agrees, since wireUs paces by line_ and the answers below
        // quote it.
        line_ = want;
    }
    switch (m.command) {
        case rfc2217::SET_BAUDRATE:
            answer(m.command, rfc2217::baudPayload(line_.baud));
            break;
        case rfc2217::SET_DATASIZE:
            answer(m.command, {8});
            break;
        case rfc2217::SET_PARITY:
            answer(m.command, {parityCode(line_.parity)});
            break;
        // Only SET_STOPSIZE is left here; the other commands were answered or ignored in the first
        // switch.
        default:
            answer(m.command, {stopCode(line_.stop)});
            break;
    }
    if (!(before == line_)) {
        emit note(
            QStringLiteral("line set to %1").arg(QString::fromStdString(describeLine(line_))));
    }
}
