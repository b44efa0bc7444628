// SPDX-License-Identifier: GPL-3.0-or-later
// The frame codec and the reply decoder: per-frame costs of sending and receiving.
#include <benchmark/benchmark.h>

#include <QLocale>
#include <cstdint>
#include <string>

#include "protocol/codec.h"
#include "protocol/replydecode.h"

namespace {

ByteArray pattern(std::size_t n) {
    ByteArray b(n);
    for (std::size_t i = 0; i < n; ++i) {
        b[i] = static_cast<std::uint8_t>(i * 37 + 11);
    }
    return b;
}

// Nums bytes from a buffer of the given size: 8 is a request frame, 20480 the receive buffer.
void BM_GetCRC(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const ByteArray data = pattern(n);
    std::uint8_t lo = 0, hi = 0;
    for (auto _ : state) {
        GetCRC(data, static_cast<int>(n), lo, hi);
        benchmark::DoNotOptimize(lo);
        benchmark::DoNotOptimize(hi);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(n));
}
BENCHMARK(BM_GetCRC)->Arg(8)->Arg(20480);

void BM_GetHEXString_256(benchmark::State& state) {
    const ByteArray frame = pattern(256);
    for (auto _ : state) {
        std::string s = GetHEXString(frame);
        benchmark::DoNotOptimize(s.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 256);
}
BENCHMARK(BM_GetHEXString_256);

void BM_GetByteArrForHexString_256(benchmark::State& state) {
    const std::string text = GetHEXString(pattern(256));
    for (auto _ : state) {
        ByteArray b = GetByteArrForHexString(text, " ");
        benchmark::DoNotOptimize(b.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 256);
}
BENCHMARK(BM_GetByteArrForHexString_256);

// A temperature reply (25.0 °C) as HandleReply decodes it once its CRC has passed.
void BM_decodeReply_Temperature(benchmark::State& state) {
    ByteArray frame{0x01, 0x03, 0x02, 0x00, 0xFA, 0x00, 0x00};
    GetCRC(frame, 5, frame[5], frame[6]);
    const QLocale locale = QLocale::system();
    if (decodeReply(2, frame, 1, locale).text != QStringLiteral("25")) {
        state.SkipWithError("the reply does not decode to 25");
        return;
    }
    for (auto _ : state) {
        ReplyChange c = decodeReply(2, frame, 1, locale);
        benchmark::DoNotOptimize(c.text.constData());
    }
}
BENCHMARK(BM_decodeReply_Temperature);

}  // namespace
