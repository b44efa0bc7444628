// SPDX-License-Identifier: GPL-3.0-or-later
// The scanner on a fake multi-drop line with a fake clock: what counts as a hit, what only as a
// hint, the order and the cost of the attempts.

#include "client/scanner.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>

#include "tests/scan/fake_bus.h"

using namespace scantest;

namespace {

// What a port without an adapter's latency (the fakes here) is given.
const int kLineAllowanceMs = allowanceFor(Allowance::Source::Line, 0).ms;

// Ports by name, each a FakeTransport with a bus of modules on it.
class ScannerTest : public ::testing::Test {
  protected:
    struct Port {
        explicit Port(FakeClock& c, const std::string& name) : clock(c), link(c, name), bus(link) {}
        FakeClock& clock;
        FakeTransport link;
        FakeBus bus;
        std::vector<std::int32_t> refusedRates;  // setLineSettings fails at these
        // From the n-th setting on, each waits this long and fails (a server that stopped
        // answering); 0: never.
        int stallFrom = 0;
        int stallMs = 2000;
        int settingsAsked = 0;
        // A network port: no line timing, and opening and each setting take this long.
        bool network = false;
        int openMs = 0;
        int setMs = 0;
    };

    Port& port(const std::string& name = "A") {
        auto& p = ports_[name];
        if (!p) {
            p = std::make_unique<Port>(clock, name);
            options.ports.push_back({name, "/dev/" + name});
        }
        return *p;
    }
    FakeBus& bus(const std::string& name = "A") { return port(name).bus; }

    ScanReport scan() {
        Scanner s(clock,
                  [this](const ScanPort& p, std::string& error) -> std::unique_ptr<Transport> {
                      opened.push_back(p.name);
                      auto it = ports_.find(p.name);
                      if (it == ports_.end()) {
                          error = "no such port";
                          return nullptr;
                      }
                      return std::make_unique<Borrowed>(*it->second);
                  });
        if (progress) {
            s.setProgress(progress);
        }
        return s.run(options);
    }

    FakeClock clock;
    ScanOptions options = [] {
        ScanOptions o;
        o.ttyClass = "/nonexistent/tty";  // not the host's adapters
        return o;
    }();
    Scanner::Progress progress;
    std::vector<std::string> opened;

  private:
    // The scanner owns its transports; the test keeps the port to look at afterwards.
    struct Borrowed final : Transport {
        explicit Borrowed(Port& p) : port(p) {}
        bool open(const LineSettings& s, std::string& e) override {
            port.clock.advance(port.openMs);
            return port.link.open(s, e);
        }
        bool lineTimed() const override { return !port.network; }
        void close() override { port.link.close(); }
        bool isOpen() const override { return port.link.isOpen(); }
        bool setLineSettings(const LineSettings& s, std::string& e) override {
            if (port.stallFrom > 0 && ++port.settingsAsked >= port.stallFrom) {
                port.clock.advance(port.stallMs);
                e = port.link.name() + ": the server did not confirm the line settings";
                return false;
            }
            const auto& refused = port.refusedRates;
            if (std::find(refused.begin(), refused.end(), s.baud) != refused.end()) {
                e = "rate not supported";
                return false;
            }
            port.clock.advance(port.setMs);
            return port.link.setLineSettings(s, e);
        }
        bool setsLineSettings() const override { return port.link.setsLineSettings(); }
        bool write(const ByteArray& d) override { return port.link.write(d); }
        ReadStatus read(ByteArray& out, std::int64_t deadline) override {
            return port.link.read(out, deadline);
        }
        void flushInput() override { port.link.flushInput(); }
        std::string name() const override { return port.link.name(); }
        Port& port;
    };
    std::map<std::string, std::unique_ptr<Port>> ports_;
};

BusModule module(int station, const LineSettings& line, std::uint16_t id = 0x1000) {
    BusModule m;
    m.station = station;
    m.line = line;
    m.id = id;
    return m;
}

std::vector<ScanHint::Kind> kinds(const ScanReport& r) {
    std::vector<ScanHint::Kind> k;
    for (const auto& h : r.hints) {
        k.push_back(h.kind);
    }
    return k;
}

}  // namespace

TEST(ScanOrder, FactorySettingsFirstSlowRatesLastEachOnce) {
    const std::vector<std::int32_t> rates(kScanRates.begin(), kScanRates.end());
    const auto order = scanOrder(rates, {Parity::None, Parity::Even, Parity::Odd}, {1, 2});
    ASSERT_EQ(order.size(), 66U);
    EXPECT_EQ(order.front(), at(9600));
    EXPECT_EQ(order[1], at(19200)) << "the other rates at the factory framing come next";
    std::set<std::string> seen;
    bool slowSeen = false;
    std::int32_t slowest = 2400;
    for (const auto& s : order) {
        EXPECT_TRUE(seen.insert(describe(s)).second) << describe(s);
        if (s.baud < 2400) {
            slowSeen = true;
            // Every framing at 1200 before 600, at 600 before 300: a slower rate costs more.
            EXPECT_LE(s.baud, slowest) << describe(s) << " after a slower rate";
            slowest = s.baud;
        } else {
            EXPECT_FALSE(slowSeen) << describe(s) << " after a slow rate";
        }
    }
    EXPECT_EQ(order[48], at(1200)) << "the slow rates begin at the factory framing";
    // The lists' own order and repeats change nothing.
    std::vector<std::int32_t> reversed(rates.rbegin(), rates.rend());
    reversed.push_back(9600);
    EXPECT_EQ(scanOrder(reversed, {Parity::Odd, Parity::None, Parity::Even}, {2, 1}), order);
}

// A module at each of these settings is found there and nowhere else.
class FoundAtItsSetting : public ScannerTest, public ::testing::WithParamInterface<LineSettings> {};

TEST_P(FoundAtItsSetting, ExactlyThere) {
    const LineSettings line = GetParam();
    bus().modules.push_back(module(7, line, 0xBEEF));
    const auto r = scan();
    ASSERT_EQ(r.modules.size(), 1U);
    const auto& m = r.modules.front();
    EXPECT_EQ(m.line, line) << describe(m.line);
    EXPECT_EQ(m.address, 7);
    EXPECT_EQ(m.id, 0xBEEF);
    EXPECT_EQ(m.port, "A");
    EXPECT_EQ(m.device, "/dev/A");
    EXPECT_TRUE(m.alsoAt.empty());
    EXPECT_TRUE(r.hints.empty());
    EXPECT_TRUE(r.problems.empty());
}

INSTANTIATE_TEST_SUITE_P(Settings, FoundAtItsSetting,
                         ::testing::Values(at(9600), at(300), at(1200), at(2400), at(4800),
                                           at(38400), at(56000), at(57600), at(115200),
                                           at(19200, Parity::Even), at(9600, Parity::Odd),
                                           at(2400, Parity::None, 2), at(57600, Parity::Even, 2),
                                           at(600, Parity::Odd, 2)),
                         [](const auto& tc) {
                             std::string n = describe(tc.param);
                             for (auto& c : n) {
                                 if (c == ' ') {
                                     c = '_';
                                 }
                             }
                             return n;
                         });

TEST_F(ScannerTest, SilentLineCostsOnlyTheFirstByteWaitOfEachAttempt) {
    port();
    const std::int64_t start = clock.nowMs();
    const auto r = scan();
    EXPECT_TRUE(r.modules.empty());
    EXPECT_TRUE(r.hints.empty());
    const auto order = scanOrder(options.bauds, options.parities, options.stopBits);
    std::int64_t expected = 0;
    for (const auto& s : order) {
        expected += silentAttemptMs(s, kLineAllowanceMs);
    }
    EXPECT_EQ(r.attempts, order.size());
    EXPECT_EQ(clock.nowMs() - start, expected);
    EXPECT_EQ(r.elapsedMs, expected);
    // 8 bytes at 300 8N1 are 267 ms, one character 33.3 ms more, then the allowance.
    EXPECT_EQ(silentAttemptMs(at(300), 30), 301 + 30);
}

TEST_F(ScannerTest, FactoryModuleIsTheFirstAttemptAndTheFirstOptionStopsThere) {
    bus().modules.push_back(module(1, at(9600), 0x5A3C));
    options.first = true;
    const auto r = scan();
    ASSERT_EQ(r.modules.size(), 1U);
    EXPECT_EQ(r.attempts, 1U);
    // Probe, confirmation, auto-send state and ID: four transactions at 9600.
    EXPECT_EQ(port().link.writes.size(), 4U);
    EXPECT_LT(r.elapsedMs, 100);
}

// A module that sends by itself is reported so, with its interval; its frames, which look
// like the reply to the ID read, do not give it a wrong ID.
TEST_F(ScannerTest, AnAutoSendingModuleIsToldWithItsIntervalAndItsRealId) {
    for (const int tenths : {1, 5, 10, 0}) {
        SCOPED_TRACE(tenths);
        options = ScanOptions{};
        const std::string name = "P" + std::to_string(tenths);
        BusModule m = module(7, at(9600), 0x5A3C);
        m.autoSendTenths = tenths;
        bus(name).modules.push_back(m);
        if (tenths > 0) {
            // Phased so that frames fall into the reply windows of the first transactions.
            bus(name).addAutoSend(m, 12, tenths * 100, 60000);
        }
        options.stations = {7};
        options.first = true;
        const auto r = scan();
        ASSERT_EQ(r.modules.size(), 1U);
        EXPECT_EQ(r.modules[0].autoSends, tenths > 0);
        if (tenths > 0) {
            EXPECT_EQ(r.modules[0].autoSendMs, tenths * 100);
        }
        EXPECT_EQ(r.modules[0].id, 0x5A3C);
    }
}

TEST_F(ScannerTest, FirstStopsBeforeTheNextPort) {
    bus("A").modules.push_back(module(2, at(19200)));
    bus("B").modules.push_back(module(3, at(9600)));
    options.first = true;
    const auto r = scan();
    ASSERT_EQ(r.modules.size(), 1U);
    EXPECT_EQ(r.modules[0].port, "A");
    EXPECT_EQ(opened, std::vector<std::string>{"A"});
}

TEST_F(ScannerTest, EveryModuleOnEveryPortWithoutFirst) {
    bus("A").modules.push_back(module(2, at(19200), 1));
    bus("B").modules.push_back(module(3, at(4800, Parity::Odd), 2));
    const auto r = scan();
    ASSERT_EQ(r.modules.size(), 2U);
    EXPECT_EQ(r.modules[0].line, at(19200));
    EXPECT_EQ(r.modules[1].line, at(4800, Parity::Odd));
    EXPECT_EQ(r.modules[1].port, "B");
}

TEST_F(ScannerTest, SameModuleAtSeveralSettingsIsOneModule) {
    // As on a pseudo-terminal that cannot tell none from even parity.
    bus().modules.push_back(module(4, at(9600), 9));
    bus().modules.push_back(module(4, at(9600, Parity::Even), 9));
    const auto r = scan();
    ASSERT_EQ(r.modules.size(), 1U);
    EXPECT_EQ(r.modules[0].line, at(9600));
    EXPECT_EQ(r.modules[0].alsoAt, std::vector<LineSettings>{at(9600, Parity::Even)});
}

TEST_F(ScannerTest, TwoModulesCollideAtStationZeroAndTheAddressSearchFindsBoth) {
    bus().modules.push_back(module(3, at(19200, Parity::Even), 0x0303));
    bus().modules.push_back(module(9, at(19200, Parity::Even), 0x0909));
    options.allAddresses = true;
    const auto r = scan();
    ASSERT_EQ(r.modules.size(), 2U);
    EXPECT_EQ(r.modules[0].address, 3);
    EXPECT_EQ(r.modules[0].id, 0x0303);
    EXPECT_EQ(r.modules[1].address, 9);
    EXPECT_EQ(r.modules[1].id, 0x0909);
    for (const auto& m : r.modules) {
        EXPECT_EQ(m.line, at(19200, Parity::Even));
    }
    // Stations are searched only where something answered.
    EXPECT_EQ(r.attempts, 66U + 255U);
}

TEST_F(ScannerTest, CollisionWithoutAddressSearchIsAHintOnly) {
    bus().modules.push_back(module(3, at(19200)));
    bus().modules.push_back(module(9, at(19200)));
    const auto r = scan();
    EXPECT_TRUE(r.modules.empty());
    ASSERT_EQ(kinds(r), std::vector{ScanHint::Kind::Garbled});
    EXPECT_EQ(r.hints[0].line, at(19200));
    EXPECT_EQ(r.hints[0].text(),
              "something answers at 19200 8N1 but its frames are garbled: parity or stop bits "
              "may differ");
}

TEST_F(ScannerTest, AddressListProbesThoseStationsOnly) {
    bus().modules.push_back(module(3, at(9600), 3));
    bus().modules.push_back(module(9, at(9600), 9));
    options.stations = {3, 4};
    const auto r = scan();
    ASSERT_EQ(r.modules.size(), 1U);
    EXPECT_EQ(r.modules[0].address, 3);
    EXPECT_EQ(r.attempts, 66U * 2U);
}

TEST_F(ScannerTest, GarbledRepliesAreAHintAtTheirSettingNotAHit) {
    BusModule m = module(5, at(19200, Parity::Even));
    m.garblesOtherFraming = true;
    bus().modules.push_back(m);
    options.parities = {Parity::None};
    const auto r = scan();
    EXPECT_TRUE(r.modules.empty());
    std::vector<LineSettings> where;
    for (const auto& h : r.hints) {
        EXPECT_EQ(h.kind, ScanHint::Kind::Garbled);
        where.push_back(h.line);
    }
    EXPECT_EQ(where, (std::vector{at(19200), at(19200, Parity::None, 2)}));
}

TEST_F(ScannerTest, BadCrcIsNoHit) {
    BusModule m = module(5, at(38400));
    m.badCrc = true;
    bus().modules.push_back(m);
    const auto r = scan();
    EXPECT_TRUE(r.modules.empty());
    ASSERT_EQ(kinds(r), std::vector{ScanHint::Kind::Garbled});
    EXPECT_EQ(r.hints[0].line, at(38400));
}

TEST_F(ScannerTest, NoiseAtEverySettingIsOneNoiseHintAndNoHit) {
    bus().addNoise(7, 200000);
    const auto r = scan();
    EXPECT_TRUE(r.modules.empty());
    ASSERT_EQ(kinds(r), std::vector{ScanHint::Kind::Noise});
    EXPECT_GE(r.hints[0].settings * 2, r.hints[0].of);
}

TEST_F(ScannerTest, ModuleIsFoundThroughNoise) {
    bus().addNoise(40, 200000);
    bus().modules.push_back(module(6, at(57600), 66));
    const auto r = scan();
    ASSERT_EQ(r.modules.size(), 1U);
    EXPECT_EQ(r.modules[0].line, at(57600));
    EXPECT_EQ(r.modules[0].id, 66);
}

TEST_F(ScannerTest, AnotherMastersTrafficGivesNoFalseHit) {
    // A master polls a device at station 5 all the time: its requests and replies, one of them
    // with exactly the shape of our probe's reply.
    const std::vector<ByteArray> traffic = {
        withCrc({0x05, 0x03, 0x00, 0x00, 0x00, 0x02}),
        withCrc({0x05, 0x03, 0x04, 0x00, 0xFA, 0x12, 0x34}),
        withCrc({0x05, 0x03, 0x00, 0x21, 0x00, 0x01}),
        withCrc({0x05, 0x03, 0x02, 0x77, 0x01}),
    };
    bus().addForeignTraffic(traffic, 3, 60000);
    options.allAddresses = true;
    options.bauds = {9600, 19200};
    const auto r = scan();
    EXPECT_TRUE(r.modules.empty()) << r.modules.size() << " at station " << r.modules[0].address;
    const auto unconfirmed = std::count_if(r.hints.begin(), r.hints.end(), [](const ScanHint& h) {
        return h.kind == ScanHint::Kind::Unconfirmed && h.station == 5 && h.line == at(9600);
    });
    EXPECT_EQ(unconfirmed, 1) << "one hint for the station, not one per attempt";
}

// Replies that are valid frames but not this module's answer: hints that name the station.
TEST_F(ScannerTest, ValidRepliesThatAreNotAModuleAreHints) {
    BusModule waiting = module(12, at(9600), 0x4242);
    waiting.pendingAddress = 40;
    bus("waiting").modules.push_back(waiting);
    BusModule other = module(8, at(9600));
    other.exceptions = true;
    bus("other").modules.push_back(other);
    const auto r = scan();
    EXPECT_TRUE(r.modules.empty());
    ASSERT_EQ(kinds(r), (std::vector{ScanHint::Kind::Unconfirmed, ScanHint::Kind::Unconfirmed}));
    EXPECT_EQ(r.hints[0].text(),
              "station 12 answers at 9600 8N1 but its address register reads 40: a device of "
              "another kind, or an address change waiting for a restart");
    EXPECT_EQ(r.hints[1].text(),
              "station 8 answers at 9600 8N1 with an exception: a device of another kind?");
}

TEST_F(ScannerTest, PortProblemsAreReportedAndTheScanGoesOn) {
    port("busy").link.openError = "busy";
    port("slowless").refusedRates = {300, 600};
    port("unplugged").link.lostAtMs = clock.nowMs() + 50;
    bus("good").modules.push_back(module(1, at(600)));
    options.ports.push_back({"missing", ""});
    const auto r = scan();
    ASSERT_EQ(r.modules.size(), 1U);
    EXPECT_EQ(r.modules[0].port, "good");
    std::map<std::string, std::vector<PortProblem>> by;
    for (const auto& p : r.problems) {
        by[p.port].push_back(p);
    }
    ASSERT_EQ(by["busy"].size(), 1U);
    EXPECT_TRUE(by["busy"][0].fatal);
    EXPECT_EQ(by["busy"][0].message, "busy");
    ASSERT_EQ(by["slowless"].size(), 12U) << "6 framings at each of 2 rates";
    EXPECT_FALSE(by["slowless"][0].fatal);
    EXPECT_EQ(by["slowless"][0].message.rfind("cannot set 600 8N1", 0), 0U)
        << by["slowless"][0].message;
    ASSERT_EQ(by["unplugged"].size(), 1U);
    EXPECT_TRUE(by["unplugged"][0].fatal);
    ASSERT_EQ(by["missing"].size(), 1U);
    EXPECT_EQ(by["missing"][0].message, "no such port");
}

TEST_F(ScannerTest, APortWhoseServerStopsAnsweringIsGivenUpAfterTwoSettings) {
    port("stalls").stallFrom = 3;
    port("quick").refusedRates = {300};
    bus("good").modules.push_back(module(1, at(300)));
    const auto r = scan();
    ASSERT_EQ(r.modules.size(), 1U);
    std::map<std::string, std::vector<PortProblem>> by;
    for (const auto& p : r.problems) {
        by[p.port].push_back(p);
    }
    ASSERT_EQ(by["stalls"].size(), 1U);
    EXPECT_TRUE(by["stalls"][0].fatal);
    // One line, the port named once (by the report, not again by the message).
    EXPECT_EQ(by["stalls"][0].message.rfind("given up after 2 settings", 0), 0U)
        << by["stalls"][0].message;
    EXPECT_EQ(by["stalls"][0].message.find("stalls"), std::string::npos) << by["stalls"][0].message;
    // Refusals that cost no time are only the settings they concern.
    EXPECT_EQ(by["quick"].size(), 6U);
    EXPECT_FALSE(by["quick"][0].fatal);
}

TEST_F(ScannerTest, ProgressCountsDownAndCanStopTheScan) {
    port();
    std::vector<ScanProgress> seen;
    progress = [&](const ScanProgress& p) {
        seen.push_back(p);
        return seen.size() < 10;
    };
    const auto r = scan();
    EXPECT_TRUE(r.interrupted);
    EXPECT_EQ(r.attempts, 9U);
    ASSERT_EQ(seen.size(), 10U);
    const auto order = scanOrder(options.bauds, options.parities, options.stopBits);
    std::int64_t total = 0;
    for (const auto& s : order) {
        total += silentAttemptMs(s, kLineAllowanceMs);
    }
    EXPECT_EQ(seen[0].remainingMs, total);
    EXPECT_EQ(seen[0].planned, 66U);
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].attempt, i);
        EXPECT_EQ(seen[i].line, order[i]);
        EXPECT_EQ(seen[i].port->name, "A");
        if (i > 0) {
            EXPECT_EQ(seen[i - 1].remainingMs - seen[i].remainingMs,
                      silentAttemptMs(order[i - 1], kLineAllowanceMs));
            EXPECT_EQ(seen[i].elapsedMs - seen[i - 1].elapsedMs,
                      silentAttemptMs(order[i - 1], kLineAllowanceMs));
        }
    }
}

TEST_F(ScannerTest, LateReplyOfAnEarlierStationIsNotTakenForTheNext) {
    // A slow module: its reply to station 3 comes after the scanner has moved on to station 4.
    bus().modules.push_back(module(3, at(9600)));
    bus().turnaroundMs = 40;
    options.stations = {3, 4};
    options.bauds = {9600};
    options.parities = {Parity::None};
    options.stopBits = {1};
    const auto r = scan();
    EXPECT_TRUE(r.modules.empty());
}

// One plausible reply (a frame of another device, a burst that happens to fit) is no module:
// the station it names must answer a second read the same way. Only the probe read is
// scripted to change; everything else answers as a module at station 7 would.
TEST_F(ScannerTest, AReplyCountsOnlyOnceASecondReadAgrees) {
    enum class Then { Same, Silent, OtherStation, OtherAddress, Exception };
    struct Case {
        const char* name;
        Then then;
        std::string hint;  // the one hint when no module is found
    };
    const std::string notConfirmed =
        "a valid reply from station 7 at 9600 8N1 was not confirmed by a second read";
    const Case cases[] = {
        {"the same again", Then::Same, ""},
        {"then nothing", Then::Silent, notConfirmed},
        {"then another station", Then::OtherStation, notConfirmed},
        {"then another address", Then::OtherAddress,
         "station 7 answers at 9600 8N1 but its address register reads 8: a device of another "
         "kind, or an address change waiting for a restart"},
        {"then an exception", Then::Exception,
         "station 7 answers at 9600 8N1 with an exception: a device of another kind?"},
    };
    // Whole frames, as late as a reply that followed the request at 9600 would be complete.
    constexpr std::int64_t kReplyMs = 25;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        options = ScanOptions{};
        options.allowanceMs = kDefaultAllowanceMs;  // the replies are placed for it
        options.bauds = {9600};
        options.parities = {Parity::None};
        options.stopBits = {1};
        FakeTransport& link = port(c.name).link;
        int probes = 0;
        link.responder = [&](const ByteArray& w) -> std::vector<FakeTransport::Delivery> {
            const int reg = (w[2] << 8) | w[3];
            if (reg == 0x0000 && probes++ > 0) {
                switch (c.then) {
                    case Then::Same:
                        break;
                    case Then::Silent:
                        return {};
                    case Then::OtherStation:
                        return {{kReplyMs, withCrc({9, 0x03, 0x04, 0x00, 0xFA, 0x00, 9})}};
                    case Then::OtherAddress:
                        return {{kReplyMs, withCrc({7, 0x03, 0x04, 0x00, 0xFA, 0x00, 8})}};
                    case Then::Exception:
                        return {{kReplyMs, withCrc({7, 0x83, 0x02})}};
                }
            }
            // Temperature 25.0, station 7, auto-send off, ID 0x0777.
            const std::map<int, ByteArray> values = {
                {0x0000, {0x00, 0xFA, 0x00, 7}}, {0x000E, {0, 0, 0, 0}}, {0x0021, {0x07, 0x77}}};
            const auto v = values.find(reg);
            if (v == values.end()) {
                return {};
            }
            ByteArray f{7, 0x03, static_cast<std::uint8_t>(v->second.size())};
            f.insert(f.end(), v->second.begin(), v->second.end());
            return {{kReplyMs, withCrc(f)}};
        };
        const auto r = scan();
        EXPECT_GE(probes, 2) << "the second read";
        if (c.hint.empty()) {
            ASSERT_EQ(r.modules.size(), 1U);
            EXPECT_EQ(r.modules[0].address, 7);
            EXPECT_EQ(r.modules[0].id, 0x0777);
            EXPECT_TRUE(r.hints.empty());
            continue;
        }
        EXPECT_TRUE(r.modules.empty()) << "a module from one reply";
        ASSERT_EQ(r.hints.size(), 1U);
        EXPECT_EQ(r.hints[0].kind, ScanHint::Kind::Unconfirmed);
        EXPECT_EQ(r.hints[0].text(), c.hint);
    }
}

// A frame that must have begun while the request was still crossing the line (a module sending
// by itself, another master) is no answer, however well it fits. At 9600 8N1 the request leaves
// 8 ms after the write and a probe's reply takes 8 ms more from its first byte to its last.
TEST_F(ScannerTest, AFrameThatBeganBeforeTheRequestHadLeftAnswersNothing) {
    struct Case {
        std::int64_t completeMs;  // after the write
        bool answers;
    };
    for (const Case c : {Case{3, false}, Case{15, false}, Case{16, true}, Case{25, true}}) {
        SCOPED_TRACE(c.completeMs);
        options = ScanOptions{};
        options.allowanceMs = kDefaultAllowanceMs;  // the replies are placed for it
        options.bauds = {9600};
        options.parities = {Parity::None};
        options.stopBits = {1};
        FakeTransport& link = port("at " + std::to_string(c.completeMs)).link;
        link.responder = [&](const ByteArray& w) -> std::vector<FakeTransport::Delivery> {
            if (((w[2] << 8) | w[3]) != 0x0000) {
                return {};
            }
            return {{c.completeMs, withCrc({7, 0x03, 0x04, 0x00, 0xFA, 0x00, 7})}};
        };
        const auto r = scan();
        if (c.answers) {
            ASSERT_EQ(r.modules.size(), 1U);
            EXPECT_EQ(r.modules[0].address, 7);
            continue;
        }
        EXPECT_TRUE(r.modules.empty());
        EXPECT_EQ(kinds(r), std::vector{ScanHint::Kind::Traffic});
    }
}

// A reply that stops inside (a device server, a radio link) is read as a read takes it: once it
// has begun, its remaining bytes' wire time plus the byte timeout after each byte. A pause
// longer than the byte timeout loses it, and the scan says only that something answers there.
struct PauseCase {
    const char* name;
    LineSettings line;
    int pauseMs;
    int byteTimeoutMs;  // 0: the link's default, 250 ms
    bool found;
};

void PrintTo(const PauseCase& c, std::ostream* os) {
    *os << c.name;
}

class PauseInsideAReply : public ScannerTest, public ::testing::WithParamInterface<PauseCase> {};

TEST_P(PauseInsideAReply, CostsTheByteTimeoutAndNoMore) {
    const PauseCase& c = GetParam();
    BusModule m = module(3, c.line, 0x0303);
    m.pauseMs = c.pauseMs;
    bus().modules.push_back(m);
    options.bauds = {c.line.baud};
    options.parities = {Parity::None};
    options.stopBits = {1};
    options.byteTimeoutMs = c.byteTimeoutMs;
    const auto r = scan();
    if (c.found) {
        ASSERT_EQ(r.modules.size(), 1U) << describe(c.line);
        EXPECT_EQ(r.modules[0].address, 3);
        EXPECT_EQ(r.modules[0].id, 0x0303) << "the ID read waits for its reply as well";
        EXPECT_TRUE(r.hints.empty());
        return;
    }
    EXPECT_TRUE(r.modules.empty());
    EXPECT_EQ(kinds(r), std::vector{ScanHint::Kind::Garbled});
    // The hint tells how to give the reply its time.
    EXPECT_TRUE(r.hints[0].cutShort);
    EXPECT_NE(r.hints[0].text().find("--allowance"), std::string::npos) << r.hints[0].text();
    // The attempt gave up before the rest came.
    const std::int64_t heard = wireMs(c.line, mod::kRequestLength) + bus().turnaroundMs;
    EXPECT_LT(r.elapsedMs, heard + wireMs(c.line, mod::readReplyLength(2)) + c.pauseMs);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, PauseInsideAReply,
    ::testing::Values(PauseCase{"At9600", at(9600), 60, 0, true},
                      PauseCase{"At115200", at(115200), 60, 0, true},
                      PauseCase{"At300", at(300), 120, 0, true},
                      PauseCase{"JustWithinTheByteTimeout", at(9600), 240, 0, true},
                      PauseCase{"LongerThanTheByteTimeout", at(9600), 300, 0, false},
                      PauseCase{"ByteTimeoutGiven", at(9600), 60, 40, false},
                      PauseCase{"LongByteTimeoutGiven", at(9600), 600, 700, true}),
    [](const auto& tc) { return std::string(tc.param.name); });

// A link that keeps its server's line settings (a raw TCP server) is probed at one setting
// only, and the module it finds is told so.
TEST_F(ScannerTest, ALinkThatKeepsItsServersSettingsIsProbedOnce) {
    port().link.setsLine = false;
    bus().modules.push_back(module(4, at(9600), 0x0404));
    const auto r = scan();
    ASSERT_EQ(r.modules.size(), 1U);
    EXPECT_TRUE(r.modules[0].lineFixed);
    EXPECT_EQ(r.attempts, 1U);
    EXPECT_EQ(port().link.settingsLog.size(), 1U) << "opened, never set again";
}

// The address search leaves out the station a probe at station 0 found: it is one module at
// one setting, not "answers at its own setting as well".
TEST_F(ScannerTest, TheAddressSearchLeavesOutTheStationFound) {
    bus().modules.push_back(module(7, at(19200), 0x0707));
    options.allAddresses = true;
    const auto r = scan();
    ASSERT_EQ(r.modules.size(), 1U);
    EXPECT_TRUE(r.modules[0].alsoAt.empty());
    EXPECT_EQ(r.attempts, 66U + 254U);
}

// Station 0 reaches every module but none answers as station 0: a device that does is no
// module, even when it names 0 in its address register too.
TEST_F(ScannerTest, AReplyFromStationZeroIsNoModule) {
    options.allowanceMs = kDefaultAllowanceMs;  // the replies are placed for it
    options.bauds = {9600};
    options.parities = {Parity::None};
    options.stopBits = {1};
    port().link.responder = [](const ByteArray&) -> std::vector<FakeTransport::Delivery> {
        return {{25, withCrc({0, 0x03, 0x04, 0x00, 0xFA, 0x00, 0})}};
    };
    const auto r = scan();
    EXPECT_TRUE(r.modules.empty());
    EXPECT_EQ(r.hints.size(), 1U);
}

// A module that sends by itself: a frame of its own that lands in the ID read's reply window
// has the reply's form, so its ID counts once two reads agree, whether its frames were seen
// before (they show it) or not (its auto-send register says so).
TEST_F(ScannerTest, UnderAutoSendTheIdCountsOnceTwoReadsAgree) {
    BusModule m = module(7, at(9600), 0x5A3C);
    m.autoSendTenths = 10;
    bus().modules.push_back(m);
    FakeTransport& link = port().link;
    const auto toBus = link.responder;
    int idReads = 0;
    link.responder = [&](const ByteArray& w) {
        auto d = toBus(w);
        if (((w[2] << 8) | w[3]) == 0x0021 && idReads++ == 0) {
            // Its temperature frame, complete after the request had left, before the reply.
            d.push_back({15, withCrc({7, 0x03, 0x02, 0x00, 0xFA})});
        }
        return d;
    };
    options.stations = {7};
    options.first = true;
    const auto r = scan();
    ASSERT_EQ(r.modules.size(), 1U);
    EXPECT_EQ(r.modules[0].id, 0x5A3C) << "not its temperature, 250";
    EXPECT_GE(idReads, 3);
}

// Frames it sends by itself show a module's auto-send where its registers cannot be read;
// with one frame seen, the scan listens for the next to tell the interval.
TEST_F(ScannerTest, AnAutoSendSeenOnlyOnTheLineIsTimedByListening) {
    BusModule m = module(7, at(9600), 0x5A3C);
    bus().modules.push_back(m);
    bus().addAutoSend(m, 5, 500, 10000);
    FakeTransport& link = port().link;
    const auto toBus = link.responder;
    link.responder = [&](const ByteArray& w) -> std::vector<FakeTransport::Delivery> {
        if (((w[2] << 8) | w[3]) == 0x000E) {
            return {{25, withCrc({7, 0x83, 0x02})}};
        }
        return toBus(w);
    };
    options.bauds = {9600};
    options.parities = {Parity::None};
    options.stopBits = {1};
    const auto r = scan();
    ASSERT_EQ(r.modules.size(), 1U);
    EXPECT_TRUE(r.modules[0].autoSends);
    EXPECT_EQ(r.modules[0].autoSendMs, 500);
    EXPECT_EQ(r.modules[0].id, 0x5A3C);
}

namespace {

// A /sys/class/tty of our own: USB serial devices with their latency timers beside the
// interface, a native UART without one.
class TtyClass {
  public:
    TtyClass() {
        root_ = std::filesystem::temp_directory_path() /
                ("tm60e-ttyclass-" + std::to_string(::getpid()) + "-" + std::to_string(next_++));
        std::filesystem::create_directories(root_);
    }
    ~TtyClass() {
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    // As the kernel has it: the tty's device is the usb-serial port, which holds the timer.
    void usb(const std::string& name, const std::string& latency) {
        const auto port = root_ / "devices" / "usb1" / "1-1" / "1-1:1.0" / name;
        std::filesystem::create_directories(port);
        std::ofstream(port / "latency_timer") << latency;
        std::filesystem::create_directories(root_ / "class" / name);
        std::filesystem::create_directory_symlink(port, root_ / "class" / name / "device");
    }
    void uart(const std::string& name) {
        std::filesystem::create_directories(root_ / "class" / name / "device");
    }
    std::string classDir() const { return (root_ / "class").string(); }
    std::string path(const std::string& name) const { return (root_ / name).string(); }

  private:
    std::filesystem::path root_;
    static inline int next_ = 0;
};

TEST(AdapterLatency, IsTheUsbAdaptersLatencyTimerAndNoneElse) {
    TtyClass sys;
    sys.usb("ttyUSB0", "16\n");
    sys.usb("ttyUSB1", "1");
    sys.usb("ttyUSB2", "sixteen");
    sys.uart("ttyS0");
    // A link by another name (/dev/serial/by-id/...) to the device.
    std::ofstream(sys.path("ttyUSB1"));
    std::filesystem::create_symlink(sys.path("ttyUSB1"), sys.path("usb-FTDI-if00-port0"));
    struct Case {
        std::string device;
        std::optional<int> ms;
    };
    const Case cases[] = {
        {"/dev/ttyUSB0", 16},
        {sys.path("usb-FTDI-if00-port0"), 1},
        {"/dev/ttyUSB2", std::nullopt},  // what the file holds is no number
        {"/dev/ttyS0", std::nullopt},    // a native UART
        {"/dev/pts/7", std::nullopt},    // a pseudo-terminal
        {"/dev/ttyACM9", std::nullopt},  // not there
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(adapterLatencyMs(c.device, sys.classDir()), c.ms) << c.device;
    }
}

// Without --allowance each port gets the allowance of its own link: the adapter's latency or
// the connection's round trip (the shortest a setting showed), and the module's turnaround; a
// silent attempt costs that beyond the wire time. The report keeps what each port had.
TEST_F(ScannerTest, TheAllowanceIsTheLinksOwnUnlessGiven) {
    TtyClass sys;
    sys.usb("ttyUSB0", "16");
    options.ttyClass = sys.classDir();
    struct Case {
        const char* name;
        std::string device;
        std::optional<int> given;
        bool network;
        int openMs;
        int setMs;
        Allowance::Source source;
        int ms;
        int linkMs;
    };
    const Case cases[] = {
        {"usb", "/dev/ttyUSB0", {}, false, 0, 0, Allowance::Source::Adapter, 26, 16},
        {"uart", "/dev/ttyS0", {}, false, 0, 0, Allowance::Source::Line, 10, 0},
        {"given", "/dev/ttyUSB0", 45, false, 0, 0, Allowance::Source::Given, 45, 0},
        {"network", "rfc2217://host:4000", {}, true, 60, 25, Allowance::Source::Network, 35, 25},
        {"raw", "tcp://host:4001", {}, true, 40, 0, Allowance::Source::Network, 50, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        options.allowanceMs = c.given;
        options.bauds = {9600, 19200, 38400};
        options.parities = {Parity::None};
        options.stopBits = {1};
        // A raw TCP server (no setting confirmed) keeps the connect's round trip.
        port(c.name).network = c.network;
        port(c.name).openMs = c.openMs;
        port(c.name).setMs = c.setMs;
        port(c.name).link.setsLine = c.setMs > 0 || !c.network;
        options.ports = {{c.name, c.device}};
        const std::int64_t start = clock.nowMs();
        const auto r = scan();
        ASSERT_EQ(r.allowances.size(), 1U);
        EXPECT_EQ(r.allowances[0].port, c.name);
        EXPECT_EQ(r.allowances[0].allowance.source, c.source);
        EXPECT_EQ(r.allowances[0].allowance.ms, c.ms);
        EXPECT_EQ(r.allowances[0].allowance.linkMs, c.linkMs);
        if (!c.network) {
            std::int64_t expected = 0;
            for (const auto& s : scanOrder(options.bauds, options.parities, options.stopBits)) {
                expected += silentAttemptMs(s, c.ms);
            }
            EXPECT_EQ(clock.nowMs() - start, expected);
        }
    }
}

}  // namespace
