// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Handles every event already waiting, then returns.
class EventYield {
  public:
    virtual ~EventYield() = default;
    virtual void yield() = 0;
};

class QtEventYield final : public EventYield {
  public:
    void yield() override;
};
