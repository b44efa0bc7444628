// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <vector>

// A frame, a receive buffer, the result of a hex conversion.
using ByteArray = std::vector<std::uint8_t>;
