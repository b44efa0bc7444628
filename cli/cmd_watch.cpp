// SPDX-License-Identifier: GPL-3.0-or-later
// watch [PARAM...] [--interval S] [--count N] [--csv]

#include <CLI/CLI.hpp>
#include <QJsonObject>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <limits>

#include "cli/command.h"
#include "cli/context.h"
#include "cli/interrupt.h"
#include "cli/paramio.h"
#include "cli/tr.h"

namespace {

struct Stats {
    int count = 0;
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

// A value for a CSV cell: numbers plain, names as they are, on/off; empty for an error.
QString csvCell(const Decoded& d) {
    switch (d.kind) {
        case Decoded::Kind::Number:
            return d.name.empty() ? QString::number(d.number, 'f', d.unit == "Ω" ? 2 : 1)
                                  : qs(d.name);
        case Decoded::Kind::Name:
            return qs(d.name);
        case Decoded::Kind::Flag:
            return d.flag ? QStringLiteral("on") : QStringLiteral("off");
        case Decoded::Kind::Error:
            return {};
    }
    return {};
}

class WatchCommand final : public Command {
  public:
    void configure(CLI::App& sub) override {
        sub.add_option("PARAM", names_, Cli::tr("parameters to poll (temperature)").toStdString())
            ->type_name("");
        sub.add_option("--interval", interval_, Cli::tr("seconds between polls (1)").toStdString())
            ->type_name("S");
        sub.add_option("--count", count_,
                       Cli::tr("stop after N polls (0: until Ctrl-C)").toStdString())
            ->type_name("N");
        sub.add_flag("--csv", csv_,
                     Cli::tr("a header and one row per poll, for spreadsheets").toStdString());
    }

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
        if (!ok || !(interval >= 0.05 && interval <= 86400)) {
            ctx.out().message(Cli::tr("--interval: '%1' is not accepted (accepted: 0.05..86400 s)")
                                  .arg(qs(interval_)));
            return kExitUsage;
        }
        const long long count = qs(count_).toLongLong(&ok);
        if (!ok || count < 0) {
            ctx.out().message(
                Cli::tr("--count: '%1' is not accepted (accepted: 0 or more)").arg(qs(count_)));
            return kExitUsage;
        }
        if (ctx.out().json && csv_) {
            ctx.out().message(Cli::tr("--csv and --json: choose one"));
            return kExitUsage;
        }
        if (const int rc = ctx.connect(); rc != kExitOk) {
            return rc;
        }
        if (csv_) {
            QStringList header{QStringLiteral("time")};
            for (const Param* p : *params) {
                header << qs(p->name);
            }
            header << QStringLiteral("status");
            ctx.out().result(header.join(QLatin1Char(',')));
        }
        std::vector<Stats> stats(params->size());
        long long polls = 0;
        long long missed = 0;
        int result = kExitOk;
        const auto periodMs = static_cast<std::int64_t>(std::llround(interval * 1000));
        const std::int64_t start = ctx.clock().nowMs();
        while (!interrupted() && (count == 0 || polls < count)) {
            if (polls > 0) {
                // Polls keep to the grid from the start; one that overran skips ahead.
                const std::int64_t now = ctx.clock().nowMs();
                std::int64_t next = start + polls * periodMs;
                if (next < now) {
                    next = now + (periodMs - (now - start) % periodMs) % periodMs;
                }
                if (!sleepFor(next - now)) {
                    break;
                }
            }
            const QString time = isoTimestamp();
            std::vector<Reading> done;
            const int rc = readParams(ctx, *params, done);
            ++polls;
            if (rc == kExitPort) {
                result = rc;  // the port is gone: no point going on
                break;
            }
            if (rc != kExitOk) {
                ++missed;
                printMissed(ctx, time, *params,
                            rc == kExitException ? Cli::tr("exception") : Cli::tr("no reply"));
                continue;
            }
            for (std::size_t i = 0; i < done.size(); ++i) {
                if (done[i].value.kind == Decoded::Kind::Number) {
                    stats[i].add(done[i].value.number);
                }
            }
            printRow(ctx, time, done);
        }
        QString summary = Cli::tr("%n poll(s), ", nullptr, int(polls)) +
                          Cli::tr("%n missed", nullptr, int(missed));
        for (std::size_t i = 0; i < params->size(); ++i) {
            if (stats[i].count > 0) {
                summary += QStringLiteral("; %1 ").arg(qs((*params)[i]->name)) +
                           Cli::tr("min %1 mean %2 max %3")
                               .arg(stats[i].min)
                               .arg(QString::number(stats[i].sum / stats[i].count, 'f', 2))
                               .arg(stats[i].max);
            }
        }
        ctx.out().message(summary);
        if (result == kExitOk && polls > 0 && missed == polls) {
            result = kExitNoReply;
        }
        return result;
    }

  private:
    void printRow(Context& ctx, const QString& time, const std::vector<Reading>& done) {
        if (ctx.out().json) {
            QJsonObject o = jsonObject(done);
            o.insert(QStringLiteral("time"), time);
            ctx.out().resultJson(o, true);
            return;
        }
        QStringList cells{time};
        QString status = QStringLiteral("ok");
        for (const Reading& r : done) {
            if (csv_) {
                cells << csvCell(r.value);
                if (r.value.kind == Decoded::Kind::Error) {
                    status = qs(r.value.error);
                }
            } else {
                cells << QStringLiteral("%1 %2").arg(qs(r.param->name), displayText(r.value));
            }
        }
        if (csv_) {
            cells << status;
        }
        ctx.out().result(cells.join(csv_ ? QStringLiteral(",") : QStringLiteral("  ")));
    }

    void printMissed(Context& ctx, const QString& time, const std::vector<const Param*>& params,
                     const QString& why) {
        if (ctx.out().json) {
            ctx.out().resultJson(QJsonObject{{QStringLiteral("time"), time},
                                             {QStringLiteral("missed"), true},
                                             {QStringLiteral("reason"), why}},
                                 true);
        } else if (csv_) {
            ctx.out().result(time + QString(QLatin1Char(',')).repeated(int(params.size()) + 1) +
                             QStringLiteral("missed: ") + why);
        } else {
            ctx.out().result(time + QStringLiteral("  ") + Cli::tr("MISSED (%1)").arg(why));
        }
    }

    std::vector<std::string> names_;
    std::string interval_ = "1";
    std::string count_ = "0";
    bool csv_ = false;
};

const bool registered =
    registerCommand({"watch", 60,
                     [] {
                         return Cli::tr(
                             "poll parameters and print a time-stamped line (or CSV row) per poll; "
                             "Ctrl-C ends with a summary");
                     },
                     makeCommand<WatchCommand>});

}  // namespace
