// SPDX-License-Identifier: GPL-3.0-or-later
#include "line/netlink.h"

#ifdef _WIN32
#include <unistd.h>
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#ifdef __linux__
#include <linux/sockios.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace {

// Runs a TCP connection to a serial device server, either with the bytes as they are or through a
// Telnet codec with com-port control. Small wrappers hide the differences between Winsock and
// POSIX sockets, so the link code is written once. pump() is the centre: it flushes tx_, reads the
// socket, passes the bytes through the codec into rx_ and handles the com-port answers. The
// waiting calls repeat it through waitForInput() until their condition or deadline is met. open()
// has to come first, and lost_, once set, stays set until close() resets the state.
constexpr char kSignature[] = "tm60e";
// Read per pump at most: a peer that sends faster than we take cannot keep us in one call.
constexpr std::size_t kMaxReadPerPump = 4 * NetLink::kMaxBuffered;

// Milliseconds since the first call, on the monotonic clock.
std::int64_t nowMs() {
    using namespace std::chrono;
    // The value counts from the clock's own epoch, so only the difference between two calls means
    // anything; the deadlines below are built that way.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

#ifdef _WIN32
// Winsock: a socket handle fits in 32 bits, so it keeps the int the link holds; errors in
// errno's terms, so the code below reads the same on both systems.
constexpr int MSG_NOSIGNAL = 0;  // no SIGPIPE here
constexpr int MSG_DONTWAIT = 0;  // the socket is non-blocking already

bool startWinsock() {
    // A local static is initialised once, even with several threads, so WSAStartup() runs a single
    // time and its failure is remembered for later calls.
    static const bool started = [] {
        WSADATA data{};
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

int socketError() {
    switch (::WSAGetLastError()) {
        case WSAEWOULDBLOCK:
            return EWOULDBLOCK;
        case WSAEINTR:
            return EINTR;
        case WSAECONNREFUSED:
            return ECONNREFUSED;
        case WSAENETUNREACH:
            return ENETUNREACH;
        case WSAEHOSTUNREACH:
            return EHOSTUNREACH;
        case WSAETIMEDOUT:
            return ETIMEDOUT;
        case WSAECONNRESET:
            return ECONNRESET;
        default:
            // Codes not listed above become EIO, which flushOut() and pump() take as a lost
            // connection and not as a reason to retry.
            return EIO;
    }
}

int openSocket(int family, int type, int protocol) {
    if (!startWinsock()) {
        return -1;
    }
    const SOCKET s = ::socket(family, type, protocol);
    if (s == INVALID_SOCKET) {
        return -1;
    }
    // Non-blocking mode has to be on before connectSocket(): connect() must return at once for the
    // poll in connectTo() to enforce the deadline.
    u_long nonBlocking = 1;
    ::ioctlsocket(s, FIONBIO, &nonBlocking);
    return static_cast<int>(s);
}

// Returns 0 or an errno value, never -1, like its POSIX twin, so connectTo() can compare the
// result with EINPROGRESS.
int connectSocket(int fd, const sockaddr* address, std::size_t length) {
    if (::connect(static_cast<SOCKET>(fd), address, static_cast<int>(length)) == 0) {
        return 0;
    }
    // A non-blocking connect under way says "would block" here.
    return socketError() == EWOULDBLOCK ? EINPROGRESS : socketError();
}

pollfd pollEntry(int fd, short events) {
    return pollfd{static_cast<SOCKET>(fd), events, 0};
}

int pollSocket(pollfd* fds, unsigned long n, int ms) {
    return ::WSAPoll(fds, n, ms);
}

void closeSocket(int fd) {
    ::closesocket(static_cast<SOCKET>(fd));
}

// send() takes an int length here, so one call is capped at 2^30 bytes; flushOut() loops over what
// remains.
ssize_t sendSome(int fd, const std::uint8_t* data, std::size_t size, int flags) {
    return ::send(static_cast<SOCKET>(fd), reinterpret_cast<const char*>(data),
                  static_cast<int>(std::min<std::size_t>(size, 1 << 30)), flags);
}

ssize_t receiveSome(int fd, std::uint8_t* buf, std::size_t size, int flags) {
    return ::recv(static_cast<SOCKET>(fd), reinterpret_cast<char*>(buf), static_cast<int>(size),
                  flags);
}
#else
int socketError() {
    return errno;
}

int openSocket(int family, int type, int protocol) {
    // Both flags take effect at creation: the socket is never in blocking mode, and a program
    // started by exec does not inherit it.
    return ::socket(family, type | SOCK_NONBLOCK | SOCK_CLOEXEC, protocol);
}

int connectSocket(int fd, const sockaddr* address, socklen_t length) {
    return ::connect(fd, address, length) == 0 ? 0 : errno;
}

pollfd pollEntry(int fd, short events) {
    return pollfd{fd, events, 0};
}

int pollSocket(pollfd* fds, nfds_t n, int ms) {
    return ::poll(fds, n, ms);
}

void closeSocket(int fd) {
    ::close(fd);
}

ssize_t sendSome(int fd, const std::uint8_t* data, std::size_t size, int flags) {
    return ::send(fd, data, size, flags);
}

ssize_t receiveSome(int fd, std::uint8_t* buf, std::size_t size, int flags) {
    return ::recv(fd, buf, size, flags);
}
#endif

std::string errnoText(int e) {
    switch (e) {
        case ECONNREFUSED:
            return "connection refused";
        case ENETUNREACH:
        case EHOSTUNREACH:
            return "network unreachable";
        case ETIMEDOUT:
            return "no answer";
        default:
            return std::strerror(e);
    }
}

// Connects within the time given; the socket (non-blocking) or -1 with the reason.
int connectTo(const NetAddress& address, int connectMs, std::string& why) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // AI_ADDRCONFIG leaves out address families this machine has no address for; AI_NUMERICSERV
    // skips the service-name lookup, as the port is already a number.
    hints.ai_flags = AI_ADDRCONFIG | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(address.port);
    const int rc = ::getaddrinfo(address.host.c_str(), port.c_str(), &hints, &found);
    if (rc != 0 || found == nullptr) {
#ifdef _WIN32
        why = rc == EAI_NONAME || rc == EAI_NODATA || rc == EAI_FAIL ? "host not found"
                                                                     : ::gai_strerrorA(rc);
#else
        // EAI_SYSTEM means the real cause is in errno, so the text comes from there and not from
        // the resolver's own code.
        why = rc == EAI_NONAME || rc == EAI_NODATA || rc == EAI_FAIL ? "host not found"
              : rc == EAI_SYSTEM                                     ? std::strerror(errno)
                                                                     : ::gai_strerror(rc);
#endif
        return -1;
    }
    // One deadline covers all the addresses: with 3000 ms, a first address refused after 200 ms
    // leaves about 2800 ms for the next.
    const std::int64_t end = nowMs() + connectMs;
    int fd = -1;
    why = "host not found";
    // Addresses are tried in the resolver's order until one connects; if none does, why holds the
    // reason of the last attempt.
    for (const addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
        const int s = openSocket(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (s < 0) {
            why = std::strerror(socketError());
            continue;
        }
        int err = connectSocket(s, a->ai_addr, a->ai_addrlen);
        if (err != 0) {
            if (err == EINPROGRESS) {
                pollfd p = pollEntry(s, POLLOUT);
                int n = 0;
                do {
                    // Worked out again on each pass, so an interrupted poll resumes with the time
                    // left and not the full wait. The floor of 0 matters because a negative
                    // timeout would wait without limit.
                    const std::int64_t left = std::max<std::int64_t>(end - nowMs(), 0);
                    n = pollSocket(&p, 1, static_cast<int>(left));
                } while (n < 0 && socketError() == EINTR);
                if (n == 0) {
                    err = ETIMEDOUT;
                } else {
                    // A ready poll says only that the pending connect has ended. SO_ERROR tells
                    // how: it overwrites err, and 0 means the connection stands.
                    socklen_t len = sizeof err;
#ifdef _WIN32
                    if (::getsockopt(static_cast<SOCKET>(s), SOL_SOCKET, SO_ERROR,
                                     reinterpret_cast<char*>(&err), &len) != 0) {
                        err = socketError();
                    } else if (err != 0) {
                        ::WSASetLastError(err);
                        // SO_ERROR yields a Winsock code; making it the last error lets
                        // socketError() translate it into errno's terms.
                        err = socketError();
                    }
#else
                    if (::getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len) != 0) {
                        err = errno;
                    }
#endif
                }
            }
        }
        if (err == 0) {
            // The connected socket now belongs to the caller; the ones that failed are closed
            // below.
            fd = s;
            break;
        }
        closeSocket(s);
        // For connectMs 3000, to_string() gives "3.000000" and its first three characters make
        // "3.0 s".
        why = err == ETIMEDOUT
                  ? "no answer within " + std::to_string(connectMs / 1000.0).substr(0, 3) + " s"
                  : errnoText(err);
        if (err == ETIMEDOUT) {
            break;  // the time is spent
        }
    }
    ::freeaddrinfo(found);
    return fd;
}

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
            // A server may answer with a code outside this list, so the number itself is shown: an
            // unlisted 7 reads "code 7".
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

// The link owns its descriptor, which is also why copying is deleted: two copies would close the
// same one.
NetLink::~NetLink() {
    close();
}

bool NetLink::isOpen() const {
    // A lost link keeps its descriptor until close(), so fd_ alone does not tell whether the link
    // still works.
    return fd_ >= 0 && !lost_;
}

// Resets every field but address_, so the same object can be opened again and nothing of the
// previous connection, such as a confirmed line or the drop counts, shows through. A second call
// finds fd_ at -1 and closes nothing.
void NetLink::close() {
    if (fd_ >= 0) {
        closeSocket(fd_);
        fd_ = -1;
    }
    tx_.clear();
    codec_.reset();
    rx_.clear();
    rxStart_ = 0;
    lost_ = false;
    answers_ = {};
    confirmed_.reset();
    lineState_ = 0;
    modemState_ = 0;
    signature_.clear();
    droppedReceived_ = 0;
    droppedSent_ = 0;
}

bool NetLink::open(std::string& error, int connectMs, int answerMs) {
    // A link that is already open is dropped first. Both failure paths below also end with fd_ at
    // -1, so after false no connection is held.
    close();
    std::string why;
    fd_ = connectTo(address_, connectMs, why);
    if (fd_ < 0) {
        error = address_.url() + ": " + why;
        return false;
    }
    // Frames are small and a reply is awaited after each: hold none of them back.
    const int one = 1;
#ifdef _WIN32
    ::setsockopt(static_cast<SOCKET>(fd_), IPPROTO_TCP, TCP_NODELAY,
                 reinterpret_cast<const char*>(&one), sizeof one);
#else
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
#endif
    quickAck();
    // Raw TCP has nothing to negotiate. codec_ stays null, and pump() and write() go by that to
    // pass bytes unchanged.
    if (address_.kind == NetAddress::Kind::RawTcp) {
        return true;
    }
    codec_ = std::make_unique<TelnetCodec>(TelnetCodec::Role::Client);
    sendRaw(codec_->start());
    // Binary is waited for too: until it is answered neither end knows how CR travels.
    auto pending = [this] {
        using S = TelnetCodec::State;
        return codec_->comPort() == S::WantYes || codec_->local(telnet::BINARY) == S::WantYes ||
               codec_->remote(telnet::BINARY) == S::WantYes;
    };
    const std::int64_t end = nowMs() + answerMs;
    // The answers come in through pump(), called by waitForInput(), which feeds the codec whose
    // states pending() reads.
    while (pending() && !lost_) {
        const std::int64_t left = end - nowMs();
        if (left <= 0) {
            break;
        }
        waitForInput(static_cast<int>(left));
    }
    // The com-port option alone decides success: if only binary mode is still unanswered when the
    // time is up, the link opens all the same.
    if (codec_->comPort() != TelnetCodec::State::Yes) {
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

// Linux leaves quick-ACK mode by itself after a while: asked again before every wait.
void NetLink::quickAck() {
#ifdef TCP_QUICKACK
    if (fd_ >= 0) {
        const int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
    }
#endif
}

void NetLink::sendRaw(const ByteArray& bytes) {
    if (fd_ < 0 || bytes.empty()) {
        return;
    }
    // A message is queued whole or dropped whole, because part of a Telnet command would garble
    // what follows it. With 65,530 bytes waiting, 7 more would make 65,537, over the limit of
    // 65,536, so all 7 are dropped and counted.
    if (tx_.size() + bytes.size() > kMaxUnsent) {
        droppedSent_ += bytes.size();
        return;
    }
    tx_.insert(tx_.end(), bytes.begin(), bytes.end());
    flushOut();
}

// Sends until the queue is empty or the system takes no more, and never waits. What is left stays
// in tx_, in order, for the next call.
void NetLink::flushOut() {
    std::size_t done = 0;
    while (fd_ >= 0 && !lost_ && done < tx_.size()) {
        const ssize_t n =
            sendSome(fd_, tx_.data() + done, tx_.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        const int e = n < 0 ? socketError() : 0;
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && e == EINTR) {
            continue;
        } else {
            // EAGAIN and EWOULDBLOCK only mean that the send buffer is full; other errors mark the
            // link lost.
            if (n < 0 && e != EAGAIN && e != EWOULDBLOCK) {
                lost_ = true;
            }
            break;
        }
    }
    // Erased once after the loop, so several partial sends move the remaining bytes a single time.
    tx_.erase(tx_.begin(), tx_.begin() + static_cast<std::ptrdiff_t>(done));
}

std::size_t NetLink::pump() {
    if (fd_ < 0) {
        return 0;
    }
    flushOut();
    // Counts bytes off the wire, Telnet commands included, so a result above 0 does not promise
    // new data in rx_.
    std::size_t taken = 0;
    std::uint8_t buf[4096];
    // The limit is tested before each read, so a call can pass 262,144 bytes by at most 4,095. The
    // rest stays with the system until the next call.
    while (!lost_ && taken < kMaxReadPerPump) {
        const ssize_t n = receiveSome(fd_, buf, sizeof buf, MSG_DONTWAIT);
        const int e = n < 0 ? socketError() : 0;
        if (n < 0 && e == EINTR) {
            continue;
        }
        if (n < 0 && (e == EAGAIN || e == EWOULDBLOCK)) {
            break;
        }
        if (n <= 0) {
            lost_ = true;  // closed by the far end, or broken
            break;
        }
        taken += static_cast<std::size_t>(n);
        if (codec_) {
            ByteArray reply;
            // Data bytes go to rx_ and negotiation answers to reply; com-port messages wait in the
            // codec's queue, which handleMessages() empties right after.
            codec_->receive(buf, static_cast<std::size_t>(n), rx_, reply);
            sendRaw(reply);
            handleMessages();
        } else {
            rx_.insert(rx_.end(), buf, buf + n);
        }
        // Trimmed after each read and not once at the end, so rx_ stays bounded within a long call
        // too.
        trimReceived();
    }
    if (taken > 0) {
        quickAck();
    }
    return taken;
}

void NetLink::trimReceived() {
    // rxStart_ never passes rx_.size(); this unsigned subtraction, like those in read() and
    // dropInput(), would wrap otherwise.
    const std::size_t unread = rx_.size() - rxStart_;
    if (unread > kMaxBuffered) {
        // With 70,000 bytes unread, 70,000 - 65,536 = 4,464 are dropped by moving rxStart_ past
        // the oldest ones.
        const std::size_t drop = unread - kMaxBuffered;
        droppedReceived_ += drop;
        rxStart_ += drop;
    }
    // Read bytes go once they are half the buffer, so it never moves more than it holds.
    if (rxStart_ > 0 && rxStart_ >= rx_.size() / 2) {
        rx_.erase(rx_.begin(), rx_.begin() + static_cast<std::ptrdiff_t>(rxStart_));
        rxStart_ = 0;
    }
}

// Waits for one event at most, so callers loop on their own condition. True may stand for Telnet
// traffic alone or for a closing connection, and false can come early, when the socket merely
// became writable.
bool NetLink::waitForInput(int ms) {
    // What came since the caller last looked may be all it waits for: no poll then, which
    // would sleep until more came or the time was up.
    if (pump() > 0) {
        return true;
    }
    if (lost_ || fd_ < 0) {
        return false;
    }
    // POLLOUT is asked for only while bytes are queued: an idle socket is nearly always writable,
    // and the poll would then return at once each time.
    pollfd p = pollEntry(fd_, static_cast<short>(POLLIN | (tx_.empty() ? 0 : POLLOUT)));
    int n = 0;
    do {
        n = pollSocket(&p, 1, std::max(ms, 0));
    } while (n < 0 && socketError() == EINTR);
    pump();
    return n > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

void NetLink::handleMessages() {
    auto& queue = codec_->comPortMessages();
    while (!queue.empty()) {
        const TelnetCodec::ComPortMessage m = std::move(queue.front());
        queue.pop_front();
        // An empty payload is stored as 0, so a short answer is never indexed past its end.
        const std::uint8_t first = m.payload.empty() ? 0 : m.payload[0];
        switch (m.command) {
            case rfc2217::SERVER + rfc2217::SIGNATURE:
                // An empty payload is a question, a filled one the server's own signature. The
                // reply leaves out the array's terminating zero, which sizeof counts.
                if (m.payload.empty()) {
                    // The server asks who we are.
                    sendRaw(TelnetCodec::comPort(
                        rfc2217::SIGNATURE,
                        ByteArray(kSignature, kSignature + sizeof kSignature - 1)));
                } else {
                    signature_.assign(m.payload.begin(), m.payload.end());
                }
                break;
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

bool NetLink::setLine(const rfc2217::Line& line, std::string& error, int waitMs) {
    if (!isOpen()) {
        error = address_.url() + ": not connected";
        return false;
    }
    if (!setsLine()) {
        error = address_.url() + ": raw TCP, the line settings are the server's own";
        return false;
    }
    // Cleared before the request goes out, so answers stored by an earlier call do not count as
    // confirmation of this one.
    answers_ = {};
    // The four requests are joined into one buffer, so the limit in sendRaw() accepts or drops
    // them together and cannot let only some of the settings through.
    ByteArray out = TelnetCodec::comPort(rfc2217::SET_BAUDRATE, rfc2217::baudPayload(line.baud));
    for (const ByteArray& part :
         {TelnetCodec::comPort(rfc2217::SET_DATASIZE, {line.dataBits}),
          TelnetCodec::comPort(rfc2217::SET_PARITY, {static_cast<std::uint8_t>(line.parity)}),
          TelnetCodec::comPort(rfc2217::SET_STOPSIZE, {static_cast<std::uint8_t>(line.stop)})}) {
        out.insert(out.end(), part.begin(), part.end());
    }
    sendRaw(out);
    auto complete = [&] {
        // Tests whether each answer is present, not whether it is nonzero: a 0 counts as answered
        // and is compared below.
        return answers_.baud && answers_.dataBits && answers_.parity && answers_.stop;
    };
    const std::int64_t end = nowMs() + waitMs;
    while (!complete() && !lost_) {
        const std::int64_t left = end - nowMs();
        if (left <= 0) {
            break;
        }
        waitForInput(static_cast<int>(left));
    }
    // Checked before completeness: a link lost while waiting fails even when all four answers had
    // arrived.
    if (lost_) {
        error = address_.url() + ": the server closed the connection";
        return false;
    }
    if (!complete()) {
        error = address_.url() + ": the server did not confirm the line settings";
        return false;
    }
    // Mismatches are collected so that one error names them all. Each piece starts with a space
    // and ends with a comma: 9600 against a requested 19200 adds " rate 9600 instead of 19200,",
    // and pop_back() removes the last comma.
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
    // Reached only when all four values match; after a failed call confirmed_ keeps the line
    // confirmed before it.
    confirmed_ = line;
    return true;
}

bool NetLink::control(std::uint8_t value) {
    if (!isOpen()) {
        return false;
    }
    if (setsLine()) {
        sendRaw(TelnetCodec::comPort(rfc2217::SET_CONTROL, {value}));
    }
    // True says only that the link was open at the start: on raw TCP nothing is sent at all.
    return true;
}

void NetLink::purge(std::uint8_t what) {
    if (!isOpen()) {
        return;
    }
    if (setsLine()) {
        sendRaw(TelnetCodec::comPort(rfc2217::PURGE_DATA, {what}));
    }
    if (what != rfc2217::PURGE_TRANSMIT) {
        // Takes in what the system already holds, so that those bytes are discarded too; clearing
        // rx_ alone would let them turn up in the next read. Com-port messages among them are
        // still handled.
        pump();
        rx_.clear();
        rxStart_ = 0;
    }
}

std::size_t NetLink::dropInput() {
    pump();
    // Counted after pump(), so bytes that were still with the system are included, but not those
    // trimReceived() has already dropped.
    const std::size_t n = rx_.size() - rxStart_;
    rx_.clear();
    rxStart_ = 0;
    return n;
}

int NetLink::write(const std::uint8_t* data, int len, int timeoutMs) {
    if (!isOpen() || len < 0 || (len > 0 && data == nullptr)) {
        return -1;
    }
    if (len == 0) {
        return 0;
    }
    const std::size_t n = static_cast<std::size_t>(len);
    // The wire form can be longer than the data, as Telnet sends a data byte 255 twice: 10 bytes
    // with one 255 become 11. The queue limit therefore goes by wire.size(), while the result
    // stays len.
    const ByteArray wire = codec_ ? codec_->encode(data, n) : ByteArray(data, data + n);
    // Gives older bytes a chance to leave and notices a closed connection before the limit is
    // tested and new bytes join the queue.
    pump();
    if (lost_ || tx_.size() + wire.size() > kMaxUnsent) {
        return -1;  // the peer takes nothing: the queue would only grow
    }
    tx_.insert(tx_.end(), wire.begin(), wire.end());
    flushOut();
    // One deadline covers both waits below, first for tx_ to empty and then for the kernel's
    // queue.
    const std::int64_t end = nowMs() + timeoutMs;
    // waitForInput() also reads while it waits, so a peer that must send before it reads again
    // does not stall the write.
    while (!tx_.empty() && !lost_) {
        const std::int64_t left = end - nowMs();
        if (left <= 0) {
            break;
        }
        waitForInput(static_cast<int>(left));
    }
    // Sent means gone from this machine: out of our queue and out of the kernel's, which
    // holds what the peer's window has no room for. Nothing tells when the kernel's empties,
    // so it is looked at in short steps until the write's time is up.
    while (tx_.empty() && !lost_ && unsentInKernel() > 0 && nowMs() < end) {
        ::usleep(500);
    }
    pump();
    // A link lost once the bytes have left (the reply came, then the server closed) still
    // wrote. Bytes still queued may yet leave, after those before them, but are not sent.
    if (!tx_.empty() || (!lost_ && unsentInKernel() > 0)) {
        return -1;
    }
    return len;
}

std::int64_t NetLink::unsentInKernel() const {
#ifdef SIOCOUTQNSD
    // SIOCOUTQNSD counts bytes not yet sent and leaves out those sent but not acknowledged, so
    // write() does not wait for the peer's ACK. Where it is not defined the result is 0, and
    // write() is done once tx_ is empty.
    int unsent = 0;
    if (fd_ >= 0 && ::ioctl(fd_, SIOCOUTQNSD, &unsent) == 0) {
        return unsent;
    }
#endif
    return 0;
}

int NetLink::read(std::uint8_t* buf, int len) {
    if (fd_ < 0 || len < 0 || (len > 0 && buf == nullptr)) {
        return -1;
    }
    pump();
    const std::size_t have = rx_.size() - rxStart_;
    // pump() may find the link lost in the same call that brings the last bytes, so lost_ matters
    // only when nothing is left to hand out.
    if (have == 0) {
        return lost_ ? -1 : 0;
    }
    // With 10 bytes unread and len 4, 4 are copied and 6 stay for the next call.
    const std::size_t n = std::min(have, static_cast<std::size_t>(len));
    std::copy_n(rx_.begin() + static_cast<std::ptrdiff_t>(rxStart_), n, buf);
    rxStart_ += n;
    // Once all is read the buffer starts again at the front; otherwise the read part stays until
    // trimReceived() removes it.
    if (rxStart_ == rx_.size()) {
        rx_.clear();
        rxStart_ = 0;
    }
    return static_cast<int>(n);
}

bool NetLink::waitForData(int ms) {
    const std::int64_t end = nowMs() + ms;
    pump();
    // Tests rx_ itself and not the result of waitForInput(), since Telnet traffic can end a wait
    // without bringing data. With ms 0 the pump() above is the only look.
    while (rx_.size() == rxStart_ && !lost_ && fd_ >= 0) {
        const std::int64_t left = end - nowMs();
        if (left <= 0) {
            break;
        }
        waitForInput(static_cast<int>(left));
    }
    // A link that is lost but still has unread bytes gives true, so the caller can read them.
    return rx_.size() > rxStart_;
}
