// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QLocale>
#include <QString>
#include <cstdint>
#include <string>
#include <vector>

#include "protocol/codec.h"
#include "protocol/replydecode.h"
#include "protocol_testutil.h"

namespace {

using Kind = ReplyChange::Kind;

// Checks how received bytes become changes to the window, one per frame at most. validFrames cuts
// a fetched block into the frames that pass the CRC; decodeReply takes one frame with the code of
// the pending command, the addressed station and a locale, and returns a ReplyChange that names
// the control and its new text, entry or colour, or asks for a message box. expectedForm tells
// which form of answer a pending code waits for. No real window is involved: the tests look only
// at the returned values.
const QLocale kC = QLocale::c();

// The first byte is the high one and the word is signed: F8 00 is 63488, and minus 65536 gives
// -2048. A float holds every 16-bit integer exactly, so the plain equality check is sound.
TEST(ByteToInteger, SignedWord) {
    struct Case {
        std::uint8_t a;
        std::uint8_t b;
        float value;
    };
    const std::vector<Case> cases = {
        {0xF8, 0x00, -2048},  {0xFF, 0xFB, -5}, {0x7F, 0xFF, 32767},
        {0x80, 0x00, -32768}, {0x00, 0x00, 0},  {0x01, 0x2C, 300},
    };
    for (const auto& c : cases) {
        // Starts at a value no row expects, so an output that is never written shows.
        float nums = 12345;
        byte_to_Integer(nums, c.a, c.b);
        EXPECT_EQ(nums, c.value) << int(c.a) << ' ' << int(c.b);
    }
}

// A value divisible by ten drops its decimal: 250 gives 25, while 259 gives 25.9. -5 must keep its
// sign although -5 / 10 is 0 in integers.
TEST(TenthsText, Forms) {
    // English groups thousands; the text must not.
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const std::vector<std::pair<std::int32_t, const char*>> cases = {
        {250, "25"}, {259, "25.9"},       {5, "0.5"},        {-5, "-0.5"},
        {0, "0"},    {-32768, "-3276.8"}, {32767, "3276.7"}, {-2048, "-204.8"},
        {10, "1"},   {-10, "-1"},         {12345, "1234.5"}, {-16143, "-1614.3"},
    };
    for (const auto& [v, text] : cases) {
        EXPECT_EQ(tenthsText(v, kC), QString::fromLatin1(text)) << v;
        EXPECT_EQ(tenthsText(v, english), QString::fromLatin1(text)) << v;
    }
}

// The offset shown in tadjust is taken from the same control by Command9, whose parser refuses
// group separators; a text like 1.234,5 could not be sent back.
TEST(TenthsText, DecimalCommaLocale) {
    const QLocale german(QLocale::German, QLocale::Germany);
    EXPECT_EQ(tenthsText(259, german), QStringLiteral("25,9"));
    EXPECT_EQ(tenthsText(-5, german), QStringLiteral("-0,5"));
    EXPECT_EQ(tenthsText(12345, german), QStringLiteral("1234,5"));
    EXPECT_EQ(tenthsText(250, german), QStringLiteral("25"));
}

struct DecodeCase {
    std::int32_t pendingCmd;
    const char* frame;
    // Decides which of the fields below count; rows that change nothing leave them at their
    // defaults.
    Kind kind;
    const char* control = "";
    const char* text = "";  // UTF-8
    int index = -1;
    std::uint32_t colour = 0;
    int station = 1;  // the addressed station; 0 takes any
};

void PrintTo(const DecodeCase& c, std::ostream* os) {
    *os << c.pendingCmd << " / " << c.frame << " at station " << c.station;
}

const std::vector<DecodeCase>& decodeCases() {
    // The data word starts at offset 3, after station, function and byte count: 00 FA is 250
    // tenths, shown as 25. The pending code decides what a word means: F8 00 is the error text for
    // 2 and 3 but -204.8 for 31. ChooseEntry with -1 is a real change that leaves the list without
    // a selection; it is not the same as Nothing.
    static const std::vector<DecodeCase> cases = {
        // Temperatures and the offset: signed tenths, -2048 the error value except for the offset.
        {2, "01 03 02 00 FA 38 07", Kind::SetText, "TC", "25"},
        {2, "01 03 02 01 03 F9 D5", Kind::SetText, "TC", "25.9"},
        {2, "01 03 02 FF FB B8 37", Kind::SetText, "TC", "-0.5"},
        {2, "01 03 02 F8 00 FB 84", Kind::SetText, "TC", "错误"},
        // Another station's reply fills nothing, unless station 0 was addressed.
        {2, "02 03 02 00 FA 7C 07", Kind::Nothing},
        {2, "02 03 02 00 FA 7C 07", Kind::SetText, "TC", "25", -1, 0, 0},
        {2, "00 03 02 01 2C 85 C9", Kind::SetText, "TC", "30", -1, 0, 0},
        // Frames of another form: the echo of a set, a reply of two registers.
        {2, "01 06 00 04 FF F1 48 7F", Kind::Nothing},
        {2, "01 03 04 01 02 FA FA 98 EC", Kind::Nothing},
        {9, "01 06 00 04 00 00 C8 0B", Kind::Nothing},
        // Exception replies ask for their box under any code, but only from the station.
        {2, "01 83 02 C0 F1", Kind::ShowException, "",
         "模块拒绝了命令：功能码 03，异常码 02（非法数据地址）"},
        {0, "01 86 07 03 A2", Kind::ShowException, "", "模块拒绝了命令：功能码 06，异常码 07"},
        {4, "01 83 0B 00 F7", Kind::ShowException, "", "模块拒绝了命令：功能码 03，异常码 0B"},
        {2, "02 83 02 30 F1", Kind::Nothing},
        {2, "02 83 02 30 F1", Kind::ShowException, "",
         "模块拒绝了命令：功能码 03，异常码 02（非法数据地址）", -1, 0, 0},
        {3, "01 03 02 00 FA 38 07", Kind::SetText, "Module_T", "25"},
        {3, "01 03 02 F8 00 FB 84", Kind::SetText, "Module_T", "错误"},
        {31, "01 03 02 F8 00 FB 84", Kind::SetText, "tadjust", "-204.8"},
        {31, "01 03 02 80 00 D9 84", Kind::SetText, "tadjust", "-3276.8"},
        // Unsigned words.
        {7, "01 03 02 01 2C B8 09", Kind::SetText, "SNEDTIME", "300"},
        {9, "01 03 02 01 2C B8 09", Kind::SetText, "fhGPRSaddr", "300"},
        {8, "01 03 02 FF FF B9 F4", Kind::SetText, "random_ID", "65535"},
        {18, "01 03 02 FF FF B9 F4", Kind::SetText, "TESDATA", "65535"},
        {18, "01 03 02 00 00 B8 44", Kind::SetText, "TESDATA", "0"},
        // Lists, by the low byte; an index beyond the list changes nothing.
        {10, "01 03 02 00 08 B9 82", Kind::ChooseEntry, "bt", "", 8},
        {10, "01 03 02 00 0B F9 83", Kind::ChooseEntry, "bt", "", 11},
        {10, "01 03 02 00 0C B8 41", Kind::Nothing},
        {6, "01 03 02 00 01 79 84", Kind::ChooseEntry, "protocol", "", 1},
        {6, "01 03 02 00 02 39 85", Kind::Nothing},
        {34, "01 03 02 00 02 39 85", Kind::ChooseEntry, "LEDMS", "", 2},
        {34, "01 03 02 00 03 F8 45", Kind::Nothing},
        {50, "01 03 02 00 00 B8 44", Kind::ChooseEntry, "usart_stop", "", 0},
        {50, "01 03 02 00 03 F8 45", Kind::Nothing},
        {51, "01 03 02 00 02 39 85", Kind::ChooseEntry, "usart_PS", "", 2},
        {51, "01 03 02 00 03 F8 45", Kind::Nothing},
        {51, "01 03 02 01 2C B8 09", Kind::Nothing},  // low byte 2C
        // Sensor type through its code; an unknown code chooses no entry, 0x1F has none.
        {36, "01 03 02 00 1E 38 4C", Kind::ChooseEntry, "sensor_type", "", 10},
        {36, "01 03 02 00 10 B9 88", Kind::ChooseEntry, "sensor_type", "", 2},
        {36, "01 03 02 00 05 78 47", Kind::ChooseEntry, "sensor_type", "", -1},
        {36, "01 03 02 00 1F F9 8C", Kind::Nothing},
        // The indicator: the low byte times 255, read as 0xBBGGRR.
        {5, "01 03 02 00 01 79 84", Kind::SetColour, "autosenden", "", -1, 0x0000FF},
        {5, "01 03 02 00 00 B8 44", Kind::SetColour, "autosenden", "", -1, 0x000000},
        {5, "01 03 02 00 80 B9 E4", Kind::SetColour, "autosenden", "", -1, 128U * 255U},
        {5, "01 03 02 00 81 78 24", Kind::SetColour, "autosenden", "", -1, 129U * 255U},
        {5, "01 03 02 00 FF F8 04", Kind::SetColour, "autosenden", "", -1, 255U * 255U},
        // The reset echo, and only it.
        {4, "01 06 01 09 12 34 55 43", Kind::ShowResetBox},
        {4, "01 06 01 09 12 35 94 83", Kind::Nothing},
        {4, "01 06 01 09 13 34 54 D3", Kind::Nothing},
        {4, "01 03 02 00 FA 38 07", Kind::Nothing},
        {4, "07 06 01 09 12 34 55 25", Kind::Nothing},
        // Codes that only log.
        {0, "01 06 01 09 12 34 55 43", Kind::Nothing},
        {0, "01 03 02 00 FA 38 07", Kind::Nothing},
        {-1, "01 03 02 00 FA 38 07", Kind::Nothing},
        {1, "01 03 02 00 FA 38 07", Kind::Nothing},
        {99, "01 03 02 00 FA 38 07", Kind::Nothing},
    };
    return cases;
}

// The plain TEST(Decoding, ...) cases below do not use this class. Its own suite is registered
// under the prefix Table, so the two do not collide.
class Decoding : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Decoding, Change) {
    const DecodeCase& c = GetParam();
    const ByteArray frame = bytes(c.frame);
    // Only CRC-checked frames reach the decoder; keep the inputs honest.
    ASSERT_TRUE(CheckCRC(frame, static_cast<int>(frame.size())));
    const ReplyChange change = decodeReply(c.pendingCmd, frame, c.station, kC);
    // The switch reads the fields that belong to this kind, so a wrong kind must stop the test
    // here.
    ASSERT_EQ(change.kind, c.kind);
    switch (c.kind) {
        case Kind::ShowException:
            EXPECT_EQ(change.text, QString::fromUtf8(c.text));
            break;
        case Kind::SetText:
            EXPECT_EQ(change.control, QString::fromLatin1(c.control));
            EXPECT_EQ(change.text, QString::fromUtf8(c.text));
            break;
        case Kind::ChooseEntry:
            EXPECT_EQ(change.control, QString::fromLatin1(c.control));
            EXPECT_EQ(change.index, c.index);
            break;
        case Kind::SetColour:
            EXPECT_EQ(change.control, QString::fromLatin1(c.control));
            // 128 times 255 is 0x7F80: red 0x80, green 0x7F. The largest product, 255 times 255,
            // is 0xFE01, so the blue byte stays 0.
            EXPECT_EQ(change.colour, c.colour);
            break;
        case Kind::ShowResetBox:
        case Kind::Nothing:
            break;
    }
}

// No name generator is given, so the cases are numbered, and the text from PrintTo tells which row
// failed.
INSTANTIATE_TEST_SUITE_P(Table, Decoding, ::testing::ValuesIn(decodeCases()));

TEST(Decoding, ColourBytesAreRedThenGreen) {
    // State 1 is pure red: red 255 in the lowest byte, green and blue 0.
    const ReplyChange red = decodeReply(5, bytes("01 03 02 00 01 79 84"), 1, kC);
    EXPECT_EQ(red.colour & 0xFFU, 0xFFU);
    EXPECT_EQ(red.colour >> 8U, 0U);
}

TEST(Decoding, TenthsFollowTheLocale) {
    const QLocale german(QLocale::German, QLocale::Germany);
    EXPECT_EQ(decodeReply(2, bytes("01 03 02 01 03 F9 D5"), 1, german).text,
              QStringLiteral("25,9"));
    EXPECT_EQ(decodeReply(31, bytes("01 03 02 F8 00 FB 84"), 1, german).text,
              QStringLiteral("-204,8"));
}

TEST(Decoding, FramesTooShortForTheirDecoderChangeNothing) {
    // Exact-size arrays, so a read past the end trips the address sanitizer.
    const std::vector<std::int32_t> codes = {2, 3, 31, 9, 8, 18, 7, 10, 6, 34, 50, 51, 36, 5, 4};
    // The three-byte frame passes CheckCRC, so a valid CRC alone does not guarantee that the data
    // bytes exist; the decoder has to check the length itself.
    const std::vector<ByteArray> shortFrames = {
        {}, {0x01}, {0x01, 0x7E, 0x80}, {0x01, 0x03, 0x40, 0x21}};
    for (std::int32_t code : codes) {
        for (const ByteArray& frame : shortFrames) {
            SCOPED_TRACE(std::to_string(code) + " / " + GetHEXString(frame));
            // Station 0 takes any address, so a mismatch of stations cannot be what rejects these
            // frames.
            EXPECT_EQ(decodeReply(code, frame, 0, kC).kind, Kind::Nothing);
        }
    }
    // The reset decoder reads offset 5 as well.
    EXPECT_EQ(decodeReply(4, ByteArray{0x01, 0x06, 0x01, 0x09, 0x12}, 0, kC).kind, Kind::Nothing);
}

// The answers flag is separate from the kind: a read whose index names no entry changes nothing
// and still counts as answered. An exception reply counts while a read is pending, but not under
// code 0, which expects no answer.
TEST(Decoding, OnlyTheAnswerToThePendingCommandCountsAsOne) {
    struct Case {
        std::int32_t pendingCmd;
        const char* frame;
        bool answers;
    };
    const std::vector<Case> cases = {
        {9, "01 03 02 01 2C B8 09", true},
        {10, "01 03 02 00 0C B8 41", true},  // the answer, even though its index names no entry
        {9, "07 03 02 01 2C 30 09", false},  // another station
        {9, "01 06 00 04 00 00 C8 0B", false},
        {9, "01 83 02 C0 F1", true},  // refused: the read is answered all the same
        {0, "01 86 07 03 A2", false},
        {0, "01 03 02 00 FA 38 07", false},
        {4, "01 06 01 09 12 34 55 43", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decodeReply(c.pendingCmd, bytes(c.frame), 1, kC).answers, c.answers)
            << c.pendingCmd << " / " << c.frame;
    }
}

TEST(ExpectedForm, ReadCodesResetAndTheRest) {
    for (std::int32_t code : {2, 3, 31, 9, 8, 18, 7, 10, 6, 34, 50, 51, 36, 5}) {
        EXPECT_EQ(expectedForm(code), ReplyForm::Read) << code;
    }
    EXPECT_EQ(expectedForm(4), ReplyForm::ResetEcho);
    // 0 is the code of the plain writes in the command table, so their echoes are not awaited. The
    // reset is the one write there with a code of its own, 4, and it expects its echo back.
    for (std::int32_t code : {0, -1, 1, 99}) {
        EXPECT_EQ(expectedForm(code), ReplyForm::None) << code;
    }
}

// ---- cutting one fetch into frames ----

struct FetchCase {
    // Becomes part of the test name, so it has to be unique and free of spaces.
    const char* name;
    const char* fetched;
    // In order of arrival; empty when the block holds no valid frame.
    std::vector<const char*> frames;
};

void PrintTo(const FetchCase& c, std::ostream* os) {
    *os << c.name;
}

class Fetches : public ::testing::TestWithParam<FetchCase> {};

TEST_P(Fetches, YieldTheirValidFrames) {
    const FetchCase& c = GetParam();
    std::vector<std::string> got;
    for (const ByteArray& f : validFrames(bytes(c.fetched))) {
        got.push_back(GetHEXString(f));
    }
    // Converted to strings because comparing const char pointers would compare addresses, not the
    // hex text.
    const std::vector<std::string> want(c.frames.begin(), c.frames.end());
    EXPECT_EQ(got, want);
}

// ByteCountBeyondTheEnd claims 255 data bytes, a frame of 3 + 255 + 2 = 260 bytes where 7 arrived,
// so the claimed length has to be tested before the CRC is read. In CutThenWhole the broken reply
// claims 7 bytes, which would take in the 01 03 of the next one; after a failed CRC the search has
// to move on by less than that length. EchoExceptionAndReply mixes frames of 8, 5 and 7 bytes, so
// one fixed frame length would not do.
INSTANTIATE_TEST_SUITE_P(
    Table, Fetches,
    ::testing::Values(
        FetchCase{"OneReply", "01 03 02 00 FA 38 07", {"01 03 02 00 FA 38 07"}},
        // A whole fetch that passes the check is one frame, whatever its form.
        FetchCase{"ShortValidFrame", "01 7E 80", {"01 7E 80"}},
        FetchCase{"NoiseBefore", "FF 01 03 02 00 FA 38 07", {"01 03 02 00 FA 38 07"}},
        // A 00 after any valid frame makes the whole pass the check.
        FetchCase{"ZeroAfter", "01 03 02 00 FA 38 07 00", {"01 03 02 00 FA 38 07"}},
        FetchCase{"NoiseAfter", "01 03 02 00 FA 38 07 5A", {"01 03 02 00 FA 38 07"}},
        FetchCase{"TwoReplies",
                  "01 03 02 01 2C B8 09 01 03 02 00 FA 38 07",
                  {"01 03 02 01 2C B8 09", "01 03 02 00 FA 38 07"}},
        FetchCase{"EchoExceptionAndReply",
                  "01 06 00 04 FF F1 48 7F 01 83 02 C0 F1 01 03 02 00 01 79 84",
                  {"01 06 00 04 FF F1 48 7F", "01 83 02 C0 F1", "01 03 02 00 01 79 84"}},
        // A reply cut short inside the fetch is no frame; what follows it still is.
        FetchCase{"CutThenWhole", "01 03 02 00 FA 01 03 02 00 01 79 84", {"01 03 02 00 01 79 84"}},
        FetchCase{"CrcSwapped", "01 03 02 00 FA 07 38", {}},
        FetchCase{"ByteCountBeyondTheEnd", "01 03 FF 00 FA 38 07", {}},
        FetchCase{"Nothing", "", {}}, FetchCase{"OneByte", "01", {}},
        FetchCase{"TwoBytes", "FF FF", {}}),
    [](const auto& tc) { return std::string(tc.param.name); });

}  // namespace
