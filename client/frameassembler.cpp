// SPDX-License-Identifier: GPL-3.0-or-later
#include "client/frameassembler.h"

#include <algorithm>

#include "protocol/codec.h"
#include "protocol/module.h"

namespace {

// Length covers the whole frame, its CRC bytes included. The bytes are copied first, and the
// caller must know that many are there.
bool crcOk(const std::uint8_t* b, std::size_t length) {
    return CheckCRC(ByteArray(b, b + length), static_cast<int>(length));
}

bool crcOk(const ByteArray& bytes, std::size_t start, std::size_t length) {
    return crcOk(bytes.data() + start, length);
}

constexpr std::size_t kSightingLength = mod::kOneRegisterReplyLength;
// The byte count such a frame carries: 7 - 5 = 2, one register.
constexpr std::uint8_t kSightingCount = kSightingLength - mod::kReadReplyOverhead;

}  // namespace

std::size_t FrameAssembler::replyLength(const ReplyExpectation& expect) {
    switch (expect.function) {
        case mod::fn::Read:
            return mod::readReplyLength(expect.count);
        case mod::fn::Write:
            return mod::kWriteEchoLength;
        default:
            return mod::kExceptionLength;
    }
}

// Judges one start position from the bytes held so far. The caller passes a start below
// received(), so b[0] can be read. Each header byte is tested as soon as it is there, so a wrong
// start is ruled out without waiting for a full frame. On Maybe, length is what search() derives
// missing_ from.
FrameAssembler::Verdict FrameAssembler::candidateAt(std::size_t start, std::size_t& length) const {
    const std::size_t have = received() - start;
    const std::uint8_t* b = at(start);
    length = replyLength(expect_);
    if (expect_.station != 0 && b[0] != expect_.station) {
        return Verdict::No;
    }
    if (have < 2) {
        return Verdict::Maybe;
    }
    bool exception = false;
    if (b[1] == (expect_.function | mod::fn::ExceptionBit)) {
        exception = true;
        // An exception is shorter than the reply first assumed, so the length must change before
        // it is compared with have.
        length = mod::kExceptionLength;
    } else if (b[1] == expect_.function &&
               (expect_.function == mod::fn::Read || expect_.function == mod::fn::Write)) {
        if (expect_.function == mod::fn::Read) {
            if (have >= 3 && b[2] != static_cast<std::uint8_t>(2 * expect_.count)) {
                return Verdict::No;
            }
        } else {
            if (have >= 3 && b[2] != (expect_.reg >> 8)) {
                return Verdict::No;
            }
            if (have >= 4 && b[3] != (expect_.reg & 0xFF)) {
                return Verdict::No;
            }
        }
    } else {
        return Verdict::No;
    }
    if (have < length) {
        return Verdict::Maybe;
    }
    if (!crcOk(b, length)) {
        return Verdict::No;
    }
    return exception ? Verdict::Exception : Verdict::Reply;
}

// Only moves forward; a smaller offset than before changes nothing. The next search() applies it.
void FrameAssembler::setEarliestStart(std::size_t offset) {
    earliest_ = std::max(earliest_, offset);
}

void FrameAssembler::scanSightings() {
    // Frames in the form of a one-register read reply, wherever they start; a frame found is
    // skipped whole.
    const std::size_t end = received();
    // Up to six trailing bytes stay unscanned until more arrive, as a frame needs seven.
    while (sightScan_ + kSightingLength <= end) {
        const std::uint8_t* b = at(sightScan_);
        if (b[1] == mod::fn::Read && b[2] == kSightingCount && crcOk(b, kSightingLength)) {
            // The accepted reply can have this same form, so its position is compared. This needs
            // state_ and frameStart_ as search() has just left them.
            const bool accepted = state_ != State::Incomplete && sightScan_ == frameStart_;
            if (!accepted) {
                sightings_.push_back(
                    {sightScan_, sightScan_ + kSightingLength, ByteArray(b, b + kSightingLength)});
            }
            sightScan_ += kSightingLength;
        } else {
            ++sightScan_;
        }
    }
}

void FrameAssembler::search() {
    if (listenOnly_) {
        // With no start open, partial() stays false and only the sighting scan holds bytes back.
        frameStart_ = received();
        return;
    }
    frameStart_ = std::max(frameStart_, earliest_);
    // Starts before frameStart_ are ruled out for good; later ones may still be waiting for
    // bytes, so each feed tries them again.
    bool allRuledOut = true;
    const std::size_t end = received();
    for (std::size_t s = frameStart_; s < end; ++s) {
        std::size_t length = 0;
        const Verdict v = candidateAt(s, length);
        if (v == Verdict::No) {
            // Once an earlier start is a Maybe, frameStart_ must stay there, or trim() could drop
            // bytes that start still needs.
            if (allRuledOut) {
                frameStart_ = s + 1;
            }
            continue;
        }
        if (v == Verdict::Maybe) {
            if (allRuledOut) {
                // Set by the earliest open start only: with 3 bytes of a 7-byte reply there, 7 - 3
                // = 4 are missing.
                missing_ = length - (end - s);
            }
            allRuledOut = false;
            continue;
        }
        frameStart_ = s;
        const std::uint8_t* b = at(s);
        frame_.assign(b, b + length);
        state_ = v == Verdict::Reply ? State::Reply : State::Exception;
        break;
    }
}

void FrameAssembler::trim() {
    // After a frame is accepted the buffer stays whole: skipped() cuts the frame out of it, and
    // reject() searches the bytes behind it.
    if (state_ != State::Incomplete) {
        return;
    }
    // Both scans may still need bytes from their own position on, so the one further behind
    // decides what goes.
    const std::size_t keepFrom = std::min(frameStart_, std::min(sightScan_, received()));
    const std::size_t n = keepFrom - consumed_;
    if (n == 0) {
        return;
    }
    // With 250 bytes kept and 20 to let go, room is 6: 6 are kept and 14 only counted.
    const std::size_t room = kKeptSkipped - std::min(kKeptSkipped, skippedHead_.size());
    const std::size_t kept = std::min(room, n);
    skippedHead_.insert(skippedHead_.end(), buffer_.begin(),
                        buffer_.begin() + static_cast<std::ptrdiff_t>(kept));
    skippedDropped_ += n - kept;
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(n));
    consumed_ = keepFrom;
}

FrameAssembler::State FrameAssembler::feed(const ByteArray& bytes) {
    if (state_ != State::Incomplete) {
        return state_;
    }
    // Fed in slices, so what is held stays small however much arrives at once.
    constexpr std::size_t kSlice = 1024;
    for (std::size_t i = 0; i < bytes.size() && state_ == State::Incomplete; i += kSlice) {
        const std::size_t n = std::min(kSlice, bytes.size() - i);
        buffer_.insert(buffer_.end(), bytes.begin() + static_cast<std::ptrdiff_t>(i),
                       bytes.begin() + static_cast<std::ptrdiff_t>(i + n));
        // The order matters: scanSightings() must know which frame was accepted, and trim() may
        // drop only what both scans have passed.
        search();
        scanSightings();
        trim();
    }
    return state_;
}

// Returns the state after searching on, which can at once be Reply or Exception again for a later
// frame. Without an accepted frame it does nothing.
FrameAssembler::State FrameAssembler::reject() {
    if (state_ == State::Incomplete) {
        return state_;
    }
    const std::size_t end = frameStart_ + frame_.size();
    if (frame_.size() == kSightingLength && frame_[1] == mod::fn::Read &&
        frame_[2] == kSightingCount) {
        sightings_.push_back({frameStart_, end, frame_});
        // Frames behind this one may already have been recorded from the same slice, so the list
        // is put back in stream order.
        std::sort(sightings_.begin(), sightings_.end(),
                  [](const Sighting& a, const Sighting& b) { return a.start < b.start; });
    }
    // The scan may already be past the frame; it must not go back.
    sightScan_ = std::max(sightScan_, end);
    frameStart_ = end;
    frame_.clear();
    state_ = State::Incomplete;
    search();
    scanSightings();
    trim();
    return state_;
}

ByteArray FrameAssembler::skipped() const {
    ByteArray out = skippedHead_;
    if (state_ == State::Incomplete) {
        out.insert(out.end(), buffer_.begin(), buffer_.end());
        return out;
    }
    // Turns the stream offset into a buffer index: consumed_ 10 and frameStart_ 13 give 3, so a
    // 7-byte frame leaves out indexes 3 to 9.
    const std::size_t start = frameStart_ - consumed_;
    out.insert(out.end(), buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start));
    out.insert(out.end(), buffer_.begin() + static_cast<std::ptrdiff_t>(start + frame_.size()),
               buffer_.end());
    return out;
}

std::size_t FrameAssembler::skippedCount() const {
    const std::size_t held = buffer_.size() - (state_ == State::Incomplete ? 0 : frame_.size());
    return skippedHead_.size() + skippedDropped_ + held;
}

std::optional<std::size_t> frameLengthAt(const ByteArray& bytes, std::size_t offset) {
    // Five bytes are the shortest frame, which also makes the reads at offset + 1 and offset + 2
    // valid. Testing offset first keeps the subtraction from wrapping.
    if (offset >= bytes.size() || bytes.size() - offset < mod::kExceptionLength) {
        return std::nullopt;
    }
    const std::size_t have = bytes.size() - offset;
    const std::uint8_t function = bytes[offset + 1];
    auto valid = [&](std::size_t length) { return length <= have && crcOk(bytes, offset, length); };
    auto validOf = [&](std::size_t length) {
        return valid(length) ? std::optional<std::size_t>(length) : std::nullopt;
    };
    // The exception bit alone names no function, so 0x80 is not taken as an exception.
    if ((function & mod::fn::ExceptionBit) != 0 && function != mod::fn::ExceptionBit) {
        return validOf(mod::kExceptionLength);
    }
    if (function == mod::fn::Read) {
        // A reply (station, 03, byte count, data, CRC), or a request of 8 bytes.
        const std::size_t reply = mod::kReadReplyOverhead + bytes[offset + 2];
        // In a request this byte is the register's high byte. For 01 03 00 10 00 01 and CRC it is
        // 0, so a 5-byte reply is tried, and when its CRC fails the 8-byte request is.
        if (bytes[offset + 2] % 2 == 0 && valid(reply)) {
            return reply;
        }
        return validOf(mod::kRequestLength);
    }
    if (function == mod::fn::Write) {
        return validOf(mod::kWriteEchoLength);
    }
    return std::nullopt;
}
