// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "line/portmap.h"
#include "platform/clock.h"
#include "platform/types.h"
#include "serial/seriallib.h"

class NetLink;
class PortLink;

// The serial library by port number, over line/'s transports: a number mapped to a device
// path opens a SerialTransport, one mapped to rfc2217://HOST:PORT or tcp://HOST:PORT a
// NetTransport. Opening, line settings, lock files and hang-ups follow their rules; this
// adds what the contract needs: one open per number and per device, the mode bits, reads that
// never wait and take at most what the caller asks for, and the write timeout.
class QtSerialLib final : public SerialLib {
  public:
    explicit QtSerialLib(PortMap map);
    ~QtSerialLib() override;

    int sio_open(int port) override;
    int sio_close(int port) override;
    int sio_ioctl(int port, int baudCode, int mode) override;
    int sio_flowctrl(int port, int mode) override;
    int sio_DTR(int port, int mode) override;
    int sio_RTS(int port, int mode) override;
    std::int32_t sio_getbaud(int port) override;
    int sio_GetWriteTimeouts(int port, std::int32_t& ms) override;
    int sio_SetWriteTimeouts(int port, std::int32_t ms) override;
    int sio_write(int port, const std::uint8_t* buf, int len) override;
    int sio_read(int port, std::uint8_t* buf, int len) override;
    std::string deviceOf(int port) const override;
    std::string openError(int port) const override;

    // Starts connecting every mapped network port at once, each in a thread of its own, so
    // that servers that are slow or do not answer cost the start at most budgetMs together
    // instead of seconds each. The first sio_open of such a port waits for its attempt (never
    // beyond budgetMs from this call) and takes the link it made, or fails with its reason;
    // later ones connect afresh.
    void startNetworkPorts(int budgetMs = 3000);

    // Where notes go that are no failure: a raw TCP port says once that its line settings
    // are the server's own. None are kept when unset.
    void setNoticeSink(std::function<void(const std::string&)> sink) { notice_ = std::move(sink); }

    PortMap& portMap() { return map_; }

    // True when path names a terminal device (a tty-class character device or a
    // pseudo-terminal) without opening it.
    static bool isTerminalDevice(const std::string& path);

  private:
    struct Open;
    struct Attempt;
    // The attempt started for the port, waited for and taken; null when there is none.
    std::unique_ptr<Attempt> takeAttempt(int port);
    // The open port, or null when it is not open or its link is gone (until sio_close).
    Open* find(int port);
    std::unique_ptr<PortLink> openNet(int port, const std::string& url);
    std::unique_ptr<PortLink> openSerial(int port, const std::string& path);

    PortMap map_;
    SteadyClock clock_;
    std::map<int, std::unique_ptr<Open>> open_;
    std::map<int, std::unique_ptr<Attempt>> attempts_;
    std::map<int, std::string> openErrors_;
    std::function<void(const std::string&)> notice_;
};
