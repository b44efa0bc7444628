// SPDX-License-Identifier: GPL-3.0-or-later
// The serial port object's receive path on the fake serial library: any chunking of the
// incoming bytes, polls and clock steps (wrap of the 32-bit tick included) in any order. The
// buffer never exceeds its bound, GetData hands over exactly what a plain model of the poll
// collected, and OnComm comes once per burst, after more than 100 ms of quiet.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <deque>

#include "serial/ccomm.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/support/fakes.h"

namespace {

struct Model {
    std::deque<std::uint8_t> line;  // arrived, not yet read
    ByteArray buffer;
    std::uint8_t first = 0;  // what the buffer's first place holds
    bool idle = true;
    std::uint32_t lastRecv = 0;
    int onComm = 0;

    void poll(std::uint32_t now) {
        const std::size_t n = std::min<std::size_t>(line.size(), cComm::ReadBufSize);
        const std::size_t room = cComm::DataBufSize - buffer.size();
        for (std::size_t i = 0; i < n; ++i) {
            if (i < room) {
                if (buffer.empty()) {
                    first = line.front();
                }
                buffer.push_back(line.front());
            }
            line.pop_front();
        }
        if (n > 0) {
            idle = false;
            lastRecv = now;
        }
        if (!idle && now - lastRecv > 100U) {
            idle = true;
            ++onComm;
        }
    }
    ByteArray take() {
        ByteArray out = buffer.empty() ? ByteArray{first} : buffer;
        buffer.clear();
        return out;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    FakeSerialLib lib;
    lib.addPorts({1});
    FakeClock clock;
    clock.set(in.ConsumeIntegral<std::uint32_t>());
    FakeTimer timer;
    cComm comm(lib, clock);
    comm.InitObject(&timer);
    int onComm = 0;
    QObject::connect(&comm, &cComm::OnComm, [&] { ++onComm; });
    FUZZ_CHECK(comm.OpenComm(1, 9600, 0, 0) == 0);

    Model m;
    while (in.remaining_bytes() > 0) {
        switch (in.ConsumeIntegralInRange<int>(0, 4)) {
            case 0: {  // bytes arrive
                const std::size_t n = in.ConsumeIntegralInRange<std::size_t>(1, 3000);
                const std::uint8_t fill = in.ConsumeIntegral<std::uint8_t>();
                ByteArray b(n);
                for (std::size_t i = 0; i < n; ++i) {
                    b[i] = static_cast<std::uint8_t>(fill + i);
                }
                lib.feed(1, b);
                m.line.insert(m.line.end(), b.begin(), b.end());
                break;
            }
            case 1:
                FUZZ_CHECK(timer.fire());
                m.poll(clock.now());
                break;
            case 2:  // the clock moves on a little
                clock.advance(in.ConsumeIntegralInRange<std::uint32_t>(0, 150));
                break;
            case 3:  // or by anything, across the wrap
                clock.advance(in.ConsumeIntegral<std::uint32_t>());
                break;
            default: {
                const std::int32_t len = comm.DataLen();
                const ByteArray got = comm.GetData();
                FUZZ_CHECK(got == m.take());
                FUZZ_CHECK(got.size() == static_cast<std::size_t>(std::max(len, 1)));
                FUZZ_CHECK(comm.DataLen() == 0);
                break;
            }
        }
        FUZZ_CHECK(comm.DataLen() >= 0 && comm.DataLen() <= cComm::DataBufSize);
        FUZZ_CHECK(static_cast<std::size_t>(comm.DataLen()) == m.buffer.size());
        FUZZ_CHECK(comm.recvIdle() == m.idle);
        FUZZ_CHECK(onComm == m.onComm);
    }
    comm.CloseComm();
    return 0;
}
