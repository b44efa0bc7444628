// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "line/linesettings.h"

// Pins the short text form of line settings, the reading of parity names and the time characters
// take on the wire.
TEST(LineSettings, DescribesAndParsesParity) {
    EXPECT_EQ(describe({}), "9600 8N1");
    // The initializer gives stop bits before data bits, the text the reverse: 2, 8 reads as 8E2.
    EXPECT_EQ(describe({19200, Parity::Even, 2, 8}), "19200 8E2");
    EXPECT_EQ(describe({300, Parity::Odd, 1, 7}), "300 7O1");
    for (const Parity p : {Parity::None, Parity::Odd, Parity::Even}) {
        EXPECT_EQ(parseParity(parityName(p)), p);
    }
    EXPECT_EQ(parseParity("EVEN"), Parity::Even);
    EXPECT_FALSE(parseParity("mark"));
    EXPECT_FALSE(parseParity(""));
}

// A character is a start bit, the data bits, an optional parity bit and the stop bits. At 8E2 that
// makes 12, so 96 characters are 1152 bits, or 120,000 us at 9600.
TEST(LineSettings, WireTimeCountsStartParityAndStopBits) {
    struct Case {
        LineSettings line;
        std::size_t chars;
        std::int64_t us;
    };
    const Case cases[] = {
        {{9600, Parity::None, 1, 8}, 96, 100'000},  // 10 bits a character
        {{9600, Parity::Even, 1, 8}, 96, 110'000},  // + parity
        {{9600, Parity::Even, 2, 8}, 96, 120'000},  // + second stop bit
        {{300, Parity::None, 1, 8}, 15, 500'000},
        {{115200, Parity::None, 1, 8}, 1, 87},  // 86.8 rounded up
        {{9600, Parity::None, 1, 8}, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(wireTimeUs(c.line, c.chars), c.us) << describe(c.line) << " x" << c.chars;
    }
}
