// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "platform/types.h"
#include "sim/virtualmodule.h"

// Faults a tester switches on to see how the tool copes with a poor line or a poor module.
struct Faults {
    bool noReply = false;      // requests are taken but never answered
    bool badCrc = false;       // the last CRC byte of every reply is wrong
    int splitGapMs = -1;       // >= 0: each reply goes out in two bursts this far apart
    int delayMs = 0;           // extra wait before each reply
    bool noiseBefore = false;  // a few random bytes right before each reply
    int noiseEveryMs = 0;    // > 0: unasked random bytes at random times, this far apart on average
    int stuckRegister = -1;  // >= 0: writes to this register are echoed but not stored
    // >= 0: each reply byte arrives on its own when it has crossed the line, up to this many
    // ms late (random, never overtaking the byte before).
    int bytewiseJitterMs = -1;
    // > 0: like a USB adapter, what has crossed the line is delivered in bursts this many ms
    // apart (its latency timer; 16 is common).
    int burstMs = 0;
    // > 0: a while after every reply (this many ms to three times as many, random) the module
    // sends it once more, as some firmware and echoing gateways do.
    int followMs = 0;

    bool operator==(const Faults&) const = default;
};

// What the line carries and when, counted from the end of the request.
struct Burst {
    std::int64_t atMs;
    ByteArray bytes;
    // The frame goes on in the next burst: the early bytes of one reply, not a split of it.
    bool continued = false;
    bool operator==(const Burst&) const = default;
};

inline constexpr int kTurnaroundMs = 2;  // the module's time between request and reply
inline constexpr int kNoiseBeforeBytes = 3;

// Time of n characters on the line, rounded up to whole milliseconds.
std::int64_t lineTimeMs(std::size_t bytes, const SimLineSettings& line);

// The bursts that carry `reply` to the tool. With line timing each burst arrives when its last
// byte would have crossed a real line at `line`, after the request itself has crossed it; the
// first byte of a reply comes on its own as soon as it has crossed, as on a real line, so a
// tool can tell a silent line from a slow reply by the first byte. The byte-wise and burst
// faults always follow the line's rate, with line timing or without.
std::vector<Burst> planReply(const ByteArray& reply, std::size_t requestBytes,
                             const SimLineSettings& line, const Faults& faults, bool lineTiming,
                             std::mt19937& rng);

ByteArray noiseBytes(std::size_t count, std::mt19937& rng);
// Unasked noise: the wait before the next burst (0.5 to 1.5 times the mean) and its size (1..4).
std::int64_t nextNoiseGapMs(int meanMs, std::mt19937& rng);
std::size_t noiseBurstSize(std::mt19937& rng);
