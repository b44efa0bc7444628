// SPDX-License-Identifier: GPL-3.0-or-later
#include "client/scanner.h"

#include <algorithm>
#include <tuple>

#include "client/frameassembler.h"
#include "protocol/codec.h"

namespace {

// Rates by how often modules are found at them; rates not listed come after, fastest first.
constexpr std::array<std::int32_t, 11> kRateRank = {9600, 19200, 38400, 57600, 115200, 4800,
                                                    2400, 56000, 1200,  600,   300};

int rateRank(std::int32_t baud) {
    const auto it = std::find(kRateRank.begin(), kRateRank.end(), baud);
    return it == kRateRank.end() ? static_cast<int>(kRateRank.size())
                                 : static_cast<int>(it - kRateRank.begin());
}

int framingRank(Parity p, int stopBits) {
    const int parity = p == Parity::None ? 0 : p == Parity::Even ? 1 : 2;
    return (stopBits == 1 ? 0 : 3) + parity;
}

std::int64_t ceilMs(std::int64_t us) {
    return (us + 999) / 1000;
}

ByteArray readRequest(std::uint8_t station, std::uint16_t reg, std::uint16_t count) {
    ByteArray f{station,
                0x03,
                static_cast<std::uint8_t>(reg >> 8),
                static_cast<std::uint8_t>(reg & 0xFF),
                static_cast<std::uint8_t>(count >> 8),
                static_cast<std::uint8_t>(count & 0xFF)};
    std::uint8_t lo = 0;
    std::uint8_t hi = 0;
    GetCRC(f, static_cast<int>(f.size()), lo, hi);
    f.push_back(lo);
    f.push_back(hi);
    return f;
}

bool holdsValidFrame(const ByteArray& bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (frameLengthAt(bytes, i)) {
            return true;
        }
    }
    return false;
}

constexpr std::size_t kSampleBytes = 16;
constexpr std::size_t kMaxProbeBytes = 4096;

ByteArray sampleOf(const ByteArray& bytes) {
    return ByteArray(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(
                                                        std::min(bytes.size(), kSampleBytes)));
}

}  // namespace

std::vector<LineSettings> scanOrder(const std::vector<std::int32_t>& bauds,
                                    const std::vector<Parity>& parities,
                                    const std::vector<int>& stopBits) {
    std::vector<LineSettings> out;
    for (const auto baud : bauds) {
        for (const auto parity : parities) {
            for (const int stop : stopBits) {
                LineSettings s;
                s.baud = baud;
                s.parity = parity;
                s.stopBits = stop;
                if (std::find(out.begin(), out.end(), s) == out.end()) {
                    out.push_back(s);
                }
            }
        }
    }
    // Fast rates: every rate at one framing before the next framing. Slow rates: every framing
    // at one rate before the next, slower one, whose attempts cost twice as much.
    auto key = [](const LineSettings& s) {
        const bool slow = s.baud < 2400;
        const int framing = framingRank(s.parity, s.stopBits);
        const int rate = rateRank(s.baud);
        return std::tuple(slow, slow ? rate : framing, slow ? framing : rate, -s.baud);
    };
    std::stable_sort(out.begin(), out.end(),
                     [&](const LineSettings& a, const LineSettings& b) { return key(a) < key(b); });
    return out;
}

std::int64_t silentAttemptMs(const LineSettings& line, int allowanceMs) {
    return ceilMs(wireTimeUs(line, 8) + wireTimeUs(line, 1)) + allowanceMs;
}

ProbeResult probeOnce(Transport& transport, const Clock& clock, const LineSettings& line,
                      std::uint8_t station, std::uint16_t reg, std::uint16_t count,
                      int allowanceMs) {
    ProbeResult r;
    const ByteArray request = readRequest(station, reg, count);
    ReplyExpectation expect;
    expect.station = station;
    expect.function = 0x03;
    expect.count = count;
    expect.reg = reg;
    FrameAssembler frames(expect);

    const std::int64_t start = clock.nowMs();
    transport.flushInput();
    if (!transport.write(request)) {
        r.kind = ProbeResult::Kind::WriteFailed;
        r.elapsedMs = clock.nowMs() - start;
        return r;
    }
    const std::int64_t written = clock.nowMs();
    const std::int64_t charUs = wireTimeUs(line, 1);
    // The write may return before the request has crossed the line, or after.
    const std::int64_t firstDeadline =
        std::max(start + ceilMs(wireTimeUs(line, request.size()) + charUs),
                 written + ceilMs(charUs)) +
        allowanceMs;
    const std::int64_t replyMs = ceilMs(wireTimeUs(line, 5 + 2 * std::size_t{count}));
    std::int64_t deadline = firstDeadline;
    // Nothing that began before the request had crossed the line answers it.
    const std::int64_t leftWire = std::max(
        start + (transport.lineTimed() ? wireTimeUs(line, request.size()) / 1000 : 0), written);
    std::vector<std::pair<std::size_t, std::int64_t>> arrivals;  // stream end, clock
    auto arrivedAt = [&](std::size_t offset) {
        for (const auto& [end, ms] : arrivals) {
            if (offset < end) {
                return ms;
            }
        }
        return clock.nowMs();
    };
    FrameAssembler::State state = FrameAssembler::State::Incomplete;
    while (state == FrameAssembler::State::Incomplete) {
        ByteArray chunk;
        const auto got = transport.read(chunk, deadline);
        if (got == Transport::ReadStatus::Lost) {
            r.kind = ProbeResult::Kind::Lost;
            r.elapsedMs = clock.nowMs() - start;
            return r;
        }
        if (got == Transport::ReadStatus::Timeout) {
            break;
        }
        if (r.bytes.empty() && !chunk.empty()) {
            // Bounded once: a stream of noise cannot hold the attempt open.
            deadline = firstDeadline + replyMs + allowanceMs;
        }
        if (r.bytes.size() < kMaxProbeBytes) {
            r.bytes.insert(r.bytes.end(), chunk.begin(),
                           chunk.begin() + static_cast<std::ptrdiff_t>(std::min(
                                               chunk.size(), kMaxProbeBytes - r.bytes.size())));
        }
        const std::int64_t now = clock.nowMs();
        state = frames.feed(chunk);
        arrivals.emplace_back(frames.received(), now);
        while (state != FrameAssembler::State::Incomplete && transport.lineTimed() &&
               std::min(arrivedAt(frames.frameStart()),
                        now - wireTimeUs(line, frames.frame().size() - 1) / 1000) < leftWire) {
            state = frames.reject();
        }
        if (clock.nowMs() >= deadline) {
            break;
        }
    }
    r.elapsedMs = clock.nowMs() - start;
    for (const FrameAssembler::Sighting& s : frames.sightings()) {
        r.unasked.emplace_back(s.frame.front(), arrivedAt(s.end - 1));
    }
    if (state == FrameAssembler::State::Reply || state == FrameAssembler::State::Exception) {
        r.kind = state == FrameAssembler::State::Reply ? ProbeResult::Kind::Reply
                                                       : ProbeResult::Kind::Exception;
        r.frame = frames.frame();
        r.station = r.frame.front();
    } else if (r.bytes.empty()) {
        r.kind = ProbeResult::Kind::Silent;
    } else {
        r.kind = holdsValidFrame(r.bytes) ? ProbeResult::Kind::Traffic : ProbeResult::Kind::Garbled;
    }
    return r;
}

std::vector<std::int64_t> listenForUnasked(Transport& transport, const Clock& clock,
                                           std::uint8_t station, std::int64_t waitMs) {
    FrameAssembler frames = FrameAssembler::listener();
    std::vector<std::int64_t> times;
    std::size_t seen = 0;
    const std::int64_t end = clock.nowMs() + waitMs;
    while (times.size() < 2 && clock.nowMs() < end) {
        ByteArray chunk;
        const auto got = transport.read(chunk, end);
        if (got != Transport::ReadStatus::Data) {
            break;
        }
        frames.feed(chunk);
        for (; seen < frames.sightings().size(); ++seen) {
            if (frames.sightings()[seen].frame.front() == station) {
                times.push_back(clock.nowMs());
            }
        }
    }
    return times;
}

std::optional<std::int64_t> unaskedInterval(std::vector<std::int64_t> times) {
    std::sort(times.begin(), times.end());
    std::optional<std::int64_t> best;
    for (std::size_t i = 1; i < times.size(); ++i) {
        const std::int64_t gap = times[i] - times[i - 1];
        if (gap >= 60) {
            const std::int64_t interval = std::max<std::int64_t>(1, (gap + 50) / 100) * 100;
            best = best ? std::min(*best, interval) : interval;
        }
    }
    return best;
}

std::string ScanHint::text() const {
    const std::string at = describe(line);
    switch (kind) {
        case Kind::Garbled:
            return "something answers at " + at +
                   " but its frames are garbled: parity or stop bits may differ";
        case Kind::Traffic:
            return "valid frames at " + at +
                   " that answer none of the probes: another master on the line?";
        case Kind::Unconfirmed:
            if (exception) {
                return "station " + std::to_string(station) + " answers at " + at +
                       " with an exception: a device of another kind?";
            }
            if (addressRegister && *addressRegister != station) {
                return "station " + std::to_string(station) + " answers at " + at +
                       " but its address register reads " + std::to_string(*addressRegister) +
                       ": a device of another kind, or an address change waiting for a restart";
            }
            return "a valid reply from station " + std::to_string(station) + " at " + at +
                   " was not confirmed by a second read";
        case Kind::Noise:
            return "bytes at " + std::to_string(settings) + " of " + std::to_string(of) +
                   " settings without a valid frame: noise on the line or a device that sends "
                   "by itself";
    }
    return {};
}

ScanReport Scanner::run(const ScanOptions& options) {
    ScanReport report;
    startMs_ = clock_.nowMs();
    const auto order = scanOrder(options.bauds, options.parities, options.stopBits);
    std::int64_t perPortMs = 0;
    for (const auto& line : order) {
        perPortMs += silentAttemptMs(line, options.allowanceMs) *
                     static_cast<std::int64_t>(options.stations.size());
    }
    std::size_t planned = options.ports.size() * order.size() * options.stations.size();
    std::int64_t plannedMsLeft = perPortMs * static_cast<std::int64_t>(options.ports.size());
    for (const auto& port : options.ports) {
        if (!scanPort(options, port, report, planned, plannedMsLeft)) {
            break;
        }
    }
    report.elapsedMs = clock_.nowMs() - startMs_;
    return report;
}

namespace {

// Errors of a link often start with its own name; the report names the port already.
std::string withoutPortName(const std::string& error, const ScanPort& port) {
    for (const std::string& name : {port.name, port.device}) {
        if (!name.empty() && error.size() > name.size() + 2 &&
            error.compare(0, name.size(), name) == 0 && error.compare(name.size(), 2, ": ") == 0) {
            return error.substr(name.size() + 2);
        }
    }
    // A network address as the link spells it ("rfc2217://host:4000: ...").
    const auto scheme = error.find("://");
    const auto colon = scheme == std::string::npos ? scheme : error.find(": ", scheme);
    if (scheme != std::string::npos && colon != std::string::npos && error.find(' ') > scheme &&
        error.find(' ') == colon + 1) {
        return error.substr(colon + 2);
    }
    return error;
}

}  // namespace

bool Scanner::scanPort(const ScanOptions& options, const ScanPort& port, ScanReport& report,
                       std::size_t& planned, std::int64_t& plannedMsLeft) {
    auto order = scanOrder(options.bauds, options.parities, options.stopBits);
    const auto stations = static_cast<std::int64_t>(options.stations.size());
    auto skip = [&](const LineSettings& line) {
        planned -= options.stations.size();
        plannedMsLeft -= silentAttemptMs(line, options.allowanceMs) * stations;
    };
    auto skipAll = [&](std::size_t from) {
        for (std::size_t i = from; i < order.size(); ++i) {
            skip(order[i]);
        }
    };
    if (order.empty() || options.stations.empty()) {
        return true;
    }

    std::string error;
    std::unique_ptr<Transport> link = opener_(port, error);
    if (!link || !link->open(order.front(), error)) {
        report.problems.push_back({port.name, withoutPortName(error, port), true});
        skipAll(0);
        return true;
    }
    const bool fixed = !link->setsLineSettings();
    if (fixed) {
        skipAll(1);
        order.resize(1);
    }

    std::vector<ScanHint> lineHints;  // garbled or traffic, one per setting
    int tried = 0;
    enum class Next { Go, Stop, PortGone };
    Next next = Next::Go;

    int stalled = 0;             // settings the port took long to refuse
    std::size_t firstStall = 0;  // the problem the first of them made
    for (std::size_t i = 0; i < order.size() && next == Next::Go; ++i) {
        const LineSettings& line = order[i];
        const std::int64_t setStart = clock_.nowMs();
        if (i > 0 && !link->setLineSettings(line, error)) {
            const std::string why =
                "cannot set " + describe(line) + ": " + withoutPortName(error, port);
            skip(line);
            // A server that stopped answering makes every setting wait for it: after the
            // second such wait the port is given up, in one line.
            const bool slow = clock_.nowMs() - setStart >= kStalledSettingMs;
            if (slow && ++stalled >= 2) {
                report.problems.erase(report.problems.begin() +
                                      static_cast<std::ptrdiff_t>(firstStall));
                report.problems.push_back(
                    {port.name, "given up after 2 settings it did not take in time (" + why + ")",
                     true});
                skipAll(i + 1);
                next = Next::PortGone;
                break;
            }
            if (slow) {
                firstStall = report.problems.size();
            }
            report.problems.push_back({port.name, why, false});
            continue;
        }
        ++tried;
        bool bytesSeen = false;
        bool hinted = false;
        std::array<bool, 256> probed{};

        auto gone = [&](const ProbeResult& r) {
            if (r.kind == ProbeResult::Kind::Lost || r.kind == ProbeResult::Kind::WriteFailed) {
                report.problems.push_back({port.name,
                                           r.kind == ProbeResult::Kind::Lost
                                               ? "the link went away during the scan"
                                               : "cannot write to the port",
                                           true});
                return true;
            }
            return false;
        };
        // One probe at one station, and the confirmation of what it found.
        auto attempt = [&](int station) -> Next {
            probed[static_cast<std::size_t>(station)] = true;
            if (progress_) {
                ScanProgress p;
                p.port = &port;
                p.line = line;
                p.station = station;
                p.attempt = report.attempts;
                p.planned = planned;
                p.elapsedMs = clock_.nowMs() - startMs_;
                p.remainingMs = std::max<std::int64_t>(0, plannedMsLeft);
                p.found = report.modules.size();
                if (!progress_(p)) {
                    report.interrupted = true;
                    return Next::Stop;
                }
            }
            ++report.attempts;
            plannedMsLeft -= silentAttemptMs(line, options.allowanceMs);
            const auto st = static_cast<std::uint8_t>(station);
            const ProbeResult r = probeOnce(*link, clock_, line, st, kProbeRegister, kProbeCount,
                                            options.allowanceMs);
            if (gone(r)) {
                return Next::PortGone;
            }
            if (r.kind == ProbeResult::Kind::Silent) {
                return Next::Go;
            }
            bytesSeen = true;
            // Replies carry the module's own station, never 0.
            if (!r.answered() || r.station == 0) {
                if (!hinted) {
                    hinted = true;
                    ScanHint h;
                    h.kind = r.kind == ProbeResult::Kind::Traffic ? ScanHint::Kind::Traffic
                                                                  : ScanHint::Kind::Garbled;
                    h.port = port.name;
                    h.line = line;
                    h.sample = sampleOf(r.bytes);
                    lineHints.push_back(h);
                }
                return Next::Go;
            }
            const std::uint8_t found = r.station;
            probed[found] = true;
            // The probe reads the station address register too: a module's own reply names
            // its station twice, another master's traffic practically never does. So a reply
            // whose register disagrees (another kind of device, or an address change waiting
            // for a restart) is only a hint, however often it comes.
            const auto addressRegister = [](const ProbeResult& p) -> std::optional<int> {
                if (p.kind != ProbeResult::Kind::Reply || p.frame.size() != 9) {
                    return std::nullopt;
                }
                return (p.frame[5] << 8) | p.frame[6];
            };
            auto unconfirmed = [&](const ProbeResult& p) {
                ScanHint h;
                h.kind = ScanHint::Kind::Unconfirmed;
                h.port = port.name;
                h.line = line;
                h.station = found;
                h.addressRegister = addressRegister(p);
                h.exception = p.kind == ProbeResult::Kind::Exception;
                h.sample = sampleOf(p.frame.empty() ? p.bytes : p.frame);
                const bool known =
                    std::any_of(report.hints.begin(), report.hints.end(), [&](const ScanHint& k) {
                        return k.kind == h.kind && k.port == h.port && k.line == h.line &&
                               k.station == h.station && k.addressRegister == h.addressRegister;
                    });
                if (!known) {
                    report.hints.push_back(h);
                }
                return Next::Go;
            };
            if (addressRegister(r) != int{found}) {
                return unconfirmed(r);
            }
            auto ask = [&](std::uint16_t reg, std::uint16_t count) {
                ProbeResult c;
                for (int tries = 0; tries < 2; ++tries) {
                    c = probeOnce(*link, clock_, line, found, reg, count, options.allowanceMs);
                    if (c.answered() || gone(c)) {
                        break;
                    }
                }
                return c;
            };
            const ProbeResult confirm = ask(kProbeRegister, kProbeCount);
            if (confirm.kind == ProbeResult::Kind::Lost ||
                confirm.kind == ProbeResult::Kind::WriteFailed) {
                return Next::PortGone;
            }
            if (confirm.station != found || addressRegister(confirm) != int{found}) {
                return unconfirmed(confirm);
            }
            // A module that sends by itself: its frames look like the reply to the ID read.
            std::vector<std::int64_t> unasked;
            auto note = [&](const ProbeResult& p) {
                for (const auto& [station, ms] : p.unasked) {
                    if (station == found) {
                        unasked.push_back(ms);
                    }
                }
            };
            note(r);
            note(confirm);
            // Its auto-send switch and interval, read as two registers: a reply no frame it
            // sends by itself can be taken for.
            bool autoSends = false;
            std::optional<std::int64_t> autoSendMs;
            const ProbeResult autoRead = ask(kAutoSendRegister, 2);
            if (autoRead.kind == ProbeResult::Kind::Lost ||
                autoRead.kind == ProbeResult::Kind::WriteFailed) {
                return Next::PortGone;
            }
            note(autoRead);
            const bool autoKnown =
                autoRead.kind == ProbeResult::Kind::Reply && autoRead.frame.size() == 9;
            if (autoKnown && ((autoRead.frame[3] << 8) | autoRead.frame[4]) == 1) {
                autoSends = true;
                const int tenths = (autoRead.frame[5] << 8) | autoRead.frame[6];
                if (tenths > 0) {
                    autoSendMs = std::int64_t{tenths} * 100;
                }
            }
            if (autoSends && unasked.empty()) {
                unasked.push_back(clock_.nowMs());  // its frames are due: the ID read is checked
            }
            std::optional<std::uint16_t> id;
            std::optional<std::uint16_t> lastId;
            for (int reads = 0; reads < (unasked.empty() ? 1 : 4) && !id; ++reads) {
                const ProbeResult idRead = ask(kIdRegister, 1);
                if (idRead.kind == ProbeResult::Kind::Lost ||
                    idRead.kind == ProbeResult::Kind::WriteFailed) {
                    return Next::PortGone;
                }
                note(idRead);
                std::optional<std::uint16_t> got;
                if (idRead.kind == ProbeResult::Kind::Reply && idRead.frame.size() == 7) {
                    got = static_cast<std::uint16_t>((idRead.frame[3] << 8) | idRead.frame[4]);
                }
                // Under auto-send an ID counts once two reads agree on it.
                if (unasked.empty() || (got && got == lastId)) {
                    id = got;
                    if (unasked.empty()) {
                        break;
                    }
                }
                lastId = got;
            }
            const auto same = std::find_if(
                report.modules.begin(), report.modules.end(), [&](const FoundModule& m) {
                    return m.port == port.name && m.address == found && m.id == id;
                });
            if (same != report.modules.end()) {
                same->alsoAt.push_back(line);
                return Next::Go;
            }
            FoundModule m;
            m.port = port.name;
            m.device = port.device;
            m.line = line;
            m.address = found;
            m.id = id;
            m.lineFixed = fixed;
            if (autoKnown) {
                m.autoSends = autoSends;
                m.autoSendMs = autoSendMs;
            } else if (!unasked.empty()) {
                m.autoSends = true;
                m.autoSendMs = unaskedInterval(unasked);
                if (!m.autoSendMs) {
                    const auto more = listenForUnasked(*link, clock_, found, kListenForIntervalMs);
                    unasked.insert(unasked.end(), more.begin(), more.end());
                    m.autoSendMs = unaskedInterval(unasked);
                }
            }
            report.modules.push_back(m);
            if (found_) {
                found_(m);
            }
            return options.first || (options.stopAtId && id == options.stopAtId) ? Next::Stop
                                                                                 : Next::Go;
        };

        for (const int station : options.stations) {
            if (station < 0 || station > 255 || probed[static_cast<std::size_t>(station)]) {
                continue;
            }
            next = attempt(station);
            if (next != Next::Go) {
                break;
            }
        }
        if (next == Next::Go && options.allAddresses && bytesSeen) {
            for (int s = 1; s <= 255; ++s) {
                if (!probed[static_cast<std::size_t>(s)]) {
                    ++planned;
                    plannedMsLeft += silentAttemptMs(line, options.allowanceMs);
                }
            }
            for (int s = 1; s <= 255 && next == Next::Go; ++s) {
                if (!probed[static_cast<std::size_t>(s)]) {
                    next = attempt(s);
                }
            }
        }
        if (next != Next::Go) {
            skipAll(i + 1);
        }
    }
    link->close();

    // Bytes at most settings come from the line, not from a module at one of them.
    const auto count = static_cast<int>(lineHints.size());
    if (count >= 4 && count * 2 >= tried) {
        ScanHint h;
        h.kind = ScanHint::Kind::Noise;
        h.port = port.name;
        h.line = lineHints.front().line;
        h.settings = count;
        h.of = tried;
        h.sample = lineHints.front().sample;
        report.hints.push_back(h);
    } else {
        report.hints.insert(report.hints.end(), lineHints.begin(), lineHints.end());
    }
    return next != Next::Stop;
}
