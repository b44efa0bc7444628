// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/watchlog.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

#include "cli/tr.h"

namespace {

// Turns the polls of one watch cycle into output lines: one row for the whole cycle, one row per
// station and parameter, or one JSON object. cycle() is the way in and picks the form; the others
// build cells from shared helpers for values, units and status words. Readings are matched to
// columns by the address of their Param, so the pointers given to the constructor must be the ones
// the readings carry. cycle() itself changes nothing but the flag for the header, which therefore
// has to be set before the first cycle.
const Reading* readingOf(const StationPoll& p, const Param* param) {
    for (const Reading& r : p.readings) {
        if (r.param == param) {
            return &r;
        }
    }
    return nullptr;
}

// The unit of a column: what the module's answer says (the resistance's depends on the
// sensor), else the parameter's own.
QString unitOf(const Param* param, const std::vector<StationPoll>& polls) {
    // Polls without a number for this parameter are passed over, so a station that failed does not
    // hide a unit that another one gave.
    for (const StationPoll& p : polls) {
        if (const Reading* r = readingOf(p, param);
            r != nullptr && r->value.kind == Decoded::Kind::Number && !r->value.unit.empty()) {
            return qs(r->value.unit);
        }
    }
    // Without a numeric answer the resistance column goes without a unit, since its unit is known
    // from an answer alone.
    return param->encoding == Encoding::Resistance ? QString() : qs(param->unit);
}

// "temperature" with "°C" becomes "temperature (°C)"; an empty unit leaves the bare name, with no
// empty brackets behind it.
QString withUnit(const QString& name, const QString& unit) {
    return unit.isEmpty() ? name : QStringLiteral("%1 (%2)").arg(name, unit);
}

// Whatever follows "unknown value" is dropped, so the status column keeps to a fixed set of words
// that a spreadsheet can filter on. Other errors pass unchanged.
QString errorWord(const Decoded& d) {
    const QString e = qs(d.error);
    return e.startsWith(QLatin1String("unknown value")) ? QStringLiteral("unknown value") : e;
}

}  // namespace

// A failure outranks the readings taken before it: a sensor error followed by a missing reply
// gives "no reply". Among the readings, the first error in the order asked names the whole poll.
QString pollStatus(const StationPoll& p) {
    if (!p.failure.isEmpty()) {
        return p.failure;
    }
    for (const Reading& r : p.readings) {
        if (r.value.kind == Decoded::Kind::Error) {
            return errorWord(r.value);
        }
    }
    return QStringLiteral("ok");
}

QString csvValue(const Decoded& d) {
    switch (d.kind) {
        case Decoded::Kind::Number: {
            // The text shows the module's resolution ("23.4 °C", "20", "109.73 Ω"); its
            // number is the cell.
            const QString text = qs(d.text);
            // "109.73 Ω" has its space at index 6, so the first six characters are kept; "20" has
            // none, indexOf gives -1 and the text stays whole.
            const qsizetype space = text.indexOf(QLatin1Char(' '));
            return space < 0 ? text : text.left(space);
        }
        case Decoded::Kind::Name:
            return qs(d.name);
        case Decoded::Kind::Flag:
            return d.flag ? QStringLiteral("on") : QStringLiteral("off");
        case Decoded::Kind::Error:
            // The cell stays empty so that a numeric column holds no words; the reason stands in
            // the status column.
            return {};
    }
    return {};
}

WatchLog::WatchLog(LogFormat format, TimeStyle time, bool longRows,
                   std::vector<std::uint8_t> stations, std::vector<const Param*> params)
    : format_(format),
      time_(time),
      long_(longRows),
      stations_(std::move(stations)),
      params_(std::move(params)) {}

QStringList WatchLog::cycle(const QDateTime& time, const std::vector<StationPoll>& polls) {
    QStringList lines;
    if (format_ == LogFormat::Json) {
        lines << json(time, polls);
        return lines;
    }
    if (format_ == LogFormat::Csv && headerWanted_) {
        // The byte-order mark travels with the header, so a file that is appended to without a
        // header gets no mark in its middle.
        lines << (csv_.byteOrderMark ? QString(QChar(0xFEFF)) : QString()) + header(polls);
    }
    // Cleared after the first cycle whether or not a header was written, so later cycles add rows
    // alone.
    headerWanted_ = false;
    lines << (long_ ? longRows(polls) : wide(time, polls));
    return lines;
}

// Long rows carry the unit in a cell of their own, so their header is fixed and never has to wait
// for an answer.
bool WatchLog::headerNeedsPolls() const {
    return !long_ && std::any_of(params_.begin(), params_.end(), [](const Param* p) {
        return p->encoding == Encoding::Resistance;
    });
}

// The order of cells must match wide() and longRows(). Two stations with three parameters make 1 +
// 2 * (3 + 1) = 9 columns: the time, then three values and a status for each station.
QString WatchLog::header(const std::vector<StationPoll>& polls) const {
    QStringList cells{QStringLiteral("time")};
    if (long_) {
        cells << QStringLiteral("station") << QStringLiteral("parameter") << QStringLiteral("value")
              << QStringLiteral("unit") << QStringLiteral("status");
        return csv_.row(cells);
    }
    const bool several = stations_.size() > 1;
    for (const std::uint8_t s : stations_) {
        const QString prefix = several ? QStringLiteral("station %1 ").arg(s) : QString();
        for (const Param* p : params_) {
            cells << csv_.field(prefix + withUnit(qs(p->name), unitOf(p, polls)));
        }
        cells << prefix + QStringLiteral("status");
    }
    return csv_.row(cells);
}

// The CSV branch relies on one poll per configured station, in station order, because the cells
// carry no station number of their own.
QStringList WatchLog::wide(const QDateTime& time, const std::vector<StationPoll>& polls) const {
    const bool csv = format_ == LogFormat::Csv;
    const bool several = stations_.size() > 1;
    QStringList cells{csv ? csv_.time(time_, time) : formatTime(time_, time)};
    for (const StationPoll& poll : polls) {
        if (csv) {
            for (const Param* p : params_) {
                const Reading* r = readingOf(poll, p);
                // A parameter that was not read still takes its cell; leaving it out would shift
                // every later column of the row.
                cells << (r != nullptr ? csvCell(r->value) : QString());
            }
            cells << csv_.field(pollStatus(poll));
            continue;
        }
        QStringList parts;
        // Text lists what was read and then the failure, so unlike CSV it needs no placeholder for
        // the parameters after it.
        for (const Reading& r : poll.readings) {
            parts << QStringLiteral("%1 %2").arg(qs(r.param->name), displayText(r.value));
        }
        if (!poll.failure.isEmpty()) {
            parts << Cli::tr("MISSED (%1)")
                         .arg(poll.failure == QLatin1String("exception") ? Cli::tr("exception")
                                                                         : Cli::tr("no reply"));
        }
        const QString text = parts.join(QStringLiteral("  "));
        cells << (several ? Cli::tr("station %1: %2").arg(poll.station).arg(text) : text);
    }
    return {csv ? csv_.row(cells) : cells.join(QStringLiteral("  "))};
}

// Each row carries its own poll's time instead of the cycle's, and parameters lost to a failure
// still get a row.
QStringList WatchLog::longRows(const std::vector<StationPoll>& polls) const {
    const bool csv = format_ == LogFormat::Csv;
    QStringList lines;
    for (const StationPoll& poll : polls) {
        const QString time = csv ? csv_.time(time_, poll.time) : formatTime(time_, poll.time);
        for (const Param* p : params_) {
            const Reading* r = readingOf(poll, p);
            if (csv) {
                // The status belongs to this one reading: parameters read before a failure say
                // "ok", those after it name the failure.
                const QString status = r == nullptr ? poll.failure
                                       : r->value.kind == Decoded::Kind::Error
                                           ? errorWord(r->value)
                                           : QStringLiteral("ok");
                QStringList cells{time, QString::number(poll.station), csv_.field(qs(p->name))};
                cells << (r != nullptr ? csvCell(r->value) : QString())
                      << (r != nullptr && r->value.kind == Decoded::Kind::Number
                              ? csv_.field(qs(r->value.unit))
                              : QString())
                      << csv_.field(status);
                lines << csv_.row(cells);
            } else {
                const QString value = r != nullptr
                                          ? displayText(r->value)
                                          : Cli::tr("MISSED (%1)")
                                                .arg(poll.failure == QLatin1String("exception")
                                                         ? Cli::tr("exception")
                                                         : Cli::tr("no reply"));
                lines << QStringLiteral("%1  %2  %3 %4")
                             .arg(time, Cli::tr("station %1").arg(poll.station), qs(p->name),
                                  value);
            }
        }
    }
    return lines;
}

// Numbers go through number() and everything else through field(), so the style's decimal mark
// reaches numeric cells alone.
QString WatchLog::csvCell(const Decoded& d) const {
    return d.kind == Decoded::Kind::Number ? csv_.number(csvValue(d)) : csv_.field(csvValue(d));
}

QString WatchLog::json(const QDateTime& time, const std::vector<StationPoll>& polls) const {
    auto stationObject = [](const StationPoll& poll) {
        QJsonObject o = jsonObject(poll.readings);
        o.insert(QStringLiteral("status"), pollStatus(poll));
        return o;
    };
    QJsonObject o;
    // One station gives a flat object without a "station" key; otherwise the polls become a
    // "stations" list whose entries name their station.
    if (stations_.size() == 1 && polls.size() == 1) {
        o = stationObject(polls.front());
    } else {
        QJsonArray list;
        for (const StationPoll& poll : polls) {
            QJsonObject s = stationObject(poll);
            s.insert(QStringLiteral("station"), poll.station);
            list.append(s);
        }
        o.insert(QStringLiteral("stations"), list);
    }
    o.insert(QStringLiteral("time"),
             time_ == TimeStyle::Epoch
                 ? QJsonValue(static_cast<double>(time.toMSecsSinceEpoch()) / 1000.0)
                 : QJsonValue(formatTime(time_, time)));
    // The compact form has no line breaks, which JSON Lines needs: one object, one line.
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}
