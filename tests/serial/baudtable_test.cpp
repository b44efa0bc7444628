// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "serial/baudtable.h"

namespace {

// One row of the lookup tables below: a line rate and the code GetBaudIndex must give for it, or
// -1 when the rate has no row.
struct RateCase {
    std::int32_t rate;
    std::int32_t code;
};

class RateLookup : public ::testing::TestWithParam<RateCase> {
  protected:
    // Runs before every case, so the table is filled before GetBaudIndex reads it, whichever case
    // is run alone.
    void SetUp() override { InitBaudTables(); }
};

TEST_P(RateLookup, GivesTheCodeOfTheRow) {
    EXPECT_EQ(GetBaudIndex(GetParam().rate), GetParam().code);
}

INSTANTIATE_TEST_SUITE_P(Table, RateLookup,
                         ::testing::Values(RateCase{9600, 12}, RateCase{115200, 16},
                                           RateCase{50, 0}, RateCase{921600, 19},
                                           RateCase{7200, 11}, RateCase{134, 3}));

// Only an exact match counts: 9601 is one off a listed rate and still gives -1, as do zero and a
// negative rate.
INSTANTIATE_TEST_SUITE_P(NotInTable, RateLookup,
                         ::testing::Values(RateCase{43000, -1}, RateCase{56000, -1},
                                           RateCase{0, -1}, RateCase{-9600, -1}, RateCase{9601, -1},
                                           RateCase{14400, -1}));

TEST(RateTable, EveryCodeIsItsRowAndRoundTrips) {
    InitBaudTables();
    InitBaudTables();  // a second fill changes nothing
    const std::int32_t rates[] = {50,    75,    110,    134,    150,    300,   600,
                                  1200,  1800,  2400,   4800,   7200,   9600,  19200,
                                  38400, 57600, 115200, 230400, 460800, 921600};
    // A code is the row's position, 0 to 19, so both directions must agree; one past either end
    // reads as rate 0.
    for (int code = 0; code < 20; ++code) {
        EXPECT_EQ(BaudRateOfCode(code), rates[code]) << code;
        EXPECT_EQ(GetBaudIndex(rates[code]), code) << code;
    }
    EXPECT_EQ(BaudRateOfCode(-1), 0);
    EXPECT_EQ(BaudRateOfCode(20), 0);
}

TEST(LineMode, CodesCombineAsTheLibraryExpects) {
    EXPECT_EQ(LineMode::ParityNone | LineMode::Data8 | LineMode::Stop1, 3);
    // 24 for even parity, 3 for eight data bits and 0 for one stop bit make 27.
    EXPECT_EQ(LineMode::ParityEven | LineMode::Data8 | LineMode::Stop1, 27);
    EXPECT_EQ(LineMode::ParityOdd | LineMode::Data8 | LineMode::Stop2, 15);
}

}  // namespace
