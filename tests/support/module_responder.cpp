// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/module_responder.h"

#include "protocol/module.h"

// Puts a virtual module behind a fake link, so that each write to the link becomes a request the
// module answers on the fake clock. The constructor hooks respond() into the link. For each write
// it runs the due bench events, lets the module handle the bytes at the link's current settings,
// plans the reply's delivery time and hands the plan to the script. Events, knobs and script act
// on that same state, so their order within respond() decides what a request meets.
SimLineSettings simLine(const LineSettings& s) {
    SimLineSettings l;
    l.baud = static_cast<std::uint32_t>(s.baud);
    l.dataBits = s.dataBits;
    l.parity = s.parity == Parity::Odd    ? SimParity::Odd
               : s.parity == Parity::Even ? SimParity::Even
                                          : SimParity::None;
    l.stop = s.stopBits == 2 ? SimStopBits::Two : SimStopBits::One;
    return l;
}

std::int64_t wireMs(const LineSettings& s, std::size_t n) {
    // Rounds up, so a part of a millisecond counts as a whole one: 8334 us gives 9333 / 1000 = 9
    // ms.
    return (wireTimeUs(s, n) + 999) / 1000;
}

ModuleResponder::ModuleResponder(FakeTransport& link, const FakeClock& clock,
                                 const ModuleConfig& config)
    : link_(link), clock_(clock), module_(config, clock.nowMs()) {
    // The link keeps a callback to this object, so the object must still exist whenever the link
    // is written to.
    link_.responder = [this](const ByteArray& written) { return respond(written); };
}

void ModuleResponder::replace(const ModuleConfig& config) {
    module_ = VirtualModule(config, clock_.nowMs());
}

int ModuleResponder::writesTo(std::uint16_t reg) const {
    int n = 0;
    for (const ByteArray& f : heard) {
        // The size test comes first and keeps the indexes in range. The register is sent high byte
        // first: 0x01, 0x02 is 0x0102 = 258.
        n += f.size() == 8 && f[1] == tm60e::module::fn::Write && ((f[2] << 8) | f[3]) == reg ? 1
                                                                                              : 0;
    }
    return n;
}

void ModuleResponder::at(std::int64_t ms, std::function<void()> action) {
    when([this, ms] { return clock_.nowMs() >= ms; }, std::move(action));
}

void ModuleResponder::when(std::function<bool()> condition, std::function<void()> action) {
    events_.push_back({std::move(condition), std::move(action)});
}

void ModuleResponder::runDue() {
    // An action may add events or make earlier ones due, so the scan starts again from the front
    // after each one and ends after a pass that ran nothing.
    for (bool ran = true; ran;) {
        ran = false;
        for (std::size_t i = 0; i < events_.size(); ++i) {
            if (events_[i].due()) {
                // Taken out and erased before it runs: the action may itself append to events_,
                // which can move the elements.
                const std::function<void()> action = std::move(events_[i].action);
                events_.erase(events_.begin() + static_cast<std::ptrdiff_t>(i));
                action();
                ran = true;
                break;
            }
        }
    }
}

ModuleResponder::Deliveries ModuleResponder::respond(const ByteArray& written) {
    runDue();
    Deliveries planned;
    if (!silent) {
        heard.push_back(written);
        const bool stuck = stuckRegister >= 0 && written.size() == 8 &&
                           written[1] == tm60e::module::fn::Write &&
                           ((written[2] << 8) | written[3]) == stuckRegister;
        // A stuck register: the module answers as usual and keeps nothing of it.
        VirtualModule copy = module_;
        VirtualModule& target = stuck ? copy : module_;
        const ModuleAnswer a = target.handle(written, simLine(link_.settings), clock_.nowMs());
        if (!a.reply.empty()) {
            const LineSettings& line = link_.settings;
            planned.push_back(
                {wireMs(line, written.size()) + turnaroundMs + wireMs(line, a.reply.size()),
                 a.reply});
        }
    }
    // Runs for a silent module too, with an empty plan to which it can add frames.
    if (script) {
        script(written, planned);
    }
    return planned;
}
