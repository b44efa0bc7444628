// SPDX-License-Identifier: GPL-3.0-or-later
#include <benchmark/benchmark.h>

#include <QApplication>

#include "tests/bench/bench_monitor.h"

int main(int argc, char** argv) {
    // The monitor benchmarks need a window system; never a real screen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::benchmark::Initialize(&argc, argv);
    if (::benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    ::benchmark::RunSpecifiedBenchmarks();
    releaseMonitorWindows();
    ::benchmark::Shutdown();
    return 0;
}
