// SPDX-License-Identifier: GPL-3.0-or-later
// tm60e-sim's standard input: one very long line must cost time in proportion to its length.
#include <benchmark/benchmark.h>

#include <string>

#include "sim/simcontrol.h"

namespace {

// A line of range(0) bytes without a break, then its break, fed as reads of 256 bytes.
void BM_SimInput_LongLine(benchmark::State& state) {
    const auto bytes = static_cast<std::size_t>(state.range(0));
    const std::string chunk(256, 'x');
    for (auto _ : state) {
        InputLines in;
        std::size_t lines = 0;
        for (std::size_t fed = 0; fed < bytes; fed += chunk.size()) {
            lines += in.feed(chunk).size();
        }
        lines += in.feed("\n").size();
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_SimInput_LongLine)
    ->Arg(1 << 20)
    ->Arg(8 << 20)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace
