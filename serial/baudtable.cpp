// SPDX-License-Identifier: GPL-3.0-or-later
#include "serial/baudtable.h"

#include <array>
#include <string>

namespace {

// Translates between baud rates and their codes through a table that InitBaudTables fills once:
// code 12 and rate 9600 stand for each other. BaudRateOfCode fills the table on demand, while
// GetBaudIndex relies on an earlier call.
struct RateRow {
    std::string rate;  // kept as decimal text, compared as a number
    std::int16_t code;
};

bool g_filled = false;
std::array<RateRow, 20> g_rates;

}  // namespace

void InitBaudTables() {
    if (g_filled) {
        return;
    }
    static constexpr std::array<const char*, 20> kRates = {
        "50",   "75",   "110",  "134",   "150",   "300",   "600",    "1200",   "1800",   "2400",
        "4800", "7200", "9600", "19200", "38400", "57600", "115200", "230400", "460800", "921600"};
    for (std::size_t i = 0; i < kRates.size(); ++i) {
        g_rates[i] = {kRates[i], static_cast<std::int16_t>(i)};
    }
    g_filled = true;
}

std::int32_t GetBaudIndex(std::int32_t rate) {
    for (const RateRow& row : g_rates) {
        // Until the table is filled the texts are empty; std::stol would throw on them, so they
        // are passed over and the result is -1.
        if (!row.rate.empty() && std::stol(row.rate) == rate) {
            return row.code;
        }
    }
    return -1;
}

std::int32_t BaudRateOfCode(int code) {
    InitBaudTables();
    if (code < 0 || code >= static_cast<int>(g_rates.size())) {
        return 0;
    }
    return static_cast<std::int32_t>(std::stol(g_rates[static_cast<std::size_t>(code)].rate));
}
