// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/interrupt.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>

namespace {

std::atomic<bool> gInterrupted{false};
std::atomic<int> gSignal{0};
std::atomic<int> gGraceMs{1000};
int gPipe[2] = {-1, -1};

// Ends the program as the signal would have (the caller sees it killed by sig).
void endNow(int sig) {
    ::signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(sig);
    ::_exit(128 + sig);
}

void onGraceOver(int) {
    static const char text[] = "tm60e-cli: interrupted\n";
    [[maybe_unused]] const auto n = ::write(STDERR_FILENO, text, sizeof text - 1);
    endNow(gSignal);
}

void onSignal(int sig) {
    // A second Ctrl-C does not wait for the command to wind up.
    if (gInterrupted.exchange(true)) {
        endNow(sig);
        return;
    }
    gSignal = sig;
    const char c = 1;
    [[maybe_unused]] const auto n = ::write(gPipe[1], &c, 1);
    // A call that does not come back (open() of a FIFO, a long transaction) must not keep the
    // command going.
    const int ms = gGraceMs;
    itimerval t{};
    t.it_value.tv_sec = ms / 1000;
    t.it_value.tv_usec = (ms % 1000) * 1000;
    ::setitimer(ITIMER_REAL, &t, nullptr);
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
    struct sigaction alarm {};
    alarm.sa_handler = onGraceOver;
    sigemptyset(&alarm.sa_mask);
    sigaction(SIGALRM, &alarm, nullptr);
    // A reader that goes away (watch | head) is a failed write, seen where it happens, so the
    // command ends the usual way: line settings put back, lock file removed, exit code 7.
    ::signal(SIGPIPE, SIG_IGN);
}

void setInterruptGrace(int ms) {
    gGraceMs = ms;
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
