// SPDX-License-Identifier: GPL-3.0-or-later
// tm60e-cli's program module on Windows, for what the plain read leaves to it: the reason a
// port would not open, in the program's words and with its exit code, and for every other
// command that it is not there yet on Windows.
#include <iostream>
#include <memory>
#include <string>

#include "cli/quickread.h"
#include "line/ports.h"

extern "C" __declspec(dllexport) int tm60e_cli_program(int argc, char** argv) {
    if (const auto q = quickReadOf(argc, argv)) {
        SteadyClock clock;
        std::string error;
        const std::unique_ptr<Transport> transport =
            openTransportFor(q->port, PortMap{}, clock, error);
        if (!transport || !transport->open(q->line, error)) {
            std::cerr << "tm60e-cli: " << error << std::endl;
            return 2;
        }
        transport->close();
    }
    std::cerr << "tm60e-cli: only a plain read (tm60e-cli -p COM5 read all) runs on Windows so far"
              << std::endl;
    return 1;
}
