// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "protocol/codec.h"
#include "protocol/module.h"
#include "protocol_testutil.h"

namespace {

// Pins the byte level of the protocol with fixed inputs: the CRC and its check on received frames,
// the conversion between hex text and bytes, the builders of complete requests, and the codes for
// the line rates. Rows are walked in plain loops, with SCOPED_TRACE naming the one that failed.
// Frames are mostly written as hex text and go through GetByteArrForHexString first, so a fault in
// that parser also breaks the CRC tests.
struct CrcCase {
    const char* covered;
    std::uint8_t crcL;
    std::uint8_t crcH;
};

TEST(GetCRC, WorkedExamples) {
    const std::vector<CrcCase> cases = {
        {"01 03 00 00 00 01", 0x84, 0x0A},
        {"00 03 00 00 00 05", 0x84, 0x18},
        {"01 06 01 09 12 34", 0x55, 0x43},
        {"01 03 02 00 FA", 0x38, 0x07},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.covered);
        const ByteArray data = bytes(c.covered);
        std::uint8_t lo = 0;
        std::uint8_t hi = 0;
        GetCRC(data, static_cast<int>(data.size()), lo, hi);
        EXPECT_EQ(lo, c.crcL);
        EXPECT_EQ(hi, c.crcH);
    }
}

TEST(GetCRC, CheckValueOfDigits) {
    const std::string digits = "123456789";
    const ByteArray data(digits.begin(), digits.end());
    std::uint8_t lo = 0;
    std::uint8_t hi = 0;
    GetCRC(data, 9, lo, hi);
    // 0x4B37 is the well-known CRC-16/MODBUS check value for these nine digits. The sum puts the
    // high byte back in front: hi 0x4B times 256 plus lo 0x37.
    EXPECT_EQ(hi * 256 + lo, 0x4B37);
}

TEST(GetCRC, CoversOnlyTheLeadingNumsBytes) {
    // The CRC lands in the two elements after the covered ones, as the senders use it.
    ByteArray frame = bytes("01 03 00 00 00 01 00 00");
    // The outputs are elements of the array being summed, so the count of 6 must keep them out; a
    // count of 8 would take in the two zero placeholders.
    GetCRC(frame, 6, frame[6], frame[7]);
    EXPECT_EQ(GetHEXString(frame), "01 03 00 00 00 01 84 0A");
}

TEST(GetCRC, NothingCoveredGivesAllOnes) {
    const ByteArray data = bytes("01 03");
    // With no byte to process, the start value 0xFFFF comes out unchanged. Negative counts must
    // behave like 0 and not wrap to a huge length.
    for (int nums : {0, -1, -32768}) {
        SCOPED_TRACE(nums);
        std::uint8_t lo = 0;
        std::uint8_t hi = 0;
        GetCRC(data, nums, lo, hi);
        EXPECT_EQ(lo, 0xFF);
        EXPECT_EQ(hi, 0xFF);
    }
}

struct CheckCase {
    const char* frame;
    int nums;
    bool valid;
};

// Nums counts the whole frame, its two CRC bytes included. With 7, the CRC covers five bytes and
// is compared with 38 07, low byte first; with 6 it covers four and is compared with FA 38, which
// fails.
TEST(CheckCRC, Frames) {
    const std::vector<CheckCase> cases = {
        {"01 03 00 00 00 01 84 0A", 8, true},
        {"01 03 00 00 00 01 0A 84", 8, false},  // CRC bytes swapped
        {"01 03 02 00 FA 38 07", 7, true},
        {"01 03 02 00 FA 38 07 55 AA", 7, true},  // bytes beyond Nums ignored
        {"01 03 02 00 FA 38 07", 6, false},
        {"01 83 02 C0 F1", 5, true},
        {"01 7E 80", 3, true},  // three bytes: the CRC covers the first
        {"01 7E", 2, false},
        {"FF FF", 2, false},  // would be the CRC of nothing
        {"01", 1, false},
        {"01 03 02 00 FA 38 07", 0, false},
        {"01 03 02 00 FA 38 07", -1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.frame) + " / " + std::to_string(c.nums));
        EXPECT_EQ(CheckCRC(bytes(c.frame), c.nums), c.valid);
    }
    EXPECT_FALSE(CheckCRC(ByteArray{}, 0));
}

TEST(CheckCRC, NumsBeyondTheDataIsFalse) {
    EXPECT_FALSE(CheckCRC(bytes("01 03 02 00 FA 38 07"), 8));
}

TEST(CheckCRC, EverySingleBitFlipIsCaught) {
    const ByteArray good = bytes("01 03 02 00 FA 38 07");
    // Without this the loop would prove nothing, as a check that refuses every frame would pass it
    // too.
    ASSERT_TRUE(CheckCRC(good, 7));
    for (std::size_t i = 0; i < good.size(); ++i) {
        for (int bit = 0; bit < 8; ++bit) {
            ByteArray bad = good;
            // All 56 bits get flipped in turn, those of the CRC bytes included.
            bad[i] = static_cast<std::uint8_t>(bad[i] ^ (1U << bit));
            EXPECT_FALSE(CheckCRC(bad, 7)) << "byte " << i << " bit " << bit;
        }
    }
}

TEST(GetHEXString, Texts) {
    EXPECT_EQ(GetHEXString({0x00, 0x0A, 0xFF}), "00 0A FF");
    EXPECT_EQ(GetHEXString({0x07}), "07");
    EXPECT_EQ(GetHEXString({0xAB, 0xcd}), "AB CD");
    EXPECT_EQ(GetHEXString({}), "");
}

struct HexCase {
    const char* text;
    ByteArray expected;  // empty: rejected
};

// A piece is judged by its value, not its length: 0005 is 5 and fits a byte, while 100 is 256 and
// is refused in the next test.
TEST(GetByteArrForHexString, Pieces) {
    const std::vector<HexCase> cases = {
        {"00 03 00 00 00 05", {0x00, 0x03, 0x00, 0x00, 0x00, 0x05}},
        {"   00 03 00 00 00 05  ", {0x00, 0x03, 0x00, 0x00, 0x00, 0x05}},
        {"5 a", {0x05, 0x0A}},
        {"ff Fe", {0xFF, 0xFE}},
        {"0005", {0x05}},  // leading zeros allowed
        {"7", {0x07}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(GetByteArrForHexString(c.text, " "), c.expected);
    }
}

TEST(GetByteArrForHexString, BadPieceGivesNoBytes) {
    // A caller then has nothing to send.
    for (const char* text :
         {"", "   ", "00  03", "01 G2", "100", "01 -1", "0x1", "+1", "01\t02", "01 1FF"}) {
        SCOPED_TRACE(text);
        // One bad piece discards the good ones too: 01 1FF gives nothing, not 01. Two spaces in a
        // row form an empty piece, and a tab is no delimiter.
        EXPECT_TRUE(GetByteArrForHexString(text, " ").empty());
    }
}

TEST(GetByteArrForHexString, OtherDelimiter) {
    EXPECT_EQ(GetByteArrForHexString("01,0A,ff", ","), (ByteArray{0x01, 0x0A, 0xFF}));
    EXPECT_EQ(GetByteArrForHexString("01::02", "::"), (ByteArray{0x01, 0x02}));
}

}  // namespace

struct BuiltCase {
    const char* name;
    ByteArray built;
    const char* expected;
};

TEST(FrameBuilders, FieldsHighFirstCrcLowFirst) {
    namespace frame = tm60e::frame;
    namespace module = tm60e::module;
    const std::vector<BuiltCase> cases = {
        {"read temperature", frame::readRequest(1, module::reg::Temperature),
         "01 03 00 00 00 01 84 0A"},
        {"read five from station 0", frame::readRequest(0, 0x0000, 5), "00 03 00 00 00 05 84 18"},
        {"reset comm", frame::writeRequest(1, module::reg::ResetComm, module::value::ResetComm),
         "01 06 01 09 12 34 55 43"},
        {"reply", frame::withCrc(bytes("01 03 02 00 FA")), "01 03 02 00 FA 38 07"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GetHEXString(c.built), c.expected);
        EXPECT_TRUE(CheckCRC(c.built, static_cast<int>(c.built.size())));
    }
    // A register and value whose bytes differ show the order of every field.
    const ByteArray w = frame::writeRequest(0x11, 0x0102, 0xA0B0);
    EXPECT_EQ(GetHEXString(ByteArray(w.begin(), w.begin() + 6)), "11 06 01 02 A0 B0");
    EXPECT_EQ(w.size(), module::kRequestLength);
}

TEST(ModuleFacts, RateCodesRoundTrip) {
    namespace module = tm60e::module;
    for (std::uint16_t code = 0; code < static_cast<std::uint16_t>(module::kRates.size()); ++code) {
        // The round trip also proves that no two codes share a rate, since rateCode could return
        // only one of them.
        EXPECT_EQ(module::rateCode(module::rateOf(code)), code);
    }
    EXPECT_EQ(module::rateOf(module::kRateCode9600), 9600U);
    EXPECT_EQ(module::rateOf(module::kRateCode43000), 43000U);
    // A miss looks different each way: an unknown code gives rate 0, an unknown rate gives an
    // empty optional.
    EXPECT_EQ(module::rateOf(12), 0U);
    EXPECT_FALSE(module::rateCode(921600).has_value());
}
