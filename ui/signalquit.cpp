// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/signalquit.h"

#include <QSocketNotifier>
#include <utility>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#endif

#ifndef _WIN32
namespace {

// Hands SIGTERM and SIGINT over from signal context to the event loop through a pipe. The handler
// can reach only globals, so the pipe and the former handlers live there, and g_taken lets one
// object at a time own them.
constexpr int kSignals[] = {SIGTERM, SIGINT};
int g_pipe[2] = {-1, -1};
std::atomic<bool> g_taken{false};
struct sigaction g_before[2];

void onSignal(int number) {
    // The handler may interrupt code that is about to look at errno, and write can change it.
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(number);
    // A full pipe already holds a wake-up: dropping this byte loses nothing that matters.
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

}  // namespace
#endif

SignalQuit::SignalQuit(std::function<void(int)> onSignal, QObject* parent)
    : QObject(parent), onSignal_(std::move(onSignal)) {
#ifndef _WIN32
    if (g_taken.exchange(true)) {
        return;
    }
    if (::pipe(g_pipe) != 0) {
        g_taken = false;
        return;
    }
    // Non-blocking, so the handler cannot hang on a full pipe; close-on-exec, so started programs
    // do not inherit the ends.
    for (const int fd : g_pipe) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    notifier_ = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &SignalQuit::readSignal);
    struct sigaction action = {};
    action.sa_handler = ::onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    // The handlers go in last, once the pipe they write to exists.
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
        ::sigaction(kSignals[i], &action, &g_before[i]);
    }
    installed_ = true;
#endif
}

SignalQuit::~SignalQuit() {
#ifndef _WIN32
    if (!installed_) {
        return;
    }
    // The former handlers come back before the pipe is closed, so no signal writes to a closed
    // descriptor.
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
        ::sigaction(kSignals[i], &g_before[i], nullptr);
    }
    delete notifier_;
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
    g_taken = false;
#endif
}

void SignalQuit::readSignal() {
#ifndef _WIN32
    unsigned char bytes[16];
    const ssize_t n = ::read(g_pipe[0], bytes, sizeof bytes);
    for (ssize_t i = 0; i < n; ++i) {
        if (onSignal_) {
            onSignal_(bytes[i]);
        }
    }
#endif
}
