// SPDX-License-Identifier: GPL-3.0-or-later
#include "client/frameassembler.h"

#include "protocol/codec.h"

namespace {

bool crcOk(const ByteArray& bytes, std::size_t start, std::size_t length) {
    const ByteArray frame(bytes.begin() + static_cast<std::ptrdiff_t>(start),
                          bytes.begin() + static_cast<std::ptrdiff_t>(start + length));
    return CheckCRC(frame, static_cast<int>(length));
}

}  // namespace

std::size_t FrameAssembler::replyLength(const ReplyExpectation& expect) {
    switch (expect.function) {
        case 0x03:
            return 5 + 2 * static_cast<std::size_t>(expect.count);
        case 0x06:
            return 8;
        default:
            return 5;
    }
}

FrameAssembler::Verdict FrameAssembler::candidateAt(std::size_t start, std::size_t& length) const {
    const std::size_t have = buffer_.size() - start;
    const std::uint8_t* b = buffer_.data() + start;
    if (expect_.station != 0 && b[0] != expect_.station) {
        return Verdict::No;
    }
    if (have < 2) {
        return Verdict::Maybe;
    }
    bool exception = false;
    if (b[1] == (expect_.function | 0x80)) {
        exception = true;
        length = 5;
    } else if (b[1] == expect_.function && (expect_.function == 0x03 || expect_.function == 0x06)) {
        length = replyLength(expect_);
        if (expect_.function == 0x03) {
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
    if (!crcOk(buffer_, start, length)) {
        return Verdict::No;
    }
    return exception ? Verdict::Exception : Verdict::Reply;
}

FrameAssembler::State FrameAssembler::feed(const ByteArray& bytes) {
    if (state_ != State::Incomplete) {
        return state_;
    }
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    // Starts before frameStart_ are ruled out for good; later ones may still be waiting for
    // bytes, so each feed tries them again.
    bool allRuledOut = true;
    for (std::size_t s = frameStart_; s < buffer_.size(); ++s) {
        std::size_t length = 0;
        const Verdict v = candidateAt(s, length);
        if (v == Verdict::No) {
            if (allRuledOut) {
                frameStart_ = s + 1;
            }
            continue;
        }
        if (v == Verdict::Maybe) {
            allRuledOut = false;
            continue;
        }
        frameStart_ = s;
        frame_.assign(buffer_.begin() + static_cast<std::ptrdiff_t>(s),
                      buffer_.begin() + static_cast<std::ptrdiff_t>(s + length));
        state_ = v == Verdict::Reply ? State::Reply : State::Exception;
        break;
    }
    return state_;
}

ByteArray FrameAssembler::skipped() const {
    if (state_ == State::Incomplete) {
        return buffer_;
    }
    ByteArray out(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(frameStart_));
    out.insert(out.end(),
               buffer_.begin() + static_cast<std::ptrdiff_t>(frameStart_ + frame_.size()),
               buffer_.end());
    return out;
}

std::optional<std::size_t> frameLengthAt(const ByteArray& bytes, std::size_t offset) {
    if (offset >= bytes.size() || bytes.size() - offset < 5) {
        return std::nullopt;
    }
    const std::size_t have = bytes.size() - offset;
    const std::uint8_t function = bytes[offset + 1];
    auto valid = [&](std::size_t length) { return length <= have && crcOk(bytes, offset, length); };
    if ((function & 0x80) != 0 && function != 0x80) {
        return valid(5) ? std::optional<std::size_t>(5) : std::nullopt;
    }
    if (function == 0x03) {
        // A reply (station, 03, byte count, data, CRC), or a request of 8 bytes.
        const std::size_t reply = 5 + static_cast<std::size_t>(bytes[offset + 2]);
        if (bytes[offset + 2] % 2 == 0 && valid(reply)) {
            return reply;
        }
        return valid(8) ? std::optional<std::size_t>(8) : std::nullopt;
    }
    if (function == 0x06) {
        return valid(8) ? std::optional<std::size_t>(8) : std::nullopt;
    }
    return std::nullopt;
}
