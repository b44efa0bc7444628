// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <string>

#include "line/transport.h"
#include "line/ttydevice.h"
#include "platform/clock.h"

// A local serial device, on its handle (termios).
//
// open() refuses, before opening anything, a path that is no terminal device; it opens
// exclusively and leaves a lock file while open (as QSerialPort does, so either sees the
// other); close() puts the line back as it found it. Its reasons, one line each, name the
// path: "no such device", "not a serial device", "permission denied" with the group to join,
// "busy" with the holder when a lock file or the process table tells.
//
// read() waits on the device handle until a byte arrives or the deadline passes (poll; no
// timer steps), and gives Lost once the device has hung up (unplugged adapter, the far end of
// a pseudo-terminal closed), without spinning. Nothing here runs an event loop.
//
// On a pseudo-terminal, settings it cannot hold (parity enable, character size, modem lines)
// count as set; on a real port they fail. Flow control is off until setFlow() turns it on.
class SerialTransport final : public PortLink {
  public:
    SerialTransport(std::string devicePath, const Clock& clock);
    ~SerialTransport() override;

    bool open(const LineSettings& settings, std::string& error) override;
    void close() override;
    bool isOpen() const override;
    bool setLineSettings(const LineSettings& settings, std::string& error) override;
    bool write(const ByteArray& data) override;
    ReadStatus read(ByteArray& out, std::int64_t deadlineMs) override;
    void flushInput() override;
    std::string name() const override { return path_; }

    bool openAsIs(std::string& error) override;
    bool setFlow(Flow flow) override;
    bool setDtr(bool on) override;
    bool setRts(bool on) override;
    std::int32_t lineRate() override;
    int writeSome(const std::uint8_t* data, std::size_t size) override;
    // Longest wait for room in the driver's queue in write().
    void setWriteTimeoutMs(int ms) override { writeTimeoutMs_ = ms; }

    // At most this much is taken by one read().
    static constexpr std::size_t kMaxReadBytes = 64 * 1024;

    bool isPseudoTerminal() const { return device_.pty; }
    // The device node as opened: links resolved, and its identity.
    const serialdev::TerminalInfo& device() const { return device_; }

    // Why path cannot be opened now, without opening it: "" when nothing speaks against it.
    // Same wording as open()'s errors. Used by the port listing.
    enum class Obstacle { None, Missing, NotTerminal, PermissionDenied, Busy };
    static Obstacle obstacle(const std::string& path, std::string& reason);

  private:
    struct Saved;

    bool openDevice(std::string& error);
    void closeHandle();
    void markLost();
    bool setModemLine(int line, bool on);

    std::string path_;
    const Clock& clock_;
    int fd_ = -1;
    std::unique_ptr<Saved> saved_;  // the line as found, put back on close
    serialdev::PortLock lock_;
    serialdev::TerminalInfo device_;
    bool lost_ = false;
    int writeTimeoutMs_ = 1000;
};
