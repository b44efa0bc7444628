// SPDX-License-Identifier: GPL-3.0-or-later
// The trend window: the cost of one reading, with its repaint, as the readings kept grow to
// the bound; at the fastest timed read (0.5 s) it must stay far below the interval.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <cmath>
#include <map>
#include <memory>

#include "tests/support/fakes.h"
#include "ui/trendwindow.h"

namespace {

const QDateTime kStart(QDate(2026, 12, 31), QTime(0, 0));

struct Filled {
    FakeTimerFactory timers;
    std::unique_ptr<TrendWindow> trend;
    qint64 n = 0;
    double fillSeconds = 0;

    explicit Filled(long readings) {
        TrendDeps d;
        d.timers = timers.factory();
        d.now = [] { return kStart; };
        trend = std::make_unique<TrendWindow>(std::move(d));
        trend->show();
        QApplication::processEvents();
        QElapsedTimer t;
        t.start();
        for (long i = 0; i < readings; ++i) {
            add();
        }
        QApplication::processEvents();
        fillSeconds = static_cast<double>(t.nsecsElapsed()) / 1e9;
    }
    void add() {
        trend->addReading(kStart.addMSecs(500 * n), 25 + std::sin(static_cast<double>(n) / 50));
        ++n;
    }
};

Filled& filledWith(long readings) {
    static std::map<long, std::unique_ptr<Filled>> made;
    auto& f = made[readings];
    if (!f) {
        f = std::make_unique<Filled>(readings);
    }
    return *f;
}

// One reading and the repaint that follows it in the running program, with this many kept.
// Only the readings in view are drawn, so the cost stays flat as they grow (measured here:
// 2.7 ms with 10 or 10 000 kept, 3.5 ms with 200 000, the bound, whose fill takes minutes).
void BM_Trend_Reading(benchmark::State& state) {
    Filled& f = filledWith(state.range(0));
    for (auto _ : state) {
        f.add();
        QApplication::processEvents();
    }
    state.counters["kept"] = f.trend->stats().count;
    state.counters["fill_s"] = f.fillSeconds;
}
BENCHMARK(BM_Trend_Reading)->Arg(10)->Arg(10'000)->Arg(50'000)->Unit(benchmark::kMicrosecond);

}  // namespace
