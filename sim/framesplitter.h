#pragma once

#include <vector>

#include "platform/types.h"

// Cuts what the tool writes into request frames: at once when the buffer begins with 8 bytes
// that carry a valid CRC (every request the tool sends), otherwise when the line falls silent.
class FrameSplitter {
  public:
    static constexpr std::size_t kRequestBytes = 8;

    // Takes received bytes; returns the frames they complete by length.
    std::vector<ByteArray> feed(const ByteArray& bytes);
    // The line fell silent: whatever is buffered is one frame (empty when nothing is).
    ByteArray flush();
    bool pending() const { return !buf_.empty(); }

  private:
    ByteArray buf_;
};
