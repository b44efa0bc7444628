// SPDX-License-Identifier: GPL-3.0-or-later
// The command line's frame assembler: any expectation, any byte stream in any chunks. What it
// accepts is a frame of the stream that is valid for the expectation by the rule written out
// here on its own, found at the first feed that completed one, at the earliest start; and
// frameLengthAt only names lengths of frames with a valid CRC.
#include <fuzzer/FuzzedDataProvider.h>

#include <optional>
#include <vector>

#include "client/frameassembler.h"
#include "protocol/codec.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

// A valid reply or exception of `length` bytes at `start` of `b`, by the rule.
std::optional<bool> validAt(const ByteArray& b, std::size_t start, std::size_t length,
                            const ReplyExpectation& e) {
    if (start + length > b.size() || length < 5) {
        return std::nullopt;
    }
    const ByteArray f(b.begin() + static_cast<std::ptrdiff_t>(start),
                      b.begin() + static_cast<std::ptrdiff_t>(start + length));
    if (!CheckCRC(f, static_cast<int>(length)) || (e.station != 0 && f[0] != e.station)) {
        return std::nullopt;
    }
    if (length == 5 && f[1] == (e.function | 0x80)) {
        return true;  // an exception
    }
    if (f[1] != e.function) {
        return std::nullopt;
    }
    if (e.function == 0x03 && length == 5 + 2 * std::size_t{e.count} &&
        f[2] == static_cast<std::uint8_t>(2 * e.count)) {
        return false;
    }
    if (e.function == 0x06 && length == 8 && f[2] == (e.reg >> 8) && f[3] == (e.reg & 0xFF)) {
        return false;
    }
    return std::nullopt;
}

std::size_t expectedLength(const ReplyExpectation& e) {
    return e.function == 0x03 ? 5 + 2 * std::size_t{e.count} : e.function == 0x06 ? 8 : 5;
}

struct Candidate {
    std::size_t start = 0;
    std::size_t length = 0;
    bool exception = false;
};

// Every complete valid frame of the stream, by start.
std::vector<Candidate> candidates(const ByteArray& b, const ReplyExpectation& e) {
    std::vector<Candidate> out;
    for (std::size_t s = 0; s < b.size(); ++s) {
        for (std::size_t length : {std::size_t{5}, expectedLength(e)}) {
            if (const auto exception = validAt(b, s, length, e)) {
                out.push_back({s, length, *exception});
                break;
            }
        }
    }
    return out;
}

// The earliest start of a frame complete within the first `have` bytes.
std::optional<Candidate> firstValid(const std::vector<Candidate>& all, std::size_t have) {
    for (const Candidate& c : all) {
        if (c.start + c.length <= have) {
            return c;
        }
    }
    return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    ReplyExpectation e;
    e.station = in.ConsumeBool() ? in.ConsumeIntegralInRange<std::uint8_t>(0, 2)
                                 : in.ConsumeIntegral<std::uint8_t>();
    const int fn = in.ConsumeIntegralInRange<int>(0, 4);
    e.function = fn < 2 ? 0x03 : fn < 4 ? 0x06 : in.ConsumeIntegral<std::uint8_t>();
    e.count = in.ConsumeBool() ? in.ConsumeIntegralInRange<std::uint16_t>(1, 5)
                               : in.ConsumeIntegral<std::uint16_t>();
    e.reg = in.ConsumeIntegral<std::uint16_t>();
    const std::vector<std::uint8_t> raw = in.ConsumeBytes<std::uint8_t>(in.remaining_bytes() / 2);
    const ByteArray stream(raw.begin(), raw.end());

    const std::vector<Candidate> all = candidates(stream, e);
    FrameAssembler a(e);
    std::size_t fed = 0;
    std::size_t foundAt = 0;
    std::size_t frameEnd = 0;
    FrameAssembler::State state = FrameAssembler::State::Incomplete;
    while (fed < stream.size()) {
        const std::size_t n = in.remaining_bytes() > 0
                                  ? in.ConsumeIntegralInRange<std::size_t>(1, stream.size() - fed)
                                  : stream.size() - fed;
        const FrameAssembler::State before = state;
        state = a.feed(ByteArray(stream.begin() + static_cast<std::ptrdiff_t>(fed),
                                 stream.begin() + static_cast<std::ptrdiff_t>(fed + n)));
        if (before != FrameAssembler::State::Incomplete) {
            FUZZ_CHECK(state == before);  // once found, it stays
        } else if (state == FrameAssembler::State::Incomplete) {
            FUZZ_CHECK(!firstValid(all, fed + n));
            FUZZ_CHECK(a.frame().empty());
        } else {
            // Nothing complete before this feed; the earliest start now.
            FUZZ_CHECK(!firstValid(all, fed));
            const auto first = firstValid(all, fed + n);
            FUZZ_CHECK(first.has_value());
            FUZZ_CHECK(a.frame().size() == first->length);
            FUZZ_CHECK(std::equal(a.frame().begin(), a.frame().end(),
                                  stream.begin() + static_cast<std::ptrdiff_t>(first->start)));
            FUZZ_CHECK(state == (first->exception ? FrameAssembler::State::Exception
                                                  : FrameAssembler::State::Reply));
            FUZZ_CHECK(!first->exception || a.exceptionCode() == a.frame()[2]);
            foundAt = fed + n;
            frameEnd = first->start + first->length;
        }
        fed += n;
    }
    // Bytes after the feed that completed the frame are not taken (nor, of a long feed, the
    // slices after the frame's end).
    if (state == FrameAssembler::State::Incomplete) {
        FUZZ_CHECK(a.received() == stream.size());
    } else {
        FUZZ_CHECK(a.received() >= frameEnd && a.received() <= foundAt);
    }
    // What was not taken plus the frame is everything received; of a long run of noise only
    // the head is kept, the rest counted.
    FUZZ_CHECK(a.skippedCount() + a.frame().size() == a.received());
    FUZZ_CHECK(a.skipped().size() <= a.skippedCount());

    // frameLengthAt names only lengths of frames that are there with a valid CRC.
    for (std::size_t off = 0; off < stream.size(); ++off) {
        if (const auto len = frameLengthAt(stream, off)) {
            FUZZ_CHECK(*len >= 5 && off + *len <= stream.size());
            const ByteArray f(stream.begin() + static_cast<std::ptrdiff_t>(off),
                              stream.begin() + static_cast<std::ptrdiff_t>(off + *len));
            FUZZ_CHECK(CheckCRC(f, static_cast<int>(*len)));
        }
    }
    return 0;
}
