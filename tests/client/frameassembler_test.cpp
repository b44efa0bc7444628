// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "client/frameassembler.h"
#include "protocol/codec.h"
#include "tests/client/client_testutil.h"

namespace {

// Feeds byte streams to a FrameAssembler and checks which bytes it takes as the reply to an
// expected station and function, and which it leaves over. A table of streams runs through one
// parameterized test, each stream in a single feed and again byte by byte. Separate tests cover
// partial(), the exception code and frameLengthAt, which gets no expectation and must recognize a
// frame from its bytes alone.
ReplyExpectation read03(std::uint8_t station, std::uint16_t count = 1) {
    ReplyExpectation e;
    e.station = station;
    e.function = 0x03;
    e.count = count;
    return e;
}

// Sets no written value and leaves count at its default. The echo cases differ by register alone:
// for register 4, an echo with 00 04 matches, while 00 05 and 01 04 do not, so both register bytes
// must be compared.
ReplyExpectation write06(std::uint8_t station, std::uint16_t reg) {
    ReplyExpectation e;
    e.station = station;
    e.function = 0x06;
    e.reg = reg;
    return e;
}

// An Incomplete case leaves frame empty, since it is not compared then, and repeats its whole
// stream in skipped.
struct Case {
    const char* name;
    ReplyExpectation expect;
    ByteArray stream;
    FrameAssembler::State state;
    ByteArray frame;    // when accepted
    // Holds bytes from before the frame as well as behind it. Without a frame it is everything
    // fed, even a start that could still grow, such as 01 03 02 00.
    ByteArray skipped;  // what is left over
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Case.
// Without it a failure would dump the object's raw bytes instead of the case name.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class Framing : public ::testing::TestWithParam<Case> {};

// Seven bytes: station, function, byte count 2, the register value 0x00EA and the two CRC bytes 39
// CB.
const ByteArray kReply = hex("01 03 02 00 EA +crc");

}  // namespace

// Everything in one feed, and the same one byte per feed, must give the same answer.
TEST_P(Framing, WholeAndBytewise) {
    const Case& c = GetParam();
    FrameAssembler whole(c.expect);
    EXPECT_EQ(whole.feed(c.stream), c.state);
    // Needs an assembler of its own, because state carries over from one feed to the next and a
    // completed one ignores further bytes.
    FrameAssembler bytewise(c.expect);
    for (const std::uint8_t b : c.stream) {
        bytewise.feed({b});
    }
    for (const FrameAssembler* fa : {&whole, &bytewise}) {
        EXPECT_EQ(fa->state(), c.state);
        if (c.state != FrameAssembler::State::Incomplete) {
            EXPECT_EQ(GetHEXString(fa->frame()), GetHEXString(c.frame));
        }
    }
    // Checked on the single feed only. Bytes fed after completion are not counted, so for a reply
    // followed by AA BB the single feed counts 9 bytes while the bytewise assembler stops at 7.
    EXPECT_EQ(whole.received(), c.stream.size());
    EXPECT_EQ(GetHEXString(whole.skipped()), GetHEXString(c.skipped));
}

// GoogleTest allows only letters, digits and underscores in parameter names and requires them to
// be unique, so the readable names pass through testName. Exception streams carry the function
// with its top bit set: 0x83 answers 0x03 and 0x86 answers 0x06.
INSTANTIATE_TEST_SUITE_P(
    Replies, Framing,
    ::testing::Values(
        Case{"plain", read03(1), kReply, FrameAssembler::State::Reply, kReply, {}},
        Case{"noise before", read03(1), cat(hex("FF 00 17"), kReply), FrameAssembler::State::Reply,
             kReply, hex("FF 00 17")},
        // Looks like the start of a reply (station, function) and is not one.
        Case{"false start before", read03(1), cat(hex("01 03"), kReply),
             FrameAssembler::State::Reply, kReply, hex("01 03")},
        Case{"tail of an earlier reply", read03(1), cat(hex("00 EA 39 CB"), kReply),
             FrameAssembler::State::Reply, kReply, hex("00 EA 39 CB")},
        Case{"wrong station", read03(2), kReply, FrameAssembler::State::Incomplete, {}, kReply},
        Case{"station 0 takes any station",
             read03(0),
             hex("07 03 02 00 EA +crc"),
             FrameAssembler::State::Reply,
             hex("07 03 02 00 EA +crc"),
             {}},
        Case{"bad crc",
             read03(1),
             hex("01 03 02 00 EA 39 CC"),
             FrameAssembler::State::Incomplete,
             {},
             hex("01 03 02 00 EA 39 CC")},
        Case{"byte count not 2 x count",
             read03(1),
             hex("01 03 04 00 EA 00 01 +crc"),
             FrameAssembler::State::Incomplete,
             {},
             hex("01 03 04 00 EA 00 01 +crc")},
        Case{"two registers",
             read03(1, 2),
             hex("01 03 04 00 EA 00 01 +crc"),
             FrameAssembler::State::Reply,
             hex("01 03 04 00 EA 00 01 +crc"),
             {}},
        Case{"exception",
             read03(1),
             hex("01 83 02 +crc"),
             FrameAssembler::State::Exception,
             hex("01 83 02 +crc"),
             {}},
        Case{"exception of another function",
             read03(1),
             hex("01 86 02 +crc"),
             FrameAssembler::State::Incomplete,
             {},
             hex("01 86 02 +crc")},
        // An exception completes while an earlier start could still grow into a long reply.
        Case{"exception behind a long reply header", read03(1, 10),
             cat(hex("01 03 14"), hex("01 83 02 +crc")), FrameAssembler::State::Exception,
             hex("01 83 02 +crc"), hex("01 03 14")},
        Case{"bytes after the frame are left over", read03(1), cat(kReply, hex("AA BB")),
             FrameAssembler::State::Reply, kReply, hex("AA BB")},
        Case{"echo",
             write06(1, 4),
             hex("01 06 00 04 00 0F +crc"),
             FrameAssembler::State::Reply,
             hex("01 06 00 04 00 0F +crc"),
             {}},
        Case{"echo of another register",
             write06(1, 4),
             hex("01 06 00 05 00 0F +crc"),
             FrameAssembler::State::Incomplete,
             {},
             hex("01 06 00 05 00 0F +crc")},
        Case{"echo of a register 0x0100 higher",
             write06(1, 4),
             hex("01 06 01 04 00 0F +crc"),
             FrameAssembler::State::Incomplete,
             {},
             hex("01 06 01 04 00 0F +crc")},
        Case{"read reply to a write",
             write06(1, 0),
             kReply,
             FrameAssembler::State::Incomplete,
             {},
             kReply},
        Case{"write exception",
             write06(1, 4),
             hex("01 86 03 +crc"),
             FrameAssembler::State::Exception,
             hex("01 86 03 +crc"),
             {}},
        Case{"partial",
             read03(1),
             hex("01 03 02 00"),
             FrameAssembler::State::Incomplete,
             {},
             hex("01 03 02 00")}),
    [](const ::testing::TestParamInfo<Case>& i) { return testName(i.param.name); });

// Bytes having arrived is not enough for partial(): they must be a possible beginning of the
// expected reply.
TEST(FrameAssembler, PartialTellsWhetherAFrameHasStarted) {
    FrameAssembler fa(read03(1));
    fa.feed(hex("FF 02"));  // neither can start a reply of station 1
    EXPECT_FALSE(fa.partial());
    fa.feed(hex("01"));
    EXPECT_TRUE(fa.partial());
    fa.feed(hex("03 02 00 EA"));
    EXPECT_TRUE(fa.partial());
    // The CRC completes the frame. Nothing is awaited any more, so partial() turns false again,
    // just as it was before the first matching byte.
    fa.feed(hex("39 CB"));
    EXPECT_EQ(fa.state(), FrameAssembler::State::Reply);
    EXPECT_FALSE(fa.partial());
    fa.feed(hex("01 03"));  // ignored once complete
    // 2 noise bytes and the 7 of the reply, fed as 1 + 4 + 2; the 01 03 fed afterwards is left
    // out.
    EXPECT_EQ(fa.received(), 9u);
    EXPECT_EQ(fa.exceptionCode(), 0);
}

TEST(FrameAssembler, ExceptionCode) {
    FrameAssembler fa(read03(1));
    fa.feed(hex("01 83 02 +crc"));
    EXPECT_EQ(fa.exceptionCode(), 2);
}

// Function 03 has two layouts that must be told apart without knowing the direction: a request is
// 8 bytes, a reply 5 plus its byte count, so 7 for 02 and 9 for 04.
TEST(FrameLengthAt, FindsEveryKindOfFrame) {
    struct Case {
        ByteArray bytes;
        // The frame must begin exactly here, and the length counts from here: behind FF FF, offset
        // 2 gives 7, not 9.
        std::size_t offset;
        // Empty for every failure alike, so a caller cannot tell a frame that needs more bytes
        // from one with a bad CRC.
        std::optional<std::size_t> length;
    };
    const Case cases[] = {
        {hex("01 03 00 00 00 01 +crc"), 0, 8},     // read request
        {hex("01 03 02 00 EA +crc"), 0, 7},        // read reply
        {hex("01 03 04 00 EA 00 01 +crc"), 0, 9},  // reply of two registers
        {hex("01 06 00 04 00 0F +crc"), 0, 8},     // write and its echo
        {hex("01 83 02 +crc"), 0, 5},              // exception
        {hex("01 81 01 +crc"), 0, 5},              // exception to any function
        {cat(hex("FF FF"), hex("01 03 02 00 EA +crc")), 2, 7},
        {cat(hex("01 03 02 00 EA +crc"), hex("AA")), 0, 7},  // more behind it
        {hex("01 03 02 00 EA 39"), 0, std::nullopt},         // not complete yet
        {hex("01 03 02 00 EA 39 CC"), 0, std::nullopt},      // bad CRC
        {hex("01 10 00 00 00 01 +crc"), 0, std::nullopt},    // function 16 is none of ours
        {hex("01 03"), 5, std::nullopt},                     // offset past the end
    };
    for (const Case& c : cases) {
        EXPECT_EQ(frameLengthAt(c.bytes, c.offset), c.length) << GetHEXString(c.bytes);
    }
}
