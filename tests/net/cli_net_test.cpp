// SPDX-License-Identifier: GPL-3.0-or-later
// tm60e-cli on network ports: named directly and through [Ports], against tm60e-sim --listen
// and ser2net on loopback.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>
#include <ostream>
#include <string>

#include "tests/net/netservers.h"
#include "tests/support/sanitizer.h"

namespace {

using CliRun = e2e::Result;

// The program with its settings in a folder of the test's own, so [Ports] is the test's.
class Cli {
  public:
    Cli() { QDir(home_.path()).mkpath(QStringLiteral(".config")); }
    void mapPorts(const QString& lines) {
        QFile f(home_.filePath(QStringLiteral(".config/tm60e.conf")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(("[Ports]\n" + lines).toUtf8());
    }
    // Runs it for about ms with its output thrown away, then stops it; its peak memory.
    std::uint64_t peakMemoryOver(const QStringList& args, int ms) {
        QProcess p;
        p.setProcessEnvironment(environment());
        p.setStandardOutputFile(QProcess::nullDevice());
        p.setStandardErrorFile(QProcess::nullDevice());
        p.start(e2e::cliProgram(), args);
        if (!p.waitForStarted(5000)) {
            return 0;
        }
        std::uint64_t peak = 0;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms && p.state() == QProcess::Running) {
            peak = std::max(peak, peakMemoryOf(p.processId()));
            QThread::msleep(50);
        }
        p.kill();
        p.waitForFinished(5000);
        return peak;
    }
    QProcessEnvironment environment() const {
        QProcessEnvironment env = e2e::environment(home_.filePath(QStringLiteral(".config")));
        env.insert(QStringLiteral("HOME"), home_.path());
        return env;
    }
    CliRun run(const QStringList& args) {
        auto p = e2e::start(e2e::cliProgram(), args, environment());
        return e2e::finish(*p);
    }

  private:
    QTemporaryDir home_;
};

class CliBehind : public ::testing::TestWithParam<ServerKind> {
  protected:
    void SetUp() override {
        if (GetParam() == ServerKind::Ser2net && !Ser2net::available()) {
            GTEST_SKIP() << "ser2net is not installed";
        }
        std::string why;
        ASSERT_TRUE(server.start(GetParam(), url, why)) << why;
    }
    QString address() const { return QString::fromStdString(url); }

    ModuleServer server;
    std::string url;
    Cli cli;
};

TEST_P(CliBehind, ReadsAndSendsThroughTheAddress) {
    const CliRun readRun = cli.run(
        {QStringLiteral("-p"), address(), QStringLiteral("read"), QStringLiteral("temperature")});
    ASSERT_EQ(readRun.code, 0) << readRun;
    EXPECT_TRUE(readRun.out.contains(QStringLiteral("23.4"))) << readRun;
    // Raw TCP says once that the line is the server's; RFC 2217 sets it and says nothing.
    EXPECT_EQ(readRun.err.count(QStringLiteral("line settings are the server's own")),
              GetParam() == ServerKind::SimTcp ? 1 : 0)
        << readRun;

    // Offset -24.1 at station 1: 0xFF in the data and CRC of the request and of the echo.
    const CliRun raw = cli.run({QStringLiteral("-p"), address(), QStringLiteral("raw"),
                                QStringLiteral("01"), QStringLiteral("06"), QStringLiteral("00"),
                                QStringLiteral("04"), QStringLiteral("FF"), QStringLiteral("0F")});
    ASSERT_EQ(raw.code, 0) << raw;
    EXPECT_TRUE(raw.out.contains(QStringLiteral("01 06 00 04 FF 0F C9 FF"))) << raw;
}

TEST_P(CliBehind, MappedAddressIsListedAndUsable) {
    cli.mapPorts("COM9=" + address() + "\n");
    const CliRun ports = cli.run({QStringLiteral("ports")});
    ASSERT_EQ(ports.code, 0) << ports;
    const QStringList lines = ports.out.split('\n');
    bool listed = false;
    for (const QString& line : lines) {
        listed = listed || (line.contains(QStringLiteral("COM9")) && line.contains(address()));
    }
    EXPECT_TRUE(listed) << ports;

    const CliRun readRun = cli.run({QStringLiteral("-p"), QStringLiteral("COM9"),
                                    QStringLiteral("read"), QStringLiteral("temperature")});
    ASSERT_EQ(readRun.code, 0) << readRun;
    EXPECT_TRUE(readRun.out.contains(QStringLiteral("23.4"))) << readRun;
}

INSTANTIATE_TEST_SUITE_P(Net, CliBehind,
                         ::testing::Values(ServerKind::SimRfc2217, ServerKind::SimTcp,
                                           ServerKind::Ser2net),
                         [](const auto& tc) { return std::string(nameOf(tc.param)); });

// A refused address and one nobody answers on fail as a port that cannot be opened, in a
// bounded time, and say why.
TEST(CliNet, UnreachableAddressIsAPortError) {
    Cli cli;
    BlackHole hole;
    const RefusingPort refusing;
    for (const auto& [port, reason] :
         {std::pair{refusing.port(), "connection refused"}, std::pair{hole.port(), "no answer"}}) {
        const QString url = QStringLiteral("rfc2217://127.0.0.1:%1").arg(port);
        const CliRun r = cli.run(
            {QStringLiteral("-p"), url, QStringLiteral("read"), QStringLiteral("temperature")});
        EXPECT_EQ(r.code, 2) << r;
        EXPECT_TRUE(r.err.contains(QLatin1String(reason))) << r;
    }
}

// Servers that never read and send without end: the program's memory stays bounded whatever
// it is doing, however long it runs (without the bounds these grow by over 100 MB/s).
struct Hostile {
    const char* name;
    ScriptedServer::Mode mode;
    ByteArray flood;
    QStringList args;  // %1 for the server's address
    friend void PrintTo(const Hostile& h, std::ostream* os) { *os << h.name; }
};

class HostileServer : public ::testing::TestWithParam<Hostile> {};

TEST_P(HostileServer, ProgramStaysUnder100MB) {
    const Hostile& h = GetParam();
    ScriptedServer server(h.mode);
    server.flood(h.flood);
    QStringList args;
    for (const QString& a : h.args) {
        args << (a == QLatin1String("%1") ? QString::fromStdString(server.url()) : a);
    }
    Cli cli;
    const std::uint64_t peak = cli.peakMemoryOver(args, 3000);
    EXPECT_GT(peak, 0u);
    if (!kUnderSanitizer) {
        EXPECT_LT(peak, 100u << 20) << peak / (1 << 20) << " MB";
    }
}

const ByteArray kFlipBinary = {telnet::IAC, telnet::DONT, telnet::BINARY,
                               telnet::IAC, telnet::DO,   telnet::BINARY};

INSTANTIATE_TEST_SUITE_P(
    Net, HostileServer,
    ::testing::Values(Hostile{"ScanAgainstBinaryFlips",
                              ScriptedServer::Mode::Rfc2217,
                              kFlipBinary,
                              {QStringLiteral("scan"), QStringLiteral("--ports"), "%1"}},
                      Hostile{"MonitorAgainstBinaryFlips",
                              ScriptedServer::Mode::Rfc2217,
                              kFlipBinary,
                              {QStringLiteral("-p"), "%1", QStringLiteral("monitor"),
                               QStringLiteral("--duration"), QStringLiteral("30")}},
                      Hostile{"MonitorAgainstRawFlood",
                              ScriptedServer::Mode::Raw,
                              {0x01, 0x03, 0x02, 0x00},
                              {QStringLiteral("-p"), "%1", QStringLiteral("monitor"),
                               QStringLiteral("--duration"), QStringLiteral("30")}}),
    [](const auto& tc) { return std::string(tc.param.name); });

}  // namespace
