// SPDX-License-Identifier: GPL-3.0-or-later
#include "client/moduleclient.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "protocol/codec.h"
#include "protocol/module.h"

namespace {

std::int64_t ceilMs(std::int64_t us) {
    return (us + 999) / 1000;
}

// The form of an unasked frame: a one-register read reply.
constexpr std::size_t kUnaskedBytes = mod::kOneRegisterReplyLength;

bool unaskedForm(const ByteArray& frame) {
    return frame.size() == kUnaskedBytes && frame[1] == mod::fn::Read &&
           frame[2] == kUnaskedBytes - mod::kReadReplyOverhead;
}

// The stations of the sightings when they make up every skipped byte.
std::vector<std::uint8_t> unaskedOnly(const std::vector<FrameAssembler::Sighting>& sightings,
                                      std::size_t skippedBytes) {
    std::vector<std::uint8_t> stations;
    std::size_t bytes = 0;
    for (const FrameAssembler::Sighting& s : sightings) {
        bytes += s.end - s.start;
        if (std::find(stations.begin(), stations.end(), s.frame.front()) == stations.end()) {
            stations.push_back(s.frame.front());
        }
    }
    if (bytes != skippedBytes) {
        stations.clear();
    }
    return stations;
}

// What a listen logs of the bytes it took: the first of them, bounded.
void keepSeen(ByteArray& seen, const ByteArray& chunk) {
    if (seen.size() < FrameAssembler::kKeptSkipped) {
        seen.insert(seen.end(), chunk.begin(),
                    chunk.begin() + static_cast<std::ptrdiff_t>(std::min(
                                        chunk.size(), FrameAssembler::kKeptSkipped - seen.size())));
    }
}

// Stream offsets and the clock times at which the reads that brought them returned.
class Arrivals {
  public:
    void add(std::size_t end, std::int64_t ms, bool timed) { marks_.push_back({end, ms, timed}); }
    // When the byte at offset arrived (the read that brought it returned); nullopt when that
    // read only took bytes that were already waiting, at an unknown time.
    std::optional<std::int64_t> of(std::size_t offset) const {
        for (const Mark& m : marks_) {
            if (offset < m.end) {
                return m.timed ? std::optional<std::int64_t>(m.ms) : std::nullopt;
            }
        }
        return std::nullopt;
    }

  private:
    struct Mark {
        std::size_t end;
        std::int64_t ms;
        bool timed;
    };
    std::vector<Mark> marks_;
};

}  // namespace

std::string Transaction::describe() const {
    switch (status) {
        case Status::Ok:
            return "ok";
        case Status::NoReply:
            return garbage.empty() ? "no reply" : "no valid reply";
        case Status::Exception:
            return "exception " + std::to_string(exceptionCode);
        case Status::Lost:
            return "the port went away";
        case Status::WriteFailed:
            return "cannot write to the port";
    }
    return "?";
}

std::uint16_t Transaction::value() const {
    if (reply.size() < mod::kOneRegisterReplyLength || reply[1] != mod::fn::Read) {
        return 0;
    }
    return static_cast<std::uint16_t>((reply[3] << 8) | reply[4]);
}

ModuleClient::ModuleClient(Transport& transport, const Clock& clock)
    : transport_(transport), clock_(clock) {}

void ModuleClient::setLineSettings(const LineSettings& s) {
    if (!(s == line_)) {
        // Frames at other settings tell nothing about the new ones.
        lastUnaskedMs_.reset();
        measured_ = 0;
        settled_ = false;
    }
    line_ = s;
}

int ModuleClient::byteTimeoutMs() const {
    return byteTimeoutMs_ > 0 ? byteTimeoutMs_ : transport_.defaultByteTimeoutMs();
}

std::int64_t ModuleClient::wireMs(std::size_t bytes) const {
    return ceilMs(wireTimeUs(line_, bytes));
}

int ModuleClient::timeoutFor(std::size_t requestBytes, std::size_t replyBytes) const {
    return static_cast<int>(wireMs(requestBytes + replyBytes) + kTurnaroundMs);
}

int ModuleClient::quietMs() const {
    const std::int64_t chars = ceilMs(wireTimeUs(line_, 35) / 10);  // 3.5 characters
    return static_cast<int>(std::max<std::int64_t>(chars, kMinQuietMs));
}

std::int64_t ModuleClient::toleranceMs() const {
    // The module's timer, the adapter's latency and the time the last byte takes to cross:
    // a wide allowance until unasked frames have shown how close to their interval they come.
    const std::int64_t wide = kWideToleranceMs + wireMs(1);
    if (measured_ < kFramesToTrustTiming) {
        return wide;
    }
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(measured_), kRecentFrames);
    const std::int64_t farthest = *std::max_element(offMs_.begin(), offMs_.begin() + n);
    return std::min(wide, farthest + wireMs(1) + kToleranceMarginMs);
}

void ModuleClient::sawUnasked(std::int64_t endMs) {
    if (periodMs_ && lastUnaskedMs_ && endMs > *lastUnaskedMs_) {
        // How far from its place in the interval it came (it may follow frames that were missed).
        const std::int64_t p = *periodMs_;
        const std::int64_t k = std::max<std::int64_t>(1, (endMs - *lastUnaskedMs_ + p / 2) / p);
        const std::int64_t off = std::abs(endMs - (*lastUnaskedMs_ + k * p));
        offMs_[static_cast<std::size_t>(measured_) % kRecentFrames] = off;
        ++measured_;
    }
    if (lastUnaskedMs_ && endMs > *lastUnaskedMs_) {
        const std::int64_t gap = endMs - *lastUnaskedMs_;
        // The module counts its interval in tenths of a second; a gap may span missed frames.
        const std::int64_t tenths = std::max<std::int64_t>(1, (gap + 50) / 100);
        const std::int64_t period = tenths * 100;
        // A shorter interval than the one known must show twice: one stray frame (a late
        // reply, a copy of one) does not change it.
        if (gap >= 60 && (!periodMs_ || (period < *periodMs_ && shorterPeriodMs_ == period))) {
            periodMs_ = period;
            measured_ = 0;  // measured against another interval
        } else if (gap >= 60 && period < *periodMs_) {
            shorterPeriodMs_ = period;
        }
    }
    if (!lastUnaskedMs_ || endMs > *lastUnaskedMs_) {
        lastUnaskedMs_ = endMs;
    }
    if (periodMs_ && !noticed_) {
        noticed_ = true;
        if (notice_) {
            notice_(*periodMs_);
        }
    }
}

std::optional<std::int64_t> ModuleClient::nextUnaskedAfter(std::int64_t ms) const {
    if (!periodMs_ || !lastUnaskedMs_) {
        return std::nullopt;
    }
    const std::int64_t p = *periodMs_;
    const std::int64_t k = std::max<std::int64_t>(1, (ms - *lastUnaskedMs_) / p + 1);
    return *lastUnaskedMs_ + k * p;
}

bool ModuleClient::unaskedDueAt(std::int64_t ms) const {
    if (!periodMs_ || !lastUnaskedMs_ || ms <= *lastUnaskedMs_) {
        return false;
    }
    const std::int64_t p = *periodMs_;
    const std::int64_t k = std::max<std::int64_t>(1, (ms - *lastUnaskedMs_ + p / 2) / p);
    const std::int64_t due = *lastUnaskedMs_ + k * p;
    return std::abs(ms - due) <= toleranceMs();
}

// Reads without a request out until endMs, or until the line has been quiet for quietMs()
// (quiet), or until a new unasked frame with a known time has come (untilUnasked).
ModuleClient::Wait ModuleClient::listenUntil(std::int64_t endMs, bool quiet, bool untilUnasked) {
    FrameAssembler frames = FrameAssembler::listener();
    Arrivals arrivals;
    ByteArray seen;
    std::size_t counted = 0;
    bool first = true;
    Wait result = Wait::Done;
    for (;;) {
        const std::int64_t now = clock_.nowMs();
        std::int64_t until = endMs;
        if (quiet) {
            until = std::min(endMs, anyRx_ ? std::max(now, lastRxMs_ + quietMs()) : now);
        }
        ByteArray chunk;
        const Transport::ReadStatus rs = transport_.read(chunk, until);
        if (rs == Transport::ReadStatus::Lost) {
            result = Wait::Lost;
            break;
        }
        if (rs == Transport::ReadStatus::Data) {
            const std::int64_t at = clock_.nowMs();
            // The first read may take bytes that waited in the driver for an unknown time.
            const bool timed = !first || at > now;
            lastRxMs_ = at;
            anyRx_ = true;
            keepSeen(seen, chunk);
            frames.feed(chunk);
            arrivals.add(frames.received(), at, timed);
            bool fresh = false;
            for (; counted < frames.sightings().size(); ++counted) {
                const FrameAssembler::Sighting& s = frames.sightings()[counted];
                const auto ms = arrivals.of(s.end - 1);
                countUnasked(s.frame, ms);
                fresh = fresh || ms.has_value();
            }
            first = false;
            if ((untilUnasked && fresh) || at >= endMs) {
                break;
            }
            continue;
        }
        first = false;
        if (clock_.nowMs() >= until) {
            break;
        }
    }
    if (log_ && !seen.empty()) {
        log_(Direction::Rx, seen, lastRxMs_);
    }
    return result;
}

ModuleClient::Outstanding ModuleClient::awaiting(const ReplyExpectation& expect,
                                                 std::int64_t sentMs, std::int64_t untilMs,
                                                 int timeoutMs) {
    Outstanding o;
    o.expect = expect;
    o.sentMs = sentMs;
    o.untilMs = untilMs;
    o.timeoutMs = timeoutMs;
    return o;
}

bool ModuleClient::autoSender(std::uint8_t station) const {
    return station == 0
               ? !autoSenders_.empty()
               : std::find(autoSenders_.begin(), autoSenders_.end(), station) != autoSenders_.end();
}

void ModuleClient::countUnasked(const ByteArray& frame, std::optional<std::int64_t> endMs) {
    if (unanswered_ && unanswered_->function == mod::fn::Read && unanswered_->count == 1 &&
        (unanswered_->station == 0 || unanswered_->station == frame.front())) {
        return;  // more likely the late reply to the request that got none
    }
    // A copy of a recent reply (an echoing gateway) is no frame sent unasked. A reply of the
    // temperature looks like the module's own frames, so its copies cannot be told from them.
    for (const Recent& r : recent_) {
        if (!r.temperature && r.frame == frame && endMs && *endMs > r.endMs &&
            *endMs - r.endMs <= 2 * static_cast<std::int64_t>(byteTimeoutMs())) {
            // Its station follows its replies with copies.
            Station& s = stations_[frame.front()];
            s.followBytes = s.follow == Follow::Trails && s.followBytes == 0 ? 0 : frame.size();
            s.follow = Follow::Trails;
            s.copies = true;
            return;
        }
    }
    ++unasked_;
    if (!autoSender(frame.front())) {
        autoSenders_.push_back(frame.front());
    }
    noteTemperature(frame);
    if (endMs) {
        sawUnasked(*endMs);
    }
}

int ModuleClient::learnedTimeoutMs(std::uint8_t station) const {
    int ms = 0;
    for (const auto& [st, s] : stations_) {
        if (station == 0 || st == station) {
            ms = std::max(ms, s.learnedTimeoutMs);
        }
    }
    return ms;
}

int ModuleClient::timeoutOf(const ReplyExpectation& expect, std::size_t requestBytes,
                            std::size_t replyBytes) const {
    const int base = timeoutMs_ > 0 ? timeoutMs_ : timeoutFor(requestBytes, replyBytes);
    return std::max(base, learnedTimeoutMs(expect.station));
}

void ModuleClient::lateReplyCame(std::int64_t atMs) {
    const Outstanding& o = *late_;
    if (!o.learn) {
        return;
    }
    const std::int64_t after = std::max<std::int64_t>(0, atMs - o.sentMs);
    Station& s = stations_[o.expect.station];
    const int learned =
        static_cast<int>(std::min<std::int64_t>(kMaxLearnedTimeoutMs, after + after / 2));
    s.learnedTimeoutMs = std::max(s.learnedTimeoutMs, learned);
    if (lateNotice_) {
        lateNotice_(o.expect.station, after, std::max(s.learnedTimeoutMs, o.timeoutMs));
    }
}

// Listens before a request until the line is free: a reply that may still come has had its
// window (lateUntilMs, ended early by that reply); where a frame that follows the last reply
// could pass for the next one (watch: the next reply's form), no such frame has come for the
// byte timeout; and the line has been quiet for quietMs() after whole frames or for the byte
// timeout after bytes that may be part of one. capMs bounds it all on a line that never falls
// quiet. followBytes: set when frames followed, to the length of the copies of the reply among
// them, or 0 for frames of another kind.
ModuleClient::Wait ModuleClient::drain(std::int64_t lateUntilMs, const ReplyExpectation* watch,
                                       const LastReply* followed, std::int64_t capMs,
                                       std::optional<std::size_t>& followBytes) {
    FrameAssembler frames = FrameAssembler::listener();
    std::optional<FrameAssembler> late;
    if (late_) {
        late.emplace(late_->expect);
    }
    std::optional<FrameAssembler> follow;
    std::int64_t followedMs = 0;  // the last reply or the last frame that followed it
    if (watch != nullptr && followed != nullptr) {
        follow.emplace(*watch);
        followedMs = followed->endMs;
    }
    // Stream offsets of late replies and copies of the reply: not frames sent unasked.
    std::vector<std::size_t> notUnasked;
    bool lateCame = false;
    std::vector<std::pair<ByteArray, std::int64_t>> lateFrames;  // and when each came
    std::int64_t lateFollowedUntil = 0;  // a copy of a late reply may come until then
    Arrivals arrivals;
    ByteArray seen;
    std::size_t counted = 0;
    std::size_t frameEnd = 0;  // one past the last whole frame, as a stream offset
    bool inFrame = endedInFrame_;
    bool first = true;
    Wait result = Wait::Done;
    const int byteTimeout = byteTimeoutMs();
    for (;;) {
        const std::int64_t now = clock_.nowMs();
        std::int64_t until =
            anyRx_ ? std::max(now, lastRxMs_ + (inFrame ? byteTimeout : quietMs())) : now;
        if (!lateCame || !late_->endsAtReply) {
            until = std::max(until, lateUntilMs);
        }
        until = std::max(until, lateFollowedUntil);
        if (follow) {
            until = std::max(until, followedMs + byteTimeout);
        }
        until = std::min(until, capMs);
        ByteArray chunk;
        const Transport::ReadStatus rs = transport_.read(chunk, until);
        if (rs == Transport::ReadStatus::Lost) {
            result = Wait::Lost;
            break;
        }
        if (rs != Transport::ReadStatus::Data) {
            first = false;
            if (clock_.nowMs() >= until) {
                break;
            }
            continue;
        }
        const std::int64_t at = clock_.nowMs();
        // The first read may take bytes that waited in the driver for an unknown time.
        const bool timed = !first || at > now;
        first = false;
        lastRxMs_ = at;
        anyRx_ = true;
        keepSeen(seen, chunk);
        frames.feed(chunk);
        arrivals.add(frames.received(), at, timed);
        // Every late reply (one per attempt that missed its timeout) and its copies.
        for (FrameAssembler::State st = late ? late->feed(chunk)
                                             : FrameAssembler::State::Incomplete;
             st != FrameAssembler::State::Incomplete; st = late->reject()) {
            const std::size_t end = late->frameStart() + late->frame().size();
            frameEnd = std::max(frameEnd, end);
            notUnasked.push_back(late->frameStart());
            const std::int64_t lateAt = arrivals.of(end - 1).value_or(at);
            // The same late frame again after a pause: its station sends copies (unless it
            // has the form of the module's own frames).
            const bool ownForm = late_->expect.reg == kUnaskedRegister &&
                                 late_->expect.function == mod::fn::Read &&
                                 late_->expect.count == 1;
            for (const auto& [frame, ms] : ownForm ? decltype(lateFrames){} : lateFrames) {
                if (frame == late->frame() && lateAt - wireMs(frame.size()) - ms > quietMs()) {
                    followBytes = followBytes.value_or(frame.size());
                }
            }
            lateFrames.emplace_back(late->frame(), lateAt);
            if (!late_->suspect.empty() && late->frame() != late_->suspect &&
                late->frame().size() == late_->suspect.size()) {
                // The reply came behind the frame taken for it: that was the module's own.
                countUnasked(late_->suspect, late_->suspectMs);
                late_->suspect.clear();
            }
            if (!lateCame) {
                lateCame = true;
                lateSeen_ = true;
                lateReplyCame(lateAt);
            }
            if (stations_[late_->expect.station].follow != Follow::None) {
                lateFollowedUntil = std::max(lateFollowedUntil, lateAt + byteTimeout);
            }
        }
        for (FrameAssembler::State st = follow ? follow->feed(chunk)
                                               : FrameAssembler::State::Incomplete;
             st != FrameAssembler::State::Incomplete; st = follow->reject()) {
            const std::size_t end = follow->frameStart() + follow->frame().size();
            const auto ms = arrivals.of(end - 1);
            // A copy of the reply after a pause (an echoing gateway, or the reply to an
            // earlier attempt); right behind the reply, it is the reply that a frame of the
            // module's own went ahead of.
            const bool copy = !followed->temperature && follow->frame() == followed->frame && ms &&
                              *ms - wireMs(follow->frame().size()) - followed->endMs > quietMs();
            if (!copy && ms && autoSender(follow->frame().front()) && periodMs_ &&
                unaskedDueAt(*ms)) {
                continue;  // the module's auto-send
            }
            frameEnd = std::max(frameEnd, end);
            followedMs = ms.value_or(at);
            if (copy) {
                notUnasked.push_back(follow->frameStart());
                followBytes = followBytes.value_or(follow->frame().size());
            } else if (std::find(notUnasked.begin(), notUnasked.end(), follow->frameStart()) ==
                       notUnasked.end()) {
                followBytes = 0;  // some frame of its own: any form
            }
        }
        for (; counted < frames.sightings().size(); ++counted) {
            const FrameAssembler::Sighting& s = frames.sightings()[counted];
            frameEnd = std::max(frameEnd, s.end);
            if (std::find(notUnasked.begin(), notUnasked.end(), s.start) == notUnasked.end()) {
                countUnasked(s.frame, arrivals.of(s.end - 1));
            }
        }
        inFrame = frames.received() > frameEnd;
        if (at >= capMs) {
            break;
        }
    }
    if (log_ && !seen.empty()) {
        log_(Direction::Rx, seen, lastRxMs_);
    }
    return result;
}

ModuleClient::Wait ModuleClient::settle(const ReplyExpectation& next, std::size_t requestBytes,
                                        std::size_t replyBytes) {
    const std::int64_t now = clock_.nowMs();
    // A frame of the module's own that follows its replies could pass for the next reply:
    // where it could, the line must have been free of such frames for the byte timeout.
    Station* watched = nullptr;
    for (auto& [st, s] : stations_) {
        if ((next.station == 0 || next.station == st) && s.last &&
            (watched == nullptr || s.last->endMs > watched->last->endMs)) {
            watched = &s;
        }
    }
    // A copy has the length of the reply it copies; frames of another kind any length.
    if (watched != nullptr &&
        !(watched->follow == Follow::Unknown ||
          (watched->follow == Follow::Trails &&
           (watched->followBytes == 0 || watched->last->frame.size() == replyBytes)))) {
        watched->last.reset();  // nothing that follows it can pass for this reply
        watched = nullptr;
    }
    if (settled_ && !late_ && watched == nullptr) {
        return Wait::Done;
    }
    const std::int64_t lateUntil = late_ ? late_->untilMs : 0;
    const std::int64_t watchUntil = watched != nullptr ? watched->last->endMs + byteTimeoutMs() : 0;
    const std::int64_t cap = std::max({now, lateUntil, watchUntil}) +
                             timeoutOf(next, requestBytes, replyBytes) + byteTimeoutMs();
    std::optional<std::size_t> followBytes;
    const bool lateSeenBefore = lateSeen_;
    lateSeen_ = false;
    const Wait w = drain(lateUntil, watched != nullptr ? &next : nullptr,
                         watched != nullptr ? &*watched->last : nullptr, cap, followBytes);
    const bool lateHere = lateSeen_;
    lateSeen_ = lateSeenBefore || lateHere;
    if (watched != nullptr) {
        if (followBytes) {
            // Once frames of another kind have followed, any form is waited for.
            const bool anyForm = watched->follow == Follow::Trails && watched->followBytes == 0;
            watched->follow = Follow::Trails;
            watched->followBytes = anyForm ? 0 : *followBytes;
            watched->copies = watched->copies || *followBytes != 0;
        } else if (!watched->copies && w == Wait::Done && watched->last->endedExchange &&
                   watched->last->exchange == exchanges_ && !lateHere) {
            // Seen from the reply on, with nothing sent or come late meanwhile: nothing
            // follows it.
            watched->follow = Follow::None;
        }
        watched->last.reset();
    }
    late_.reset();
    settled_ = w == Wait::Done;
    endedInFrame_ = false;
    return w;
}

ModuleClient::Wait ModuleClient::placeAfterUnasked(std::size_t requestBytes,
                                                   std::size_t replyBytes) {
    if (unasked_ == 0) {
        return Wait::Done;
    }
    if ((!periodMs_ || !lastUnaskedMs_) && !learned_) {
        // Once: listen long enough for the module's next frames to show its interval.
        learned_ = true;
        const std::int64_t end = clock_.nowMs() + kLearnIntervalMs;
        while (!periodMs_ && clock_.nowMs() < end) {
            if (listenUntil(end, false, true) == Wait::Lost) {
                return Wait::Lost;
            }
        }
        if (!periodMs_ && !noticed_) {
            noticed_ = true;
            if (notice_) {
                notice_(std::nullopt);
            }
        }
    }
    const std::int64_t now = clock_.nowMs();
    const auto next = nextUnaskedAfter(now - toleranceMs());
    if (!next) {
        return Wait::Done;
    }
    const std::int64_t tol = toleranceMs();
    const std::int64_t window =
        latencyMs_ ? *latencyMs_ : wireMs(requestBytes + replyBytes) + kPlacementAllowanceMs;
    // The next unasked frame begins about its own wire time before its last byte.
    if (now + window + tol < *next - wireMs(kUnaskedBytes)) {
        return Wait::Done;
    }
    // The reply would meet it: wait for it and go right after it.
    return listenUntil(*next + tol + wireMs(kUnaskedBytes), false, true);
}

void ModuleClient::finish() {
    // The latest reply of a station whose replies are followed by copies.
    const LastReply* trailed = nullptr;
    for (const auto& [st, s] : stations_) {
        if (s.follow == Follow::Trails && s.last && s.last->frame.size() > mod::kExceptionLength &&
            (trailed == nullptr || s.last->endMs > trailed->endMs)) {
            trailed = &*s.last;
        }
    }
    const bool slow = late_ && late_->learn && learnedTimeoutMs(late_->expect.station) > 0;
    if (trailed == nullptr && !slow) {
        return;
    }
    ReplyExpectation next;
    if (trailed != nullptr) {
        // A frame of the last reply's form.
        const ByteArray& f = trailed->frame;
        next.station = f[0];
        next.function = f[1];
        next.count = static_cast<std::uint16_t>(f[2] / 2);
        next.reg = static_cast<std::uint16_t>(f[2] << 8 | f[3]);
    } else {
        next = late_->expect;
    }
    settle(next, 8, FrameAssembler::replyLength(next));
}

Transaction ModuleClient::readRegisters(std::uint8_t station, std::uint16_t reg,
                                        std::uint16_t count) {
    const ByteArray request = {station,
                               mod::fn::Read,
                               static_cast<std::uint8_t>(reg >> 8),
                               static_cast<std::uint8_t>(reg & 0xFF),
                               static_cast<std::uint8_t>(count >> 8),
                               static_cast<std::uint8_t>(count & 0xFF)};
    ReplyExpectation expect;
    expect.station = station;
    expect.function = mod::fn::Read;
    expect.count = count;
    expect.reg = reg;
    return transact(request, expect);
}

Transaction ModuleClient::writeRegister(std::uint8_t station, std::uint16_t reg,
                                        std::uint16_t value) {
    const ByteArray request = {station,
                               mod::fn::Write,
                               static_cast<std::uint8_t>(reg >> 8),
                               static_cast<std::uint8_t>(reg & 0xFF),
                               static_cast<std::uint8_t>(value >> 8),
                               static_cast<std::uint8_t>(value & 0xFF)};
    ReplyExpectation expect;
    expect.station = station;
    expect.function = mod::fn::Write;
    expect.reg = reg;
    return transact(request, expect);
}

void ModuleClient::noteTemperature(const ByteArray& frame) {
    if (unaskedForm(frame)) {
        temperature_[frame.front()] = static_cast<std::int16_t>((frame[3] << 8) | frame[4]);
    }
}

bool ModuleClient::knowsTemperature(std::uint8_t station) const {
    return station == 0 ? !temperature_.empty() : temperature_.count(station) != 0;
}

bool ModuleClient::nearTemperature(std::uint8_t station, std::uint16_t value) const {
    const auto v = static_cast<std::int16_t>(value);
    for (const auto& [from, tenths] : temperature_) {
        if ((station == 0 || from == station) && std::abs(v - tenths) <= kNearTemperature) {
            return true;
        }
    }
    return false;
}

Transaction ModuleClient::transact(const ByteArray& requestWithoutCrc,
                                   const ReplyExpectation& expect) {
    Transaction t = exchange(requestWithoutCrc, expect);
    const bool oneRegister = expect.function == mod::fn::Read && expect.count == 1;
    if (!t.ok() || !oneRegister) {
        return t;
    }
    if (expect.reg == kUnaskedRegister) {
        noteTemperature(t.reply);
        return t;
    }
    // An unasked frame that began just after the request had left carries the temperature:
    // a value near it counts once a second read agrees.
    int reads = 1;
    int attempts = t.attempts;
    while (nearTemperature(expect.station, t.value()) && reads < 3) {
        // The real reply may still be on its way behind the module's own frame: dropped.
        settled_ = false;
        if (!late_) {
            late_ = awaiting(expect, t.sentMs, clock_.nowMs(), 0);
            late_->learn = false;
        }
        late_->suspect = t.reply;
        late_->suspectMs = t.doneMs;
        lateSeen_ = false;
        Transaction again = exchange(requestWithoutCrc, expect);
        if (again.ok() && !lateSeen_) {
            // The reply to the read before never came: this may be it, and the reply to
            // this read may still come.
            const std::size_t replyBytes = FrameAssembler::replyLength(expect);
            const int timeout = timeoutOf(expect, again.request.size(), replyBytes);
            const std::int64_t until = again.sentMs + kLateTimeouts * timeout;
            if (!late_ || late_->untilMs < until) {
                late_ = awaiting(expect, again.sentMs, until, timeout);
            }
            settled_ = false;
        }
        ++reads;
        attempts += again.attempts;
        again.attempts = attempts;
        // Two reads agree only where the second cannot be a frame of the module's own: it
        // is not known to send by itself, or sends less often than the interval can show, or
        // none of its frames was due.
        const bool own =
            autoSender(expect.station) && (periodMs_ ? unaskedDueAt(again.doneMs) : !learned_);
        if (!again.ok() || (again.value() == t.value() && !own)) {
            return again;
        }
        t = std::move(again);
    }
    if (reads == 3 && nearTemperature(expect.station, t.value())) {
        // No two reads agreed: nothing is taken.
        t.status = Transaction::Status::NoReply;
        t.reply.clear();
    }
    return t;
}

Transaction ModuleClient::exchange(const ByteArray& requestWithoutCrc,
                                   const ReplyExpectation& expect) {
    Transaction t;
    t.request = tm60e::frame::withCrc(requestWithoutCrc);

    const std::size_t replyBytes = FrameAssembler::replyLength(expect);
    const int byteTimeout = byteTimeoutMs();
    const bool replyLooksUnasked = expect.function == mod::fn::Read && expect.count == 1;
    // Bytes that come before the request has crossed the line answer something else.
    const std::int64_t requestWire =
        transport_.lineTimed() ? wireTimeUs(line_, t.request.size()) / 1000 : 0;

    int repeats = 0;  // attempts repeated because a reply could not be told from an unasked frame
    for (int attempt = 0; attempt <= std::max(retries_, 0) + repeats; ++attempt) {
        t.attempts = attempt + 1;
        t.garbage.clear();
        t.garbageBytes = 0;
        t.onlyUnaskedFrom.clear();
        if (settle(expect, t.request.size(), replyBytes) == Wait::Lost ||
            placeAfterUnasked(t.request.size(), replyBytes) == Wait::Lost) {
            t.status = Transaction::Status::Lost;
            return t;
        }
        transport_.flushInput();
        ++exchanges_;
        t.sentMs = clock_.nowMs();
        if (!transport_.write(t.request)) {
            t.status =
                transport_.isOpen() ? Transaction::Status::WriteFailed : Transaction::Status::Lost;
            return t;
        }
        const std::int64_t leftWire = std::max(t.sentMs + requestWire, clock_.nowMs());
        if (log_) {
            log_(Direction::Tx, t.request, t.sentMs);
        }
        settled_ = false;
        // Learnt from a late reply, the timeout may have grown since the last attempt.
        const int timeout = timeoutOf(expect, t.request.size(), replyBytes);
        const std::int64_t deadline = t.sentMs + timeout;
        FrameAssembler frames(expect);
        Arrivals arrivals;
        std::int64_t lastRx = t.sentMs;
        bool ambiguous = false;
        std::optional<ByteArray> fallback;
        std::int64_t fallbackMs = 0;
        FrameAssembler::State st = FrameAssembler::State::Incomplete;
        for (;;) {
            std::int64_t until = deadline;
            if (frames.partial()) {
                // A frame that began in time gets its remaining bytes and a pause after each.
                const auto began = arrivals.of(frames.frameStart());
                if (began && *began <= deadline) {
                    until = std::max(deadline, lastRx + wireMs(frames.missing()) + byteTimeout);
                }
            }
            ByteArray chunk;
            const Transport::ReadStatus rs = transport_.read(chunk, until);
            if (rs == Transport::ReadStatus::Lost) {
                t.status = Transaction::Status::Lost;
                t.garbage = frames.skipped();
                t.garbageBytes = frames.skippedCount();
                return t;
            }
            if (rs == Transport::ReadStatus::Data) {
                lastRx = clock_.nowMs();
                lastRxMs_ = lastRx;
                anyRx_ = true;
                if (lastRx < leftWire) {
                    frames.setEarliestStart(frames.received() + chunk.size());
                }
                st = frames.feed(chunk);
                arrivals.add(frames.received(), lastRx, true);
                while (st != FrameAssembler::State::Incomplete) {
                    // A frame's first byte came no later than its last byte's arrival less
                    // the time the others take on the line.
                    const std::size_t length = frames.frame().size();
                    const std::int64_t firstByte =
                        std::min(arrivals.of(frames.frameStart()).value_or(lastRx),
                                 lastRx - wireTimeUs(line_, length - 1) / 1000);
                    if (transport_.lineTimed() && firstByte < leftWire) {
                        st = frames.reject();  // it began before the request had left
                        continue;
                    }
                    const bool couldBeUnasked = st == FrameAssembler::State::Reply &&
                                                replyLooksUnasked && unaskedForm(frames.frame());
                    if (couldBeUnasked && expect.reg != kUnaskedRegister &&
                        autoSender(expect.station) && knowsTemperature(expect.station)) {
                        // The module sends by itself, and its own frames carry the temperature:
                        // a frame with another value is the reply, whenever it comes. One with the
                        // temperature is most likely the module's own; it is taken only if nothing
                        // else comes, and never when one of the module's frames was due.
                        const ByteArray& f = frames.frame();
                        if (!nearTemperature(expect.station,
                                             static_cast<std::uint16_t>(f[3] << 8 | f[4]))) {
                            break;
                        }
                        if (periodMs_ && unaskedDueAt(lastRx)) {
                            ambiguous = true;
                        } else {
                            fallback = f;
                            fallbackMs = lastRx;
                        }
                        st = frames.reject();
                        continue;
                    }
                    // Only a station that sends by itself can be mistaken for doing so.
                    if (couldBeUnasked && autoSender(frames.frame().front()) &&
                        unaskedDueAt(lastRx)) {
                        // Could be the module's own frame as well as the reply: not taken.
                        ambiguous = true;
                        st = frames.reject();
                        continue;
                    }
                    break;
                }
                if (st == FrameAssembler::State::Incomplete) {
                    continue;
                }
                break;
            }
            if (clock_.nowMs() >= until) {
                break;
            }
        }
        for (const FrameAssembler::Sighting& s : frames.sightings()) {
            countUnasked(s.frame, arrivals.of(s.end - 1));
        }
        t.garbage = frames.skipped();
        t.garbageBytes = frames.skippedCount();
        t.onlyUnaskedFrom = unaskedOnly(frames.sightings(), t.garbageBytes);
        if (st != FrameAssembler::State::Incomplete || fallback) {
            const bool fromFallback = st == FrameAssembler::State::Incomplete;
            t.doneMs = fromFallback ? fallbackMs : lastRx;
            t.reply = fromFallback ? *fallback : frames.frame();
            if (fromFallback) {
                st = FrameAssembler::State::Reply;
            }
            if (log_) {
                if (!t.garbage.empty()) {
                    log_(Direction::Rx, t.garbage, t.doneMs);
                }
                log_(Direction::Rx, t.reply, t.doneMs);
            }
            // Bytes behind the reply may be the start of something more.
            settled_ = frames.received() == frames.frameStart() + t.reply.size();
            endedInFrame_ = !settled_;
            stations_[t.reply.front()].last =
                LastReply{t.reply, t.doneMs, !fromFallback && settled_, exchanges_,
                          expect.function == mod::fn::Read && expect.reg == kUnaskedRegister &&
                              expect.count == 1};
            unanswered_.reset();
            recent_[recentNext_++ % recent_.size()] =
                Recent{t.reply, t.doneMs,
                       expect.function == mod::fn::Read && expect.reg == kUnaskedRegister &&
                           expect.count == 1};
            if (attempt > 0) {
                // The reply may have answered an earlier attempt: this one's may still come.
                late_ = awaiting(expect, t.sentMs, t.sentMs + kLateTimeouts * timeout, timeout);
                late_->endsAtReply = false;
            }
            if (st == FrameAssembler::State::Exception) {
                t.status = Transaction::Status::Exception;
                t.exceptionCode = frames.exceptionCode();
            } else {
                t.status = Transaction::Status::Ok;
                latencyMs_ = t.doneMs - t.sentMs;
            }
            return t;
        }
        t.status = Transaction::Status::NoReply;
        if (log_ && !t.garbage.empty()) {
            log_(Direction::Rx, t.garbage, lastRx);
        }
        // Its reply may still come: nothing else goes out meanwhile, and what comes is late.
        // The retry goes after one more timeout (a reply later than that lands in the
        // retry's own window); anything else only when no reply can come any more.
        const bool last =
            attempt == std::max(retries_, 0) + repeats && !(ambiguous && repeats < kMaxRepeats);
        late_ = awaiting(expect, t.sentMs,
                         last ? t.sentMs + kLateTimeouts * timeout : deadline + timeout, timeout);
        // After the last of several attempts, each may still bring its reply.
        late_->endsAtReply = !last || attempt == 0;
        unanswered_ = expect;
        endedInFrame_ = frames.partial();
        if (ambiguous && repeats < kMaxRepeats) {
            ++repeats;
        }
    }
    return t;
}
