// SPDX-License-Identifier: GPL-3.0-or-later
// A module that sends its temperature by itself while it is asked for other registers.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <vector>

#include "client/moduleclient.h"
#include "protocol/codec.h"
#include "tests/client/client_testutil.h"
#include "tests/support/fake_transport.h"

namespace {

using Delivery = FakeTransport::Delivery;
using Status = Transaction::Status;

// 25.0 C, in the form of a one-register read reply: what the module sends unasked.
const ByteArray kUnasked = hex("01 03 02 00 FA +crc");

ByteArray valueReply(std::uint16_t v) {
    return tm60e::frame::withCrc(
        {0x01, 0x03, 0x02, static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v & 0xFF)});
}

// Every register answers with its own number; unasked frames every periodMs from firstMs on.
class AutoSend : public ::testing::Test {
  protected:
    void SetUp() override {
        clock.set(1000);
        std::string error;
        ASSERT_TRUE(link.open(LineSettings{}, error));
        link.timedLine = true;
        client.setAutoSendNotice([this](std::optional<std::int64_t> ms) { notices.push_back(ms); });
    }
    void autoSend(std::int64_t firstMs, std::int64_t periodMs, std::int64_t forMs = 60000) {
        std::vector<Delivery> d;
        for (std::int64_t at = firstMs; at < forMs; at += periodMs) {
            d.push_back({at, kUnasked});
        }
        link.deliver(d);
    }
    void answerAfter(std::int64_t ms) {
        link.responder = [ms](const ByteArray& req) -> std::vector<Delivery> {
            return {{ms, valueReply(static_cast<std::uint16_t>(req[2] << 8 | req[3]))}};
        };
    }

    // Reads until the client knows the interval.
    void learn() {
        for (int i = 0; i < 50 && !client.autoSendIntervalMs(); ++i) {
            ASSERT_EQ(client.readRegisters(1, 1).value(), 1);
        }
    }

    FakeClock clock;
    FakeTransport link{clock};
    ModuleClient client{link, clock};
    std::vector<std::optional<std::int64_t>> notices;
};

}  // namespace

// Registers read among unasked frames every 100, 500 and 1000 ms, at a phase that makes the
// first request meet one: every value is the register's own, never the temperature.
TEST_F(AutoSend, ValuesAreAlwaysTheRegistersOwn) {
    for (const std::int64_t period : {100, 500, 1000}) {
        SCOPED_TRACE(period);
        FakeClock c;
        c.set(1000);
        FakeTransport l{c};
        std::string error;
        ASSERT_TRUE(l.open(LineSettings{}, error));
        l.timedLine = true;
        ModuleClient m{l, c};
        std::vector<std::optional<std::int64_t>> seen;
        m.setAutoSendNotice([&seen](std::optional<std::int64_t> ms) { seen.push_back(ms); });
        std::vector<Delivery> d;
        for (std::int64_t at = 12; at < 120000; at += period) {
            d.push_back({at, kUnasked});
        }
        l.deliver(d);
        l.responder = [](const ByteArray& req) -> std::vector<Delivery> {
            return {{20, valueReply(static_cast<std::uint16_t>(req[2] << 8 | req[3]))}};
        };
        for (int i = 0; i < 60; ++i) {
            const auto reg = static_cast<std::uint16_t>(1 + i % 9);
            const Transaction t = m.readRegisters(1, reg);
            ASSERT_EQ(t.status, Status::Ok) << i;
            ASSERT_EQ(t.value(), reg) << i;
        }
        EXPECT_EQ(seen, (std::vector<std::optional<std::int64_t>>{period}));
        EXPECT_EQ(m.autoSendIntervalMs(), period);
    }
}

// Once the interval is known, a request whose reply window would meet the next unasked frame
// waits for it and goes right after it.
TEST_F(AutoSend, RequestsGoRightAfterAnUnaskedFrame) {
    autoSend(50, 100);
    answerAfter(20);
    learn();
    ASSERT_EQ(client.autoSendIntervalMs(), 100);
    for (int i = 0; i < 20; ++i) {
        const Transaction t = client.readRegisters(1, 3);
        ASSERT_TRUE(t.ok());
        const std::int64_t phase = (t.sentMs - 1000 - 50) % 100;
        // Never so late in the period that the reply (20 ms) would meet the next frame, which
        // begins 8 ms before its last byte.
        EXPECT_LT(phase + 20, 100 - 8) << t.sentMs;
    }
}

// How close to the next frame a reply may end follows how precisely the module keeps its
// interval: frames to the millisecond leave room for four 20 ms reads between two frames 100 ms
// apart; frames that wander by up to 9 ms keep the wide margin; one frame seen 15 ms late (a
// read held up) widens it for a while only. No reply ever meets a frame, and every value is the
// register's own.
TEST_F(AutoSend, RequestsKeepAsCloseToTheFramesAsTheModuleKeepsItsInterval) {
    struct Case {
        const char* name;
        std::vector<std::int64_t> offsets;  // of successive frames from their place, in turn
        std::size_t heldUp;                 // this frame comes 15 ms late (0: none)
        std::int64_t fromMs;                // from here on the margin is what the frames showed
        int mostReadsBetweenFrames;
    };
    for (const Case& c :
         {Case{"precise", {0}, 0, 2000, 4}, Case{"wandering", {0, 9, -9, 4, -6}, 0, 2000, 3},
          Case{"one held up", {0}, 16, 3800, 4}}) {
        SCOPED_TRACE(c.name);
        FakeClock k;
        k.set(1000);
        FakeTransport l{k};
        std::string error;
        ASSERT_TRUE(l.open(LineSettings{}, error));
        l.timedLine = true;
        ModuleClient m{l, k};
        std::vector<std::int64_t> frames;  // when each frame's last byte arrives
        std::vector<Delivery> d;
        for (std::size_t i = 0; i < 200; ++i) {
            frames.push_back(1050 + static_cast<std::int64_t>(i) * 100 +
                             c.offsets[i % c.offsets.size()] + (i == c.heldUp && i > 0 ? 15 : 0));
            d.push_back({frames.back() - 1000, kUnasked});
        }
        l.deliver(d);
        l.responder = [](const ByteArray& req) -> std::vector<Delivery> {
            return {{20, valueReply(static_cast<std::uint16_t>(req[2] << 8 | req[3]))}};
        };
        std::map<std::size_t, int> readsAfter;  // by the frame before the request
        for (int i = 0; i < 150; ++i) {
            const auto reg = static_cast<std::uint16_t>(1 + i % 9);
            const Transaction t = m.readRegisters(1, reg);
            ASSERT_EQ(t.status, Status::Ok) << i;
            ASSERT_EQ(t.value(), reg) << i;
            const auto next = std::upper_bound(frames.begin(), frames.end(), t.sentMs);
            ASSERT_NE(next, frames.end());
            if (t.sentMs > c.fromMs) {
                // The reply is complete before the next frame's first byte (8 ms before its
                // last).
                EXPECT_LE(t.sentMs + 20, *next - 8) << t.sentMs;
                ++readsAfter[static_cast<std::size_t>(next - frames.begin())];
            }
        }
        int most = 0;
        for (const auto& [frame, n] : readsAfter) {
            most = std::max(most, n);
        }
        EXPECT_EQ(most, c.mostReadsBetweenFrames);
    }
}

// A reply that comes exactly when an unasked frame is due cannot be told from it by its time,
// but by its value: the module's own frames carry the temperature.
TEST_F(AutoSend, AReplyThatComesWithAnUnaskedFrameIsToldApartByItsValue) {
    autoSend(50, 100);
    answerAfter(20);
    learn();
    ASSERT_EQ(client.autoSendIntervalMs(), 100);
    // Now the module answers 100 ms late, together with its next frame.
    answerAfter(100);
    client.setRetries(0);
    const Transaction t = client.readRegisters(1, 3);
    ASSERT_TRUE(t.ok());
    EXPECT_EQ(t.value(), 3);
}

// Whichever comes first, the module's own frame or the reply, and whether or not a frame is
// due then, the reply is taken: a profile of a module that sends by itself holds its settings,
// not its temperature.
TEST_F(AutoSend, TheReplyIsTakenBeforeOrAfterAnUnaskedFrame) {
    autoSend(50, 100);
    answerAfter(20);
    learn();
    for (const bool unaskedFirst : {true, false}) {
        for (const std::int64_t at : {20, 45}) {
            link.responder = [unaskedFirst, at](const ByteArray& req) -> std::vector<Delivery> {
                const ByteArray reply =
                    valueReply(static_cast<std::uint16_t>(req[2] << 8 | req[3]));
                if (unaskedFirst) {
                    return {{at, kUnasked}, {at + 10, reply}};
                }
                return {{at, reply}, {at + 10, kUnasked}};
            };
            const Transaction t = client.readRegisters(1, 7);
            ASSERT_TRUE(t.ok()) << unaskedFirst << " " << at;
            EXPECT_EQ(t.value(), 7) << unaskedFirst << " " << at;
        }
    }
}

// An unasked frame while a write is answered is no echo, and a read of two registers does not
// take it either; both are seen as unasked.
TEST_F(AutoSend, OtherRepliesAreNotConfusedWithUnaskedFrames) {
    link.responder = [](const ByteArray& req) -> std::vector<Delivery> {
        if (req[1] == 0x06) {
            ByteArray echo(req.begin(), req.end());
            return {{10, kUnasked}, {20, echo}};
        }
        return {{10, kUnasked}, {20, hex("01 03 04 00 01 00 02 +crc")}};
    };
    Transaction t = client.writeRegister(1, 4, 15);
    EXPECT_TRUE(t.ok());
    t = client.readRegisters(1, 0, 2);
    EXPECT_TRUE(t.ok());
    EXPECT_EQ(client.unaskedFrames(), 2);
}

// Unasked frames seldom enough that no interval shows: said once, and reads still work.
TEST_F(AutoSend, RareUnaskedFramesAreReportedWithoutAnInterval) {
    link.deliver({{3, kUnasked}});
    answerAfter(20);
    EXPECT_EQ(client.readRegisters(1, 1).value(), 1);
    EXPECT_EQ(client.readRegisters(1, 2).value(), 2);
    EXPECT_EQ(client.readRegisters(1, 3).value(), 3);
    EXPECT_EQ(notices, (std::vector<std::optional<std::int64_t>>{std::nullopt}));
    EXPECT_FALSE(client.autoSendIntervalMs());
}

// A late reply to a temperature read that timed out looks like an unasked frame; it is not
// counted as one.
TEST_F(AutoSend, ALateReplyIsNoUnaskedFrame) {
    client.setRetries(1);
    int n = 0;
    link.responder = [&n](const ByteArray&) -> std::vector<Delivery> {
        if (++n == 1) {
            // Noise, then the reply just after the timeout, while the line settles.
            return {{200, hex("FF")}, {210, hex("FF")}, {218, kUnasked}};
        }
        return {{20, kUnasked}};
    };
    const Transaction t = client.readRegisters(1, 0);
    EXPECT_TRUE(t.ok());
    EXPECT_EQ(client.unaskedFrames(), 0);
    EXPECT_TRUE(notices.empty());
}

// An unasked frame that begins just after the request has left cannot be told from the reply
// by its time; it carries the temperature, so a value near it is read again before it counts.
TEST_F(AutoSend, AValueNearTheTemperatureIsReadAgain) {
    int resistanceReads = 0;
    link.responder = [&resistanceReads](const ByteArray& req) -> std::vector<Delivery> {
        const auto reg = static_cast<std::uint16_t>(req[2] << 8 | req[3]);
        if (reg == 0x0000) {
            return {{20, valueReply(250)}};
        }
        if (reg == 0x0050 && ++resistanceReads == 1) {
            return {{16, kUnasked}, {30, valueReply(10973)}};
        }
        return {{20, valueReply(reg == 0x0005 ? 252 : 10973)}};
    };
    ASSERT_EQ(client.readRegisters(1, 0x0000).value(), 250);
    const Transaction r = client.readRegisters(1, 0x0050);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value(), 10973);
    EXPECT_EQ(resistanceReads, 2);
    // A register that does hold a value near the temperature costs one read more, no more.
    const Transaction a = client.readRegisters(1, 0x0005);
    ASSERT_TRUE(a.ok());
    EXPECT_EQ(a.value(), 252);
    EXPECT_EQ(a.attempts, 2);
}

// On a bus where station 1 sends by itself, the reply of station 2 that arrives just when a
// frame of station 1's is due is no frame of station 1's: it is taken at once.
TEST_F(AutoSend, ANeighboursReplyIsNotRefusedWhenAFrameOfTheOtherStationIsDue) {
    autoSend(50, 100);  // station 1's frames end at 1050, 1150, ...
    answerAfter(20);
    learn();
    ASSERT_EQ(client.autoSendIntervalMs(), 100);
    link.responder = [this](const ByteArray& req) -> std::vector<Delivery> {
        if (req[0] != 2) {
            return {};
        }
        const std::int64_t now = clock.nowMs();
        const std::int64_t due = 1050 + (now + 30 - 1050 + 99) / 100 * 100;
        return {{due - now, tm60e::frame::withCrc({0x02, 0x03, 0x02, 0x07, 0xD1})}};
    };
    for (int i = 0; i < 10; ++i) {
        const Transaction t = client.readRegisters(2, 1);
        ASSERT_EQ(t.status, Status::Ok) << i;
        EXPECT_EQ(t.value(), 2001) << i;
        EXPECT_EQ(t.attempts, 1) << i;
    }
}
