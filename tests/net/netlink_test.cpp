// SPDX-License-Identifier: GPL-3.0-or-later
// The network link and the serial library's network ports, against servers on loopback:
// scripted ones for the faults, tm60e-sim --listen and ser2net for the real thing.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <ctime>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "line/netlink.h"
#include "line/portmap.h"
#include "serial/qtseriallib.h"
#include "tests/net/netservers.h"
#include "tests/support/sanitizer.h"

namespace {

constexpr int kPort = 9;
constexpr int kBaud9600 = 12;
constexpr int kBaud19200 = 13;
constexpr int kMode8N1 = 3;

const ByteArray kReadTemperature = {0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x0A};
const ByteArray kTemperature234 = {0x01, 0x03, 0x02, 0x00, 0xEA, 0x39, 0xCB};
// Offset -24.1 written: 0xFF in the data and in the CRC; the module echoes it.
const ByteArray kFrameWithFF = {0x01, 0x06, 0x00, 0x04, 0xFF, 0x0F, 0xC9, 0xFF};

double cpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

QtSerialLib libFor(const std::string& url) {
    return QtSerialLib(PortMap::fromLists({{kPort, url}}, {}));
}

// Writes a request and collects what comes back until `want` bytes are there, the link fails
// or the time is up; the event loop runs meanwhile, as the window's does.
ByteArray exchange(QtSerialLib& lib, const ByteArray& request, std::size_t want,
                   int timeoutMs = 3000) {
    EXPECT_EQ(lib.sio_write(kPort, request.data(), static_cast<int>(request.size())),
              static_cast<int>(request.size()));
    ByteArray got;
    QElapsedTimer clock;
    clock.start();
    while (got.size() < want && clock.elapsed() < timeoutMs) {
        std::uint8_t buf[1024];
        const int n = lib.sio_read(kPort, buf, sizeof buf);
        if (n < 0) {
            break;
        }
        got.insert(got.end(), buf, buf + n);
        QTest::qWait(2);
    }
    return got;
}

ScriptedServer::Responder echo() {
    return [](const ByteArray& data) { return ScriptedServer::Action{data, false}; };
}

// ---- Opening

struct OpenFailure {
    const char* name;
    const char* reason;  // part of the message
    int connectMs;
    friend void PrintTo(const OpenFailure& c, std::ostream* os) { *os << c.name; }
};

class OpenFails : public ::testing::TestWithParam<OpenFailure> {};

TEST_P(OpenFails, BoundedAndWithItsReason) {
    const OpenFailure& c = GetParam();
    std::unique_ptr<ScriptedServer> server;
    std::unique_ptr<BlackHole> hole;
    RefusingPort refusing;
    std::uint16_t port = 0;
    const std::string what = c.name;
    if (what == "Refused") {
        port = refusing.port();
    } else if (what == "NobodyAnswers") {
        hole = std::make_unique<BlackHole>();
        port = hole->port();
    } else {
        server = std::make_unique<ScriptedServer>(what == "NoTelnet"
                                                      ? ScriptedServer::Mode::Silent
                                                      : ScriptedServer::Mode::RefuseComPort);
        port = server->port();
    }
    ASSERT_NE(port, 0);
    NetLink link(*parseNetAddress("rfc2217://127.0.0.1:" + std::to_string(port)));
    std::string error;
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(link.open(error, c.connectMs));
    EXPECT_LT(clock.elapsed(), c.connectMs + NetLink::kAnswerTimeoutMs + 3000);
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_NE(error.find("127.0.0.1:" + std::to_string(port)), std::string::npos) << error;
    EXPECT_FALSE(link.isOpen());

    // The serial library takes it as a port that does not open, like a busy device.
    QtSerialLib lib = libFor("rfc2217://127.0.0.1:" + std::to_string(port));
    if (what == "Refused") {
        EXPECT_NE(lib.sio_open(kPort), 0);
        std::uint8_t b[4];
        EXPECT_LT(lib.sio_read(kPort, b, 4), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Net, OpenFails,
                         ::testing::Values(OpenFailure{"Refused", "connection refused", 3000},
                                           OpenFailure{"NobodyAnswers", "no answer within", 1000},
                                           OpenFailure{"NoTelnet", "no Telnet answer", 3000},
                                           OpenFailure{"NoComPortOption", "does not take RFC 2217",
                                                       3000}),
                         [](const auto& tc) { return std::string(tc.param.name); });

// ---- The serial library on scripted servers

class FrameWithFF : public ::testing::TestWithParam<ScriptedServer::Mode> {};

TEST_P(FrameWithFF, CrossesBothWaysUnchanged) {
    ScriptedServer server(GetParam(), echo());
    QtSerialLib lib = libFor(server.url());
    ASSERT_EQ(lib.sio_open(kPort), 0);
    ASSERT_EQ(lib.sio_ioctl(kPort, kBaud9600, kMode8N1), 0);
    EXPECT_EQ(exchange(lib, kFrameWithFF, kFrameWithFF.size()), kFrameWithFF);
    EXPECT_EQ(server.received(), kFrameWithFF);
    // On the wire: doubled in Telnet, as it is on raw TCP.
    const ByteArray raw = server.rawReceived();
    const ByteArray doubled = {0x04, 0xFF, 0xFF, 0x0F, 0xC9, 0xFF, 0xFF};
    const ByteArray& expected = GetParam() == ScriptedServer::Mode::Raw ? kFrameWithFF : doubled;
    EXPECT_NE(std::search(raw.begin(), raw.end(), expected.begin(), expected.end()), raw.end());
}

INSTANTIATE_TEST_SUITE_P(
    Net, FrameWithFF, ::testing::Values(ScriptedServer::Mode::Rfc2217, ScriptedServer::Mode::Raw),
    [](const auto& tc) { return tc.param == ScriptedServer::Mode::Raw ? "Raw" : "Rfc2217"; });

TEST(NetLibrary, LineSettingsAndControlsGoToTheServer) {
    ScriptedServer server(ScriptedServer::Mode::Rfc2217, echo());
    QtSerialLib lib = libFor(server.url());
    ASSERT_EQ(lib.sio_open(kPort), 0);
    EXPECT_EQ(lib.sio_getbaud(kPort), -1);                       // nothing confirmed yet
    ASSERT_EQ(lib.sio_ioctl(kPort, kBaud19200, 24 | 4 | 3), 0);  // 19200, even, 2 stop bits
    EXPECT_EQ(lib.sio_getbaud(kPort), 19200);
    EXPECT_EQ(lib.sio_flowctrl(kPort, 0), 0);
    EXPECT_EQ(lib.sio_DTR(kPort, 1), 0);
    EXPECT_EQ(lib.sio_RTS(kPort, 0), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.commands().size() >= 8; }, 3000));
    const std::vector<std::pair<std::uint8_t, ByteArray>> expected = {
        {rfc2217::SET_BAUDRATE, rfc2217::baudPayload(19200)},
        {rfc2217::SET_DATASIZE, {8}},
        {rfc2217::SET_PARITY, {3}},
        {rfc2217::SET_STOPSIZE, {2}},
        {rfc2217::PURGE_DATA, {rfc2217::PURGE_RECEIVE}},  // bytes taken at the old settings
        {rfc2217::SET_CONTROL, {rfc2217::CONTROL_NO_FLOW}},
        {rfc2217::SET_CONTROL, {rfc2217::CONTROL_DTR_ON}},
        {rfc2217::SET_CONTROL, {rfc2217::CONTROL_RTS_OFF}},
    };
    const auto got = server.commands();
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(got[i].command, expected[i].first) << i;
        EXPECT_EQ(got[i].payload, expected[i].second) << i;
    }
    EXPECT_TRUE(server.received().empty());  // none of it leaked into the data
}

struct Unconfirmed {
    const char* name;
    std::uint32_t answeredRate;  // 0: no answer at all
    friend void PrintTo(const Unconfirmed& c, std::ostream* os) { *os << c.name; }
};

class SettingsNotConfirmed : public ::testing::TestWithParam<Unconfirmed> {};

TEST_P(SettingsNotConfirmed, FailTheIoctl) {
    ScriptedServer server(ScriptedServer::Mode::Rfc2217, echo());
    if (GetParam().answeredRate == 0) {
        server.answerNothing(true);
    } else {
        server.answerRate(GetParam().answeredRate);
    }
    QtSerialLib lib = libFor(server.url());
    ASSERT_EQ(lib.sio_open(kPort), 0);
    EXPECT_NE(lib.sio_ioctl(kPort, kBaud19200, kMode8N1), 0);
    EXPECT_EQ(lib.sio_getbaud(kPort), -1);  // never the rate that was only asked for
    lib.sio_close(kPort);                   // the server takes one client at a time

    NetLink link(*parseNetAddress(server.url()));
    std::string error;
    ASSERT_TRUE(link.open(error)) << error;
    rfc2217::Line line;
    line.baud = 19200;
    EXPECT_FALSE(link.setLine(line, error, 500));
    EXPECT_EQ(error, server.url() + (GetParam().answeredRate == 0
                                         ? ": the server did not confirm the line settings"
                                         : ": the server set rate 9600 instead of 19200"));
}

INSTANTIATE_TEST_SUITE_P(Net, SettingsNotConfirmed,
                         ::testing::Values(Unconfirmed{"OtherRate", 9600},
                                           Unconfirmed{"NoAnswer", 0}),
                         [](const auto& tc) { return std::string(tc.param.name); });

TEST(NetLibrary, RawTcpSaysOnceThatTheLineIsTheServers) {
    ScriptedServer server(ScriptedServer::Mode::Raw, echo());
    QtSerialLib lib = libFor(server.url());
    EXPECT_EQ(lib.deviceOf(kPort),
              server.url() + " (raw TCP: the line settings are the server's own)");
    ASSERT_EQ(lib.sio_open(kPort), 0);
    std::vector<std::string> said;
    lib.setNoticeSink([&said](const std::string& note) { said.push_back(note); });
    EXPECT_EQ(lib.sio_ioctl(kPort, kBaud9600, kMode8N1), 0);
    EXPECT_EQ(lib.sio_ioctl(kPort, kBaud19200, 27), 0);
    EXPECT_EQ(said, std::vector<std::string>{server.url() +
                                             ": raw TCP, the line settings are the server's own: "
                                             "9600 8N1 was not set"});
    EXPECT_EQ(lib.sio_getbaud(kPort), -1);
    EXPECT_TRUE(server.rawReceived().empty());  // no Telnet on a raw port
}

// The server goes away in the middle of a reply: the bytes that came are delivered, then the
// port fails like an adapter pulled out, without spinning, until it is closed and opened anew.
TEST(NetLibrary, ServerClosingMidReplyIsAPulledAdapter) {
    ScriptedServer server(ScriptedServer::Mode::Rfc2217, [](const ByteArray&) {
        return ScriptedServer::Action{{0x01, 0x03, 0x02}, true};
    });
    QtSerialLib lib = libFor(server.url());
    ASSERT_EQ(lib.sio_open(kPort), 0);
    ASSERT_EQ(lib.sio_ioctl(kPort, kBaud9600, kMode8N1), 0);
    EXPECT_EQ(exchange(lib, kReadTemperature, 7, 1500), (ByteArray{0x01, 0x03, 0x02}));
    std::uint8_t buf[64];
    ASSERT_TRUE(QTest::qWaitFor([&] { return lib.sio_read(kPort, buf, sizeof buf) < 0; }, 3000));

    const double cpuBefore = cpuMs();
    for (int i = 0; i < 20; ++i) {
        EXPECT_LT(lib.sio_read(kPort, buf, sizeof buf), 0);
        QTest::qWait(25);
    }
    EXPECT_LT(cpuMs() - cpuBefore, 250.0) << "a lost link must not keep the loop busy";
    EXPECT_LT(lib.sio_write(kPort, kReadTemperature.data(), 8), 0);
    EXPECT_NE(lib.sio_ioctl(kPort, kBaud9600, kMode8N1), 0);
    EXPECT_EQ(lib.sio_getbaud(kPort), -1);

    EXPECT_EQ(lib.sio_close(kPort), 0);
    EXPECT_EQ(lib.sio_open(kPort), 0);
    EXPECT_EQ(server.connections(), 2);
}

// A peer that takes the connection and never reads: once its window and our buffers are
// full, a write has not left the machine and is not counted as sent. Nor is one after the
// peer reset the connection, before any read noticed.
class StuckPeer : public ::testing::Test {
  protected:
    void SetUp() override {
        listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_GE(listen_, 0);
        const int small = 4096;  // inherited by the accepted socket: a small window
        ::setsockopt(listen_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        ASSERT_EQ(::listen(listen_, 4), 0);
        socklen_t len = sizeof a;
        ASSERT_EQ(::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len), 0);
        url_ = "tcp://127.0.0.1:" + std::to_string(ntohs(a.sin_port));
    }
    void TearDown() override {
        if (peer_ >= 0) {
            ::close(peer_);
        }
        ::close(listen_);
    }
    int listen_ = -1;
    int peer_ = -1;
    std::string url_;
};

TEST_F(StuckPeer, WritesThatDidNotLeaveAreNotSent) {
    QtSerialLib lib = libFor(url_);
    ASSERT_EQ(lib.sio_open(kPort), 0);
    ASSERT_EQ(lib.sio_SetWriteTimeouts(kPort, 50), 0);
    const ByteArray block(16 * 1024, 0x55);
    int sent = 0;
    int refused = 0;
    for (int i = 0; i < 2000 && refused == 0; ++i) {
        const int n = lib.sio_write(kPort, block.data(), static_cast<int>(block.size()));
        if (n == static_cast<int>(block.size())) {
            ++sent;
        } else {
            EXPECT_LT(n, 0);
            ++refused;
        }
    }
    EXPECT_EQ(refused, 1) << "every write counted as sent: " << sent;
    // Every byte counted as sent is at the peer (loopback delivers at once what it sends).
    peer_ = ::accept(listen_, nullptr, nullptr);
    ASSERT_GE(peer_, 0);
    int arrived = 0;
    ASSERT_EQ(::ioctl(peer_, FIONREAD, &arrived), 0);
    EXPECT_LE(static_cast<long>(sent) * static_cast<long>(block.size()), arrived)
        << sent << " writes counted as sent";
    // Still refused, and what waits stays bounded, however often it is tried.
    for (int i = 0; i < 50; ++i) {
        EXPECT_LT(lib.sio_write(kPort, block.data(), static_cast<int>(block.size())), 0);
    }
}

TEST_F(StuckPeer, AResetConnectionFailsTheNextWrite) {
    QtSerialLib lib = libFor(url_);
    ASSERT_EQ(lib.sio_open(kPort), 0);
    peer_ = ::accept(listen_, nullptr, nullptr);
    ASSERT_GE(peer_, 0);
    const linger reset{1, 0};
    ::setsockopt(peer_, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(peer_);
    peer_ = -1;
    QTest::qWait(20);  // the reset arrives; the window's loop may or may not have seen it
    EXPECT_LT(lib.sio_write(kPort, kReadTemperature.data(), 8), 0);
}

// Servers that take the connection and never answer, and one that never takes it, mapped
// beside a working one: the port list, as the window builds it at start, waits for them
// together, within the budget, and lists the one that works.
TEST(NetLibrary, SlowServersAreTriedTogetherAtStart) {
    std::vector<std::unique_ptr<ScriptedServer>> stalls;
    std::map<int, std::string> map;
    for (int i = 0; i < 5; ++i) {
        stalls.push_back(std::make_unique<ScriptedServer>(ScriptedServer::Mode::Silent));
        map[i + 1] = stalls.back()->url();
    }
    BlackHole hole;
    map[6] = "rfc2217://127.0.0.1:" + std::to_string(hole.port());
    ScriptedServer good(ScriptedServer::Mode::Rfc2217, echo());
    map[7] = good.url();
    QtSerialLib lib(PortMap::fromLists(map, {}));

    QElapsedTimer clock;
    clock.start();
    lib.startNetworkPorts(1500);
    std::vector<int> listed;
    for (int n = 1; n <= kHighestPort; ++n) {
        if (lib.sio_open(n) == 0) {
            listed.push_back(n);
        }
        lib.sio_close(n);
    }
    EXPECT_LT(clock.elapsed(), 2500);
    EXPECT_EQ(listed, std::vector<int>{7});
    EXPECT_NE(lib.openError(1).find("no Telnet answer"), std::string::npos) << lib.openError(1);
    EXPECT_NE(lib.openError(6).find("no answer within"), std::string::npos) << lib.openError(6);
    EXPECT_EQ(good.connections(), 1);  // the attempt's own connection was the one listed

    // Later opens connect afresh.
    ASSERT_EQ(lib.sio_open(7), 0);
    ASSERT_EQ(lib.sio_ioctl(7, kBaud9600, kMode8N1), 0);
    EXPECT_EQ(lib.sio_write(7, kReadTemperature.data(), 8), 8);
}

// The link an attempt at start made is the one the first open takes, and it works.
TEST(NetLibrary, TheLinkMadeAtStartWorks) {
    ScriptedServer good(ScriptedServer::Mode::Rfc2217, echo());
    QtSerialLib lib = libFor(good.url());
    lib.startNetworkPorts(1500);
    ASSERT_EQ(lib.sio_open(kPort), 0);
    ASSERT_EQ(lib.sio_ioctl(kPort, kBaud9600, kMode8N1), 0);
    EXPECT_EQ(exchange(lib, kReadTemperature, kReadTemperature.size()), kReadTemperature);
    EXPECT_EQ(good.connections(), 1);
}

TEST(NetLibrary, OneServerPortUnderOneNumberAtATime) {
    ScriptedServer server(ScriptedServer::Mode::Rfc2217, echo());
    QtSerialLib lib(PortMap::fromLists({{kPort, server.url()}, {10, server.url()}}, {}));
    ASSERT_EQ(lib.sio_open(kPort), 0);
    EXPECT_NE(lib.sio_open(10), 0);
    EXPECT_NE(lib.sio_open(kPort), 0);  // already open
}

// ---- The module behind a real server

class ModuleBehind : public ::testing::TestWithParam<ServerKind> {
  protected:
    void SetUp() override {
        if (GetParam() == ServerKind::Ser2net && !Ser2net::available()) {
            GTEST_SKIP() << "ser2net is not installed";
        }
        std::string why;
        ASSERT_TRUE(server.start(GetParam(), url, why)) << why;
        lib = std::make_unique<QtSerialLib>(PortMap::fromLists({{kPort, url}}, {}));
        ASSERT_EQ(lib->sio_open(kPort), 0) << url;
    }
    void TearDown() override {
        if (lib) {
            lib->sio_close(kPort);
        }
    }
    bool settable() const { return GetParam() != ServerKind::SimTcp; }

    ModuleServer server;
    std::string url;
    std::unique_ptr<QtSerialLib> lib;
};

TEST_P(ModuleBehind, AnswersAReadAndAFrameWithFF) {
    ASSERT_EQ(lib->sio_ioctl(kPort, kBaud9600, kMode8N1), 0);
    EXPECT_EQ(lib->sio_getbaud(kPort), settable() ? 9600 : -1);
    EXPECT_EQ(exchange(*lib, kReadTemperature, kTemperature234.size()), kTemperature234);
    EXPECT_EQ(exchange(*lib, kFrameWithFF, kFrameWithFF.size()), kFrameWithFF);
}

// The settings set through the server reach the module's line: at another rate, odd parity or
// two stop bits the module (9600 8N1) stays silent. A raw TCP line keeps the server's settings
// whatever the tool asks.
TEST_P(ModuleBehind, ModuleSeesTheSettingsTheToolSet) {
    struct Wrong {
        int baudCode;
        int mode;
        const char* what;
    };
    for (const Wrong& w : {Wrong{kBaud19200, kMode8N1, "19200 8N1"}, Wrong{kBaud9600, 4 | 3, "8N2"},
                           Wrong{kBaud9600, 8 | 3, "8O1"}}) {
        if (GetParam() == ServerKind::Ser2net && w.mode == (8 | 3)) {
            // ser2net clears only the parity-enable bit when parity goes back to none; a
            // pseudo-terminal keeps no parity-enable bit, so the module would read odd for ever.
            continue;
        }
        ASSERT_EQ(lib->sio_ioctl(kPort, w.baudCode, w.mode), 0) << w.what;
        const ByteArray got = exchange(*lib, kReadTemperature, kTemperature234.size(), 800);
        EXPECT_EQ(got, settable() ? ByteArray{} : kTemperature234) << w.what;
    }
    ASSERT_EQ(lib->sio_ioctl(kPort, kBaud9600, kMode8N1), 0);
    EXPECT_EQ(exchange(*lib, kReadTemperature, kTemperature234.size()), kTemperature234);
}

// The server goes away with the port open: the port then fails quietly, and a new open is
// refused while nothing listens.
TEST_P(ModuleBehind, ServerGoneIsAPulledAdapter) {
    ASSERT_EQ(lib->sio_ioctl(kPort, kBaud9600, kMode8N1), 0);
    server.ser2net.stop();
    server.sim.stop();
    std::uint8_t buf[64];
    ASSERT_TRUE(QTest::qWaitFor([&] { return lib->sio_read(kPort, buf, sizeof buf) < 0; }, 5000));
    EXPECT_LT(lib->sio_write(kPort, kReadTemperature.data(), 8), 0);
    lib->sio_close(kPort);
    EXPECT_NE(lib->sio_open(kPort), 0);
}

INSTANTIATE_TEST_SUITE_P(Net, ModuleBehind,
                         ::testing::Values(ServerKind::SimRfc2217, ServerKind::SimTcp,
                                           ServerKind::Ser2net),
                         [](const auto& tc) { return std::string(nameOf(tc.param)); });

// ---- Peers that flood

const ByteArray kFlipBinary = {telnet::IAC, telnet::DONT, telnet::BINARY,
                               telnet::IAC, telnet::DO,   telnet::BINARY};

// A peer that flips binary for ever and never reads asks for an answer every six bytes: what
// cannot leave is dropped and counted, never queued.
TEST(NetBounds, AnswersToAPeerThatNeverReadsStayBounded) {
    ScriptedServer server(ScriptedServer::Mode::Rfc2217);
    server.flood(kFlipBinary);
    NetLink link(*parseNetAddress(server.url()));
    std::string error;
    ASSERT_TRUE(link.open(error)) << error;
    const std::uint64_t before = peakMemoryOf(::getpid());
    QElapsedTimer clock;
    clock.start();
    std::uint8_t buf[256];
    std::size_t mostUnsent = 0;
    // Until the socket's buffers are full and answers are dropped (longer in a slow build).
    while (clock.elapsed() < 1500 || (link.droppedSent() == 0 && clock.elapsed() < 20000)) {
        link.waitForData(20);
        EXPECT_EQ(link.read(buf, sizeof buf), 0);  // nothing of it is data
        mostUnsent = std::max(mostUnsent, link.unsent());
    }
    EXPECT_GT(link.droppedSent(), 0u);
    EXPECT_LE(mostUnsent, NetLink::kMaxUnsent);
    if (!kUnderSanitizer) {
        EXPECT_LT(peakMemoryOf(::getpid()) - before, 32u << 20);
    }
}

// Data nobody reads is kept up to the bound, the newest of it; the rest is counted.
TEST(NetBounds, DataNobodyReadsIsKeptToTheBound) {
    ScriptedServer server(ScriptedServer::Mode::Raw);
    server.flood({0x11, 0x22, 0x33, 0x44});
    NetLink link(*parseNetAddress(server.url()));
    std::string error;
    ASSERT_TRUE(link.open(error)) << error;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 500) {
        link.waitForData(20);
    }
    std::vector<std::uint8_t> buf(4 * NetLink::kMaxBuffered);
    const int n = link.read(buf.data(), static_cast<int>(buf.size()));
    EXPECT_GT(n, 0);
    EXPECT_LE(static_cast<std::size_t>(n), NetLink::kMaxBuffered);
    EXPECT_GT(link.droppedReceived(), 0u);
    // Dropped from the front by whole bytes: what is kept is still the stream, in order.
    for (int i = 1; i < n; ++i) {
        ASSERT_EQ(buf[i], buf[i - 1] == 0x44 ? 0x11 : buf[i - 1] + 0x11) << i;
    }
}

// Sends the pattern, again and again, to a server on loopback for ms and never reads; how much
// of it went. False in ok when no connection was made.
std::size_t floodFor(std::uint16_t port, const ByteArray& pattern, int ms, bool& ok) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    ok = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    if (!ok) {
        if (fd >= 0) {
            ::close(fd);
        }
        return 0;
    }
    ByteArray chunk;
    while (chunk.size() < 60000) {
        chunk.insert(chunk.end(), pattern.begin(), pattern.end());
    }
    std::size_t sent = 0;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, 20) > 0) {
            const ssize_t n = ::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            sent += n > 0
                        ? static_cast<std::size_t>(n) - static_cast<std::size_t>(n) % pattern.size()
                        : 0;
            if (n > 0 && static_cast<std::size_t>(n) % pattern.size() != 0) {
                // Finish the pattern cut short so the stream stays whole ones.
                const std::size_t rest =
                    pattern.size() - static_cast<std::size_t>(n) % pattern.size();
                ::send(fd, pattern.data() + pattern.size() - rest, rest, MSG_NOSIGNAL);
            }
        }
    }
    ::close(fd);
    return sent;
}

// The virtual module's server against a client that floods requests and never reads: its
// answers are dropped past its bound, and it stays small.
TEST(NetBounds, SimServerStaysSmallAgainstAClientThatNeverReads) {
    struct Flood {
        const char* name;
        ByteArray pattern;
    };
    const ByteArray purge = TelnetCodec::comPort(rfc2217::PURGE_DATA, {rfc2217::PURGE_BOTH});
    for (const Flood& f : {Flood{"flipping binary", kFlipBinary}, Flood{"purging", purge}}) {
        SimProcess sim;
        std::string url;
        ASSERT_TRUE(sim.start({QStringLiteral("--quiet"), QStringLiteral("--listen"),
                               QStringLiteral("rfc2217://127.0.0.1:0")},
                              url));
        const auto address = parseNetAddress(url);
        ASSERT_TRUE(address) << url;
        bool connected = false;
        const std::size_t sent = floodFor(address->port, f.pattern, 2000, connected);
        ASSERT_TRUE(connected) << f.name;
        const std::uint64_t peak = peakMemoryOf(sim.pid());
        // It took what was sent, and stayed small.
        EXPECT_GT(sent, (kUnderSanitizer ? 1u : 10u) << 20) << f.name;
        EXPECT_GT(peak, 0u) << f.name;
        if (!kUnderSanitizer) {
            EXPECT_LT(peak, 100u << 20) << f.name;
        }
    }
}

// Requests sent faster than the line carries them: the server hands them to the module at the
// line's pace and drops the rest past its bound, saying so, so it stays small and the module
// has not lined up answers for whoever comes next. The next client is answered at once.
TEST(NetBounds, AFloodOfRequestsLeavesNothingForTheNextClient) {
    SimProcess sim;
    std::string url;
    ASSERT_TRUE(sim.start({QStringLiteral("--drift"), QStringLiteral("0"),
                           QStringLiteral("--listen"), QStringLiteral("rfc2217://127.0.0.1:0")},
                          url));
    const auto address = parseNetAddress(url);
    ASSERT_TRUE(address) << url;
    const ByteArray readTemperature = {0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x0A};
    bool connected = false;
    const std::size_t sent = floodFor(address->port, readTemperature, 3000, connected);
    ASSERT_TRUE(connected);
    const std::uint64_t peak = peakMemoryOf(sim.pid());
    EXPECT_GT(sent, 1u << 20);
    if (!kUnderSanitizer) {
        EXPECT_LT(peak, 40u << 20);
    }
    EXPECT_TRUE(e2e::waitUntil(
        [&] { return sim.log().contains(QStringLiteral("more than the line carried")); }, 5000))
        << sim.log().right(2000).toStdString();
    EXPECT_TRUE(sim.log().contains(QStringLiteral("dropping what does not fit")));

    QTemporaryDir home;
    auto read = e2e::start(e2e::cliProgram(),
                           {QStringLiteral("-p"), QString::fromStdString(url),
                            QStringLiteral("read"), QStringLiteral("temperature")},
                           e2e::environment(home.path()));
    const e2e::Result r = e2e::finish(*read, 20000);
    EXPECT_EQ(r.code, 0) << r;
    EXPECT_TRUE(r.out.contains(QStringLiteral("25.0"))) << r;
    EXPECT_FALSE(r.err.contains(QStringLiteral("late"))) << r;
}

}  // namespace
