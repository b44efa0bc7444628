// SPDX-License-Identifier: GPL-3.0-or-later
#include "client/portsweep.h"

#include <algorithm>
#include <string>

#include "protocol/module.h"

namespace module = tm60e::module;

namespace {

// Upper bound on the raw bytes a hint carries into the report; a shorter capture is copied whole.
constexpr std::size_t kSampleBytes = 16;

ByteArray sampleOf(const ByteArray& bytes) {
    return ByteArray(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(
                                                        std::min(bytes.size(), kSampleBytes)));
}

// Errors of a link often start with its own name; the report names the port already.
std::string withoutPortName(const std::string& error, const ScanPort& port) {
    // The name is tried before the device. A prefix is cut only when ": " follows it and some text
    // remains, so the message never becomes empty.
    for (const std::string& name : {port.name, port.device}) {
        if (!name.empty() && error.size() > name.size() + 2 &&
            error.compare(0, name.size(), name) == 0 && error.compare(name.size(), 2, ": ") == 0) {
            return error.substr(name.size() + 2);
        }
    }
    // A network address as the link spells it ("rfc2217://host:4000: ...").
    const auto scheme = error.find("://");
    const auto colon = scheme == std::string::npos ? scheme : error.find(": ", scheme);
    // The first space of the whole text must be the one right after that colon. An address further
    // inside a sentence therefore leaves the message as it is.
    if (scheme != std::string::npos && colon != std::string::npos && error.find(' ') > scheme &&
        error.find(' ') == colon + 1) {
        return error.substr(colon + 2);
    }
    return error;
}

// Only classifies the result. gone() makes the same test but also records a problem, so code that
// runs after ask() uses this one to avoid a second entry.
bool lost(const ProbeResult& r) {
    return r.kind == ProbeResult::Kind::Lost || r.kind == ProbeResult::Kind::WriteFailed;
}

// Register i of a read reply's frame (after station, function and byte count).
int registerIn(const ByteArray& frame, std::size_t i) {
    // High byte first: register 1 is in bytes 5 and 6. Nothing is bounds-checked here, so callers
    // compare the frame's size with the expected reply length first.
    const std::size_t at = 3 + 2 * i;
    return (frame[at] << 8) | frame[at + 1];
}

// The probe reads the station address register too: a module's own reply names its station
// twice, another master's traffic practically never does.
std::optional<int> addressRegister(const ProbeResult& p) {
    // The exact length makes the registerIn() call below stay inside the frame. Exceptions and
    // replies of other lengths give nullopt, which compares unequal to any station.
    if (p.kind != ProbeResult::Kind::Reply ||
        p.frame.size() != module::readReplyLength(kProbeCount)) {
        return std::nullopt;
    }
    return registerIn(p.frame, module::reg::Address - kProbeRegister);
}

// Frames the module at station sent by itself during a read.
void noteUnasked(std::vector<std::int64_t>& times, std::uint8_t station, const ProbeResult& p) {
    for (const auto& [from, ms] : p.unasked) {
        if (from == station) {
            times.push_back(ms);
        }
    }
}

}  // namespace

PortSweep::PortSweep(ScanContext& scan, const ScanPort& port)
    : scan_(scan),
      port_(port),
      order_(scanOrder(scan.options.bauds, scan.options.parities, scan.options.stopBits)) {
    // What the plan counted with until the port shows its own.
    allowance_.source = Allowance::Source::Given;
    allowance_.ms = scan.options.allowanceMs.value_or(kDefaultAllowanceMs);
}

// Opens the port at the first setting, then lets take() set and probe() try each one in order.
// Returns false only when the whole scan is to stop; a port that fails to open or goes away still
// returns true.
bool PortSweep::run(const Scanner::Opener& opener) {
    if (order_.empty() || scan_.options.stations.empty() || !open(opener)) {
        return true;
    }
    // take() can set next_ as well, when it gives the port up. It has then already taken the later
    // settings out of the plan, so the loop just ends.
    for (std::size_t i = 0; i < order_.size() && next_ == Next::Go; ++i) {
        if (!take(i)) {
            continue;
        }
        next_ = probe(order_[i]);
        if (next_ != Next::Go) {
            skipFrom(i + 1);
        }
    }
    link_->close();
    // Must come after the last setting, because it weighs the number of settings with hints
    // against all those tried.
    hintLine();
    return next_ != Next::Stop;
}

bool PortSweep::open(const Scanner::Opener& opener) {
    std::string error;
    link_ = opener(port_, error);
    const std::int64_t openStart = scan_.clock.nowMs();
    if (!link_ || !link_->open(order_.front(), error)) {
        scan_.report.problems.push_back({port_.name, withoutPortName(error, port_), true});
        // allowance_ is still the one the plan was made with, so this takes out what was counted
        // for the port.
        skipFrom(0);
        return false;
    }
    const int planned = allowance_.ms;
    // An allowance given in the options wins over anything measured; its ms was set in the
    // constructor.
    if (scan_.options.allowanceMs) {
        allowance_.linkMs = 0;
    } else if (!link_->lineTimed()) {
        // Connecting took a round trip at least (more where settings were negotiated); each
        // setting the server confirms measures it again.
        allowance_ = allowanceFor(Allowance::Source::Network,
                                  static_cast<int>(scan_.clock.nowMs() - openStart));
    } else if (const auto latency = adapterLatencyMs(
                   port_.device.empty() ? port_.name : port_.device, scan_.options.ttyClass)) {
        allowance_ = allowanceFor(Allowance::Source::Adapter, *latency);
    } else {
        allowance_ = allowanceFor(Allowance::Source::Line, 0);
    }
    // Corrects the estimate for every planned attempt on this port. With 6 settings, 3 stations
    // and an allowance going from 200 to 50 ms, it drops by 150 x 18 = 2700 ms. This must precede
    // skipFrom(1), which subtracts with the new allowance and is followed by the cut of order_.
    scan_.plannedMsLeft += std::int64_t{allowance_.ms - planned} *
                           static_cast<std::int64_t>(order_.size() * scan_.options.stations.size());
    // The place of this port's entry is kept so that take() can update it when a faster round trip
    // is measured.
    allowanceAt_ = scan_.report.allowances.size();
    scan_.report.allowances.push_back({port_.name, allowance_});
    fixed_ = !link_->setsLineSettings();
    if (fixed_) {
        // The link cannot change its settings, so only the first is probed. The others leave the
        // plan before resize() drops them, as skipFrom() walks order_.
        skipFrom(1);
        order_.resize(1);
    }
    return true;
}

bool PortSweep::take(std::size_t i) {
    const LineSettings& line = order_[i];
    const std::int64_t setStart = scan_.clock.nowMs();
    std::string error;
    // open() has already opened the link with the first setting.
    if (i == 0) {
        return true;
    }
    if (link_->setLineSettings(line, error)) {
        // A server that confirms each setting shows the connection's round trip.
        const auto took = static_cast<int>(scan_.clock.nowMs() - setStart);
        // Only a shorter time replaces the measured one; a slow confirmation never raises the
        // allowance.
        if (allowance_.source == Allowance::Source::Network && took < allowance_.linkMs) {
            allowance_ = allowanceFor(Allowance::Source::Network, took);
            scan_.report.allowances[allowanceAt_].allowance = allowance_;
        }
        return true;
    }
    const std::string why = "cannot set " + describe(line) + ": " + withoutPortName(error, port_);
    skip(line);
    // A server that stopped answering makes every setting wait for it: after the second such
    // wait the port is given up, in one line.
    auto& problems = scan_.report.problems;
    const bool slow = scan_.clock.nowMs() - setStart >= kStalledSettingMs;
    // Only slow refusals count, and they need not follow each other. Quick refusals cost little
    // and never end the port.
    if (slow && ++stalled_ >= 2) {
        // The first stall's own entry is replaced by the line that gives up the port. Its index
        // still holds because later problems are appended behind it.
        problems.erase(problems.begin() + static_cast<std::ptrdiff_t>(firstStall_));
        problems.push_back(
            {port_.name, "given up after 2 settings it did not take in time (" + why + ")", true});
        // Setting i was already taken out by skip() above, so this starts behind it.
        skipFrom(i + 1);
        next_ = Next::PortGone;
        return false;
    }
    if (slow) {
        // The index the entry pushed next will get.
        firstStall_ = problems.size();
    }
    problems.push_back({port_.name, why, false});
    return false;
}

PortSweep::Next PortSweep::probe(const LineSettings& line) {
    ++tried_;
    line_ = line;
    bytesSeen_ = false;
    hinted_ = false;
    probed_ = {};
    for (const int station : scan_.options.stations) {
        // Passes over numbers that do not fit a station byte, stations listed twice, and stations
        // that have already answered at this setting while another was asked.
        if (station < 0 || station > 255 || probed_[static_cast<std::size_t>(station)]) {
            continue;
        }
        if (const Next n = attempt(station); n != Next::Go) {
            return n;
        }
    }
    // The pass over all addresses is made only at a setting where something was received, be it
    // noise; silent settings stay cheap.
    if (!scan_.options.allAddresses || !bytesSeen_) {
        return Next::Go;
    }
    // The plan grows before the first extra attempt, so progress shows the new total at once. With
    // stations 1 and 2 already probed, 253 are added.
    for (int s = 1; s <= 255; ++s) {
        if (!probed_[static_cast<std::size_t>(s)]) {
            ++scan_.planned;
            scan_.plannedMsLeft += silentAttemptMs(line, allowance_.ms);
        }
    }
    for (int s = 1; s <= 255; ++s) {
        if (probed_[static_cast<std::size_t>(s)]) {
            continue;
        }
        if (const Next n = attempt(s); n != Next::Go) {
            return n;
        }
    }
    return Next::Go;
}

// One station at one setting: probe, then confirm() with a second read, then identify(). Go means
// carry on with the next station, whether or not a module was found.
PortSweep::Next PortSweep::attempt(int station) {
    probed_[static_cast<std::size_t>(station)] = true;
    if (!reportProgress(station)) {
        scan_.report.interrupted = true;
        return Next::Stop;
    }
    ++scan_.report.attempts;
    // The planned cost of a silent attempt is taken off, whatever this one really takes.
    scan_.plannedMsLeft -= silentAttemptMs(line_, allowance_.ms);
    const ProbeResult r =
        probeOnce(*link_, scan_.clock, line_, static_cast<std::uint8_t>(station), kProbeRegister,
                  kProbeCount, allowance_.ms, scan_.options.byteTimeoutMs);
    if (gone(r)) {
        return Next::PortGone;
    }
    if (r.kind == ProbeResult::Kind::Silent) {
        return Next::Go;
    }
    bytesSeen_ = true;
    // Replies carry the module's own station, never 0.
    if (!r.answered() || r.station == 0) {
        hint(r);
        return Next::Go;
    }
    // From here the station named in the reply counts, not the one asked. It is marked as probed
    // so that it is not asked again at this setting.
    const std::uint8_t found = r.station;
    probed_[found] = true;
    // A reply whose address register disagrees (another kind of device, or an address change
    // waiting for a restart) is only a hint, however often it comes.
    if (addressRegister(r) != int{found}) {
        hintUnconfirmed(found, r);
        return Next::Go;
    }
    ProbeResult again;
    if (!confirm(found, again)) {
        // confirm() fails both for a lost link and for a reply that does not fit. ask() has
        // already reported a lost link.
        return lost(again) ? Next::PortGone : Next::Go;
    }
    return identify(found, r, again);
}

bool PortSweep::confirm(std::uint8_t station, ProbeResult& again) {
    again = ask(station, kProbeRegister, kProbeCount);
    if (lost(again)) {
        return false;
    }
    if (again.station != station || addressRegister(again) != int{station}) {
        hintUnconfirmed(station, again);
        return false;
    }
    return true;
}

PortSweep::Next PortSweep::identify(std::uint8_t station, const ProbeResult& first,
                                    const ProbeResult& again) {
    // A module that sends by itself: its frames look like the reply to the ID read.
    Identity who;
    noteUnasked(who.unasked, station, first);
    noteUnasked(who.unasked, station, again);
    // The order matters: readAutoSend() may add to who.unasked, and readId() decides from it
    // whether one read of the ID is enough.
    if (!readAutoSend(station, who) || !readId(station, who)) {
        return Next::PortGone;
    }
    return record(station, who);
}

// Its auto-send switch and interval, read as two registers: a reply no frame it sends by
// itself can be taken for.
bool PortSweep::readAutoSend(std::uint8_t station, Identity& who) {
    const ProbeResult r = ask(station, kAutoSendRegister, kAutoSendCount);
    if (lost(r)) {
        return false;
    }
    noteUnasked(who.unasked, station, r);
    who.autoKnown = r.kind == ProbeResult::Kind::Reply &&
                    r.frame.size() == module::readReplyLength(kAutoSendCount);
    if (who.autoKnown && registerIn(r.frame, 0) == 1) {
        who.autoSends = true;
        // The interval register counts tenths of a second: 25 becomes 2500 ms. Zero sets no
        // interval.
        const int tenths = registerIn(r.frame, module::reg::Interval - kAutoSendRegister);
        if (tenths > 0) {
            who.autoSendMs = std::int64_t{tenths} * 100;
        }
    }
    // The time added is only a marker that makes readId() demand two equal reads. It cannot
    // distort the interval, since record() uses the registers whenever autoKnown is set.
    if (who.autoSends && who.unasked.empty()) {
        who.unasked.push_back(scan_.clock.nowMs());  // its frames are due: the ID read is checked
    }
    return true;
}

bool PortSweep::readId(std::uint8_t station, Identity& who) {
    std::optional<std::uint16_t> last;
    // The limit is evaluated anew each round: an unasked frame seen during the first read raises
    // it from 1 to 4.
    for (int reads = 0; reads < (who.unasked.empty() ? 1 : 4) && !who.id; ++reads) {
        const ProbeResult r = ask(station, kIdRegister, 1);
        if (lost(r)) {
            return false;
        }
        noteUnasked(who.unasked, station, r);
        std::optional<std::uint16_t> got;
        if (r.kind == ProbeResult::Kind::Reply &&
            r.frame.size() == module::kOneRegisterReplyLength) {
            got = static_cast<std::uint16_t>(registerIn(r.frame, 0));
        }
        // Under auto-send an ID counts once two reads agree on it.
        if (who.unasked.empty() || (got && got == last)) {
            who.id = got;
            if (who.unasked.empty()) {
                break;
            }
        }
        last = got;
    }
    // True only says the link is still there; who.id may be empty, and the module is then recorded
    // without an ID.
    return true;
}

PortSweep::Next PortSweep::record(std::uint8_t station, Identity& who) {
    auto& modules = scan_.report.modules;
    // The same port, address and ID at another setting is taken for the same module and only adds
    // that setting, without calling found again. Two missing IDs compare equal here.
    const auto same = std::find_if(modules.begin(), modules.end(), [&](const FoundModule& m) {
        return m.port == port_.name && m.address == station && m.id == who.id;
    });
    if (same != modules.end()) {
        same->alsoAt.push_back(line_);
        return Next::Go;
    }
    FoundModule m;
    m.port = port_.name;
    m.device = port_.device;
    m.line = line_;
    m.address = station;
    m.id = who.id;
    m.lineFixed = fixed_;
    if (who.autoKnown) {
        m.autoSends = who.autoSends;
        m.autoSendMs = who.autoSendMs;
    } else if (!who.unasked.empty()) {
        m.autoSends = true;
        m.autoSendMs = unaskedInterval(who.unasked);
        // Extra listening time is spent only when the frames caught during the reads do not yet
        // show an interval.
        if (!m.autoSendMs) {
            const auto more = listenForUnasked(*link_, scan_.clock, station, kListenForIntervalMs);
            who.unasked.insert(who.unasked.end(), more.begin(), more.end());
            m.autoSendMs = unaskedInterval(who.unasked);
        }
    }
    modules.push_back(m);
    if (scan_.found) {
        scan_.found(m);
    }
    const ScanOptions& o = scan_.options;
    // stopAtId is tested first because two empty optionals are equal; a module without an ID would
    // otherwise stop a scan that named none.
    return o.first || (o.stopAtId && who.id == o.stopAtId) ? Next::Stop : Next::Go;
}

void PortSweep::hint(const ProbeResult& r) {
    // At most one such hint per setting, so the size of lineHints_ is the number of settings that
    // gave one; hintLine() relies on that.
    if (hinted_) {
        return;
    }
    hinted_ = true;
    ScanHint h;
    h.kind =
        r.kind == ProbeResult::Kind::Traffic ? ScanHint::Kind::Traffic : ScanHint::Kind::Garbled;
    h.port = port_.name;
    h.line = line_;
    h.sample = sampleOf(r.bytes);
    h.cutShort = r.cutShort && h.kind == ScanHint::Kind::Garbled;
    h.allowanceMs = allowance_.ms;
    lineHints_.push_back(h);
}

void PortSweep::hintUnconfirmed(std::uint8_t station, const ProbeResult& r) {
    ScanHint h;
    h.kind = ScanHint::Kind::Unconfirmed;
    h.port = port_.name;
    h.line = line_;
    h.station = station;
    h.addressRegister = addressRegister(r);
    h.exception = r.kind == ProbeResult::Kind::Exception;
    h.sample = sampleOf(r.frame.empty() ? r.bytes : r.frame);
    auto& hints = scan_.report.hints;
    // Sample and exception flag are not compared, so the first hint of its kind stays and repeats
    // are dropped.
    const bool known = std::any_of(hints.begin(), hints.end(), [&](const ScanHint& k) {
        return k.kind == h.kind && k.port == h.port && k.line == h.line && k.station == h.station &&
               k.addressRegister == h.addressRegister;
    });
    if (!known) {
        hints.push_back(h);
    }
}

void PortSweep::hintLine() {
    auto& hints = scan_.report.hints;
    // Bytes at most settings come from the line, not from a module at one of them.
    const auto count = static_cast<int>(lineHints_.size());
    // Up to 3 hints are reported one by one, and so are 5 out of 12 settings (10 < 12). From 6 out
    // of 12 they merge into one noise hint with the first one's line and sample.
    if (count < 4 || count * 2 < tried_) {
        hints.insert(hints.end(), lineHints_.begin(), lineHints_.end());
        return;
    }
    ScanHint h;
    h.kind = ScanHint::Kind::Noise;
    h.port = port_.name;
    h.line = lineHints_.front().line;
    h.settings = count;
    h.of = tried_;
    h.sample = lineHints_.front().sample;
    hints.push_back(h);
}

bool PortSweep::reportProgress(int station) {
    // Without a callback the scan goes on; with one, its false makes attempt() mark the report as
    // interrupted and stop.
    if (!scan_.progress) {
        return true;
    }
    ScanProgress p;
    p.port = &port_;
    p.line = line_;
    p.station = station;
    p.attempt = scan_.report.attempts;
    p.planned = scan_.planned;
    p.elapsedMs = scan_.clock.nowMs() - scan_.startMs;
    p.remainingMs = std::max<std::int64_t>(0, scan_.plannedMsLeft);
    p.found = scan_.report.modules.size();
    return scan_.progress(p);
}

ProbeResult PortSweep::ask(std::uint8_t station, std::uint16_t reg, std::uint16_t count) {
    ProbeResult r;
    // A second try is made only when the first got no answer and the link still holds. These reads
    // are not counted as attempts or taken off the plan.
    for (int tries = 0; tries < 2; ++tries) {
        r = probeOnce(*link_, scan_.clock, line_, station, reg, count, allowance_.ms,
                      scan_.options.byteTimeoutMs);
        if (r.answered() || gone(r)) {
            break;
        }
    }
    return r;
}

// Records the problem as a side effect, so it must be called once per result.
bool PortSweep::gone(const ProbeResult& r) {
    if (!lost(r)) {
        return false;
    }
    scan_.report.problems.push_back({port_.name,
                                     r.kind == ProbeResult::Kind::Lost
                                         ? "the link went away during the scan"
                                         : "cannot write to the port",
                                     true});
    return true;
}

void PortSweep::skip(const LineSettings& line) {
    const auto stations = scan_.options.stations.size();
    // Takes one setting's share, an attempt for each station in the options, out of both the count
    // and the time left.
    scan_.planned -= stations;
    scan_.plannedMsLeft -=
        silentAttemptMs(line, allowance_.ms) * static_cast<std::int64_t>(stations);
}

void PortSweep::skipFrom(std::size_t i) {
    for (; i < order_.size(); ++i) {
        skip(order_[i]);
    }
}
