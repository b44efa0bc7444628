// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <string>

#include "line/telnetcodec.h"
#include "line/transport.h"
#include "platform/clock.h"

class NetLink;

// A Transport to a serial device server: rfc2217://HOST:PORT sets the line through the server
// (each setting confirmed by it), tcp://HOST:PORT carries raw bytes on the server's own line
// settings: open() and setLineSettings() then set nothing, and setsLineSettings() says so.
//
// Waits use real time on the socket; the clock tells when a read's deadline has come. A
// connection the server closes or that breaks reads as Lost, like a device pulled out.
class NetTransport final : public PortLink {
  public:
    // name is what the user wrote; address the same, parsed.
    NetTransport(std::string name, NetAddress address, const Clock& clock);
    // On a link that is already open (connected ahead, in a thread of its own).
    NetTransport(std::string name, std::unique_ptr<NetLink> link, const Clock& clock);
    ~NetTransport() override;

    bool open(const LineSettings& settings, std::string& error) override;
    void close() override;
    bool isOpen() const override;
    bool setLineSettings(const LineSettings& settings, std::string& error) override;
    bool setsLineSettings() const override;
    bool write(const ByteArray& data) override;
    ReadStatus read(ByteArray& out, std::int64_t deadlineMs) override;
    void flushInput() override;
    std::string name() const override { return name_; }
    bool lineTimed() const override { return false; }
    int defaultByteTimeoutMs() const override { return kNetworkByteTimeoutMs; }

    bool openAsIs(std::string& error) override;
    bool setFlow(Flow flow) override;
    bool setDtr(bool on) override;
    bool setRts(bool on) override;
    // Only a rate the server confirmed; a raw TCP line's rate is not known here.
    std::int32_t lineRate() override;
    // All of data or -1: a connection takes every byte or has failed.
    int writeSome(const std::uint8_t* data, std::size_t size) override;
    void setWriteTimeoutMs(int ms) override { writeTimeoutMs_ = ms; }

    const NetAddress& address() const;

    // A write waits at most this long for the bytes to leave, unless set otherwise.
    static constexpr int kWriteTimeoutMs = 2000;

  private:
    std::string name_;
    const Clock& clock_;
    std::unique_ptr<NetLink> link_;
    int writeTimeoutMs_ = kWriteTimeoutMs;
};
