// SPDX-License-Identifier: GPL-3.0-or-later
// cComm's receive poll on the fake library: a continuous stream of 1024 bytes per 50 ms tick,
// as fast as the library can deliver them, and the hand-over of a full buffer.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

#include "serial/ccomm.h"
#include "tests/support/fakes.h"

namespace {

constexpr int kPort = 1;
constexpr int kChunk = cComm::ReadBufSize;
constexpr int kTicksToFill = cComm::DataBufSize / kChunk;

// An open port whose poll timer the benchmark ticks by hand.
struct Line {
    FakeSerialLib serial;
    FakeClock clock;
    FakeTimer timer;
    cComm comm{serial, clock};
    ByteArray chunk = ByteArray(kChunk, 0x5A);

    Line() {
        serial.addPorts({kPort});
        comm.InitObject(&timer);
    }
    bool open() { return comm.OpenComm(kPort, 9600, 0, 0) == 0 && timer.enabled(); }
    // One tick of a line that never falls silent: OnComm never comes.
    void tick() {
        serial.feed(kPort, chunk);
        clock.advance(50);
        timer.fire();
    }
    void fill() {
        while (comm.DataLen() < cComm::DataBufSize) {
            tick();
        }
    }
};

// The fake's own share of a tick: queueing 1024 bytes and reading them back.
void BM_FakeLib_FeedAndRead1024(benchmark::State& state) {
    Line line;
    if (!line.open()) {
        state.SkipWithError("the fake port did not open");
        return;
    }
    ByteArray buf(kChunk);
    for (auto _ : state) {
        line.serial.feed(kPort, line.chunk);
        benchmark::DoNotOptimize(line.serial.sio_read(kPort, buf.data(), kChunk));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kChunk);
}
BENCHMARK(BM_FakeLib_FeedAndRead1024);

// From an empty buffer to a full one (20 ticks), then GetData: one burst's whole life.
void BM_Poll_StreamToFullThenGetData(benchmark::State& state) {
    Line line;
    if (!line.open()) {
        state.SkipWithError("the fake port did not open");
        return;
    }
    for (auto _ : state) {
        for (int i = 0; i < kTicksToFill; ++i) {
            line.tick();
        }
        ByteArray data = line.comm.GetData();
        benchmark::DoNotOptimize(data.data());
    }
    if (line.comm.DataLen() != 0) {
        state.SkipWithError("GetData left bytes behind");
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kTicksToFill);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * cComm::DataBufSize);
}
BENCHMARK(BM_Poll_StreamToFullThenGetData);

// The stream goes on after the buffer is full: every tick still drains 1024 bytes and drops them.
void BM_Poll_TickOnFullBuffer(benchmark::State& state) {
    Line line;
    if (!line.open()) {
        state.SkipWithError("the fake port did not open");
        return;
    }
    line.fill();
    for (auto _ : state) {
        line.tick();
    }
    if (line.comm.DataLen() != cComm::DataBufSize || !line.serial.ports[kPort].rx.empty()) {
        state.SkipWithError("the full buffer grew or the line was not drained");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kChunk);
}
BENCHMARK(BM_Poll_TickOnFullBuffer);

// GetData alone, of a full buffer; refilling it is left out of the time.
void BM_GetData_FullBuffer(benchmark::State& state) {
    Line line;
    if (!line.open()) {
        state.SkipWithError("the fake port did not open");
        return;
    }
    for (auto _ : state) {
        line.fill();
        const auto start = std::chrono::steady_clock::now();
        ByteArray data = line.comm.GetData();
        const auto end = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(data.data());
        if (data.size() != static_cast<std::size_t>(cComm::DataBufSize)) {
            state.SkipWithError("GetData did not hand over the full buffer");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * cComm::DataBufSize);
}
BENCHMARK(BM_GetData_FullBuffer)->UseManualTime();

}  // namespace
