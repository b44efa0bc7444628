// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/faults.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "sim/framesplitter.h"
#include "tests/sim/frames.h"

namespace {

// Checks the simulated line by calculation, without a real clock: how planReply turns a reply into
// bursts with a time and bytes, and how FrameSplitter cuts incoming bytes into requests. The plan
// tests combine faults with these line settings and compare times and sizes; their random
// generators have fixed seeds, so a failure repeats. In the splitter tests feed returns the
// requests it can cut at once, and flush plays the silence that ends whatever is still held.
const SimLineSettings k9600{9600, 8, SimParity::None, SimStopBits::One};
const SimLineSettings k300{300, 8, SimParity::None, SimStopBits::One};

TEST(LineTime, CountsEveryBitOfACharacter) {
    EXPECT_EQ(lineTimeMs(8, k9600), 9);  // 8.33 ms
    // A character is ten bits here: start, eight data, stop. Eight of them are 80 bits, 266.7 ms
    // at 300 Bd, and parts of a millisecond round up.
    EXPECT_EQ(lineTimeMs(8, k300), 267);
    // Parity and a second stop bit make twelve bits a character, so twelve characters are 144 bits
    // or 120 ms.
    EXPECT_EQ(lineTimeMs(12, SimLineSettings{1200, 8, SimParity::Even, SimStopBits::Two}), 120);
    EXPECT_EQ(lineTimeMs(0, k9600), 0);
}

// The lists times and sizes run in parallel, one entry per expected burst; both are empty when no
// reply is due.
struct PlanCase {
    const char* name;
    Faults faults;
    bool lineTiming;
    SimLineSettings line;
    std::vector<std::int64_t> times;
    std::vector<std::size_t> sizes;
};

// gtest finds this by its name and uses it to show the parameter in failure messages, in place of
// a dump of the struct's bytes.
void PrintTo(const PlanCase& c, std::ostream* os) {
    *os << c.name;
}

class PlanReplyTest : public ::testing::TestWithParam<PlanCase> {};

TEST_P(PlanReplyTest, TimesAndSizesOfTheBursts) {
    const ByteArray reply = framed("01 03 02 00 FA");
    // Each case gets its own generator with the same seed, so its result does not depend on which
    // cases ran before. The 8 passed below is the request's length in bytes.
    std::mt19937 rng(1);
    const auto bursts =
        planReply(reply, 8, GetParam().line, GetParam().faults, GetParam().lineTiming, rng);
    std::vector<std::int64_t> times;
    std::vector<std::size_t> sizes;
    ByteArray joined;
    for (const auto& b : bursts) {
        times.push_back(b.atMs);
        sizes.push_back(b.bytes.size());
        joined.insert(joined.end(), b.bytes.begin(), b.bytes.end());
    }
    EXPECT_EQ(times, GetParam().times);
    EXPECT_EQ(sizes, GetParam().sizes);
    if (!bursts.empty() && !GetParam().faults.badCrc) {
        // Whatever the timing, the bytes end in the reply itself.
        ASSERT_GE(joined.size(), reply.size());
        // Compared from the back because noise goes in front of the reply. The size check before
        // it is needed, as equal reads as many bytes from joined as the reply has.
        EXPECT_TRUE(std::equal(reply.rbegin(), reply.rend(), joined.rbegin()));
    }
}

// Starts from default faults and changes what the lambda names, so a case shows just its
// difference. A plain function pointer suffices because the lambdas capture nothing.
Faults with(void (*set)(Faults&)) {
    Faults f;
    set(f);
    return f;
}

// SplitTimed traced: the request takes 267 ms and the turnaround 2, so the reply starts at 269.
// Three bytes at 300 Bd take 100 ms and arrive at 369; the 150 ms gap and 134 ms for the other
// four give 653. Without line timing, Split has its parts at 0 and 150.
INSTANTIATE_TEST_SUITE_P(
    Faults, PlanReplyTest,
    ::testing::Values(
        PlanCase{"Plain", {}, false, k9600, {0}, {7}},
        // Request 9 ms on the line, 2 ms turnaround, the reply's 7.3 ms; its first byte once
        // it has crossed (1.04 ms), the rest at the end.
        PlanCase{"Timed9600", {}, true, k9600, {13, 19}, {1, 6}},
        PlanCase{"Timed300", {}, true, k300, {303, 503}, {1, 6}},
        PlanCase{"NoReply", with([](Faults& f) { f.noReply = true; }), true, k9600, {}, {}},
        PlanCase{"Delay", with([](Faults& f) { f.delayMs = 250; }), false, k9600, {250}, {7}},
        PlanCase{
            "Split", with([](Faults& f) { f.splitGapMs = 150; }), false, k9600, {0, 150}, {3, 4}},
        PlanCase{"SplitTimed",
                 with([](Faults& f) { f.splitGapMs = 150; }),
                 true,
                 k300,
                 {269 + 100, 269 + 100 + 150 + 134},
                 {3, 4}},
        PlanCase{"NoiseBefore",
                 with([](Faults& f) { f.noiseBefore = true; }),
                 false,
                 k9600,
                 {0},
                 {7 + kNoiseBeforeBytes}},
        PlanCase{"BadCrc", with([](Faults& f) { f.badCrc = true; }), false, k9600, {0}, {7}},
        PlanCase{"DelayedSplitNoise",
                 with([](Faults& f) {
                     f.delayMs = 40;
                     // A gap of 0 still splits the reply, into two bursts at the same time; zero
                     // does not mean that the fault is off.
                     f.splitGapMs = 0;
                     // Three noise bytes and seven reply bytes make ten, cut five and five: the
                     // noise is added before the halving.
                     f.noiseBefore = true;
                 }),
                 false,
                 k9600,
                 {40, 40},
                 {5, 5}},
        // Each byte when it has crossed: 1.04 ms apart at 9600, 33.3 ms at 300.
        PlanCase{"Bytewise",
                 with([](Faults& f) { f.bytewiseJitterMs = 0; }),
                 false,
                 k9600,
                 {2, 3, 4, 5, 6, 7, 8},
                 {1, 1, 1, 1, 1, 1, 1}},
        PlanCase{"BytewiseTimed300",
                 with([](Faults& f) { f.bytewiseJitterMs = 0; }),
                 true,
                 k300,
                 {303, 336, 369, 403, 436, 469, 503},
                 {1, 1, 1, 1, 1, 1, 1}}),
    [](const auto& tc) { return std::string(tc.param.name); });

// Jitter delays bytes by at most its amount and never reorders them; bursts come on the
// adapter's clock only, each once its bytes have crossed, and hold the whole reply.
TEST(PlanReply, JitterAndBurstsKeepOrderAndTiming) {
    const ByteArray reply = framed("01 03 04 00 FA 01 3B");
    // Seeded once outside the loop, so the fifty runs draw different jitter but the whole test
    // repeats exactly.
    std::mt19937 rng(5);
    for (int run = 0; run < 50; ++run) {
        Faults f;
        f.bytewiseJitterMs = 20;
        auto bursts = planReply(reply, 8, k9600, f, false, rng);
        std::int64_t before = 0;
        std::size_t n = 0;
        for (const Burst& b : bursts) {
            n += b.bytes.size();
            EXPECT_GE(b.atMs, before);
            EXPECT_GE(b.atMs, lineTimeMs(n, k9600));
            // With three bytes delivered, the line time is 3.125 ms, rounded up to 4, so the burst
            // must come between 4 and 25 ms. The extra 1 allows for rounding.
            EXPECT_LE(b.atMs, lineTimeMs(n, k9600) + 20 + 1);
            before = b.atMs;
        }
        EXPECT_EQ(n, reply.size());

        // Clears the jitter, so the adapter's clock is the one fault left.
        f = Faults{};
        f.burstMs = 16;
        bursts = planReply(reply, 8, k300, f, false, rng);
        ASSERT_GE(bursts.size(), 2u);  // 9 bytes take 300 ms at 300 Bd
        n = 0;
        for (std::size_t i = 0; i < bursts.size(); ++i) {
            n += bursts[i].bytes.size();
            EXPECT_GE(bursts[i].atMs, lineTimeMs(n, k300) - 1);
            // The phase of the clock is not known here, so distances are taken from the first
            // burst: each is a multiple of 16 ms.
            EXPECT_EQ((bursts[i].atMs - bursts[0].atMs) % 16, 0);
            // Set on each burst but the last, to mark that more of the same reply follows.
            EXPECT_EQ(bursts[i].continued, i + 1 < bursts.size());
        }
        EXPECT_EQ(n, reply.size());
    }
}

TEST(PlanReply, BadCrcSpoilsOnlyTheCrc) {
    const ByteArray reply = framed("01 03 02 00 FA");
    Faults f;
    f.badCrc = true;
    std::mt19937 rng(1);
    const auto bursts = planReply(reply, 8, k9600, f, false, rng);
    ASSERT_EQ(bursts.size(), 1U);
    const ByteArray& b = bursts[0].bytes;
    EXPECT_FALSE(CheckCRC(b, static_cast<int>(b.size())));
    // The first six of the seven bytes are unchanged, so the failed check above must come from the
    // last CRC byte.
    EXPECT_TRUE(std::equal(reply.begin(), reply.end() - 1, b.begin()));
}

TEST(Noise, GapsAndSizesStayInTheirRanges) {
    std::mt19937 rng(7);
    for (int i = 0; i < 200; ++i) {
        const auto gap = nextNoiseGapMs(1000, rng);
        // The argument is the middle of the range: 1000 allows gaps from half to one and a half
        // times that.
        EXPECT_GE(gap, 500);
        EXPECT_LE(gap, 1500);
        const auto n = noiseBurstSize(rng);
        EXPECT_GE(n, 1U);
        EXPECT_LE(n, 4U);
    }
}

// ---- cutting requests into frames ----

TEST(FrameSplitter, CutsValidRequestsByLengthAtOnce) {
    FrameSplitter s;
    const ByteArray a = framed("01 03 00 00 00 01");
    const ByteArray b = framed("01 06 00 04 00 0F");
    ByteArray both = a;
    both.insert(both.end(), b.begin(), b.end());
    // Both requests come out of a single feed, in order and without waiting for a flush.
    EXPECT_EQ(s.feed(both), (std::vector<ByteArray>{a, b}));
    EXPECT_FALSE(s.pending());

    EXPECT_TRUE(s.feed(ByteArray(a.begin(), a.begin() + 3)).empty());
    EXPECT_TRUE(s.pending());
    EXPECT_EQ(s.feed(ByteArray(a.begin() + 3, a.end())), std::vector<ByteArray>{a});
    EXPECT_FALSE(s.pending());
}

TEST(FrameSplitter, OtherFramesWaitForTheSilence) {
    FrameSplitter s;
    const ByteArray shortFrame = framed("01 11");
    // Four bytes with a valid CRC, but shorter than a full request, so the length rule cannot cut
    // it and it waits for flush.
    EXPECT_TRUE(s.feed(shortFrame).empty());
    EXPECT_EQ(s.flush(), shortFrame);

    ByteArray noisy = {0x55};
    const ByteArray a = framed("01 03 00 00 00 01");
    noisy.insert(noisy.end(), a.begin(), a.end());
    EXPECT_TRUE(s.feed(noisy).empty());  // garbage in front: one bad frame, as on a real line
    EXPECT_EQ(s.flush(), noisy);
    EXPECT_TRUE(s.flush().empty());
}

TEST(FrameSplitter, AFloodWithoutSilenceKeepsOnlyTheNewestBytes) {
    FrameSplitter s;
    ByteArray flood(10000);
    for (std::size_t i = 0; i < flood.size(); ++i) {
        flood[i] = static_cast<std::uint8_t>(i * 7 + 3);
    }
    // Were the start of the pattern a valid request by chance, feed would cut it out and the
    // counts below would not add up.
    ASSERT_FALSE(CheckCRC(flood, static_cast<int>(FrameSplitter::kRequestBytes)));
    for (std::size_t at = 0; at < flood.size(); at += 512) {
        // 10000 is not a multiple of 512: the last piece holds 272 bytes.
        const auto end = std::min(flood.size(), at + 512);
        EXPECT_TRUE(s.feed(ByteArray(flood.begin() + static_cast<std::ptrdiff_t>(at),
                                     flood.begin() + static_cast<std::ptrdiff_t>(end)))
                        .empty());
        EXPECT_LE(s.held(), FrameSplitter::kMaxHeld);
    }
    // No frame came out, so each byte was either dropped or is still held.
    EXPECT_EQ(s.dropped(), flood.size() - FrameSplitter::kMaxHeld);
    EXPECT_EQ(s.flush(), ByteArray(flood.end() - FrameSplitter::kMaxHeld, flood.end()));
}

TEST(FrameSplitter, EveryRequestOfALongBurstComesOut) {
    FrameSplitter s;
    ByteArray burst;
    std::vector<ByteArray> sent;
    for (int i = 0; i < 5000; ++i) {
        // The counter goes in as the register value, high byte first, so 258 becomes 01 02. All
        // frames differ, and a lost or swapped one shows.
        sent.push_back(framed("01 06 00 04 " + GetHEXString({static_cast<std::uint8_t>(i >> 8),
                                                             static_cast<std::uint8_t>(i)})));
        burst.insert(burst.end(), sent.back().begin(), sent.back().end());
    }
    burst.push_back(0x01);  // the start of one more
    // The 40001 bytes exceed what the splitter may hold, so the limit must apply to what remains
    // after cutting, not to the input.
    EXPECT_EQ(s.feed(burst), sent);
    EXPECT_EQ(s.held(), 1U);
    EXPECT_EQ(s.dropped(), 0U);
}

}  // namespace
