// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "line/telnetcodec.h"
#include "platform/types.h"

// A serial line behind a device server: a TCP connection that speaks Telnet with the com-port
// option (rfc2217://), or carries the line's bytes as they are (tcp://).
//
// A plain non-blocking socket: no event loop, no network library to load. Every call runs on
// the caller's thread and returns by itself: read() never waits, the others wait on the socket
// for a bounded time; between calls the system holds what arrives. Small segments go at once
// (no Nagle) and are acknowledged at once (no delayed ACK), so a server that holds its next
// segment for our ACK never waits. A connection the far end closes, or that breaks, leaves
// the link lost: bytes already received can still be read, then every call fails until
// close().
class NetLink {
  public:
    static constexpr int kConnectTimeoutMs = 3000;
    static constexpr int kAnswerTimeoutMs = 2000;
    // Data received and not read; beyond it the oldest bytes are dropped and counted, as a
    // line's receiver overruns: a peer that floods never holds more than this of ours.
    static constexpr std::size_t kMaxBuffered = 64 * 1024;
    // Bytes waiting to leave; what would go past it (Telnet answers to a peer that sends
    // requests and never reads) is dropped and counted.
    static constexpr std::size_t kMaxUnsent = 64 * 1024;

    explicit NetLink(NetAddress address);
    ~NetLink();
    NetLink(const NetLink&) = delete;
    NetLink& operator=(const NetLink&) = delete;

    // Connects, waiting at most connectMs; on rfc2217 then agrees the com-port option with the
    // server. False with a one-line reason (refused, unreachable, no answer, no RFC 2217).
    // answerMs bounds the wait for the server's Telnet answers on rfc2217.
    bool open(std::string& error, int connectMs = kConnectTimeoutMs,
              int answerMs = kAnswerTimeoutMs);
    void close();
    bool isOpen() const;
    bool lost() const { return lost_; }
    const NetAddress& address() const { return address_; }
    // False on tcp://: the line settings are the server's own.
    bool setsLine() const { return address_.kind == NetAddress::Kind::Rfc2217; }

    // Asks the server for these settings and waits until it has confirmed every one of them.
    // False with the reason when it answers other values, does not answer in time, or the
    // link cannot set a line at all (tcp://).
    bool setLine(const rfc2217::Line& line, std::string& error, int waitMs = kAnswerTimeoutMs);
    // What the server last confirmed; none before the first setLine() that succeeded.
    const std::optional<rfc2217::Line>& confirmedLine() const { return confirmed_; }
    // SET-CONTROL (flow control, DTR, RTS), not waited for: device servers in front of RS-485
    // often drive those lines themselves and answer what they do, not what was asked.
    bool control(std::uint8_t value);
    // Drops the bytes received and not read; on rfc2217 the server also drops what it holds
    // (PURGE-DATA).
    void purge(std::uint8_t what = rfc2217::PURGE_BOTH);
    // Drops the data bytes received and not read, here only; how many there were.
    std::size_t dropInput();

    // Hands data to the connection, waiting at most timeoutMs for it to leave this machine.
    // The number of bytes sent (all of them), or -1 when the link is lost or the bytes have
    // not left in time (a peer that does not read); those may still leave later.
    int write(const std::uint8_t* data, int len, int timeoutMs);
    // Never waits: data bytes received, 0 when none, -1 once the link is lost and drained.
    int read(std::uint8_t* buf, int len);
    // Waits at most ms for data (or the loss of the link); true when data can be read.
    bool waitForData(int ms);

    // What the server reported last (NOTIFY-LINESTATE, NOTIFY-MODEMSTATE), 0 before.
    std::uint8_t lineState() const { return lineState_; }
    std::uint8_t modemState() const { return modemState_; }
    // The server's signature, when it sent one.
    const std::string& serverSignature() const { return signature_; }

    // Since open(): data bytes dropped past kMaxBuffered, and bytes of our own Telnet traffic
    // (answers, settings) dropped past kMaxUnsent.
    std::uint64_t droppedReceived() const { return droppedReceived_; }
    std::uint64_t droppedSent() const { return droppedSent_; }
    // Our own bytes waiting for the peer to take them; never over kMaxUnsent.
    std::size_t unsent() const { return tx_.size(); }

  private:
    struct Answers {
        std::optional<std::uint32_t> baud;
        std::optional<std::uint8_t> dataBits;
        std::optional<std::uint8_t> parity;
        std::optional<std::uint8_t> stop;
    };

    // Sends what waits and takes what arrived, without waiting; the bytes taken.
    std::size_t pump();
    void flushOut();
    bool waitForInput(int ms);
    void handleMessages();
    void sendRaw(const ByteArray& bytes);
    void trimReceived();
    void quickAck();
    // Bytes the kernel holds for the connection and has not sent yet (0 when unknown).
    std::int64_t unsentInKernel() const;

    NetAddress address_;
    int fd_ = -1;
    ByteArray tx_;  // wire bytes the system has not taken yet
    std::unique_ptr<TelnetCodec> codec_;
    ByteArray rx_;
    std::size_t rxStart_ = 0;  // rx_ before this index has been read
    bool lost_ = false;
    Answers answers_;
    std::optional<rfc2217::Line> confirmed_;
    std::uint8_t lineState_ = 0;
    std::uint8_t modemState_ = 0;
    std::string signature_;
    std::uint64_t droppedReceived_ = 0;
    std::uint64_t droppedSent_ = 0;
};
