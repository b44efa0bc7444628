// SPDX-License-Identifier: GPL-3.0-or-later
#include "protocol/codec.h"

#include <charconv>

#include "protocol/module.h"

// Computes and checks frame checksums, builds request frames and converts between bytes and hex
// text. Both request builders lay out six bytes through request, which hands them to withCrc;
// withCrc and CheckCRC share GetCRC, so built and checked frames agree on the byte order. GetCRC
// needs Nums to be no larger than the array, which CheckCRC tests before it calls. No function
// keeps state between calls.
void GetCRC(const ByteArray& Data, int Nums, std::uint8_t& crcL, std::uint8_t& crcH) {
    std::uint32_t w = 0xFFFF;
    for (int i = 0; i < Nums; ++i) {
        w ^= Data[static_cast<std::size_t>(i)];
        for (int bit = 0; bit < 8; ++bit) {
            // The bit about to be shifted out decides whether the polynomial is applied, so it is
            // read before the shift.
            const bool low = (w & 1U) != 0;
            w >>= 1U;
            if (low) {
                w ^= 0xA001U;
            }
        }
    }
    crcL = static_cast<std::uint8_t>(w % 256U);
    crcH = static_cast<std::uint8_t>(w / 256U);
}

bool CheckCRC(const ByteArray& Data, int Nums) {
    // Two CRC bytes and at least one byte they cover; this also keeps the indexes below inside the
    // array.
    if (Nums < 3 || static_cast<std::size_t>(Nums) > Data.size()) {
        return false;
    }
    std::uint8_t lo = 0;
    std::uint8_t hi = 0;
    GetCRC(Data, Nums - 2, lo, hi);
    return Data[static_cast<std::size_t>(Nums - 2)] == lo &&
           Data[static_cast<std::size_t>(Nums - 1)] == hi;
}

std::string GetHEXString(const ByteArray& bData) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bData.size() * 3);
    for (std::size_t i = 0; i < bData.size(); ++i) {
        if (i > 0) {
            out += ' ';
        }
        out += kDigits[bData[i] >> 4U];
        out += kDigits[bData[i] & 0x0FU];
    }
    return out;
}

ByteArray GetByteArrForHexString(std::string_view inHexString, std::string_view Delimiter) {
    const auto first = inHexString.find_first_not_of(' ');
    if (first == std::string_view::npos || Delimiter.empty()) {
        return {};
    }
    const auto last = inHexString.find_last_not_of(' ');
    std::string_view text = inHexString.substr(first, last - first + 1);

    ByteArray out;
    std::size_t pos = 0;
    while (true) {
        const std::size_t next = text.find(Delimiter, pos);
        std::string_view piece =
            text.substr(pos, next == std::string_view::npos ? std::string_view::npos : next - pos);
        unsigned value = 0;
        const char* begin = piece.data();
        const char* end = piece.data() + piece.size();
        auto [ptr, ec] = std::from_chars(begin, end, value, 16);
        // from_chars accepts no sign or prefix, so only hex digits pass.
        if (piece.empty() || ec != std::errc() || ptr != end || value > 0xFF) {
            return {};
        }
        out.push_back(static_cast<std::uint8_t>(value));
        if (next == std::string_view::npos) {
            break;
        }
        // After a delimiter at the very end, pos equals the text's size: substr still accepts that
        // and yields an empty piece, so "01," is refused as a whole. Two delimiters in a row are
        // refused the same way.
        pos = next + Delimiter.size();
    }
    return out;
}

namespace tm60e::frame {

namespace {

// Station 1, function 03, a = 0 and b = 1 give 01 03 00 00 00 01, and withCrc adds 84 0A.
ByteArray request(std::uint8_t station, std::uint8_t function, std::uint16_t a, std::uint16_t b) {
    return withCrc({station, function, static_cast<std::uint8_t>(a >> 8U),
                    static_cast<std::uint8_t>(a & 0xFFU), static_cast<std::uint8_t>(b >> 8U),
                    static_cast<std::uint8_t>(b & 0xFFU)});
}

}  // namespace

ByteArray withCrc(ByteArray bytes) {
    std::uint8_t lo = 0;
    std::uint8_t hi = 0;
    GetCRC(bytes, static_cast<int>(bytes.size()), lo, hi);
    bytes.push_back(lo);
    bytes.push_back(hi);
    return bytes;
}

ByteArray readRequest(std::uint8_t station, std::uint16_t reg, std::uint16_t count) {
    return request(station, module::fn::Read, reg, count);
}

ByteArray writeRequest(std::uint8_t station, std::uint16_t reg, std::uint16_t value) {
    return request(station, module::fn::Write, reg, value);
}

}  // namespace tm60e::frame
