// SPDX-License-Identifier: GPL-3.0-or-later
// Ctrl-C and Ctrl-Break on a Windows console: the console's control handler (on a thread of its
// own) sets the flag and wakes the waits; the grace time runs on a timer thread.
#include "cli/interrupt.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace {

// Exit status as a POSIX shell shows a program ended by SIGINT.
constexpr UINT kInterruptedStatus = 128 + 2;

std::atomic<bool> gInterrupted{false};
std::atomic<int> gGraceMs{1000};
HANDLE gWake = nullptr;

void CALLBACK onGraceOver(void*, BOOLEAN) {
    static const char text[] = "tm60e-cli: interrupted\n";
    DWORD written = 0;
    ::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), text, sizeof text - 1, &written, nullptr);
    ::ExitProcess(kInterruptedStatus);
}

BOOL WINAPI onControl(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
        return FALSE;
    }
    // A second Ctrl-C does not wait for the command to wind up.
    if (gInterrupted.exchange(true)) {
        ::ExitProcess(kInterruptedStatus);
    }
    ::SetEvent(gWake);
    HANDLE timer = nullptr;
    ::CreateTimerQueueTimer(&timer, nullptr, onGraceOver, nullptr,
                            static_cast<DWORD>(std::max(gGraceMs.load(), 0)), 0,
                            WT_EXECUTEONLYONCE);
    return TRUE;
}

}  // namespace

void installInterruptHandler() {
    if (gWake != nullptr) {
        return;
    }
    gWake = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (gWake != nullptr) {
        ::SetConsoleCtrlHandler(onControl, TRUE);
    }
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
        if (gWake == nullptr) {
            std::this_thread::sleep_for(std::chrono::milliseconds(left));
            continue;
        }
        ::WaitForSingleObject(gWake, static_cast<DWORD>(std::min<std::int64_t>(left, 60'000)));
    }
    return false;
}
