// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

#include "platform/clock.h"
#include "platform/tickcounter.h"

// Time that moves only when a test (or a fake that waits) moves it. Serves both the window's
// 32-bit tick counter (wraps as GetTickCount does) and the client's 64-bit Clock.
class FakeClock final : public TickCounter, public Clock {
  public:
    std::uint32_t now() const override { return static_cast<std::uint32_t>(now_); }
    std::int64_t nowMs() const override { return now_; }
    void set(std::int64_t ms) { now_ = ms; }
    void advance(std::int64_t ms) { now_ += ms; }

  private:
    std::int64_t now_ = 0;
};
