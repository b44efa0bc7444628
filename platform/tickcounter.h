// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QElapsedTimer>
#include <cstdint>

// Milliseconds as a 32-bit count that wraps; elapsed time is the unsigned difference.
class TickCounter {
  public:
    virtual ~TickCounter() = default;
    virtual std::uint32_t now() const = 0;
};

inline std::uint32_t ticksSince(std::uint32_t earlier, std::uint32_t now) {
    return now - earlier;
}

class QtTickCounter final : public TickCounter {
  public:
    QtTickCounter() { clock_.start(); }
    std::uint32_t now() const override {
        return static_cast<std::uint32_t>(static_cast<std::uint64_t>(clock_.elapsed()));
    }

  private:
    QElapsedTimer clock_;
};
