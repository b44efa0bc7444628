// SPDX-License-Identifier: GPL-3.0-or-later
#include "client/commission.h"

#include <cmath>
#include <cstdio>

namespace {

// Registers the run uses beside the profile's own.
constexpr std::uint16_t kTemperature = 0x0000;
constexpr std::uint16_t kAddress = 0x0001;
constexpr std::uint16_t kOffset = 0x0004;
constexpr std::uint16_t kSensor = 0x0007;
constexpr std::uint16_t kHardwareId = 0x0021;
constexpr std::uint16_t kRestart = 0x0025;
constexpr std::uint16_t kRestartValue = 0x55AA;

std::string hex4(unsigned v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%04X", v & 0xFFFFU);
    return buf;
}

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

int CommissionSummary::failed() const {
    int n = 0;
    for (const auto& r : records) {
        n += r.result == CommissionRecord::Result::Failed && !r.retried ? 1 : 0;
    }
    return n;
}

Commissioner::Commissioner(Transport& transport, const Clock& clock, CommissionUi& ui)
    : transport_(transport), clock_(clock), ui_(ui), client_(transport, clock) {}

bool Commissioner::setLine(const LineSettings& line, std::string& error) {
    client_.setLineSettings(line);
    if (!transport_.isOpen()) {
        return transport_.open(line, error);
    }
    return transport_.setLineSettings(line, error);
}

Commissioner::Wait Commissioner::waitForModule(const CommissionPlan& plan, int k, std::uint16_t& id,
                                               std::optional<std::uint16_t> retryId, bool& retry) {
    bool told = false;
    bool enter = false;
    retry = false;
    client_.setRetries(0);
    for (;;) {
        if (ui_.interrupted()) {
            return Wait::Interrupted;
        }
        const auto st = static_cast<std::uint8_t>(plan.fromStation);
        const Transaction t = client_.readRegisters(st, kHardwareId, 1);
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

void Commissioner::commissionOne(const CommissionPlan& plan, CommissionRecord& r) {
    const auto from = static_cast<std::uint8_t>(plan.fromStation);
    using Failure = CommissionRecord::Failure;
    auto fail = [&](CommissionStep s, const std::string& detail, Failure why = Failure::Differs) {
        r.result = CommissionRecord::Result::Failed;
        r.step = s;
        r.detail = detail;
        r.failure = why;
    };
    auto stopped = [&](CommissionStep s, const char* detail) {
        if (!ui_.interrupted()) {
            return false;
        }
        r.result = CommissionRecord::Result::Interrupted;
        r.step = s;
        r.detail = detail;
        return true;
    };
    // Writes one register and reads it back.
    auto set = [&](CommissionStep s, const std::string& name, const std::string& text,
                   std::uint16_t reg, std::uint16_t value) {
        const Transaction w = client_.writeRegister(from, reg, value);
        if (!w.ok()) {
            fail(s, "writing " + name + "=" + text + ": " + w.describe(), failureOf(w));
            return false;
        }
        const Transaction back = client_.readRegisters(from, reg, 1);
        if (!back.ok()) {
            fail(s, "reading back " + name + ": " + back.describe(), failureOf(back));
            return false;
        }
        if (back.value() != value) {
            fail(s, name + " reads back " + hex4(back.value()) + ", written " + text + " (" +
                        hex4(value) + ")");
            return false;
        }
        return true;
    };

    // Two modules at one station answer over each other: the station must be free where the
    // module is going, before anything is written. (At the line it answers at now, its own
    // station would be taken for another's.)
    if (!plan.force &&
        !(plan.target == plan.from && (r.address == plan.fromStation || plan.fromStation == 0))) {
        std::string error;
        if (!setLine(plan.target, error)) {
            fail(CommissionStep::Address, "cannot set " + describe(plan.target) + ": " + error,
                 Failure::Port);
            return;
        }
        client_.setRetries(0);
        const Transaction other =
            client_.readRegisters(static_cast<std::uint8_t>(r.address), kTemperature, 1);
        client_.setRetries(1);
        if (!setLine(plan.from, error)) {
            fail(CommissionStep::Address, "cannot set " + describe(plan.from) + ": " + error,
                 Failure::Port);
            return;
        }
        if (gone(other)) {
            fail(CommissionStep::Address, "the port went away", Failure::Port);
            return;
        }
        if (other.ok() || other.status == Transaction::Status::Exception) {
            fail(CommissionStep::Address,
                 "another module answers at station " + std::to_string(r.address) + ", " +
                     describe(plan.target) +
                     " already: two modules would share it; nothing "
                     "was written",
                 Failure::StationTaken);
            return;
        }
    }

    ui_.step(r, CommissionStep::Apply);
    for (const auto& s : plan.settings) {
        if (stopped(CommissionStep::Apply, "settings partly written") ||
            !set(CommissionStep::Apply, s.name, s.text, s.reg, s.value)) {
            return;
        }
    }

    ui_.step(r, CommissionStep::Address);
    if (stopped(CommissionStep::Address, "settings written, station address not yet") ||
        !set(CommissionStep::Address, "address", std::to_string(r.address), kAddress,
             static_cast<std::uint16_t>(r.address))) {
        return;
    }

    ui_.step(r, CommissionStep::Restart);
    if (stopped(CommissionStep::Restart, "settings written, not yet restarted")) {
        return;
    }
    // The echo comes at the old settings; a module that restarts before echoing is judged by
    // the verification alone.
    client_.setRetries(0);
    const Transaction restart = client_.writeRegister(from, kRestart, kRestartValue);
    client_.setRetries(1);
    if (gone(restart) || restart.status == Transaction::Status::Exception) {
        fail(CommissionStep::Restart, "restart: " + restart.describe(), failureOf(restart));
        return;
    }

    ui_.step(r, CommissionStep::Verify);
    std::string error;
    if (!setLine(plan.target, error)) {
        fail(CommissionStep::Verify, "cannot set " + describe(plan.target) + ": " + error,
             Failure::Port);
        return;
    }
    const auto st = static_cast<std::uint8_t>(r.address);
    const std::int64_t until = clock_.nowMs() + plan.restartWaitMs;
    Transaction idRead;
    client_.setRetries(0);
    for (;;) {
        idRead = client_.readRegisters(st, kHardwareId, 1);
        if (idRead.ok() || gone(idRead) || clock_.nowMs() >= until) {
            break;
        }
        if (ui_.wait(100) == CommissionUi::Input::Interrupt) {
            break;
        }
    }
    client_.setRetries(1);
    if (!idRead.ok()) {
        if (stopped(CommissionStep::Verify, "restarted, not verified")) {
            return;
        }
        fail(CommissionStep::Verify,
             "no answer at station " + std::to_string(r.address) + ", " + describe(plan.target) +
                 " after the restart (" + idRead.describe() + ")",
             failureOf(idRead) == Failure::None ? Failure::NoReply : failureOf(idRead));
        return;
    }
    if (r.id && idRead.value() != *r.id) {
        fail(CommissionStep::Verify, "station " + std::to_string(r.address) + " answers with ID " +
                                         std::to_string(idRead.value()) + ", not " +
                                         std::to_string(*r.id));
        return;
    }
    std::string mismatches;
    auto check = [&](const std::string& name, const std::string& text, std::uint16_t reg,
                     std::uint16_t value) {
        const Transaction t = client_.readRegisters(st, reg, 1);
        if (gone(t)) {
            return false;
        }
        std::string bad;
        if (!t.ok()) {
            bad = name + ": " + t.describe();
        } else if (t.value() != value) {
            bad = name + " reads " + hex4(t.value()) + ", expected " + text + " (" + hex4(value) +
                  ")";
        }
        if (!bad.empty()) {
            mismatches += (mismatches.empty() ? "" : "; ") + bad;
        }
        return true;
    };
    for (const auto& s : plan.settings) {
        if (stopped(CommissionStep::Verify, "restarted, verification not finished")) {
            return;
        }
        if (!check(s.name, s.text, s.reg, s.value)) {
            fail(CommissionStep::Verify, "the port went away", Failure::Port);
            return;
        }
    }
    if (!check("address", std::to_string(r.address), kAddress,
               static_cast<std::uint16_t>(r.address))) {
        fail(CommissionStep::Verify, "the port went away", Failure::Port);
        return;
    }
    if (!mismatches.empty()) {
        fail(CommissionStep::Verify, mismatches);
    } else if (plan.calibration) {
        calibrate(plan, r);
    }
    // What the report shows of the module as it leaves.
    auto readSigned = [&](std::uint16_t reg) -> std::optional<std::int16_t> {
        const Transaction t = client_.readRegisters(st, reg, 1);
        if (!t.ok()) {
            return std::nullopt;
        }
        return static_cast<std::int16_t>(t.value());
    };
    if (const auto s = readSigned(kSensor)) {
        r.sensorCode = static_cast<std::uint16_t>(*s);
    }
    r.offsetTenths = readSigned(kOffset);
    r.temperatureTenths = readSigned(kTemperature);
    if (r.result != CommissionRecord::Result::Done) {
        return;
    }
    r.result = CommissionRecord::Result::Done;
    r.step = CommissionStep::Done;
    ui_.step(r, CommissionStep::Done);
}

namespace {

// The run's waits are the bench's: Ctrl-C ends them.
class BenchHooks final : public CalibrationHooks {
  public:
    explicit BenchHooks(CommissionUi& ui) : ui_(ui) {}
    bool wait(int ms) override {
        return !ui_.interrupted() && ui_.wait(ms) != CommissionUi::Input::Interrupt;
    }

  private:
    CommissionUi& ui_;
};

}  // namespace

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
    r.failure =
        c.outcome == O::Transaction ? failureOf(c.failed) : CommissionRecord::Failure::Differs;
}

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
            summary.fatal = "the port went away while waiting for module " + std::to_string(k);
            break;
        }
        CommissionRecord r;
        r.k = retry ? summary.records[*lastFailed].k : k;
        r.id = id;
        r.address = plan.firstAddress + r.k;
        r.line = plan.target;
        if (retry) {
            summary.records[*lastFailed].retried = true;
        } else {
            ++k;
        }
        handled_.insert(id);
        ui_.step(r, CommissionStep::Identify);
        commissionOne(plan, r);
        ui_.finished(r);
        summary.records.push_back(r);
        lastFailed.reset();
        if (r.result == CommissionRecord::Result::Failed) {
            lastFailed = summary.records.size() - 1;
        }
        if (r.result == CommissionRecord::Result::Interrupted) {
            summary.interrupted = true;
            break;
        }
        if (r.failure == CommissionRecord::Failure::Port) {
            summary.fatal = "the port went away";
            break;
        }
        if (r.result == CommissionRecord::Result::Failed && plan.stopOnError) {
            break;
        }
        if (!setLine(plan.from, error)) {
            summary.fatal = "cannot set " + describe(plan.from) + ": " + error;
            break;
        }
    }
    return summary;
}
