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

const QLocale kC = QLocale::c();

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
        float nums = 12345;
        byte_to_Integer(nums, c.a, c.b);
        EXPECT_EQ(nums, c.value) << int(c.a) << ' ' << int(c.b);
    }
}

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
    Kind kind;
    const char* control = "";
    const char* text = "";  // UTF-8
    int index = -1;
    std::uint32_t colour = 0;
};

void PrintTo(const DecodeCase& c, std::ostream* os) {
    *os << c.pendingCmd << " / " << c.frame;
}

const std::vector<DecodeCase>& decodeCases() {
    static const std::vector<DecodeCase> cases = {
        // Temperatures and the offset: signed tenths, -2048 the error value except for the offset.
        {2, "01 03 02 00 FA 38 07", Kind::SetText, "TC", "25"},
        {2, "01 03 02 01 03 F9 D5", Kind::SetText, "TC", "25.9"},
        {2, "01 03 02 FF FB B8 37", Kind::SetText, "TC", "-0.5"},
        {2, "01 03 02 F8 00 FB 84", Kind::SetText, "TC", "错误"},
        {2, "02 03 02 00 FA 7C 07", Kind::SetText, "TC", "25"},  // another station
        {2, "01 83 02 C0 F1", Kind::SetText, "TC", "-1614.3"},   // exception frame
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
        {4, "01 83 02 C0 F1", Kind::Nothing},
        {4, "01 03 02 00 FA 38 07", Kind::Nothing},
        // Codes that only log.
        {0, "01 06 01 09 12 34 55 43", Kind::Nothing},
        {0, "01 03 02 00 FA 38 07", Kind::Nothing},
        {-1, "01 03 02 00 FA 38 07", Kind::Nothing},
        {1, "01 03 02 00 FA 38 07", Kind::Nothing},
        {99, "01 03 02 00 FA 38 07", Kind::Nothing},
    };
    return cases;
}

class Decoding : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Decoding, Change) {
    const DecodeCase& c = GetParam();
    const ByteArray frame = bytes(c.frame);
    // Only CRC-checked frames reach the decoder; keep the inputs honest.
    ASSERT_TRUE(CheckCRC(frame, static_cast<int>(frame.size())));
    const ReplyChange change = decodeReply(c.pendingCmd, frame, kC);
    ASSERT_EQ(change.kind, c.kind);
    switch (c.kind) {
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
            EXPECT_EQ(change.colour, c.colour);
            break;
        case Kind::ShowResetBox:
        case Kind::Nothing:
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Decoding, ::testing::ValuesIn(decodeCases()));

TEST(Decoding, ColourBytesAreRedThenGreen) {
    // State 1 is pure red: red 255 in the lowest byte, green and blue 0.
    const ReplyChange red = decodeReply(5, bytes("01 03 02 00 01 79 84"), kC);
    EXPECT_EQ(red.colour & 0xFFU, 0xFFU);
    EXPECT_EQ(red.colour >> 8U, 0U);
}

TEST(Decoding, TenthsFollowTheLocale) {
    const QLocale german(QLocale::German, QLocale::Germany);
    EXPECT_EQ(decodeReply(2, bytes("01 03 02 01 03 F9 D5"), german).text, QStringLiteral("25,9"));
    EXPECT_EQ(decodeReply(31, bytes("01 03 02 F8 00 FB 84"), german).text,
              QStringLiteral("-204,8"));
}

TEST(Decoding, FramesTooShortForTheirDecoderChangeNothing) {
    // Exact-size arrays, so a read past the end trips the address sanitizer.
    const std::vector<std::int32_t> codes = {2, 3, 31, 9, 8, 18, 7, 10, 6, 34, 50, 51, 36, 5, 4};
    const std::vector<ByteArray> shortFrames = {
        {}, {0x01}, {0x01, 0x7E, 0x80}, {0x01, 0x03, 0x40, 0x21}};
    for (std::int32_t code : codes) {
        for (const ByteArray& frame : shortFrames) {
            SCOPED_TRACE(std::to_string(code) + " / " + GetHEXString(frame));
            EXPECT_EQ(decodeReply(code, frame, kC).kind, Kind::Nothing);
        }
    }
    // The reset decoder reads offset 5 as well.
    EXPECT_EQ(decodeReply(4, ByteArray{0x01, 0x06, 0x01, 0x09, 0x12}, kC).kind, Kind::Nothing);
}

}  // namespace
