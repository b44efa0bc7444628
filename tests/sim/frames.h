// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "platform/types.h"
#include "protocol/codec.h"

// "01 03 00 00 00 01" -> the frame with its CRC appended.
inline ByteArray framed(const std::string& hex) {
    // The text needs one space between bytes. Two CRC bytes follow, so six bytes of text become a
    // frame of eight.
    return tm60e::frame::withCrc(GetByteArrForHexString(hex, " "));
}

inline std::string hexOf(const ByteArray& b) {
    return GetHEXString(b);
}
inline std::string framedHex(const std::string& hex) {
    return GetHEXString(framed(hex));
}
