// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "client/clock.h"
#include "client/frameassembler.h"
#include "client/transport.h"
#include "platform/types.h"

// One transaction: request frame out, reply frame in, checked by length, CRC, station and
// function (and, for 06, the echoed register).
//
// Each attempt: flushInput (a late reply to an earlier request is dropped), write, then read
// until the reply is complete, the response timeout passes, or a started frame is followed by
// a silence (silenceMs()): then the attempt ends as invalid and is retried. Bytes that are no
// possible start of the reply (another station, noise) do not start that silence; the attempt
// then waits for the timeout. A frame still arriving at the timeout gets the time it needs on
// the wire. Retries follow NoReply only, never an exception, a lost link or a failed write.
//
// Time stamps: sentMs is read just before the request is written, doneMs when the read that
// completed the reply returned, both on the injected Clock; the traffic log gets TX with
// sentMs, RX of the accepted frame with doneMs, and RX of the bytes that made no valid frame
// (noise, a broken reply) at the end of their attempt.
struct Transaction {
    enum class Status {
        Ok,         // reply holds the valid reply
        NoReply,    // nothing valid before the timeout, on every attempt
        Exception,  // the module answered with an exception; exceptionCode says which
        Lost,       // the link went away
        WriteFailed,
    };
    Status status = Status::NoReply;
    ByteArray request;  // with its CRC
    ByteArray reply;    // the accepted frame, with its CRC
    std::uint8_t exceptionCode = 0;
    ByteArray garbage;  // bytes that made no valid frame on the last attempt
    int attempts = 0;
    std::int64_t sentMs = 0;  // clock when the request was written (last attempt)
    std::int64_t doneMs = 0;  // clock when the reply was complete

    bool ok() const { return status == Status::Ok; }
    // 03 with one register: its value.
    std::uint16_t value() const;
};

class ModuleClient {
  public:
    enum class Direction { Tx, Rx };
    using TrafficLog = std::function<void(Direction, const ByteArray&, std::int64_t ms)>;

    ModuleClient(Transport& transport, const Clock& clock);

    // The rate and framing the default timeout is computed for; set when the line changes.
    void setLineSettings(const LineSettings& s) { line_ = s; }
    const LineSettings& lineSettings() const { return line_; }
    // 0: wire time of request and expected reply plus the turnaround allowance.
    void setTimeoutMs(int ms) { timeoutMs_ = ms; }
    // Extra attempts after one that got no valid reply (not after an exception).
    void setRetries(int n) { retries_ = n; }
    void setTrafficLog(TrafficLog log) { log_ = std::move(log); }

    Transaction readRegisters(std::uint8_t station, std::uint16_t reg, std::uint16_t count = 1);
    Transaction writeRegister(std::uint8_t station, std::uint16_t reg, std::uint16_t value);
    // Any request without its CRC; expect tells what the reply must be.
    Transaction transact(const ByteArray& requestWithoutCrc, const ReplyExpectation& expect);

    // The timeout a transaction of this request/reply length gets at the current settings.
    int timeoutFor(std::size_t requestBytes, std::size_t replyBytes) const;
    // Silence after a started frame that ends the attempt: 3.5 characters, at least
    // kMinSilenceMs (USB adapters deliver in bursts with gaps of a few ms).
    int silenceMs() const;

    // Added to the wire time of request and reply for the module's turnaround and the
    // adapter's latency. At 9600 a silent module is reported after 2 x ~223 ms.
    static constexpr int kTurnaroundMs = 200;
    static constexpr int kMinSilenceMs = 20;

  private:
    Transport& transport_;
    const Clock& clock_;
    LineSettings line_;
    int timeoutMs_ = 0;
    int retries_ = 1;
    TrafficLog log_;
};
