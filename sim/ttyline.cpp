// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/ttyline.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <array>
#include <utility>

namespace {

// The classic codes, so that readers of plain termios see a standard rate as such.
constexpr std::array<std::pair<std::uint32_t, unsigned>, 19> kStandardRates = {{
    {50, B50},         {75, B75},           {110, B110},         {150, B150},
    {300, B300},       {600, B600},         {1200, B1200},       {2400, B2400},
    {4800, B4800},     {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},   {115200, B115200},   {230400, B230400},   {460800, B460800},
    {921600, B921600}, {1000000, B1000000}, {2000000, B2000000},
}};

// Looks the rate up by exact match: 9600 gives B9600, while 43000 is not in the table and gives
// BOTHER, which tells the kernel to take the number in c_ispeed and c_ospeed instead of a code.
unsigned rateCode(std::uint32_t baud) {
    for (const auto& [rate, code] : kStandardRates) {
        if (rate == baud) {
            return code;
        }
    }
    return BOTHER;
}

}  // namespace

std::optional<TtyLine> readTtyLine(int fd) {
    struct termios2 t {};
    if (ioctl(fd, TCGETS2, &t) != 0) {
        return std::nullopt;
    }
    TtyLine r;
    SimLineSettings& line = r.line;
    // The kernel gives the rate here as a plain number, so 43000 reads back without a lookup in
    // the table.
    line.baud = t.c_ospeed;
    switch (t.c_cflag & CSIZE) {
        case CS5:
            line.dataBits = 5;
            break;
        case CS6:
            line.dataBits = 6;
            break;
        case CS7:
            line.dataBits = 7;
            break;
        default:
            line.dataBits = 8;
            break;
    }
    const bool enabled = (t.c_cflag & PARENB) != 0;
    const bool odd = (t.c_cflag & PARODD) != 0;
    const bool checked = (t.c_iflag & INPCK) != 0;
    // This test must come before the one for odd parity: with CMSPAR set, PARODD chooses between
    // mark and space and no longer means odd.
    if (enabled && (t.c_cflag & CMSPAR) != 0) {
        line.dataBits = 0;  // mark or space parity: no setting of the module matches it
    } else if (odd) {
        line.parity = SimParity::Odd;
    } else if (enabled || checked) {
        line.parity = SimParity::Even;
    } else {
        line.parity = SimParity::None;
        r.parityKnown = false;
    }
    line.stop = (t.c_cflag & CSTOPB) != 0 ? SimStopBits::Two : SimStopBits::One;
    return r;
}

bool setTtyLine(int fd, const SimLineSettings& line) {
    struct termios2 t {};
    // The present settings are read first so that what is not changed below, such as the other
    // control characters, keeps its value.
    if (ioctl(fd, TCGETS2, &t) != 0) {
        return false;
    }
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                        IXON | IXOFF | IXANY | INPCK);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    // Character size, parity and both rate fields have to be cleared before the new values are
    // ORed in, or old bits would mix with them. The shifted CBAUD is the field of the input rate.
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS |
                                        CBAUD | (CBAUD << IBSHIFT));
    t.c_cflag |= CS8 | CREAD | CLOCAL;
    if (line.parity != SimParity::None) {
        t.c_cflag |= PARENB;
        // INPCK is also what lets readTtyLine recognise even parity where PARENB does not stick.
        t.c_iflag |= INPCK;
        if (line.parity == SimParity::Odd) {
            t.c_cflag |= PARODD;
        }
    }
    if (line.stop != SimStopBits::One) {
        t.c_cflag |= CSTOPB;
    }
    const unsigned code = rateCode(line.baud);
    t.c_cflag |= code | (code << IBSHIFT);
    t.c_ispeed = line.baud;
    t.c_ospeed = line.baud;
    // With a minimum of 0 a read of an empty line returns 0 even without blocking, which looks
    // like a hang-up; with 1 it fails with EAGAIN, and 0 means the line is gone.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    // TCSETS2 takes effect at once, without waiting for output that is still queued.
    return ioctl(fd, TCSETS2, &t) == 0;
}
