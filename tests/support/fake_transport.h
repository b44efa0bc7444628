// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "line/transport.h"
#include "platform/types.h"
#include "tests/support/fake_clock.h"

// A scripted link on a FakeClock; no real time passes.
//
// On each write the responder gets the written bytes and returns what the line delivers and
// when, in ms after the write. read() hands over whatever has arrived; with nothing there it
// moves the clock to the next delivery (returning it) or to the deadline (Timeout), so a
// transaction's time is exactly the scripted one. Deliveries are cumulative: what was planned
// for an earlier write still arrives (a late reply), unless flushInput() dropped it after it
// had arrived.
class FakeTransport final : public Transport {
  public:
    struct Delivery {
        std::int64_t afterMs = 0;  // after the write that planned it
        ByteArray bytes;
    };
    using Responder = std::function<std::vector<Delivery>(const ByteArray& written)>;

    explicit FakeTransport(FakeClock& clock, std::string name = "fake")
        : clock_(clock), name_(std::move(name)) {}

    // bytes split into pieces of chunkSize, the first firstMs after the write, each next one
    // gapMs later.
    static std::vector<Delivery> chunked(const ByteArray& bytes, std::int64_t firstMs,
                                         std::size_t chunkSize = 0, std::int64_t gapMs = 0);

    // Plans deliveries now, as if a write had just happened.
    void deliver(const std::vector<Delivery>& deliveries);

    bool open(const LineSettings& settings, std::string& error) override;
    void close() override { open_ = false; }
    bool isOpen() const override { return open_; }
    bool setLineSettings(const LineSettings& settings, std::string& error) override;
    bool setsLineSettings() const override { return setsLine; }
    bool write(const ByteArray& data) override;
    ReadStatus read(ByteArray& out, std::int64_t deadlineMs) override;
    void flushInput() override;
    std::string name() const override { return name_; }
    bool lineTimed() const override { return timedLine; }

    Responder responder;
    // The request takes its wire time after write(), so nothing sent before that can answer
    // it. Off by default: many scripts answer faster than a line could carry the request.
    bool timedLine = false;
    std::string openError;  // non-empty: open() fails with it
    bool failWrites = false;
    bool setsLine = true;
    std::int64_t lostAtMs = -1;  // >= 0: the link is gone from this clock time on

    LineSettings settings;                  // the last set
    std::vector<LineSettings> settingsLog;  // every open / setLineSettings
    std::vector<ByteArray> writes;
    std::vector<std::string> calls;  // "open", "flush", "write", "read", "close" in order
    int reads = 0;

  private:
    struct Pending {
        std::int64_t atMs;
        ByteArray bytes;
    };
    void arrive();  // moves deliveries due by now into the input

    FakeClock& clock_;
    std::string name_;
    bool open_ = false;
    std::vector<Pending> pending_;  // in order of arrival
    ByteArray input_;
};
