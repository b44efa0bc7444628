// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/certificate.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QSaveFile>
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "cli/calibrationio.h"
#include "cli/tr.h"

namespace {

// Draws a calibration result as a one-page A4 PDF: a verdict, a table of values, a chart of the
// readings and lines to sign. writeCertificate lays the page out from top to bottom with a running
// position in device units, which mm makes from millimetres, and hands the chart's box to
// drawChart. The PDF goes through QSaveFile, so a file already at the path is replaced only by the
// commit at the end. The wording of failed outcomes comes from calibrationMessage, so page and
// command line agree.
constexpr int kDpi = 300;
constexpr double kPageW = 210;  // A4, mm
constexpr double kMargin = 20;

// Device units per millimetre follow from the resolution set on the PDF writer, so both must use
// kDpi. At 300 dpi, 25.4 mm are 300 units and the 20 mm margin is about 236.
double mm(double v) {
    return v * kDpi / 25.4;
}

QFont font(double points, bool bold = false) {
    // A sans face for Latin text, then the Song face the window uses and other CJK faces, so
    // Chinese never shows as boxes.
    QFont f;
    // Qt tries the families in this order for each character a face lacks, so the Latin face must
    // come first.
    f.setFamilies({QStringLiteral("DejaVu Sans"), QStringLiteral("AR PL UMing CN"),
                   QStringLiteral("Noto Sans CJK SC"), QStringLiteral("WenQuanYi Zen Hei")});
    f.setPointSizeF(points);
    f.setBold(bold);
    // No ligatures: "fi" stays two letters for whoever searches the PDF's text.
    f.setStyleStrategy(QFont::PreferNoShaping);
    return f;
}

QString degrees(double v, int decimals = 2) {
    return QString::number(v, 'f', decimals) + QStringLiteral(" °C");
}

QString signedDegrees(double v) {
    if (std::fabs(v) < 0.005) {
        v = 0;
    }
    return (v >= 0 ? QStringLiteral("+") : QString()) + degrees(v);
}

// 1, 2 or 5 times a power of ten, about span / 5.
double niceStep(double span) {
    // The lower limit on span keeps log10 away from zero. A span of 1.1 gives 0.22, the power of
    // ten is 0.1, and the first multiple not below 0.22 is 0.5. A span of 60 gives 12 and so a
    // step of 20.
    const double raw = std::max(span, 1e-6) / 5;
    const double p = std::pow(10, std::floor(std::log10(raw)));
    for (const double m : {1.0, 2.0, 5.0, 10.0}) {
        if (raw <= m * p) {
            return m * p;
        }
    }
    // Reached only if rounding in log10 or pow leaves raw just above the largest multiple tried.
    return 10 * p;
}

// Only the two good outcomes have words of their own; any other, including one added later, counts
// as not passed and carries the message of the command line.
QString resultLine(const CalibrationResult& r, const CalibrationSettings& s) {
    using O = CalibrationResult::Outcome;
    switch (r.outcome) {
        case O::Done:
            return (r.kept ? Cli::tr("Passed: the offset in force was right, the residual is "
                                     "within %1")
                           : Cli::tr("Passed: the offset was corrected, the residual is within %1"))
                .arg(degrees(s.residualLimit, 1));
        case O::DryRun:
            return Cli::tr("Checked only: nothing was written");
        default:
            return Cli::tr("Not passed: %1").arg(calibrationMessage(r, s));
    }
}

// A phase without readings shows a dash, as its mean and spread would mean nothing.
QString phaseText(const PhaseSummary& p) {
    if (p.readings == 0) {
        return QStringLiteral("-");
    }
    return Cli::tr("mean %1, spread %2, %3 readings%4")
        .arg(degrees(p.mean), degrees(p.spread, 1))
        .arg(p.readings)
        .arg(p.steady ? QString() : Cli::tr(", not steady"));
}

// Fits both axes to the readings and the reference, then draws grid, labels, reference, curves and
// legend in that order, so that later parts lie on top. Readings must be in time order, since the
// first and last give the length of the time axis. The painter's pen, brush and font are left
// changed.
void drawChart(QPainter& p, const QRectF& box, const CertificateData& d) {
    const auto& readings = d.result.readings;
    p.setPen(QPen(Qt::black, mm(0.25)));
    p.drawRect(box);
    // Plot area inside the box, room for the axis labels.
    const QRectF area = box.adjusted(mm(16), mm(6), -mm(4), -mm(12));
    p.setFont(font(7));
    if (readings.empty()) {
        p.drawText(area, Qt::AlignCenter, Cli::tr("no readings"));
        return;
    }
    const std::int64_t t0 = readings.front().ms;
    // A single reading would give a length of zero, and x divides by tMax, so the axis spans at
    // least one second.
    double tMax = std::max(static_cast<double>(readings.back().ms - t0) / 1000.0, 1.0);
    // Starting from the reference keeps its dashed line inside the plot even when the readings
    // stay far from it.
    double lo = d.result.reference;
    double hi = d.result.reference;
    for (const auto& r : readings) {
        lo = std::min(lo, r.celsius);
        hi = std::max(hi, r.celsius);
    }
    // At least 0.2 °C of room on either side, which also keeps hi - lo above zero when all
    // readings equal the reference; y divides by it.
    const double pad = std::max((hi - lo) * 0.15, 0.2);
    lo -= pad;
    hi += pad;
    const double yStep = niceStep(hi - lo);
    // Widens the range outward to whole steps so that the frame falls on grid lines. With a
    // reference of 100.0 and readings from 99.3 to 100.0, padding gives 99.1 to 100.2, the step is
    // 0.5 and the axis runs from 99.0 to 100.5.
    lo = std::floor(lo / yStep) * yStep;
    hi = std::ceil(hi / yStep) * yStep;
    const double xStep = niceStep(tMax);
    tMax = std::ceil(tMax / xStep) * xStep;
    auto x = [&](double t) { return area.left() + area.width() * t / tMax; };
    // Device y grows downward, so temperatures are measured up from the bottom edge.
    auto y = [&](double c) { return area.bottom() - area.height() * (c - lo) / (hi - lo); };

    const QFontMetricsF fm(p.font(), p.device());
    p.setPen(QPen(QColor(210, 210, 210), mm(0.15)));
    // Adding yStep again and again gathers rounding errors; the extra half step makes sure the
    // last line at hi is drawn. The other loops over the axes do the same.
    for (double c = lo; c <= hi + yStep / 2; c += yStep) {
        p.drawLine(QPointF(area.left(), y(c)), QPointF(area.right(), y(c)));
    }
    for (double t = 0; t <= tMax + xStep / 2; t += xStep) {
        p.drawLine(QPointF(x(t), area.top()), QPointF(x(t), area.bottom()));
    }
    p.setPen(QPen(Qt::black, mm(0.2)));
    p.drawRect(area);
    // Enough decimals for the step, so that neighbouring labels differ: a step of 0.5 needs one, a
    // step of 2 needs none.
    const int yDecimals = yStep < 0.1 ? 2 : yStep < 1 ? 1 : 0;
    for (double c = lo; c <= hi + yStep / 2; c += yStep) {
        const QString label = QString::number(c, 'f', yDecimals);
        // Each label box is 4 mm high and centred on its grid line, and ends 1.5 mm left of the
        // plot.
        p.drawText(QRectF(box.left(), y(c) - mm(2), area.left() - box.left() - mm(1.5), mm(4)),
                   Qt::AlignRight | Qt::AlignVCenter, label);
    }
    const int xDecimals = xStep < 1 ? 1 : 0;
    for (double t = 0; t <= tMax + xStep / 2; t += xStep) {
        p.drawText(QRectF(x(t) - mm(8), area.bottom() + mm(1), mm(16), mm(4)), Qt::AlignCenter,
                   QString::number(t, 'f', xDecimals));
    }
    p.drawText(QRectF(area.left(), area.bottom() + mm(5.5), area.width(), mm(4)), Qt::AlignCenter,
               Cli::tr("time in s"));
    // The unit is turned a quarter to read upward. The origin moves to the middle of the plot's
    // height first, so the text box can lie centred around it, and restore brings back the upright
    // axes for what follows.
    p.save();
    p.translate(box.left() + mm(3), area.center().y());
    p.rotate(-90);
    p.drawText(QRectF(-area.height() / 2, -mm(2), area.height(), mm(4)), Qt::AlignCenter,
               QStringLiteral("°C"));
    p.restore();

    // The reference, dashed.
    p.setPen(QPen(QColor(200, 30, 30), mm(0.3), Qt::DashLine));
    p.drawLine(QPointF(area.left(), y(d.result.reference)),
               QPointF(area.right(), y(d.result.reference)));
    // The readings before and after writing, each a line with its points.
    const QColor colours[2] = {QColor(30, 80, 200), QColor(20, 140, 60)};
    // Each phase has its own path, so no line joins the last reading before writing to the first
    // one after. A phase without readings leaves an empty path and draws nothing.
    for (const CalibrationPhase phase : {CalibrationPhase::Before, CalibrationPhase::After}) {
        const QColor c = colours[phase == CalibrationPhase::Before ? 0 : 1];
        QPainterPath line;
        bool first = true;
        for (const auto& r : readings) {
            if (r.phase != phase) {
                continue;
            }
            const QPointF pt(x(static_cast<double>(r.ms - t0) / 1000.0), y(r.celsius));
            first ? line.moveTo(pt) : line.lineTo(pt);
            first = false;
        }
        p.setPen(QPen(c, mm(0.35)));
        // With a brush set, drawPath would fill the area under the curve, so the brush comes back
        // only for the points.
        p.setBrush(Qt::NoBrush);
        p.drawPath(line);
        p.setBrush(c);
        for (const auto& r : readings) {
            if (r.phase == phase) {
                p.drawEllipse(QPointF(x(static_cast<double>(r.ms - t0) / 1000.0), y(r.celsius)),
                              mm(0.5), mm(0.5));
            }
        }
    }
    p.setBrush(Qt::NoBrush);
    // Legend, top right inside the plot.
    const QStringList names = {Cli::tr("before writing"), Cli::tr("after writing"),
                               Cli::tr("reference")};
    const QColor legendColours[3] = {colours[0], colours[1], QColor(200, 30, 30)};
    double lx = area.right() - mm(38);
    double ly = area.top() + mm(2);
    p.setPen(Qt::NoPen);
    // Slightly see-through white, so labels stay readable over grid and curves. The box, 13 mm
    // high, holds three rows of 4 mm with 1 mm above them.
    p.setBrush(QColor(255, 255, 255, 230));
    p.drawRect(QRectF(lx - mm(1), ly - mm(1), mm(38), mm(13)));
    p.setBrush(Qt::NoBrush);
    for (int i = 0; i < 3; ++i) {
        p.setPen(QPen(legendColours[i], mm(0.4), i == 2 ? Qt::DashLine : Qt::SolidLine));
        p.drawLine(QPointF(lx, ly + mm(2)), QPointF(lx + mm(6), ly + mm(2)));
        p.setPen(Qt::black);
        p.drawText(QRectF(lx + mm(8), ly, mm(30), mm(4)), Qt::AlignLeft | Qt::AlignVCenter,
                   names[i]);
        ly += mm(4);
    }
    (void)fm;
}

}  // namespace

// The module's ID names the file when it is known, else the station, as in "station5". The time to
// the second keeps later runs on one module from sharing a name.
QString certificateFileName(const CertificateData& d) {
    const QString id = d.id ? QString::number(*d.id) : QStringLiteral("station%1").arg(d.station);
    return QStringLiteral("tm60e-%1-%2.pdf")
        .arg(id, d.when.toString(QStringLiteral("yyyyMMdd-HHmmss")));
}

// Returns true only once the finished file is in place under path; each failure sets error first.
// Leaving early destroys the QSaveFile without a commit, which drops what was written so far and
// leaves an existing file as it was.
bool writeCertificate(const QString& path, const CertificateData& d, QString& error) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        error = Cli::tr("cannot write the certificate %1: %2").arg(path, file.errorString());
        return false;
    }
    const CalibrationResult& r = d.result;
    const CalibrationSettings& s = d.settings;
    {
        QPdfWriter pdf(&file);
        pdf.setResolution(kDpi);
        // The page has no margins of its own, so the origin is the corner of the paper and kMargin
        // alone sets the distance to the edge.
        pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                      QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter));
        pdf.setTitle(Cli::tr("TM60-E calibration certificate"));
        pdf.setCreator(QStringLiteral("tm60e-cli"));
        QPainter p;
        if (!p.begin(&pdf)) {
            error = Cli::tr("cannot write the certificate %1: the PDF writer failed").arg(path);
            return false;
        }
        // The text column is 210 - 2 * 20 = 170 mm wide.
        const double left = mm(kMargin);
        const double width = mm(kPageW - 2 * kMargin);
        double top = mm(kMargin);

        p.setFont(font(18, true));
        p.drawText(QRectF(left, top, width, mm(10)), Qt::AlignLeft | Qt::AlignVCenter,
                   Cli::tr("TM60-E calibration certificate"));
        top += mm(12);
        p.setFont(font(11, true));
        // Green for passed, grey for a dry run and red for any other outcome, the same split as in
        // resultLine.
        p.setPen(r.outcome == CalibrationResult::Outcome::Done     ? QColor(20, 120, 50)
                 : r.outcome == CalibrationResult::Outcome::DryRun ? QColor(60, 60, 60)
                                                                   : QColor(190, 30, 30));
        QRectF resultBox(left, top, width, mm(12));
        p.drawText(resultBox, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, resultLine(r, s));
        top += mm(13);
        p.setPen(QPen(Qt::black, mm(0.3)));
        p.drawLine(QPointF(left, top), QPointF(left + width, top));
        top += mm(3);

        // toUpper is meant for the hex digits but also turns the "0x" into "0X", which the replace
        // undoes: 43981 gives "43981 (0xABCD)". The hex part is filled with zeros to four digits,
        // so 26 gives 0x001A.
        const QString idText = d.id ? QStringLiteral("%1 (0x%2)")
                                          .arg(*d.id)
                                          .arg(*d.id, 4, 16, QLatin1Char('0'))
                                          .toUpper()
                                          .replace(QStringLiteral("0X"), QStringLiteral("0x"))
                                    : QStringLiteral("-");
        QString offsetWritten;
        // An empty offsetAfter equals no number, so a missing read-back falls through to the third
        // branch. kept must be tested before the steady case, or an offset already in force would
        // lose its reason. Without steady readings no planned value is shown.
        if (r.written && r.offsetAfter == r.plan.newTenths) {
            offsetWritten = signedTenths(r.plan.newTenths);
        } else if (r.written && r.offsetAfter) {
            offsetWritten = Cli::tr("%1 (but it reads back %2)")
                                .arg(signedTenths(r.plan.newTenths), signedTenths(*r.offsetAfter));
        } else if (r.written) {
            offsetWritten = Cli::tr("%1 (not read back)").arg(signedTenths(r.plan.newTenths));
        } else if (r.kept) {
            offsetWritten =
                Cli::tr("%1 (in force already: not written)").arg(signedTenths(r.plan.newTenths));
        } else if (r.before.steady) {
            offsetWritten = Cli::tr("%1 (not written)").arg(signedTenths(r.plan.newTenths));
        } else {
            offsetWritten = Cli::tr("not written");
        }
        std::vector<std::pair<QString, QString>> rows = {
            {Cli::tr("Module ID"), idText},
            {Cli::tr("Station"), QString::number(d.station)},
            {Cli::tr("Line settings"),
             qs(describe(d.line)) + (d.port.isEmpty() ? QString() : QStringLiteral(", ") + d.port)},
            {Cli::tr("Sensor"), sensorName(r.sensorCode)},
            {Cli::tr("Reference"), degrees(r.reference)},
            {Cli::tr("Offset before"), signedTenths(r.offsetBefore)},
            {Cli::tr("Offset written"), offsetWritten},
            {Cli::tr("Before writing"), phaseText(r.before)},
            {Cli::tr("After writing"), phaseText(r.after)},
            {Cli::tr("Residual"),
             r.after.steady ? Cli::tr("%1 (limit %2)")
                                  .arg(signedDegrees(r.residual()), degrees(s.residualLimit, 1))
             : r.before.steady
                 ? Cli::tr("%1 before writing").arg(signedDegrees(r.before.mean - r.reference))
                 : QStringLiteral("-")},
        };
        if (r.ohmsMeasured) {
            rows.emplace_back(Cli::tr("Resistance"),
                              Cli::tr("%1 Ω, calibrator %2 Ω (%3)")
                                  .arg(QString::number(*r.ohmsMeasured, 'f', 2),
                                       QString::number(r.ohmsReference.value_or(0), 'f', 2),
                                       r.ohmsOk ? Cli::tr("agrees") : Cli::tr("differs")));
        }
        rows.emplace_back(Cli::tr("Steady when"),
                          Cli::tr("%1 readings within %2, one every %3 s")
                              .arg(s.rule.samples)
                              .arg(degrees(s.rule.steady, 2))
                              .arg(static_cast<double>(s.intervalMs) / 1000.0));
        rows.emplace_back(Cli::tr("Date and time"),
                          d.when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss t")));

        // With the resistance row the table has 13 rows, 85.8 mm in all. It starts 48 mm from the
        // top edge, so the signature line ends near 245 mm, above the footer at 283 mm. More or
        // higher rows push everything below them down, and nothing starts a second page.
        const double rowH = mm(6.6);
        const double labelW = mm(45);
        for (const auto& [label, value] : rows) {
            p.setPen(QColor(80, 80, 80));
            p.setFont(font(10));
            p.drawText(QRectF(left, top, labelW, rowH), Qt::AlignLeft | Qt::AlignVCenter, label);
            p.setPen(Qt::black);
            p.setFont(font(10, true));
            p.drawText(QRectF(left + labelW, top, width - labelW, rowH),
                       Qt::AlignLeft | Qt::AlignVCenter, value);
            top += rowH;
        }
        top += mm(4);
        p.setFont(font(11, true));
        p.drawText(QRectF(left, top, width, mm(7)), Qt::AlignLeft | Qt::AlignVCenter,
                   Cli::tr("Readings"));
        top += mm(8);
        drawChart(p, QRectF(left, top, width, mm(80)), d);
        // The chart takes 80 mm of this; the other 12 leave space for signing.
        top += mm(92);

        p.setFont(font(10));
        p.setPen(Qt::black);
        p.drawText(QRectF(left, top, width / 2, mm(7)), Qt::AlignLeft | Qt::AlignVCenter,
                   Cli::tr("Calibrated by: ____________________"));
        p.drawText(QRectF(left + width / 2, top, width / 2, mm(7)),
                   Qt::AlignLeft | Qt::AlignVCenter, Cli::tr("Signature: ____________________"));
        p.setFont(font(7));
        p.setPen(QColor(110, 110, 110));
        // Placed from the bottom edge of the page, not from top, so it stays put whatever the
        // table's length.
        p.drawText(QRectF(left, mm(297 - 14), width, mm(5)), Qt::AlignLeft | Qt::AlignVCenter,
                   Cli::tr("Made by tm60e-cli; readings of the temperature register (0x0000) "
                           "in steps of 0.1 °C"));
        // Ending the painter finishes the PDF, so its result is checked here and not left to the
        // destructor, which could not report it.
        if (!p.end()) {
            error = Cli::tr("cannot write the certificate %1: the PDF writer failed").arg(path);
            return false;
        }
    }
    // Only now does the file appear under path. A write error that QSaveFile met earlier also
    // makes commit fail, so a shortened PDF does not replace an older one.
    if (!file.commit()) {
        error = Cli::tr("cannot write the certificate %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}
