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
    std::int64_t sentMs = 0;    // clock when the request was written (last attempt)
    std::int64_t doneMs = 0;    // clock when the reply was complete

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

private:
    Transport& transport_;
    const Clock& clock_;
    LineSettings line_;
    int timeoutMs_ = 0;
    int retries_ = 1;
    TrafficLog log_;
};
