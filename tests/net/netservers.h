// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "line/telnetcodec.h"
#include "platform/types.h"
#include "tests/support/process_fixture.h"

// Servers for the network tests, all on loopback.

// A free TCP port on 127.0.0.1 at the time of asking.
std::uint16_t freeLoopbackPort();

// A port on 127.0.0.1 that refuses connections for as long as this lives: bound, so no other
// server can take it, and not listening.
class RefusingPort {
  public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    std::uint16_t port() const { return port_; }

  private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

// tm60e-sim as its own process. start() returns the first line it prints: the device, or the
// address with --listen. Stopped (and waited for) on destruction.
class SimProcess {
  public:
    ~SimProcess();
    bool start(const QStringList& args, std::string& firstLine);
    void stop();
    // Lines the sim logged on standard error so far, earlier runs first.
    QString log();
    long long pid() const { return sim_ ? sim_->pid() : 0; }

  private:
    QString logOfRun() const;

    std::unique_ptr<QTemporaryDir> logs_;
    std::unique_ptr<e2e::Sim> sim_;
    QString log_;  // of the runs that ended
};

// ser2net in front of a device, configured in a temporary folder: telnet with RFC 2217 on
// 127.0.0.1 at a free port. available() is false when ser2net is not installed.
class Ser2net {
  public:
    ~Ser2net();
    static QString program();
    static bool available() { return !program().isEmpty(); }
    // Starts it and waits until it listens; the url of its port, empty on failure.
    // options: more lines for the connection's options ("chardelay: false").
    std::string start(const std::string& device, const std::string& ownLine = "9600n81",
                      const QStringList& options = {});
    void stop();
    QString log();

  private:
    std::string startOnFreePort(const std::string& device, const std::string& ownLine,
                                const QStringList& options, bool& taken);

    QTemporaryDir dir_;
    std::unique_ptr<QProcess> process_;
};

// A scripted server on its own thread with blocking sockets, so the code under test may block
// on its side. Speaks the server's side of RFC 2217 (or nothing, raw), and hands each chunk of
// data it receives to a responder that returns what to send back.
class ScriptedServer {
  public:
    enum class Mode {
        Rfc2217,        // agrees the com-port option and answers every setting
        Raw,            // bytes as they are
        RefuseComPort,  // answers WILL COM-PORT-OPTION with DONT
        Silent,         // accepts and never sends a byte
    };
    struct Action {
        ByteArray send;
        bool close = false;  // close the connection after sending
    };
    using Responder = std::function<Action(const ByteArray& data)>;

    explicit ScriptedServer(Mode mode, Responder responder = {});
    ~ScriptedServer();

    std::uint16_t port() const { return port_; }
    std::string url() const;
    // The rate answered to every SET-BAUDRATE instead of the one asked (0: the one asked).
    void answerRate(std::uint32_t baud) { answerRate_ = baud; }
    void answerNothing(bool on) { answerNothing_ = on; }
    // A hostile peer: once the connection is made (and, on rfc2217, after its opening offers),
    // sends this pattern over and over as fast as the client takes it, and never reads.
    void flood(ByteArray pattern) { flood_ = std::move(pattern); }

    // What arrived: data bytes and com-port commands, as the server decoded them.
    ByteArray received();
    std::vector<TelnetCodec::ComPortMessage> commands();
    ByteArray rawReceived();  // the wire bytes, before decoding
    int connections() const { return connections_; }

  private:
    void run();
    void serve(int fd);
    void sendFlood(int fd);

    Mode mode_;
    Responder responder_;
    int listenFd_ = -1;
    int wakeFd_[2] = {-1, -1};
    std::uint16_t port_ = 0;
    std::atomic<std::uint32_t> answerRate_{0};
    std::atomic<bool> answerNothing_{false};
    std::atomic<int> connections_{0};
    std::mutex mutex_;
    ByteArray received_;
    ByteArray raw_;
    std::vector<TelnetCodec::ComPortMessage> commands_;
    ByteArray flood_;
    std::thread thread_;
};

// The peak resident memory of a running process (VmHWM in /proc/PID/status) in bytes; 0 when
// it cannot be read.
std::uint64_t peakMemoryOf(long long pid);

// A listening socket whose queue is full and that never accepts: a connection attempt gets
// no answer at all, as from a host that is not there.
class BlackHole {
  public:
    BlackHole();
    ~BlackHole();
    std::uint16_t port() const { return port_; }

  private:
    int listenFd_ = -1;
    std::vector<int> fillers_;
    std::uint16_t port_ = 0;
};

// The module (23.4 °C held still, station 1, 9600 8N1) served by tm60e-sim --listen, or by
// ser2net in front of the sim's pseudo-terminal.
enum class ServerKind { SimRfc2217, SimTcp, Ser2net };
const char* nameOf(ServerKind k);

struct ModuleServer {
    // The address to open, or false with the reason.
    bool start(ServerKind kind, std::string& url, std::string& why,
               const QStringList& simArgs = {});
    SimProcess sim;
    Ser2net ser2net;
};
