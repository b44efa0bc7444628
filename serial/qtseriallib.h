// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <map>
#include <memory>

#include "line/portmap.h"
#include "serial/seriallib.h"

class NetLink;
class QSerialPort;

// The serial library on QSerialPort. Opens a device exclusively and only when it is a
// terminal device (decided before opening); sets any rate of the rate table, never blocks
// in sio_read and waits at most the write timeout in sio_write.
//
// A number mapped to rfc2217://HOST:PORT or tcp://HOST:PORT opens a network link instead
// (NetLink): the same calls, the line set through the server (RFC 2217) or left to it (raw
// TCP, which says so once on standard error); a connection that breaks counts as a device
// pulled out.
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

    PortMap& portMap() { return map_; }

    // True when path names a terminal device (a tty-class character device or a
    // pseudo-terminal) without opening it.
    static bool isTerminalDevice(const std::string& path);

  private:
    struct Open;
    struct Net;
    struct Attempt;
    // The attempt started for the port, waited for and taken; null when there is none.
    std::unique_ptr<Attempt> takeAttempt(int port);
    Open* find(int port);
    Net* findNet(int port);
    int netOpen(int port, const std::string& url);
    int netIoctl(int port, int baudCode, int mode);

    PortMap map_;
    std::map<int, std::unique_ptr<Open>> open_;
    std::map<int, std::unique_ptr<Net>> net_;
    std::map<int, std::unique_ptr<Attempt>> attempts_;
    std::map<int, std::string> openErrors_;
};
