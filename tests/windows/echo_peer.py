#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# The far end of a pseudo-terminal that sends back every byte it gets, a few milliseconds
# later, for the Windows serial transport's tests under Wine. Prints the device on its first
# line; ends when its standard input closes. With --hang-up it closes the line instead, on the
# first bytes it gets, as an adapter pulled out.
import os
import pty
import select
import sys
import time
import tty

master, slave = pty.openpty()
# Raw, and held open here: the line keeps its settings and never hangs up between clients.
tty.setraw(slave)
print(os.ttyname(slave), flush=True)
while True:
    ready, _, _ = select.select([master, sys.stdin], [], [])
    if sys.stdin in ready and not sys.stdin.readline():
        break
    if master in ready:
        data = os.read(master, 4096)
        if "--hang-up" in sys.argv[1:]:
            os.close(master)
            os.close(slave)
            sys.stdin.read()
            break
        time.sleep(0.005)
        os.write(master, data)
