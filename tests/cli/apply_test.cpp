// SPDX-License-Identifier: GPL-3.0-or-later
// Writing, verifying and applying profiles, on a fake transport with a small scripted module:
// no real time passes.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "cli/apply.h"
#include "cli/context.h"
#include "protocol/codec.h"
#include "tests/support/fake_transport.h"

namespace {

ByteArray withCrc(ByteArray b) {
    std::uint8_t lo = 0, hi = 0;
    GetCRC(b, int(b.size()), lo, hi);
    b.push_back(lo);
    b.push_back(hi);
    return b;
}

// Registers, line settings taking effect at the restart, and a register that keeps what it
// had whatever is written (a module that takes a write and does not store it).
struct ScriptedModule {
    std::map<std::uint16_t, std::uint16_t> regs{
        {0x0000, 250}, {0x0001, 1}, {0x0003, 5},  {0x0004, 0}, {0x0007, 0}, {0x0008, 0},
        {0x0009, 0},   {0x000E, 0}, {0x000F, 10}, {0x0010, 0}, {0x0021, 5}, {0x0027, 1}};
    std::uint8_t station = 1;
    LineSettings line;
    int stuckRegister = -1;
    int restarts = 0;

    std::vector<FakeTransport::Delivery> answer(const FakeTransport& link, const ByteArray& f) {
        if (f.size() != 8 || !(link.settings == line) || (f[0] != station && f[0] != 0)) {
            return {};
        }
        const auto reg = static_cast<std::uint16_t>(f[2] << 8 | f[3]);
        const auto value = static_cast<std::uint16_t>(f[4] << 8 | f[5]);
        if (f[1] == 0x03) {
            const std::uint16_t v = regs.count(reg) ? regs[reg] : 0;
            return {{5, withCrc({station, 0x03, 0x02, std::uint8_t(v >> 8), std::uint8_t(v)})}};
        }
        const ByteArray echo(f.begin(), f.end());
        if (reg == 0x0025) {
            ++restarts;
            station = static_cast<std::uint8_t>(regs[0x0001]);
            const int rates[] = {300,   600,   1200,  2400,  4800,  9600,
                                 19200, 38400, 43000, 56000, 57600, 115200};
            line.baud = rates[regs[0x0003]];
            line.parity = regs[0x0009] == 1   ? Parity::Odd
                          : regs[0x0009] == 2 ? Parity::Even
                                              : Parity::None;
            line.stopBits = regs[0x0008] == 2 ? 2 : 1;
        } else if (reg != stuckRegister) {
            regs[reg] = value;
        }
        return {{5, echo}};
    }
};

class Apply : public ::testing::Test {
  protected:
    void SetUp() override {
        auto link = std::make_unique<FakeTransport>(clock);
        transport = link.get();
        transport->responder = [this](const ByteArray& f) { return module.answer(*transport, f); };
        ASSERT_EQ(ctx.checkOptions(), kExitOk);
        ASSERT_EQ(ctx.connect(std::move(link), clock), kExitOk);
    }
    // The writes (function 06) that went out, as register -> value.
    std::vector<std::pair<int, int>> writes() const {
        std::vector<std::pair<int, int>> w;
        for (const ByteArray& f : transport->writes) {
            if (f[1] == 0x06) {
                w.emplace_back(f[2] << 8 | f[3], f[4] << 8 | f[5]);
            }
        }
        return w;
    }
    Profile profile(const char* json) {
        QString error;
        auto p = parseProfile(json, error);
        EXPECT_TRUE(p) << error.toStdString();
        return p.value_or(Profile{});
    }

    FakeClock clock;
    ScriptedModule module;
    FakeTransport* transport = nullptr;
    std::ostringstream out, err;
    Output output{out, err};
    Context ctx{output};
};

TEST_F(Apply, AValueTheModuleDoesNotKeepIsReportedAsDiffering) {
    module.stuckRegister = 0x0004;
    const Profile p = profile(R"({"settings": {"sensor": "K", "offset": 1.5, "led": "off"}})");
    EXPECT_EQ(writeAndVerify(ctx, p.settings), kExitDiffers);
    EXPECT_NE(err.str().find("offset: wrote 1.5 °C, read back 0.0 °C"), std::string::npos)
        << err.str();
    // The sensor went first and stays; nothing after the failed one is written.
    EXPECT_EQ(writes(), (std::vector<std::pair<int, int>>{{0x0004, 15}}));
}

TEST_F(Apply, WritesOnlyWhatDiffers) {
    module.regs[0x0004] = 15;
    const Profile p = profile(R"({"settings": {"offset": 1.5, "sensor": "K", "interval": 10}})");
    EXPECT_EQ(applyProfile(ctx, p, {}), kExitOk) << err.str();
    EXPECT_EQ(writes(), (std::vector<std::pair<int, int>>{{0x0007, 0x10}}));
    EXPECT_EQ(module.restarts, 0);
    EXPECT_EQ(out.str(), "sensor: PT100 -> K\n");
}

TEST_F(Apply, DryRunWritesNothing) {
    const Profile p = profile(R"({"settings": {"offset": 1.5, "baud": 19200}})");
    ApplyOptions dry;
    dry.dryRun = true;
    EXPECT_EQ(applyProfile(ctx, p, dry), kExitOk);
    EXPECT_TRUE(writes().empty());
    EXPECT_EQ(out.str(), "baud: 9600 -> 19200 (at restart)\noffset: 0.0 °C -> 1.5 °C\n");
}

TEST_F(Apply, ALineSettingChangeRestartsAndVerifiesAtTheNewSettings) {
    const Profile p =
        profile(R"({"settings": {"address": 7, "baud": 19200, "parity": "even", "offset": -0.5}})");
    EXPECT_EQ(applyProfile(ctx, p, {}), kExitOk) << err.str();
    EXPECT_EQ(module.restarts, 1);
    EXPECT_EQ(module.station, 7);
    LineSettings expected;
    expected.baud = 19200;
    expected.parity = Parity::Even;
    EXPECT_EQ(transport->settings, expected);
    EXPECT_EQ(ctx.station(), 7);
    // The last reads went to station 7 and found every setting of the profile.
    const ByteArray& last = transport->writes.back();
    EXPECT_EQ(last[0], 7);
    EXPECT_EQ(last[1], 0x03);
}

TEST_F(Apply, OneAndAHalfStopBitsAreRefusedBeforeAnythingIsWritten) {
    const Profile p = profile(R"({"settings": {"offset": 1.5, "stop-bits": 1.5}})");
    EXPECT_EQ(applyProfile(ctx, p, {}), kExitUsage);
    EXPECT_EQ(module.restarts, 0);
    EXPECT_TRUE(writes().empty());
    EXPECT_NE(err.str().find("no PC line runs at 1.5 stop bits"), std::string::npos) << err.str();
}

TEST_F(Apply, ForcedOneAndAHalfStopBitsAreWrittenAndTheRestartIsNotClaimed) {
    const Profile p = profile(R"({"settings": {"stop-bits": 1.5}})");
    ApplyOptions forced;
    forced.force = true;
    EXPECT_EQ(applyProfile(ctx, p, forced), kExitNoReply);
    EXPECT_EQ(module.restarts, 1);
    EXPECT_EQ(err.str().find("restarted"), std::string::npos) << err.str();
}

TEST_F(Apply, SilentModuleIsNoReply) {
    transport->responder = nullptr;
    const Profile p = profile(R"({"settings": {"offset": 1.5}})");
    EXPECT_EQ(applyProfile(ctx, p, {}), kExitNoReply);
    EXPECT_TRUE(writes().empty());
}

}  // namespace
