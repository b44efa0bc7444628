// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <vector>

#include "platform/types.h"

// Cuts what the tool writes into request frames: at once when the buffer begins with 8 bytes
// that carry a valid CRC (every request the tool sends), otherwise when the line falls silent.
// Like a module's receive buffer it holds at most kMaxHeld bytes (the longest Modbus RTU
// frame): a flood with no silence in it keeps only its newest bytes.
class FrameSplitter {
  public:
    static constexpr std::size_t kRequestBytes = 8;
    static constexpr std::size_t kMaxHeld = 256;

    // Takes received bytes; returns the frames they complete by length.
    std::vector<ByteArray> feed(const ByteArray& bytes);
    // The line fell silent: whatever is buffered is one frame (empty when nothing is).
    ByteArray flush();
    bool pending() const { return !buf_.empty(); }
    std::size_t held() const { return buf_.size(); }
    // Bytes dropped so far to keep within kMaxHeld.
    std::size_t dropped() const { return dropped_; }

  private:
    ByteArray buf_;
    std::size_t dropped_ = 0;
};
