// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>

#include "line/linesettings.h"
#include "platform/types.h"

// A byte link to the module's line: a local serial device, or a network port. One request and
// its reply at a time; nothing here knows frames.
class Transport {
  public:
    enum class ReadStatus {
        Data,     // at least one byte was appended
        Timeout,  // the deadline passed with nothing received
        Lost,     // the link is gone (device unplugged, connection closed); stays so
    };

    virtual ~Transport() = default;

    // Opens the link at these settings. False with a one-line reason in error (busy, permission
    // denied, not a terminal, refused, ...). A link that cannot set line settings (raw TCP)
    // opens anyway and says so through setsLineSettings().
    virtual bool open(const LineSettings& settings, std::string& error) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // New settings on an open link (a scan steps through them).
    virtual bool setLineSettings(const LineSettings& settings, std::string& error) = 0;
    // False when the line settings are the far end's own and cannot be set (raw TCP).
    virtual bool setsLineSettings() const { return true; }

    // Writes all of data and returns once it has been handed to the line; false on failure.
    virtual bool write(const ByteArray& data) = 0;
    // Waits until at least one byte has arrived or the clock reaches deadlineMs (the Clock the
    // transport was made with), appending whatever arrived to out. Returns at once with the
    // bytes already there. Never busy-waits.
    virtual ReadStatus read(ByteArray& out, std::int64_t deadlineMs) = 0;
    // Drops bytes received and not yet read.
    virtual void flushInput() = 0;

    // True when a request takes its time on a serial line after write() returned, so no reply
    // can begin before that (false where a network lies in between).
    virtual bool lineTimed() const { return true; }
    // Longest pause inside a frame that a link of this kind is given by default.
    virtual int defaultByteTimeoutMs() const { return kLineByteTimeoutMs; }
    // USB adapters deliver in bursts (16 ms latency timers), device servers and radio links
    // pause for tens of milliseconds; networks longer.
    static constexpr int kLineByteTimeoutMs = 250;
    static constexpr int kNetworkByteTimeoutMs = 1000;

    // What the user named ("/dev/ttyUSB0", "rfc2217://host:2001"), for messages.
    virtual std::string name() const = 0;
};

// Another's open link, lent: every call goes to it but close(), so the lender keeps it. Opening
// it sets the line where the link is open already.
class BorrowedTransport final : public Transport {
  public:
    explicit BorrowedTransport(Transport& link) : link_(link) {}
    bool open(const LineSettings& s, std::string& e) override {
        return link_.isOpen() ? link_.setLineSettings(s, e) : link_.open(s, e);
    }
    void close() override {}
    bool isOpen() const override { return link_.isOpen(); }
    bool setLineSettings(const LineSettings& s, std::string& e) override {
        return link_.setLineSettings(s, e);
    }
    bool setsLineSettings() const override { return link_.setsLineSettings(); }
    bool write(const ByteArray& d) override { return link_.write(d); }
    ReadStatus read(ByteArray& out, std::int64_t deadlineMs) override {
        return link_.read(out, deadlineMs);
    }
    void flushInput() override { link_.flushInput(); }
    bool lineTimed() const override { return link_.lineTimed(); }
    int defaultByteTimeoutMs() const override { return link_.defaultByteTimeoutMs(); }
    std::string name() const override { return link_.name(); }

  private:
    Transport& link_;
};

// A Transport with the controls a terminal program has over its port beyond a request and
// its reply: opening without setting the line, flow control, modem lines, writes that stop at
// a timeout, and the rate the line really runs at. The window's serial library stands on it.
class PortLink : public Transport {
  public:
    enum class Flow { None, Hardware, Software };

    // Opens the link leaving the line as the device or server has it; set it after.
    virtual bool openAsIs(std::string& error) = 0;
    virtual bool setFlow(Flow flow) = 0;
    virtual bool setDtr(bool on) = 0;
    virtual bool setRts(bool on) = 0;
    // The rate the line runs at as the driver holds it or the server confirmed it; -1 when
    // nothing tells (closed, raw TCP).
    virtual std::int32_t lineRate() = 0;
    // Hands as much of data to the line as goes within the write timeout: the bytes handed
    // over, or -1 when none went because the link failed.
    virtual int writeSome(const std::uint8_t* data, std::size_t size) = 0;
    virtual void setWriteTimeoutMs(int ms) = 0;
};
