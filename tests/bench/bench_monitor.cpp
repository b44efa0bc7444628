// SPDX-License-Identifier: GPL-3.0-or-later
// The traffic monitor: the cost of one two-line entry must not grow with what it already holds,
// and a full monitor (at its bound) must keep the whole program well under 100 MB.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringList>
#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include <unistd.h>

#include "protocol/codec.h"
#include "serial/ccomm.h"
#include "tests/bench/bench_monitor.h"
#include "tests/support/window_fakes.h"
#include "ui/frmMain.h"

namespace {

const QString kEntry = QStringLiteral("发送: \r\n01 03 00 00 00 01 84 0A");

// One shown window per monitor length, kept across the library's repeated runs: filling a
// million lines takes seconds.
struct MonitorWindow {
    WindowFakes fakes;
    std::unique_ptr<frmMain> win;
    QPlainTextEdit* mon = nullptr;
    QString prefill;
    long lines = 0;
    long appended = 0;  // entries since the last refill
    bool prefilled = false;

    explicit MonitorWindow(long n) : lines(n) {
        QStringList l;
        l.reserve(n);
        for (long i = 0; i < n; ++i) {
            l << (i % 2 == 0 ? QStringLiteral("接收: ") : QStringLiteral("01 03 02 00 FA 38 07"));
        }
        prefill = l.join(QLatin1Char('\n')) + QLatin1Char('\n');
        win = std::make_unique<frmMain>(fakes.deps());
        mon = win->ctl<QPlainTextEdit>("txtMonitor");
        win->show();
        refill();
    }
    void refill() {
        mon->setPlainText(prefill);
        mon->moveCursor(QTextCursor::End);
        QApplication::processEvents();
        appended = 0;
        prefilled = mon->blockCount() == lines + 1;  // the last line break opens an empty one
    }
    // Keeps the length near its nominal value however many iterations the library runs.
    bool needsRefill() const { return appended >= std::max(50L, lines / 20); }
};

std::map<long, std::unique_ptr<MonitorWindow>>& windows() {
    static std::map<long, std::unique_ptr<MonitorWindow>> made;
    return made;
}

MonitorWindow& windowWith(long lines) {
    auto& w = windows()[lines];
    if (!w) {
        w = std::make_unique<MonitorWindow>(lines);
    }
    return *w;
}

void runAppends(benchmark::State& state, bool paint) {
    MonitorWindow& m = windowWith(state.range(0));
    if (!m.prefilled) {
        state.SkipWithError("the monitor does not hold the prefilled lines");
        return;
    }
    for (auto _ : state) {
        if (m.needsRefill()) {
            state.PauseTiming();
            m.refill();
            state.ResumeTiming();
        }
        m.win->AddMonitorLine(kEntry);
        if (paint) {
            // What the event loop does next in the running program: lay out and repaint.
            QApplication::processEvents();
        }
        ++m.appended;
    }
    state.counters["lines"] = static_cast<double>(m.mon->blockCount());
}

// AddMonitorLine alone.
void BM_Monitor_Append(benchmark::State& state) {
    runAppends(state, false);
}
// The last length is a full monitor: every append there also drops the oldest entry.
BENCHMARK(BM_Monitor_Append)
    ->Arg(10)
    ->Arg(10'000)
    ->Arg(frmMain::kMonitorMaxLines)
    ->Unit(benchmark::kMicrosecond);

// AddMonitorLine and the repaint that follows it.
void BM_Monitor_AppendAndPaint(benchmark::State& state) {
    runAppends(state, true);
}
BENCHMARK(BM_Monitor_AppendAndPaint)
    ->Arg(10)
    ->Arg(10'000)
    ->Arg(frmMain::kMonitorMaxLines)
    ->Unit(benchmark::kMicrosecond);

double residentMb() {
    std::ifstream statm("/proc/self/statm");
    long size = 0;
    long resident = 0;
    statm >> size >> resident;
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / 1e6;
}

// Memory of the whole process with a shown window whose monitor fills up as a running
// program's does: sent and received frames, appended one by one, then as many again, which
// the bound must absorb. Counters in MB; the time is that of filling it.
void BM_Monitor_FullMemory(benchmark::State& state) {
    const QString sent = QStringLiteral("发送: \r\n01 03 00 00 00 01 84 0A");
    const QString received = QStringLiteral("接收: \r\n01 03 02 00 FA 38 07");
    for (auto _ : state) {
        WindowFakes fakes;
        frmMain win(fakes.deps());
        win.show();
        QApplication::processEvents();
        const double start = residentMb();
        auto fill = [&] {
            for (int i = 0; i < frmMain::kMonitorMaxEntries; ++i) {
                win.AddMonitorLine(i % 2 == 0 ? sent : received);
                if (i % 100 == 0) {
                    QApplication::processEvents();
                }
            }
            QApplication::processEvents();
        };
        fill();
        const double full = residentMb();
        fill();
        const double twice = residentMb();
        state.counters["start_MB"] = start;
        state.counters["full_MB"] = full;
        state.counters["twice_MB"] = twice;
        state.counters["KB_per_entry"] = (full - start) * 1000.0 / frmMain::kMonitorMaxEntries;
        state.counters["lines"] =
            static_cast<double>(win.ctl<QPlainTextEdit>("txtMonitor")->blockCount());
    }
}
BENCHMARK(BM_Monitor_FullMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

// The peak resident memory of the whole process so far (VmHWM), in MB.
double peakMb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stod(line.substr(6)) / 1000.0;  // kB
        }
    }
    return 0;
}

// A flood of the longest frames through the window's real reply path: bytes on the (fake)
// line, cComm's poll and announcement, Timer1's tick, the decoder and the monitor, with the
// window shown and repainted as it goes. 255-byte read replies (byte count 250) fill no field
// and are logged, 765 characters of hex each. Counters in MB: peak_MB is the process's peak
// resident memory (run alone, tests/bench/monitor_flood.sh, so that it is this case's).
void BM_Monitor_LongFrameFlood(benchmark::State& state) {
    const long frames = state.range(0);
    ByteArray frame = {0x01, 0x03, 250};
    for (int i = 0; i < 250; ++i) {
        frame.push_back(static_cast<std::uint8_t>(i * 7));
    }
    frame = tm60e::frame::withCrc(std::move(frame));
    for (auto _ : state) {
        WindowFakes fakes;
        fakes.serial.addPorts({1});
        frmMain win(fakes.deps());
        win.Form_Load();
        win.show();
        win.cmdOpenPort_Click();
        auto* poll = static_cast<FakeTimer*>(win.timerPCComm());
        auto* timer1 = static_cast<FakeTimer*>(win.Timer1());
        win.ctl<QPushButton>("Command8")->click();  // the temperature: every frame is taken
        QApplication::processEvents();
        const double start = residentMb();
        for (long i = 0; i < frames; ++i) {
            fakes.serial.feed(1, frame);
            poll->fire();
            fakes.clock.advance(101);
            poll->fire();
            timer1->fire();
            if (i % 50 == 0) {
                QApplication::processEvents();
            }
        }
        QApplication::processEvents();
        auto* mon = win.ctl<QPlainTextEdit>("txtMonitor");
        state.counters["start_MB"] = start;
        state.counters["end_MB"] = residentMb();
        state.counters["peak_MB"] = peakMb();
        state.counters["lines"] = static_cast<double>(mon->blockCount());
        state.counters["chars"] = static_cast<double>(mon->document()->characterCount());
    }
}
BENCHMARK(BM_Monitor_LongFrameFlood)->Arg(40'000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

void releaseMonitorWindows() {
    windows().clear();
}
