// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "line/linesettings.h"
#include "platform/types.h"
#include "sim/virtualmodule.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_transport.h"

// The line settings a tool's port runs at, as the virtual module names them.
SimLineSettings simLine(const LineSettings& s);
// Whole milliseconds n characters take on the line.
std::int64_t wireMs(const LineSettings& s, std::size_t n);

// The virtual module behind a FakeTransport on the fake clock: it hears what is written at the
// port's settings and answers as tm60e-sim does, the reply arriving once the request and the
// reply have crossed the line. A test says only what differs: the knobs below, or a script that
// sees each request with the deliveries planned for it and changes them (silence, a late or
// broken reply, another value, an unasked frame).
class ModuleResponder {
  public:
    using Deliveries = std::vector<FakeTransport::Delivery>;
    using Script = std::function<void(const ByteArray& request, Deliveries& planned)>;

    ModuleResponder(FakeTransport& link, const FakeClock& clock, const ModuleConfig& config = {});
    ModuleResponder(const ModuleResponder&) = delete;
    ModuleResponder& operator=(const ModuleResponder&) = delete;

    VirtualModule& module() { return module_; }
    // A module fresh from the box in place of this one (the next on the bench).
    void replace(const ModuleConfig& config);
    // Switched off and on again now.
    void powerCycle() { module_.powerCycle(clock_.nowMs()); }

    // What happens at the bench meanwhile: an action once the clock reaches ms, or once a
    // condition holds. Due actions run before the module hears the next request, and whenever
    // runDue() is called (by a test's wait); an action may plan more.
    void at(std::int64_t ms, std::function<void()> action);
    void when(std::function<bool()> condition, std::function<void()> action);
    void runDue();

    bool silent = false;     // switched off: hears nothing, answers nothing
    int stuckRegister = -1;  // a write to it is echoed and not stored
    int turnaroundMs = 2;    // between the request's end and the reply's start
    Script script;           // runs last, on what the module would send

    // Every request written while it listened, and how many were writes (06) of one register.
    std::vector<ByteArray> heard;
    int writesTo(std::uint16_t reg) const;

  private:
    struct Event {
        std::function<bool()> due;
        std::function<void()> action;
    };
    Deliveries respond(const ByteArray& written);

    FakeTransport& link_;
    const FakeClock& clock_;
    VirtualModule module_;
    std::vector<Event> events_;
};
