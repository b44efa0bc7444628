// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/commissionreport.h"

#include <QFile>

#include "cli/atomicfile.h"
#include "cli/scanargs.h"
#include "cli/tr.h"
#include "protocol/module.h"
#include "protocol/parammap.h"

namespace {

// Turns a profile into the plan of a commissioning run and writes the run's report. The plan takes
// its register values from the profile and its target line from the baud, parity and stop bits
// found there, read through the names of their choices. On the report side commissionRow turns a
// record into text fields, which CommissionRow gives out as CSV or JSON. CommissionReportFile
// keeps the whole file in memory: open must succeed first, since it loads or creates the content
// that append extends and writes back.
std::optional<std::string_view> choiceName(const Param& p, std::uint16_t raw) {
    for (const Choice& c : p.choices) {
        if (c.raw == raw) {
            return c.name;
        }
    }
    return std::nullopt;
}

// Registers hold tenths: 253 becomes "25.3" and -5 becomes "-0.5". Dividing by 10.0 keeps the
// fraction that an integer division would drop.
QString tenths(std::int16_t v) {
    return QString::number(v / 10.0, 'f', 1);
}

}  // namespace

// The caller sets plan.from beforehand, as the target starts as a copy of it. When this returns
// false, the plan may already hold some of the settings and must not be used.
bool planFromProfile(const Profile& profile, CommissionPlan& plan, QString& error) {
    plan.settings.clear();
    plan.target = plan.from;
    for (const ProfileSetting& s : profile.settings) {
        const Param& p = *s.param;
        if (p.reg == mod::reg::Address) {
            continue;
        }
        const auto name = choiceName(p, s.raw);
        if (p.reg == mod::reg::Baud) {
            // The rate is read from the choice's name, not from the raw code, so a code without a
            // name or with a name that is no whole number ends up in the refusal below.
            const auto rate = name ? parseWhole(std::string(*name), 1, 10000000) : std::nullopt;
            if (!rate || rate == mod::rateOf(mod::kRateCode43000)) {
                error = Cli::tr(
                            "the profile's baud rate %1 is one no PC line runs at: the "
                            "modules could not be verified after their restart")
                            .arg(name ? qs(*name) : QString::number(s.raw));
                return false;
            }
            plan.target.baud = static_cast<std::int32_t>(*rate);
        } else if (p.reg == mod::reg::Parity) {
            const auto parity = name ? parseParity(*name) : std::nullopt;
            if (!parity) {
                error = Cli::tr("the profile's parity is unknown");
                return false;
            }
            plan.target.parity = *parity;
        } else if (p.reg == mod::reg::StopBits) {
            // The names are compared as text, so "1.5" is refused here rather than rounded.
            if (!name || (*name != "1" && *name != "2")) {
                error = Cli::tr(
                            "the profile's %1 stop bits cannot be set on a PC with 8 data "
                            "bits: the modules could not be verified after their restart")
                            .arg(name ? qs(*name) : QString::number(s.raw));
                return false;
            }
            plan.target.stopBits = *name == "1" ? 1 : 2;
        }
        // Line settings are pushed as well: they belong to the registers to write, while target
        // tells where to find the module afterwards.
        plan.settings.push_back({std::string(p.name), p.reg, s.raw, decode(p, s.raw).text});
    }
    return true;
}

QString commissionCsvHeader(const CsvStyle& style) {
    return style.row({QStringLiteral("time"), QStringLiteral("module"), QStringLiteral("ID"),
                      QStringLiteral("address"), QStringLiteral("rate"), QStringLiteral("parity"),
                      QStringLiteral("stop bits"), QStringLiteral("sensor"),
                      QStringLiteral("offset"), QStringLiteral("temperature"),
                      QStringLiteral("result")});
}

// Columns must stay in the order of commissionCsvHeader. Offset and temperature go through
// number(), which lets the style choose the decimal sign; the rest are plain fields.
QString CommissionRow::csv(const CsvStyle& style) const {
    return style.row({style.field(time), style.field(module), style.field(id), style.field(address),
                      style.field(rate), style.field(parity), style.field(stopBits),
                      style.field(sensor), style.number(offset), style.number(temperature),
                      style.field(result)});
}

// Converts the text fields back to numbers. Empty id, sensor, offset and temperature become null,
// so a value that was not read cannot pass for 0.
QJsonObject CommissionRow::json() const {
    return QJsonObject{
        {QStringLiteral("time"), time},
        {QStringLiteral("module"), module.toInt()},
        {QStringLiteral("id"), id.isEmpty() ? QJsonValue() : QJsonValue(id.toInt())},
        {QStringLiteral("address"), address.toInt()},
        {QStringLiteral("baud"), rate.toInt()},
        {QStringLiteral("parity"), parity},
        {QStringLiteral("stop-bits"), stopBits.toInt()},
        {QStringLiteral("sensor"), sensor.isEmpty() ? QJsonValue() : sensor},
        {QStringLiteral("offset"), offset.isEmpty() ? QJsonValue() : QJsonValue(offset.toDouble())},
        {QStringLiteral("temperature"),
         temperature.isEmpty() ? QJsonValue() : QJsonValue(temperature.toDouble())},
        {QStringLiteral("result"), result}};
}

CommissionRow commissionRow(const CommissionRecord& r, const QString& time) {
    CommissionRow row;
    row.time = time;
    row.module = QString::number(r.k + 1);  // people count from 1
    row.id = r.id ? QString::number(*r.id) : QString();
    row.address = QString::number(r.address);
    row.rate = QString::number(r.line.baud);
    row.parity = qs(parityName(r.line.parity));
    row.stopBits = QString::number(r.line.stopBits);
    if (r.sensorCode) {
        if (const Param* p = findParam("sensor")) {
            row.sensor = qs(decode(*p, *r.sensorCode).text);
        }
    }
    if (r.offsetTenths) {
        row.offset = tenths(*r.offsetTenths);
    }
    // The sensor error code is not a temperature, so the field stays empty instead of showing it
    // as a number.
    if (r.temperatureTenths && *r.temperatureTenths != mod::SensorError) {
        row.temperature = tenths(*r.temperatureTenths);
    }
    row.result = qs(resultText(r));
    return row;
}

bool CommissionReportFile::open(QString& error) {
    QString why;
    if (!checkWritableFile(path_, why)) {
        error = Cli::tr("cannot write the report %1").arg(why);
        return false;
    }
    QFile file(path_);
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly)) {
            error = Cli::tr("cannot write the report %1: %2").arg(path_, file.errorString());
            return false;
        }
        // A report grows by a line per module; anything far larger is not one.
        content_ = file.read(64 << 20);
        if (!file.atEnd()) {
            error = Cli::tr("cannot write the report %1: too large for a report").arg(path_);
            return false;
        }
    }
    // Existing content keeps its own first line and gets no new header. A missing line break is
    // added in memory and reaches the disk with the next row.
    if (!content_.isEmpty()) {
        if (!content_.endsWith('\n')) {
            content_ += '\n';  // a row cut by hand must not swallow the next
        }
        return true;
    }
    QByteArray header = (commissionCsvHeader(style_) + QLatin1Char('\n')).toUtf8();
    // The mark belongs at the very start of the file, so it goes in front of the header and
    // nowhere else.
    if (style_.byteOrderMark) {
        header.prepend(kUtf8ByteOrderMark);
    }
    if (!writeFileAtomically(path_, header, why)) {
        error = Cli::tr("cannot write the report %1").arg(why);
        return false;
    }
    // Set once the write has succeeded, so the memory matches the file when append builds on it.
    content_ = header;
    return true;
}

bool CommissionReportFile::append(const CommissionRow& row, QString& error) {
    // Builds the complete new file beside content_ and takes it over after the write. If the write
    // fails, content_ still matches the report without this row, and a later append does not bring
    // the failed row along.
    const QByteArray next = content_ + (row.csv(style_) + QLatin1Char('\n')).toUtf8();
    QString why;
    if (!writeFileAtomically(path_, next, why)) {
        error = Cli::tr("cannot write the report %1").arg(why);
        return false;
    }
    content_ = next;
    return true;
}
