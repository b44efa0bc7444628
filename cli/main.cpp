// SPDX-License-Identifier: GPL-3.0-or-later
// tm60e-cli: the TM60-E module from a terminal or a script. A plain read is answered here,
// without Qt; everything else is the program in its module (tm60e-cli-program.so).

#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "cli/interrupt.h"
#include "cli/modules.h"
#include "cli/quickread.h"
#include "line/ports.h"

namespace {

constexpr char kProgramFile[] = "tm60e-cli-program.so";

// The exit code of the read, or -1 when the port cannot be opened, or is a raw TCP port that
// sets no line: then the program opens it again and says so, nothing having been sent.
int quickRead(const QuickRead& q) {
    installInterruptHandler();
    SteadyClock clock;
    std::string error;
    const std::unique_ptr<Transport> transport = openTransportFor(q.port, PortMap{}, clock, error);
    if (!transport || !transport->open(q.line, error)) {
        return -1;
    }
    if (!transport->setsLineSettings()) {
        transport->close();
        return -1;
    }
    const int rc = runQuickRead(q, *transport, clock, std::cout, std::cerr);
    transport->close();
    return rc;
}

int program(int argc, char** argv) {
    const ModuleLoad load =
        loadModule(kProgramFile, "tm60e_cli_program", [](void*) { return true; });
    if (load.entry != nullptr) {
        return reinterpret_cast<int (*)(int, char**)>(load.entry)(argc, argv);
    }
    using F = ModuleLoad::Failure;
    std::cerr << "tm60e-cli: cannot start: "
              << (load.failure == F::LoadError ? load.detail
                  : load.failure == F::OtherVersion
                      ? load.detail + " belongs to another version"
                      : std::string(kProgramFile) + " is not installed")
              << std::endl;
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (const auto q = quickReadOf(argc, argv)) {
        if (const int rc = quickRead(*q); rc >= 0) {
            std::cout.flush();
            std::cerr.flush();
            std::fflush(nullptr);
#if defined(__SANITIZE_ADDRESS__)
            return rc;
#else
            ::_exit(rc);  // nothing is left to free that the system does not free anyway
#endif
        }
    }
    return program(argc, argv);
}
