// SPDX-License-Identifier: GPL-3.0-or-later
// commission: new modules one after the other get the plant's settings and their own station.

#include <poll.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>

#include "cli/calibrationio.h"
#include "cli/certificate.h"
#include "cli/command.h"
#include "cli/commissionreport.h"
#include "cli/context.h"
#include "cli/interrupt.h"
#include "cli/messages.h"
#include "cli/profile.h"
#include "cli/scanargs.h"
#include "cli/tr.h"
#include "client/commission.h"

namespace {

// Words for the step now beginning, used by BenchUi::step. The switch has no default, so a
// compiler that warns about unhandled enumerators points here when a step is added; the empty text
// at the end covers a value outside the enumeration.
QString stepText(const CommissionRecord& r, CommissionStep s, const CommissionPlan& plan) {
    switch (s) {
        case CommissionStep::Identify:
            return Cli::tr("found");
        case CommissionStep::Apply:
            return Cli::tr("writing the profile");
        case CommissionStep::Address:
            return Cli::tr("giving it station %1").arg(r.address);
        case CommissionStep::Restart:
            return Cli::tr("restarting it");
        case CommissionStep::Verify:
            return Cli::tr("verifying every setting at %1")
                .arg(describeLink(plan.target, static_cast<std::uint8_t>(r.address)));
        case CommissionStep::Calibrate:
            // The fallback of 0.0 only keeps an empty optional from being dereferenced; the
            // reference shown comes from the plan.
            return Cli::tr("calibrating it against %1 °C")
                .arg(plan.calibration ? plan.calibration->reference : 0.0, 0, 'f', 2);
        case CommissionStep::Done:
            return Cli::tr("done");
    }
    return {};
}

// A module's result for the person at the bench (the report keeps it in English).
QString resultForPeople(const CommissionRecord& r, const QString& english) {
    QString step;
    switch (r.step) {
        case CommissionStep::Identify:
            step = Cli::tr("identify");
            break;
        case CommissionStep::Apply:
            step = Cli::tr("apply");
            break;
        case CommissionStep::Address:
            step = Cli::tr("address");
            break;
        case CommissionStep::Restart:
            step = Cli::tr("restart");
            break;
        case CommissionStep::Verify:
            step = Cli::tr("verify");
            break;
        case CommissionStep::Calibrate:
            step = Cli::tr("calibrate");
            break;
        case CommissionStep::Done:
            step = Cli::tr("done");
            break;
    }
    switch (r.result) {
        case CommissionRecord::Result::Done:
            return r.calibration ? english : Cli::tr("done");
        case CommissionRecord::Result::Failed:
            // Both arguments go into one call, which replaces the markers in a single pass: a
            // percent sign with a digit inside the detail stays as it is.
            return Cli::tr("failed at %1: %2").arg(step, qs(r.detail));
        case CommissionRecord::Result::Interrupted:
            // An interrupt can come without a detail; the shorter form avoids a colon with nothing
            // after it.
            return r.detail.empty() ? Cli::tr("interrupted at %1").arg(step)
                                    : Cli::tr("interrupted at %1: %2").arg(step, qs(r.detail));
    }
    return english;
}

// The person at the bench: messages on stderr, Enter on standard input, Ctrl-C.
class BenchUi final : public CommissionUi {
  public:
    // Keeps references to the output and the plan, so both must outlive this object. The report
    // may be null, which means that no CSV file is written.
    BenchUi(Output& out, const CommissionPlan& plan, CommissionReportFile* report)
        : out_(out), plan_(plan), report_(report) {}

    // A certificate per calibrated module in this folder.
    QString certificates;
    CsvStyle csvStyle;
    QString port;

    // k counts from 0, people count from 1: with a first address of 10, k = 2 is announced as
    // module 3 and station 12.
    void prompt(int k) override {
        out_.message(
            Cli::tr("module %1: connect it and switch it on (it gets station %2); "
                    "waiting for it at %3 (Enter: look again, Ctrl-C: end)")
                .arg(k + 1)
                .arg(plan_.firstAddress + k)
                .arg(describeLink(plan_.from, static_cast<std::uint8_t>(plan_.fromStation))));
    }
    void alreadyHandled(int k, std::uint16_t id) override {
        out_.message(Cli::tr("the module on the line, ID %1, was handled in this run already: "
                             "connect module %2")
                         .arg(id)
                         .arg(k + 1));
    }
    // The retry is offered for the same k, so a module that failed does not use up a station: the
    // one named here is the one it was first meant to get.
    void offerRetry(const CommissionRecord& failed) override {
        out_.message(Cli::tr("module %1, ID %2 failed: while it is connected, Enter tries it again "
                             "(for station %3)")
                         .arg(failed.k + 1)
                         .arg(failed.id ? QString::number(*failed.id) : QStringLiteral("?"))
                         .arg(plan_.firstAddress + failed.k));
    }
    void step(const CommissionRecord& r, CommissionStep s) override {
        // Nothing is announced for Done, because finished prints the module's result.
        if (s == CommissionStep::Done) {
            return;
        }
        out_.message(Cli::tr("module %1, ID %2: %3")
                         .arg(r.k + 1)
                         .arg(r.id ? QString::number(*r.id) : QStringLiteral("?"))
                         .arg(stepText(r, s, plan_)));
    }
    // Called with a module's record when its work has ended, whatever the outcome. The certificate
    // comes first, so that its path can go into the JSON object; then follow the CSV row and the
    // line on stdout. A failed write does not cut this short, so the remaining outputs still get
    // the module.
    void finished(const CommissionRecord& r) override {
        // Local time in the report, as spreadsheets read it; JSON keeps ISO 8601.
        const QDateTime now = QDateTime::currentDateTime();
        const CommissionRow row = commissionRow(r, csvStyle.time(TimeStyle::Local, now));
        QJsonObject json = row.json();
        json.insert(QStringLiteral("time"), formatTime(TimeStyle::Iso, now));
        if (r.calibration) {
            json.insert(QStringLiteral("calibration"),
                        calibrationJson(*r.calibration, *plan_.calibration));
        }
        // A calibration that broke off before its first reading has nothing to certify. One with
        // readings gets its certificate whether it passed or not.
        if (!certificates.isEmpty() && r.calibration && !r.calibration->readings.empty()) {
            CertificateData cert;
            cert.id = r.id;
            cert.station = r.address;
            cert.line = r.line;
            cert.port = port;
            cert.settings = *plan_.calibration;
            cert.result = *r.calibration;
            cert.when = QDateTime::currentDateTime();
            // The name is made from the certificate's data, so the fields have to be filled before
            // this. If the certificate module cannot be loaded the name is empty, and
            // writeCertificate below returns the reason.
            const QString path = QDir(certificates).filePath(certificateFileName(cert));
            QString error;
            if (writeCertificate(path, cert, error)) {
                json.insert(QStringLiteral("certificate"), path);
                out_.message(Cli::tr("module %1, ID %2: certificate written to %3")
                                 .arg(r.k + 1)
                                 .arg(r.id ? QString::number(*r.id) : QStringLiteral("?"))
                                 .arg(path));
            } else {
                out_.message(error);
                // From here on interrupted() returns true, which is how the run learns that it has
                // to end.
                outputFailed_ = true;
            }
        }
        // The array takes a copy, so whatever belongs in the object must be inserted before this.
        json_.append(json);
        if (report_ != nullptr) {
            QString error;
            if (!report_->append(row, error)) {
                // A module with no row is one nobody can trace: the run ends here.
                out_.message(error);
                outputFailed_ = true;
            }
        }
        rows_.push_back(row);
        // With JSON the modules are not printed one by one: run writes the whole array once at the
        // end, so stdout holds a single document.
        if (out_.json) {
            return;
        }
        // All eight texts go into one call and are filled in together, so a percent sign in one of
        // them is not taken for a marker. A value the row leaves empty is shown as "-", without
        // its unit.
        out_.result(Cli::tr("module %1  ID %2  station %3  %4  %5  offset %6  %7  %8")
                        .arg(row.module, row.id, row.address, qs(describe(r.line)),
                             row.sensor.isEmpty() ? QStringLiteral("-") : row.sensor,
                             row.offset.isEmpty() ? QStringLiteral("-")
                                                  : row.offset + QStringLiteral(" °C"),
                             row.temperature.isEmpty() ? QStringLiteral("-")
                                                       : row.temperature + QStringLiteral(" °C"),
                             resultForPeople(r, row.result)));
    }
    // Returns Enter as soon as a line end arrives, None when ms have passed, and Interrupt after
    // Ctrl-C or a failed output. The end is fixed once, so input without a line end does not
    // prolong the wait.
    Input wait(int ms) override {
        // Standard input and Ctrl-C, in slices so an interrupt is seen at once.
        const std::int64_t end = QDateTime::currentMSecsSinceEpoch() + ms;
        while (!interrupted()) {
            if (outputFailed()) {
                return Input::Interrupt;
            }
            const std::int64_t left = end - QDateTime::currentMSecsSinceEpoch();
            if (left <= 0) {
                return Input::None;
            }
            if (!stdinOpen_) {
                // A closed input would make poll return at once each time and turn the loop into a
                // busy one, so the remaining time is slept instead.
                sleepFor(left);
                continue;
            }
            pollfd p{STDIN_FILENO, POLLIN, 0};
            // At most 50 ms per poll: a wait of 120 ms takes slices of about 50, 50 and 20, with
            // the interrupt looked at between them. A poll that fails, for instance because a
            // signal came, just leads to the next round.
            if (::poll(&p, 1, static_cast<int>(std::min<std::int64_t>(left, 50))) > 0) {
                char buf[256];
                const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
                if (n <= 0) {
                    stdinOpen_ = false;  // no more Enter to come; the line still moves on
                    continue;
                }
                // Whatever was read is consumed whole, so several line ends in one read count as
                // one Enter, and text without one is dropped.
                if (std::find(buf, buf + n, '\n') != buf + n) {
                    return Input::Enter;
                }
            }
        }
        return Input::Interrupt;
    }
    // Also true when output failed, so the Commissioner needs no separate notion of that. The
    // global function is qualified because this method hides its name.
    bool interrupted() override { return ::interrupted() || outputFailed(); }
    // The report or stdout could not be written.
    bool outputFailed() { return outputFailed_ || out_.closed(); }

    const std::vector<CommissionRow>& rows() const { return rows_; }
    const QJsonArray& json() const { return json_; }

  private:
    Output& out_;
    const CommissionPlan& plan_;
    CommissionReportFile* report_;
    // Cleared at the end of input or on a read error and not set again.
    bool stdinOpen_ = true;
    // Latched by a failed certificate or report row; outputFailed() adds the state of stdout to
    // it.
    bool outputFailed_ = false;
    std::vector<CommissionRow> rows_;
    QJsonArray json_;
};

// One code for the whole run, the first cause that applies: a fatal port error, then failed
// output, then the first failure among records that were not retried. With a NoReply in module 2
// and a Differs in module 4, kExitNoReply is returned.
int exitCodeOf(const CommissionSummary& s, bool outputFailed) {
    if (!s.fatal.empty()) {
        return kExitPort;
    }
    if (outputFailed) {
        return kExitOutput;
    }
    for (const auto& r : s.records) {
        if (r.retried) {
            continue;  // its retry's record counts
        }
        switch (r.failure) {
            case CommissionRecord::Failure::None:
                // This continues the loop over the records, not just the switch: a record without
                // a failure leaves the decision to the later ones.
                continue;
            case CommissionRecord::Failure::NoReply:
                return kExitNoReply;
            case CommissionRecord::Failure::Exception:
                return kExitException;
            case CommissionRecord::Failure::Differs:
                return kExitDiffers;
            case CommissionRecord::Failure::StationTaken:
                return kExitUsage;
            case CommissionRecord::Failure::Port:
                return kExitPort;
        }
    }
    // 0 says every module met was done: a run that did none, or left one half done, is not.
    if (s.done() == 0) {
        return kExitNoReply;
    }
    for (const auto& r : s.records) {
        if (r.result != CommissionRecord::Result::Done) {
            return kExitNoReply;
        }
    }
    return kExitOk;
}

class CommissionCommand final : public Command {
  public:
    // Numbers and line settings are taken as plain text and parsed in run, so a bad value gets
    // this program's own translated message and kExitUsage.
    void configure(CLI::App& sub) override {
        sub.add_option("PROFILE", profile_,
                       Cli::tr("The plant's settings: a profile as dump writes it (its address is "
                               "replaced by --first-address)")
                           .toStdString())
            ->required();
        sub.add_option("--first-address", firstAddress_,
                       Cli::tr("Station address of the first module; module n gets this + n - 1")
                           .toStdString())
            ->required();
        sub.add_option("--from", from_,
                       Cli::tr("Line settings new modules answer at (default: the factory's \"9600 "
                               "8N1\")")
                           .toStdString());
        sub.add_option(
            "--from-address", fromAddress_,
            Cli::tr("Station new modules answer at (default 1, the factory's; 0: the one "
                    "module on the line)")
                .toStdString());
        sub.add_option(
            "--count", count_,
            Cli::tr("Stop after this many modules (default: until Ctrl-C)").toStdString());
        sub.add_option(
            "--report", report_,
            Cli::tr("Append a row per module to this CSV file (time, module, ID, address, rate, "
                    "parity, stop bits, sensor, offset, temperature, result)")
                .toStdString());
        sub.add_option("--csv-for", csvFor_,
                       Cli::tr("the report for this program: excel (a UTF-8 byte-order mark; ';' "
                               "between fields and decimal commas where the locale writes those)")
                           .toStdString())
            ->type_name("PROGRAM");
        sub.add_flag("--force", force_,
                     Cli::tr("Give a module its station even when another module answers there "
                             "(default: that module fails, nothing written)")
                         .toStdString());
        sub.add_flag(
            "--stop-on-error", stopOnError_,
            Cli::tr("End the run at the first module that fails (default: go on with the next)")
                .toStdString());
        calibration_.add(sub, "--calibrate", false, false);
        sub.add_option("--certificates", certificates_,
                       Cli::tr("with --calibrate: a calibration certificate (PDF) per module in "
                               "this folder")
                           .toStdString())
            ->type_name("DIR");
    }

    // Checks the options, the profile and the files before connecting, so a mistake among them is
    // reported before a module is touched. The plan is then complete; BenchUi holds a reference to
    // it while the Commissioner works through it.
    int run(Context& ctx) override {
        CommissionPlan plan;
        if (const auto v = parseWhole(firstAddress_, 1, 255)) {
            plan.firstAddress = static_cast<int>(*v);
        } else {
            ctx.out().message(
                Cli::tr("--first-address: '%1' is not a station (1..255)").arg(qs(firstAddress_)));
            return kExitUsage;
        }
        // Without the option plan.count keeps its default; a count that is given is at least 1.
        if (!count_.empty()) {
            const auto v = parseWhole(count_, 1, 255);
            if (!v) {
                ctx.out().message(
                    Cli::tr("--count: '%1' is not a number of modules (1..255)").arg(qs(count_)));
                return kExitUsage;
            }
            plan.count = static_cast<int>(*v);
        }
        if (!from_.empty()) {
            const auto line = parseLineText(from_);
            if (!line) {
                ctx.out().message(Cli::tr("--from: '%1' is not a line setting such as \"19200 "
                                          "8E1\"")
                                      .arg(qs(from_)));
                return kExitUsage;
            }
            plan.from = *line;
        }
        if (!fromAddress_.empty()) {
            // 0 is accepted here, unlike for the first address, as it stands for the one module on
            // the line.
            const auto v = parseWhole(fromAddress_, 0, 255);
            if (!v) {
                ctx.out().message(Cli::tr("--from-address: '%1' is not a station (0..255)")
                                      .arg(qs(fromAddress_)));
                return kExitUsage;
            }
            plan.fromStation = static_cast<int>(*v);
        }
        QString error;
        const auto profile = readProfile(qs(profile_), error);
        if (!profile) {
            ctx.out().message(error);
            return kExitUsage;
        }
        // Fills the plan from the profile, and on failure leaves the reason in error.
        if (!planFromProfile(*profile, plan, error)) {
            ctx.out().message(error);
            return kExitUsage;
        }
        // The last station is first + count - 1: 250 with a count of 6 ends at 255 and passes,
        // with 7 it would need 256 and is refused. A run without a count has no last station to
        // check here.
        if (plan.count > 0 && plan.firstAddress + plan.count - 1 > 255) {
            ctx.out().message(Cli::tr("--first-address %1 and --count %2 go past station 255")
                                  .arg(plan.firstAddress)
                                  .arg(plan.count));
            return kExitUsage;
        }
        plan.stopOnError = stopOnError_;
        plan.force = force_;
        if (calibration_.given()) {
            const auto settings = calibration_.parse(ctx.out(), QStringLiteral("--calibrate"));
            if (!settings) {
                return kExitUsage;
            }
            plan.calibration = *settings;
        }
        if (!certificates_.empty()) {
            // The certificate is made from the calibration's readings, so without one there would
            // be nothing to write.
            if (!plan.calibration) {
                ctx.out().message(Cli::tr("--certificates needs --calibrate T"));
                return kExitUsage;
            }
            const QFileInfo dir(qs(certificates_));
            // Looked at before the run, so that a mistyped folder does not show only after the
            // first module has been written and calibrated.
            if (!dir.isDir() || !dir.isWritable()) {
                ctx.out().message(Cli::tr("--certificates: %1 is no folder that can be written")
                                      .arg(qs(certificates_)));
                return kExitUsage;
            }
        }

        // Asked even when --csv-for is not given, since the style also formats the time for rows
        // that go only to stdout.
        const auto csvStyle = csvStyleFor(csvFor_, QLocale::system());
        if (!csvStyle) {
            ctx.out().message(
                Cli::tr("--csv-for: '%1' is not accepted (accepted: excel)").arg(qs(csvFor_)));
            return kExitUsage;
        }
        if (!csvFor_.empty() && report_.empty()) {
            ctx.out().message(Cli::tr("--csv-for needs --report FILE"));
            return kExitUsage;
        }
        std::unique_ptr<CommissionReportFile> report;
        if (!report_.empty()) {
            report = std::make_unique<CommissionReportFile>(qs(report_), *csvStyle);
            // Opened before connecting: a report that cannot be written must stop the run while no
            // module has been changed.
            if (!report->open(error)) {
                ctx.out().message(error);
                return kExitUsage;
            }
        }
        if (const int rc = ctx.connect(); rc != kExitOk) {
            return rc;
        }
        installInterruptHandler();
        // Time to finish the module's transaction and write its row.
        setInterruptGrace(5000);
        BenchUi ui(ctx.out(), plan, report.get());
        // These have to be set before run is called below, because finished uses them for the
        // first module already.
        ui.certificates = qs(certificates_);
        ui.csvStyle = *csvStyle;
        ui.port = ctx.portLabel();
        // Works on the transport with a client of its own, so the traffic log below is attached to
        // that client and not to the one of the context.
        Commissioner commissioner(ctx.transport(), ctx.clock(), ui);
        if (ctx.out().verbose) {
            Output& out = ctx.out();
            // The lambda holds a reference to the output, which belongs to the context and
            // outlives the Commissioner. The time the client passes is ignored; the log gets
            // wall-clock time.
            commissioner.client().setTrafficLog(
                [&out](ModuleClient::Direction d, const ByteArray& frame, std::int64_t) {
                    out.traffic(d == ModuleClient::Direction::Tx, frame,
                                QDateTime::currentMSecsSinceEpoch());
                });
        }
        const CommissionSummary summary = commissioner.run(plan);

        // Written after an interrupted or failed run as well, so the modules finished until then
        // are not lost.
        if (ctx.out().json) {
            ctx.out().resultJson(ui.json());
        }
        if (!summary.fatal.empty()) {
            ctx.out().message(systemMessage(summary.fatal));
        }
        // Read after the JSON has gone out, so a stdout that closed during that write counts too.
        const bool outputFailed = ui.outputFailed();
        ctx.out().message(Cli::tr("%1 module(s) done, %2 failed%3")
                              .arg(summary.done())
                              .arg(summary.failed())
                              .arg(outputFailed ? Cli::tr("; ended: output could not be written")
                                   : summary.interrupted ? Cli::tr("; ended by Ctrl-C")
                                                         : QString()));
        return exitCodeOf(summary, outputFailed);
    }

  private:
    // In the text options an empty string stands for "not given"; run tests for that before
    // parsing the optional ones.
    std::string profile_;
    std::string firstAddress_;
    std::string from_;
    std::string fromAddress_;
    std::string count_;
    std::string report_;
    std::string csvFor_;
    bool stopOnError_ = false;
    bool force_ = false;
    CalibrationArgs calibration_;
    std::string certificates_;
};

// Registered during static initialisation, through the initialiser's side effect; the summary is
// translated only when the function is called.
const bool registered = registerCommand(
    {"commission", 85,
     [] {
         return Cli::tr(
             "give new modules one after the other a profile and their own station, restart "
             "and verify each, and keep a report");
     },
     makeCommand<CommissionCommand>});

}  // namespace
