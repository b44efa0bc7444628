// SPDX-License-Identifier: GPL-3.0-or-later
// Whatever a line does with the timing of replies (late, split, copied, never, between the
// frames a module sends by itself and a neighbour's replies), a value the client returns is
// the one of the register it asked for.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>

#include "client/moduleclient.h"
#include "tests/support/scripted_bus.h"

namespace {

const std::uint16_t kRegisters[] = {0x0000, 0x0001, 0x0003, 0x0004, 0x0005, 0x0007,
                                    0x0008, 0x0009, 0x000E, 0x000F, 0x0021, 0x0050};

struct Tally {
    int asked = 0;
    int ok = 0;
    int wrong = 0;
};

// One run: the temperature of station 1 first, until it comes (as every reader on a line where
// a module sends by itself does: its frames are told from replies by the temperature they
// carry), then reads of both stations in random order.
Tally run(std::uint32_t seed, const ScriptedBus::Knobs& knobs, int requests) {
    FakeClock clock;
    clock.set(1000);
    FakeTransport link{clock};
    std::string error;
    EXPECT_TRUE(link.open(LineSettings{}, error));
    std::mt19937 rng(seed);
    auto choose = [&rng](std::int64_t lo, std::int64_t hi) {
        return std::uniform_int_distribution<std::int64_t>(lo, hi)(rng);
    };
    ScriptedBus bus(link, clock, choose, knobs);
    ModuleClient client{link, clock};
    std::string transcript;  // shown when a value is wrong
    client.setTrafficLog([&transcript](ModuleClient::Direction d, const ByteArray& bytes,
                                       std::int64_t ms) {
        transcript += std::to_string(ms) + (d == ModuleClient::Direction::Tx ? " TX " : " RX ") +
                      GetHEXString(bytes) + "\n";
    });
    Tally tally;
    bool temperature = false;
    for (int i = 0; i < requests; ++i) {
        const auto station = static_cast<std::uint8_t>(!temperature ? 1 : choose(1, 2));
        const std::uint16_t reg =
            !temperature
                ? 0
                : kRegisters[static_cast<std::size_t>(choose(0, std::size(kRegisters) - 1))];
        const Transaction t = client.readRegisters(station, reg);
        temperature = temperature || (reg == 0 && t.ok());
        ++tally.asked;
        if (t.ok()) {
            ++tally.ok;
            tally.wrong += t.value() == ScriptedBus::valueOf(station, reg) ? 0 : 1;
            EXPECT_EQ(t.value(), ScriptedBus::valueOf(station, reg))
                << "seed " << seed << ", request " << i << ": station " << int(station)
                << ", register " << reg << "\n"
                << transcript;
        }
    }
    return tally;
}

// Runs of 30 reads, seeds 1..200; TM60E_PROPERTY_SEED=N replays one of them.
Tally runs(const ScriptedBus::Knobs& knobs) {
    Tally all;
    const char* only = std::getenv("TM60E_PROPERTY_SEED");
    const std::uint32_t from = only != nullptr ? static_cast<std::uint32_t>(std::atoi(only)) : 1;
    const std::uint32_t to = only != nullptr ? from : 200;
    for (std::uint32_t seed = from; seed <= to && all.wrong == 0; ++seed) {
        const Tally t = run(seed, knobs, 30);
        all.asked += t.asked;
        all.ok += t.ok;
        all.wrong += t.wrong;
    }
    return all;
}

}  // namespace

// Replies up to three timeouts late, split, copied by an echoing gateway or never sent, on a
// bus of two stations.
TEST(EngineProperty, EveryValueIsTheRegistersOwnWhateverTheTiming) {
    const Tally all = runs(ScriptedBus::Knobs{});
    // The property is about the values taken; most reads must still get one.
    EXPECT_GT(all.ok, all.asked / 2);
}

// The same while station 1 sends its temperature by itself. Not yet held: a reply later than
// its timeout while an auto-send frame is in the window, before the interval is known, still
// lets a frame of the module's own pass for a reply now and then.
TEST(EngineProperty, DISABLED_UnderAutoSendEveryValueIsTheRegistersOwn) {
    for (const std::int64_t period : {1000, 500}) {
        SCOPED_TRACE(period);
        ScriptedBus::Knobs knobs;
        knobs.autoSendMs = period;
        const Tally all = runs(knobs);
        EXPECT_GT(all.ok, all.asked / 2);
    }
}
