// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/args.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <string_view>

// Turns option text and environment variables into checked values, and stations back into text,
// with the standard library alone. The parsers return nullopt for bad text rather than a partial
// result: parseStationList hands each number to wholeNumber, so one bad item, such as the gap in
// "1,,2", fails the whole list. stationListText writes for display: the space in its "1, 2" is
// something parseStationList does not accept.
std::optional<long long> wholeNumber(const std::string& text, long long lo, long long hi) {
    long long v = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, v);
    // Comparing ptr with end rejects trailing characters, as in "12x". from_chars takes a minus
    // sign but no plus sign and no leading space.
    if (text.empty() || ec != std::errc() || ptr != end || v < lo || v > hi) {
        return std::nullopt;
    }
    return v;
}

std::string lowerCase(std::string s) {
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which a
    // plain char may hold.
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::string savedSettingVariable(std::string_view key) {
    std::string name = "TM60E_";
    for (const char c : key) {
        name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return name;
}

std::optional<std::vector<std::uint8_t>> parseStationList(const std::string& text) {
    std::vector<std::uint8_t> stations;
    std::size_t from = 0;
    // The <= gives a trailing comma its empty last item: after "1," from equals the size, the item
    // is empty and the list fails. After a proper last item, from is one past the size and the
    // loop ends.
    while (from <= text.size()) {
        std::size_t comma = text.find(',', from);
        if (comma == std::string::npos) {
            comma = text.size();
        }
        const std::string item = text.substr(from, comma - from);
        const std::size_t dash = item.find('-');
        const auto first = wholeNumber(item.substr(0, dash), 0, 255);
        const auto last =
            dash == std::string::npos ? first : wholeNumber(item.substr(dash + 1), 0, 255);
        if (!first || !last || *last < *first) {
            return std::nullopt;
        }
        // The counter is wider than a station number on purpose: a uint8_t would wrap from 255 to
        // 0 and never pass an upper end of 255.
        for (long long s = *first; s <= *last; ++s) {
            const auto station = static_cast<std::uint8_t>(s);
            if (std::find(stations.begin(), stations.end(), station) == stations.end()) {
                stations.push_back(station);
            }
        }
        from = comma + 1;
    }
    // Station 0 reaches whichever module is on the line: no use beside named ones.
    if (stations.size() > 1 && std::find(stations.begin(), stations.end(), 0) != stations.end()) {
        return std::nullopt;
    }
    return stations;
}

// Translations are in Chinese only, so a process whose languages are all English or C (the
// usual case for scripts) need not look.
bool mayWantTranslation() {
    auto english = [](std::string_view v) {
        return v.empty() || v == "C" || v.rfind("C.", 0) == 0 || v == "POSIX" ||
               v.rfind("en", 0) == 0;
    };
    std::vector<std::string_view> asked;
    const char* language = std::getenv("LANGUAGE");
    // A LANGUAGE that is set and not empty hides the locale variables; of those, the first one
    // with a value decides.
    if (language != nullptr && *language != '\0') {
        std::string_view list(language);
        for (std::size_t at = 0; at <= list.size();) {
            const std::size_t colon = std::min(list.find(':', at), list.size());
            asked.push_back(list.substr(at, colon - at));
            at = colon + 1;
        }
    } else {
        for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
            const char* v = std::getenv(name);
            if (v != nullptr && *v != '\0') {
                asked.emplace_back(v);
                break;
            }
        }
    }
    // With no variable set the list is empty, all_of is true for it, and the answer is false.
    return !std::all_of(asked.begin(), asked.end(), english);
}

std::string stationListText(const std::vector<std::uint8_t>& stations) {
    std::string text;
    for (const std::uint8_t s : stations) {
        text += (text.empty() ? "" : ", ") + std::to_string(s);
    }
    return text;
}
