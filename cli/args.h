// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// How tm60e-cli reads the values of its options and its surroundings; no Qt, so the quick
// read takes them exactly as the whole program does.

// A whole number within lo..hi, as std::from_chars reads it; nullopt for anything else.
std::optional<long long> wholeNumber(const std::string& text, long long lo, long long hi);

std::string lowerCase(std::string s);

// "5", "1,5,9", "1-20,100": stations 0..255 in the order given, each once; 0 only alone.
// nullopt for anything else.
std::optional<std::vector<std::uint8_t>> parseStationList(const std::string& text);
// The other way: "3, 9".
std::string stationListText(const std::vector<std::uint8_t>& stations);

// The connection settings that can be saved: the config file's keys in [Connection], and
// TM60E_<KEY> in the environment (savedSettingVariable).
inline constexpr const char* kSavedSettings[] = {"port", "baud", "parity", "stop", "address"};
// "TM60E_BAUD" for "baud".
std::string savedSettingVariable(std::string_view key);

// Whether the languages Qt would look for translations in (LANGUAGE's list, else the
// messages locale) may hold one that is not English or C.
bool mayWantTranslation();
