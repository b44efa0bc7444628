// SPDX-License-Identifier: GPL-3.0-or-later
// The command line's transport to a network port, through the client that every command uses.
#include "line/nettransport.h"

#include <gtest/gtest.h>

#include <QTest>

#include <string>

#include "client/moduleclient.h"
#include "tests/net/netservers.h"

namespace {

std::unique_ptr<NetTransport> transportFor(const std::string& url, const Clock& clock) {
    return std::make_unique<NetTransport>(url, *parseNetAddress(url), clock);
}

class TransportBehind : public ::testing::TestWithParam<ServerKind> {
  protected:
    void SetUp() override {
        if (GetParam() == ServerKind::Ser2net && !Ser2net::available()) {
            GTEST_SKIP() << "ser2net is not installed";
        }
        std::string why;
        ASSERT_TRUE(server.start(GetParam(), url, why)) << why;
        transport = transportFor(url, clock);
    }
    bool settable() const { return GetParam() != ServerKind::SimTcp; }

    SteadyClock clock;
    ModuleServer server;
    std::string url;
    std::unique_ptr<NetTransport> transport;
};

TEST_P(TransportBehind, ReadsAndWritesTheModule) {
    std::string error;
    ASSERT_TRUE(transport->open(LineSettings{}, error)) << error;
    EXPECT_EQ(transport->setsLineSettings(), settable());
    EXPECT_EQ(transport->name(), url);
    ModuleClient client(*transport, clock);
    client.setTimeoutMs(2000);
    const Transaction t = client.readRegisters(1, 0x0000);
    ASSERT_TRUE(t.ok()) << static_cast<int>(t.status);
    EXPECT_EQ(t.value(), 234);
    // Offset -24.1: 0xFF in the data and the CRC of the request and of the echo.
    const Transaction w = client.writeRegister(1, 0x0004, 0xFF0F);
    ASSERT_TRUE(w.ok()) << static_cast<int>(w.status);
    EXPECT_EQ(w.reply, (ByteArray{0x01, 0x06, 0x00, 0x04, 0xFF, 0x0F, 0xC9, 0xFF}));
}

// At another rate than the module's own the module is silent, through RFC 2217; a raw TCP
// line stays at the server's rate and answers.
TEST_P(TransportBehind, TheRateSetReachesTheModule) {
    LineSettings fast;
    fast.baud = 19200;
    std::string error;
    ASSERT_TRUE(transport->open(fast, error)) << error;
    ModuleClient client(*transport, clock);
    client.setLineSettings(fast);
    client.setRetries(0);
    client.setTimeoutMs(500);
    EXPECT_EQ(client.readRegisters(1, 0x0000).ok(), !settable());
    ASSERT_TRUE(transport->setLineSettings(LineSettings{}, error)) << error;
    client.setLineSettings(LineSettings{});
    client.setRetries(2);
    client.setTimeoutMs(2000);  // generous: the sim may be slow on a loaded machine
    EXPECT_TRUE(client.readRegisters(1, 0x0000).ok());
}

TEST_P(TransportBehind, ServerGoneReadsAsLost) {
    std::string error;
    ASSERT_TRUE(transport->open(LineSettings{}, error)) << error;
    server.ser2net.stop();
    server.sim.stop();
    ByteArray out;
    EXPECT_EQ(transport->read(out, clock.nowMs() + 3000), Transport::ReadStatus::Lost);
    EXPECT_FALSE(transport->isOpen());
    EXPECT_FALSE(transport->write({0x01}));
    EXPECT_FALSE(transport->open(LineSettings{}, error));
    EXPECT_NE(error.find("connection refused"), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(Net, TransportBehind,
                         ::testing::Values(ServerKind::SimRfc2217, ServerKind::SimTcp,
                                           ServerKind::Ser2net),
                         [](const auto& tc) { return std::string(nameOf(tc.param)); });

// Half a reply, then the server closes: the half arrives, then the link reads as lost, and the
// client reports it as such instead of waiting out its retries.
TEST(NetTransport, ServerClosingMidReplyIsLost) {
    ScriptedServer server(ScriptedServer::Mode::Rfc2217, [](const ByteArray&) {
        return ScriptedServer::Action{{0x01, 0x03, 0x02}, true};
    });
    SteadyClock clock;
    auto transport = transportFor(server.url(), clock);
    std::string error;
    ASSERT_TRUE(transport->open(LineSettings{}, error)) << error;
    ASSERT_TRUE(transport->write({0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x0A}));
    ByteArray got;
    while (transport->read(got, clock.nowMs() + 2000) == Transport::ReadStatus::Data) {
    }
    EXPECT_EQ(got, (ByteArray{0x01, 0x03, 0x02}));
    EXPECT_EQ(transport->read(got, clock.nowMs() + 2000), Transport::ReadStatus::Lost);
}

TEST(NetTransport, SettingsTheServerDoesNotConfirmFailTheOpen) {
    ScriptedServer server(ScriptedServer::Mode::Rfc2217);
    server.answerRate(9600);
    SteadyClock clock;
    auto transport = transportFor(server.url(), clock);
    LineSettings fast;
    fast.baud = 19200;
    std::string error;
    EXPECT_FALSE(transport->open(fast, error));
    EXPECT_EQ(error, server.url() + ": the server set rate 9600 instead of 19200");
    EXPECT_FALSE(transport->isOpen());
}

// The server is asked to drop what it holds when the line is set and when bytes nobody took
// were still waiting, not before every request: each purge costs a round trip.
TEST(NetTransport, PurgesOnlyWhereSomethingMayBeLeft) {
    ScriptedServer server(ScriptedServer::Mode::Rfc2217, [](const ByteArray&) {
        return ScriptedServer::Action{{0x01, 0x03, 0x02, 0x00, 0xEA, 0x39, 0xCB}, false};
    });
    SteadyClock clock;
    auto transport = transportFor(server.url(), clock);
    std::string error;
    ASSERT_TRUE(transport->open(LineSettings{}, error)) << error;
    auto purges = [&server] {
        int n = 0;
        for (const auto& m : server.commands()) {
            n += m.command == rfc2217::PURGE_DATA ? 1 : 0;
        }
        return n;
    };
    const ByteArray request = {0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x0A};
    struct Step {
        bool readReply;  // the reply is read before the next flush, or left waiting
        int purgesAfter;
    };
    // The open's purge; none before requests after replies read whole; one after a reply
    // left unread.
    for (const Step& step : {Step{true, 1}, Step{true, 1}, Step{false, 1}, Step{true, 2}}) {
        transport->flushInput();
        ASSERT_TRUE(transport->write(request));
        ByteArray got;
        if (step.readReply) {
            while (got.size() < 7 &&
                   transport->read(got, clock.nowMs() + 2000) == Transport::ReadStatus::Data) {
            }
            EXPECT_EQ(got.size(), 7u);
        } else {
            QTest::qWait(200);
        }
        EXPECT_EQ(purges(), step.purgesAfter);
    }
    transport->flushInput();
    EXPECT_EQ(purges(), 2);
}

}  // namespace
