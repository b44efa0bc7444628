// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/fakes.h"

#include "serial/baudtable.h"

// Answers with actualRate unless it is -1, then with the rate of baudCode; a port not open gives
// -1.
std::int32_t FakeSerialLib::sio_getbaud(int port) {
    log("sio_getbaud", port);
    Port* p = openPort(port);
    if (!p) {
        return -1;
    }
    if (p->actualRate != -1) {
        return p->actualRate;
    }
    return BaudRateOfCode(p->baudCode);
}
