// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cctype>
#include <string>
#include <utility>

#include "platform/types.h"
#include "protocol/codec.h"

// "01 03 02 00 EA" -> those bytes; "+crc" at the end appends the CRC.
inline ByteArray hex(const std::string& text) {
    const std::string suffix = " +crc";
    const bool crc = text.size() >= suffix.size() &&
                     text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
    ByteArray b =
        GetByteArrForHexString(crc ? text.substr(0, text.size() - suffix.size()) : text, " ");
    return crc ? tm60e::frame::withCrc(std::move(b)) : b;
}

inline ByteArray cat(ByteArray a, const ByteArray& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A case's description as a test name: "bad crc" -> "bad_crc".
inline std::string testName(const char* description) {
    std::string n;
    for (const char* c = description; *c != 0; ++c) {
        n += std::isalnum(static_cast<unsigned char>(*c)) != 0 ? *c : '_';
    }
    return n;
}
