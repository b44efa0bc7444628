// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/faults.h"

#include <cmath>

// Turns one simulated reply into timed bursts and supplies the random noise around it. planReply
// first spoils the bytes, then sets the moment the reply starts, then picks one layout: byte by
// byte or in adapter ticks, split in two, first byte ahead, or whole. Burst times never run
// backwards. Each random value is drawn from the caller's generator, so plans depend on its state
// and on the order of the calls.
std::int64_t lineTimeMs(std::size_t bytes, const SimLineSettings& line) {
    if (bytes == 0 || line.baud == 0) {
        return 0;
    }
    const double ms = static_cast<double>(bytes) * bitsPerChar(line) * 1000.0 / line.baud;
    // The tiny subtraction keeps a floating-point error from costing a whole millisecond: 24
    // characters of 10 bits at 9600 baud take 25 ms, not 26, while 8 of them take 8.33 and count
    // as 9.
    return static_cast<std::int64_t>(std::ceil(ms - 1e-9));
}

ByteArray noiseBytes(std::size_t count, std::mt19937& rng) {
    std::uniform_int_distribution<int> byte(0, 255);
    ByteArray b(count);
    for (auto& x : b) {
        x = static_cast<std::uint8_t>(byte(rng));
    }
    return b;
}

std::int64_t nextNoiseGapMs(int meanMs, std::mt19937& rng) {
    std::uniform_int_distribution<int> gap(meanMs / 2, meanMs + meanMs / 2);
    // A mean of 1 draws from 0 to 1, and the floor of 1 keeps the wait from being zero. meanMs
    // must not be negative, or the range would be upside down.
    return std::max(1, gap(rng));
}

std::size_t noiseBurstSize(std::mt19937& rng) {
    std::uniform_int_distribution<int> size(1, 4);
    return static_cast<std::size_t>(size(rng));
}

std::vector<Burst> planReply(const ByteArray& reply, std::size_t requestBytes,
                             const SimLineSettings& line, const Faults& faults, bool lineTiming,
                             std::mt19937& rng) {
    if (reply.empty() || faults.noReply) {
        return {};
    }
    ByteArray bytes = reply;
    if (faults.badCrc) {
        bytes.back() ^= 0xFFU;
    }
    if (faults.noiseBefore) {
        ByteArray noisy = noiseBytes(kNoiseBeforeBytes, rng);
        noisy.insert(noisy.end(), bytes.begin(), bytes.end());
        bytes = std::move(noisy);
    }
    auto onLine = [&](std::size_t n) { return lineTiming ? lineTimeMs(n, line) : 0; };

    std::int64_t at = std::max(0, faults.delayMs);
    if (lineTiming) {
        at += lineTimeMs(requestBytes, line) + kTurnaroundMs;
    }
    std::vector<Burst> out;
    if (faults.bytewiseJitterMs >= 0 || faults.burstMs > 0) {
        // When each byte is there: on the line's clock, then late by the jitter, then held
        // until the adapter's next burst.
        const double charMs = line.baud == 0 ? 0.0 : bitsPerChar(line) * 1000.0 / line.baud;
        const std::size_t half = bytes.size() / 2;
        std::vector<std::int64_t> when(bytes.size());
        std::int64_t phase = 0;
        if (faults.burstMs > 0) {
            // The adapter's timer runs free of the reply, so its first tick falls anywhere within
            // one period.
            phase = std::uniform_int_distribution<std::int64_t>(0, faults.burstMs - 1)(rng);
        }
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            const bool secondHalf = faults.splitGapMs >= 0 && bytes.size() >= 2 && i >= half;
            std::int64_t t = at + static_cast<std::int64_t>(std::ceil(charMs * double(i + 1))) +
                             (secondHalf ? faults.splitGapMs : 0);
            if (faults.bytewiseJitterMs > 0) {
                t += std::uniform_int_distribution<int>(0, faults.bytewiseJitterMs)(rng);
            }
            if (faults.burstMs > 0) {
                // Rounds up to the next tick. With burstMs 16 and phase 5 the ticks are at 5, 21
                // and 37 after the start: a byte due at 2 waits until 5, one due at 9 until 21.
                const std::int64_t into = t - at - phase;
                const std::int64_t ticks =
                    into <= 0 ? 0 : (into + faults.burstMs - 1) / faults.burstMs;
                t = at + phase + ticks * faults.burstMs;
            }
            // Keeps the times in order, which also puts equal times side by side for the grouping
            // below.
            when[i] = i > 0 ? std::max(t, when[i - 1]) : t;
        }
        for (std::size_t i = 0; i < bytes.size();) {
            std::size_t j = i;
            while (j < bytes.size() && when[j] == when[i]) {
                ++j;
            }
            const bool last = j == bytes.size();
            out.push_back({when[i],
                           ByteArray(bytes.begin() + static_cast<std::ptrdiff_t>(i),
                                     bytes.begin() + static_cast<std::ptrdiff_t>(j)),
                           !last});
            i = j;
        }
        return out;
    }
    if (faults.splitGapMs >= 0 && bytes.size() >= 2) {
        const auto half = static_cast<std::ptrdiff_t>(bytes.size() / 2);
        Burst first{at + onLine(static_cast<std::size_t>(half)),
                    ByteArray(bytes.begin(), bytes.begin() + half)};
        ByteArray rest(bytes.begin() + half, bytes.end());
        // Braces evaluate left to right, so the size is read before rest is moved away.
        Burst second{first.atMs + faults.splitGapMs + onLine(rest.size()), std::move(rest)};
        out.push_back(std::move(first));
        out.push_back(std::move(second));
    } else if (lineTiming && bytes.size() >= 2) {
        out.push_back({at + onLine(1), ByteArray(bytes.begin(), bytes.begin() + 1), true});
        out.push_back({at + onLine(bytes.size()), ByteArray(bytes.begin() + 1, bytes.end())});
    } else {
        out.push_back({at + onLine(bytes.size()), std::move(bytes)});
    }
    return out;
}
