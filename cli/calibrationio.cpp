// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/calibrationio.h"

#include <CLI/CLI.hpp>
#include <QJsonArray>
#include <cmath>

#include "cli/context.h"
#include "cli/output.h"
#include "cli/tr.h"
#include "protocol/parammap.h"

namespace {

// Turns the text of the calibration options into checked settings, and a calibration result into
// text lines, JSON, a one-line message and an exit code. CalibrationArgs::add binds the options to
// string fields, CLI11 fills them, and parse then converts them through number, stopping at the
// first value it refuses. The functions for results only read CalibrationResult: its outcome, its
// two phases and its flags decide what is shown, so a run that stopped early gives fewer lines and
// keys. Offsets are whole tenths of a degree throughout and become °C only when shown.
std::optional<double> number(const std::string& text, double lo, double hi) {
    bool ok = false;
    // Numbers on the command line use the dot whatever the locale, as scripts write them.
    const double v = qs(text).trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v) || v < lo || v > hi) {
        return std::nullopt;
    }
    return v;
}

QString celsius(double v, int decimals = 2) {
    return QString::number(v, 'f', decimals) + QStringLiteral(" °C");
}

// Adds the plus itself, as QString::number writes only a minus: 0.13 gives "+0.13 °C", -0.13 gives
// "-0.13 °C" and -0.004 gives "+0.00 °C".
QString signedCelsius(double v) {
    // -0.00 reads as 0.00 with a sign people expect.
    if (std::fabs(v) < 0.005) {
        v = 0;
    }
    return (v >= 0 ? QStringLiteral("+") : QString()) + celsius(v);
}

// The count is made a string first because this form of arg takes strings only; it fills all five
// places in one pass. The offset comes from the caller, who knows which one belongs to the phase.
QString phaseLine(const QString& label, const PhaseSummary& p, int offsetTenths) {
    return Cli::tr("%1: mean %2, spread %3 over %4 readings, offset %5")
        .arg(label, celsius(p.mean), celsius(p.spread, 1), QString::number(p.readings),
             signedTenths(offsetTenths));
}

QJsonObject phaseJson(const PhaseSummary& p, int offsetTenths) {
    return QJsonObject{{QStringLiteral("mean"), std::round(p.mean * 1000) / 1000},
                       {QStringLiteral("spread"), std::round(p.spread * 1000) / 1000},
                       {QStringLiteral("readings"), p.readings},
                       {QStringLiteral("steady"), p.steady},
                       {QStringLiteral("offset"), offsetTenths / 10.0}};
}

// These words are the "result" value of the JSON and are not translated, so scripts can compare
// them in any language. Changing one changes the output format. The switch has no default, which
// lets a compiler warn when an outcome is added without a word here.
const char* outcomeName(CalibrationResult::Outcome o) {
    using O = CalibrationResult::Outcome;
    switch (o) {
        case O::Done:
            return "done";
        case O::DryRun:
            return "dry-run";
        case O::NotSteady:
            return "not-steady";
        case O::OutOfRange:
            return "out-of-range";
        case O::NotPlatinum:
            return "not-platinum";
        case O::ResistanceDiffers:
            return "resistance-differs";
        case O::Residual:
            return "residual";
        case O::ReadBack:
            return "read-back";
        case O::SensorError:
            return "sensor-error";
        case O::Transaction:
            return "no-valid-reply";
        case O::Interrupted:
            return "interrupted";
    }
    return "?";
}

// Matches failedWhat by its exact English text to find the translated phrase. A step whose wording
// changes where it is set must change here too, or its text falls through to the last line and is
// shown untranslated.
QString failedWhatText(const std::string& what) {
    if (what == "reading the sensor type") {
        return Cli::tr("the read of the sensor type");
    }
    if (what == "reading the offset") {
        return Cli::tr("the read of the offset");
    }
    if (what == "reading the temperature") {
        return Cli::tr("the read of the temperature");
    }
    if (what == "reading the resistance") {
        return Cli::tr("the read of the resistance");
    }
    if (what == "writing the offset") {
        return Cli::tr("the write of the offset");
    }
    return qs(what);
}

}  // namespace

// The + flag writes the sign for zero as well: 7 gives "+0.7 °C", -12 gives "-1.2 °C" and 0 gives
// "+0.0 °C".
QString signedTenths(int tenths) {
    return QString::asprintf("%+.1f", tenths / 10.0) + QStringLiteral(" °C");
}

// Takes the name from the parameter table entry "sensor", so the names are kept in one place.
// Without that entry the bare code is shown as a number.
QString sensorName(std::uint16_t code) {
    if (const Param* p = findParam("sensor")) {
        return qs(decode(*p, code).text);
    }
    return QString::number(code);
}

// CLI11 keeps references to the fields bound here, so this object must stay alive and in place
// until the command line has been parsed. The fields are strings on purpose of the flow: ranges
// are checked later in parse, which words each refusal the same way. The defaults named in the
// help texts repeat the initial values in the struct and must change with them.
void CalibrationArgs::add(CLI::App& sub, const std::string& referenceOption, bool required,
                          bool withDryRun) {
    CLI::Option* ref =
        sub.add_option(
               referenceOption, reference,
               Cli::tr("the reference temperature in °C (a bath, a calibrator)").toStdString())
            ->type_name("T");
    if (required) {
        ref->required();
    }
    sub.add_option("--samples", samples,
                   Cli::tr("readings that must agree before the mean counts (10)").toStdString())
        ->type_name("N");
    sub.add_option("--steady", steady,
                   Cli::tr("largest spread of those readings in °C (0.1)").toStdString())
        ->type_name("D");
    sub.add_option("--max-wait", maxWait,
                   Cli::tr("seconds to wait for steady readings, before and after writing (60)")
                       .toStdString())
        ->type_name("S");
    sub.add_option("--interval", interval, Cli::tr("seconds between readings (0.2)").toStdString())
        ->type_name("S");
    sub.add_option("--reference-ohms", referenceOhms,
                   Cli::tr("the calibrator's resistance in ohms: checks the resistance register "
                           "too (PT100, PT1000)")
                       .toStdString())
        ->type_name("R");
    // Where the flag is not offered, the command line cannot change dryRun.
    if (withDryRun) {
        sub.add_flag("--dry-run", dryRun,
                     Cli::tr("show the offset it would write, write nothing").toStdString());
    }
}

// The fields are checked one after the other and the first refusal ends the call, so the user sees
// one message at a time. referenceOption is used only to name the option in that message, since
// commands call it differently.
std::optional<CalibrationSettings> CalibrationArgs::parse(Output& out,
                                                          const QString& referenceOption) const {
    CalibrationSettings s;
    // Prints the message only. Its own return value does not leave parse, so each caller needs the
    // return that follows the call.
    auto refuse = [&](const QString& option, const std::string& value, const QString& accepted) {
        out.message(
            Cli::tr("%1: '%2' is not accepted (accepted: %3)").arg(option, qs(value), accepted));
        return std::nullopt;
    };
    // The reference has no default text, so leaving it out ends here as a refusal; callers for
    // whom it is optional can ask given() first.
    const auto ref = number(reference, -300, 2000);
    if (!ref) {
        refuse(referenceOption, reference, QStringLiteral("-300..2000 °C"));
        return std::nullopt;
    }
    s.reference = *ref;
    const auto n = number(samples, 2, 1000);
    // Only whole counts pass: "10.5" is refused, while "10.0" and "1e1" both count as 10. The
    // upper bound of 1000 keeps the cast to int below in range.
    if (!n || *n != std::floor(*n)) {
        refuse(QStringLiteral("--samples"), samples, QStringLiteral("2..1000"));
        return std::nullopt;
    }
    s.rule.samples = static_cast<int>(*n);
    const auto d = number(steady, 0, 100);
    if (!d) {
        refuse(QStringLiteral("--steady"), steady, QStringLiteral("0..100 °C"));
        return std::nullopt;
    }
    s.rule.steady = *d;
    const auto wait = number(maxWait, 0.1, 86400);
    if (!wait) {
        refuse(QStringLiteral("--max-wait"), maxWait, QStringLiteral("0.1..86400 s"));
        return std::nullopt;
    }
    // Seconds become whole milliseconds, so 0.1 gives 100 and 86400 gives 86400000. Rounding
    // matters, as a product that lands just under a whole number would lose a millisecond if it
    // were cut off.
    s.maxWaitMs = std::llround(*wait * 1000);
    const auto every = number(interval, 0, 3600);
    if (!every) {
        refuse(QStringLiteral("--interval"), interval, QStringLiteral("0..3600 s"));
        return std::nullopt;
    }
    // At most 3600 s, which is 3600000 ms and fits an int. Zero is accepted and gives an interval
    // of 0 ms.
    s.intervalMs = static_cast<int>(std::lround(*every * 1000));
    // The resistance check is optional: with no text given, s.referenceOhms is left as it was
    // built and no message appears.
    if (!referenceOhms.empty()) {
        const auto ohms = number(referenceOhms, 1, 10000);
        if (!ohms) {
            refuse(QStringLiteral("--reference-ohms"), referenceOhms, QStringLiteral("1..10000 Ω"));
            return std::nullopt;
        }
        s.referenceOhms = *ohms;
    }
    s.dryRun = dryRun;
    return s;
}

// Lines follow the order of a run: sensor, before, resistance, offset, after, residual. Each part
// after the first line has its own condition, so values of a step that was not reached are not
// printed as if they were measured.
QStringList calibrationText(const CalibrationResult& r) {
    QStringList lines;
    lines
        << Cli::tr("sensor: %1, reference %2").arg(sensorName(r.sensorCode), celsius(r.reference));
    if (r.before.readings > 0) {
        lines << phaseLine(Cli::tr("before"), r.before, r.offsetBefore);
    }
    // The difference is measured minus calibrator and keeps its sign. Below 0.005 Ω it is replaced
    // by 0.0, since -0.004 would otherwise print as "-0.00". The last place stays empty when the
    // values agree.
    if (r.ohmsMeasured) {
        lines << Cli::tr("resistance: %1 Ω, calibrator %2 Ω, difference %3 Ω (limit %4 Ω)%5")
                     .arg(QString::number(*r.ohmsMeasured, 'f', 2),
                          QString::number(r.ohmsReference.value_or(0), 'f', 2),
                          QString::number(
                              std::fabs(*r.ohmsMeasured - r.ohmsReference.value_or(0)) < 0.005
                                  ? 0.0
                                  : *r.ohmsMeasured - r.ohmsReference.value_or(0),
                              'f', 2),
                          QString::number(r.ohmsTolerance, 'f', 3),
                          r.ohmsOk ? QString() : Cli::tr(": differs"));
    }
    // The planned offset is shown only after steady readings before writing.
    if (r.before.steady) {
        const QString planned = signedTenths(r.plan.newTenths);
        // offsetAfter is optional, and an empty one equals no number, so a missing read-back falls
        // through to the branches below. The order counts: a match first, then a different value,
        // then none at all. An outcome such as OutOfRange, with nothing written, matches no branch
        // and adds no offset line.
        if (r.written && r.offsetAfter == r.plan.newTenths) {
            lines << Cli::tr("offset: %1 -> %2 (written and read back)")
                         .arg(signedTenths(r.offsetBefore), planned);
        } else if (r.written && r.offsetAfter) {
            lines << Cli::tr("offset: %1 -> %2 (written, but it reads back %3)")
                         .arg(signedTenths(r.offsetBefore), planned, signedTenths(*r.offsetAfter));
        } else if (r.written) {
            lines << Cli::tr("offset: %1 -> %2 (written, not read back)")
                         .arg(signedTenths(r.offsetBefore), planned);
        } else if (r.kept) {
            lines << Cli::tr("offset: %1 (in force already: not written)").arg(planned);
        } else if (r.outcome == CalibrationResult::Outcome::DryRun) {
            lines << Cli::tr("offset: %1 -> %2 (dry run: not written)")
                         .arg(signedTenths(r.offsetBefore), planned);
        }
    }
    if (r.after.readings > 0) {
        // Without a read-back the planned offset stands in, as it is the last one known for this
        // phase.
        lines << phaseLine(Cli::tr("after"), r.after, r.offsetAfter.value_or(r.plan.newTenths));
    }
    // One residual at most is printed: the one after writing if those readings were steady, else
    // the one before. With a mean of 99.30 and a reference of 100.00 the latter is "-0.70 °C".
    if (r.after.steady) {
        lines << Cli::tr("residual: %1").arg(signedCelsius(r.residual()));
    } else if (r.before.steady) {
        lines << Cli::tr("residual before: %1").arg(signedCelsius(r.before.mean - r.reference));
    }
    return lines;
}

// "before" is present even with no readings, but "offset", "residual-before", "after", "residual"
// and "resistance" appear only when their values exist. Readers must test for these keys.
QJsonObject calibrationJson(const CalibrationResult& r, const CalibrationSettings& s) {
    QJsonObject o{{QStringLiteral("result"), QString::fromLatin1(outcomeName(r.outcome))},
                  {QStringLiteral("message"), qs(calibrationSummary(r, s))},
                  {QStringLiteral("reference"), r.reference},
                  {QStringLiteral("sensor"), sensorName(r.sensorCode)},
                  {QStringLiteral("written"), r.written},
                  {QStringLiteral("before"), phaseJson(r.before, r.offsetBefore)}};
    if (r.before.steady) {
        o.insert(QStringLiteral("offset"), r.plan.newTenths / 10.0);
        o.insert(QStringLiteral("residual-before"),
                 std::round((r.before.mean - r.reference) * 1000) / 1000);
    }
    if (r.after.readings > 0) {
        o.insert(QStringLiteral("after"),
                 phaseJson(r.after, r.offsetAfter.value_or(r.plan.newTenths)));
    }
    if (r.after.steady) {
        o.insert(QStringLiteral("residual"), std::round(r.residual() * 1000) / 1000);
    }
    if (r.ohmsMeasured) {
        o.insert(
            QStringLiteral("resistance"),
            QJsonObject{{QStringLiteral("measured"), std::round(*r.ohmsMeasured * 1000) / 1000},
                        {QStringLiteral("reference"), r.ohmsReference.value_or(0)},
                        {QStringLiteral("tolerance"), r.ohmsTolerance},
                        {QStringLiteral("ok"), r.ohmsOk}});
    }
    QJsonArray readings;
    // front() on an empty vector is undefined, hence the test. Times count from the first reading
    // of the run, so both phases share one time axis.
    const std::int64_t t0 = r.readings.empty() ? 0 : r.readings.front().ms;
    for (const CalibrationReading& x : r.readings) {
        // Each reading is [seconds, °C, phase], with 0 for before writing and 1 for after. The
        // cast comes before the division to keep fractions: 200 ms after the first reading gives
        // 0.2.
        readings.append(QJsonArray{static_cast<double>(x.ms - t0) / 1000.0, x.celsius,
                                   x.phase == CalibrationPhase::Before ? 0 : 1});
    }
    o.insert(QStringLiteral("readings"), readings);
    return o;
}

// Gives text for every outcome and prints nothing itself; calibrationExitCode and the certificate
// both use it. Where two texts depend on kept, they use the same numbered places, so one chain of
// arg calls serves both.
QString calibrationMessage(const CalibrationResult& r, const CalibrationSettings& s) {
    using O = CalibrationResult::Outcome;
    const QString phase =
        r.phase == CalibrationPhase::Before ? Cli::tr("before writing") : Cli::tr("after writing");
    switch (r.outcome) {
        case O::Done:
            return (r.kept ? Cli::tr("calibrated: offset %1 in force already (nothing written), "
                                     "residual %2")
                           : Cli::tr("calibrated: offset %1 written, residual %2"))
                .arg(signedTenths(r.plan.newTenths), signedCelsius(r.residual()));
        case O::DryRun:
            return Cli::tr("dry run: the offset would be %1 (now %2); nothing written")
                .arg(signedTenths(r.plan.newTenths), signedTenths(r.offsetBefore));
        // The braces give p a scope of its own; C++ does not let a later case label jump past its
        // initialisation.
        case O::NotSteady: {
            const PhaseSummary& p = r.phase == CalibrationPhase::Before ? r.before : r.after;
            return Cli::tr(
                       "the temperature did not settle %1 within %2 s: the last %3 readings "
                       "spread %4 (--steady %5)%6")
                .arg(phase)
                .arg(static_cast<double>(s.maxWaitMs) / 1000.0)
                .arg(std::min(p.readings, s.rule.samples))
                .arg(celsius(p.spread, 1))
                .arg(s.rule.steady)
                .arg(r.written
                         ? Cli::tr("; the offset %1 is written").arg(signedTenths(r.plan.newTenths))
                         : Cli::tr("; nothing written"));
        }
        case O::OutOfRange:
            return Cli::tr(
                       "the reference %1 needs an offset of %2, outside the module's range "
                       "%3..%4: nothing written")
                .arg(celsius(r.reference, 1), signedTenths(r.plan.newTenths),
                     signedTenths(kOffsetMinTenths), signedTenths(kOffsetMaxTenths));
        case O::NotPlatinum:
            return Cli::tr(
                       "--reference-ohms needs a platinum sensor (PT100, PT1000); the module "
                       "has %1: nothing written")
                .arg(sensorName(r.sensorCode));
        case O::ResistanceDiffers:
            return (r.kept ? Cli::tr("offset %1 in force already (nothing written), residual %2, "
                                     "but the resistance reads %3 Ω and the calibrator gives %4 "
                                     "Ω (more than %5 Ω apart): check the wiring and the "
                                     "module's input")
                           : Cli::tr("offset %1 written, residual %2, but the resistance reads "
                                     "%3 Ω and the calibrator gives %4 Ω (more than %5 Ω "
                                     "apart): check the wiring and the module's input"))
                .arg(signedTenths(r.plan.newTenths), signedCelsius(r.residual()))
                .arg(QString::number(r.ohmsMeasured.value_or(0), 'f', 2),
                     QString::number(r.ohmsReference.value_or(0), 'f', 2),
                     QString::number(r.ohmsTolerance, 'f', 3));
        case O::Residual:
            return (r.kept ? Cli::tr("offset %1 in force already (nothing written), but the "
                                     "residual is %2 (limit %3)")
                           : Cli::tr("offset %1 written, but the residual is %2 (limit %3)"))
                .arg(signedTenths(r.plan.newTenths), signedCelsius(r.residual()),
                     celsius(s.residualLimit, 1));
        case O::ReadBack:
            return Cli::tr("offset %1 written, but it reads back %2")
                .arg(signedTenths(r.plan.newTenths), signedTenths(r.offsetAfter.value_or(0)));
        case O::SensorError:
            return Cli::tr("the module reports a sensor error %1").arg(phase);
        case O::Transaction:
            return Cli::tr("%1 failed").arg(failedWhatText(r.failedWhat));
        // An interrupt after the write leaves the new offset in the module, so the two cases need
        // different words.
        case O::Interrupted:
            return r.written ? Cli::tr(
                                   "interrupted: the offset %1 is written, the residual not "
                                   "checked")
                                   .arg(signedTenths(r.plan.newTenths))
                             : Cli::tr("interrupted: nothing written");
    }
    return {};
}

// A finished calibration or dry run prints nothing here, and the other outcomes put one line out
// before their code is returned. A failed transaction takes both its report and its code from
// ctx.failure, which can tell the kinds of failure apart by r.failed.
int calibrationExitCode(Context& ctx, const CalibrationResult& r, const CalibrationSettings& s) {
    using O = CalibrationResult::Outcome;
    switch (r.outcome) {
        case O::Done:
        case O::DryRun:
            return kExitOk;
        case O::Transaction:
            return ctx.failure(r.failed, failedWhatText(r.failedWhat));
        // Both come from what the user asked for, a reference out of reach or a check the sensor
        // cannot take, so they share the code for wrong usage.
        case O::OutOfRange:
        case O::NotPlatinum:
            ctx.out().message(calibrationMessage(r, s));
            return kExitUsage;
        case O::Interrupted:
            // As a command the interrupt ends: 128 + SIGINT.
            ctx.out().message(calibrationMessage(r, s));
            return 130;
        case O::SensorError:
            ctx.out().message(calibrationMessage(r, s));
            return kExitSensor;
        // The module answered in these cases, but its values did not meet a limit or did not
        // match, so they share one code.
        case O::NotSteady:
        case O::ResistanceDiffers:
        case O::Residual:
        case O::ReadBack:
            ctx.out().message(calibrationMessage(r, s));
            return kExitDiffers;
    }
    return kExitDiffers;
}
