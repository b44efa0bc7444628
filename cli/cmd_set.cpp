// SPDX-License-Identifier: GPL-3.0-or-later
// set PARAM=VALUE... [--restart]

#include <CLI/CLI.hpp>
#include <QJsonArray>
#include <QJsonObject>
#include <algorithm>

#include "cli/apply.h"
#include "cli/command.h"
#include "cli/context.h"
#include "cli/paramio.h"
#include "cli/params_help.h"
#include "cli/tr.h"
#include "protocol/module.h"

namespace {

// Writes one or more parameters to the module and reads them back, optionally restarting it so
// that new line settings take effect. run() first turns all arguments into a list of parameter and
// raw value, without any traffic, so a typing error in the last one leaves the module untouched.
// The same list then goes through the check before writing, the write itself and, with --restart,
// the check at the new settings. Each step runs only if the one before it succeeded, while the
// report collects what was done up to that point.
class SetCommand final : public Command {
  public:
    void configure(CLI::App& sub) override {
        sub.add_option("PARAM=VALUE", assignments_,
                       Cli::tr("settings to write, e.g. offset=1.5 sensor=K").toStdString())
            ->type_name("")
            ->required();
        sub.add_flag("--restart", restart_,
                     Cli::tr("restart the module afterwards and verify it at its new settings")
                         .toStdString());
        sub.add_flag("--force", force_,
                     Cli::tr("write even 1.5 stop bits, or a station another module answers at")
                         .toStdString());
        // Built only when the help is shown.
        sub.footer(
            std::function<std::string()>([] { return parameterHelp().toStdString() + "\n"; }));
    }

    int run(Context& ctx) override {
        // Every value is checked before anything is sent.
        std::vector<ProfileSetting> settings;
        for (const std::string& a : assignments_) {
            // Splits at the first '=', so a value may contain more of them; an argument that
            // starts with '=' has no name and is refused.
            const auto eq = a.find('=');
            if (eq == std::string::npos || eq == 0) {
                ctx.out().message(Cli::tr("'%1': expected PARAM=VALUE").arg(qs(a)));
                return kExitUsage;
            }
            // The name must lead to exactly one parameter, because one value cannot be shared out
            // among several.
            const auto params = paramsByName(ctx, {a.substr(0, eq)});
            if (!params || params->size() != 1) {
                return kExitUsage;
            }
            const Param& p = *params->front();
            const std::string value = a.substr(eq + 1);
            const Encoded e = encode(p, value);
            if (!e.ok()) {
                ctx.out().message(valueError(p, value, e.error));
                return kExitUsage;
            }
            // Compares the parameter itself and not the typed name. The pointers are kept until
            // the end of run(), so they must refer to parameters that outlive this loop.
            for (const ProfileSetting& s : settings) {
                if (s.param == &p) {
                    ctx.out().message(Cli::tr("%1 is given twice").arg(qs(p.name)));
                    return kExitUsage;
                }
            }
            settings.push_back({&p, *e.raw});
        }
        if (const int rc = ctx.connect(); rc != kExitOk) {
            return rc;
        }
        // A new station comes into force at the next restart, whenever that is: a station
        // taken on the bus is refused with or without --restart.
        const bool newStation = std::any_of(
            settings.begin(), settings.end(),
            [](const ProfileSetting& s) { return s.param->reg == tm60e::module::reg::Address; });
        if (const int rc = checkBeforeWriting(ctx, settings, restart_ || newStation, force_);
            rc != kExitOk) {
            return rc;
        }
        QJsonArray written;
        int rc = writeAndVerify(ctx, settings, &written);
        QJsonObject report{{QStringLiteral("written"), written},
                           {QStringLiteral("restarted"), false}};
        QStringList pending;
        // Collects the settings that are written now but take effect at a restart, for the message
        // and the JSON flag below.
        for (const ProfileSetting& s : settings) {
            if (s.param->lineSetting) {
                pending << qs(s.param->name);
            }
        }
        // Also runs after a failure: if the third of four settings fails, written holds two
        // entries and exactly those two are listed.
        if (!ctx.out().json) {
            // written holds the settings done, in order: the first ones of settings.
            for (qsizetype i = 0; i < written.size(); ++i) {
                const ProfileSetting& s = settings[std::size_t(i)];
                ctx.out().result(Cli::tr("%1 = %2 (written and read back)")
                                     .arg(qs(s.param->name), displayText(decode(*s.param, s.raw))));
            }
        }
        if (rc == kExitOk && !pending.isEmpty() && !restart_) {
            ctx.out().message(Cli::tr("%1: in force once the module restarts (tm60e-cli "
                                      "restart, or set --restart)")
                                  .arg(pending.join(QStringLiteral(", "))));
        }
        // True only when all writes succeeded and no restart was asked for; after a failed write
        // it is false even if line settings were given.
        report.insert(QStringLiteral("pending-restart"),
                      rc == kExitOk && !pending.isEmpty() && !restart_);
        // After a failed write the module is not restarted, so it does not come back with only
        // half of its new line settings in force.
        if (rc == kExitOk && restart_) {
            rc = restartAndVerify(ctx, settings, &report);
        }
        // Printed last because restartAndVerify() gets the report to add to, and printed on
        // failure too, so a script can see what was written.
        if (ctx.out().json) {
            ctx.out().resultJson(report);
        }
        return rc;
    }

  private:
    std::vector<std::string> assignments_;
    bool restart_ = false;
    bool force_ = false;
};

const bool registered =
    registerCommand({"set", 30,
                     [] {
                         return Cli::tr(
                             "write parameters, each checked first and read back (line settings at "
                             "restart)");
                     },
                     makeCommand<SetCommand>});

}  // namespace
