// SPDX-License-Identifier: GPL-3.0-or-later
// The commissioning run on the virtual module's logic behind the fake transport, with a
// scripted person at the bench.

#include "client/commission.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sim/virtualmodule.h"
#include "tests/scan/fake_bus.h"
#include "tests/support/module_responder.h"

using namespace scantest;

namespace {

// Drift is off so that the reading stays at 21.5 °C and tests can compare tenths; what is not set
// here keeps ModuleConfig's defaults, among them station 1.
ModuleConfig fresh(std::uint16_t id) {
    ModuleConfig c;
    c.hardwareId = id;
    c.drift = 0.0;
    c.temperature = 21.5;
    return c;
}

// One module on the bench at a time, the virtual module answering with line timing.
struct Bench {
    // The script lambda captures this, so a Bench must stay where it was built. responder takes
    // link, and module refers into responder, so the members have to be declared in this order.
    explicit Bench(FakeClock& fakeClock)
        : clock(fakeClock),
          link(fakeClock, "/dev/bench"),
          responder(link, fakeClock, fresh(0x1001)) {
        responder.script = [this](const ByteArray& written, ModuleResponder::Deliveries& planned) {
            // The register is in bytes 2 and 3, high byte first: 0x00 0x04 is the offset. The
            // station must differ from the factory one, so a read-back before the restart still
            // shows the written value and the reads after it give 0.
            if (forgets >= 0 && !responder.silent && !planned.empty() &&
                written[1] == tm60e::module::fn::Read &&
                ((written[2] << 8) | written[3]) == forgets &&
                module.activeAddress() != fresh(0).address) {
                const ByteArray reply =
                    withCrc({written[0], tm60e::module::fn::Read, 0x02, 0x00, 0x00});
                planned = {{wireMs(link.settings, written.size()) + responder.turnaroundMs +
                                wireMs(link.settings, reply.size()),
                            reply}};
            }
            if (!other) {
                return;
            }
            // The other module hears the same request at the line settings the PC has now. If it
            // answers, its reply takes the place of the bench module's, so where both share a
            // station the other one is heard.
            const ModuleAnswer a =
                other->handle(written, simLine(link.settings), this->clock.nowMs());
            if (!a.reply.empty()) {
                planned = {{wireMs(link.settings, written.size()) + responder.turnaroundMs +
                                wireMs(link.settings, a.reply.size()),
                            a.reply}};
            }
        };
    }
    void next(std::uint16_t id) { responder.replace(fresh(id)); }

    FakeClock& clock;
    FakeTransport link;
    ModuleResponder responder;
    VirtualModule& module = responder.module();
    int forgets = -1;                    // reads 0 once restarted at its new station
    std::optional<VirtualModule> other;  // a module done earlier, still on the line
};

// Prompts, refusals and finished modules go into events as text, while steps are left out so that
// whole runs compare as short lists. The hooks let a test swap modules or raise Ctrl-C in the
// middle of a run.
struct ScriptUi final : CommissionUi {
    explicit ScriptUi(FakeClock& c) : clock(c) {}
    void prompt(int k) override { events.push_back("prompt " + std::to_string(k)); }
    void alreadyHandled(int k, std::uint16_t id) override {
        events.push_back("already " + std::to_string(k) + " " + std::to_string(id));
    }
    void step(const CommissionRecord& r, CommissionStep s) override {
        ++steps;
        if (onStep) {
            onStep(r, s);
        }
    }
    void finished(const CommissionRecord& r) override {
        events.push_back("finished " + std::to_string(r.k) + " " + resultText(r));
        if (onFinished) {
            onFinished(r);
        }
    }
    // No real time passes: the wait moves the shared clock on by ms. The counter goes up first and
    // is not reset between modules, so onWait sees 1 at the first wait and keeps counting through
    // the run.
    Input wait(int ms) override {
        ++waits;
        clock.advance(ms);
        return onWait ? onWait(waits) : Input::None;
    }
    bool interrupted() override { return interruptNow; }

    FakeClock& clock;
    std::vector<std::string> events;
    int steps = 0;
    int waits = 0;
    bool interruptNow = false;
    std::function<void(const CommissionRecord&, CommissionStep)> onStep;
    std::function<void(const CommissionRecord&)> onFinished;
    std::function<Input(int)> onWait;
};

class CommissionTest : public ::testing::Test {
  protected:
    CommissionTest() {
        // The plant's settings: a type K sensor, +1.5 °C, 19200 8E1.
        plan.settings = {{"sensor", 0x0007, 0x0010, "K"},
                         {"offset", 0x0004, 15, "1.5"},
                         {"baud", 0x0003, 6, "19200"},
                         {"parity", 0x0009, 2, "even"},
                         {"stop-bits", 0x0008, 0, "1"}};
        plan.target = at(19200, Parity::Even);
        plan.firstAddress = 10;
    }
    // The whole run happens inside this call, so plan, faults and hooks must be set before it;
    // changes midway come from the hooks.
    CommissionSummary run() {
        Commissioner c(bench.link, clock, ui);
        return c.run(plan);
    }

    // clock comes first because bench and ui keep references to it and members are built in
    // declaration order.
    FakeClock clock;
    Bench bench{clock};
    ScriptUi ui{clock};
    CommissionPlan plan;
};

}  // namespace

TEST_F(CommissionTest, ThreeModulesInARowEachWithItsAddress) {
    plan.count = 3;
    std::uint16_t nextId = 0x1002;
    std::vector<int> leftAt;  // each module's station as it leaves the bench
    ui.onFinished = [&](const CommissionRecord&) {
        // This is read before next() puts a fresh module in; afterwards the finished module's line
        // and its station, 10 + k, would be gone.
        EXPECT_EQ(bench.module.activeLine(), simLine(at(19200, Parity::Even)));
        leftAt.push_back(bench.module.activeAddress());
        bench.next(nextId++);
    };
    const auto s = run();
    ASSERT_EQ(s.records.size(), 3U);
    EXPECT_FALSE(s.interrupted);
    EXPECT_TRUE(s.fatal.empty()) << s.fatal;
    EXPECT_EQ(s.done(), 3);
    for (int k = 0; k < 3; ++k) {
        const auto& r = s.records[static_cast<std::size_t>(k)];
        SCOPED_TRACE(k);
        EXPECT_EQ(r.k, k);
        EXPECT_EQ(r.id, 0x1001 + k);
        EXPECT_EQ(r.address, 10 + k);
        EXPECT_EQ(r.line, at(19200, Parity::Even));
        EXPECT_EQ(r.result, CommissionRecord::Result::Done) << resultText(r);
        EXPECT_EQ(r.sensorCode, 0x0010);
        EXPECT_EQ(r.offsetTenths, 15);
        // 21.5 °C with the 1.5 °C offset is 23.0, or 230 tenths, which shows the offset in force
        // when the row is read.
        EXPECT_EQ(r.temperatureTenths, 215 + 15);
    }
    EXPECT_EQ(ui.events,
              (std::vector<std::string>{"prompt 0", "finished 0 done", "prompt 1",
                                        "finished 1 done", "prompt 2", "finished 2 done"}));
    EXPECT_EQ(leftAt, (std::vector<int>{10, 11, 12}));
}

TEST_F(CommissionTest, ModuleAlreadyDoneIsRefusedOnceAndTheNextOneIsTaken) {
    // Same line settings and station 0: a finished module still answers where new ones do.
    plan.settings = {{"sensor", 0x0007, 0x0011, "J"}};
    plan.target = at(9600);
    plan.fromStation = 0;
    plan.count = 2;
    ui.onWait = [&](int waits) {
        // The finished module, 0x1001 or 4097, stays on the bench until the fifth wait; however
        // often it is found there, events may hold one refusal.
        if (waits == 5) {
            bench.next(0x2000);
        }
        return CommissionUi::Input::None;
    };
    const auto s = run();
    ASSERT_EQ(s.records.size(), 2U);
    EXPECT_EQ(s.records[1].id, 0x2000);
    EXPECT_EQ(s.records[1].address, 11);
    EXPECT_EQ(ui.events, (std::vector<std::string>{"prompt 0", "finished 0 done", "prompt 1",
                                                   "already 1 4097", "finished 1 done"}));
}

TEST_F(CommissionTest, EnterSaysAgainThatTheModuleIsDone) {
    plan.settings = {};
    plan.target = at(9600);
    plan.fromStation = 0;
    plan.count = 2;
    ui.onWait = [&](int waits) {
        // Enter asks again about the module still lying there, which gives the second refusal; the
        // swap at wait 6 then lets the run reach its count of 2.
        if (waits == 3) {
            return CommissionUi::Input::Enter;
        }
        if (waits == 6) {
            bench.next(0x2000);
        }
        return CommissionUi::Input::None;
    };
    const auto s = run();
    ASSERT_EQ(s.records.size(), 2U);
    EXPECT_EQ(std::count(ui.events.begin(), ui.events.end(), "already 1 4097"), 2);
}

struct FailureCase {
    const char* name;
    int stuckRegister;
    CommissionStep step;
    const char* detail;
};

class CommissionFailure : public CommissionTest,
                          public ::testing::WithParamInterface<FailureCase> {};

TEST_P(CommissionFailure, NamesTheStepAndTheRunGoesOn) {
    plan.count = 2;
    bench.responder.stuckRegister = GetParam().stuckRegister;
    ui.onFinished = [&](const CommissionRecord&) {
        // The fault is cleared before the next module comes, or that one could fail as well. A
        // failed module counts towards the 2 and uses up station 10, so the second gets 11.
        bench.responder.stuckRegister = -1;
        bench.next(0x1002);
    };
    const auto s = run();
    ASSERT_EQ(s.records.size(), 2U);
    const auto& bad = s.records[0];
    EXPECT_EQ(bad.result, CommissionRecord::Result::Failed);
    EXPECT_EQ(bad.step, GetParam().step);
    EXPECT_EQ(bad.id, 0x1001);
    EXPECT_EQ(bad.detail, GetParam().detail);
    EXPECT_EQ(s.records[1].result, CommissionRecord::Result::Done) << resultText(s.records[1]);
    EXPECT_EQ(s.records[1].address, 11) << "the failed module kept its address number";
    EXPECT_EQ(s.failed(), 1);
}

// The first two faults show when the written value is read back. An ignored restart shows later:
// the writes were accepted, but the module has not moved to its new line and station, so nothing
// answers at station 10, 19200 8E1.
INSTANTIATE_TEST_SUITE_P(
    Steps, CommissionFailure,
    ::testing::Values(FailureCase{"SensorDoesNotStore", 0x0007, CommissionStep::Apply,
                                  "sensor reads back 0x0000, written K (0x0010)"},
                      FailureCase{"AddressDoesNotStore", 0x0001, CommissionStep::Address,
                                  "address reads back 0x0001, written 10 (0x000A)"},
                      FailureCase{
                          "RestartIgnored", 0x0025, CommissionStep::Verify,
                          "no answer at station 10, 19200 8E1 after the restart (no reply)"}),
    [](const auto& tc) { return std::string(tc.param.name); });

TEST_F(CommissionTest, EnterTriesAFailedModuleAgainWithItsOwnAddress) {
    plan.count = 2;
    bench.responder.stuckRegister = 0x0007;
    int failedAtWait = -1;
    // The modules are swapped once 0x1001 is done; after the failure it stays on the bench with
    // the fault lifted, so that the retry finds the same ID.
    ui.onFinished = [&](const CommissionRecord& r) {
        if (r.result == CommissionRecord::Result::Failed) {
            failedAtWait = ui.waits;
            bench.responder.stuckRegister = -1;  // the loose wire is mended
        } else if (r.id == 0x1001) {
            bench.next(0x1002);
        }
    };
    ui.onWait = [&](int waits) {
        // Left alone the failed module is not taken again; Enter takes it.
        return waits == failedAtWait + 3 ? CommissionUi::Input::Enter : CommissionUi::Input::None;
    };
    int retriedAtWait = -1;
    ui.onStep = [&](const CommissionRecord&, CommissionStep step) {
        if (step == CommissionStep::Identify && failedAtWait >= 0 && retriedAtWait < 0) {
            retriedAtWait = ui.waits;
        }
    };
    const auto s = run();
    // Three rows for two modules: the failed attempt stays in the records, marked as retried, and
    // failed() leaves it out.
    ASSERT_EQ(s.records.size(), 3U);
    EXPECT_EQ(s.records[0].result, CommissionRecord::Result::Failed);
    EXPECT_TRUE(s.records[0].retried);
    EXPECT_EQ(s.records[1].result, CommissionRecord::Result::Done) << resultText(s.records[1]);
    EXPECT_EQ(s.records[1].id, 0x1001);
    EXPECT_EQ(s.records[1].k, 0);
    EXPECT_EQ(s.records[1].address, 10);
    EXPECT_EQ(s.records[2].id, 0x1002);
    EXPECT_EQ(s.records[2].address, 11);
    EXPECT_EQ(retriedAtWait, failedAtWait + 3) << "taken again only after Enter";
    EXPECT_EQ(s.failed(), 0);
    EXPECT_EQ(s.done(), 2);
    const std::string failedApply =
        "finished 0 failed at apply: sensor reads back 0x0000, written K (0x0010)";
    // After the failure the run has already asked for module 1; the retry finishes as module 0
    // with station 10, and module 1 is then asked for again.
    EXPECT_EQ(ui.events,
              (std::vector<std::string>{"prompt 0", failedApply, "prompt 1", "finished 0 done",
                                        "prompt 1", "finished 1 done"}));
}

// A setting that reads otherwise after the restart fails the module at the verification, with
// no calibration, yet its row still shows what it leaves with.
TEST_F(CommissionTest, ASettingLostOverTheRestartFailsTheVerificationAndTheRowIsStillRead) {
    plan.count = 1;
    // Calibration is asked for, so its absence from the row comes from the failure and not from
    // the plan.
    plan.calibration = CalibrationSettings{};
    bench.forgets = 0x0004;
    const auto s = run();
    ASSERT_EQ(s.records.size(), 1U);
    const auto& r = s.records[0];
    EXPECT_EQ(r.result, CommissionRecord::Result::Failed);
    EXPECT_EQ(r.step, CommissionStep::Verify);
    EXPECT_EQ(r.failure, CommissionRecord::Failure::Differs);
    EXPECT_EQ(r.detail, "offset reads 0x0000, expected 1.5 (0x000F)");
    EXPECT_FALSE(r.calibration) << "a module that failed is not calibrated";
    EXPECT_EQ(r.sensorCode, 0x0010);
    // The row shows what the module reports now, 0, and not the 15 that was written.
    EXPECT_EQ(r.offsetTenths, 0);
    EXPECT_TRUE(r.temperatureTenths);
}

TEST_F(CommissionTest, StopOnErrorEndsTheRunAtTheFirstFailure) {
    plan.count = 3;
    plan.stopOnError = true;
    bench.responder.stuckRegister = 0x0007;
    ui.onFinished = [&](const CommissionRecord&) { bench.next(0x1002); };
    const auto s = run();
    ASSERT_EQ(s.records.size(), 1U);
    EXPECT_EQ(s.records[0].result, CommissionRecord::Result::Failed);
    EXPECT_EQ(std::count(ui.events.begin(), ui.events.end(), "prompt 1"), 0);
}

TEST_F(CommissionTest, CtrlCMidWayNamesTheModuleAsInterrupted) {
    plan.count = 3;
    // The flag goes up as Apply is announced. The module has been identified by then, so it gets a
    // row with its ID.
    ui.onStep = [&](const CommissionRecord&, CommissionStep s) {
        if (s == CommissionStep::Apply) {
            ui.interruptNow = true;
        }
    };
    const auto s = run();
    EXPECT_TRUE(s.interrupted);
    ASSERT_EQ(s.records.size(), 1U);
    EXPECT_EQ(resultText(s.records[0]), "interrupted at apply: settings partly written");
    EXPECT_EQ(s.records[0].id, 0x1001);
}

TEST_F(CommissionTest, CtrlCWhileWaitingEndsWithoutARow) {
    plan.count = 3;
    // No module answers, so there is nothing to make a row of: Ctrl-C ends the run with the
    // summary marked interrupted and no records.
    bench.responder.silent = true;
    ui.onWait = [](int waits) {
        return waits == 4 ? CommissionUi::Input::Interrupt : CommissionUi::Input::None;
    };
    const auto s = run();
    EXPECT_TRUE(s.interrupted);
    EXPECT_TRUE(s.records.empty());
    EXPECT_EQ(ui.events, std::vector<std::string>{"prompt 0"});
}

TEST_F(CommissionTest, PortThatGoesAwayEndsTheRun) {
    // A count of 0 does not end the run at once: it still waits for a module until the port is
    // lost at 2000 ms on the fake clock. The message counts from 1, so k 0 is module 1.
    plan.count = 0;
    bench.responder.silent = true;
    bench.link.lostAtMs = 2000;
    const auto s = run();
    EXPECT_EQ(s.fatal, "the port went away while waiting for module 1");
    EXPECT_TRUE(s.records.empty());
}

TEST_F(CommissionTest, AStationTakenWhereTheModuleGoesIsRefusedBeforeWriting) {
    // A module of an earlier run at station 10, 19200 8E1 is still on the line.
    ModuleConfig earlier = fresh(0x0999);
    earlier.address = 10;
    earlier.baudIndex = 6;
    earlier.parity = SimParity::Even;
    bench.other.emplace(earlier, clock.nowMs());
    plan.count = 1;
    const auto s = run();
    ASSERT_EQ(s.records.size(), 1U);
    const auto& r = s.records[0];
    EXPECT_EQ(r.failure, CommissionRecord::Failure::StationTaken) << resultText(r);
    // The failure is put down to the Address step, but the check has to come before the first
    // write, so the sensor register is still 0 and the station still 1.
    EXPECT_EQ(r.step, CommissionStep::Address);
    EXPECT_NE(r.detail.find("station 10, 19200 8E1"), std::string::npos) << r.detail;
    // Nothing was written to the new module.
    EXPECT_EQ(bench.module.registerValue(0x0007, clock.nowMs()), 0x00);
    EXPECT_EQ(bench.module.activeAddress(), 1);
}

// Ctrl-C between the steps leaves the module interrupted where it was, saying how far it got.
struct InterruptCase {
    const char* name;
    CommissionStep at;
    const char* result;
};

class CommissionInterrupted : public CommissionTest,
                              public ::testing::WithParamInterface<InterruptCase> {};

TEST_P(CommissionInterrupted, AtTheStepItCameIn) {
    plan.count = 2;
    // The flag is raised as the step is announced, and the run has to look at it before doing that
    // step's work: at Address the station is not yet written, at Restart the module is not yet
    // restarted.
    ui.onStep = [&](const CommissionRecord&, CommissionStep s) {
        if (s == GetParam().at) {
            ui.interruptNow = true;
        }
    };
    const auto s = run();
    EXPECT_TRUE(s.interrupted);
    ASSERT_EQ(s.records.size(), 1U);
    EXPECT_EQ(resultText(s.records[0]), GetParam().result);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, CommissionInterrupted,
    ::testing::Values(
        InterruptCase{"Address", CommissionStep::Address,
                      "interrupted at address: settings written, station address not yet"},
        InterruptCase{"Restart", CommissionStep::Restart,
                      "interrupted at restart: settings written, not yet restarted"},
        InterruptCase{"Verify", CommissionStep::Verify,
                      "interrupted at verify: restarted, verification not finished"}),
    [](const auto& tc) { return std::string(tc.param.name); });

TEST_F(CommissionTest, ARefusedRestartFailsTheModuleThere) {
    plan.count = 1;
    namespace module = tm60e::module;
    bench.responder.stuckRegister = module::reg::Restart;
    // This copy of Bench's own script is called first by the replacement, so that its handling
    // still applies; without the copy the assignment would lose it.
    const auto script = bench.responder.script;
    bench.responder.script = [&](const ByteArray& written, ModuleResponder::Deliveries& planned) {
        script(written, planned);
        if (written[1] == module::fn::Write &&
            ((written[2] << 8) | written[3]) == module::reg::Restart) {
            const ByteArray refusal =
                withCrc({written[0], module::fn::Write | module::fn::ExceptionBit,
                         module::exc::DeviceFailure});
            planned = {{wireMs(bench.link.settings, written.size()) + 2 +
                            wireMs(bench.link.settings, refusal.size()),
                        refusal}};
        }
    };
    const auto s = run();
    ASSERT_EQ(s.records.size(), 1U);
    const auto& r = s.records[0];
    // An exception fails the module at Restart itself, while a restart that is merely ignored
    // comes out at Verify.
    EXPECT_EQ(r.step, CommissionStep::Restart) << resultText(r);
    EXPECT_EQ(r.failure, CommissionRecord::Failure::Exception);
    EXPECT_EQ(r.detail, "restart: exception 4");
}

// The module did not restart, and another one already answers at its new station (the check
// for a free station overridden): the other's settings are not taken for the new module's.
TEST_F(CommissionTest, AnotherModuleAtTheNewStationIsNotVerifiedForTheNewOne) {
    ModuleConfig earlier = fresh(0x0999);
    earlier.address = 10;
    earlier.baudIndex = 6;
    earlier.parity = SimParity::Even;
    bench.other.emplace(earlier, clock.nowMs());
    plan.count = 1;
    // This lets the run go on to the occupied station, and the stuck restart register keeps the
    // new module off it, so the answer at station 10 comes from the earlier one: 0x0999 is 2457,
    // where 0x1001, or 4097, is expected.
    plan.force = true;
    bench.responder.stuckRegister = 0x0025;
    const auto s = run();
    ASSERT_EQ(s.records.size(), 1U);
    const auto& r = s.records[0];
    EXPECT_EQ(r.step, CommissionStep::Verify) << resultText(r);
    EXPECT_EQ(r.detail, "station 10 answers with ID 2457, not 4097");
}

// A profile that keeps the factory's line and station: the module itself answers where it is
// going, which is no other module.
TEST_F(CommissionTest, AModuleStayingAtItsStationAndLineIsNotTakenForAnother) {
    plan.settings = {{"sensor", 0x0007, 0x0010, "K"}};
    // With line and station unchanged, the check for a taken station can get its answer from the
    // module itself; treating that as another one would end in StationTaken.
    plan.target = plan.from;
    plan.firstAddress = plan.fromStation;
    plan.count = 1;
    const auto s = run();
    ASSERT_EQ(s.records.size(), 1U);
    EXPECT_EQ(resultText(s.records[0]), "done");
    EXPECT_EQ(s.records[0].sensorCode, 0x0010);
}
