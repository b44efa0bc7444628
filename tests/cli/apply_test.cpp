// SPDX-License-Identifier: GPL-3.0-or-later
// Writing, verifying and applying profiles, the virtual module answering on the fake
// transport: no real time passes.
#include <gtest/gtest.h>

#include <sstream>

#include "cli/apply.h"
#include "cli/context.h"
#include "tests/support/module_responder.h"

namespace {

// Zero drift keeps the virtual module's readings still, so the exact texts and values compared
// below cannot shift from run to run.
ModuleConfig still() {
    ModuleConfig c;
    c.drift = 0;
    return c;
}

class Apply : public ::testing::Test {
  protected:
    // The raw pointer is taken before the move because ctx receives the link from connect on,
    // while module and the tests still need to reach it. The responder is attached before connect,
    // so it is already there for whatever connect sends.
    void SetUp() override {
        auto link = std::make_unique<FakeTransport>(clock);
        transport = link.get();
        module = std::make_unique<ModuleResponder>(*transport, clock, still());
        ASSERT_EQ(ctx.checkOptions(), kExitOk);
        ASSERT_EQ(ctx.connect(std::move(link), clock), kExitOk);
    }
    // The writes (function 06) that went out, as register -> value.
    std::vector<std::pair<int, int>> writes() const {
        // Registers and values are big-endian byte pairs after the station and the function: 01 06
        // 00 04 00 0F gives {0x0004, 15}. Reads (function 03) are left out, and the order of
        // sending is kept, so a comparison checks the sequence too.
        std::vector<std::pair<int, int>> w;
        for (const ByteArray& f : transport->writes) {
            if (f[1] == 0x06) {
                w.emplace_back(f[2] << 8 | f[3], f[4] << 8 | f[5]);
            }
        }
        return w;
    }
    // A profile that does not parse marks the test as failed with the parser's own message. The
    // test then goes on with an empty Profile instead of reading a missing value.
    Profile profile(const char* json) {
        QString error;
        auto p = parseProfile(json, error);
        EXPECT_TRUE(p) << error.toStdString();
        return p.value_or(Profile{});
    }

    FakeClock clock;
    std::unique_ptr<ModuleResponder> module;
    FakeTransport* transport = nullptr;
    std::ostringstream out, err;
    Output output{out, err};
    Context ctx{output};
};

// The offset 1.5 °C goes out as 15, in tenths, but the stuck register still reads 0.
// writeAndVerify ends there with kExitDiffers, and the exact list of writes shows that no other
// register was touched.
TEST_F(Apply, AValueTheModuleDoesNotKeepIsReportedAsDiffering) {
    module->stuckRegister = 0x0004;
    const Profile p = profile(R"({"settings": {"sensor": "K", "offset": 1.5, "led": "off"}})");
    EXPECT_EQ(writeAndVerify(ctx, p.settings), kExitDiffers);
    EXPECT_NE(err.str().find("offset: wrote 1.5 °C, read back 0.0 °C"), std::string::npos)
        << err.str();
    // The sensor went first and stays; nothing after the failed one is written.
    EXPECT_EQ(writes(), (std::vector<std::pair<int, int>>{{0x0004, 15}}));
}

// The module already holds the offset (15 tenths) and, by default, the interval 10, so the sensor
// alone differs and K goes out as 0x10. The sensor is no line setting, hence no write to the
// restart register.
TEST_F(Apply, WritesOnlyWhatDiffers) {
    ModuleConfig offset = still();
    offset.offset = 15;
    module->replace(offset);
    const Profile p = profile(R"({"settings": {"offset": 1.5, "sensor": "K", "interval": 10}})");
    EXPECT_EQ(applyProfile(ctx, p, {}), kExitOk) << err.str();
    EXPECT_EQ(writes(), (std::vector<std::pair<int, int>>{{0x0007, 0x10}}));
    EXPECT_EQ(module->writesTo(reg::Restart), 0);
    EXPECT_EQ(out.str(), "sensor: PT100 -> K\n");
}

// The text for a dry run shows old and new values and marks the line setting as taking effect at
// the restart. Baud comes before offset although the JSON names them the other way round.
TEST_F(Apply, DryRunWritesNothing) {
    const Profile p = profile(R"({"settings": {"offset": 1.5, "baud": 19200}})");
    ApplyOptions dry;
    dry.dryRun = true;
    EXPECT_EQ(applyProfile(ctx, p, dry), kExitOk);
    EXPECT_TRUE(writes().empty());
    EXPECT_EQ(out.str(), "baud: 9600 -> 19200 (at restart)\noffset: 0.0 °C -> 1.5 °C\n");
}

// Station, baud and parity come into force at the restart, so the transport and the context must
// both move to the new settings before the values can be read back.
TEST_F(Apply, ALineSettingChangeRestartsAndVerifiesAtTheNewSettings) {
    const Profile p =
        profile(R"({"settings": {"address": 7, "baud": 19200, "parity": "even", "offset": -0.5}})");
    EXPECT_EQ(applyProfile(ctx, p, {}), kExitOk) << err.str();
    EXPECT_EQ(module->writesTo(reg::Restart), 1);
    EXPECT_EQ(module->module().activeAddress(), 7);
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

// The offset in the same profile is valid, yet it is not written either: the refusal covers the
// whole profile before the first write.
TEST_F(Apply, OneAndAHalfStopBitsAreRefusedBeforeAnythingIsWritten) {
    const Profile p = profile(R"({"settings": {"offset": 1.5, "stop-bits": 1.5}})");
    EXPECT_EQ(applyProfile(ctx, p, {}), kExitUsage);
    EXPECT_EQ(module->writesTo(reg::Restart), 0);
    EXPECT_TRUE(writes().empty());
    EXPECT_NE(err.str().find("no PC line runs at 1.5 stop bits"), std::string::npos) << err.str();
}

// With force the stop bits are stored and one restart is sent, but nothing can be verified on a
// line that cannot be opened that way. The result is therefore kExitNoReply, without the word
// "restarted".
TEST_F(Apply, ForcedOneAndAHalfStopBitsAreWrittenAndTheRestartIsNotClaimed) {
    const Profile p = profile(R"({"settings": {"stop-bits": 1.5}})");
    ApplyOptions forced;
    forced.force = true;
    EXPECT_EQ(applyProfile(ctx, p, forced), kExitNoReply);
    EXPECT_EQ(module->writesTo(reg::Restart), 1);
    EXPECT_EQ(err.str().find("restarted"), std::string::npos) << err.str();
}

TEST_F(Apply, SilentModuleIsNoReply) {
    module->silent = true;
    const Profile p = profile(R"({"settings": {"offset": 1.5}})");
    EXPECT_EQ(applyProfile(ctx, p, {}), kExitNoReply);
    EXPECT_TRUE(writes().empty());
}

}  // namespace
