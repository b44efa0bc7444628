// SPDX-License-Identifier: GPL-3.0-or-later
// calibrate --reference T: the offset that makes the module read the reference.

#include <unistd.h>

#include <CLI/CLI.hpp>

#include "cli/calibrationio.h"
#include "cli/command.h"
#include "cli/context.h"
#include "cli/interrupt.h"
#include "cli/tr.h"
#include "client/calibration.h"

namespace {

// Waits on the real clock, Ctrl-C ends them; on a terminal a line shows the readings.
class TerminalHooks final : public CalibrationHooks {
  public:
    explicit TerminalHooks(Output& out) : out_(out), tty_(::isatty(STDERR_FILENO) == 1) {}
    ~TerminalHooks() override { endLine(); }

    bool wait(int ms) override { return sleepFor(ms); }
    void reading(const CalibrationReading& r, const SteadyWindow& w) override {
        if (r.phase != phase_) {
            phase_ = r.phase;
            endLine();
        }
        if (!tty_) {
            return;
        }
        out_.progress(
            QStringLiteral("\r\033[K") +
            Cli::tr("%1: %2 °C, %3 of %4 readings, spread %5 °C")
                .arg(r.phase == CalibrationPhase::Before ? Cli::tr("before") : Cli::tr("after"))
                .arg(r.celsius, 0, 'f', 1)
                .arg(w.count())
                .arg(w.rule().samples)
                .arg(w.spread(), 0, 'f', 1));
        open_ = true;
    }
    void writing(const OffsetPlan& plan) override {
        endLine();
        out_.message(Cli::tr("writing the offset %1").arg(signedTenths(plan.newTenths)));
    }

  private:
    void endLine() {
        if (open_) {
            out_.progress(QStringLiteral("\n"));
            open_ = false;
        }
    }
    Output& out_;
    bool tty_;
    bool open_ = false;
    CalibrationPhase phase_ = CalibrationPhase::Before;
};

class CalibrateCommand final : public Command {
  public:
    void configure(CLI::App& sub) override {
        args_.add(sub, "--reference", true, true);
        sub.footer(Cli::tr("Reads the temperature until it is steady, writes the offset that "
                           "makes the mean equal the reference (the offset in force counted in), "
                           "reads again until steady and reports the residual. Exit 5 when the "
                           "residual is above 0.1 °C or the readings do not settle, 1 when the "
                           "offset needed is outside -12.8..12.7 °C (nothing is written).")
                       .toStdString() +
                   "\n\n" + sub.get_footer());
    }

    int run(Context& ctx) override {
        const auto settings = args_.parse(ctx.out(), QStringLiteral("--reference"));
        if (!settings) {
            return kExitUsage;
        }
        if (const int rc = ctx.connect(); rc != kExitOk) {
            return rc;
        }
        installInterruptHandler();
        CalibrationResult result;
        {
            TerminalHooks hooks(ctx.out());
            Calibrator calibrator(ctx.client(), ctx.clock(), hooks, ctx.station());
            result = calibrator.run(*settings);
        }
        if (ctx.out().json) {
            ctx.out().resultJson(calibrationJson(result, *settings));
        } else {
            for (const QString& line : calibrationText(result)) {
                ctx.out().result(line);
            }
        }
        const int rc = calibrationExitCode(ctx, result, *settings);
        if (rc == kExitOk && !ctx.out().json) {
            ctx.out().message(calibrationMessage(result, *settings));
        }
        return rc;
    }

  private:
    CalibrationArgs args_;
};

const bool registered = registerCommand(
    {"calibrate", 87,
     [] {
         return Cli::tr(
             "calibrate the offset against a reference temperature: steady readings, offset "
             "written, residual checked");
     },
     makeCommand<CalibrateCommand>});

}  // namespace
