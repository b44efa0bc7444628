#include "sim/framesplitter.h"

#include "protocol/codec.h"

std::vector<ByteArray> FrameSplitter::feed(const ByteArray& bytes) {
    buf_.insert(buf_.end(), bytes.begin(), bytes.end());
    std::vector<ByteArray> frames;
    constexpr auto n = static_cast<std::ptrdiff_t>(kRequestBytes);
    while (buf_.size() >= kRequestBytes && CheckCRC(buf_, static_cast<int>(kRequestBytes))) {
        frames.emplace_back(buf_.begin(), buf_.begin() + n);
        buf_.erase(buf_.begin(), buf_.begin() + n);
    }
    return frames;
}

ByteArray FrameSplitter::flush() {
    ByteArray out;
    out.swap(buf_);
    return out;
}
