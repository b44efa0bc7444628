// SPDX-License-Identifier: GPL-3.0-or-later
#include "client/moduleclient.h"

#include <algorithm>

#include "protocol/codec.h"

namespace {

std::int64_t ceilMs(std::int64_t us) {
    return (us + 999) / 1000;
}

}  // namespace

std::uint16_t Transaction::value() const {
    if (reply.size() < 7 || reply[1] != 0x03) {
        return 0;
    }
    return static_cast<std::uint16_t>((reply[3] << 8) | reply[4]);
}

ModuleClient::ModuleClient(Transport& transport, const Clock& clock)
    : transport_(transport), clock_(clock) {}

int ModuleClient::timeoutFor(std::size_t requestBytes, std::size_t replyBytes) const {
    const std::int64_t wire = ceilMs(wireTimeUs(line_, requestBytes + replyBytes));
    return static_cast<int>(wire + kTurnaroundMs);
}

int ModuleClient::silenceMs() const {
    const std::int64_t chars = ceilMs(wireTimeUs(line_, 35) / 10);  // 3.5 characters
    return static_cast<int>(std::max<std::int64_t>(chars, kMinSilenceMs));
}

Transaction ModuleClient::readRegisters(std::uint8_t station, std::uint16_t reg,
                                        std::uint16_t count) {
    const ByteArray request = {station,
                               0x03,
                               static_cast<std::uint8_t>(reg >> 8),
                               static_cast<std::uint8_t>(reg & 0xFF),
                               static_cast<std::uint8_t>(count >> 8),
                               static_cast<std::uint8_t>(count & 0xFF)};
    ReplyExpectation expect;
    expect.station = station;
    expect.function = 0x03;
    expect.count = count;
    expect.reg = reg;
    return transact(request, expect);
}

Transaction ModuleClient::writeRegister(std::uint8_t station, std::uint16_t reg,
                                        std::uint16_t value) {
    const ByteArray request = {station,
                               0x06,
                               static_cast<std::uint8_t>(reg >> 8),
                               static_cast<std::uint8_t>(reg & 0xFF),
                               static_cast<std::uint8_t>(value >> 8),
                               static_cast<std::uint8_t>(value & 0xFF)};
    ReplyExpectation expect;
    expect.station = station;
    expect.function = 0x06;
    expect.reg = reg;
    return transact(request, expect);
}

Transaction ModuleClient::transact(const ByteArray& requestWithoutCrc,
                                   const ReplyExpectation& expect) {
    Transaction t;
    t.request = requestWithoutCrc;
    std::uint8_t lo = 0;
    std::uint8_t hi = 0;
    GetCRC(t.request, static_cast<int>(t.request.size()), lo, hi);
    t.request.push_back(lo);
    t.request.push_back(hi);

    const std::size_t replyBytes = FrameAssembler::replyLength(expect);
    const int timeout = timeoutMs_ > 0 ? timeoutMs_ : timeoutFor(t.request.size(), replyBytes);
    const int silence = silenceMs();
    const std::int64_t replyWire = ceilMs(wireTimeUs(line_, replyBytes));

    for (int attempt = 0; attempt <= std::max(retries_, 0); ++attempt) {
        t.attempts = attempt + 1;
        t.garbage.clear();
        transport_.flushInput();
        t.sentMs = clock_.nowMs();
        if (!transport_.write(t.request)) {
            t.status =
                transport_.isOpen() ? Transaction::Status::WriteFailed : Transaction::Status::Lost;
            return t;
        }
        if (log_) {
            log_(Direction::Tx, t.request, t.sentMs);
        }
        const std::int64_t deadline = t.sentMs + timeout;
        // A frame that has started by the deadline may take its wire time to finish.
        const std::int64_t hardEnd = deadline + replyWire + silence;
        FrameAssembler frames(expect);
        std::int64_t lastRx = t.sentMs;
        ByteArray chunk;
        for (;;) {
            const std::int64_t until =
                frames.partial() ? std::min(lastRx + silence, hardEnd) : deadline;
            chunk.clear();
            const Transport::ReadStatus rs = transport_.read(chunk, until);
            if (rs == Transport::ReadStatus::Lost) {
                t.status = Transaction::Status::Lost;
                t.garbage = frames.skipped();
                return t;
            }
            if (rs == Transport::ReadStatus::Data) {
                lastRx = clock_.nowMs();
                const FrameAssembler::State st = frames.feed(chunk);
                if (st == FrameAssembler::State::Incomplete) {
                    continue;
                }
                t.doneMs = lastRx;
                t.reply = frames.frame();
                t.garbage = frames.skipped();
                if (log_) {
                    if (!t.garbage.empty()) {
                        log_(Direction::Rx, t.garbage, t.doneMs);
                    }
                    log_(Direction::Rx, t.reply, t.doneMs);
                }
                if (st == FrameAssembler::State::Exception) {
                    t.status = Transaction::Status::Exception;
                    t.exceptionCode = frames.exceptionCode();
                } else {
                    t.status = Transaction::Status::Ok;
                }
                return t;
            }
            if (clock_.nowMs() >= until) {
                break;
            }
        }
        t.status = Transaction::Status::NoReply;
        t.garbage = frames.skipped();
        if (log_ && !t.garbage.empty()) {
            log_(Direction::Rx, t.garbage, lastRx);
        }
    }
    return t;
}
