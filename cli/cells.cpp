// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/cells.h"

// Measures and pads text by the terminal cells it fills, which differ from its bytes and
// characters. utf8Padded asks utf8Width, which decodes each character and adds up what cellsOf
// says: none, one or two cells.
int cellsOf(char32_t c) {
    if (c == 0 || (c >= 0x0300 && c <= 0x036F) || (c >= 0x200B && c <= 0x200F)) {
        return 0;
    }
    const bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) ||
                      (c >= 0x3041 && c <= 0x33FF) || (c >= 0x3400 && c <= 0x4DBF) ||
                      (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
                      (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
                      (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
                      (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
    return wide ? 2 : 1;
}

int utf8Width(std::string_view text) {
    int width = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80    ? 1
                                   : lead >= 0xF0 ? 4
                                   : lead >= 0xE0 ? 3
                                   : lead >= 0xC0 ? 2
                                                  : 1;
        // Keeps the payload bits of the lead byte. For "°", bytes C2 B0, the length is 2, C2 & 1F
        // gives 2, and the loop adds 30 to make B0.
        char32_t c = length == 1 ? lead : lead & (0x7F >> length);
        // The bound on i + k stops a character cut off at the end from reading past the text.
        for (std::size_t k = 1; k < length && i + k < text.size(); ++k) {
            c = c << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        }
        width += cellsOf(c);
        i += length;
    }
    return width;
}

std::string utf8Padded(std::string text, int width) {
    const int w = utf8Width(text);
    // Longer text is returned whole, not cut.
    if (w < width) {
        text.append(static_cast<std::size_t>(width - w), ' ');
    }
    return text;
}
