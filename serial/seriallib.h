// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>

#include "line/portmap.h"  // kHighestPort

// The serial library: every call addresses a port by its number (1 for COM1).
// Results: 0 is success for the control calls; sio_write and sio_read return the number of
// bytes moved, or a negative value on failure (a closed or unmapped port included).
class SerialLib {
  public:
    virtual ~SerialLib() = default;

    virtual int sio_open(int port) = 0;
    virtual int sio_close(int port) = 0;
    virtual int sio_ioctl(int port, int baudCode, int mode) = 0;
    virtual int sio_flowctrl(int port, int mode) = 0;
    virtual int sio_DTR(int port, int mode) = 0;
    virtual int sio_RTS(int port, int mode) = 0;
    virtual std::int32_t sio_getbaud(int port) = 0;
    virtual int sio_GetWriteTimeouts(int port, std::int32_t& ms) = 0;
    virtual int sio_SetWriteTimeouts(int port, std::int32_t ms) = 0;
    virtual int sio_write(int port, const std::uint8_t* buf, int len) = 0;
    // Never waits: bytes already received, 0 when none.
    virtual int sio_read(int port, std::uint8_t* buf, int len) = 0;

    // The device behind a port number, for display; empty when the number maps to none.
    virtual std::string deviceOf(int port) const = 0;
    // Why the last sio_open of the port failed, in a few words; empty when nothing tells.
    virtual std::string openError(int /*port*/) const { return {}; }
};

// A serial library on which no port opens and every call fails; deviceOf names nothing.
class ClosedSerialLib : public SerialLib {
  public:
    int sio_open(int) override { return -1; }
    int sio_close(int) override { return -1; }
    int sio_ioctl(int, int, int) override { return -1; }
    int sio_flowctrl(int, int) override { return -1; }
    int sio_DTR(int, int) override { return -1; }
    int sio_RTS(int, int) override { return -1; }
    std::int32_t sio_getbaud(int) override { return -1; }
    int sio_GetWriteTimeouts(int, std::int32_t& ms) override {
        ms = 0;
        return -1;
    }
    int sio_SetWriteTimeouts(int, std::int32_t) override { return -1; }
    int sio_write(int, const std::uint8_t*, int) override { return -1; }
    int sio_read(int, std::uint8_t*, int) override { return -1; }
    std::string deviceOf(int) const override { return {}; }
};
