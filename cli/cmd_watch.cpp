// SPDX-License-Identifier: GPL-3.0-or-later
// watch [PARAM...] [--interval S] [--count N] [--csv] [--csv-for excel] [--long] [--time FORM]
//       [--output FILE]

#include <CLI/CLI.hpp>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>

#include "cli/command.h"
#include "cli/context.h"
#include "cli/interrupt.h"
#include "cli/paramio.h"
#include "cli/tr.h"
#include "cli/watchlog.h"

namespace {

// The first line of a file, without its line break and byte-order mark.
QString firstLine(const QString& path) {
    // A file that cannot be opened gives an empty string, the same result as an empty first line.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        return {};
    }
    // Reads at most 65536 bytes, so a huge file without line breaks is not loaded whole.
    QByteArray line = f.readLine(1 << 16);
    if (line.startsWith(kUtf8ByteOrderMark)) {
        // The minus 1 leaves out the terminating zero that sizeof counts.
        line.remove(0, sizeof kUtf8ByteOrderMark - 1);
    }
    // A loop rather than one chop, so that both "\n" and "\r\n" endings go.
    while (line.endsWith('\n') || line.endsWith('\r')) {
        line.chop(1);
    }
    return QString::fromUtf8(line);
}

// Running minimum, maximum and sum of one parameter at one station. The readings themselves are
// not kept, so a run without an end needs no growing memory.
struct Stats {
    int count = 0;
    // Starting at plus and minus infinity lets the first value replace both bounds without a
    // special case. With count 0 the bounds mean nothing, so check count before using them.
    double min = std::numeric_limits<double>::infinity();
    double max = -std::numeric_limits<double>::infinity();
    double sum = 0;
    void add(double v) {
        ++count;
        min = std::min(min, v);
        max = std::max(max, v);
        sum += v;
    }
};

// Polls the chosen parameters of one or several stations on a fixed time grid and writes the
// readings as text, CSV or JSON. The run method goes through fixed stages: check the options, open
// and check the output file, connect, poll in cycles, then print a summary and choose the exit
// code. Rows go to stdout or to the --output file, while messages and the summary go through
// ctx.out() in both cases.
class WatchCommand final : public Command {
  public:
    // CLI11 keeps references to these fields and fills them while parsing, so this object has to
    // outlive the parse. Numbers are bound as strings, which lets run() check them itself and
    // quote the refused text in its message.
    void configure(CLI::App& sub) override {
        sub.add_option("PARAM", names_, Cli::tr("parameters to poll (temperature)").toStdString())
            ->type_name("");
        sub.add_option("--interval", interval_,
                       Cli::tr("seconds between polls (1); 0 polls back to back").toStdString())
            ->type_name("S");
        sub.add_option("--count", count_,
                       Cli::tr("stop after N polls (0: until Ctrl-C)").toStdString())
            ->type_name("N");
        sub.add_flag("--csv", csv_,
                     Cli::tr("a header and one row per poll, for spreadsheets").toStdString());
        sub.add_option("--csv-for", csvFor_,
                       Cli::tr("CSV for this program: excel (a UTF-8 byte-order mark; ';' between "
                               "fields and decimal commas where the locale writes those); "
                               "implies --csv")
                           .toStdString())
            ->type_name("PROGRAM");
        sub.add_flag("--long", long_,
                     Cli::tr("one row per reading (time, station, parameter, value, unit, "
                             "status) instead of one per poll")
                         .toStdString());
        sub.add_option("--time", time_,
                       Cli::tr("time stamps: local (2026-12-31 09:15:02.123, the default), iso "
                               "(ISO 8601 with the offset; the default of --json) or epoch "
                               "(seconds since 1970)")
                           .toStdString())
            ->type_name("FORM");
        sub.add_option("--output", output_,
                       Cli::tr("append the rows to FILE (each written at once) instead of stdout")
                           .toStdString())
            ->type_name("FILE");
    }

    // The run method polls all of ctx.requestedStations() in turn, so a list such as 1,5,9 is fine
    // here.
    bool takesStationList() const override { return true; }

    int run(Context& ctx) override {
        if (names_.empty()) {
            names_.push_back("temperature");
        }
        const auto params = paramsByName(ctx, names_);
        if (!params) {
            return kExitUsage;
        }
        bool ok = false;
        const double interval = qs(interval_).toDouble(&ok);
        // Written as a negated range so that "nan" is refused too: each comparison with NaN is
        // false, which makes the negation true.
        if (!ok || !(interval >= 0 && interval <= 86400)) {
            ctx.out().message(Cli::tr("--interval: '%1' is not accepted (accepted: 0..86400 s)")
                                  .arg(qs(interval_)));
            return kExitUsage;
        }
        const long long count = qs(count_).toLongLong(&ok);
        if (!ok || count < 0) {
            ctx.out().message(
                Cli::tr("--count: '%1' is not accepted (accepted: 0 or more)").arg(qs(count_)));
            return kExitUsage;
        }
        // An empty optional means an unknown program name. An omitted --csv-for passes through
        // here as an empty string, and the style is needed later even then.
        const auto csvStyle = csvStyleFor(csvFor_, QLocale::system());
        if (!csvStyle) {
            ctx.out().message(
                Cli::tr("--csv-for: '%1' is not accepted (accepted: excel)").arg(qs(csvFor_)));
            return kExitUsage;
        }
        // Has to come before the --json check below, so that --csv-for together with --json is
        // refused as well.
        csv_ = csv_ || !csvFor_.empty();
        if (ctx.out().json && csv_) {
            ctx.out().message(Cli::tr("--csv and --json: choose one"));
            return kExitUsage;
        }
        if (ctx.out().json && long_) {
            ctx.out().message(
                Cli::tr("--long and --json: choose one (--json gives an object "
                        "per poll)"));
            return kExitUsage;
        }
        // The default depends on the output format; an explicit --time replaces it, and an empty
        // time_ leaves it alone.
        TimeStyle timeStyle = ctx.out().json ? TimeStyle::Iso : TimeStyle::Local;
        if (time_ == "local") {
            timeStyle = TimeStyle::Local;
        } else if (time_ == "iso") {
            timeStyle = TimeStyle::Iso;
        } else if (time_ == "epoch") {
            timeStyle = TimeStyle::Epoch;
        } else if (!time_.empty()) {
            ctx.out().message(
                Cli::tr("--time: '%1' is not accepted (accepted: local iso epoch)").arg(qs(time_)));
            return kExitUsage;
        }
        // Declared before the stream that points to it, so it is destroyed after the stream.
        AppendFileBuf fileBuf;
        std::ostream file(&fileBuf);
        bool appending = false;
        QString fileHeader;  // the first line of a file appended to
        if (!output_.empty()) {
            // Existence and size are looked at before the open, so they describe the file as the
            // run found it. An existing file of 0 bytes counts as new and still gets a header.
            const QFileInfo info(qs(output_));
            appending = info.exists() && info.size() > 0;
            // Cleared so that the reason printed below cannot be left over from an earlier call.
            errno = 0;
            // A directory is caught before the open is tried, so errno says nothing about it; the
            // message uses EISDIR in that case.
            if (info.isDir() || !fileBuf.open(output_)) {
                ctx.out().message(
                    Cli::tr("--output: cannot write to %1: %2")
                        .arg(qs(output_), qs(std::strerror(info.isDir() ? EISDIR : errno))));
                return kExitUsage;
            }
            if (appending) {
                fileHeader = firstLine(qs(output_));
            }
        }
        // Built even without --output, but then unused: rows refers to ctx.out() instead. Both
        // share the same error stream.
        Output fileOut(file, ctx.out().err());
        Output& rows = output_.empty() ? ctx.out() : fileOut;
        const std::vector<std::uint8_t> stations = ctx.requestedStations();
        // JSON together with CSV was refused above, so the order of these tests hides no conflict.
        const LogFormat format = ctx.out().json ? LogFormat::Json
                                 : csv_         ? LogFormat::Csv
                                                : LogFormat::Text;
        WatchLog log(format, timeStyle, long_, stations, *params);
        // A file that already has content keeps the header it starts with, and no second one goes
        // in between its rows.
        log.setHeader(!appending);
        log.setCsvStyle(*csvStyle);
        // Rows under another run's header would be read as that run's columns.
        const bool checkHeader = appending && format == LogFormat::Csv;
        // Compares the header this run would write with the file's first line as plain text. Any
        // difference, such as another parameter order or separator, prints the message and returns
        // true; the caller then ends the run.
        auto headerRefused = [&](const std::vector<StationPoll>& polls) {
            const QString mine = log.header(polls);
            if (mine == fileHeader) {
                return false;
            }
            ctx.out().message(Cli::tr("--output: %1 begins with the header '%2', not with this "
                                      "run's '%3'; nothing was appended (name another file)")
                                  .arg(qs(output_), fileHeader, mine));
            return true;
        };
        // True from the start where there is nothing to compare: stdout, a new or empty file, or a
        // format other than CSV.
        bool headerChecked = !checkHeader;
        // A header that does not depend on readings is compared before connecting, so a wrong file
        // is refused before a request goes out. Otherwise the check waits for a cycle inside the
        // loop.
        if (checkHeader && !log.headerNeedsPolls()) {
            if (headerRefused({})) {
                return kExitUsage;
            }
            headerChecked = true;
        }
        if (const int rc = ctx.connect(); rc != kExitOk) {
            return rc;
        }

        // Per station and parameter.
        std::vector<std::vector<Stats>> stats(stations.size(), std::vector<Stats>(params->size()));
        std::vector<long long> missed(stations.size(), 0);
        long long polls = 0;
        long long sensorFaults = 0;  // polls in which the module reported a sensor error
        int result = kExitOk;
        // Rounded to whole milliseconds: 0.5 s gives 500. An interval under half a millisecond
        // gives 0, which means polling back to back.
        const auto periodMs = static_cast<std::int64_t>(std::llround(interval * 1000));
        // Taken after connecting, so the time spent opening the port does not make the first poll
        // late.
        const std::int64_t start = ctx.clock().nowMs();
        // The conditions are tested between cycles, not between stations, so an interrupt seen
        // here follows a cycle that was written in full. A count of 0 sets no limit.
        while (!interrupted() && !ctx.out().closed() && (count == 0 || polls < count)) {
            if (polls > 0 && periodMs > 0) {
                // Polls keep to the grid from the start; one that overran skips ahead.
                const std::int64_t now = ctx.clock().nowMs();
                // Computed from start rather than from the previous poll, so small delays do not
                // add up.
                std::int64_t next = start + polls * periodMs;
                if (next < now) {
                    // Moves to the next grid point at or after now. With start 0, a period of 1000
                    // and now 5300, the remainder is 300, so next becomes 5300 + 700 = 6000. The
                    // outer remainder makes the step 0 when now lies exactly on the grid: at 5000
                    // it would otherwise wait until 6000.
                    next = now + (periodMs - (now - start) % periodMs) % periodMs;
                }
                // False means the wait was cut short; the loop then ends and the summary is still
                // printed.
                if (!ctx.sleep(next - now)) {
                    break;
                }
            }
            const QDateTime time = QDateTime::currentDateTime();
            std::vector<StationPoll> cycle;
            bool lost = false;
            for (std::size_t s = 0; s < stations.size() && !lost; ++s) {
                StationPoll poll;
                poll.station = stations[s];
                // The first station shares the time stamp of the cycle; later ones get their own,
                // since each read before them takes time.
                poll.time = s == 0 ? time : QDateTime::currentDateTime();
                // Passing the current line settings changes the station alone and leaves the port
                // as it is.
                int rc = ctx.switchLine(ctx.line(), stations[s]);
                if (rc == kExitOk) {
                    rc = readParams(ctx, *params, poll.readings);
                }
                if (rc == kExitPort) {
                    lost = true;  // the port is gone: no point going on
                    result = rc;
                    break;
                }
                // A failed station does not end the cycle: its poll is kept with a failure text,
                // so the others still get their rows. Exceptions count as missed too.
                if (rc != kExitOk) {
                    ++missed[s];
                    poll.failure = rc == kExitException ? QStringLiteral("exception")
                                                        : QStringLiteral("no reply");
                }
                // Adds at most one per station and cycle, however many readings there are.
                sensorFaults += sensorFault(poll.readings) != nullptr ? 1 : 0;
                for (std::size_t i = 0; i < poll.readings.size(); ++i) {
                    // Stats are matched by index, so readings must follow the order of params.
                    // Values that are not numbers are left out of the statistics.
                    if (poll.readings[i].value.kind == Decoded::Kind::Number) {
                        stats[s][i].add(poll.readings[i].value.number);
                    }
                }
                cycle.push_back(std::move(poll));
            }
            // The unfinished cycle is dropped: it is neither written nor counted in polls.
            if (lost) {
                break;
            }
            // A cycle that read no unit tells nothing of the header yet.
            if (!headerChecked && log.header(cycle) != log.header({})) {
                if (headerRefused(cycle)) {
                    return kExitUsage;
                }
                // From here on the header is settled, and later cycles skip the comparison.
                headerChecked = true;
            }
            // Also the multiplier for the next grid point, so it goes up once per full cycle,
            // before the rows are written.
            ++polls;
            for (const QString& line : log.cycle(time, cycle)) {
                rows.result(line);
            }
            if (rows.failed()) {
                // A reader that went away (watch | head) took what it wanted: no complaint.
                if (!rows.readerGone()) {
                    ctx.out().message(
                        Cli::tr("cannot write to %1: %2")
                            .arg(output_.empty() ? Cli::tr("standard output") : qs(output_),
                                 rows.failure()));
                }
                // Set even when the reader simply left; only the message is held back for that
                // case.
                result = kExitOutput;
                break;
            }
        }
        if (result == kExitOk && ctx.out().failed()) {
            result = kExitOutput;  // stdout's reader went away between two rows
        }
        long long allMissed = 0;
        for (const long long m : missed) {
            allMissed += m;
        }
        // Reached after an interrupt, a lost port or an output failure alike, so the readings
        // gathered so far are still summed up.
        QString summary = Cli::tr("%n poll(s), ", nullptr, int(polls)) +
                          Cli::tr("%n missed", nullptr, int(allMissed));
        const bool several = stations.size() > 1;
        for (std::size_t s = 0; s < stations.size(); ++s) {
            if (several && missed[s] > 0) {
                summary += Cli::tr("; station %1 missed %2").arg(stations[s]).arg(missed[s]);
            }
            for (std::size_t i = 0; i < params->size(); ++i) {
                const Stats& st = stats[s][i];
                // Guards the division and keeps the infinite start values out of the text.
                // Readings of 21.5, 22 and 23 print min 21.5, mean 22.17 and max 23.
                if (st.count > 0) {
                    const QString name =
                        several
                            ? Cli::tr("station %1 %2").arg(stations[s]).arg(qs((*params)[i]->name))
                            : qs((*params)[i]->name);
                    summary += Cli::tr("; %1 ").arg(name) +
                               Cli::tr("min %1 mean %2 max %3")
                                   .arg(st.min)
                                   .arg(QString::number(st.sum / st.count, 'f', 2))
                                   .arg(st.max);
                }
            }
        }
        ctx.out().message(summary);
        // No reply only if each station missed each poll: 5 polls of 2 stations need 10 misses,
        // and 9 still end with success. The polls > 0 test keeps an interrupt before the first
        // cycle, where 0 equals 0, from counting as a failure.
        if (result == kExitOk && polls > 0 &&
            allMissed == polls * static_cast<long long>(stations.size())) {
            result = kExitNoReply;
        }
        // A counted run is a script's measurement: a broken sensor is not a good one.
        if (result == kExitOk && count > 0 && sensorFaults > 0) {
            result = kExitSensor;
        }
        return result;
    }

  private:
    std::vector<std::string> names_;
    std::string interval_ = "1";
    std::string count_ = "0";
    // Empty means not given, which run() needs to tell apart from an explicit "local" under
    // --json.
    std::string time_;
    std::string output_;
    std::string csvFor_;
    bool csv_ = false;
    bool long_ = false;
};

const bool registered =
    registerCommand({"watch", 60,
                     [] {
                         return Cli::tr(
                             "poll parameters of one station or several and print a time-stamped "
                             "line (or CSV row) per poll; Ctrl-C ends with a summary");
                     },
                     makeCommand<WatchCommand>});

}  // namespace
