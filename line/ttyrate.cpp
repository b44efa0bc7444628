// SPDX-License-Identifier: GPL-3.0-or-later
#include "line/ttyrate.h"

#if defined(__linux__)
// termios2 lives in the kernel headers, which clash with <termios.h>; this file includes
// nothing else.
#include <asm/ioctls.h>
#include <asm/termbits.h>

extern "C" int ioctl(int fd, unsigned long request, ...);

bool ttyReadRate(int fd, std::uint32_t& rate) {
    struct termios2 t {};
    if (ioctl(fd, TCGETS2, &t) != 0) {
        return false;
    }
    rate = t.c_ospeed;
    return true;
}

bool ttySetRate(int fd, std::uint32_t rate) {
    struct termios2 t {};
    if (rate == 0 || ioctl(fd, TCGETS2, &t) != 0) {
        return false;
    }
    t.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
    t.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    t.c_ospeed = rate;
    t.c_ispeed = rate;
    return ioctl(fd, TCSETS2, &t) == 0;
}

#else

bool ttyReadRate(int, std::uint32_t&) {
    return false;
}
bool ttySetRate(int, std::uint32_t) {
    return false;
}

#endif
