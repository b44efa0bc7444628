// SPDX-License-Identifier: GPL-3.0-or-later
// The hex text parser against the rule written out here on its own, and the round trip with
// the hex text writer.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <optional>
#include <string>

#include "protocol/codec.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// The rule: drop leading and trailing spaces (only ' '); split what is left at every
// occurrence of the delimiter, left to right; each piece, however many leading zeros, must be
// hex digits worth at most FF. Any bad piece, an empty text or an empty delimiter: nothing.
ByteArray reference(const std::string& text, const std::string& delimiter) {
    std::size_t b = 0;
    std::size_t e = text.size();
    while (b < e && text[b] == ' ') {
        ++b;
    }
    while (e > b && text[e - 1] == ' ') {
        --e;
    }
    if (b == e || delimiter.empty()) {
        return {};
    }
    ByteArray out;
    std::string piece;
    auto takePiece = [&]() -> bool {
        if (piece.empty()) {
            return false;
        }
        unsigned value = 0;
        for (char c : piece) {
            const int d = hexDigit(c);
            if (d < 0) {
                return false;
            }
            value = value * 16 + static_cast<unsigned>(d);
            if (value > 0xFF) {
                return false;
            }
        }
        out.push_back(static_cast<std::uint8_t>(value));
        piece.clear();
        return true;
    };
    std::size_t i = b;
    while (i < e) {
        if (e - i >= delimiter.size() && text.compare(i, delimiter.size(), delimiter) == 0) {
            if (!takePiece()) {
                return {};
            }
            i += delimiter.size();
        } else {
            piece += text[i++];
        }
    }
    // The last piece (empty after a trailing delimiter, which is then refused).
    if (!takePiece()) {
        return {};
    }
    return out;
}

bool isHexText(const std::string& s, std::size_t bytes) {
    if (bytes == 0) {
        return s.empty();
    }
    if (s.size() != 3 * bytes - 1) {
        return false;
    }
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        const bool digit = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
        if (i % 3 == 2 ? c != ' ' : !digit) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    std::string delimiter;
    switch (in.ConsumeIntegralInRange<int>(0, 4)) {
        case 0:
            delimiter = " ";
            break;
        case 1:
            delimiter = ",";
            break;
        case 2:
            delimiter = "  ";
            break;
        case 3:
            break;  // empty
        default:
            delimiter = in.ConsumeRandomLengthString(4);
            break;
    }
    const std::string text = in.ConsumeRemainingBytesAsString();

    const ByteArray got = GetByteArrForHexString(text, delimiter);
    FUZZ_CHECK(got == reference(text, delimiter));

    // Whatever parsed writes back as canonical hex text that reads back the same.
    const std::string written = GetHEXString(got);
    FUZZ_CHECK(isHexText(written, got.size()));
    if (!got.empty()) {
        FUZZ_CHECK(GetByteArrForHexString(written, " ") == got);
    }

    // Any bytes at all survive the round trip, padded with spaces or not.
    const ByteArray raw(text.begin(), text.end());
    const std::string hex = GetHEXString(raw);
    FUZZ_CHECK(isHexText(hex, raw.size()));
    if (!raw.empty()) {
        FUZZ_CHECK(GetByteArrForHexString(hex, " ") == raw);
        FUZZ_CHECK(GetByteArrForHexString("  " + hex + "   ", " ") == raw);
    }
    return 0;
}
