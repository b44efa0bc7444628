// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

// Monotonic milliseconds. Injected, so tests move time by hand.
class Clock {
  public:
    virtual ~Clock() = default;
    virtual std::int64_t nowMs() const = 0;
};

// The real one (steady clock).
class SteadyClock final : public Clock {
  public:
    std::int64_t nowMs() const override;
};
