// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/framesplitter.h"

#include "protocol/codec.h"

std::vector<ByteArray> FrameSplitter::feed(const ByteArray& bytes) {
    buf_.insert(buf_.end(), bytes.begin(), bytes.end());
    std::vector<ByteArray> frames;
    // Frames are cut from the front by an offset and the buffer is shortened once, so a
    // burst of many requests costs time in proportion to its length.
    std::size_t at = 0;
    while (buf_.size() - at >= kRequestBytes) {
        const ByteArray head(buf_.begin() + static_cast<std::ptrdiff_t>(at),
                             buf_.begin() + static_cast<std::ptrdiff_t>(at + kRequestBytes));
        if (!CheckCRC(head, static_cast<int>(kRequestBytes))) {
            break;
        }
        frames.push_back(head);
        at += kRequestBytes;
    }
    if (buf_.size() - at > kMaxHeld) {
        dropped_ += buf_.size() - at - kMaxHeld;
        at = buf_.size() - kMaxHeld;
    }
    buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(at));
    return frames;
}

ByteArray FrameSplitter::flush() {
    ByteArray out;
    out.swap(buf_);
    return out;
}
