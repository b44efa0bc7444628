// SPDX-License-Identifier: GPL-3.0-or-later
#include "serial/netlink.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <QTcpSocket>
#include <algorithm>

namespace {

// Carries a serial line over a TCP socket, either raw or through Telnet with RFC 2217 com-port
// control. Incoming bytes take one path: pump reads the socket, lets codec_ (present only for
// Telnet) separate data from negotiation, and appends the data to rx_, where read takes it from
// rxStart_ on. Server answers end up in answers_ through handleMessages, and setLine waits for
// them there. The calls block in short waits instead of using signals, so state advances only
// while one of them runs. Once pump has seen the connection end, lost_ stays set until close.
constexpr char kSignature[] = "tm60e";
// The backlog that write tolerates in the socket after its timeout; anything above it counts as a
// failed write.
constexpr qint64 kMaxUnsent = 64 * 1024;

std::string connectError(const QTcpSocket& s, int connectMs) {
    switch (s.error()) {
        case QAbstractSocket::ConnectionRefusedError:
            return "connection refused";
        case QAbstractSocket::HostNotFoundError:
            return "host not found";
        case QAbstractSocket::SocketTimeoutError:
            // std::to_string prints six decimals, so 2500 ms becomes "2.500000" and is cut to
            // "2.5".
            return "no answer within " + std::to_string(connectMs / 1000.0).substr(0, 3) + " s";
        case QAbstractSocket::NetworkError:
            return "network unreachable";
        default:
            return s.errorString().toStdString();
    }
}

// Takes the raw byte rather than the enum because a server may answer with a value the enum does
// not name; 9 then reads "code 9".
std::string parityText(std::uint8_t p) {
    switch (static_cast<rfc2217::Parity>(p)) {
        case rfc2217::Parity::None:
            return "none";
        case rfc2217::Parity::Odd:
            return "odd";
        case rfc2217::Parity::Even:
            return "even";
        case rfc2217::Parity::Mark:
            return "mark";
        case rfc2217::Parity::Space:
            return "space";
        default:
            return "code " + std::to_string(p);
    }
}

std::string stopText(std::uint8_t s) {
    switch (static_cast<rfc2217::StopSize>(s)) {
        case rfc2217::StopSize::One:
            return "1";
        case rfc2217::StopSize::Two:
            return "2";
        case rfc2217::StopSize::OneAndHalf:
            return "1.5";
        default:
            return "code " + std::to_string(s);
    }
}

}  // namespace

NetLink::NetLink(NetAddress address) : address_(std::move(address)) {}

NetLink::~NetLink() {
    close();
}

// A lost connection counts as closed here although socket_ still exists. The object is kept so
// that read can hand out what had already arrived.
bool NetLink::isOpen() const {
    return socket_ != nullptr && !lost_;
}

// Returns the object to its state before open and may be called at any time, also twice. The codec
// goes too, since its negotiation state belongs to one connection. abort discards bytes not yet
// sent.
void NetLink::close() {
    if (socket_) {
        socket_->abort();
        socket_.reset();
    }
    codec_.reset();
    rx_.clear();
    rxStart_ = 0;
    lost_ = false;
    answers_ = {};
    confirmed_.reset();
    lineState_ = 0;
    modemState_ = 0;
    signature_.clear();
}

bool NetLink::open(std::string& error, int connectMs) {
    close();
    socket_ = std::make_unique<QTcpSocket>();
    // Together with the limit in pump this bounds memory: when rx_ is full the socket's own buffer
    // fills, Qt stops reading, and TCP makes the server slow down.
    socket_->setReadBufferSize(static_cast<qint64>(kMaxBuffered));
    socket_->connectToHost(QString::fromStdString(address_.host), address_.port);
    if (!socket_->waitForConnected(connectMs)) {
        error = address_.url() + ": " + connectError(*socket_, connectMs);
        close();
        return false;
    }
    // Frames are small and a reply is awaited after each: do not hold them back.
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // A raw connection has nothing to negotiate. codec_ stays null, and that is how pump and write
    // tell the two kinds apart.
    if (address_.kind == NetAddress::Kind::RawTcp) {
        return true;
    }
    codec_ = std::make_unique<TelnetCodec>(TelnetCodec::Role::Client);
    sendRaw(codec_->start());
    QElapsedTimer clock;
    clock.start();
    // One wait may bring only part of the negotiation, so the state is checked again after each,
    // with the time that is left. WantYes means our request is still unanswered.
    while (codec_->comPort() == TelnetCodec::State::WantYes && !lost_) {
        const qint64 left = kAnswerTimeoutMs - clock.elapsed();
        if (left <= 0) {
            break;
        }
        waitForInput(static_cast<int>(left));
    }
    if (codec_->comPort() != TelnetCodec::State::Yes) {
        // The message has to be built before close, which clears both lost_ and codec_. A closed
        // connection is named first, then a refusal, and silence last.
        error = address_.url() + ": " +
                (lost_ ? std::string("the server closed the connection")
                 : codec_->comPort() == TelnetCodec::State::No
                     ? std::string("the server does not take RFC 2217 com-port control "
                                   "(for a raw TCP port use tcp://)")
                     : std::string("no Telnet answer from the server (for a raw TCP port use "
                                   "tcp://)"));
        close();
        return false;
    }
    return true;
}

// Queues the bytes and pushes out what the system takes at once, without waiting. No failure is
// reported here; a broken connection shows in the next pump.
void NetLink::sendRaw(const ByteArray& bytes) {
    if (socket_ && !bytes.empty()) {
        socket_->write(reinterpret_cast<const char*>(bytes.data()),
                       static_cast<qint64>(bytes.size()));
        socket_->flush();
    }
}

// Moves what the socket holds into rx_ without blocking, answers the Telnet side and notes a
// closed connection. The other methods rely on it to keep lost_ and answers_ current.
void NetLink::pump() {
    if (!socket_) {
        return;
    }
    // What is already read goes first, so the buffer never moves more than it holds.
    if (rxStart_ > 0 && rxStart_ == rx_.size()) {
        rx_.clear();
        rxStart_ = 0;
    }
    // The limit is tested before each read of up to 4096 bytes, so raw data can pass it by less
    // than one such block.
    while (rx_.size() - rxStart_ < kMaxBuffered && socket_->bytesAvailable() > 0) {
        const QByteArray in = socket_->read(4096);
        if (in.isEmpty()) {
            break;
        }
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(in.constData());
        if (codec_) {
            ByteArray reply;
            codec_->receive(bytes, static_cast<std::size_t>(in.size()), rx_, reply);
            // Negotiation replies leave before the next block is read, and the messages of this
            // block are handled while codec_ still has just these queued.
            sendRaw(reply);
            handleMessages();
        } else {
            rx_.insert(rx_.end(), bytes, bytes + in.size());
        }
    }
    // Tested after the reading, so bytes that came just before the server closed are taken in
    // first.
    if (socket_->state() != QAbstractSocket::ConnectedState) {
        lost_ = true;
    }
}

// True means that the socket had bytes, not that rx_ grew: they may have been negotiation only.
// Callers therefore test their own condition in a loop.
bool NetLink::waitForInput(int ms) {
    pump();
    if (lost_ || !socket_) {
        return false;
    }
    // waitForReadyRead waits for bytes beyond those the socket holds: take those first.
    if (socket_->bytesAvailable() > 0) {
        return true;
    }
    // Qt takes a negative time as no limit, so it is raised to 0.
    const bool got = socket_->waitForReadyRead(std::max(ms, 0));
    pump();
    return got;
}

void NetLink::handleMessages() {
    auto& queue = codec_->comPortMessages();
    while (!queue.empty()) {
        // Moved out before pop_front, which destroys the queue's element.
        const TelnetCodec::ComPortMessage m = std::move(queue.front());
        queue.pop_front();
        const std::uint8_t first = m.payload.empty() ? 0 : m.payload[0];
        switch (m.command) {
            case rfc2217::SERVER + rfc2217::SIGNATURE:
                // The reply leaves out the closing zero of the array, so only the five characters
                // go out.
                if (m.payload.empty()) {
                    // The server asks who we are.
                    sendRaw(TelnetCodec::comPort(
                        rfc2217::SIGNATURE,
                        ByteArray(kSignature, kSignature + sizeof kSignature - 1)));
                } else {
                    signature_.assign(m.payload.begin(), m.payload.end());
                }
                break;
            // A server answers with the client's command number plus SERVER, and the payload holds
            // the value now in force, which setLine compares with its request.
            case rfc2217::SERVER + rfc2217::SET_BAUDRATE:
                answers_.baud = rfc2217::baudOf(m.payload);
                break;
            case rfc2217::SERVER + rfc2217::SET_DATASIZE:
                answers_.dataBits = first;
                break;
            case rfc2217::SERVER + rfc2217::SET_PARITY:
                answers_.parity = first;
                break;
            case rfc2217::SERVER + rfc2217::SET_STOPSIZE:
                answers_.stop = first;
                break;
            case rfc2217::SERVER + rfc2217::NOTIFY_LINESTATE:
                lineState_ = first;
                break;
            case rfc2217::SERVER + rfc2217::NOTIFY_MODEMSTATE:
                modemState_ = first;
                break;
            default:
                break;  // control and purge answers, flow-control hints: nothing to act on
        }
    }
}

// Succeeds only when the server has confirmed all four values exactly as asked. Sending them is
// not enough, because a server may answer with another value that it uses instead.
bool NetLink::setLine(const rfc2217::Line& line, std::string& error, int waitMs) {
    if (!isOpen()) {
        error = address_.url() + ": not connected";
        return false;
    }
    if (!setsLine()) {
        error = address_.url() + ": raw TCP, the line settings are the server's own";
        return false;
    }
    // Empties all four answers, so that values from an earlier call cannot make this one look
    // complete.
    answers_ = {};
    ByteArray out = TelnetCodec::comPort(rfc2217::SET_BAUDRATE, rfc2217::baudPayload(line.baud));
    for (const ByteArray& part :
         {TelnetCodec::comPort(rfc2217::SET_DATASIZE, {line.dataBits}),
          TelnetCodec::comPort(rfc2217::SET_PARITY, {static_cast<std::uint8_t>(line.parity)}),
          TelnetCodec::comPort(rfc2217::SET_STOPSIZE, {static_cast<std::uint8_t>(line.stop)})}) {
        out.insert(out.end(), part.begin(), part.end());
    }
    // The four commands go out in one write, and their answers may come back in any order or in
    // pieces.
    sendRaw(out);
    auto complete = [&] {
        return answers_.baud && answers_.dataBits && answers_.parity && answers_.stop;
    };
    QElapsedTimer clock;
    clock.start();
    while (!complete() && !lost_) {
        const qint64 left = waitMs - clock.elapsed();
        if (left <= 0) {
            break;
        }
        waitForInput(static_cast<int>(left));
    }
    if (lost_) {
        error = address_.url() + ": the server closed the connection";
        return false;
    }
    if (!complete()) {
        error = address_.url() + ": the server did not confirm the line settings";
        return false;
    }
    // Collects every difference, each with a closing comma. Asked for 9600 and answered 19200, it
    // holds " rate 19200 instead of 9600," and the last comma is dropped below.
    std::string wrong;
    if (*answers_.baud != line.baud) {
        wrong += " rate " + std::to_string(*answers_.baud) + " instead of " +
                 std::to_string(line.baud) + ",";
    }
    if (*answers_.dataBits != line.dataBits) {
        wrong += " " + std::to_string(*answers_.dataBits) + " data bits instead of " +
                 std::to_string(line.dataBits) + ",";
    }
    if (*answers_.parity != static_cast<std::uint8_t>(line.parity)) {
        wrong += " parity " + parityText(*answers_.parity) + " instead of " +
                 parityText(static_cast<std::uint8_t>(line.parity)) + ",";
    }
    if (*answers_.stop != static_cast<std::uint8_t>(line.stop)) {
        wrong += " " + stopText(*answers_.stop) + " stop bits instead of " +
                 stopText(static_cast<std::uint8_t>(line.stop)) + ",";
    }
    if (!wrong.empty()) {
        wrong.pop_back();
        error = address_.url() + ": the server set" + wrong;
        return false;
    }
    confirmed_ = line;
    return true;
}

// True means the request was sent, or that the line is raw and has no such control. The server's
// answer is not awaited.
bool NetLink::control(std::uint8_t value) {
    if (!isOpen()) {
        return false;
    }
    if (setsLine()) {
        sendRaw(TelnetCodec::comPort(rfc2217::SET_CONTROL, {value}));
    }
    return true;
}

void NetLink::purge(std::uint8_t what) {
    if (!isOpen()) {
        return;
    }
    if (setsLine()) {
        sendRaw(TelnetCodec::comPort(rfc2217::PURGE_DATA, {what}));
    }
    // Received bytes on this side are dropped too, unless only the sending side is purged. pump
    // runs first so that bytes still waiting in the socket go with them; what is on its way can
    // still arrive afterwards.
    if (what != rfc2217::PURGE_TRANSMIT) {
        pump();
        rx_.clear();
        rxStart_ = 0;
    }
}

// Returns len or -1, never a part.
int NetLink::write(const std::uint8_t* data, int len, int timeoutMs) {
    if (!isOpen() || len < 0 || (len > 0 && data == nullptr)) {
        return -1;
    }
    if (len == 0) {
        return 0;
    }
    const std::size_t n = static_cast<std::size_t>(len);
    // Telnet doubles a data byte of 0xFF, so wire can be longer than len; the caller is told len,
    // its own count.
    const ByteArray wire = codec_ ? codec_->encode(data, n) : ByteArray(data, data + n);
    if (socket_->write(reinterpret_cast<const char*>(wire.data()),
                       static_cast<qint64>(wire.size())) != static_cast<qint64>(wire.size())) {
        pump();
        return -1;
    }
    QElapsedTimer clock;
    clock.start();
    // Running out of time is not an error by itself. An 8-byte frame still queued at the timeout
    // is reported as written.
    while (socket_->bytesToWrite() > 0 && socket_->state() == QAbstractSocket::ConnectedState) {
        const qint64 left = timeoutMs - clock.elapsed();
        if (left <= 0 || !socket_->waitForBytesWritten(static_cast<int>(left))) {
            break;
        }
    }
    pump();
    if (lost_ || socket_->bytesToWrite() > kMaxUnsent) {
        return -1;
    }
    // What is still queued goes out after the bytes before it: TCP keeps the order.
    return len;
}

// Returns 0 when nothing has come yet and -1 once the connection is lost and rx_ is used up. It
// tests socket_ and not isOpen, so the last bytes can still be read after a loss.
int NetLink::read(std::uint8_t* buf, int len) {
    if (!socket_ || len < 0 || (len > 0 && buf == nullptr)) {
        return -1;
    }
    pump();
    const std::size_t have = rx_.size() - rxStart_;
    if (have == 0) {
        return lost_ ? -1 : 0;
    }
    const std::size_t n = std::min(have, static_cast<std::size_t>(len));
    std::copy_n(rx_.begin() + static_cast<std::ptrdiff_t>(rxStart_), n, buf);
    // Reading moves an offset instead of erasing: 10 bytes read 4 at a time put rxStart_ at 4,
    // then 8, and the last 2 reset both.
    rxStart_ += n;
    if (rxStart_ == rx_.size()) {
        rx_.clear();
        rxStart_ = 0;
    }
    return static_cast<int>(n);
}

// Waits for data proper, so it goes on when a wait brought negotiation only. With ms at 0 it just
// pumps once and looks.
bool NetLink::waitForData(int ms) {
    QElapsedTimer clock;
    clock.start();
    pump();
    while (rx_.size() == rxStart_ && !lost_ && socket_) {
        const qint64 left = ms - clock.elapsed();
        if (left <= 0) {
            break;
        }
        waitForInput(static_cast<int>(left));
    }
    return rx_.size() > rxStart_;
}
