// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/interrupt.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>

namespace {

std::atomic<bool> gInterrupted{false};
int gPipe[2] = {-1, -1};

void onSignal(int sig) {
    // A second Ctrl-C does not wait for the command to wind up.
    if (gInterrupted.exchange(true)) {
        ::signal(sig, SIG_DFL);
        ::raise(sig);
        return;
    }
    const char c = 1;
    [[maybe_unused]] const auto n = ::write(gPipe[1], &c, 1);
}

}  // namespace

void installInterruptHandler() {
    if (gPipe[0] >= 0 || ::pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

bool interrupted() {
    return gInterrupted;
}

bool sleepFor(std::int64_t ms) {
    using clock = std::chrono::steady_clock;
    const auto end = clock::now() + std::chrono::milliseconds(ms);
    while (!gInterrupted) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - clock::now()).count();
        if (left <= 0) {
            return true;
        }
        if (gPipe[0] < 0) {
            ::usleep(static_cast<useconds_t>(left * 1000));
            continue;
        }
        pollfd p{gPipe[0], POLLIN, 0};
        ::poll(&p, 1, static_cast<int>(left));
    }
    return false;
}
