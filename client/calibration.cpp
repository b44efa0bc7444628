// SPDX-License-Identifier: GPL-3.0-or-later
#include "client/calibration.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>

#include "protocol/module.h"
#include "protocol/parammap.h"

namespace {

// Comparisons of readings in tenths are made with this slack, so 0.1 is not "above 0.1".
constexpr double kSlack = 1e-6;

// Brings a module's offset register into line with a reference temperature and says in one line
// how that went. Calibrator::run samples until a SteadyWindow is steady, plans the offset from the
// mean, writes it if it changes anything, samples again and judges what remains. All steps fill
// one CalibrationResult, and the step that ends the run early sets its outcome before returning.
// The resistance check is measured before the write, but its verdict is used at the very end.
// Temperatures are in °C, offsets in whole tenths.
std::string degrees(double v, bool sign = false) {
    char buf[32];
    std::snprintf(buf, sizeof buf, sign ? "%+.2f" : "%.2f", v);
    std::string s = buf;
    // Two decimals where they say something, one otherwise: "+0.05", "-0.7".
    if (s.size() > 1 && s.back() == '0') {
        s.pop_back();
    }
    return s + " °C";
}

std::string tenths(int t) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%+.1f °C", t / 10.0);
    return buf;
}

// Register data starts at byte 3 of the reply, two bytes each with the high byte first, so index 1
// is bytes 5 and 6. A short reply gives 0, which looks like a real value: callers check ok()
// first.
std::uint16_t word(const Transaction& t, std::size_t index) {
    const std::size_t at = 3 + 2 * index;
    if (t.reply.size() < at + 2) {
        return 0;
    }
    return static_cast<std::uint16_t>((t.reply[at] << 8) | t.reply[at + 1]);
}

}  // namespace

// The oldest readings fall out once the rule's number is held. At least one is kept even for a
// rule of 0 samples, so the mean and spread still describe the latest reading.
void SteadyWindow::add(double celsius) {
    last_.push_back(celsius);
    while (static_cast<int>(last_.size()) > std::max(rule_.samples, 1)) {
        last_.pop_front();
    }
}

// A full window is required because the spread of a single reading is 0 and would pass at once.
// The slack matters at the limit: 20.1 - 20.0 comes out slightly above 0.1 in binary.
bool SteadyWindow::steady() const {
    return full() && spread() <= rule_.steady + kSlack;
}

// An empty window gives 0 rather than a division by zero, so 0 alone does not prove that anything
// was read.
double SteadyWindow::mean() const {
    if (last_.empty()) {
        return 0;
    }
    return std::accumulate(last_.begin(), last_.end(), 0.0) / static_cast<double>(last_.size());
}

double SteadyWindow::spread() const {
    if (last_.size() < 2) {
        return 0;
    }
    const auto [lo, hi] = std::minmax_element(last_.begin(), last_.end());
    return *hi - *lo;
}

OffsetPlan planOffset(int currentTenths, double mean, double reference) {
    OffsetPlan p;
    p.currentTenths = currentTenths;
    // The module reads sensor + offset: the new offset moves the mean onto the reference.
    // A mean between two tenths (half the readings one, half the next) rounds away from zero,
    // not by the last bit of the division.
    const double tenths = (reference - mean) * 10.0;
    // With a mean of 20.65, a reference of 20 and an offset of +3 tenths in force, the difference
    // is -6.5 tenths; the slack pushes it just past the half, lround gives -7, and the new offset
    // is -4 tenths.
    p.newTenths =
        currentTenths + static_cast<int>(std::lround(tenths + std::copysign(kSlack, tenths)));
    return p;
}

// For r0 = 100, t = 100 gives 1 + 0.39083 - 0.005775 = 1.385055, so 138.5055 Ω; t = -100 gives
// about 60.26 Ω.
double platinumOhms(double r0, double t) {
    constexpr double A = 3.9083e-3;
    constexpr double B = -5.775e-7;
    constexpr double C = -4.183e-12;
    double r = 1.0 + A * t + B * t * t;
    // The extra term applies below zero alone. It is 0 at t = 0, so both branches meet there
    // without a jump.
    if (t < 0) {
        r += C * (t - 100.0) * t * t * t;
    }
    return r0 * r;
}

// A central difference over 0.02 °C, which also works across 0 °C where the formula changes. At 0
// °C a 100 ohm sensor gives about 0.39 Ω per °C.
double platinumSlope(double r0, double t) {
    const double h = 0.01;
    return (platinumOhms(r0, t + h) - platinumOhms(r0, t - h)) / (2 * h);
}

std::string calibrationSummary(const CalibrationResult& r, const CalibrationSettings& s) {
    using O = CalibrationResult::Outcome;
    const char* phase = r.phase == CalibrationPhase::Before ? "before writing" : "after writing";
    switch (r.outcome) {
        case O::Done:
            return "done: offset " + tenths(r.plan.newTenths) +
                   (r.kept ? " in force already (not written)" : " written") + ", residual " +
                   degrees(r.residual(), true);
        case O::DryRun:
            return "dry run: would write offset " + tenths(r.plan.newTenths) + " (now " +
                   tenths(r.offsetBefore) + ")";
        case O::NotSteady: {
            const PhaseSummary& p = r.phase == CalibrationPhase::Before ? r.before : r.after;
            char buf[160];
            // A phase that ran out of time early has fewer readings than the rule asks for: 4
            // readings under a rule of 10 are reported as "the last 4 readings".
            std::snprintf(buf, sizeof buf,
                          "not steady %s within %.0f s: spread %.1f °C over the last %d "
                          "readings (limit %.2g °C)",
                          phase, static_cast<double>(s.maxWaitMs) / 1000.0, p.spread,
                          std::min(p.readings, s.rule.samples), s.rule.steady);
            return buf;
        }
        case O::OutOfRange:
            return "the reference " + degrees(r.reference) + " needs an offset of " +
                   tenths(r.plan.newTenths) + ", outside the module's range " +
                   tenths(kOffsetMinTenths) + ".." + tenths(kOffsetMaxTenths) + ": nothing written";
        case O::NotPlatinum:
            return "a reference resistance needs a platinum sensor (PT100, PT1000): nothing "
                   "written";
        case O::ResistanceDiffers: {
            char buf[240];
            std::snprintf(buf, sizeof buf,
                          "offset %s, residual within the limit, but the resistance reads "
                          "%.2f Ω and the calibrator gives %.2f Ω (more than %.3f Ω apart)",
                          r.kept ? "in force already" : "written", r.ohmsMeasured.value_or(0),
                          r.ohmsReference.value_or(0), r.ohmsTolerance);
            return buf;
        }
        case O::Residual:
            return "offset " + tenths(r.plan.newTenths) +
                   (r.kept ? " in force already (not written)" : " written") +
                   ", but the residual is " + degrees(r.residual(), true) + " (limit " +
                   degrees(s.residualLimit) + ")";
        case O::ReadBack:
            return "offset " + tenths(r.plan.newTenths) + " written, but it reads back " +
                   tenths(r.offsetAfter.value_or(0));
        case O::SensorError:
            return std::string("the module reports a sensor error ") + phase;
        case O::Transaction:
            return r.failedWhat + ": " + r.failed.describe();
        case O::Interrupted:
            return std::string("interrupted ") + phase + (r.written ? " (offset written)" : "");
    }
    return "?";
}

Calibrator::Calibrator(ModuleClient& client, const Clock& clock, CalibrationHooks& hooks,
                       std::uint8_t station)
    : client_(client), clock_(clock), hooks_(hooks), station_(station) {}

// Returns false in every case so that a bool step can record the failure and leave in one
// statement.
bool Calibrator::fail(CalibrationResult& r, const Transaction& t, const char* what) {
    r.outcome = CalibrationResult::Outcome::Transaction;
    r.failed = t;
    r.failedWhat = what;
    return false;
}

bool Calibrator::readOffset(CalibrationResult& r, int& tenthsOut) {
    // Two registers (offset, ambient): an auto-send frame, which looks like a one-register
    // reply, can never pass for this answer.
    const Transaction t = client_.readRegisters(station_, mod::reg::Offset, 2);
    if (!t.ok()) {
        return fail(r, t, "reading the offset");
    }
    // The register holds a signed number: 0xFFF9 must come out as -7 tenths, not 65529.
    tenthsOut = static_cast<std::int16_t>(word(t, 0));
    return true;
}

// Reads the temperature until the window is steady, the time is up, a read fails or the hooks say
// stop. Each way out but Steady has already set r.outcome, so the caller just returns r. The
// window is new for each call: readings from before the write never count towards the phase after
// it.
Calibrator::Sampled Calibrator::sample(const CalibrationSettings& s, CalibrationPhase phase,
                                       CalibrationResult& r, PhaseSummary& summary) {
    SteadyWindow window(s.rule);
    const std::int64_t start = clock_.nowMs();
    for (;;) {
        const Transaction t = client_.readRegisters(station_, mod::reg::Temperature, 1);
        if (!t.ok()) {
            fail(r, t, "reading the temperature");
            return Sampled::Failed;
        }
        const auto raw = static_cast<std::int16_t>(t.value());
        // Tested on the raw value before scaling, so the error code never enters the window or the
        // list of readings.
        if (raw == mod::SensorError) {
            r.outcome = CalibrationResult::Outcome::SensorError;
            return Sampled::SensorError;
        }
        const CalibrationReading reading{clock_.nowMs(), raw / 10.0, phase};
        r.readings.push_back(reading);
        window.add(reading.celsius);
        ++summary.readings;
        // Updated with each reading, not just at the end, so a phase that never settles still has
        // figures for its summary.
        summary.mean = window.mean();
        summary.spread = window.spread();
        hooks_.reading(reading, window);
        if (window.steady()) {
            summary.steady = true;
            return Sampled::Steady;
        }
        // Checked after a reading and before the wait: at least one reading is taken even with a
        // limit of 0, and a window that turns steady on the last reading still counts.
        if (clock_.nowMs() - start >= s.maxWaitMs) {
            r.outcome = CalibrationResult::Outcome::NotSteady;
            return Sampled::NotSteady;
        }
        if (!hooks_.wait(s.intervalMs)) {
            r.outcome = CalibrationResult::Outcome::Interrupted;
            return Sampled::Interrupted;
        }
    }
}

// Everything up to the dry-run return only reads from the module. Any return before that leaves
// its offset as it was, and r.phase tells on which side of the write decision the run ended.
CalibrationResult Calibrator::run(const CalibrationSettings& s) {
    using O = CalibrationResult::Outcome;
    CalibrationResult r;
    r.reference = s.reference;
    r.phase = CalibrationPhase::Before;

    // Sensor with stop bits and parity: three registers, never taken for an auto-send frame.
    const Transaction sensor = client_.readRegisters(station_, mod::reg::Sensor, 3);
    if (!sensor.ok()) {
        fail(r, sensor, "reading the sensor type");
        return r;
    }
    r.sensorCode = word(sensor, 0);
    // RES reads like a PT100 but is no thermometer: no reference resistance for it.
    const bool platinum = r.sensorCode == mod::sensor::Pt100 || r.sensorCode == mod::sensor::Pt1000;
    if (s.referenceOhms && !platinum) {
        r.outcome = O::NotPlatinum;
        return r;
    }
    if (!readOffset(r, r.offsetBefore)) {
        return r;
    }

    if (sample(s, CalibrationPhase::Before, r, r.before) != Sampled::Steady) {
        return r;
    }
    r.plan = planOffset(r.offsetBefore, r.before.mean, s.reference);

    if (s.referenceOhms) {
        // The check above has ruled out other sensors when a reference resistance is given, so
        // anything that is not a PT1000 is a PT100 here.
        const double r0 = r.sensorCode == mod::sensor::Pt1000 ? 1000.0 : 100.0;
        const Param& p = *findParam("resistance");
        double sum = 0;
        // At least one reading, so the division below never has a zero divisor.
        const int n = std::max(s.rule.samples, 1);
        for (int i = 0; i < n; ++i) {
            const Transaction t = client_.readRegisters(station_, mod::reg::Resistance, 1);
            if (!t.ok()) {
                fail(r, t, "reading the resistance");
                return r;
            }
            const Decoded d = decode(p, t.value(), r.sensorCode);
            if (d.kind == Decoded::Kind::Error) {
                r.outcome = O::SensorError;
                return r;
            }
            sum += d.number;
        }
        r.ohmsMeasured = sum / n;
        r.ohmsReference = s.referenceOhms;
        // The residual limit as resistance at the reference, and the register's last digit.
        const double step = r0 > 500 ? 0.1 : 0.01;
        // PT100 at 0 °C with a limit of 0.1 °C: 0.1 * 0.39083 + 0.01 / 2 is about 0.044 Ω. A
        // PT1000 gets ten times that, about 0.44 Ω.
        r.ohmsTolerance = s.residualLimit * platinumSlope(r0, s.reference) + step / 2;
        r.ohmsOk = std::fabs(*r.ohmsMeasured - *s.referenceOhms) <= r.ohmsTolerance + kSlack;
    }

    // The range comes before the dry run, so a dry run also reports an offset that could not be
    // written.
    if (!r.plan.inRange()) {
        r.outcome = O::OutOfRange;
        return r;
    }
    if (s.dryRun) {
        r.outcome = O::DryRun;
        return r;
    }

    r.phase = CalibrationPhase::After;
    // The module's memory takes only so many writes: one that changes nothing is left out, and
    // the readings again tell whether the offset in force holds.
    r.kept = r.plan.newTenths == r.offsetBefore;
    if (!r.kept) {
        hooks_.writing(r.plan);
        // A negative offset goes out as its 16-bit two's complement, -7 as 0xFFF9, which
        // readOffset turns back.
        const Transaction w = client_.writeRegister(station_, mod::reg::Offset,
                                                    static_cast<std::uint16_t>(r.plan.newTenths));
        if (!w.ok()) {
            fail(r, w, "writing the offset");
            return r;
        }
        r.written = true;
        int back = 0;
        if (!readOffset(r, back)) {
            return r;
        }
        r.offsetAfter = back;
        // Compared before sampling again: with another offset in force the second phase would
        // judge something that was never planned.
        if (back != r.plan.newTenths) {
            r.outcome = O::ReadBack;
            return r;
        }
    }
    if (sample(s, CalibrationPhase::After, r, r.after) != Sampled::Steady) {
        return r;
    }
    // The residual is judged first, so a run that misses both limits reports the residual. ohmsOk
    // stays true when no reference resistance was given.
    r.outcome = std::fabs(r.residual()) > s.residualLimit + kSlack ? O::Residual
                : !r.ohmsOk                                        ? O::ResistanceDiffers
                                                                   : O::Done;
    return r;
}
