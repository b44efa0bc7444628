// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// Telling a one-register read's reply from the frames the module sends by itself, which have
// the same form and carry its temperature. Pure: tested without widgets.
namespace replypick {

// How far (in tenths) an auto-send frame's temperature may lie from the last one known.
inline constexpr std::int32_t kNearTenths = 10;

enum class Kind {
    Wait,       // nothing tells yet (or nothing came); more may come within the window
    Answer,     // values[index] is the reply
    Ambiguous,  // several could be, or one that could as well be the module's own frame
};

struct Pick {
    Kind kind = Kind::Wait;
    std::size_t index = 0;
};

// `values`: the signed words of the frames of the reply's form from the addressed station,
// in arrival order, over the fetches of one request. `temperature`: the module's temperature
// register as last seen, when known; `autoSend`: the module was seen sending unasked.
// `windowOver`: the reply window has passed, so nothing more will come.
Pick pick(const std::vector<std::int32_t>& values, std::optional<std::int32_t> temperature,
          bool autoSend, bool windowOver);

}  // namespace replypick
