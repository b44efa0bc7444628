// SPDX-License-Identifier: GPL-3.0-or-later
// One read of the temperature (request out, whole reply in) on the module's pseudo-terminal
// directly, and the same read through ser2net on loopback (RFC 2217; with its default
// character delay, which holds bytes back for two character times, and without it) and
// through tm60e-sim --listen. Each is run as 20 repetitions of one read; compare the medians:
//   tm60e_bench --benchmark_filter=NetRead
// The module sends at once (--no-line-timing), so what remains is the cost of the path.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "line/nettransport.h"
#include "platform/clock.h"
#include "tests/net/netservers.h"

namespace {

const ByteArray kRequest = {0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x0A};
constexpr std::size_t kReplySize = 7;
constexpr int kReads = 20;

// The servers live for the whole run: started on first use.
struct Servers {
    SimProcess sim;        // on its pseudo-terminal, for the direct read and for ser2net
    Ser2net ser2net;       // its default character delay
    Ser2net ser2netQuick;  // chardelay off: forwards each byte at once
    SimProcess listening;  // tm60e-sim --listen
    std::string pty;
    std::string ser2netUrl;
    std::string ser2netQuickUrl;
    std::string listenUrl;

    Servers() {
        const QStringList args = {QStringLiteral("--no-line-timing"), QStringLiteral("--quiet")};
        sim.start(args, pty);
        if (Ser2net::available() && !pty.empty()) {
            ser2netUrl = ser2net.start(pty);
            ser2netQuickUrl =
                ser2netQuick.start(pty, "9600n81", {QStringLiteral("chardelay: false")});
        }
        listening.start(
            args + QStringList{QStringLiteral("--listen"), QStringLiteral("rfc2217://127.0.0.1:0")},
            listenUrl);
    }
};

Servers& servers() {
    static Servers s;
    return s;
}

double seconds(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// The time column is the mean; the median and the extremes of the reads come as counters.
void report(benchmark::State& state, std::vector<double> times) {
    if (times.empty()) {
        return;
    }
    std::sort(times.begin(), times.end());
    const std::size_t n = times.size();
    const double median = n % 2 == 1 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
    state.counters["median_ms"] = median * 1000;
    state.counters["min_ms"] = times.front() * 1000;
    state.counters["max_ms"] = times.back() * 1000;
}

void BM_NetRead_PtyDirect(benchmark::State& state) {
    Servers& s = servers();
    const int fd = s.pty.empty() ? -1 : ::open(s.pty.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    cfsetspeed(&t, B9600);
    tcsetattr(fd, TCSANOW, &t);
    std::vector<double> times;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        [[maybe_unused]] const auto w = ::write(fd, kRequest.data(), kRequest.size());
        std::size_t got = 0;
        while (got < kReplySize) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 1000) <= 0) {
                break;
            }
            std::uint8_t buf[64];
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0) {
                got += static_cast<std::size_t>(n);
            }
        }
        times.push_back(seconds(start));
        state.SetIterationTime(times.back());
        if (got < kReplySize) {
            state.SkipWithError("no reply");
            break;
        }
    }
    ::close(fd);
    report(state, times);
}

void readThrough(benchmark::State& state, const std::string& url) {
    if (url.empty()) {
        state.SkipWithError("server not running (is ser2net installed?)");
        return;
    }
    SteadyClock clock;
    NetTransport transport(url, *parseNetAddress(url), clock);
    std::string error;
    if (!transport.open(LineSettings{}, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::vector<double> times;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        transport.write(kRequest);
        ByteArray reply;
        while (reply.size() < kReplySize &&
               transport.read(reply, clock.nowMs() + 1000) == Transport::ReadStatus::Data) {
        }
        times.push_back(seconds(start));
        state.SetIterationTime(times.back());
        if (reply.size() < kReplySize) {
            state.SkipWithError("no reply");
            break;
        }
    }
    report(state, times);
}

void BM_NetRead_Ser2net(benchmark::State& state) {
    readThrough(state, servers().ser2netUrl);
}

void BM_NetRead_Ser2netNoCharDelay(benchmark::State& state) {
    readThrough(state, servers().ser2netQuickUrl);
}

void BM_NetRead_SimListen(benchmark::State& state) {
    readThrough(state, servers().listenUrl);
}

}  // namespace

BENCHMARK(BM_NetRead_PtyDirect)->UseManualTime()->Iterations(kReads)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NetRead_Ser2net)->UseManualTime()->Iterations(kReads)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NetRead_Ser2netNoCharDelay)
    ->UseManualTime()
    ->Iterations(kReads)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NetRead_SimListen)->UseManualTime()->Iterations(kReads)->Unit(benchmark::kMillisecond);
