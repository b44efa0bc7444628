// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

enum class Parity { None, Odd, Even };

// The PC's side of the line: what a Transport sets before it talks.
struct LineSettings {
    std::int32_t baud = 9600;
    Parity parity = Parity::None;
    int stopBits = 1;  // 1 or 2
    int dataBits = 8;

    friend bool operator==(const LineSettings&, const LineSettings&) = default;
};

// "9600 8N1", "19200 8E2".
std::string describe(const LineSettings& s);
// "none" / "odd" / "even" both ways; nullopt for anything else.
std::string_view parityName(Parity p);
std::optional<Parity> parseParity(std::string_view text);

// Time on the wire of n characters at these settings (start bit, data, parity, stop bits),
// in microseconds.
std::int64_t wireTimeUs(const LineSettings& s, std::size_t characters);
