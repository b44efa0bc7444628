// SPDX-License-Identifier: GPL-3.0-or-later
// calibrate --reference T: the offset that makes the module read the reference.

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <QDateTime>
#include <QJsonObject>
#include <optional>

#include "cli/calibrationio.h"
#include "cli/certificate.h"
#include "cli/command.h"
#include "cli/context.h"
#include "cli/interrupt.h"
#include "cli/tr.h"
#include "client/calibration.h"
#include "protocol/parammap.h"

namespace {

// Waits on the real clock, Ctrl-C ends them; on a terminal a line shows the readings.
class TerminalHooks final : public CalibrationHooks {
  public:
    // Progress goes to stderr, so that is the stream tested: with stdout redirected to a file, the
    // line of readings still appears on the terminal.
    explicit TerminalHooks(Output& out) : out_(out), tty_(::isatty(STDERR_FILENO) == 1) {}
    ~TerminalHooks() override { endLine(); }

    bool wait(int ms) override { return sleepFor(ms); }
    // Called per reading. The line is drawn over itself while a phase lasts; a change of phase
    // ends it first, so the last "before" reading stays on the screen above the "after" line.
    void reading(const CalibrationReading& r, const SteadyWindow& w) override {
        if (r.phase != phase_) {
            phase_ = r.phase;
            endLine();
        }
        if (!tty_) {
            return;
        }
        // The carriage return goes back to the line's start and the escape sequence clears it, so
        // a shorter text leaves nothing of a longer one behind. No newline is sent, which is why
        // open_ has to remember that one is due.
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
        // Without this the message would continue on the line of readings.
        endLine();
        out_.message(Cli::tr("writing the offset %1").arg(signedTenths(plan.newTenths)));
    }

  private:
    // Sends the newline that a progress line still lacks. Clearing open_ makes a repeated call
    // harmless, so the phase change, writing and the destructor can each call it without producing
    // blank lines.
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

// Reads the ID for the certificate. The one-register reply could be an auto-send frame, so
// two reads must agree.
std::optional<std::uint16_t> readId(Context& ctx) {
    std::optional<std::uint16_t> last;
    for (int i = 0; i < 4; ++i) {
        const Transaction t = ctx.client().readRegisters(ctx.station(), mod::reg::Id, 1);
        if (!t.ok()) {
            return std::nullopt;
        }
        if (last && *last == t.value()) {
            return last;
        }
        last = t.value();
    }
    return std::nullopt;
}

// calibrate, and certificate when certificatePath is given.
int calibrateAndReport(Context& ctx, const CalibrationArgs& args, const QString& certificatePath) {
    const auto settings = args.parse(ctx.out(), QStringLiteral("--reference"));
    if (!settings) {
        return kExitUsage;
    }
    if (!certificatePath.isEmpty() &&
        !certificatePath.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive)) {
        ctx.out().message(
            Cli::tr("%1: a certificate is a PDF file (FILE.pdf)").arg(certificatePath));
        return kExitUsage;
    }
    if (const int rc = ctx.connect(); rc != kExitOk) {
        return rc;
    }
    installInterruptHandler();
    CertificateData cert;
    if (!certificatePath.isEmpty()) {
        cert.id = readId(ctx);
    }
    {
        // The block ends the life of the hooks before anything is printed: their destructor closes
        // an open progress line, so the results start on a line of their own.
        TerminalHooks hooks(ctx.out());
        Calibrator calibrator(ctx.client(), ctx.clock(), hooks, ctx.station());
        cert.result = calibrator.run(*settings);
    }
    const CalibrationResult& result = cert.result;
    if (ctx.out().json) {
        QJsonObject o = calibrationJson(result, *settings);
        if (!certificatePath.isEmpty()) {
            o.insert(QStringLiteral("certificate"), certificatePath);
        }
        ctx.out().resultJson(o);
    } else {
        for (const QString& line : calibrationText(result)) {
            ctx.out().result(line);
        }
    }
    // The calibration decides the exit code first; the certificate below can change it only if
    // this is kExitOk.
    int rc = calibrationExitCode(ctx, result, *settings);
    if (rc == kExitOk && !ctx.out().json) {
        ctx.out().message(calibrationMessage(result, *settings));
    }
    // A record of every calibration that got as far as readings, passed or not.
    if (!certificatePath.isEmpty() && !result.readings.empty()) {
        cert.station = ctx.station();
        cert.line = ctx.line();
        cert.port = ctx.portLabel();
        cert.settings = *settings;
        cert.when = QDateTime::currentDateTime();
        QString error;
        if (!writeCertificate(certificatePath, cert, error)) {
            ctx.out().message(error);
            // A calibration that failed keeps its own code even when the certificate fails too:
            // with 5 for a residual that is too large, 5 is returned, not kExitOutput.
            return rc == kExitOk ? kExitOutput : rc;
        }
        ctx.out().message(Cli::tr("certificate written to %1").arg(certificatePath));
    }
    return rc;
}

class CalibrateCommand final : public Command {
  public:
    void configure(CLI::App& sub) override {
        args_.add(sub, "--reference", true, true);
        // The new text goes in front, and the footer the subcommand already has is kept behind it.
        sub.footer(footerText().toStdString() + "\n\n" + sub.get_footer());
    }
    int run(Context& ctx) override { return calibrateAndReport(ctx, args_, {}); }

    // Static, so that CertificateCommand can put the same description into its own help.
    static QString footerText() {
        return Cli::tr(
            "Reads the temperature until it is steady, writes the offset that makes the mean "
            "equal the reference (the offset in force counted in), reads again until steady and "
            "reports the residual. Exit 5 when the residual is above 0.1 °C or the readings do "
            "not settle, 1 when the offset needed is outside -12.8..12.7 °C (nothing is "
            "written), 130 after Ctrl-C.");
    }

  private:
    CalibrationArgs args_;
};

class CertificateCommand final : public Command {
  public:
    void configure(CLI::App& sub) override {
        sub.add_option("FILE", file_, Cli::tr("the certificate to write (FILE.pdf)").toStdString())
            ->type_name("")
            ->required();
        args_.add(sub, "--reference", true, true);
        sub.footer(Cli::tr("Calibrates as calibrate does and writes a one-page certificate: the "
                           "module's ID, station, line settings, sensor, offset, the readings "
                           "with a chart, the reference, the residual, date and time. A "
                           "calibration that does not pass gets its certificate too, saying so.")
                       .toStdString() +
                   "\n\n" + CalibrateCommand::footerText().toStdString() + "\n\n" +
                   sub.get_footer());
    }
    int run(Context& ctx) override { return calibrateAndReport(ctx, args_, qs(file_)); }

  private:
    std::string file_;
    CalibrationArgs args_;
};

// The initialiser is what matters here: it enters the command in the program's list during static
// initialisation. The summary is a function, so its translation is looked up when it is called and
// not at that early point.
const bool registered = registerCommand(
    {"calibrate", 87,
     [] {
         return Cli::tr(
             "calibrate the offset against a reference temperature: steady readings, offset "
             "written, residual checked");
     },
     makeCommand<CalibrateCommand>});

const bool registeredCertificate = registerCommand(
    {"certificate", 88,
     [] {
         return Cli::tr(
             "calibrate as calibrate does and write the module's calibration certificate (PDF)");
     },
     makeCommand<CertificateCommand>});

}  // namespace
