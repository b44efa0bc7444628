// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

// Columns on a terminal: how many cells a character takes (CJK characters two, combining
// marks none).
int cellsOf(char32_t c);
// The cells UTF-8 text takes, and the text padded with spaces to at least width cells.
int utf8Width(std::string_view text);
std::string utf8Padded(std::string text, int width);
