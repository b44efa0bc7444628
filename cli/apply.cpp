// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/apply.h"

#include <algorithm>

#include "cli/context.h"
#include "cli/interrupt.h"
#include "cli/paramio.h"
#include "cli/tr.h"
#include "protocol/module.h"

namespace {

// How long a restarted module may take before it answers again.
constexpr std::int64_t kRestartWaitMs = 5000;

QString shown(const ProfileSetting& s) {
    return displayText(decode(*s.param, s.raw));
}

// Puts the decoded value beside the raw register word, so a reader of the JSON has both the
// meaning and what went over the line.
QJsonObject settingJson(const Param& p, std::uint16_t raw) {
    return QJsonObject{{QStringLiteral("parameter"), qs(p.name)},
                       {QStringLiteral("value"), jsonValue(decode(p, raw))},
                       {QStringLiteral("raw"), raw}};
}

}  // namespace

// Works through the settings in the order given, one write and one read-back at a time. Nothing is
// rolled back: when the third of five fails, the first two stay in the module and written, if
// given, lists just those two. Callers choose the order accordingly, as applyProfile does by
// putting line settings last.
int writeAndVerify(Context& ctx, const std::vector<ProfileSetting>& settings, QJsonArray* written) {
    for (const ProfileSetting& s : settings) {
        const QString name = qs(s.param->name);
        int rc = ctx.writeRegister(s.param->reg, s.raw, Cli::tr("the write of %1").arg(name));
        if (rc != kExitOk) {
            return rc;
        }
        std::uint16_t back = 0;
        rc = ctx.readRegister(s.param->reg, back, Cli::tr("the read-back of %1").arg(name));
        if (rc != kExitOk) {
            return rc;
        }
        if (back != s.raw) {
            ctx.out().message(Cli::tr("%1: wrote %2, read back %3")
                                  .arg(name, shown(s), displayText(decode(*s.param, back))));
            return kExitDiffers;
        }
        if (written) {
            written->append(settingJson(*s.param, s.raw));
        }
    }
    return kExitOk;
}

// A differing value does not end the loop, so one run names them all. A failed read does end it,
// and its exit code is returned even if an earlier setting differed.
int verifySettings(Context& ctx, const std::vector<ProfileSetting>& settings) {
    int result = kExitOk;
    for (const ProfileSetting& s : settings) {
        std::uint16_t back = 0;
        const QString name = qs(s.param->name);
        const int rc = ctx.readRegister(s.param->reg, back, Cli::tr("the read of %1").arg(name));
        if (rc != kExitOk) {
            return rc;
        }
        if (back != s.raw) {
            ctx.out().message(Cli::tr("%1: expected %2, the module has %3")
                                  .arg(name, shown(s), displayText(decode(*s.param, back))));
            result = kExitDiffers;
        }
    }
    return result;
}

// A pending value wins over the stored one and saves the read: with only baud pending, three
// registers are read instead of four. checkBeforeWriting passes the settings it is asked about;
// restartAndVerify passes none, because by then the registers hold the new values.
int readLineAfterRestart(Context& ctx, LineAfterRestart& next,
                         const std::vector<ProfileSetting>& pending) {
    std::uint16_t address = 0, baud = 0, parity = 0, stop = 0;
    for (auto [reg, value, name] : {std::tuple{mod::reg::Address, &address, "address"},
                                    std::tuple{mod::reg::Baud, &baud, "baud"},
                                    std::tuple{mod::reg::Parity, &parity, "parity"},
                                    std::tuple{mod::reg::StopBits, &stop, "stop-bits"}}) {
        // The lambda copies reg under its own name because C++17 does not let a lambda capture a
        // structured binding directly.
        const auto given =
            std::find_if(pending.begin(), pending.end(),
                         [reg = reg](const ProfileSetting& s) { return s.param->reg == reg; });
        if (given != pending.end()) {
            *value = given->raw;
            continue;
        }
        const int rc = ctx.readRegister(reg, *value, Cli::tr("the read of %1").arg(qs(name)));
        if (rc != kExitOk) {
            return rc;
        }
    }
    // Cleared only after the four values are known, so a failed read leaves the caller's object as
    // it was. The reset also empties why, on which reachable depends below.
    next = LineAfterRestart{};
    const Decoded rate = decode(*findParam("baud"), baud);
    // The first matching reason wins: 43000 bit/s together with 1.5 stop bits is reported as the
    // baud rate alone.
    if (rate.kind != Decoded::Kind::Number || rate.number == mod::rateOf(mod::kRateCode43000)) {
        next.why = rate.kind == Decoded::Kind::Number ? Cli::tr("43000 bit/s")
                                                      : Cli::tr("an unknown baud rate");
    } else if (stop == mod::stopbits::OneAndHalf) {
        next.why = Cli::tr("1.5 stop bits");
    } else if (stop != mod::stopbits::One && stop != mod::stopbits::Two) {
        next.why = Cli::tr("unknown stop bits");
    } else if (parity > mod::parity::Even) {
        next.why = Cli::tr("an unknown parity");
    } else if (address < 1 || address > 255) {
        next.why = Cli::tr("station %1").arg(address);
    }
    // An empty why is what marks the line as reachable, so a new refusal in the chain above must
    // set a text that is not empty.
    next.reachable = next.why.isEmpty();
    next.line.baud = static_cast<std::int32_t>(rate.number);
    next.line.parity = parity == 1 ? Parity::Odd : parity == 2 ? Parity::Even : Parity::None;
    next.line.stopBits = stop == 2 ? 2 : 1;
    // The cast keeps 8 bits, so an address of 256 would turn into 0. The range check above has set
    // why for such a value, and reachable is then false.
    next.station = ctx.station() == 0 ? 0 : static_cast<std::uint8_t>(address);
    return kExitOk;
}

namespace {

// Whether anything answers at station on the line the PC is at now.
bool answersAt(Context& ctx, std::uint8_t station) {
    // An exception reply counts as an answer too: a device that refuses this register still
    // occupies the station.
    const Transaction t = ctx.client().readRegisters(station, mod::reg::Temperature, 1);
    return t.ok() || t.status == Transaction::Status::Exception;
}

}  // namespace

// The text has no closing punctuation because callers build on it: one adds that nothing was
// written, another puts it after "the restart was sent, but".
QString unreachableText(const QString& why) {
    return Cli::tr("no PC line runs at %1: the module could not be reached after its restart")
        .arg(why);
}

// The checks go from cheap to costly: first the given settings alone, then the module's registers,
// then questions to the new station, for which the PC may have to change its line for a moment. A
// failed read or line switch on the way returns its own exit code.
int checkBeforeWriting(Context& ctx, const std::vector<ProfileSetting>& settings, bool restart,
                       bool force) {
    // Force skips the register reads and the questions to the new station as well, so this path
    // causes no traffic.
    if (force) {
        return kExitOk;
    }
    const auto stopBits = std::find_if(settings.begin(), settings.end(), [](const auto& s) {
        return s.param->reg == mod::reg::StopBits;
    });
    const bool lineChanges = std::any_of(settings.begin(), settings.end(),
                                         [](const auto& s) { return s.param->lineSetting; });
    // Without a restart the one thing refused is a stop-bits setting with raw value 1, which means
    // 1.5. With a restart that case goes on to readLineAfterRestart, which refuses it along with
    // the other unreachable lines.
    if (!restart && (stopBits == settings.end() || stopBits->raw != 1)) {
        return kExitOk;
    }
    if (!restart) {
        ctx.out().message(unreachableText(Cli::tr("1.5 stop bits")) +
                          Cli::tr("; nothing was written (--force goes ahead)"));
        return kExitUsage;
    }
    if (!lineChanges) {
        return kExitOk;
    }
    // The settings go in as pending, so the result describes the registers as they will be,
    // although none has been written yet.
    LineAfterRestart next;
    if (const int rc = readLineAfterRestart(ctx, next, settings); rc != kExitOk) {
        return rc;
    }
    if (!next.reachable) {
        ctx.out().message(unreachableText(next.why) +
                          Cli::tr("; nothing was written (--force goes ahead)"));
        return kExitUsage;
    }
    // Two modules at one station answer over each other: neither could be reached again.
    const std::uint8_t now = ctx.station();
    // With the station unchanged, an answer there would come from the module being set up itself,
    // so asking would prove nothing. A change of baud alone ends here.
    if (next.station == 0 || next.station == now) {
        return kExitOk;
    }
    const LineSettings here = ctx.line();
    // Another module may sit at the new station on today's line or on the future one, so both are
    // asked. Going from station 1 at 9600 to station 7 at 19200, it asks 7 at 9600 and then, if
    // nothing answers, 7 at 19200. If the line stays the same, the second question would repeat
    // the first and is left out.
    bool taken = answersAt(ctx, next.station);
    QString where = describeLink(here, next.station);
    if (!taken && !(next.line == here)) {
        if (const int rc = ctx.switchLine(next.line, next.station); rc != kExitOk) {
            return rc;
        }
        taken = answersAt(ctx, next.station);
        where = describeLink(next.line, next.station);
        // The module still talks at its old settings, so the PC must return to them before the
        // verdict; otherwise the writes that follow would go out on the wrong line.
        if (const int rc = ctx.switchLine(here, now); rc != kExitOk) {
            return rc;
        }
    }
    if (taken) {
        ctx.out().message(Cli::tr("another module answers at %1 already: two modules would "
                                  "share station %2; nothing was written (--force goes ahead)")
                              .arg(where)
                              .arg(next.station));
        return kExitUsage;
    }
    return kExitOk;
}

// The report starts with both flags false and gets true only at the end, so each early return
// leaves it telling what was actually seen. A null report is allowed.
int restartModule(Context& ctx, const LineAfterRestart& next, QJsonObject* report) {
    if (report) {
        report->insert(QStringLiteral("restarted"), false);
        report->insert(QStringLiteral("answering"), false);
    }
    int rc = ctx.writeRegister(mod::reg::Restart, mod::value::Restart, Cli::tr("the restart"));
    if (rc != kExitOk) {
        return rc;
    }
    // Tested after the write, so a forced run still restarts the module. The PC then keeps its
    // present line, as it has none to follow to.
    if (!next.reachable) {
        ctx.out().message(Cli::tr("the restart was sent, but %1").arg(unreachableText(next.why)));
        return kExitNoReply;
    }
    // The PC moves first, because the module is expected to answer at the new line and station,
    // not at the old ones.
    rc = ctx.switchLine(next.line, next.station);
    if (rc != kExitOk) {
        return rc;
    }
    if (!ctx.awaitModule(kRestartWaitMs)) {
        ctx.out().message(Cli::tr("the restart was sent, but the module does not answer at %1")
                              .arg(describeLink(next.line, next.station)));
        return kExitNoReply;
    }
    if (report) {
        report->insert(QStringLiteral("restarted"), true);
        report->insert(QStringLiteral("answering"), true);
        insertLink(*report, next.line, next.station);
    }
    return kExitOk;
}

// The future line must be read before the restart: afterwards the module may no longer answer on
// the present line, and its registers could not be asked where it went.
int restartAndVerify(Context& ctx, const std::vector<ProfileSetting>& expected,
                     QJsonObject* report) {
    LineAfterRestart next;
    int rc = readLineAfterRestart(ctx, next);
    if (rc != kExitOk) {
        return rc;
    }
    rc = restartModule(ctx, next, report);
    if (rc != kExitOk) {
        return rc;
    }
    ctx.out().message(
        Cli::tr("restarted; the module answers at %1").arg(describeLink(next.line, next.station)));
    return verifySettings(ctx, expected);
}

// Reads every setting before writing any, so a profile that cannot be read in full, or that
// checkBeforeWriting refuses, leaves the module unchanged.
int applyProfile(Context& ctx, const Profile& profile, const ApplyOptions& options) {
    int rc = ctx.connect();
    if (rc != kExitOk) {
        return rc;
    }
    std::vector<ProfileSetting> changes;
    std::vector<ProfileSetting> lineChanges;
    QJsonArray plan;
    QJsonArray unchanged;
    for (const ProfileSetting& s : profile.settings) {
        std::uint16_t now = 0;
        const QString name = qs(s.param->name);
        rc = ctx.readRegister(s.param->reg, now, Cli::tr("the read of %1").arg(name));
        if (rc != kExitOk) {
            return rc;
        }
        // Raw words are compared, not their display texts. An equal one is neither written nor
        // counted as a change.
        if (now == s.raw) {
            unchanged.append(name);
            continue;
        }
        (s.param->lineSetting ? lineChanges : changes).push_back(s);
        plan.append(QJsonObject{{QStringLiteral("parameter"), name},
                                {QStringLiteral("from"), jsonValue(decode(*s.param, now))},
                                {QStringLiteral("to"), jsonValue(decode(*s.param, s.raw))},
                                {QStringLiteral("at-restart"), s.param->lineSetting}});
        // Text output shows each difference as it is found; JSON output waits for the single
        // object that finish prints.
        if (!ctx.out().json) {
            ctx.out().result((s.param->lineSetting ? Cli::tr("%1: %2 -> %3 (at restart)")
                                                   : Cli::tr("%1: %2 -> %3"))
                                 .arg(name, displayText(decode(*s.param, now)), shown(s)));
        }
    }
    // Built after the loop because the object takes the arrays as they are now; a later append to
    // plan would not appear in it.
    QJsonObject report{{QStringLiteral("dry-run"), options.dryRun},
                       {QStringLiteral("changes"), plan},
                       {QStringLiteral("unchanged"), unchanged},
                       {QStringLiteral("restarted"), false}};
    // Exits from here on go through finish, so a JSON run prints its report for refusals and
    // failures too. The read failures above return before a report exists.
    auto finish = [&](int code) {
        if (ctx.out().json) {
            ctx.out().resultJson(report);
        }
        return code;
    };
    if (changes.empty() && lineChanges.empty()) {
        ctx.out().message(Cli::tr("nothing to do: the module has every setting of the profile"));
        return finish(kExitOk);
    }
    // The dry run says what the run would refuse.
    {
        std::vector<ProfileSetting> all = changes;
        all.insert(all.end(), lineChanges.begin(), lineChanges.end());
        rc = checkBeforeWriting(ctx, all, !lineChanges.empty(), options.force);
        if (rc != kExitOk) {
            return finish(rc);
        }
    }
    if (options.dryRun) {
        ctx.out().message(Cli::tr("dry run: %n setting(s) would change; nothing was written",
                                  nullptr, static_cast<int>(plan.size())));
        return finish(kExitOk);
    }
    // Line settings go last. Since writeAndVerify stops at the first failure, trouble with an
    // ordinary setting leaves the line registers untouched, and no restart follows.
    changes.insert(changes.end(), lineChanges.begin(), lineChanges.end());
    rc = writeAndVerify(ctx, changes);
    if (rc != kExitOk) {
        return finish(rc);
    }
    ctx.out().message(
        Cli::tr("%n setting(s) written and read back", nullptr, static_cast<int>(changes.size())));
    if (!lineChanges.empty()) {
        // Checks the whole profile, including settings that already matched, because the restart
        // may have affected more than what was written.
        rc = restartAndVerify(ctx, profile.settings, &report);
        if (rc != kExitOk) {
            return finish(rc);
        }
        ctx.out().message(Cli::tr("every setting of the profile verified after the restart"));
    }
    return finish(kExitOk);
}
