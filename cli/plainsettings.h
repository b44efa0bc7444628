// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

// Settings files as QSettings writes them (INI), read without Qt where the reading is certain
// to give what QSettings gives.

// The folder QSettings and QStandardPaths take for the user's settings: $XDG_CONFIG_HOME,
// else ~/.config; empty when neither can be told without Qt.
std::string userConfigDir();

// The keys and values of one section of the file at path, sorted by key as QSettings lists
// them: none when there is no file. nullopt when the file cannot be read or holds anything
// whose meaning only Qt decides: escapes, quotes, lists, continued lines, comments, a key
// given twice, or anything but a plain value in that section.
using PlainSection = std::vector<std::pair<std::string, std::string>>;
std::optional<PlainSection> plainSection(const std::string& path, const std::string& section);

// Whether a system-wide settings file under $XDG_CONFIG_DIRS (/etc/xdg) may add to the user's
// file `name` ("tm60e.conf"), as QSettings reads it.
bool systemSettingsMayApply(const std::string& name);
