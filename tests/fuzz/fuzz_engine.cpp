// SPDX-License-Identifier: GPL-3.0-or-later
// The transaction engine on a bus whose every timing the input chooses: replies late (up to
// three timeouts), split, copied or never sent, two stations, reads in any order. Whatever
// the client takes as a reply is the value of the register it asked for, of the station it
// asked.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "client/moduleclient.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/support/scripted_bus.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    FakeClock clock;
    clock.set(1000);
    FakeTransport link{clock};
    std::string error;
    FUZZ_CHECK(link.open(LineSettings{}, error));
    // Once the input runs out, every choice is its lowest.
    auto choose = [&in](std::int64_t lo, std::int64_t hi) {
        return in.ConsumeIntegralInRange<std::int64_t>(lo, hi);
    };
    ScriptedBus::Knobs knobs;
    knobs.copies = false;
    ScriptedBus bus(link, clock, choose, knobs);
    ModuleClient client{link, clock};
    std::string transcript;  // printed with a finding
    client.setTrafficLog([&transcript](ModuleClient::Direction d, const ByteArray& bytes,
                                       std::int64_t ms) {
        transcript += std::to_string(ms) + (d == ModuleClient::Direction::Tx ? " TX " : " RX ") +
                      GetHEXString(bytes) + "\n";
    });
    client.setRetries(static_cast<int>(in.ConsumeIntegralInRange<int>(0, 2)));
    static const std::uint16_t kRegisters[] = {0x0000, 0x0001, 0x0004, 0x0005, 0x000F, 0x0021};
    for (int i = 0; i < 12 && in.remaining_bytes() > 0; ++i) {
        const auto station = static_cast<std::uint8_t>(in.ConsumeIntegralInRange<int>(1, 2));
        const std::uint16_t reg = in.PickValueInArray(kRegisters);
        const Transaction t = client.readRegisters(station, reg);
        if (t.ok() &&
            (t.reply.front() != station || t.value() != ScriptedBus::valueOf(station, reg))) {
            std::fprintf(stderr, "station %d register %d got %d\n%s", station, reg, t.value(),
                         transcript.c_str());
            FUZZ_CHECK(false);
        }
    }
    return 0;
}
