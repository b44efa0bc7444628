// SPDX-License-Identifier: GPL-3.0-or-later
// The parameter map: what a set accepts and how a register value reads.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "protocol/parammap.h"

namespace {

using K = EncodeError::Kind;

// raw is an int so that -1 lies outside the 0..65535 a register can hold. Accepted cases leave
// kind at its default, which is not compared for them.
struct EncodeCase {
    const char* param;
    const char* text;
    int raw;  // -1: refused with kind
    K kind = K::None;
};

// gtest prints the parameter of a failing case with this operator; without it the struct would
// show as raw bytes.
std::ostream& operator<<(std::ostream& o, const EncodeCase& c) {
    return o << c.param << "=" << c.text;
}

class Encode : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(Encode, GivesTheRegisterValueOrNamesTheFault) {
    const EncodeCase& c = GetParam();
    const Param* p = findParam(c.param);
    // Fatal, because the parameter is dereferenced next.
    ASSERT_NE(p, nullptr);
    const Encoded e = encode(*p, c.text);
    if (c.raw >= 0) {
        ASSERT_TRUE(e.ok()) << describeError(*p, c.text, e.error);
        EXPECT_EQ(*e.raw, c.raw);
    } else {
        // The streamed part is evaluated only when the check fails, that is when a raw value is
        // present, so the dereference is not reached for a refused text.
        EXPECT_FALSE(e.ok()) << *e.raw;
        EXPECT_EQ(e.error.kind, c.kind);
    }
}

// Offsets are counted in tenths: "-1.5" is -15, and 65536 - 15 = 65521 = 0xFFF1. Range outranks
// the tenth rule: 12.75 is out of range, while 0.25, inside it, is not a tenth. An integer too
// long for the register is out of range, but a fraction or hex text for an integer parameter is
// not a number. For parameters with a list of choices any unknown text, even "fast" for the baud
// rate, is reported as not in the list. "true" is taken for "on", yet "yes" is not.
INSTANTIATE_TEST_SUITE_P(
    Values, Encode,
    ::testing::Values(
        // Offset: signed tenths within -12.8..12.7, two's complement; no rounding of 0.25.
        EncodeCase{"offset", "1.5", 0x000F}, EncodeCase{"offset", "-1.5", 0xFFF1},
        EncodeCase{"offset", "12.7", 0x007F}, EncodeCase{"offset", "-12.8", 0xFF80},
        EncodeCase{"offset", "+1", 10}, EncodeCase{"offset", " 0.1 ", 1},
        EncodeCase{"offset", "-0", 0}, EncodeCase{"offset", "12.8", -1, K::OutOfRange},
        EncodeCase{"offset", "12.75", -1, K::OutOfRange},
        EncodeCase{"offset", "-12.9", -1, K::OutOfRange},
        EncodeCase{"offset", "0.25", -1, K::NotATenth},
        EncodeCase{"offset", "1,5", -1, K::NotANumber}, EncodeCase{"offset", "", -1, K::NotANumber},
        EncodeCase{"offset", "nan", -1, K::NotANumber},
        EncodeCase{"offset", "inf", -1, K::NotANumber},
        EncodeCase{"offset", "1e400", -1, K::NotANumber},
        EncodeCase{"offset", "+-1", -1, K::NotANumber},
        // Exact tenths only, judged on the digits: near tenths are refused, not rounded.
        EncodeCase{"offset", "1.50000009", -1, K::NotATenth},
        EncodeCase{"offset", "1e-8", -1, K::NotATenth},
        EncodeCase{"offset", "1.4999999999", -1, K::NotATenth}, EncodeCase{"offset", "1.50", 15},
        EncodeCase{"offset", "15e-1", 15}, EncodeCase{"offset", "0.0e5", 0},
        EncodeCase{"offset", "1E1", 100},
        // A station to give: 1..255 (station 0 is the one every module answers).
        EncodeCase{"address", "1", 1}, EncodeCase{"address", "255", 255},
        EncodeCase{"address", "0", -1, K::OutOfRange},
        EncodeCase{"address", "256", -1, K::OutOfRange},
        EncodeCase{"address", "-1", -1, K::OutOfRange},
        EncodeCase{"address", "99999999999999999999", -1, K::OutOfRange},
        EncodeCase{"address", "1.5", -1, K::NotANumber},
        EncodeCase{"address", "0x10", -1, K::NotANumber},
        // Baud: the index of the module's rate list; 43000 is listed but refused.
        EncodeCase{"baud", "300", 0}, EncodeCase{"baud", "9600", 5}, EncodeCase{"baud", "56000", 9},
        EncodeCase{"baud", "115200", 11}, EncodeCase{"baud", "43000", -1, K::NotInList},
        EncodeCase{"baud", "9601", -1, K::NotInList}, EncodeCase{"baud", "fast", -1, K::NotInList},
        // Sensor codes, names in any case.
        EncodeCase{"sensor", "PT100", 0x00}, EncodeCase{"sensor", "pt1000", 0x01},
        EncodeCase{"sensor", "K", 0x10}, EncodeCase{"sensor", "N", 0x17},
        EncodeCase{"sensor", "RES", 0x1E}, EncodeCase{"sensor", "0x1F", -1, K::NotInList},
        EncodeCase{"sensor", "PT10", -1, K::NotInList},
        // Choices by name; numeric names also by value.
        EncodeCase{"stop-bits", "1", 0}, EncodeCase{"stop-bits", "1.5", 1},
        EncodeCase{"stop-bits", "2.0", 2}, EncodeCase{"stop-bits", "3", -1, K::NotInList},
        EncodeCase{"parity", "EVEN", 2}, EncodeCase{"parity", "mark", -1, K::NotInList},
        EncodeCase{"protocol", "1", 0}, EncodeCase{"protocol", "2", 1},
        EncodeCase{"protocol", "0", -1, K::NotInList}, EncodeCase{"led", "off", 0},
        EncodeCase{"led", "mode2", 2}, EncodeCase{"led", "mode3", -1, K::NotInList},
        EncodeCase{"auto-send", "on", 1}, EncodeCase{"auto-send", "OFF", 0},
        EncodeCase{"auto-send", "true", 1}, EncodeCase{"auto-send", "yes", -1, K::NotInList},
        EncodeCase{"interval", "0", 0}, EncodeCase{"interval", "65535", 65535},
        EncodeCase{"interval", "65536", -1, K::OutOfRange}, EncodeCase{"interval", "+5", 5},
        EncodeCase{"interval", "+-0", -1, K::NotANumber},
        EncodeCase{"interval", "++0", -1, K::NotANumber},
        // Read-only parameters refuse any value.
        EncodeCase{"temperature", "20", -1, K::ReadOnly},
        EncodeCase{"ambient", "20", -1, K::ReadOnly}, EncodeCase{"id", "1", -1, K::ReadOnly},
        EncodeCase{"resistance", "100", -1, K::ReadOnly}));

// sensor is the code in the sensor register, which decides how a resistance value reads; the cases
// of the other parameters leave it unknown.
struct DecodeCase {
    const char* param;
    std::uint16_t raw;
    int sensor;  // -1: not known
    const char* text;
    Decoded::Kind kind;
    double number = 0;
};

std::ostream& operator<<(std::ostream& o, const DecodeCase& c) {
    return o << c.param << " " << hexWord(c.raw);
}

class Decode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Decode, ReadsTheRegisterValue) {
    const DecodeCase& c = GetParam();
    const Param* p = findParam(c.param);
    ASSERT_NE(p, nullptr);
    // The cast to optional gives both branches a common type; nullopt stands for a sensor code
    // that has not been read, which differs from code 0, PT100.
    const Decoded d =
        decode(*p, c.raw,
               c.sensor < 0 ? std::nullopt : std::optional<std::uint16_t>(std::uint16_t(c.sensor)));
    EXPECT_EQ(d.text, c.text);
    EXPECT_EQ(d.kind, c.kind);
    // For names, flags and errors the text and the kind say it all, and number is left unchecked.
    if (c.kind == Decoded::Kind::Number) {
        // Compares within a few units in the last place, as 23.4 has no exact binary form.
        EXPECT_DOUBLE_EQ(d.number, c.number);
    }
}

using DK = Decoded::Kind;
// Temperatures are signed tenths: 0x00EA = 234 gives 23.4 and 0xFFFB = -5 gives -0.5, while the ID
// is unsigned, so 0xFFFF stays 65535. The number is not always the raw value: baud 5 gives 9600
// and stop-bits 1 gives 1.5, but interval keeps its count, 300, and puts the 30.0 s in the text
// only. The same 10973 reads as 109.73 Ω for PT100 and 1097.3 Ω for PT1000. Baud index 8 reads as
// 43000 although a set refuses that rate, since a module may still hold it.
INSTANTIATE_TEST_SUITE_P(
    Values, Decode,
    ::testing::Values(
        DecodeCase{"temperature", 0x00EA, -1, "23.4 °C", DK::Number, 23.4},
        DecodeCase{"temperature", 0xFFFB, -1, "-0.5 °C", DK::Number, -0.5},
        DecodeCase{"temperature", 0x00FA, -1, "25.0 °C", DK::Number, 25.0},
        // -2048 is the sensor error on the temperatures, a plain value on the offset.
        DecodeCase{"temperature", 0xF800, -1, "sensor error", DK::Error},
        DecodeCase{"ambient", 0xF800, -1, "sensor error", DK::Error},
        DecodeCase{"offset", 0xF800, -1, "-204.8 °C", DK::Number, -204.8},
        DecodeCase{"id", 0xFFFF, -1, "65535", DK::Number, 65535},
        DecodeCase{"interval", 300, -1, "300 x 0.1 s (30.0 s)", DK::Number, 300},
        DecodeCase{"baud", 5, -1, "9600", DK::Number, 9600},
        DecodeCase{"baud", 8, -1, "43000", DK::Number, 43000},
        DecodeCase{"baud", 12, -1, "unknown value 0x000C", DK::Error},
        DecodeCase{"stop-bits", 1, -1, "1.5", DK::Number, 1.5},
        DecodeCase{"sensor", 0x1E, -1, "RES", DK::Name},
        DecodeCase{"sensor", 0x1F, -1, "unknown value 0x001F", DK::Error},
        DecodeCase{"sensor", 0x05, -1, "unknown value 0x0005", DK::Error},
        DecodeCase{"parity", 2, -1, "even", DK::Name},
        DecodeCase{"auto-send", 1, -1, "on", DK::Flag},
        DecodeCase{"auto-send", 2, -1, "unknown value 0x0002", DK::Error},
        // Resistance: ohms for platinum (PT1000 in 0.1 ohm), the cold junction otherwise.
        DecodeCase{"resistance", 10973, 0x00, "109.73 Ω", DK::Number, 109.73},
        DecodeCase{"resistance", 10973, 0x1E, "109.73 Ω", DK::Number, 109.73},
        DecodeCase{"resistance", 10973, 0x01, "1097.3 Ω", DK::Number, 1097.3},
        DecodeCase{"resistance", 0x013B, 0x10, "31.5 °C cold junction", DK::Number, 31.5},
        DecodeCase{"resistance", 0xFFF6, 0x17, "-1.0 °C cold junction", DK::Number, -1.0},
        DecodeCase{"resistance", 0xFFFF, 0x00, "open sensor", DK::Error},
        DecodeCase{"resistance", 500, -1, "500 (sensor type unknown)", DK::Number, 500}));

TEST(ParamMap, EveryNameAndRegisterIsUnique) {
    std::set<std::string_view> names;
    std::set<std::uint16_t> registers;
    for (const Param& p : paramMap()) {
        // insert() reports false in second when the name or register is already there, which is
        // how a duplicate shows.
        EXPECT_TRUE(names.insert(p.name).second) << p.name;
        EXPECT_TRUE(registers.insert(p.reg).second) << p.name;
        // Compares addresses, not contents: the lookup must return the entry of the map itself,
        // not a copy.
        EXPECT_EQ(paramAtRegister(p.reg), &p);
    }
    // Case is ignored, but the name must be whole: "stop" does not find "stop-bits".
    EXPECT_EQ(findParam("Stop-Bits"), findParam("stop-bits"));
    EXPECT_EQ(findParam("stop"), nullptr);
}

// Every value a set accepts reads back as the same text: the two directions share one table.
TEST(ParamMap, EverySettableChoiceReadsBackAsItsName) {
    // Parameters without a list of choices, such as offset, pass through with nothing to check.
    for (const Param& p : paramMap()) {
        for (const Choice& c : p.choices) {
            const Encoded e = encode(p, c.name);
            // A choice that can be read but not set, such as baud 43000, must be refused by encode
            // even though its name is in the table.
            if (!c.settable) {
                EXPECT_FALSE(e.ok()) << p.name << " " << c.name;
                continue;
            }
            // Fatal, since the raw value is dereferenced next. For baud the round trip runs "9600"
            // to index 5 and back to "9600".
            ASSERT_TRUE(e.ok()) << p.name << " " << c.name;
            EXPECT_EQ(decode(p, *e.raw).text, c.name) << p.name;
        }
    }
}

TEST(ParamMap, ErrorsNameTheParameterTheValueAndWhatIsAccepted) {
    const Param& offset = *findParam("offset");
    // The error is taken from a real encode, so the message is tested with the kind that encode
    // gives for this text.
    EXPECT_EQ(describeError(offset, "20", encode(offset, "20").error),
              "offset: '20' is out of range (accepted: -12.8..12.7)");
    const Param& baud = *findParam("baud");
    // The list must match what encode accepts, so 43000 is left out although the table holds it.
    EXPECT_EQ(acceptedValues(baud), "300 600 1200 2400 4800 9600 19200 38400 56000 57600 115200");
    EXPECT_EQ(acceptedValues(*findParam("address")), "1..255");
}

}  // namespace

#include "protocol/codec.h"
#include "protocol/commands.h"

namespace {

// The window's command table and the map name the same registers: every read button reads a
// parameter of the map and every parameter has its read button; every set button writes a
// writable parameter (or one of the two commands).
TEST(ParamMap, AgreesWithTheWindowsCommandTable) {
    // Collects only the registers that the table reads, for the reverse check at the end; a
    // register that is merely written does not count as covered.
    std::set<std::uint16_t> readByWindow;
    for (const CommandRow& row : commandTable()) {
        // The first character of the fixed part is skipped and the rest is hex bytes parted by
        // spaces: the function code, then the register, high byte first. The bytes 03 00 04 thus
        // mean a read of register 4, the offset.
        const ByteArray b = GetByteArrForHexString(std::string_view(row.fixedPart).substr(1), " ");
        // Guards the indexing of b[0] to b[2] below.
        ASSERT_GE(b.size(), 3u) << row.button;
        const auto reg = static_cast<std::uint16_t>(b[1] << 8 | b[2]);
        const Param* p = paramAtRegister(reg);
        // 0x03 is the Modbus function that reads holding registers; a row with another code is
        // treated as a write.
        if (b[0] == 0x03) {
            ASSERT_NE(p, nullptr) << row.button << " reads " << hexWord(reg);
            readByWindow.insert(reg);
        } else if (reg != mod::reg::Restart && reg != mod::reg::ResetComm) {
            // Restart and ResetComm are commands rather than settings, so the condition above
            // excuses them from having a parameter in the map. A write to another register must
            // find one, and it must be writable.
            ASSERT_NE(p, nullptr) << row.button << " writes " << hexWord(reg);
            EXPECT_TRUE(p->writable) << row.button;
        }
    }
    // The other direction: a parameter added to the map without a read row in the command table
    // fails here.
    for (const Param& p : paramMap()) {
        EXPECT_TRUE(readByWindow.count(p.reg)) << p.name;
    }
}

}  // namespace
