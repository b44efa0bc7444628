// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/seriallibtransport.h"

#include <algorithm>
#include <array>
#include <utility>

#include "serial/baudtable.h"

// Carries a byte transport on one port of the serial library, turning the library's reads, which
// do not wait, into reads with a deadline. Opening claims the port, switches flow control off and
// then applies the line settings, and a rate without a row in the rate table is refused before the
// library is asked for it. The open flag tells a second open from the first and lets close and the
// destructor run in either order.
bool rateOpens(std::int32_t rate) {
    InitBaudTables();
    return GetBaudIndex(rate) >= 0;
}

SerialLibTransport::SerialLibTransport(SerialLib& lib, int port, const Clock& clock,
                                       std::function<void(int ms)> pause,
                                       std::function<bool()> stopped)
    : lib_(lib),
      port_(port),
      clock_(clock),
      pause_(std::move(pause)),
      stopped_(std::move(stopped)) {}

SerialLibTransport::~SerialLibTransport() {
    close();
}

std::string SerialLibTransport::name() const {
    return "COM" + std::to_string(port_);
}

bool SerialLibTransport::open(const LineSettings& settings, std::string& error) {
    // A port that is already open only gets the new settings; if they are refused it stays open.
    if (open_) {
        return setLineSettings(settings, error);
    }
    if (lib_.sio_open(port_) != 0) {
        error = lib_.openError(port_);
        if (error.empty()) {
            error = "cannot be opened";
        }
        return false;
    }
    open_ = true;
    lib_.sio_flowctrl(port_, FlowMode::None);
    // When the first settings fail the port is given back, so a failed open holds nothing; error
    // keeps the reason setLineSettings gave.
    if (!setLineSettings(settings, error)) {
        close();
        return false;
    }
    return true;
}

void SerialLibTransport::close() {
    if (open_) {
        lib_.sio_close(port_);
        open_ = false;
    }
}

bool SerialLibTransport::setLineSettings(const LineSettings& settings, std::string& error) {
    InitBaudTables();
    const std::int32_t code = GetBaudIndex(settings.baud);
    if (code < 0) {
        error = "the rate table has no " + std::to_string(settings.baud);
        return false;
    }
    const int parity = settings.parity == Parity::Odd    ? LineMode::ParityOdd
                       : settings.parity == Parity::Even ? LineMode::ParityEven
                                                         : LineMode::ParityNone;
    const int stop = settings.stopBits == 2 ? LineMode::Stop2 : LineMode::Stop1;
    if (lib_.sio_ioctl(port_, code, parity | LineMode::Data8 | stop) != 0) {
        error = "the line settings were refused";
        return false;
    }
    // Bytes that came in under the former settings must not be read as the answer to what is sent
    // next.
    flushInput();
    return true;
}

bool SerialLibTransport::write(const ByteArray& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        // The library may take fewer bytes than offered, so the rest is offered again. A count of
        // 0 ends the write as a failure, which keeps the loop from turning forever.
        const int n =
            lib_.sio_write(port_, data.data() + done, static_cast<int>(data.size() - done));
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

Transport::ReadStatus SerialLibTransport::read(ByteArray& out, std::int64_t deadlineMs) {
    std::array<std::uint8_t, 256> buf{};
    for (;;) {
        // Reading comes before the look at the clock, so bytes already waiting are returned even
        // when the deadline has passed.
        const int n = lib_.sio_read(port_, buf.data(), static_cast<int>(buf.size()));
        if (n < 0) {
            return ReadStatus::Lost;
        }
        if (n > 0) {
            out.insert(out.end(), buf.begin(), buf.begin() + n);
            return ReadStatus::Data;
        }
        const std::int64_t left = deadlineMs - clock_.nowMs();
        // Stopped: the attempt ends as a silent one, and the scan at its next step.
        if (left <= 0 || (stopped_ && stopped_())) {
            return ReadStatus::Timeout;
        }
        pause_(static_cast<int>(std::min<std::int64_t>(left, kPollMs)));
    }
}

void SerialLibTransport::flushInput() {
    std::array<std::uint8_t, 256> buf{};
    while (open_ && lib_.sio_read(port_, buf.data(), static_cast<int>(buf.size())) > 0) {
    }
}
