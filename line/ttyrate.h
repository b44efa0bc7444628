// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

// Line rate of an open terminal as the driver holds it, in bits per second. Linux keeps any
// rate (BOTHER), so these work for rates outside the B-constants as well. Both return false
// where the platform has no such call or the driver refuses.
bool ttyReadRate(int fd, std::uint32_t& rate);
bool ttySetRate(int fd, std::uint32_t rate);
