// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/types.h"
#include "protocol/module.h"

// What a reply to one request must look like.
struct ReplyExpectation {
    std::uint8_t station = 1;               // 0: any station answers
    std::uint8_t function = mod::fn::Read;  // or mod::fn::Write
    std::uint16_t count = 1;                // 03: registers asked for
    std::uint16_t reg = 0;                  // 06: the register the echo must name
};

// Finds the reply in a byte stream by length and CRC: 03 is 5 + 2 x count bytes, 06 is 8,
// an exception (function | 0x80) is 5. Bytes before a valid frame are skipped: every start
// position is tried, so noise or the tail of an earlier reply in front of the reply does not
// hide it. A frame is valid only with the right CRC, station (any for station 0), function, the
// byte count of 03 (2 x count) and, for 06, the echoed register. The earliest complete valid
// frame wins, even while an earlier start could still grow into a frame.
//
// Positions are counted over the whole stream fed (stream offsets). Memory stays bounded
// whatever is fed: only the bytes that can still start the reply are held, of the rest the
// first kKeptSkipped are kept for messages and all are counted.
class FrameAssembler {
  public:
    enum class State {
        Incomplete,  // nothing valid yet; more bytes may complete a frame
        Reply,       // frame() is the expected reply
        Exception,   // frame() is an exception reply to the request; exceptionCode() tells
    };

    // A frame in the form of a one-register read reply (station 03 02 HH LL CRC) that is not
    // the accepted reply: what a module sends unasked.
    struct Sighting {
        std::size_t start = 0;  // stream offsets of its first byte and one past its last
        std::size_t end = 0;
        ByteArray frame;
    };

    static constexpr std::size_t kKeptSkipped = 256;

    explicit FrameAssembler(const ReplyExpectation& expect) : expect_(expect) {}
    // Takes no frame as a reply; for listening to a line while no request is out.
    static FrameAssembler listener() {
        FrameAssembler a(ReplyExpectation{});
        a.listenOnly_ = true;
        return a;
    }

    // Appends bytes and looks for a frame; once Reply or Exception, later bytes are ignored.
    State feed(const ByteArray& bytes);
    State state() const { return state_; }
    const ByteArray& frame() const { return frame_; }
    // Stream offset of the accepted frame's first byte.
    std::size_t frameStart() const { return frameStart_; }
    std::uint8_t exceptionCode() const {
        return frame_.size() == mod::kExceptionLength ? frame_[2] : 0;
    }

    // Starts before this stream offset cannot be the reply (those bytes came before the request
    // had left the wire). Call before feeding the bytes concerned.
    void setEarliestStart(std::size_t offset);
    // The accepted frame is not the reply after all (it may have been sent unasked): it becomes
    // a sighting and the search goes on behind it with the bytes already there.
    State reject();

    // Bytes received so far that belong to no accepted frame (noise, an earlier reply's tail,
    // a partial frame), the first kKeptSkipped of them and the rest of the held bytes.
    ByteArray skipped() const;
    // How many bytes belong to no accepted frame, kept or not.
    std::size_t skippedCount() const;
    std::size_t received() const { return consumed_ + buffer_.size(); }
    // True while bytes have arrived that may still become the reply (a frame has started and
    // is not complete). A silence now means the frame will not complete.
    bool partial() const { return state_ == State::Incomplete && frameStart_ < received(); }
    // While partial(): bytes the earliest started frame still needs.
    std::size_t missing() const { return partial() ? missing_ : 0; }
    // The unasked-looking frames seen so far, in stream order.
    const std::vector<Sighting>& sightings() const { return sightings_; }

    // Length of the expected reply (03: 5 + 2 x count, 06: 8); 5 for any other function,
    // which only an exception answers.
    static std::size_t replyLength(const ReplyExpectation& expect);

  private:
    enum class Verdict { No, Maybe, Reply, Exception };
    Verdict candidateAt(std::size_t start, std::size_t& length) const;
    const std::uint8_t* at(std::size_t offset) const {
        return buffer_.data() + (offset - consumed_);
    }
    void search();
    void scanSightings();
    void trim();

    ReplyExpectation expect_;
    ByteArray buffer_;          // stream bytes from consumed_ on
    std::size_t consumed_ = 0;  // stream offset of buffer_[0]
    ByteArray skippedHead_;     // the first bytes let go of that belong to no frame
    std::size_t skippedDropped_ = 0;
    ByteArray frame_;
    std::size_t frameStart_ = 0;  // earliest start not ruled out, or the accepted frame's
    std::size_t earliest_ = 0;
    std::size_t missing_ = 0;
    std::size_t sightScan_ = 0;  // next offset to look for an unasked frame at
    std::vector<Sighting> sightings_;
    State state_ = State::Incomplete;
    bool listenOnly_ = false;
};

// Any well-formed frame (request or reply of 03/06, or an exception) at the start of bytes,
// found by length and CRC; for listening to a line. Its length, or nullopt.
std::optional<std::size_t> frameLengthAt(const ByteArray& bytes, std::size_t offset);
