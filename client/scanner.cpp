// SPDX-License-Identifier: GPL-3.0-or-later
#include "client/scanner.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <tuple>

#include "client/frameassembler.h"
#include "client/portsweep.h"
#include "protocol/codec.h"

namespace module = tm60e::module;

namespace {

// Rates by how often modules are found at them; rates not listed come after, fastest first.
constexpr std::array<std::int32_t, 11> kRateRank = {9600, 19200, 38400, 57600, 115200, 4800,
                                                    2400, 56000, 1200,  600,   300};

// A rate missing from the table gets 11, the table's size, one past the last listed index, so it
// sorts behind the listed rates of its group. Unlisted rates therefore tie here, and the last
// element of scanOrder's key decides between them.
int rateRank(std::int32_t baud) {
    const auto it = std::find(kRateRank.begin(), kRateRank.end(), baud);
    return it == kRateRank.end() ? static_cast<int>(kRateRank.size())
                                 : static_cast<int>(it - kRateRank.begin());
}

// Ranks run from 0 to 5: 8N1 is 0, 8E1 is 1, 8O1 is 2, and the same parities with two stop bits
// are 3 to 5. Stop bits outweigh parity, so both parities are tried with one stop bit before a
// second stop bit is tried at all.
int framingRank(Parity p, int stopBits) {
    const int parity = p == Parity::None ? 0 : p == Parity::Even ? 1 : 2;
    return (stopBits == 1 ? 0 : 3) + parity;
}

// Rounds up so that a wait never ends before the wire time it stands for: 1001 us becomes 2 ms,
// while exactly 1000 us stays 1 ms.
std::int64_t ceilMs(std::int64_t us) {
    return (us + 999) / 1000;
}

// Tries every offset because noise or the tail of another frame may come before a valid one. The
// caller passes a capped buffer, which bounds the work.
bool holdsValidFrame(const ByteArray& bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (frameLengthAt(bytes, i)) {
            return true;
        }
    }
    return false;
}

constexpr std::size_t kMaxProbeBytes = 4096;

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
                // Compares whole settings, so a rate, parity or stop bit count listed twice adds
                // no second attempt.
                if (std::find(out.begin(), out.end(), s) == out.end()) {
                    out.push_back(s);
                }
            }
        }
    }
    // Fast rates: every rate at one framing before the next framing. Slow rates: every framing
    // at one rate before the next, slower one, whose attempts cost twice as much.
    auto key = [](const LineSettings& s) {
        // The tuple is compared left to right. 9600 8N1 gives (false, 0, 0, -9600) and 19200 8N1
        // gives (false, 0, 1, -19200), both ahead of 9600 8E1 with (false, 1, 0, -9600). Below
        // 2400 the middle two swap: 1200 8O2 gives (true, 8, 5, -1200) and still precedes 600 8N1
        // with (true, 9, 0, -600). The negated rate puts the faster of two unlisted rates first.
        const bool slow = s.baud < 2400;
        const int framing = framingRank(s.parity, s.stopBits);
        const int rate = rateRank(s.baud);
        return std::tuple(slow, slow ? rate : framing, slow ? framing : rate, -s.baud);
    };
    std::stable_sort(out.begin(), out.end(),
                     [&](const LineSettings& a, const LineSettings& b) { return key(a) < key(b); });
    return out;
}

// The same sum as the start-based term of probeWindow's firstByte, rounded once in the same way.
// Keep the two in step, or the remaining time reported drifts from what silent probes take.
std::int64_t silentAttemptMs(const LineSettings& line, int allowanceMs) {
    return ceilMs(wireTimeUs(line, module::kRequestLength) + wireTimeUs(line, 1)) + allowanceMs;
}

std::optional<int> adapterLatencyMs(const std::string& device, const std::string& ttyClass) {
    namespace fs = std::filesystem;
    // With an error code canonical does not throw. When the path cannot be resolved, the last
    // component of the name as given is used instead.
    std::error_code ec;
    // /dev/serial/by-id/... names the device by a link.
    const fs::path real = fs::canonical(device, ec);
    const std::string name = (ec ? fs::path(device) : real).filename().string();
    if (name.empty()) {
        return std::nullopt;
    }
    // Only USB serial drivers have the file: on the usb-serial port the tty's device names,
    // or beside it.
    const fs::path tty = fs::path(ttyClass) / name / "device";
    // The ".." must stay in the path: the system applies it after following the "device" link, so
    // it names the parent of the link's target. Normalising the path as text would lead back to
    // the tty's own directory.
    for (const fs::path& file : {tty / "latency_timer", tty / ".." / "latency_timer"}) {
        std::ifstream in(file);
        int ms = -1;
        // A missing file, text that is no number or a value outside 0 to 1000 moves on to the next
        // candidate; if neither gives a usable one, the result is empty.
        if (in >> ms && ms >= 0 && ms <= 1000) {
            return ms;
        }
    }
    return std::nullopt;
}

// A negative linkMs counts as 0. An adapter latency of 16 ms gives an allowance of 26 ms, and a
// link that adds nothing gives 10 ms.
Allowance allowanceFor(Allowance::Source source, int linkMs) {
    Allowance a;
    a.source = source;
    a.linkMs = std::max(0, linkMs);
    a.ms = std::max(kMinAllowanceMs, a.linkMs + kTurnaroundMarginMs);
    return a;
}

namespace {

// When a probe's reply may come: its first byte by firstByte, its last by lastByte; nothing that
// began before leftWire (the request still crossing the line) answers it.
struct ProbeWindow {
    std::int64_t firstByte = 0;
    std::int64_t lastByte = 0;
    std::int64_t leftWire = 0;
};

// Takes the clock both before and after the write, since either can be the later bound. With 8 ms
// for the request, 1 ms per character, an allowance of 30 and start at 0, a write that returns at
// once gives firstByte 39; one that returns at 12 gives 43.
ProbeWindow probeWindow(const Transport& transport, const LineSettings& line,
                        std::size_t requestBytes, std::uint16_t count, int allowanceMs,
                        std::int64_t start, std::int64_t written) {
    ProbeWindow w;
    const std::int64_t charUs = wireTimeUs(line, 1);
    // The write may return before the request has crossed the line, or after.
    w.firstByte = std::max(start + ceilMs(wireTimeUs(line, requestBytes) + charUs),
                           written + ceilMs(charUs)) +
                  allowanceMs;
    w.lastByte =
        w.firstByte + ceilMs(wireTimeUs(line, module::readReplyLength(count))) + allowanceMs;
    // The wire time is rounded down here, unlike the deadlines, so that rounding cannot make a
    // prompt reply look as if it began too early. Without line timing only the return of the write
    // counts.
    w.leftWire = std::max(
        start + (transport.lineTimed() ? wireTimeUs(line, requestBytes) / 1000 : 0), written);
    return w;
}

// The bytes of one probe as they arrive: which frame among them can be its reply, and when
// each part came.
class ProbeReader {
  public:
    ProbeReader(const Clock& clock, const LineSettings& line, const ReplyExpectation& expect,
                std::int64_t leftWire, bool lineTimed)
        : clock_(clock),
          line_(line),
          expect_(expect),
          frames_(expect),
          leftWire_(leftWire),
          lineTimed_(lineTimed) {}

    // A chunk that came just now; a frame that must have begun before the request had left
    // is no reply to it.
    FrameAssembler::State take(const ByteArray& chunk) {
        const std::int64_t now = clock_.nowMs();
        FrameAssembler::State state = frames_.feed(chunk);
        // Recorded before the loop below, because arrivedAt looks the offsets up in this list; a
        // chunk not yet listed would be taken as arriving now.
        arrivals_.emplace_back(frames_.received(), now);
        // A frame handed over in one late chunk seems to begin now, so its start is also reckoned
        // back from its length. With 9 bytes at 1 ms each, complete at 20, it began at 12 at the
        // latest, and a leftWire of 13 rejects it. Rejecting may bring up another complete frame
        // from bytes already held, hence the loop.
        while (state != FrameAssembler::State::Incomplete && lineTimed_ &&
               std::min(arrivedAt(frames_.frameStart()),
                        now - wireTimeUs(line_, frames_.frame().size() - 1) / 1000) < leftWire_) {
            state = frames_.reject();
        }
        return state;
    }

    // While a frame that may still be the reply has begun: the clock time of its first byte
    // and how many bytes it still needs.
    std::optional<std::pair<std::int64_t, std::size_t>> started() const {
        if (!frames_.partial()) {
            return std::nullopt;
        }
        return std::pair{arrivedAt(frames_.frameStart()), frames_.missing()};
    }

    // Everything that came is the beginning of a reply, which stopped short.
    bool cutShort() const {
        return frames_.partial() && frames_.frameStart() == 0 &&
               frames_.received() < FrameAssembler::replyLength(expect_);
    }

    // What the probe saw, from everything taken (r.bytes holds it).
    void finish(ProbeResult& r) const {
        for (const FrameAssembler::Sighting& s : frames_.sightings()) {
            r.unasked.emplace_back(s.frame.front(), arrivedAt(s.end - 1));
        }
        const FrameAssembler::State state = frames_.state();
        if (state == FrameAssembler::State::Reply || state == FrameAssembler::State::Exception) {
            r.kind = state == FrameAssembler::State::Reply ? ProbeResult::Kind::Reply
                                                           : ProbeResult::Kind::Exception;
            r.frame = frames_.frame();
            r.station = r.frame.front();
        } else if (r.bytes.empty()) {
            r.kind = ProbeResult::Kind::Silent;
        } else {
            r.kind =
                holdsValidFrame(r.bytes) ? ProbeResult::Kind::Traffic : ProbeResult::Kind::Garbled;
        }
    }

  private:
    // The clock time the byte at this stream offset came.
    std::int64_t arrivedAt(std::size_t offset) const {
        for (const auto& [end, ms] : arrivals_) {
            if (offset < end) {
                return ms;
            }
        }
        return clock_.nowMs();
    }

    const Clock& clock_;
    const LineSettings& line_;
    ReplyExpectation expect_;
    FrameAssembler frames_;
    std::int64_t leftWire_;
    bool lineTimed_;
    std::vector<std::pair<std::size_t, std::int64_t>> arrivals_;  // stream end, clock
};

// Caps only what is stored for the result; the reader is still given the whole chunk. With 4090
// bytes held, a chunk of 10 adds 6.
void keepBytes(ByteArray& bytes, const ByteArray& chunk) {
    if (bytes.size() < kMaxProbeBytes) {
        bytes.insert(bytes.end(), chunk.begin(),
                     chunk.begin() + static_cast<std::ptrdiff_t>(
                                         std::min(chunk.size(), kMaxProbeBytes - bytes.size())));
    }
}

}  // namespace

ProbeResult probeOnce(Transport& transport, const Clock& clock, const LineSettings& line,
                      std::uint8_t station, std::uint16_t reg, std::uint16_t count, int allowanceMs,
                      int byteTimeoutMs) {
    ProbeResult r;
    const ByteArray request = tm60e::frame::readRequest(station, reg, count);
    const std::int64_t start = clock.nowMs();
    // Must come before the write: bytes left from an earlier probe would otherwise be read as part
    // of this one.
    transport.flushInput();
    if (!transport.write(request)) {
        r.kind = ProbeResult::Kind::WriteFailed;
        r.elapsedMs = clock.nowMs() - start;
        return r;
    }
    const ProbeWindow window =
        probeWindow(transport, line, request.size(), count, allowanceMs, start, clock.nowMs());
    ReplyExpectation expect;
    expect.station = station;
    expect.function = module::fn::Read;
    expect.count = count;
    expect.reg = reg;
    ProbeReader reader(clock, line, expect, window.leftWire, transport.lineTimed());
    const int byteTimeout = byteTimeoutMs > 0 ? byteTimeoutMs : transport.defaultByteTimeoutMs();
    std::int64_t deadline = window.firstByte;
    std::int64_t lastRx = start;
    FrameAssembler::State state = FrameAssembler::State::Incomplete;
    while (state == FrameAssembler::State::Incomplete) {
        std::int64_t until = deadline;
        // Only a frame that began in time is waited for, so a stream of noise cannot hold the
        // attempt open.
        if (const auto began = reader.started(); began && began->first <= deadline) {
            // With the deadline at 60, the last byte at 58, 5 bytes missing at 1 ms each and a
            // byte timeout of 20, the wait runs to 83. It is worked out anew after each chunk and
            // is never shorter than the deadline.
            until =
                std::max(deadline, lastRx + ceilMs(wireTimeUs(line, began->second)) + byteTimeout);
        }
        if (clock.nowMs() >= until) {
            break;
        }
        ByteArray chunk;
        const auto got = transport.read(chunk, until);
        if (got == Transport::ReadStatus::Lost) {
            r.kind = ProbeResult::Kind::Lost;
            r.elapsedMs = clock.nowMs() - start;
            return r;
        }
        if (got == Transport::ReadStatus::Timeout) {
            break;
        }
        lastRx = clock.nowMs();
        // Has to run before keepBytes, since empty r.bytes is what marks the first data. The
        // deadline moves this once only, so later bytes do not push it further.
        if (r.bytes.empty() && !chunk.empty()) {
            deadline = window.lastByte;
        }
        keepBytes(r.bytes, chunk);
        state = reader.take(chunk);
    }
    r.elapsedMs = clock.nowMs() - start;
    r.cutShort = reader.cutShort();
    reader.finish(r);
    return r;
}

// The count of sightings already looked at carries over between chunks, so each frame is counted
// once. Frames of other stations are passed over, and a timeout or a lost link ends the wait with
// whatever was gathered.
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

// Sorts its own copy, so times gathered from several reads may come in any order. The smallest gap
// wins because a missed frame doubles a gap. Gaps under 60 ms, such as 0 between frames of one
// chunk, are ignored; 1960 rounds to 2000 and 1040 to 1000. Fewer than two times give no interval.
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
            if (cutShort) {
                return "a reply began at " + at + " but did not end within the allowance of " +
                       std::to_string(allowanceMs) +
                       " ms: a slow adapter or device server? Try a larger --allowance (or "
                       "--byte-timeout)";
            }
            return "something answers at " + at +
                   " but its frames are garbled: parity or stop bits may differ";
        case Kind::Traffic:
            return "valid frames at " + at +
                   " that answer none of the probes: another master on the line?";
        case Kind::Unconfirmed:
            // The exception is tested first, then an address register that was read and differs
            // from the station; the general wording is left for everything else.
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
    ScanContext scan{clock_, options, progress_, found_, clock_.nowMs(), report};
    const auto order = scanOrder(options.bauds, options.parities, options.stopBits);
    // An estimate made before any port is open, so without a given allowance it uses the default.
    // With the default lists, 11 rates, 3 parities and 2 stop bits make 66 settings, so two ports
    // and one station plan 132 attempts.
    std::int64_t perPortMs = 0;
    for (const auto& line : order) {
        perPortMs += silentAttemptMs(line, options.allowanceMs.value_or(kDefaultAllowanceMs)) *
                     static_cast<std::int64_t>(options.stations.size());
    }
    scan.planned = options.ports.size() * order.size() * options.stations.size();
    scan.plannedMsLeft = perPortMs * static_cast<std::int64_t>(options.ports.size());
    for (const auto& port : options.ports) {
        // A false return ends the whole scan, not just this port, yet the elapsed time is still
        // set and the report keeps what was found so far.
        if (!PortSweep(scan, port).run(opener_)) {
            break;
        }
    }
    report.elapsedMs = clock_.nowMs() - scan.startMs;
    return report;
}
