// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/moduleclient.h"
#include "protocol/codec.h"
#include "tests/client/client_testutil.h"
#include "tests/support/fake_transport.h"

namespace {

using Delivery = FakeTransport::Delivery;
using Status = Transaction::Status;

const ByteArray kReadReq = hex("01 03 00 00 00 01 +crc");
const ByteArray kReply = hex("01 03 02 00 EA +crc");

class Client : public ::testing::Test {
  protected:
    void SetUp() override {
        clock.set(1000);
        std::string error;
        ASSERT_TRUE(link.open(LineSettings{}, error));
        link.timedLine = true;
    }
    // Every write gets these deliveries.
    void answer(std::vector<Delivery> d) {
        link.responder = [d = std::move(d)](const ByteArray&) { return d; };
    }

    FakeClock clock;
    FakeTransport link{clock};
    ModuleClient client{link, clock};
};

}  // namespace

TEST_F(Client, ReadsARegisterWithExactTimeStamps) {
    answer({{30, kReply}});
    const Transaction t = client.readRegisters(1, 0x0000);
    ASSERT_EQ(t.status, Status::Ok);
    EXPECT_EQ(t.value(), 0x00EA);
    EXPECT_EQ(GetHEXString(t.request), GetHEXString(kReadReq));
    EXPECT_EQ(GetHEXString(t.reply), GetHEXString(kReply));
    EXPECT_EQ(t.attempts, 1);
    EXPECT_EQ(t.sentMs, 1000);
    EXPECT_EQ(t.doneMs, 1030);
    ASSERT_EQ(link.writes.size(), 1u);
    EXPECT_EQ(link.writes[0], kReadReq);
}

// How the reply arrives: each case is one attempt's bytes; retries are off.
struct Arrival {
    const char* name;
    std::vector<Delivery> deliveries;
    Status status;
    std::int64_t doneAfterMs;  // Ok: doneMs - sentMs
    ByteArray garbage;
};

class Arrivals : public ::testing::TestWithParam<Arrival> {};

TEST_P(Arrivals, OfAReadReply) {
    const Arrival& a = GetParam();
    FakeClock clock;
    FakeTransport link{clock};
    std::string error;
    ASSERT_TRUE(link.open(LineSettings{}, error));
    link.timedLine = true;
    link.responder = [&a](const ByteArray&) { return a.deliveries; };
    ModuleClient client{link, clock};
    client.setRetries(0);
    const Transaction t = client.readRegisters(1, 0);
    EXPECT_EQ(t.status, a.status);
    if (a.status == Status::Ok) {
        EXPECT_EQ(t.doneMs - t.sentMs, a.doneAfterMs);
        EXPECT_EQ(t.value(), 0x00EA);
    }
    EXPECT_EQ(GetHEXString(t.garbage), GetHEXString(a.garbage));
}

INSTANTIATE_TEST_SUITE_P(
    Client, Arrivals,
    ::testing::Values(
        Arrival{"at once", {{25, kReply}}, Status::Ok, 25, {}},
        Arrival{"one byte per read", FakeTransport::chunked(kReply, 20, 1, 1), Status::Ok, 26, {}},
        // Gaps below the silence, as a USB adapter delivers.
        Arrival{
            "bursts 15 ms apart", FakeTransport::chunked(kReply, 20, 3, 15), Status::Ok, 50, {}},
        Arrival{
            "noise before", {{20, cat(hex("FF 00 55"), kReply)}}, Status::Ok, 20, hex("FF 00 55")},
        // Noise that cannot start the reply starts no silence: the reply later still counts.
        Arrival{
            "noise long before", {{5, hex("FF 00")}, {150, kReply}}, Status::Ok, 150, hex("FF 00")},
        Arrival{"wrong station",
                {{20, hex("02 03 02 00 EA +crc")}},
                Status::NoReply,
                0,
                hex("02 03 02 00 EA +crc")},
        Arrival{"bad crc",
                {{20, hex("01 03 02 00 EA 39 CC")}},
                Status::NoReply,
                0,
                hex("01 03 02 00 EA 39 CC")},
        Arrival{"exception", {{20, hex("01 83 02 +crc")}}, Status::Exception, 0, {}},
        // Pauses inside the reply, as USB adapters, device servers and radio links make them.
        Arrival{"pause of 25 ms inside",
                {{20, hex("01 03 02")}, {45, hex("00 EA 39 CB")}},
                Status::Ok,
                45,
                {}},
        Arrival{"pause of 60 ms inside",
                {{20, hex("01 03 02")}, {80, hex("00 EA 39 CB")}},
                Status::Ok,
                80,
                {}},
        Arrival{"pause of 150 ms inside",
                {{20, hex("01 03 02 00")}, {170, hex("EA 39 CB")}},
                Status::Ok,
                170,
                {}},
        // Past the response timeout (216 ms) a started frame still gets the byte timeout.
        Arrival{"rest after the timeout within the byte timeout",
                {{200, hex("01 03 02")}, {440, hex("00 EA 39 CB")}},
                Status::Ok,
                440,
                {}},
        Arrival{"rest after the timeout beyond the byte timeout",
                {{200, hex("01 03 02")}, {460, hex("00 EA 39 CB")}},
                Status::NoReply,
                0,
                hex("01 03 02")},
        // A frame that begins after the timeout is not waited for.
        Arrival{"begins after the timeout", {{220, kReply}}, Status::NoReply, 0, {}},
        // Bytes that came before the request had crossed the line (8 ms at 9600) start no
        // reply, even one of the right form: the module sent it by itself.
        Arrival{"unasked frame before the request left the wire",
                {{3, hex("01 03 02 00 FA +crc")}, {25, kReply}},
                Status::Ok,
                25,
                hex("01 03 02 00 FA +crc")},
        Arrival{"silent", {}, Status::NoReply, 0, {}}),
    [](const ::testing::TestParamInfo<Arrival>& i) { return testName(i.param.name); });

TEST_F(Client, StartedFrameWaitsForItsRest) {
    client.setRetries(0);
    answer({{20, hex("01 03 02")}});
    Transaction t = client.readRegisters(1, 0);
    EXPECT_EQ(t.status, Status::NoReply);
    // The rest (4 bytes, 5 ms at 9600) and the byte timeout after the last byte; the response
    // timeout (216 ms) had passed by then.
    EXPECT_EQ(clock.nowMs() - t.sentMs, 20 + 5 + Transport::kLineByteTimeoutMs);

    // --byte-timeout: a shorter gap, never less than the response timeout.
    client.setByteTimeoutMs(50);
    t = client.readRegisters(1, 0);
    EXPECT_EQ(clock.nowMs() - t.sentMs, 216);
    client.setByteTimeoutMs(400);
    EXPECT_EQ(client.byteTimeoutMs(), 400);
    answer({{20, hex("01 03 02")}, {420, hex("00 EA 39 CB")}});
    EXPECT_EQ(client.readRegisters(1, 0).status, Status::Ok);
}

TEST_F(Client, QuietIsThreePointFiveCharactersAtLowRates) {
    client.setLineSettings({300, Parity::None, 1, 8});
    EXPECT_EQ(client.quietMs(), 117);  // 35 bit times at 300 bit/s
    client.setLineSettings({9600, Parity::None, 1, 8});
    EXPECT_EQ(client.quietMs(), ModuleClient::kMinQuietMs);
}

// A late reply's tail or a chattering line must be over before a retry goes out, and what it
// left is flushed: bytes that may be part of a frame need a pause as long as the byte timeout.
TEST_F(Client, RetryWaitsUntilTheLineIsQuiet) {
    client.setByteTimeoutMs(30);
    int n = 0;
    link.responder = [&n](const ByteArray&) -> std::vector<Delivery> {
        if (++n == 1) {
            // A reply that stalls, then bytes until 500 ms, past the late window (432 ms).
            std::vector<Delivery> d = {{20, hex("01 03 02")}};
            for (std::int64_t at = 100; at <= 500; at += 10) {
                d.push_back({at, hex("00")});
            }
            return d;
        }
        return {{20, kReply}};
    };
    const Transaction t = client.readRegisters(1, 0);
    ASSERT_EQ(t.status, Status::Ok);
    EXPECT_EQ(t.attempts, 2);
    EXPECT_EQ(t.sentMs - 1000, 500 + 30);
    EXPECT_TRUE(t.garbage.empty());
}

// However much arrives that makes no frame, a transaction keeps a bounded part of it and
// counts the rest; a reply behind it is still found.
TEST_F(Client, GarbageIsBoundedAndCounted) {
    client.setRetries(0);
    const ByteArray flood(4 << 20, 0x5A);
    answer({{20, flood}});
    Transaction t = client.readRegisters(1, 0);
    EXPECT_EQ(t.status, Status::NoReply);
    EXPECT_EQ(t.garbageBytes, flood.size());
    EXPECT_LE(t.garbage.size(), 2 * FrameAssembler::kKeptSkipped);

    answer({{20, flood}, {30, kReply}});
    t = client.readRegisters(1, 0);
    EXPECT_EQ(t.status, Status::Ok);
    EXPECT_EQ(t.garbageBytes, flood.size());
}

TEST_F(Client, ExceptionIsNotRetried) {
    answer({{20, hex("01 83 02 +crc")}});
    const Transaction t = client.readRegisters(1, 0);
    EXPECT_EQ(t.status, Status::Exception);
    EXPECT_EQ(t.exceptionCode, 2);
    EXPECT_EQ(t.attempts, 1);
    EXPECT_EQ(link.writes.size(), 1u);
    EXPECT_FALSE(t.ok());
}

// The reply to an earlier request that came after its timeout must not answer the next one.
TEST_F(Client, LateReplyOfAnEarlierRequestIsDropped) {
    client.setRetries(0);
    int n = 0;
    link.responder = [&n](const ByteArray&) -> std::vector<Delivery> {
        if (++n == 1) {
            return {{400, hex("01 03 02 00 01 +crc")}};  // beyond the timeout
        }
        return {{30, hex("01 03 02 00 02 +crc")}};
    };
    EXPECT_EQ(client.readRegisters(1, 0).status, Status::NoReply);
    clock.advance(500);  // the late reply is now in the input
    const Transaction t = client.readRegisters(1, 0);
    ASSERT_EQ(t.status, Status::Ok);
    EXPECT_EQ(t.value(), 2);
    EXPECT_EQ(t.doneMs - t.sentMs, 30);
}

TEST_F(Client, FlushesBeforeEveryAttempt) {
    client.setRetries(2);
    const Transaction t = client.readRegisters(1, 0);
    EXPECT_EQ(t.status, Status::NoReply);
    EXPECT_EQ(t.attempts, 3);
    std::vector<std::string> order;
    for (const std::string& c : link.calls) {
        if (c == "flush" || c == "write") {
            order.push_back(c);
        }
    }
    EXPECT_EQ(order,
              (std::vector<std::string>{"flush", "write", "flush", "write", "flush", "write"}));
}

TEST_F(Client, RetriesUntilAReplyCounted) {
    int n = 0;
    link.responder = [&n](const ByteArray&) -> std::vector<Delivery> {
        if (++n < 3) {
            return {};
        }
        return {{30, kReply}};
    };
    client.setRetries(3);
    const Transaction t = client.readRegisters(1, 0);
    ASSERT_EQ(t.status, Status::Ok);
    EXPECT_EQ(t.attempts, 3);
    EXPECT_EQ(link.writes.size(), 3u);
    // sentMs is the last attempt's: each silent attempt had its timeout of 216 ms and as
    // long again for a late reply.
    EXPECT_EQ(t.sentMs, 1000 + 2 * 2 * 216);

    link.responder = nullptr;
    client.setRetries(0);
    EXPECT_EQ(client.readRegisters(1, 0).attempts, 1);
}

TEST_F(Client, StationZeroTakesTheReplyOfAnyStation) {
    answer({{20, hex("07 03 02 00 EA +crc")}});
    const Transaction t = client.readRegisters(0, 0);
    ASSERT_EQ(t.status, Status::Ok);
    EXPECT_EQ(t.request[0], 0);
    EXPECT_EQ(t.reply[0], 7);
}

TEST_F(Client, WriteNeedsTheEchoOfItsRegister) {
    client.setRetries(0);
    answer({{20, hex("01 06 00 05 00 0F +crc")}});
    EXPECT_EQ(client.writeRegister(1, 0x0004, 15).status, Status::NoReply);
    answer({{20, hex("01 06 00 04 00 0F +crc")}});
    const Transaction t = client.writeRegister(1, 0x0004, 15);
    EXPECT_EQ(t.status, Status::Ok);
    EXPECT_EQ(GetHEXString(t.request), GetHEXString(hex("01 06 00 04 00 0F +crc")));
}

TEST_F(Client, DefaultTimeoutFitsTheRate) {
    struct Case {
        std::int32_t baud;
        int timeoutMs;
    };
    // Wire time of an 8-byte request and a 7-byte reply at 8N1, rounded up, + 200 ms.
    for (const Case& c : {Case{300, 700}, Case{9600, 216}, Case{115200, 202}}) {
        client.setLineSettings({c.baud, Parity::None, 1, 8});
        EXPECT_EQ(client.timeoutFor(8, 7), c.timeoutMs) << c.baud;
    }
}

// What the timeout is for: a silent module is reported quickly (two attempts and the late
// window between them), a slow line still answers.
TEST_F(Client, SilentModuleIsReportedWithinThreeTimeouts) {
    for (const std::int32_t baud : {9600, 115200}) {
        ModuleClient fresh{link, clock};
        fresh.setLineSettings({baud, Parity::None, 1, 8});
        const std::int64_t start = clock.nowMs();
        const Transaction t = fresh.readRegisters(1, 0);
        EXPECT_EQ(t.status, Status::NoReply);
        EXPECT_EQ(t.attempts, 2);  // the default retry
        EXPECT_EQ(clock.nowMs() - start, 3 * fresh.timeoutFor(8, 7)) << baud;
        EXPECT_LE(clock.nowMs() - start, 650) << baud;
    }
}

TEST_F(Client, ReplyAt300HasTime) {
    const LineSettings slow{300, Parity::None, 1, 8};
    client.setLineSettings(slow);
    client.setRetries(0);
    // The request crosses the line, the module turns around in 100 ms, the reply crosses it;
    // the reply arrives byte by byte as the line carries it.
    const std::int64_t first = wireTimeUs(slow, 8) / 1000 + 100;
    answer(FakeTransport::chunked(kReply, first + 33, 1, 33));
    const Transaction t = client.readRegisters(1, 0);
    EXPECT_EQ(t.status, Status::Ok);
}

TEST_F(Client, TimeoutOptionOverridesTheDefault) {
    client.setTimeoutMs(50);
    client.setByteTimeoutMs(10);
    const Transaction t = client.readRegisters(1, 0);
    EXPECT_EQ(t.status, Status::NoReply);
    EXPECT_EQ(clock.nowMs() - 1000, 3 * 50);
    // A reply after 60 ms is too late now.
    answer({{60, kReply}});
    client.setRetries(0);
    EXPECT_EQ(client.readRegisters(1, 0).status, Status::NoReply);
}

TEST_F(Client, LostLinkAndFailedWriteEndAtOnce) {
    link.failWrites = true;
    Transaction t = client.readRegisters(1, 0);
    EXPECT_EQ(t.status, Status::WriteFailed);
    EXPECT_EQ(t.attempts, 1);

    link.failWrites = false;
    link.lostAtMs = clock.nowMs() + 10;
    t = client.readRegisters(1, 0);
    EXPECT_EQ(t.status, Status::Lost);
    EXPECT_EQ(t.attempts, 1);
    EXPECT_EQ(clock.nowMs(), 1010);
}

TEST_F(Client, TrafficLogHasTxAndRxWithClockTimes) {
    struct Entry {
        ModuleClient::Direction dir;
        std::string hex;
        std::int64_t ms;
    };
    std::vector<Entry> log;
    client.setTrafficLog([&log](ModuleClient::Direction d, const ByteArray& b, std::int64_t ms) {
        log.push_back({d, GetHEXString(b), ms});
    });
    answer({{20, cat(hex("FF"), kReply)}});
    client.readRegisters(1, 0);
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].dir, ModuleClient::Direction::Tx);
    EXPECT_EQ(log[0].hex, GetHEXString(kReadReq));
    EXPECT_EQ(log[0].ms, 1000);
    EXPECT_EQ(log[1].dir, ModuleClient::Direction::Rx);
    EXPECT_EQ(log[1].hex, "FF");
    EXPECT_EQ(log[2].hex, GetHEXString(kReply));
    EXPECT_EQ(log[2].ms, 1020);
}

TEST_F(Client, RawTransactionAppendsTheCrc) {
    answer({{20, hex("01 03 04 00 EA 00 01 +crc")}});
    ReplyExpectation e;
    e.station = 1;
    e.count = 2;
    const Transaction t = client.transact(hex("01 03 00 00 00 02"), e);
    EXPECT_EQ(t.status, Status::Ok);
    EXPECT_EQ(link.writes.at(0), hex("01 03 00 00 00 02 +crc"));
}
