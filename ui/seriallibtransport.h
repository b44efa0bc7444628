// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "line/transport.h"
#include "platform/clock.h"
#include "serial/seriallib.h"

// One port number of the window's serial library as a Transport, so the client's scanner can
// sweep it. The library never waits; a read waits in `pause` steps (the dialog's: the event
// loop runs meanwhile) and ends early once `stopped` says so. Rates open as the rate table
// has them: one without a row cannot be set.
class SerialLibTransport final : public Transport {
  public:
    SerialLibTransport(SerialLib& lib, int port, const Clock& clock,
                       std::function<void(int ms)> pause, std::function<bool()> stopped = {});
    ~SerialLibTransport() override;

    bool open(const LineSettings& settings, std::string& error) override;
    void close() override;
    bool isOpen() const override { return open_; }
    bool setLineSettings(const LineSettings& settings, std::string& error) override;
    bool write(const ByteArray& data) override;
    ReadStatus read(ByteArray& out, std::int64_t deadlineMs) override;
    void flushInput() override;
    std::string name() const override;

    // The longest single wait of a read, in ms.
    static constexpr int kPollMs = 2;

  private:
    SerialLib& lib_;
    int port_;
    const Clock& clock_;
    std::function<void(int)> pause_;
    std::function<bool()> stopped_;
    bool open_ = false;
};

// Whether the rate table opens this rate.
bool rateOpens(std::int32_t rate);
