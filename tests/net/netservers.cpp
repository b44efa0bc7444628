// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/net/netservers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTest>
#include <cerrno>
#include <cstdio>
#include <optional>

namespace {

// A TCP socket bound to 127.0.0.1 at a port the kernel picks, listening with that backlog;
// bound only for std::nullopt.
int loopbackSocket(std::optional<int> backlog, std::uint16_t& port) {
    // SOCK_CLOEXEC keeps the descriptor out of the programs these tests launch; a child that
    // inherited it would hold the port after it is closed here.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    // The zeroed sin_port is what asks the kernel for a port; getsockname() later overwrites the
    // struct with the one it picked.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // The test on backlog asks whether a value is present, not whether it is non-zero, so a
    // backlog of 0 still listens. port is written only once every step has worked.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        (backlog && ::listen(fd, *backlog) != 0) ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        ::close(fd);
        return -1;
    }
    port = ntohs(a.sin_port);
    return fd;
}

void sendAll(int fd, const ByteArray& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // send() may take only part of the bytes, so the loop goes on from done. MSG_NOSIGNAL
        // turns a closed peer into an error return, where SIGPIPE would end the whole test
        // process.
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) {
                continue;
            }
            // Gives up without telling the caller; the serving loop learns that the connection is
            // gone from its next recv().
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}

// The inode of the socket listening on 127.0.0.1:port (read from the kernel's table, so no
// connection is made to find out); 0 while nothing listens there.
unsigned long listenerInode(std::uint16_t port) {
    QFile f(QStringLiteral("/proc/net/tcp"));
    if (!f.open(QIODevice::ReadOnly)) {
        return 0;
    }
    char want[32];
    // The table shows address and port in hex, the loopback address with its bytes reversed as on
    // a little-endian machine: port 8080 becomes 0100007F:1F90.
    std::snprintf(want, sizeof want, "0100007F:%04X", static_cast<unsigned>(port));
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QList<QByteArray> cols = line.simplified().split(' ');
        // Column 1 is the local address, column 3 the state (0A is LISTEN) and column 9 the inode.
        // The size check passes over the empty last line.
        if (cols.size() > 9 && cols[1] == want && cols[3] == "0A") {
            return cols[9].toULong();
        }
    }
    return 0;
}

// Whether the process holds that socket: a free port may be taken by another test's server
// between asking for it and the server binding it.
bool holdsSocket(qint64 pid, unsigned long inode) {
    const QString want = QStringLiteral("socket:[%1]").arg(inode);
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    // The links of sockets point at no real file, and QDir lists such links only with
    // QDir::System.
    for (const QString& fd : fds.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
        char target[64] = {};
        const QByteArray path = fds.filePath(fd).toLocal8Bit();
        // readlink() adds no terminator, so the comparison uses the returned length. A target cut
        // at 63 bytes cannot match by accident, as the wanted text is far shorter.
        const ssize_t n = ::readlink(path.constData(), target, sizeof target - 1);
        if (n > 0 && QLatin1String(target, static_cast<qsizetype>(n)) == want) {
            return true;
        }
    }
    return false;
}

}  // namespace

// Returns 0 when no socket could be set up. The port is released again before returning, so a
// caller has to cope with losing it to someone else.
std::uint16_t freeLoopbackPort() {
    std::uint16_t port = 0;
    const int fd = loopbackSocket(1, port);
    if (fd >= 0) {
        ::close(fd);
    }
    return port;
}

RefusingPort::RefusingPort() {
    // On failure port_ stays 0 and the destructor has nothing to close.
    fd_ = loopbackSocket(std::nullopt, port_);
}

RefusingPort::~RefusingPort() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

// ---- SimProcess

SimProcess::~SimProcess() {
    stop();
}

bool SimProcess::start(const QStringList& args, std::string& firstLine) {
    // Must come before logs_ is replaced: stop() copies the earlier run's log out of the old
    // folder, which is deleted with its QTemporaryDir.
    stop();
    logs_ = std::make_unique<QTemporaryDir>();
    sim_ = std::make_unique<e2e::Sim>(args, logs_->filePath(QStringLiteral("sim.log")));
    firstLine = sim_->device().toStdString();
    // After a failed start sim_ stays set, so log() can still read what the sim wrote.
    return !firstLine.empty();
}

void SimProcess::stop() {
    if (sim_) {
        // The process is ended before its log is read, so that its last lines are included. With
        // sim_ empty a second stop() does nothing, and no run is added to log_ twice.
        sim_.reset();
        log_ = logOfRun();
    }
}

QString SimProcess::log() {
    return sim_ ? logOfRun() : log_;
}

QString SimProcess::logOfRun() const {
    // Needs logs_ to be set, which both callers ensure by checking sim_ first. The result already
    // starts with log_, so stop() assigns it rather than appending.
    QFile f(logs_->filePath(QStringLiteral("sim.log")));
    return log_ + (f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString());
}

// ---- Ser2net

Ser2net::~Ser2net() {
    stop();
}

QString Ser2net::program() {
    QString p = QStandardPaths::findExecutable(QStringLiteral("ser2net"));
    if (p.isEmpty()) {
        // The system folders are searched as well because the PATH of an ordinary user often
        // leaves them out.
        p = QStandardPaths::findExecutable(QStringLiteral("ser2net"),
                                           {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"),
                                            QStringLiteral("/usr/local/sbin")});
    }
    return p;
}

std::string Ser2net::start(const std::string& device, const std::string& ownLine,
                           const QStringList& options) {
    // A port another server took before ser2net bound it: ask for another.
    for (int attempt = 0; attempt < 5; ++attempt) {
        bool taken = false;
        std::string url = startOnFreePort(device, ownLine, options, taken);
        // taken is set only when another process listens on the port. Any other failure returns
        // its empty url at once, since a new port would not help.
        if (!taken) {
            return url;
        }
    }
    return {};
}

std::string Ser2net::startOnFreePort(const std::string& device, const std::string& ownLine,
                                     const QStringList& options, bool& taken) {
    // Each run uses the same config and pid file names in dir_, so the previous process has to be
    // gone first.
    stop();
    taken = false;
    if (!dir_.isValid() || !available()) {
        return {};
    }
    const std::uint16_t port = freeLoopbackPort();
    const QString config = dir_.filePath(QStringLiteral("ser2net.yaml"));
    QFile f(config);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return {};
    }
    // The port is filled in by itself, then device and line settings in one call, so a percent
    // sign in the device name is not taken for a placeholder. kickolduser lets a new connection
    // displace the old one.
    f.write(QStringLiteral("connection: &module\n"
                           "  accepter: telnet(rfc2217),tcp,127.0.0.1,%1\n"
                           "  connector: serialdev,%2,%3,local\n"
                           "  options:\n"
                           "    kickolduser: true\n")
                .arg(port)
                .arg(QString::fromStdString(device), QString::fromStdString(ownLine))
                .toUtf8());
    // The four spaces place each line under the options key, so callers pass it without
    // indentation.
    for (const QString& line : options) {
        f.write(("    " + line + "\n").toUtf8());
    }
    // Closing flushes the file, which has to be complete before ser2net reads it.
    f.close();
    process_ = std::make_unique<QProcess>();
    process_->setProgram(program());
    // With -n ser2net does not detach, so processId() is the server itself. holdsSocket() and
    // stop() both depend on that.
    process_->setArguments({QStringLiteral("-n"), QStringLiteral("-d"), QStringLiteral("-c"),
                            config, QStringLiteral("-P"),
                            dir_.filePath(QStringLiteral("ser2net.pid"))});
    process_->setProcessChannelMode(QProcess::MergedChannels);
    process_->start();
    // process_ is kept on this failure, and on the one in the wait loop, so that log() can still
    // return the output.
    if (!process_->waitForStarted(5000)) {
        return {};
    }
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        // Some listener on the port is not enough: it must belong to this process, or the test
        // would talk to another server.
        if (const unsigned long inode = listenerInode(port); inode != 0) {
            if (holdsSocket(process_->processId(), inode)) {
                return "rfc2217://127.0.0.1:" + std::to_string(port);
            }
            taken = true;
            stop();
            return {};
        }
        if (process_->state() != QProcess::Running || clock.elapsed() > 10000) {
            return {};
        }
        // qWait() runs the event loop, through which QProcess notices that the child has exited; a
        // plain sleep would leave state() at Running.
        QTest::qWait(20);
    }
}

void Ser2net::stop() {
    if (process_) {
        process_->terminate();
        // Asks politely first and kills after five seconds, waiting each time so that the process
        // has let go of its port. Output not yet read is lost with process_.
        if (!process_->waitForFinished(5000)) {
            process_->kill();
            process_->waitForFinished(5000);
        }
        process_.reset();
    }
}

QString Ser2net::log() {
    // readAll() consumes what it returns, so a second call gives only newer output.
    return process_ ? QString::fromUtf8(process_->readAll()) : QString();
}

// ---- ScriptedServer

ScriptedServer::ScriptedServer(Mode mode, Responder responder)
    : mode_(mode), responder_(std::move(responder)) {
    listenFd_ = loopbackSocket(4, port_);
    // The thread starts only when both the socket and the pipe exist; the pipe is what lets the
    // destructor interrupt a poll() without a timeout.
    if (listenFd_ >= 0 && ::pipe2(wakeFd_, O_CLOEXEC) == 0) {
        thread_ = std::thread([this] { run(); });
    }
}

ScriptedServer::~ScriptedServer() {
    if (wakeFd_[1] >= 0) {
        // Nobody reads this byte, so the pipe stays readable and one write ends the nested loops
        // in turn: sendFlood() or serve() first, then run().
        const char c = 1;
        [[maybe_unused]] const auto n = ::write(wakeFd_[1], &c, 1);
    }
    if (thread_.joinable()) {
        // The join precedes the closing because the thread still uses these descriptors until it
        // ends.
        thread_.join();
    }
    for (int fd : {listenFd_, wakeFd_[0], wakeFd_[1]}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

std::string ScriptedServer::url() const {
    // RefuseComPort and Silent also get an rfc2217 address, as they stand for peers that fail to
    // negotiate.
    return std::string(mode_ == Mode::Raw ? "tcp" : "rfc2217") +
           "://127.0.0.1:" + std::to_string(port_);
}

ByteArray ScriptedServer::received() {
    // The serving thread appends while tests read, so a copy is made under the lock.
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

ByteArray ScriptedServer::rawReceived() {
    std::lock_guard<std::mutex> lock(mutex_);
    return raw_;
}

std::vector<TelnetCodec::ComPortMessage> ScriptedServer::commands() {
    std::lock_guard<std::mutex> lock(mutex_);
    return commands_;
}

void ScriptedServer::run() {
    for (;;) {
        pollfd p[2] = {{listenFd_, POLLIN, 0}, {wakeFd_[0], POLLIN, 0}};
        if (::poll(p, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if (p[1].revents != 0) {
            return;
        }
        // Clients are served one at a time; another one waits in the listen queue until serve()
        // returns.
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        ++connections_;
        // Without TCP_NODELAY a small answer could be held back until the client acknowledges the
        // previous one.
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        serve(fd);
        ::close(fd);
    }
}

void ScriptedServer::sendFlood(int fd) {
    ByteArray chunk;
    // Repeats whole patterns up to at least 64 KiB: 3 bytes give 21846 copies, 65538 bytes. An
    // empty pattern would never end the loop, so serve() checks for that first.
    while (chunk.size() < 64 * 1024) {
        chunk.insert(chunk.end(), flood_.begin(), flood_.end());
    }
    std::size_t at = 0;
    for (;;) {
        pollfd p[2] = {{fd, POLLOUT, 0}, {wakeFd_[0], POLLIN, 0}};
        if (::poll(p, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if (p[1].revents != 0 || (p[0].revents & (POLLERR | POLLHUP)) != 0) {
            return;
        }
        // The socket is blocking, and a send larger than the free buffer would hang on a client
        // that stops reading, deaf to the wake pipe. MSG_DONTWAIT sends what fits and returns to
        // poll().
        const ssize_t n =
            ::send(fd, chunk.data() + at, chunk.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            return;
        }
        // The chunk holds whole patterns: wrapping at its end keeps the stream the pattern.
        at = n > 0 ? (at + static_cast<std::size_t>(n)) % chunk.size() : at;
    }
}

void ScriptedServer::serve(int fd) {
    // A codec for each connection, so that no negotiation state carries over to the next client.
    TelnetCodec codec(TelnetCodec::Role::Server);
    if (mode_ == Mode::Rfc2217) {
        sendAll(fd, codec.start());
    }
    // flood_ is read without the mutex, so the pattern has to be set before a client connects.
    if (!flood_.empty()) {
        if (mode_ == Mode::Rfc2217) {
            // The client's offers are answered first, so it opens; then nothing is read.
            pollfd p{fd, POLLIN, 0};
            std::uint8_t buf[256];
            ssize_t n = 0;
            // One read is enough here, and after two seconds of silence the flood starts anyway.
            if (::poll(&p, 1, 2000) > 0 && (n = ::recv(fd, buf, sizeof buf, 0)) > 0) {
                ByteArray data;
                ByteArray reply;
                codec.receive(buf, static_cast<std::size_t>(n), data, reply);
                sendAll(fd, reply);
            }
        }
        sendFlood(fd);
        return;
    }
    bool refused = false;
    for (;;) {
        pollfd p[2] = {{fd, POLLIN, 0}, {wakeFd_[0], POLLIN, 0}};
        if (::poll(p, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if (p[1].revents != 0) {
            return;
        }
        std::uint8_t buf[4096];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) {
            return;
        }
        ByteArray data;
        {
            // Recorded before the mode is looked at, so rawReceived() works in Silent and
            // RefuseComPort too. The lock covers only the append and is never held while sending
            // or calling the responder.
            std::lock_guard<std::mutex> lock(mutex_);
            raw_.insert(raw_.end(), buf, buf + n);
        }
        switch (mode_) {
            case Mode::Silent:
                // Goes back to poll(), so the responder is not called in this mode.
                continue;
            case Mode::RefuseComPort:
                // The first bytes to arrive trigger the refusal, whatever they hold, and it is
                // sent once per connection.
                if (!refused) {
                    refused = true;
                    sendAll(fd, {telnet::IAC, telnet::DONT, telnet::COM_PORT});
                }
                continue;
            case Mode::Raw:
                data.assign(buf, buf + n);
                break;
            case Mode::Rfc2217: {
                ByteArray reply;
                codec.receive(buf, static_cast<std::size_t>(n), data, reply);
                sendAll(fd, reply);
                auto& queue = codec.comPortMessages();
                while (!queue.empty()) {
                    TelnetCodec::ComPortMessage m = std::move(queue.front());
                    queue.pop_front();
                    {
                        std::lock_guard<std::mutex> lock(mutex_);
                        // Stored before the answer goes out, so a client that has its answer will
                        // find the command in commands(). Commands left unanswered are recorded as
                        // well.
                        commands_.push_back(m);
                    }
                    if (!answerNothing_) {
                        // Echoing the payload confirms the setting as asked. The reply code is the
                        // client's code plus the server offset, which in RFC 2217 turns 1 into
                        // 101.
                        ByteArray payload = m.payload;
                        if (m.command == rfc2217::SET_BAUDRATE && answerRate_ != 0) {
                            payload = rfc2217::baudPayload(answerRate_);
                        }
                        sendAll(fd, TelnetCodec::comPort(rfc2217::SERVER + m.command, payload));
                    }
                }
                break;
            }
        }
        // A read holding only negotiation or com-port commands yields no data and must not reach
        // the responder.
        if (data.empty()) {
            continue;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            received_.insert(received_.end(), data.begin(), data.end());
        }
        if (responder_) {
            const Action a = responder_(data);
            sendAll(fd, mode_ == Mode::Rfc2217 ? codec.encode(a.send) : a.send);
            if (a.close) {
                ::shutdown(fd, SHUT_RDWR);
                return;
            }
        }
    }
}

std::uint64_t peakMemoryOf(long long pid) {
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) {
            const QList<QByteArray> cols = line.simplified().split(' ');
            // The line reads like "VmHWM: 2048 kB" once its spaces are collapsed; times 1024 that
            // gives 2097152 bytes.
            return cols.size() > 1 ? cols[1].toULongLong() * 1024 : 0;
        }
    }
    return 0;
}

// ---- BlackHole

BlackHole::BlackHole() {
    // On Linux a backlog of 0 still has room for one completed connection, so one has to be made
    // to fill it.
    listenFd_ = loopbackSocket(0, port_);
    if (listenFd_ < 0) {
        return;
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port_);
    // The first connection fills the queue (nobody accepts it); later attempts get no answer.
    for (int i = 0; i < 2; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            continue;
        }
        // Non-blocking: the outcome shows in the poll below, not here.
        (void)::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        fillers_.push_back(fd);
        // Waits for the first handshake to finish, so the queue is full before the second attempt.
        // That one is not waited for, as it is not expected to complete.
        if (i == 0) {
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, 2000);
        }
    }
}

BlackHole::~BlackHole() {
    for (int fd : fillers_) {
        ::close(fd);
    }
    if (listenFd_ >= 0) {
        ::close(listenFd_);
    }
}

// ---- ModuleServer

const char* nameOf(ServerKind k) {
    switch (k) {
        case ServerKind::SimRfc2217:
            return "SimRfc2217";
        case ServerKind::SimTcp:
            return "SimTcp";
        case ServerKind::Ser2net:
            return "Ser2net";
    }
    return "?";
}

bool ModuleServer::start(ServerKind kind, std::string& url, std::string& why,
                         const QStringList& simArgs) {
    QStringList args = {QStringLiteral("--temp"), QStringLiteral("23.4"), QStringLiteral("--drift"),
                        QStringLiteral("0"), QStringLiteral("--quiet")};
    args << simArgs;
    // Port 0 leaves the choice to the sim, whose first line then holds the real address. For
    // ser2net no --listen is passed, and that line is the device instead.
    if (kind == ServerKind::SimRfc2217) {
        args << QStringLiteral("--listen") << QStringLiteral("rfc2217://127.0.0.1:0");
    } else if (kind == ServerKind::SimTcp) {
        args << QStringLiteral("--listen") << QStringLiteral("tcp://127.0.0.1:0");
    }
    std::string first;
    if (!sim.start(args, first)) {
        why = "tm60e-sim did not start";
        return false;
    }
    if (kind != ServerKind::Ser2net) {
        url = first;
        return true;
    }
    url = ser2net.start(first);
    if (url.empty()) {
        why = "ser2net did not start: " + ser2net.log().toStdString();
        return false;
    }
    return true;
}
