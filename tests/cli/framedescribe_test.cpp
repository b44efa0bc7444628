// SPDX-License-Identifier: GPL-3.0-or-later
// Frames seen on the line, in words.
#include <gtest/gtest.h>

#include "cli/framedescribe.h"
#include "protocol/codec.h"

namespace {

// Checks the wording of describeFrame against a table of frames. Each row's hex passes through
// frame, which appends the CRC, so the table leaves it out. The frame seen before goes in too,
// since a read reply does not name its registers.
ByteArray frame(const char* hexWithoutCrc) {
    return tm60e::frame::withCrc(GetByteArrForHexString(hexWithoutCrc, " "));
}

struct FrameCase {
    const char* name;
    const char* frame;
    const char* previous;  // "" for none
    const char* text;
};

// Used by gtest to show a failed row by its name.
std::ostream& operator<<(std::ostream& o, const FrameCase& c) {
    return o << c.name;
}

class Describe : public ::testing::TestWithParam<FrameCase> {};

TEST_P(Describe, SaysWhatTheFrameIs) {
    const FrameCase& c = GetParam();
    // Empty text must give no bytes at all, not a lone CRC.
    const ByteArray previous = *c.previous ? frame(c.previous) : ByteArray{};
    EXPECT_EQ(describeFrame(frame(c.frame), previous).toStdString(), c.text);
}

// Temperatures are in tenths: 0x00EA is 234, shown as 23.4. Station 7 may answer a request to
// station 0, but station 2 does not answer one to station 1, so its frame counts as unasked.
INSTANTIATE_TEST_SUITE_P(
    Cases, Describe,
    ::testing::Values(
        FrameCase{"ReadRequest", "01 03 00 04 00 01", "",
                  "station 1: read offset (0x0004), 1 register(s)"},
        FrameCase{"ReplyToTheRequest", "01 03 02 00 0F", "01 03 00 04 00 01",
                  "station 1: offset = 1.5 °C (0x000F)"},
        FrameCase{"ReplyToStationZero", "07 03 02 00 05", "00 03 00 03 00 01",
                  "station 7: baud = 9600 (0x0005)"},
        FrameCase{"AutoSend", "01 03 02 F8 00", "",
                  "station 1: unasked reply (auto-send): temperature = sensor error (0xF800)"},
        FrameCase{"ReplyOfAnotherStation", "02 03 02 00 EA", "01 03 00 04 00 01",
                  "station 2: unasked reply (auto-send): temperature = 23.4 °C (0x00EA)"},
        FrameCase{"SeveralRegisters", "01 03 04 00 EA 00 01", "01 03 00 00 00 02",
                  "station 1: temperature = 23.4 °C (0x00EA), address = 1 (0x0001)"},
        FrameCase{"Write", "01 06 00 25 55 AA", "", "station 1: write restart (0x0025) = 0x55AA"},
        FrameCase{"Echo", "01 06 00 07 00 10", "01 06 00 07 00 10",
                  "station 1: echo of write sensor (0x0007) = K (0x0010)"},
        FrameCase{"Exception", "01 86 03", "01 06 00 01 01 00",
                  "station 1: exception 03 (illegal data value) to function 06"}));

}  // namespace
