// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/virtualmodule.h"

#include <gtest/gtest.h>

#include <set>

#include "tests/sim/frames.h"

namespace {

// No drift, so the register stays at 250 tenths, 0x00FA, whatever time a test passes in.
ModuleConfig steady() {
    ModuleConfig c;
    c.temperature = 25.0;
    c.drift = 0.0;
    return c;
}

// Time is a plain number of milliseconds handed to handle(), so nothing here waits. The module is
// powered up at 0 and ask() defaults to 100, which lies within the two seconds in which a reset is
// accepted.
class ModuleTest : public ::testing::Test {
  protected:
    // The reply to a request (given without its CRC) at time `now`, as hex; "" for silence.
    std::string ask(const std::string& request, std::int64_t now = 100) {
        return hexOf(m.handle(framed(request), now).reply);
    }
    std::string askAt(const SimLineSettings& tool, const std::string& request,
                      std::int64_t now = 100) {
        return hexOf(m.handle(framed(request), tool, now).reply);
    }

    VirtualModule m{steady(), 0};
};

// ---- reads ----

struct ReadCase {
    const char* request;
    const char* reply;  // without CRC
};

void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.request;
}

class ModuleReadTest : public ModuleTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ModuleReadTest, AnswersWithTheRegisterValues) {
    EXPECT_EQ(ask(GetParam().request), framedHex(GetParam().reply)) << GetParam().request;
}

// Registers hold scaled whole numbers: 25.0 degrees is 250 tenths, 0x00FA, and 109.73 ohm is 10973
// hundredths, 0x2ADD. The third byte of a reply counts the data bytes, two for a register, so the
// five-register probe gives 0x0A followed by 250, 1, 0, 5 and 0.
INSTANTIATE_TEST_SUITE_P(
    EachRegister, ModuleReadTest,
    ::testing::Values(ReadCase{"01 03 00 00 00 01", "01 03 02 00 FA"},  // 25.0
                      ReadCase{"01 03 00 01 00 01", "01 03 02 00 01"},  // station 1
                      ReadCase{"01 03 00 03 00 01", "01 03 02 00 05"},  // 9600
                      ReadCase{"01 03 00 04 00 01", "01 03 02 00 00"},  // offset
                      ReadCase{"01 03 00 05 00 01", "01 03 02 01 3B"},  // ambient 31.5
                      ReadCase{"01 03 00 07 00 01", "01 03 02 00 00"},  // PT100
                      ReadCase{"01 03 00 08 00 01", "01 03 02 00 00"},  // 1 stop bit
                      ReadCase{"01 03 00 09 00 01", "01 03 02 00 00"},  // no parity
                      ReadCase{"01 03 00 0E 00 01", "01 03 02 00 00"},  // auto-send off
                      ReadCase{"01 03 00 0F 00 01", "01 03 02 00 0A"},  // 1.0 s
                      ReadCase{"01 03 00 10 00 01", "01 03 02 00 00"},  // protocol 1
                      ReadCase{"01 03 00 21 00 01", "01 03 02 5A 3C"},  // hardware ID
                      ReadCase{"01 03 00 27 00 01", "01 03 02 00 01"},  // LED mode 1
                      ReadCase{"01 03 00 50 00 01", "01 03 02 2A DD"},  // 109.73 ohm
                      // The scanner's probe to station 0: five registers from 0, in the
                      // module's own address.
                      ReadCase{"00 03 00 00 00 05", "01 03 0A 00 FA 00 01 00 00 00 05 00 00"},
                      // Unnamed and write-only registers inside a longer read give 0.
                      ReadCase{"01 03 00 20 00 03", "01 03 06 00 00 5A 3C 00 00"},
                      ReadCase{"01 03 00 24 00 04", "01 03 08 00 00 00 00 00 00 00 01"},
                      ReadCase{"01 03 01 09 00 02", "01 03 04 00 00 00 00"}));

// The cases above leave the reply's CRC to a test helper; here the bytes 38 07 are written out, so
// the checksum itself is pinned.
TEST_F(ModuleTest, TemperatureReplyIsTheKnownFrame) {
    EXPECT_EQ(ask("01 03 00 00 00 01"), "01 03 02 00 FA 38 07");
}

// ---- exceptions and silence ----

struct ExceptionCase {
    const char* request;
    const char* reply;  // without CRC
};

void PrintTo(const ExceptionCase& c, std::ostream* os) {
    *os << c.request;
}

class ModuleExceptionTest : public ModuleTest,
                            public ::testing::WithParamInterface<ExceptionCase> {};

// An exception repeats the request's function with its top bit set, then gives a code: 03 becomes
// 83, 06 becomes 86, 10 becomes 90.
TEST_P(ModuleExceptionTest, AnswersTheException) {
    EXPECT_EQ(ask(GetParam().request), framedHex(GetParam().reply)) << GetParam().request;
}

// Code 01, for functions the module does not know. The request to station 0 is answered with the
// module's own address.
INSTANTIATE_TEST_SUITE_P(Functions, ModuleExceptionTest,
                         ::testing::Values(ExceptionCase{"01 04 00 00 00 01", "01 84 01"},
                                           ExceptionCase{"01 10 00 04 00 01 02 00 0F", "01 90 01"},
                                           ExceptionCase{"00 11", "01 91 01"}));

// Code 02. A lone read of an unnamed or write-only register is refused, although such registers
// give 0 inside the longer reads above. A read of two from FFFF would run past the last address.
INSTANTIATE_TEST_SUITE_P(
    Registers, ModuleExceptionTest,
    ::testing::Values(ExceptionCase{"01 03 00 02 00 01", "01 83 02"},  // unnamed
                      ExceptionCase{"01 03 00 25 00 01", "01 83 02"},  // write-only
                      ExceptionCase{"01 03 01 09 00 01", "01 83 02"},
                      ExceptionCase{"01 03 FF FF 00 02", "01 83 02"},  // past the end
                      ExceptionCase{"01 06 00 02 00 01", "01 86 02"},
                      ExceptionCase{"01 06 00 00 00 01", "01 86 02"},  // read-only
                      ExceptionCase{"01 06 00 05 00 01", "01 86 02"},
                      ExceptionCase{"01 06 00 21 00 01", "01 86 02"},
                      ExceptionCase{"01 06 00 50 00 01", "01 86 02"}));

// Code 03, for a known register with a value or count it does not take. A read may ask for up to
// 125 registers, so 0x7E, 126, is one too many. The last case sends the restart's 55 AA to the
// reset register, which wants 12 34.
INSTANTIATE_TEST_SUITE_P(
    Values, ModuleExceptionTest,
    ::testing::Values(ExceptionCase{"01 03 00 00 00 00", "01 83 03"},  // count 0
                      ExceptionCase{"01 03 00 00 00 7E", "01 83 03"},  // count 126
                      ExceptionCase{"01 06 00 01 00 00", "01 86 03"},  // station 0
                      ExceptionCase{"01 06 00 01 01 00", "01 86 03"},  // station 256
                      ExceptionCase{"01 06 00 03 00 0C", "01 86 03"},  // baud index 12
                      ExceptionCase{"01 06 00 07 00 02", "01 86 03"},  // no such sensor
                      ExceptionCase{"01 06 00 07 00 18", "01 86 03"},
                      ExceptionCase{"01 06 00 08 00 03", "01 86 03"},
                      ExceptionCase{"01 06 00 09 00 03", "01 86 03"},
                      ExceptionCase{"01 06 00 0E 00 02", "01 86 03"},
                      ExceptionCase{"01 06 00 10 00 FF", "01 86 03"},  // protocol, none chosen
                      ExceptionCase{"01 06 00 27 00 03", "01 86 03"},
                      ExceptionCase{"01 06 00 25 12 34", "01 86 03"},  // wrong restart value
                      ExceptionCase{"01 06 01 09 55 AA", "01 86 03"}));

// Swapped CRC bytes, a changed data bit, other stations, a frame one byte too long with a valid
// CRC, a lone byte and an empty frame. These get no exception either: on a shared line a reply
// could collide with that of the station really meant.
TEST_F(ModuleTest, StaysSilentOnBadFramesAndOtherStations) {
    ByteArray swapped = framed("01 03 00 00 00 01");
    std::swap(swapped[6], swapped[7]);
    ByteArray flipped = framed("01 03 00 00 00 01");
    flipped[3] ^= 0x01;
    for (const ByteArray& f :
         {swapped, flipped, framed("02 03 00 00 00 01"), framed("FF 06 00 04 00 0F"),
          framed("01 03 00 00 00 01 00"), framed("01"), ByteArray{}}) {
        EXPECT_TRUE(m.handle(f, 100).reply.empty()) << hexOf(f);
    }
    EXPECT_EQ(m.registerValue(reg::Offset, 100), 0);  // the write to station FF did nothing
}

// ---- writes ----

struct WriteCase {
    std::uint16_t reg;
    std::uint16_t value;
};

void PrintTo(const WriteCase& c, std::ostream* os) {
    *os << c.reg << "=" << c.value;
}

class ModuleWriteTest : public ModuleTest, public ::testing::WithParamInterface<WriteCase> {};

// Writes the register, then reads it back. For Offset and 0xFFF1 the write and its echo are 01 06
// 00 04 FF F1, and the value comes as 01 03 02 FF F1. The read after writing Address still goes to
// station 1, as a new station waits for the restart.
TEST_P(ModuleWriteTest, EchoesAndReadsBack) {
    const auto [r, v] = GetParam();
    char req[32];
    std::snprintf(req, sizeof req, "01 06 %02X %02X %02X %02X", r >> 8, r & 0xFF, v >> 8, v & 0xFF);
    EXPECT_EQ(ask(req), framedHex(req));
    char read[32];
    std::snprintf(read, sizeof read, "01 03 %02X %02X 00 01", r >> 8, r & 0xFF);
    char back[32];
    std::snprintf(back, sizeof back, "01 03 02 %02X %02X", v >> 8, v & 0xFF);
    EXPECT_EQ(ask(read), framedHex(back));
}

INSTANTIATE_TEST_SUITE_P(Registers, ModuleWriteTest,
                         ::testing::Values(WriteCase{reg::Address, 7}, WriteCase{reg::Address, 255},
                                           WriteCase{reg::Baud, 0}, WriteCase{reg::Baud, 11},
                                           WriteCase{reg::Offset, 0xFFF1},
                                           WriteCase{reg::Sensor, 0x10},
                                           WriteCase{reg::Sensor, 0x1F},
                                           WriteCase{reg::StopBits, 2}, WriteCase{reg::Parity, 1},
                                           WriteCase{reg::AutoSend, 1},
                                           WriteCase{reg::AutoSendInterval, 300},
                                           WriteCase{reg::Protocol, 1}, WriteCase{reg::Led, 2}));

// The offset is signed tenths: 0x000F is 15, giving 250 + 15 = 265 or 0x0109, and 0xFFF1 is -15,
// giving 235 or 0x00EB. A write replaces the offset; if it added to the one before, the second
// read would be 25.0.
TEST_F(ModuleTest, OffsetIsAddedToTheTemperature) {
    ask("01 06 00 04 00 0F");                                          // +1.5
    EXPECT_EQ(ask("01 03 00 00 00 01"), framedHex("01 03 02 01 09"));  // 26.5
    ask("01 06 00 04 FF F1");                                          // -1.5
    EXPECT_EQ(ask("01 03 00 00 00 01"), framedHex("01 03 02 00 EB"));  // 23.5
}

// The fault value goes out as it is: -2048 is 0xF800, and the +1.5 offset is not added to it. The
// offset is kept meanwhile, so the reading after the fault is 26.5.
TEST_F(ModuleTest, SensorFaultReadsMinus2048) {
    m.setSensorFault(true);
    ask("01 06 00 04 00 0F");
    EXPECT_EQ(ask("01 03 00 00 00 01"), framedHex("01 03 02 F8 00"));
    EXPECT_EQ(m.registerValue(reg::Resistance, 0), 0xFFFF);  // open platinum sensor
    m.setSensorFault(false);
    EXPECT_EQ(ask("01 03 00 00 00 01"), framedHex("01 03 02 01 09"));
}

// Temperatures and offsets beyond what a signed 16-bit register holds read as its ends.
struct ClampCase {
    double celsius;
    std::int16_t offset;  // tenths, as the option or a write stores it
    double ambient;
    std::int16_t temperature;  // register 0x0000
    std::int16_t ambientReg;   // register 0x0005
};

void PrintTo(const ClampCase& c, std::ostream* os) {
    *os << c.celsius << " C, offset " << c.offset << ", ambient " << c.ambient;
}

class ModuleClamp : public ::testing::TestWithParam<ClampCase> {};

// Each case is run twice, with the offset from the configuration and with it written by a request,
// since both ways must end in the same register value.
TEST_P(ModuleClamp, RegistersHoldTheirEnds) {
    const ClampCase& c = GetParam();
    ModuleConfig cfg = steady();
    cfg.temperature = c.celsius;
    cfg.offset = c.offset;
    cfg.ambient = c.ambient;
    VirtualModule m(cfg, 0);
    EXPECT_EQ(static_cast<std::int16_t>(m.registerValue(reg::Temperature, 0)), c.temperature);
    EXPECT_EQ(static_cast<std::int16_t>(m.registerValue(reg::Ambient, 0)), c.ambientReg);
    // The same through a written offset.
    ModuleConfig noOffset = cfg;
    noOffset.offset = 0;
    VirtualModule w(noOffset, 0);
    // Gives the two's complement pattern that the register carries, so -100 goes out as FF 9C.
    const auto v = static_cast<std::uint16_t>(c.offset);
    ASSERT_FALSE(w.handle(framed("01 06 00 04 " + GetHEXString({static_cast<std::uint8_t>(v >> 8U),
                                                                static_cast<std::uint8_t>(v)})),
                          0)
                     .reply.empty());
    EXPECT_EQ(static_cast<std::int16_t>(w.registerValue(reg::Temperature, 0)), c.temperature);
}

// In tenths, 214748364.7 is the largest 32-bit integer, so adding offset 1 in that width would
// overflow. 3276.0 with offset 100 comes to 32860 and is held at 32767. The case of 1e300 with
// offset -32768 shows that the temperature is also limited before the offset is added: 32767 -
// 32768 gives -1.
INSTANTIATE_TEST_SUITE_P(Cases, ModuleClamp,
                         ::testing::Values(ClampCase{214748364.7, 1, 31.5, 32767, 315},
                                           ClampCase{-214748364.8, -1, 31.5, -32768, 315},
                                           ClampCase{3276.0, 100, 1e300, 32767, 32767},
                                           ClampCase{-3276.0, -100, -1e300, -32768, -32768},
                                           ClampCase{1e300, -32768, 4000.0, 32767 - 32768, 32767},
                                           ClampCase{-1e300, 32767, -4000.0, -32768 + 32767,
                                                     -32768},
                                           ClampCase{25.0, 32767, 31.5, 32767, 315}));

// For platinum the register is unsigned and ends at 0 and 65535. With sensor K it reports the
// ambient temperature, which stops at 32767, the end of a signed register.
TEST(ModuleClampResistance, FarTemperaturesReadFullScaleOrZero) {
    ModuleConfig cfg = steady();
    cfg.temperature = 1e300;
    EXPECT_EQ(VirtualModule(cfg, 0).registerValue(reg::Resistance, 0), 65535);
    cfg.temperature = -1e300;
    EXPECT_EQ(VirtualModule(cfg, 0).registerValue(reg::Resistance, 0), 0);
    cfg.sensorCode = *sensorCodeOf("K");
    cfg.ambient = 1e300;
    EXPECT_EQ(VirtualModule(cfg, 0).registerValue(reg::Resistance, 0), 32767);
}

// Platinum sensors give hundredths of an ohm on the PT100 curve, 100.00 at 0 degrees; PT1000 at
// 25.0 reads 10973 just as PT100 does, not ten times that. K and N give the ambient 31.5 as 315,
// whatever the sensor's own temperature.
TEST(ModuleResistance, PlatinumCurveOrColdJunction) {
    struct Case {
        const char* sensor;
        double celsius;
        std::uint16_t value;
    };
    for (const Case& c :
         {Case{"PT100", 0.0, 10000}, Case{"PT100", 100.0, 13851}, Case{"PT100", -50.0, 8031},
          Case{"PT100", -200.0, 1852}, Case{"PT1000", 25.0, 10973}, Case{"RES", 23.4, 10911},
          Case{"K", 25.0, 315}, Case{"N", 100.0, 315}}) {
        ModuleConfig cfg = steady();
        cfg.temperature = c.celsius;
        cfg.sensorCode = *sensorCodeOf(c.sensor);
        const VirtualModule m(cfg, 0);
        EXPECT_EQ(m.registerValue(reg::Resistance, 0), c.value) << c.sensor << " " << c.celsius;
    }
}

// Covers 200 seconds in half-second steps. Five different values out of the eleven from 245 to 255
// show that the temperature moves, and the limit of one tenth for a step shows that it moves
// smoothly.
TEST(ModuleTemperature, DriftsSlowlyAroundItsCentre) {
    VirtualModule m(ModuleConfig{}, 0);  // 25.0 +- 0.5
    std::set<std::uint16_t> seen;
    std::int32_t previous = m.sensorTenths(0);
    for (std::int64_t t = 0; t <= 200000; t += 500) {
        const std::int32_t v = m.sensorTenths(t);
        EXPECT_GE(v, 245);
        EXPECT_LE(v, 255);
        EXPECT_LE(std::abs(v - previous), 1) << t;  // no jumps within half a second
        previous = v;
        seen.insert(m.registerValue(reg::Temperature, t));
    }
    EXPECT_GE(seen.size(), 5U);
}

// ---- line settings, restart and reset ----

TEST_F(ModuleTest, AnswersOnlyAtItsOwnLineSettings) {
    const std::string read = "01 03 00 00 00 01";
    EXPECT_FALSE(askAt(SimLineSettings{9600, 8, SimParity::None, SimStopBits::One}, read).empty());
    for (const SimLineSettings& tool :
         {SimLineSettings{19200, 8, SimParity::None, SimStopBits::One},
          SimLineSettings{4800, 8, SimParity::None, SimStopBits::One},
          SimLineSettings{9600, 8, SimParity::Even, SimStopBits::One},
          SimLineSettings{9600, 8, SimParity::Odd, SimStopBits::One},
          SimLineSettings{9600, 8, SimParity::None, SimStopBits::Two},
          SimLineSettings{9600, 7, SimParity::None, SimStopBits::One}}) {
        EXPECT_EQ(askAt(tool, read), "") << describeLine(tool);
    }
}

TEST(ModuleLine, OneAndAHalfStopBitsMatchNoPcSetting) {
    ModuleConfig c = steady();
    c.stop = SimStopBits::OneAndHalf;
    VirtualModule m(c, 0);
    for (auto stop : {SimStopBits::One, SimStopBits::Two}) {
        EXPECT_TRUE(m.handle(framed("01 03 00 00 00 01"),
                             SimLineSettings{9600, 8, SimParity::None, stop}, 0)
                        .reply.empty());
    }
}

// Until the restart a write changes what the registers read but not how the module talks: register
// 1 already gives 7 while station 1 still answers at 9600 8N1.
TEST_F(ModuleTest, LineSettingsTakeEffectAtTheRestart) {
    ask("01 06 00 01 00 07");
    ask("01 06 00 03 00 03");  // 2400
    ask("01 06 00 09 00 02");  // even
    ask("01 06 00 08 00 02");  // 2 stop bits
    const SimLineSettings old{9600, 8, SimParity::None, SimStopBits::One};
    const SimLineSettings now{2400, 8, SimParity::Even, SimStopBits::Two};
    EXPECT_EQ(m.activeLine(), old);
    EXPECT_EQ(askAt(old, "01 03 00 01 00 01"), framedHex("01 03 02 00 07"));

    const ModuleAnswer a = m.handle(framed("01 06 00 25 55 AA"), old, 500);
    EXPECT_EQ(hexOf(a.reply), "01 06 00 25 55 AA 27 2E");  // echoed at station 1 ...
    EXPECT_EQ(a.sentAt, old);                              // ... and at the old settings
    // Tells the caller that the line has to be switched. The reply still belongs to the settings
    // in sentAt, since activeLine() is already the new one.
    EXPECT_TRUE(a.lineChanges);
    EXPECT_EQ(m.activeLine(), now);
    EXPECT_EQ(m.activeAddress(), 7);

    EXPECT_EQ(askAt(now, "01 03 00 00 00 01"), "");
    EXPECT_EQ(askAt(old, "07 03 00 00 00 01"), "");
    EXPECT_EQ(askAt(now, "07 03 00 00 00 01"), framedHex("07 03 02 00 FA"));
    EXPECT_EQ(askAt(now, "00 03 00 00 00 01"), framedHex("07 03 02 00 FA"));
}

struct ResetCase {
    std::int64_t bootMs;  // power-up or restart
    std::int64_t atMs;
    bool accepted;
};

void PrintTo(const ResetCase& c, std::ostream* os) {
    *os << "boot " << c.bootMs << ", reset at " << c.atMs;
}

class ModuleResetTest : public ::testing::TestWithParam<ResetCase> {};

// The request goes to station 0. Even when the reset succeeds, the reply comes from station 9 at
// the old settings, although the module is by then station 1 at 9600 8N1. A late reset gives
// exception 04 and leaves line and station as they were.
TEST_P(ModuleResetTest, AcceptedOnlyWithinTwoSecondsOfStart) {
    ModuleConfig c = steady();
    c.address = 9;
    c.baudIndex = 3;  // 2400
    c.parity = SimParity::Odd;
    VirtualModule m(c, 0);
    const SimLineSettings own{2400, 8, SimParity::Odd, SimStopBits::One};
    // At bootMs 0 the start is the module's construction; otherwise a restart at bootMs opens the
    // window again.
    if (GetParam().bootMs > 0) {
        ASSERT_FALSE(m.handle(framed("09 06 00 25 55 AA"), own, GetParam().bootMs).reply.empty());
    }
    const ModuleAnswer a = m.handle(framed("00 06 01 09 12 34"), own, GetParam().atMs);
    EXPECT_EQ(a.sentAt, own);
    if (GetParam().accepted) {
        EXPECT_EQ(hexOf(a.reply), framedHex("09 06 01 09 12 34"));
        EXPECT_EQ(m.activeLine(), SimLineSettings{});  // 9600 8N1
        EXPECT_EQ(m.activeAddress(), 1);
        EXPECT_EQ(m.registerValue(reg::Baud, 0), 5);
        EXPECT_EQ(m.registerValue(reg::Parity, 0), 0);
        EXPECT_EQ(m.registerValue(reg::Address, 0), 1);
        EXPECT_FALSE(m.handle(framed("01 03 00 00 00 01"), SimLineSettings{}, GetParam().atMs + 10)
                         .reply.empty());
    } else {
        EXPECT_EQ(hexOf(a.reply), framedHex("09 86 04"));
        EXPECT_EQ(m.activeLine(), own);
        EXPECT_EQ(m.activeAddress(), 9);
    }
}

// The limit itself counts: 2000 ms is accepted and 2001 is not. At 11500 the power-up is long
// past, so acceptance comes from the restart at 10000, whose window ends at 12000.
INSTANTIATE_TEST_SUITE_P(Window, ModuleResetTest,
                         ::testing::Values(ResetCase{0, 0, true}, ResetCase{0, 2000, true},
                                           ResetCase{0, 2001, false}, ResetCase{0, 60000, false},
                                           ResetCase{10000, 11500, true},
                                           ResetCase{10000, 12001, false}));

TEST(ModuleReset, DocumentedFrameIsEchoedByStationOne) {
    VirtualModule m(steady(), 0);
    EXPECT_EQ(hexOf(m.handle(framed("01 06 01 09 12 34"), 1000).reply), "01 06 01 09 12 34 55 43");
}

// The power cycle acts as a restart: the station written before it becomes active. Its reset
// window runs from 50000 to 52000.
TEST(ModulePowerCycle, AppliesPendingSettingsAndReopensTheResetWindow) {
    VirtualModule m(steady(), 0);
    m.handle(framed("01 06 00 01 00 05"), 100);
    m.powerCycle(50000);
    EXPECT_EQ(m.activeAddress(), 5);
    EXPECT_TRUE(m.resetWindowOpen(51000));
    EXPECT_FALSE(m.resetWindowOpen(52001));
}

// ---- auto-send ----

TEST_F(ModuleTest, AutoSendsTheTemperatureEveryInterval) {
    EXPECT_FALSE(m.nextAutoSendMs());
    ask("01 06 00 0E 00 01", 1000);  // on, every 1.0 s
    ASSERT_TRUE(m.nextAutoSendMs());
    EXPECT_EQ(*m.nextAutoSendMs(), 2000);
    EXPECT_FALSE(m.takeAutoSend(1999));
    const auto first = m.takeAutoSend(2000);
    ASSERT_TRUE(first);
    EXPECT_EQ(hexOf(*first), "01 03 02 00 FA 38 07");
    EXPECT_FALSE(m.takeAutoSend(2000));  // each once
    EXPECT_FALSE(m.takeAutoSend(2999));
    EXPECT_TRUE(m.takeAutoSend(3005));
    EXPECT_EQ(*m.nextAutoSendMs(), 4000);  // on its own beat, not from the late take

    // A new interval starts counting at the write, 3100 + 500, and drops the beat due at 4000.
    ask("01 06 00 0F 00 05", 3100);  // 0.5 s from now
    EXPECT_EQ(*m.nextAutoSendMs(), 3600);
    // After a long gap the old beat is given up too: counting on from 3600 in steps of 500 would
    // give 60100, but the next frame is due 500 after the take.
    EXPECT_TRUE(m.takeAutoSend(60000));  // far behind: one frame, no backlog
    EXPECT_EQ(*m.nextAutoSendMs(), 60500);
    EXPECT_FALSE(m.takeAutoSend(60499));

    ask("01 06 00 0E 00 00", 60600);
    EXPECT_FALSE(m.nextAutoSendMs());
    EXPECT_FALSE(m.takeAutoSend(70000));
}

// Interval 0 sends nothing although auto-send is on. Writing 2 at time 0 arms it for 200 ms. The
// frame is built when it is taken, so a fault set after the write shows up in it as F8 00.
TEST(ModuleAutoSend, IntervalZeroSendsNothingAndTheFrameCarriesTheOwnStation) {
    ModuleConfig c = steady();
    c.address = 0x2C;
    c.autoSend = true;
    c.autoSendInterval = 0;
    VirtualModule m(c, 0);
    EXPECT_FALSE(m.nextAutoSendMs());
    m.handle(framed("2C 06 00 0F 00 02"), 0);
    m.setSensorFault(true);
    const auto f = m.takeAutoSend(200);
    ASSERT_TRUE(f);
    EXPECT_EQ(hexOf(*f), framedHex("2C 03 02 F8 00"));
}

// A rate outside the table and an incomplete sensor name give no value, not a nearest match.
// Letter case is ignored, as "k" shows.
TEST(ModuleTables, RatesAndSensorNames) {
    EXPECT_EQ(moduleRateIndex(9600), 5);
    EXPECT_EQ(moduleRateIndex(43000), 8);
    EXPECT_FALSE(moduleRateIndex(14400));
    EXPECT_EQ(sensorCodeOf("k"), 0x10);
    EXPECT_EQ(sensorCodeOf("RES"), 0x1E);
    EXPECT_FALSE(sensorCodeOf("PT10"));
    EXPECT_EQ(describeLine(SimLineSettings{2400, 8, SimParity::Even, SimStopBits::OneAndHalf}),
              "2400 8E1.5");
}

}  // namespace
