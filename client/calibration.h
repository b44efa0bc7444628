// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "client/moduleclient.h"
#include "platform/clock.h"

// Calibrating a module's offset against a reference: read until the temperature is steady,
// compute the offset that makes the mean equal the reference, write it, read again until
// steady and judge the residual. No real time: the clock and the waits are injected.

// The module's offset register: signed tenths in this range.
inline constexpr int kOffsetMinTenths = -128;
inline constexpr int kOffsetMaxTenths = 127;

// Steady: at least `samples` readings, and the last `samples` of them within `steady` °C of
// each other (max - min). Readings come in steps of 0.1 °C, so the default 0.1 lets a reading
// flicker by one step.
struct SteadyRule {
    int samples = 10;
    double steady = 0.1;
};

// The last readings, as many as the rule looks at.
class SteadyWindow {
  public:
    explicit SteadyWindow(SteadyRule rule = {}) : rule_(rule) {}
    void add(double celsius);
    void clear() { last_.clear(); }
    bool full() const { return static_cast<int>(last_.size()) >= rule_.samples; }
    bool steady() const;
    int count() const { return static_cast<int>(last_.size()); }
    double mean() const;
    double spread() const;  // max - min; 0 with fewer than two readings
    const SteadyRule& rule() const { return rule_; }

  private:
    SteadyRule rule_;
    std::deque<double> last_;
};

// The offset that makes a module reading `mean` with `currentTenths` in force read
// `reference`; rounded to the nearest tenth, possibly outside the register's range.
struct OffsetPlan {
    int currentTenths = 0;
    int newTenths = 0;
    bool inRange() const { return newTenths >= kOffsetMinTenths && newTenths <= kOffsetMaxTenths; }
};
OffsetPlan planOffset(int currentTenths, double mean, double reference);

// Resistance of a platinum sensor of r0 ohms at t °C (Callendar-Van Dusen, IEC 60751), and
// its slope in ohms per °C.
double platinumOhms(double r0, double t);
double platinumSlope(double r0, double t);

struct CalibrationSettings {
    double reference = 0;  // °C
    SteadyRule rule;
    std::int64_t maxWaitMs = 60000;  // for each of the two steady phases
    int intervalMs = 200;            // between readings
    bool dryRun = false;
    std::optional<double> referenceOhms;  // a calibrator's resistance, platinum sensors only
    double residualLimit = 0.1;           // °C
};

enum class CalibrationPhase { Before, After };

struct CalibrationReading {
    std::int64_t ms = 0;  // on the injected clock
    double celsius = 0;
    CalibrationPhase phase = CalibrationPhase::Before;
};

struct PhaseSummary {
    double mean = 0;
    double spread = 0;
    int readings = 0;  // taken in this phase
    bool steady = false;
};

struct CalibrationResult {
    enum class Outcome {
        Done,               // written, residual within the limit
        DryRun,             // the offset it would write, nothing written
        NotSteady,          // no steady readings within maxWaitMs (phase says which)
        OutOfRange,         // the offset needed lies outside the register's range: not written
        NotPlatinum,        // referenceOhms given, the sensor is no platinum sensor
        ResistanceDiffers,  // written and within the limit, but the resistance register
                            // disagrees with the calibrator
        Residual,           // written, but the residual is above the limit
        ReadBack,           // the offset read back is not the one written
        SensorError,        // the module reports a sensor error
        Transaction,        // a read or write failed: failed / failedWhat
        Interrupted,
    };
    Outcome outcome = Outcome::Done;
    CalibrationPhase phase = CalibrationPhase::Before;  // where it ended
    double reference = 0;
    std::uint16_t sensorCode = 0;
    int offsetBefore = 0;            // tenths, in force at the start
    OffsetPlan plan;                 // valid once the before phase was steady
    std::optional<int> offsetAfter;  // tenths, read back after writing
    bool written = false;
    bool kept = false;  // the offset needed was in force already: nothing written
    PhaseSummary before;
    PhaseSummary after;
    std::optional<double> ohmsMeasured;  // mean of the resistance register, ohms
    std::optional<double> ohmsReference;
    double ohmsTolerance = 0;                  // the residual limit as ohms at the reference
    bool ohmsOk = true;                        // measured within the tolerance of the calibrator's
    std::vector<CalibrationReading> readings;  // every reading, in order
    Transaction failed;                        // Outcome::Transaction: the failed one
    std::string failedWhat;                    // "reading the offset"
    double residual() const { return after.mean - reference; }
    bool ok() const { return outcome == Outcome::Done || outcome == Outcome::DryRun; }
};

// One line in English: "done: offset -0.7 °C written, residual +0.0 °C", "not steady: ...".
std::string calibrationSummary(const CalibrationResult& r, const CalibrationSettings& s);

// What the run needs from around it: the waits between readings (false: stop, Ctrl-C or
// Cancel) and word of each reading.
class CalibrationHooks {
  public:
    virtual ~CalibrationHooks() = default;
    virtual bool wait(int ms) = 0;
    virtual void reading(const CalibrationReading& /*r*/, const SteadyWindow& /*w*/) {}
    // The offset is about to be written (not in a dry run).
    virtual void writing(const OffsetPlan& /*plan*/) {}
};

class Calibrator {
  public:
    Calibrator(ModuleClient& client, const Clock& clock, CalibrationHooks& hooks,
               std::uint8_t station);
    CalibrationResult run(const CalibrationSettings& settings);

  private:
    enum class Sampled { Steady, NotSteady, Failed, SensorError, Interrupted };
    Sampled sample(const CalibrationSettings& s, CalibrationPhase phase, CalibrationResult& r,
                   PhaseSummary& summary);
    bool readOffset(CalibrationResult& r, int& tenths);
    bool fail(CalibrationResult& r, const Transaction& t, const char* what);

    ModuleClient& client_;
    const Clock& clock_;
    CalibrationHooks& hooks_;
    std::uint8_t station_;
};
