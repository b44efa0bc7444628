// SPDX-License-Identifier: GPL-3.0-or-later
// The scan and commission arguments: whatever is accepted is a setting a PC can talk at
// (no 43000, stop bits 1 or 2, stations 0..255), and a refusal names its option.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/scanargs.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

// Up to four items, and possibly none, so that options left out are tried as well as repeated
// ones.
std::vector<std::string> list(FuzzedDataProvider& in) {
    std::vector<std::string> items(in.ConsumeIntegralInRange<std::size_t>(0, 4));
    for (auto& item : items) {
        item = in.ConsumeRandomLengthString(24);
    }
    return items;
}

bool pcRate(std::int32_t rate) {
    return std::find(kScanRates.begin(), kScanRates.end(), rate) != kScanRates.end();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    FuzzedDataProvider in(bytes, size);
    const auto bauds = list(in);
    const auto parities = list(in);
    const auto stops = list(in);
    const auto addresses = list(in);
    ScanOptions options;
    QString error;
    if (parseScanLists(bauds, parities, stops, addresses, options, error)) {
        // Each rate given must yield one entry, so an accepted list may not silently drop a
        // repeated rate. With none given, the size is left open, but the rates present are still
        // checked.
        FUZZ_CHECK(bauds.empty() || options.bauds.size() == bauds.size());
        for (const auto rate : options.bauds) {
            FUZZ_CHECK(pcRate(rate));
        }
        for (const int s : options.stopBits) {
            FUZZ_CHECK(s == 1 || s == 2);
        }
        // Must hold even when no address was given, or the scan would have no station to ask.
        FUZZ_CHECK(!options.stations.empty());
        for (const int s : options.stations) {
            FUZZ_CHECK(s >= 0 && s <= 255);
        }
    } else {
        // Covers a refusal from any of the four lists, as they share one error text.
        FUZZ_CHECK(error.startsWith(QLatin1String("--")));
    }
    const std::string text = in.ConsumeRemainingBytesAsString();
    // A separate parser for a whole line setting in one text; a refusal here carries no reason to
    // check.
    if (const auto line = parseLineText(text)) {
        FUZZ_CHECK(pcRate(line->baud));
        FUZZ_CHECK(line->stopBits == 1 || line->stopBits == 2);
        FUZZ_CHECK(line->dataBits == 8);
    }
    return 0;
}
