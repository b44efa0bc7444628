// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/replypick.h"

#include <cstdlib>

namespace replypick {

Pick pick(const std::vector<std::int32_t>& values, std::optional<std::int32_t> temperature,
          bool autoSend, bool windowOver) {
    if (values.empty()) {
        return {Kind::Wait, 0};  // no reply yet, or none at all
    }
    if (!autoSend && values.size() == 1) {
        return {Kind::Answer, 0};
    }
    if (!temperature) {
        return {Kind::Ambiguous, 0};
    }
    const std::int32_t t = *temperature;
    // Far from the temperature: not the module's own frame.
    std::vector<std::size_t> far;
    std::vector<std::size_t> notExact;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (std::abs(values[i] - t) > kNearTenths) {
            far.push_back(i);
        }
        if (values[i] != t) {
            notExact.push_back(i);
        }
    }
    if (far.size() == 1) {
        return {Kind::Answer, far[0]};
    }
    if (far.size() > 1) {
        return {Kind::Ambiguous, 0};
    }
    // All near the temperature: two frames, one carrying it exactly, tell the other apart.
    if (values.size() == 2 && notExact.size() == 1) {
        return {Kind::Answer, notExact[0]};
    }
    return {windowOver || values.size() > 1 ? Kind::Ambiguous : Kind::Wait, 0};
}

}  // namespace replypick
