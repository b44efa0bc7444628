// SPDX-License-Identifier: GPL-3.0-or-later
// What monitor makes of the bytes it hears: frames cut by the rule a read takes its reply by
// (a frame that has begun gets its remaining bytes' wire time plus the byte timeout after each
// byte), bytes that make none given up after a silence. Driven as monitor drives it, on a
// clock of the test's own.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cli/framedescribe.h"
#include "protocol/codec.h"

namespace {

ByteArray hex(const char* text) {
    return GetByteArrForHexString(text, " ");
}

LineSettings at(std::int32_t baud) {
    LineSettings s;
    s.baud = baud;
    return s;
}

struct Arrival {
    std::int64_t ms;
    const char* bytes;
};

// Each piece as "frame 01 03 ..." or "noise 01 03 ...", with the clock time it was given out.
struct Heard {
    std::int64_t ms;
    std::string text;
    bool operator==(const Heard&) const = default;
};

std::ostream& operator<<(std::ostream& o, const Heard& h) {
    return o << h.ms << " " << h.text;
}

// The arrivals in order, and what is held given up at its time whenever nothing comes before.
std::vector<Heard> listen(LineFrames& frames, const std::vector<Arrival>& arrivals) {
    std::vector<Heard> out;
    auto note = [&](const std::vector<LineFrames::Piece>& pieces, std::int64_t ms) {
        for (const auto& p : pieces) {
            out.push_back({ms, (p.frame ? "frame " : "noise ") + GetHEXString(p.bytes)});
        }
    };
    auto expireBefore = [&](std::int64_t limit) {
        while (const auto until = frames.heldUntilMs()) {
            if (*until > limit) {
                break;
            }
            note(frames.expire(*until), *until);
        }
    };
    for (const Arrival& a : arrivals) {
        expireBefore(a.ms - 1);
        note(frames.take(hex(a.bytes), a.ms), a.ms);
    }
    expireBefore(INT64_MAX);
    return out;
}

struct CutCase {
    const char* name;
    std::int32_t baud;
    int byteTimeoutMs;
    std::vector<Arrival> arrivals;
    std::vector<Heard> heard;
};

void PrintTo(const CutCase& c, std::ostream* os) {
    *os << c.name;
}

class Cut : public ::testing::TestWithParam<CutCase> {};

TEST_P(Cut, AsAReadWould) {
    const CutCase& c = GetParam();
    LineFrames frames(at(c.baud), c.byteTimeoutMs);
    EXPECT_EQ(listen(frames, c.arrivals), c.heard);
    EXPECT_FALSE(frames.heldUntilMs());
}

// 01 03 02 00 FB F9 C7: an auto-send frame; at 9600 its last 4 bytes take 5 ms on the wire.
INSTANTIATE_TEST_SUITE_P(
    Lines, Cut,
    ::testing::Values(
        CutCase{"Whole",
                9600,
                250,
                {{100, "01 03 02 00 FB F9 C7"}},
                {{100, "frame 01 03 02 00 FB F9 C7"}}},
        CutCase{"PauseWithinTheByteTimeout",
                9600,
                250,
                {{100, "01 03 02"}, {160, "00 FB F9 C7"}},
                {{160, "frame 01 03 02 00 FB F9 C7"}}},
        CutCase{"PauseAtTheLimit",
                9600,
                250,
                {{100, "01 03 02"}, {354, "00 FB F9 C7"}},
                {{354, "frame 01 03 02 00 FB F9 C7"}}},
        CutCase{"PauseLongerThanTheByteTimeout",
                9600,
                40,
                {{100, "01 03 02"}, {160, "00 FB F9 C7"}},
                {{145, "noise 01 03 02"}, {160 + 2 + 40, "noise 00 FB F9 C7"}}},
        CutCase{
            "ByteByByteAt300",
            300,
            250,
            {{0, "01"}, {40, "03"}, {80, "02"}, {190, "00"}, {230, "FB"}, {270, "F9"}, {310, "C7"}},
            {{310, "frame 01 03 02 00 FB F9 C7"}}},
        CutCase{"AnotherMastersRequestAndTheReply",
                115200,
                250,
                {{0, "01 03 00 00 00 01 84 0A"}, {5, "01 03 02"}, {70, "00 FB F9 C7"}},
                {{0, "frame 01 03 00 00 00 01 84 0A"}, {70, "frame 01 03 02 00 FB F9 C7"}}},
        // Bytes no frame can begin with go after 3.5 characters (at least 20 ms); the last
        // byte could still begin one and is waited for.
        CutCase{"NoiseBeforeAFrame",
                9600,
                250,
                {{0, "55 66 01 03 02"}, {60, "00 FB F9 C7"}},
                {{60, "noise 55 66"}, {60, "frame 01 03 02 00 FB F9 C7"}}},
        CutCase{"NoiseAlone", 9600, 250, {{0, "55 66 77"}}, {{5 + 250, "noise 55 66 77"}}},
        CutCase{"AnExceptionNeedsFiveBytes",
                9600,
                100,
                {{0, "01 83"}, {50, "02 C0 F1"}},
                {{50, "frame 01 83 02 C0 F1"}}}),
    [](const auto& tc) { return std::string(tc.param.name); });

// A stream without a pause holds no more than a frame can be long.
TEST(LineFramesHeld, NoiseWithoutEndStaysSmall) {
    LineFrames frames(at(115200), 250);
    std::size_t noise = 0;
    ByteArray chunk(100, 0x55);
    for (int i = 0; i < 1000; ++i) {
        for (const auto& p : frames.take(chunk, i)) {
            EXPECT_FALSE(p.frame);
            noise += p.bytes.size();
        }
        ASSERT_LE(100U * static_cast<std::size_t>(i + 1) - noise, LineFrames::kMaxHeld);
    }
    for (const auto& p : frames.flush()) {
        noise += p.bytes.size();
    }
    EXPECT_EQ(noise, 100000U);
}

struct MissingCase {
    const char* bytes;
    int missing;  // -1: no frame begins there
};

TEST(FrameMissingAt, TheShortestFrameThatCanStillBegin) {
    for (const MissingCase& c : {
             MissingCase{"01", 4},                        // an exception at the least
             MissingCase{"01 03", 3},                     // a reply without data at the least
             MissingCase{"01 03 02", 4},                  // a one-register reply
             MissingCase{"01 03 03", 5},                  // odd byte count: a request
             MissingCase{"01 03 02 00 FB F9 C7 00", -1},  // neither, being whole
             MissingCase{"01 06 00", 5},
             MissingCase{"01 83", 3},
             MissingCase{"01 80", -1},  // no function
             MissingCase{"01 44", -1},
         }) {
        SCOPED_TRACE(c.bytes);
        const auto m = frameMissingAt(hex(c.bytes), 0);
        EXPECT_EQ(m ? static_cast<int>(*m) : -1, c.missing);
    }
    EXPECT_FALSE(frameMissingAt(hex("01 03"), 2)) << "nothing there";
}

}  // namespace
