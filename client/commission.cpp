// SPDX-License-Identifier: GPL-3.0-or-later
#include "client/commission.h"

#include <cmath>
#include <cstdio>

#include "protocol/module.h"

namespace {

namespace reg = tm60e::module::reg;

// Takes modules one after another from the bench through writing settings and station, restart,
// verification and an optional calibration, and keeps a record of each. run() waits for a module
// at the plan's starting station and line, commissionOne() carries it through the steps, and
// goesOn() decides whether another may follow. The steps share one client, whose line and retry
// count they change and must put back for the next step. A step that returns false has already put
// its reason in the record. IDs of modules taken up are remembered, so one left connected is not
// taken for a new one.
std::string hex4(unsigned v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%04X", v & 0xFFFFU);
    return buf;
}

// Lost and WriteFailed both become Port, the kind that ends the whole run in goesOn(); the other
// kinds concern one module. gone() tests the same two states, so the two functions have to change
// together.
CommissionRecord::Failure failureOf(const Transaction& t) {
    switch (t.status) {
        case Transaction::Status::Ok:
            return CommissionRecord::Failure::None;
        case Transaction::Status::NoReply:
            return CommissionRecord::Failure::NoReply;
        case Transaction::Status::Exception:
            return CommissionRecord::Failure::Exception;
        case Transaction::Status::Lost:
        case Transaction::Status::WriteFailed:
            return CommissionRecord::Failure::Port;
    }
    return CommissionRecord::Failure::NoReply;
}

bool gone(const Transaction& t) {
    return t.status == Transaction::Status::Lost || t.status == Transaction::Status::WriteFailed;
}

}  // namespace

const char* stepName(CommissionStep s) {
    switch (s) {
        case CommissionStep::Identify:
            return "identify";
        case CommissionStep::Apply:
            return "apply";
        case CommissionStep::Address:
            return "address";
        case CommissionStep::Restart:
            return "restart";
        case CommissionStep::Verify:
            return "verify";
        case CommissionStep::Calibrate:
            return "calibrate";
        case CommissionStep::Done:
            return "done";
    }
    return "?";
}

// A Done record with a calibration names its figures; the other results name the step they ended
// at, so r.step must be set together with r.result.
std::string resultText(const CommissionRecord& r) {
    switch (r.result) {
        case CommissionRecord::Result::Done:
            if (r.calibration) {
                char buf[120];
                std::snprintf(
                    buf, sizeof buf,
                    "done, calibrated at %.2f °C: offset %+.1f °C, residual %+.2f °C",
                    r.calibration->reference, r.calibration->plan.newTenths / 10.0,
                    std::fabs(r.calibration->residual()) < 0.005 ? 0.0 : r.calibration->residual());
                return buf;
            }
            return "done";
        case CommissionRecord::Result::Failed:
            return std::string("failed at ") + stepName(r.step) + ": " + r.detail;
        case CommissionRecord::Result::Interrupted:
            return std::string("interrupted at ") + stepName(r.step) +
                   (r.detail.empty() ? "" : ": " + r.detail);
    }
    return "?";
}

int CommissionSummary::done() const {
    int n = 0;
    for (const auto& r : records) {
        n += r.result == CommissionRecord::Result::Done ? 1 : 0;
    }
    return n;
}

// A failed attempt that was tried again is left out, as its later record speaks for the module:
// one failure followed by a good retry counts as 0 failed and 1 done.
int CommissionSummary::failed() const {
    int n = 0;
    for (const auto& r : records) {
        n += r.result == CommissionRecord::Result::Failed && !r.retried ? 1 : 0;
    }
    return n;
}

Commissioner::Commissioner(Transport& transport, const Clock& clock, CommissionUi& ui)
    : transport_(transport), clock_(clock), ui_(ui), client_(transport, clock) {}

// The client gets the settings as well as the port. The port is opened on first use and only
// switched after that, so the same call serves the start of a run and each change of line.
bool Commissioner::setLine(const LineSettings& line, std::string& error) {
    client_.setLineSettings(line);
    if (!transport_.isOpen()) {
        return transport_.open(line, error);
    }
    return transport_.setLineSettings(line, error);
}

// Polls the starting station until a module turns up that should be worked on. An unknown ID is
// accepted at once; a known one is accepted only if it is the module that failed last and the user
// has pressed Enter. Exceptions and missing replies just lead to the next poll.
Commissioner::Wait Commissioner::waitForModule(const CommissionPlan& plan, int k, std::uint16_t& id,
                                               std::optional<std::uint16_t> retryId, bool& retry) {
    bool told = false;
    bool enter = false;
    retry = false;
    // An empty bench is the normal case here, so a poll that gets no answer is not repeated; the
    // retry comes back once a module is found.
    client_.setRetries(0);
    for (;;) {
        if (ui_.interrupted()) {
            return Wait::Interrupted;
        }
        const auto st = static_cast<std::uint8_t>(plan.fromStation);
        const Transaction t = client_.readRegisters(st, reg::Id, 1);
        if (gone(t)) {
            return Wait::Lost;
        }
        if (t.ok()) {
            id = t.value();
            if (handled_.count(id) == 0) {
                client_.setRetries(1);
                return Wait::Found;
            }
            if (retryId && id == *retryId) {
                // The failed module still there: tried again when the user asks.
                if (enter) {
                    retry = true;
                    client_.setRetries(1);
                    return Wait::Found;
                }
            } else if (!told) {
                // Told once, not at every poll; Enter clears the flag, so the user can have the
                // message again.
                ui_.alreadyHandled(k, id);
                told = true;
            }
        }
        switch (ui_.wait(plan.pollMs)) {
            case CommissionUi::Input::Interrupt:
                return Wait::Interrupted;
            case CommissionUi::Input::Enter:
                told = false;
                enter = true;
                break;
            case CommissionUi::Input::None:
                enter = false;
                break;
        }
    }
}

namespace {

using Failure = CommissionRecord::Failure;

// The default reason, Differs, is for a module that answered with something unexpected; callers
// with a failed transaction or a port error pass their own.
void fail(CommissionRecord& r, CommissionStep s, const std::string& detail,
          Failure why = Failure::Differs) {
    r.result = CommissionRecord::Result::Failed;
    r.step = s;
    r.detail = detail;
    r.failure = why;
}

// The station is written and checked as a setting like any other, so both use the same code. Its
// value is the record's address, which must still be the new station at that point.
PlannedSetting stationSetting(const CommissionRecord& r) {
    return {"address", reg::Address, static_cast<std::uint16_t>(r.address),
            std::to_string(r.address)};
}

// A module that ended before its new station was written answers where it was found: its
// record names that.
void keepsWhereItWasFound(const CommissionPlan& plan, CommissionRecord& r) {
    // After a failure at Apply the record thus names the starting station and line, where the
    // module can still be reached. Once the station write has been echoed the new address stays,
    // unless the register read back otherwise.
    if (r.result != CommissionRecord::Result::Done && !r.stationWritten &&
        (r.step == CommissionStep::Identify || r.step == CommissionStep::Apply ||
         r.step == CommissionStep::Address)) {
        r.address = plan.fromStation;
        r.line = plan.from;
    }
}

}  // namespace

void Commissioner::commissionOne(const CommissionPlan& plan, CommissionRecord& r) {
    // The order matters: nothing is written until the new station is known to be free, the station
    // goes last because the restart follows it, and the first step that returns false ends the
    // chain.
    if (!checkStationFree(plan, r) || !applyProfile(plan, r) || !setStation(plan, r) ||
        !restart(plan, r) || !verify(plan, r)) {
        keepsWhereItWasFound(plan, r);
        return;
    }
    // verify() also returns true for a module with wrong settings, so the result is tested as
    // well: such a module is reported but not calibrated.
    if (r.result == CommissionRecord::Result::Done && plan.calibration) {
        calibrate(plan, r);
    }
    // Comes after the calibration so that the record shows the offset it left in force.
    report(r);
}

// Called between transactions, so a register write is never cut off halfway. The detail tells the
// user in what state the module was left.
bool Commissioner::stopped(CommissionRecord& r, CommissionStep s, const char* detail) {
    if (!ui_.interrupted()) {
        return false;
    }
    r.result = CommissionRecord::Result::Interrupted;
    r.step = s;
    r.detail = detail;
    return true;
}

// Talks to the starting station even when the setting is the new address, because the module is
// still addressed there until the restart.
bool Commissioner::writeAndReadBack(const CommissionPlan& plan, CommissionRecord& r,
                                    CommissionStep s, const PlannedSetting& set) {
    const auto from = static_cast<std::uint8_t>(plan.fromStation);
    const Transaction w = client_.writeRegister(from, set.reg, set.value);
    if (!w.ok()) {
        fail(r, s, "writing " + set.name + "=" + set.text + ": " + w.describe(), failureOf(w));
        return false;
    }
    // Echoed: written, unless it reads back otherwise.
    r.stationWritten = r.stationWritten || set.reg == reg::Address;
    const Transaction back = client_.readRegisters(from, set.reg, 1);
    if (!back.ok()) {
        fail(r, s, "reading back " + set.name + ": " + back.describe(), failureOf(back));
        return false;
    }
    if (back.value() != set.value) {
        // The register holds something else, so the new station is not in place and the mark is
        // taken back.
        r.stationWritten = r.stationWritten && set.reg != reg::Address;
        fail(r, s,
             set.name + " reads back " + hex4(back.value()) + ", written " + set.text + " (" +
                 hex4(set.value) + ")");
        return false;
    }
    return true;
}

// Two modules at one station answer over each other: the station must be free where the
// module is going, before anything is written. (At the line it answers at now, its own
// station would be taken for another's.)
bool Commissioner::checkStationFree(const CommissionPlan& plan, CommissionRecord& r) {
    // With a start at station 1 and a new station 4 on the same line, station 4 is probed. With a
    // new station 1 on the same line there is nothing to probe, as the module itself would answer.
    // If the line differs, even station 1 is probed, at the target settings.
    if (plan.force ||
        (plan.target == plan.from && (r.address == plan.fromStation || plan.fromStation == 0))) {
        return true;
    }
    std::string error;
    if (!setLine(plan.target, error)) {
        fail(r, CommissionStep::Address, "cannot set " + describe(plan.target) + ": " + error,
             Failure::Port);
        return false;
    }
    // Silence is the hoped-for answer, so it is not asked for twice.
    client_.setRetries(0);
    const Transaction other =
        client_.readRegisters(static_cast<std::uint8_t>(r.address), reg::Temperature, 1);
    client_.setRetries(1);
    // Put back before the reply is judged: the module still listens at its old settings, and the
    // writes that follow need them.
    if (!setLine(plan.from, error)) {
        fail(r, CommissionStep::Address, "cannot set " + describe(plan.from) + ": " + error,
             Failure::Port);
        return false;
    }
    if (gone(other)) {
        fail(r, CommissionStep::Address, "the port went away", Failure::Port);
        return false;
    }
    // An exception is an answer too and proves that the station is occupied just as well as a
    // value does.
    if (other.ok() || other.status == Transaction::Status::Exception) {
        fail(r, CommissionStep::Address,
             "another module answers at station " + std::to_string(r.address) + ", " +
                 describe(plan.target) +
                 " already: two modules would share it; nothing was written",
             Failure::StationTaken);
        return false;
    }
    return true;
}

// Stops at the first setting that fails. Those before it are already in the module, which is why
// the text for an interruption says "partly written".
bool Commissioner::applyProfile(const CommissionPlan& plan, CommissionRecord& r) {
    ui_.step(r, CommissionStep::Apply);
    for (const auto& s : plan.settings) {
        if (stopped(r, CommissionStep::Apply, "settings partly written") ||
            !writeAndReadBack(plan, r, CommissionStep::Apply, s)) {
            return false;
        }
    }
    return true;
}

bool Commissioner::setStation(const CommissionPlan& plan, CommissionRecord& r) {
    ui_.step(r, CommissionStep::Address);
    return !stopped(r, CommissionStep::Address, "settings written, station address not yet") &&
           writeAndReadBack(plan, r, CommissionStep::Address, stationSetting(r));
}

bool Commissioner::restart(const CommissionPlan& plan, CommissionRecord& r) {
    ui_.step(r, CommissionStep::Restart);
    if (stopped(r, CommissionStep::Restart, "settings written, not yet restarted")) {
        return false;
    }
    // The echo comes at the old settings; a module that restarts before echoing is judged by
    // the verification alone.
    client_.setRetries(0);
    const Transaction t = client_.writeRegister(static_cast<std::uint8_t>(plan.fromStation),
                                                reg::Restart, tm60e::module::value::Restart);
    client_.setRetries(1);
    // A missing reply is let through, but an exception means that the module refused the command,
    // and without a port nothing more can be done.
    if (gone(t) || t.status == Transaction::Status::Exception) {
        fail(r, CommissionStep::Restart, "restart: " + t.describe(), failureOf(t));
        return false;
    }
    return true;
}

bool Commissioner::verify(const CommissionPlan& plan, CommissionRecord& r) {
    ui_.step(r, CommissionStep::Verify);
    std::string error;
    // From here on the module is expected at the target settings. The line stays there through
    // calibration and report, and goesOn() puts it back.
    if (!setLine(plan.target, error)) {
        fail(r, CommissionStep::Verify, "cannot set " + describe(plan.target) + ": " + error,
             Failure::Port);
        return false;
    }
    return answersAfterRestart(plan, r) && verifySettings(plan, r);
}

// Once restarted it answers at its new station and settings, with its own ID.
bool Commissioner::answersAfterRestart(const CommissionPlan& plan, CommissionRecord& r) {
    const auto st = static_cast<std::uint8_t>(r.address);
    // The deadline is checked after a read, so the module is asked at least once, even with a wait
    // of 0.
    const std::int64_t until = clock_.nowMs() + plan.restartWaitMs;
    Transaction idRead;
    client_.setRetries(0);
    for (;;) {
        idRead = client_.readRegisters(st, reg::Id, 1);
        if (idRead.ok() || gone(idRead) || clock_.nowMs() >= until) {
            break;
        }
        if (ui_.wait(100) == CommissionUi::Input::Interrupt) {
            break;
        }
    }
    client_.setRetries(1);
    if (!idRead.ok()) {
        if (stopped(r, CommissionStep::Verify, "restarted, not verified")) {
            return false;
        }
        fail(r, CommissionStep::Verify,
             "no answer at station " + std::to_string(r.address) + ", " + describe(plan.target) +
                 " after the restart (" + idRead.describe() + ")",
             failureOf(idRead) == Failure::None ? Failure::NoReply : failureOf(idRead));
        return false;
    }
    // Another module could be answering at the new station; without this check its settings would
    // be verified in place of this one's.
    if (r.id && idRead.value() != *r.id) {
        fail(r, CommissionStep::Verify,
             "station " + std::to_string(r.address) + " answers with ID " +
                 std::to_string(idRead.value()) + ", not " + std::to_string(*r.id));
        return false;
    }
    return true;
}

// Every setting read at the new station; what differs fails the module, which is still
// reported as it is.
bool Commissioner::verifySettings(const CommissionPlan& plan, CommissionRecord& r) {
    const auto st = static_cast<std::uint8_t>(r.address);
    std::string mismatches;
    auto check = [&](const PlannedSetting& s) {
        const Transaction t = client_.readRegisters(st, s.reg, 1);
        if (gone(t)) {
            fail(r, CommissionStep::Verify, "the port went away", Failure::Port);
            return false;
        }
        std::string bad;
        if (!t.ok()) {
            bad = s.name + ": " + t.describe();
        } else if (t.value() != s.value) {
            bad = s.name + " reads " + hex4(t.value()) + ", expected " + s.text + " (" +
                  hex4(s.value) + ")";
        }
        // Differences are joined with "; " so that one pass names them all instead of stopping at
        // the first.
        if (!bad.empty()) {
            mismatches += (mismatches.empty() ? "" : "; ") + bad;
        }
        return true;
    };
    for (const auto& s : plan.settings) {
        if (stopped(r, CommissionStep::Verify, "restarted, verification not finished") ||
            !check(s)) {
            return false;
        }
    }
    // The station register is compared as well: an answer at the new address alone does not show
    // what the register holds.
    if (!check(stationSetting(r))) {
        return false;
    }
    if (!mismatches.empty()) {
        fail(r, CommissionStep::Verify, mismatches);
    }
    return true;
}

// What the report shows of the module as it leaves.
void Commissioner::report(CommissionRecord& r) {
    const auto st = static_cast<std::uint8_t>(r.address);
    auto readSigned = [&](std::uint16_t at) -> std::optional<std::int16_t> {
        const Transaction t = client_.readRegisters(st, at, 1);
        if (!t.ok()) {
            return std::nullopt;
        }
        return static_cast<std::int16_t>(t.value());
    };
    if (const auto s = readSigned(reg::Sensor)) {
        // The detour through a signed value changes no bits, so a code of 0x8000 or above comes
        // back as it was.
        r.sensorCode = static_cast<std::uint16_t>(*s);
    }
    r.offsetTenths = readSigned(reg::Offset);
    r.temperatureTenths = readSigned(reg::Temperature);
    // A module with wrong settings or a failed calibration keeps the step it failed at, which
    // resultText() prints.
    if (r.result != CommissionRecord::Result::Done) {
        return;
    }
    r.step = CommissionStep::Done;
    ui_.step(r, CommissionStep::Done);
}

namespace {

// The run's waits are the bench's: Ctrl-C ends them.
class BenchHooks final : public CalibrationHooks {
  public:
    explicit BenchHooks(CommissionUi& ui) : ui_(ui) {}
    bool wait(int ms) override {
        // False makes the calibration end as interrupted. Enter has no meaning here and counts as
        // the normal end of a wait.
        return !ui_.interrupted() && ui_.wait(ms) != CommissionUi::Input::Interrupt;
    }

  private:
    CommissionUi& ui_;
};

}  // namespace

// The caller must have checked that the plan has calibration settings. The result is stored in the
// record first, so a failed calibration keeps its readings and offsets too.
void Commissioner::calibrate(const CommissionPlan& plan, CommissionRecord& r) {
    ui_.step(r, CommissionStep::Calibrate);
    BenchHooks hooks(ui_);
    Calibrator calibrator(client_, clock_, hooks, static_cast<std::uint8_t>(r.address));
    r.calibration = calibrator.run(*plan.calibration);
    const CalibrationResult& c = *r.calibration;
    using O = CalibrationResult::Outcome;
    if (c.ok()) {
        return;
    }
    r.step = CommissionStep::Calibrate;
    r.detail = calibrationSummary(c, *plan.calibration);
    if (c.outcome == O::Interrupted) {
        r.result = CommissionRecord::Result::Interrupted;
        return;
    }
    r.result = CommissionRecord::Result::Failed;
    // A failed transaction keeps its own reason, so a port lost during calibration becomes Port
    // and ends the run. Anything else means that the module did not come out as planned.
    r.failure =
        c.outcome == O::Transaction ? failureOf(c.failed) : CommissionRecord::Failure::Differs;
}

// Works through the modules until the planned count is reached, or without end for a count of 0.
// The summary holds one record per attempt, so a module tried again appears twice.
CommissionSummary Commissioner::run(const CommissionPlan& plan) {
    CommissionSummary summary;
    std::string error;
    if (!setLine(plan.from, error)) {
        summary.fatal =
            "cannot open " + transport_.name() + " at " + describe(plan.from) + ": " + error;
        return summary;
    }
    // The last failed module, which Enter tries again (with its own number and address).
    std::optional<std::size_t> lastFailed;
    for (int k = 0; plan.count == 0 || k < plan.count;) {
        // Keeps every address within the one byte the steps cast it to: a first address of 250
        // allows six modules, k = 0 to 5.
        if (plan.firstAddress + k > 255) {
            summary.fatal = "no station address left after 255";
            break;
        }
        ui_.prompt(k);
        std::optional<std::uint16_t> retryId;
        if (lastFailed) {
            retryId = summary.records[*lastFailed].id;
            ui_.offerRetry(summary.records[*lastFailed]);
        }
        std::uint16_t id = 0;
        bool retry = false;
        const Wait w = waitForModule(plan, k, id, retryId, retry);
        if (w == Wait::Interrupted) {
            summary.interrupted = true;
            break;
        }
        if (w == Wait::Lost) {
            summary.fatal = "the port went away while waiting for module " + std::to_string(k + 1);
            break;
        }
        CommissionRecord r;
        // A retry takes the number of its first attempt and so the same station: with a first
        // address of 10, the module with k = 2 gets 12 both times.
        r.k = retry ? summary.records[*lastFailed].k : k;
        r.id = id;
        r.address = plan.firstAddress + r.k;
        r.line = plan.target;
        if (retry) {
            // Must happen while lastFailed still points to the first attempt, since it is reset
            // and perhaps set anew below. k does not move on, because the retry uses up no new
            // number.
            summary.records[*lastFailed].retried = true;
        } else {
            ++k;
        }
        // Entered before the work starts, so a module that fails is known too and does not start
        // over by itself while it stays connected.
        handled_.insert(id);
        ui_.step(r, CommissionStep::Identify);
        commissionOne(plan, r);
        ui_.finished(r);
        summary.records.push_back(r);
        // Only the latest record can be offered for a retry: once another module has been worked
        // on, the earlier failure is no longer on offer.
        lastFailed.reset();
        if (r.result == CommissionRecord::Result::Failed) {
            lastFailed = summary.records.size() - 1;
        }
        if (!goesOn(plan, r, summary)) {
            break;
        }
    }
    return summary;
}

// The order gives the reason for stopping: an interruption first, then a lost port, which is fatal
// for the run, and then a single failure, which stops it only if the plan says so.
bool Commissioner::goesOn(const CommissionPlan& plan, const CommissionRecord& r,
                          CommissionSummary& summary) {
    if (r.result == CommissionRecord::Result::Interrupted) {
        summary.interrupted = true;
        return false;
    }
    if (r.failure == Failure::Port) {
        summary.fatal = "the port went away";
        return false;
    }
    if (r.result == CommissionRecord::Result::Failed && plan.stopOnError) {
        return false;
    }
    std::string error;
    // Verification may have left the port at the target settings, while the next module is looked
    // for at the starting ones.
    if (!setLine(plan.from, error)) {
        summary.fatal = "cannot set " + describe(plan.from) + ": " + error;
        return false;
    }
    return true;
}
