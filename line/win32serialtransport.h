// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "line/transport.h"
#include "platform/clock.h"

struct _DCB;

// A local serial port on Windows, on its handle (CreateFileW on \\.\COMn).
//
// Windows opens a port exclusively: an open that another program's handle refuses says
// "busy" with the system's reason. read() waits in the driver until a byte arrives or the
// deadline passes (COMMTIMEOUTS, no timer steps) and gives Lost once the port fails for good
// (an adapter pulled out). close() puts the line back as it found it. Flow control is off
// until setFlow() turns it on; DTR and RTS are raised on open, as a Linux terminal does.
class Win32SerialTransport final : public PortLink {
  public:
    // port: "COM5", "com12" or a device path such as "\\.\COM5".
    Win32SerialTransport(std::string port, const Clock& clock);
    ~Win32SerialTransport() override;

    bool open(const LineSettings& settings, std::string& error) override;
    void close() override;
    bool isOpen() const override;
    bool setLineSettings(const LineSettings& settings, std::string& error) override;
    bool write(const ByteArray& data) override;
    ReadStatus read(ByteArray& out, std::int64_t deadlineMs) override;
    void flushInput() override;
    std::string name() const override { return name_; }

    bool openAsIs(std::string& error) override;
    bool setFlow(Flow flow) override;
    bool setDtr(bool on) override;
    bool setRts(bool on) override;
    std::int32_t lineRate() override;
    int writeSome(const std::uint8_t* data, std::size_t size) override;
    void setWriteTimeoutMs(int ms) override { writeTimeoutMs_ = ms; }

    // At most this much is taken by one read().
    static constexpr std::size_t kMaxReadBytes = 64 * 1024;

  private:
    struct Handle;

    bool openDevice(std::string& error);
    void markLost();
    bool setTimeouts(unsigned long interval, unsigned long multiplier, unsigned long constant);

    std::string name_;
    std::wstring path_;
    const Clock& clock_;
    std::unique_ptr<Handle> h_;
    bool lost_ = false;
    int writeTimeoutMs_ = 1000;
};

namespace win32serial {

// The device path CreateFileW takes for a port name: "COM12" -> "\\.\COM12" (COM10 and up
// open only so); a path that starts with "\\" as it is.
std::wstring devicePath(const std::string& port);
// The name messages show: the port without the "\\.\" in front.
std::string displayName(const std::string& port);

// A port the system lists in HKLM\HARDWARE\DEVICEMAP\SERIALCOMM: its name ("COM5") and the
// driver's device behind it ("\Device\Serial0"), sorted by port number.
struct SystemPort {
    std::string name;
    std::string device;
};
std::vector<SystemPort> systemPorts();
// The port number of "COM5" (any case); 0 for other names.
int comNumber(const std::string& name);

// The line settings into a port's DCB, leaving flow control and modem lines as they are:
// binary, parity neither checked nor replaced (the frame's CRC tells a damaged byte), no
// abort on error. False for settings no serial line has.
bool applyLineSettings(_DCB& dcb, const LineSettings& settings);

// The system's text for an error code, on one line without its final full stop.
std::string errorText(unsigned long code);
// Why CreateFileW could not open port `name`, from its error code: "COM5: no such device",
// "COM5 is busy (another program has it open: Access is denied)", else the system's text.
std::string openError(const std::string& name, unsigned long code);

}  // namespace win32serial
