// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/types.h"

// What a reply to one request must look like.
struct ReplyExpectation {
    std::uint8_t station = 1;      // 0: any station answers
    std::uint8_t function = 0x03;  // 0x03 or 0x06
    std::uint16_t count = 1;       // 03: registers asked for
    std::uint16_t reg = 0;         // 06: the register the echo must name
};

// Finds the reply in a byte stream by length and CRC: 03 is 5 + 2 x count bytes, 06 is 8,
// an exception (function | 0x80) is 5. Bytes before a valid frame are skipped: every start
// position is tried, so noise or the tail of an earlier reply in front of the reply does not
// hide it. A frame is valid only with the right CRC, station (any for station 0), function, the
// byte count of 03 (2 x count) and, for 06, the echoed register. The earliest complete valid
// frame wins, even while an earlier start could still grow into a frame.
class FrameAssembler {
  public:
    enum class State {
        Incomplete,  // nothing valid yet; more bytes may complete a frame
        Reply,       // frame() is the expected reply
        Exception,   // frame() is an exception reply to the request; exceptionCode() tells
    };

    explicit FrameAssembler(const ReplyExpectation& expect) : expect_(expect) {}

    // Appends bytes and looks for a frame; once Reply or Exception, later bytes are ignored.
    State feed(const ByteArray& bytes);
    State state() const { return state_; }
    const ByteArray& frame() const { return frame_; }
    std::uint8_t exceptionCode() const { return frame_.size() == 5 ? frame_[2] : 0; }
    // Bytes received so far that belong to no accepted frame (noise, an earlier reply's tail,
    // a partial frame).
    ByteArray skipped() const;
    std::size_t received() const { return buffer_.size(); }
    // True while bytes have arrived that may still become the reply (a frame has started and
    // is not complete). A silence now means the frame will not complete.
    bool partial() const { return state_ == State::Incomplete && frameStart_ < buffer_.size(); }

    // Length of the expected reply (03: 5 + 2 x count, 06: 8); 5 for any other function,
    // which only an exception answers.
    static std::size_t replyLength(const ReplyExpectation& expect);

  private:
    enum class Verdict { No, Maybe, Reply, Exception };
    Verdict candidateAt(std::size_t start, std::size_t& length) const;

    ReplyExpectation expect_;
    ByteArray buffer_;
    ByteArray frame_;
    std::size_t frameStart_ = 0;
    State state_ = State::Incomplete;
};

// Any well-formed frame (request or reply of 03/06, or an exception) at the start of bytes,
// found by length and CRC; for listening to a line. Its length, or nullopt.
std::optional<std::size_t> frameLengthAt(const ByteArray& bytes, std::size_t offset);
