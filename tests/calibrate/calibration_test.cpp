// SPDX-License-Identifier: GPL-3.0-or-later
// Calibration against the virtual module's logic behind the fake transport: no real time.

#include "client/calibration.h"

#include <algorithm>

#include "client/commission.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <vector>

#include "protocol/codec.h"
#include "sim/virtualmodule.h"
#include "tests/support/module_responder.h"

namespace {

// The virtual module on the fake line; optionally an auto-send frame lands right between
// each request and its reply, the worst place for it.
struct Bench {
    // The script holds a pointer to the clock and to this Bench, so the clock must outlive the
    // bench and the bench must stay where it was built.
    Bench(FakeClock& clock, const ModuleConfig& config)
        : link(clock, "/dev/bench"), responder(link, clock, config) {
        // The script reads autoSendAhead and onWrite on each request, so a test may set them after
        // construction and they take effect from the next frame.
        responder.script = [this, c = &clock](const ByteArray& written,
                                              ModuleResponder::Deliveries& planned) {
            // A write of one register is eight bytes: address, function 06, two for the register,
            // two for the value and two for the CRC. Reads use another function code and are not
            // recorded.
            if (written.size() == 8 && written[1] == 0x06) {
                writes.push_back(written);
                if (onWrite) {
                    onWrite();
                }
            }
            if (autoSendAhead) {
                // The value is the temperature at the present fake time with the module's offset
                // already in it, so it equals what a real read would return now.
                const auto value = module.registerValue(reg::Temperature, c->nowMs());
                // The frame has the same shape as the reply to a read of one register: address,
                // 03, byte count 2, high byte, low byte, CRC. A client that took the first frame
                // to arrive would take this temperature for whatever it had asked for. Inserting
                // at the front puts it ahead of the planned reply.
                planned.insert(
                    planned.begin(),
                    {9, tm60e::frame::withCrc({module.activeAddress(), 0x03, 0x02,
                                               static_cast<std::uint8_t>(value >> 8),
                                               static_cast<std::uint8_t>(value & 0xFF)})});
            }
        };
        std::string error;
        link.open(LineSettings{}, error);
    }

    // Members are built in this order: the responder needs the link, and the module reference is
    // taken from the responder. Moving one of these three lines up would use a member before it
    // exists.
    FakeTransport link;
    ModuleResponder responder;
    VirtualModule& module = responder.module();
    bool autoSendAhead = false;
    // Runs while a write request is being handled, which lets a test change the module between the
    // readings before the write and those after it.
    std::function<void()> onWrite;
    std::vector<ByteArray> writes;  // 06 requests
};

struct Hooks final : CalibrationHooks {
    explicit Hooks(FakeClock& c) : clock(c) {}
    // Waiting only moves the fake clock. The call numbered stopAfter returns false, which means
    // stop: with 3, the first two waits return true and the third false. The default -1 is never
    // reached, because the count starts at 1 and goes up.
    bool wait(int ms) override {
        clock.advance(ms);
        return ++waits != stopAfter;
    }
    void reading(const CalibrationReading& r, const SteadyWindow&) override {
        seen.push_back(r.celsius);
    }
    FakeClock& clock;
    int waits = 0;
    int stopAfter = -1;
    std::vector<double> seen;
};

// Temperatures are in °C but the offset is in tenths, so 15 means +1.5 °C. Without drift the
// sensor holds one value, which makes the expected readings exact.
ModuleConfig module(double temperature, double drift = 0, std::int16_t offset = 0) {
    ModuleConfig c;
    c.temperature = temperature;
    c.drift = drift;
    c.offset = offset;
    return c;
}

// What a test needs to know after the run, copied out because the bench and its module are gone
// once calibrate() returns.
struct Outcome {
    CalibrationResult result;
    std::vector<ByteArray> writes;
    std::int16_t offsetAfter = 0;
    std::int64_t elapsedMs = 0;
};

// Runs one whole calibration on a new bench. The clock is declared first since the bench, the
// hooks, the client and the calibrator all refer to it, and locals are destroyed in reverse order.
Outcome calibrate(const ModuleConfig& config, const CalibrationSettings& s, bool autoSend = false,
                  int stopAfter = -1) {
    FakeClock clock;
    Bench bench(clock, config);
    bench.autoSendAhead = autoSend;
    Hooks hooks(clock);
    hooks.stopAfter = stopAfter;
    ModuleClient client(bench.link, clock);
    Calibrator c(client, clock, hooks, 1);
    Outcome run;
    run.result = c.run(s);
    run.writes = bench.writes;
    // Read straight from the module and not over the line, so it does not depend on the client
    // under test. The register holds 16 unsigned bits; the cast restores the sign, so 0xFFF9
    // becomes -7.
    run.offsetAfter = static_cast<std::int16_t>(bench.module.registerValue(reg::Offset, 0));
    // No start time is subtracted: this is the elapsed time only because the clock is new for each
    // run.
    run.elapsedMs = clock.nowMs();
    return run;
}

// Only the reference is set; the number of readings, the spread, the longest wait and the rest
// keep their defaults.
CalibrationSettings at(double reference) {
    CalibrationSettings s;
    s.reference = reference;
    return s;
}

}  // namespace

TEST(SteadyWindow, NeedsEnoughReadingsWithinTheSpread) {
    // Four readings, at most 0.1 °C between the lowest and the highest.
    SteadyWindow w({4, 0.1});
    for (double v : {25.0, 25.1, 25.0}) {
        w.add(v);
    }
    EXPECT_FALSE(w.steady()) << "three of four readings";
    // 25.1 minus 25.0 comes out a hair above 0.1 in binary floating point, so the comparison with
    // the limit has to allow for rounding or this check fails.
    w.add(25.1);
    EXPECT_TRUE(w.steady()) << "a flicker of one step is steady";
    EXPECT_NEAR(w.mean(), 25.05, 1e-9);
    // The oldest 25.0 drops out, leaving 25.1, 25.0, 25.1 and 25.3: a spread of 0.3.
    w.add(25.3);
    EXPECT_FALSE(w.steady());
    EXPECT_NEAR(w.spread(), 0.3, 1e-9);
    for (double v : {25.3, 25.3, 25.3}) {
        w.add(v);
    }
    EXPECT_TRUE(w.steady()) << "only the last four count";
    EXPECT_NEAR(w.mean(), 25.3, 1e-9);
}

TEST(PlanOffset, CountsTheOffsetInForceAndRoundsToATenth) {
    struct Case {
        int current;
        double mean;
        double reference;
        int expected;
    } cases[] = {
        {0, 25.7, 25.0, -7},   {15, 26.5, 25.0, 0},     {-20, 99.95, 100.0, -19},
        {0, 10.0, 22.7, 127},  {0, 10.0, 22.8, 128},    {0, 50.0, 37.2, -128},
        {0, 50.0, 37.1, -129}, {127, 20.0, 20.04, 127}, {0, -40.3, -40.0, 3},
    };
    for (const Case& c : cases) {
        const OffsetPlan p = planOffset(c.current, c.mean, c.reference);
        EXPECT_EQ(p.newTenths, c.expected) << c.current << " " << c.mean << " " << c.reference;
        // A value beyond the range comes back as it is, not clamped, so the caller can still name
        // the offset that would have been needed.
        EXPECT_EQ(p.inRange(), c.expected >= -128 && c.expected <= 127);
    }
}

TEST(PlatinumOhms, FollowsTheStandardTable) {
    EXPECT_NEAR(platinumOhms(100, 0), 100.0, 1e-9);
    EXPECT_NEAR(platinumOhms(100, 100), 138.5055, 1e-3);
    // Below zero the standard's formula has one more term, so this point covers a branch the
    // others do not.
    EXPECT_NEAR(platinumOhms(100, -100), 60.2558, 1e-3);
    EXPECT_NEAR(platinumOhms(1000, 25), 1097.35, 1e-2);
    // The slope is in ohms per °C and turns a difference in resistance into one in temperature.
    EXPECT_NEAR(platinumSlope(100, 0), 0.3908, 1e-3);
}

struct CorrectCase {
    const char* name;
    double temperature;   // the module's sensor reads this
    std::int16_t offset;  // in force before
    double reference;
    int expectedOffset;
};

class Corrects : public ::testing::TestWithParam<CorrectCase> {};

TEST_P(Corrects, TheModuleReadsTheReferenceAfterwards) {
    const CorrectCase& c = GetParam();
    // In the case offset_in_force the sensor's 25.7 reads as 27.2 with +1.5 added. 2.2 too high
    // takes the offset from 15 to -7, the same as when starting from 0.
    const Outcome run = calibrate(module(c.temperature, 0, c.offset), at(c.reference));
    const CalibrationResult& r = run.result;
    ASSERT_EQ(r.outcome, CalibrationResult::Outcome::Done) << calibrationSummary(r, at(0));
    EXPECT_EQ(r.offsetBefore, c.offset);
    EXPECT_EQ(r.plan.newTenths, c.expectedOffset);
    EXPECT_EQ(run.offsetAfter, c.expectedOffset);
    // An offset in force already is not written again; the readings after still check it.
    const bool changes = c.expectedOffset != c.offset;
    // The offset after is filled in only when something was written; without a write it stays
    // empty and does not repeat the old value.
    EXPECT_EQ(r.offsetAfter, changes ? std::optional<int>(c.expectedOffset) : std::nullopt);
    EXPECT_EQ(r.written, changes);
    EXPECT_EQ(r.kept, !changes);
    EXPECT_EQ(run.writes.size(), changes ? 1U : 0U);
    EXPECT_LE(std::fabs(r.residual()), 0.1);
    // With no drift the window is steady as soon as it is full, so each phase takes exactly ten
    // readings.
    EXPECT_EQ(r.before.readings, 10);
    EXPECT_EQ(r.after.readings, 10);
    EXPECT_EQ(r.readings.size(), 20U);
    EXPECT_NE(calibrationSummary(r, at(c.reference))
                  .find(changes ? " written, residual" : " in force already (not written)"),
              std::string::npos)
        << calibrationSummary(r, at(c.reference));
}

// already_right has 60.0 - 0.3 = 59.7, so nothing changes. at_the_range_end needs 42.7 - 30.0 =
// 12.7, the largest offset that still fits.
INSTANTIATE_TEST_SUITE_P(Calibration, Corrects,
                         ::testing::Values(CorrectCase{"off_by_plus_0_7", 25.7, 0, 25.0, -7},
                                           CorrectCase{"offset_in_force", 25.7, 15, 25.0, -7},
                                           CorrectCase{"below_zero", -40.4, 0, -40.0, 4},
                                           CorrectCase{"already_right", 60.0, -3, 59.7, -3},
                                           CorrectCase{"at_the_range_end", 30.0, 0, 42.7, 127}),
                         [](const auto& tc) { return std::string(tc.param.name); });

TEST(Calibration, AnAutoSendFrameAheadOfEveryReplyChangesNothing) {
    // The offset of 12 differs clearly from the temperature register, which holds 269 (25.7 +
    // 1.2). Mixing up the two replies would show as a wrong offsetBefore.
    const Outcome run = calibrate(module(25.7, 0, 12), at(25.0), true);
    ASSERT_EQ(run.result.outcome, CalibrationResult::Outcome::Done)
        << calibrationSummary(run.result, at(0));
    EXPECT_EQ(run.result.offsetBefore, 12) << "an auto-send frame taken for the offset";
    EXPECT_EQ(run.offsetAfter, -7);
}

TEST(Calibration, AnOffsetOutOfRangeIsRefusedAndNothingWritten) {
    // One reference too high and one too low, needing +250 and -250 tenths, so both ends of the
    // range are checked.
    for (const double reference : {50.0, 0.0}) {
        const Outcome run = calibrate(module(25.0), at(reference));
        EXPECT_EQ(run.result.outcome, CalibrationResult::Outcome::OutOfRange) << reference;
        EXPECT_TRUE(run.writes.empty());
        EXPECT_FALSE(run.result.written);
        const std::string text = calibrationSummary(run.result, at(reference));
        EXPECT_NE(text.find(reference > 25 ? "+25.0 °C" : "-25.0 °C"), std::string::npos) << text;
        EXPECT_NE(text.find("-12.8 °C..+12.7 °C"), std::string::npos) << text;
    }
}

TEST(Calibration, DryRunWritesNothing) {
    CalibrationSettings s = at(25.0);
    s.dryRun = true;
    const Outcome run = calibrate(module(25.7), s);
    EXPECT_EQ(run.result.outcome, CalibrationResult::Outcome::DryRun);
    EXPECT_EQ(run.result.plan.newTenths, -7);
    EXPECT_TRUE(run.writes.empty());
    // No readings after: a dry run ends with the plan and skips the second phase.
    EXPECT_EQ(run.result.after.readings, 0);
}

TEST(Calibration, DriftEndsAfterTheLongestWaitWithNothingWritten) {
    CalibrationSettings s = at(25.0);
    s.maxWaitMs = 5000;
    const Outcome run = calibrate(module(25.0, 20.0), s);
    EXPECT_EQ(run.result.outcome, CalibrationResult::Outcome::NotSteady);
    EXPECT_EQ(run.result.phase, CalibrationPhase::Before);
    EXPECT_TRUE(run.writes.empty());
    EXPECT_GE(run.elapsedMs, 5000);
    // The run may pass the limit a little, but by less than half a second.
    EXPECT_LT(run.elapsedMs, 5000 + 500);
    EXPECT_GT(run.result.before.spread, 0.1);
    const std::string text = calibrationSummary(run.result, s);
    EXPECT_NE(text.find("not steady before writing within 5 s"), std::string::npos) << text;
}

TEST(Calibration, SlowDriftWithinTheSpreadIsSteady) {
    // The virtual module's own slow wander of 0.5 °C.
    const Outcome run = calibrate(module(25.7, 0.5), at(25.0));
    EXPECT_EQ(run.result.outcome, CalibrationResult::Outcome::Done)
        << calibrationSummary(run.result, at(0));
}

TEST(Calibration, TheResidualAboveTheLimitFails) {
    // The bath moves by 0.3 °C while the offset is written.
    FakeClock clock;
    Bench bench(clock, module(25.7));
    // The plan was made at 25.7 and gives -7. With the sensor at 26.0 the module then reads 25.3,
    // which leaves a residual of +0.3.
    bench.onWrite = [&] { bench.module.setTemperature(26.0, 0); };
    Hooks hooks(clock);
    ModuleClient client(bench.link, clock);
    const CalibrationResult r = Calibrator(client, clock, hooks, 1).run(at(25.0));
    EXPECT_EQ(r.outcome, CalibrationResult::Outcome::Residual) << calibrationSummary(r, at(0));
    EXPECT_TRUE(r.written);
    EXPECT_NEAR(r.residual(), 0.3, 1e-9);
    EXPECT_NE(calibrationSummary(r, at(25.0)).find("residual is +0.3 °C"), std::string::npos)
        << calibrationSummary(r, at(25.0));
}

TEST(Calibration, SensorErrorEndsIt) {
    ModuleConfig c = module(25.0);
    c.sensorFault = true;
    const Outcome run = calibrate(c, at(25.0));
    EXPECT_EQ(run.result.outcome, CalibrationResult::Outcome::SensorError);
    EXPECT_TRUE(run.writes.empty());
}

TEST(Calibration, InterruptedWhileWaitingWritesNothing) {
    // The third wait comes before the ten readings are complete, so there is no plan yet and
    // nothing to write.
    const Outcome run = calibrate(module(25.7), at(25.0), false, 3);
    EXPECT_EQ(run.result.outcome, CalibrationResult::Outcome::Interrupted);
    EXPECT_TRUE(run.writes.empty());
}

TEST(Calibration, NoModuleIsAFailedTransaction) {
    FakeClock clock;
    FakeTransport link(clock);
    std::string error;
    link.open(LineSettings{}, error);
    // Takes each request and plans no delivery, so the client runs into its reply timeout on the
    // fake clock. The sensor type is the first thing read, hence the text expected below.
    link.responder = [](const ByteArray&) { return std::vector<FakeTransport::Delivery>{}; };
    Hooks hooks(clock);
    ModuleClient client(link, clock);
    const CalibrationResult r = Calibrator(client, clock, hooks, 1).run(at(25.0));
    EXPECT_EQ(r.outcome, CalibrationResult::Outcome::Transaction);
    EXPECT_EQ(r.failed.status, Transaction::Status::NoReply);
    EXPECT_EQ(r.failedWhat, "reading the sensor type");
}

// One reference given both as a temperature and as a resistance. The outcome tells a wrong offset
// from an input stage that measures wrong.
struct OhmsCase {
    const char* name;
    std::uint8_t sensor;
    double temperature;  // what the sensor measures
    std::int16_t offset;
    double reference;
    double ohms;
    CalibrationResult::Outcome outcome;
};

class ReferenceOhms : public ::testing::TestWithParam<OhmsCase> {};

TEST_P(ReferenceOhms, ChecksTheResistanceRegister) {
    const OhmsCase& c = GetParam();
    ModuleConfig m = module(c.temperature, 0, c.offset);
    m.sensorCode = c.sensor;
    CalibrationSettings s = at(c.reference);
    s.referenceOhms = c.ohms;
    const Outcome run = calibrate(m, s);
    EXPECT_EQ(run.result.outcome, c.outcome) << calibrationSummary(run.result, s);
    // A sensor that is not platinum has no resistance to compare, and the run ends before the
    // write. When the resistance merely differs, the offset is still written and the difference
    // reported.
    if (c.outcome != CalibrationResult::Outcome::NotPlatinum) {
        ASSERT_TRUE(run.result.ohmsMeasured);
        // The expected value uses the sensor's temperature without the offset, because the offset
        // does not change the measured resistance. At 25.7 °C a Pt100 has about 110.01 ohms, 0.27
        // above the 109.73 for 25.0.
        EXPECT_NEAR(*run.result.ohmsMeasured,
                    platinumOhms(c.sensor == 1 ? 1000 : 100, c.temperature), 0.06);
        EXPECT_EQ(run.writes.size(), 1U) << "the offset is written either way";
    } else {
        EXPECT_TRUE(run.writes.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Calibration, ReferenceOhms,
    ::testing::Values(
        // The offset was set wrong; the input stage reads the calibrator right.
        OhmsCase{"pt100_input_right", 0x00, 25.0, 7, 25.0, 109.73,
                 CalibrationResult::Outcome::Done},
        OhmsCase{"pt1000_input_right", 0x01, 80.0, -4, 80.0, 1308.93,
                 CalibrationResult::Outcome::Done},
        // The input stage itself reads 0.7 °C high: corrected, and said.
        OhmsCase{"pt100_input_off", 0x00, 25.7, 0, 25.0, 109.73,
                 CalibrationResult::Outcome::ResistanceDiffers},
        OhmsCase{"thermocouple", 0x10, 25.0, 0, 25.0, 109.73,
                 CalibrationResult::Outcome::NotPlatinum}),
    [](const auto& tc) { return std::string(tc.param.name); });

namespace {

// The bench for a commissioning run: answers Enter never, moves the clock on each wait.
struct QuietBench final : CommissionUi {
    explicit QuietBench(FakeClock& c) : clock(c) {}
    void prompt(int) override {}
    void alreadyHandled(int, std::uint16_t) override {}
    void step(const CommissionRecord&, CommissionStep s) override { steps.push_back(s); }
    void finished(const CommissionRecord&) override {}
    // Moving the clock here is what lets anything that waits for a time to pass come to its end; a
    // wait that left it alone could loop forever.
    Input wait(int ms) override {
        clock.advance(ms);
        return Input::None;
    }
    bool interrupted() override { return false; }
    FakeClock& clock;
    std::vector<CommissionStep> steps;
};

// Commissions one module with a profile that sets the offset to +1.5 °C and then calibrates it,
// and returns its record.
CommissionRecord commissionAndCalibrate(const ModuleConfig& config, double reference) {
    FakeClock clock;
    Bench bench(clock, config);
    QuietBench ui(clock);
    CommissionPlan plan;
    plan.settings = {{"offset", 0x0004, 15, "1.5"}};
    plan.firstAddress = 10;
    plan.count = 1;
    plan.calibration = at(reference);
    Commissioner c(bench.link, clock, ui);
    const CommissionSummary s = c.run(plan);
    // EXPECT and not ASSERT, because ASSERT returns without a value and this function has one to
    // return. The check for an empty list below then keeps front() from being called on nothing.
    EXPECT_EQ(s.records.size(), 1U);
    EXPECT_NE(std::find(ui.steps.begin(), ui.steps.end(), CommissionStep::Calibrate),
              ui.steps.end());
    return s.records.empty() ? CommissionRecord{} : s.records.front();
}

}  // namespace

TEST(CommissionCalibrates, EachModuleAfterItsProfileWithTheResultInItsRow) {
    const CommissionRecord r = commissionAndCalibrate(module(25.7), 25.0);
    ASSERT_EQ(r.result, CommissionRecord::Result::Done) << resultText(r);
    ASSERT_TRUE(r.calibration);
    // The module started with offset 0, so 15 shows that the profile was written before the
    // calibration read the offset.
    EXPECT_EQ(r.calibration->offsetBefore, 15) << "the profile's offset was in force";
    EXPECT_EQ(r.offsetTenths, -7) << "the row shows the offset the module leaves with";
    EXPECT_EQ(r.temperatureTenths, 250);
    EXPECT_EQ(resultText(r), "done, calibrated at 25.00 °C: offset -0.7 °C, residual +0.00 °C");
}

TEST(CommissionCalibrates, AFailedCalibrationFailsTheModule) {
    // With the profile's +1.5 the module reads 26.5, which is 33.5 short of 60.0. The offset named
    // in the text is the whole one, 1.5 + 33.5 = 35.0, not just the change.
    const CommissionRecord r = commissionAndCalibrate(module(25.0), 60.0);
    EXPECT_EQ(r.result, CommissionRecord::Result::Failed);
    EXPECT_EQ(r.step, CommissionStep::Calibrate);
    EXPECT_EQ(r.failure, CommissionRecord::Failure::Differs);
    EXPECT_EQ(r.offsetTenths, 15) << "nothing written";
    EXPECT_NE(resultText(r).find("failed at calibrate: the reference 60.0 °C needs an offset of "
                                 "+35.0 °C"),
              std::string::npos)
        << resultText(r);
}
