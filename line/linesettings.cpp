// SPDX-License-Identifier: GPL-3.0-or-later
#include "line/linesettings.h"

#include <cctype>
#include <string>

// Turns line settings into text, reads parity names back, and works out how long characters occupy
// the wire. The functions keep no state and work from their arguments alone.
std::string describe(const LineSettings& s) {
    const char p = s.parity == Parity::Odd ? 'O' : s.parity == Parity::Even ? 'E' : 'N';
    return std::to_string(s.baud) + " " + std::to_string(s.dataBits) + p +
           std::to_string(s.stopBits);
}

std::string_view parityName(Parity p) {
    switch (p) {
        case Parity::Odd:
            return "odd";
        case Parity::Even:
            return "even";
        case Parity::None:
            break;
    }
    return "none";
}

std::optional<Parity> parseParity(std::string_view text) {
    std::string lower;
    for (const char c : text) {
        // tolower() is defined only for unsigned char values and EOF, so a negative char has to be
        // converted first.
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (lower == "none") {
        return Parity::None;
    }
    if (lower == "odd") {
        return Parity::Odd;
    }
    if (lower == "even") {
        return Parity::Even;
    }
    return std::nullopt;
}

std::int64_t wireTimeUs(const LineSettings& s, std::size_t characters) {
    if (s.baud <= 0) {
        return 0;
    }
    const std::int64_t bits =
        1 + s.dataBits + (s.parity == Parity::None ? 0 : 1) + (s.stopBits >= 2 ? 2 : 1);
    // At 9600 8N1 a character takes 10 bits, so one character gives 10,000,000 / 9600 = 1041.67,
    // returned as 1042.
    const std::int64_t total = bits * static_cast<std::int64_t>(characters) * 1'000'000;
    return (total + s.baud - 1) / s.baud;  // rounded up: a timeout never falls short
}
