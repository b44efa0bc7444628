// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "client/frameassembler.h"
#include "line/transport.h"
#include "platform/clock.h"
#include "platform/types.h"

// One transaction: request frame out, reply frame in, checked by length, CRC, station and
// function (and, for 06, the echoed register).
//
// Each attempt: where the line may still carry bytes of an earlier exchange (an attempt that
// got no valid reply, bytes after a reply), wait until it has been quiet for quietMs(); then
// flushInput, write, and read until the reply is complete or the response timeout passes. A
// frame that has started by then is given its remaining bytes' wire time plus the byte timeout
// after each byte that arrives, so pauses inside a frame (USB adapters, device servers, radio
// links) do not lose it. Retries follow NoReply only, never an exception, a lost link or a
// failed write.
//
// Auto-send: frames in the form of a one-register read reply that answer nothing (a frame
// whose first byte arrived before the request had left the wire, frames while waiting for
// quiet, a second such frame) are the module sending by itself. Once two have been seen, their
// interval is known: a request whose reply window would reach the next one waits for it and
// goes right after it, and a reply-form frame that arrives when an unasked one is due is not
// taken: the attempt goes on, and repeats if nothing else comes. An unasked frame that began
// just after the request had left cannot be told from the reply by its time; it carries the
// temperature, so a one-register value near the temperature seen counts only once a second
// read agrees. Never guessed.
//
// Time stamps: sentMs is read just before the request is written, doneMs when the read that
// completed the reply returned, both on the injected Clock; the traffic log gets TX with
// sentMs, RX of the accepted frame with doneMs, and RX of the bytes that made no valid frame
// (noise, a broken reply, unasked frames) at the end of their attempt.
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
    // Bytes that made no valid frame on the last attempt: the first of them (bounded), and
    // how many there were in all.
    ByteArray garbage;
    std::size_t garbageBytes = 0;
    // When those bytes were all whole frames in the form a module sends unasked (other
    // stations on a bus, or the module's own): their stations, each once, in order of arrival.
    // Empty when anything else came.
    std::vector<std::uint8_t> onlyUnaskedFrom;
    int attempts = 0;
    std::int64_t sentMs = 0;  // clock when the request was written (last attempt)
    std::int64_t doneMs = 0;  // clock when the reply was complete

    bool ok() const { return status == Status::Ok; }
    // The status in words, for messages: "ok", "no reply", "exception 2", ...
    std::string describe() const;
    // 03 with one register: its value.
    std::uint16_t value() const;
};

class ModuleClient {
  public:
    enum class Direction { Tx, Rx };
    using TrafficLog = std::function<void(Direction, const ByteArray&, std::int64_t ms)>;
    // Once per client, when unasked frames have shown their interval (ms), or have come too
    // seldom to show it (nullopt).
    using AutoSendNotice = std::function<void(std::optional<std::int64_t> intervalMs)>;
    // A reply came after its timeout (afterMs from the request) and was dropped; the station's
    // timeout is timeoutMs from now on.
    using LateNotice =
        std::function<void(std::uint8_t station, std::int64_t afterMs, int timeoutMs)>;

    ModuleClient(Transport& transport, const Clock& clock);

    // The rate and framing the default timeout is computed for; set when the line changes.
    void setLineSettings(const LineSettings& s);
    const LineSettings& lineSettings() const { return line_; }
    // 0: wire time of request and expected reply plus the turnaround allowance.
    void setTimeoutMs(int ms) { timeoutMs_ = ms; }
    // Longest pause between two bytes of a started frame; 0: the transport's default.
    void setByteTimeoutMs(int ms) { byteTimeoutMs_ = ms; }
    int byteTimeoutMs() const;
    // Extra attempts after one that got no valid reply (not after an exception).
    void setRetries(int n) { retries_ = n; }
    void setTrafficLog(TrafficLog log) { log_ = std::move(log); }
    void setAutoSendNotice(AutoSendNotice notice) { notice_ = std::move(notice); }
    void setLateNotice(LateNotice notice) { lateNotice_ = std::move(notice); }

    Transaction readRegisters(std::uint8_t station, std::uint16_t reg, std::uint16_t count = 1);
    Transaction writeRegister(std::uint8_t station, std::uint16_t reg, std::uint16_t value);
    // Any request without its CRC; expect tells what the reply must be.
    Transaction transact(const ByteArray& requestWithoutCrc, const ReplyExpectation& expect);
    // Before the port is closed: waits for what a module has shown it still sends after the
    // last exchange (a copy of its reply, a reply it gives late), so that the next program on
    // the port does not take it for its answer.
    void finish();

    // The timeout a transaction of this request/reply length gets at the current settings.
    int timeoutFor(std::size_t requestBytes, std::size_t replyBytes) const;
    // The timeout learnt for a station from its late replies; 0 while none came.
    int learnedTimeoutMs(std::uint8_t station) const;
    // Silence that tells the line is free before a retry: 3.5 characters, at least
    // kMinQuietMs (a USB adapter delivers in bursts a few ms apart).
    int quietMs() const;

    // Unasked frames seen so far, and their interval once two have shown it.
    int unaskedFrames() const { return unasked_; }
    std::optional<std::int64_t> autoSendIntervalMs() const { return periodMs_; }

    // Added to the wire time of request and reply for the module's turnaround and the
    // adapter's latency. At 9600 a silent module is reported after 2 x ~223 ms.
    static constexpr int kTurnaroundMs = 200;
    static constexpr int kMinQuietMs = 20;
    // A late reply lengthens its station's timeout to half as much again as it took, at most
    // this.
    static constexpr int kMaxLearnedTimeoutMs = 2000;
    // A reply is taken for late up to this many timeouts after its request; nothing else is
    // sent before then.
    static constexpr int kLateTimeouts = 3;
    // How long a client that has seen one unasked frame listens for the next, once, to learn
    // the interval.
    static constexpr int kLearnIntervalMs = 2200;
    // How far an unasked frame may come from its place in the interval, until frames have
    // shown how precisely this module keeps it (then: the farthest of the recent ones plus a
    // margin for the clock's steps and our own reads; one read held up by a busy machine
    // widens it for a while, not for good). Requests keep this far from the frames due.
    static constexpr int kWideToleranceMs = 20;
    static constexpr int kToleranceMarginMs = 2;
    static constexpr int kFramesToTrustTiming = 3;
    static constexpr std::size_t kRecentFrames = 10;
    // Reply window assumed before a reply has been seen, beyond the wire time.
    static constexpr int kPlacementAllowanceMs = 30;
    // Attempts added, beyond the retries, when a reply could not be told from an unasked frame.
    static constexpr int kMaxRepeats = 3;
    // Unasked frames carry this register (the temperature); a read of another register whose
    // value lies this close to it (tenths) is read again to be sure.
    static constexpr std::uint16_t kUnaskedRegister = 0x0000;
    static constexpr int kNearTemperature = 10;

  private:
    enum class Wait { Done, Lost };
    // Whether a station sends a frame of its own soon after each reply.
    enum class Follow { Unknown, None, Trails };
    struct LastReply {
        ByteArray frame;
        std::int64_t endMs = 0;
        // The exchange ended with it, and none came after: what followed it is still on the
        // line to be seen.
        bool endedExchange = true;
        std::uint64_t exchange = 0;
        // A read of the register the module's own frames carry: a frame like it that follows
        // may be one of those as well as a copy.
        bool temperature = false;
    };
    struct Station {
        int learnedTimeoutMs = 0;
        Follow follow = Follow::Unknown;
        std::size_t followBytes = 0;    // the length of the copy that follows; 0: frames of any
        std::optional<LastReply> last;  // its last reply, until a request to it looked behind it
        bool copies = false;            // it has sent a copy of a reply: it is watched for good
    };
    // A request whose reply may still come: nothing else is sent before untilMs.
    struct Outstanding {
        ReplyExpectation expect;
        std::int64_t sentMs = 0;
        std::int64_t untilMs = 0;
        int timeoutMs = 0;  // the one it had
        bool learn = true;  // a reply in the window was late (not one overtaken by another)
        // The window ends with the reply; not where several may come.
        bool endsAtReply = true;
        // A frame taken for the reply that may have been the module's own; a reply behind it
        // with another value shows that it was.
        ByteArray suspect;
        std::int64_t suspectMs = 0;
    };

    Transaction exchange(const ByteArray& requestWithoutCrc, const ReplyExpectation& expect);
    int timeoutOf(const ReplyExpectation& expect, std::size_t requestBytes,
                  std::size_t replyBytes) const;
    static Outstanding awaiting(const ReplyExpectation& expect, std::int64_t sentMs,
                                std::int64_t untilMs, int timeoutMs);
    bool autoSender(std::uint8_t station) const;
    void countUnasked(const ByteArray& frame, std::optional<std::int64_t> endMs);
    Wait drain(std::int64_t lateUntilMs, const ReplyExpectation* watch, const LastReply* followed,
               std::int64_t capMs, std::optional<std::size_t>& followBytes);
    void lateReplyCame(std::int64_t atMs);
    void noteTemperature(const ByteArray& frame);
    bool knowsTemperature(std::uint8_t station) const;
    bool nearTemperature(std::uint8_t station, std::uint16_t value) const;
    Wait settle(const ReplyExpectation& next, std::size_t requestBytes, std::size_t replyBytes);
    Wait placeAfterUnasked(std::size_t requestBytes, std::size_t replyBytes);
    Wait listenUntil(std::int64_t endMs, bool quiet, bool untilUnasked);
    void sawUnasked(std::int64_t endMs);
    // When an unasked frame is due around ms (its last byte), within the tolerance.
    bool unaskedDueAt(std::int64_t ms) const;
    std::optional<std::int64_t> nextUnaskedAfter(std::int64_t ms) const;
    std::int64_t toleranceMs() const;
    std::int64_t wireMs(std::size_t bytes) const;

    Transport& transport_;
    const Clock& clock_;
    LineSettings line_;
    int timeoutMs_ = 0;
    int byteTimeoutMs_ = 0;
    int retries_ = 1;
    TrafficLog log_;
    AutoSendNotice notice_;

    bool settled_ = false;  // the last exchange ended clean: nothing can be on its way
    // How long the line must be quiet before a request when it was not settled: the byte
    // timeout after bytes that may be part of a frame, quietMs() after whole frames.
    bool endedInFrame_ = false;
    std::optional<Outstanding> late_;
    std::optional<ReplyExpectation> unanswered_;  // the last request, when it got no reply
    bool lateSeen_ = false;        // a late reply came while the line was last settled
    std::uint64_t exchanges_ = 0;  // requests written
    // The last replies, to know their copies.
    struct Recent {
        ByteArray frame;
        std::int64_t endMs = 0;
        bool temperature = false;  // a read of the register the module's own frames carry
    };
    std::array<Recent, 4> recent_{};
    std::size_t recentNext_ = 0;
    std::map<std::uint8_t, Station> stations_;
    // Stations seen sending frames unasked.
    std::vector<std::uint8_t> autoSenders_;
    LateNotice lateNotice_;
    std::int64_t lastRxMs_ = 0;
    bool anyRx_ = false;
    // Unasked frames: how many, the end of the last one, the interval when known.
    int unasked_ = 0;
    std::optional<std::int64_t> lastUnaskedMs_;
    std::optional<std::int64_t> periodMs_;
    std::optional<std::int64_t> shorterPeriodMs_;  // seen once
    bool learned_ = false;
    // Unasked frames measured against the known interval, and how far from its place each of
    // the last kRecentFrames came.
    int measured_ = 0;
    std::array<std::int64_t, kRecentFrames> offMs_{};  // the last ones, in a ring
    bool noticed_ = false;
    std::optional<std::int64_t> latencyMs_;  // request to complete reply, last time
    // The temperature by station, as read or as its unasked frames carried it, in tenths.
    std::map<std::uint8_t, std::int16_t> temperature_;
};
