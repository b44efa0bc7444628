// SPDX-License-Identifier: GPL-3.0-or-later
// dump [FILE]; apply FILE [--dry-run]

#include <CLI/CLI.hpp>
#include <QJsonDocument>
#include <algorithm>

#include "cli/apply.h"
#include "cli/atomicfile.h"
#include "cli/command.h"
#include "cli/context.h"
#include "cli/paramio.h"
#include "cli/profile.h"
#include "cli/tr.h"

namespace {

// Saves the module's settings as a JSON profile, which the apply command below reads back and
// hands to applyProfile. The dump checks the target path, connects, reads all parameters in
// register order, sorts the readings back into identity and settings, and drops the settings that
// could not be decoded. The result goes to the output or, atomically, to the named file. Apply
// does no connecting of its own: it parses the file first and leaves the rest to applyProfile,
// whose result is the exit code.
class DumpCommand final : public Command {
  public:
    void configure(CLI::App& sub) override {
        sub.add_option("FILE", file_,
                       Cli::tr("profile to write (JSON); stdout without it").toStdString())
            ->type_name("");
    }

    int run(Context& ctx) override {
        // A path that cannot be written sends nothing.
        QString error;
        if (!file_.empty() && !checkWritableFile(qs(file_), error)) {
            ctx.out().message(error);
            return kExitUsage;
        }
        if (const int rc = ctx.connect(); rc != kExitOk) {
            return rc;
        }
        // Identity and settings in one run, so that neighbouring registers share a request.
        const std::vector<const Param*> identityParams = {findParam("temperature"),
                                                          findParam("id")};
        // The sort below dereferences every pointer, so both identity names must be known to
        // findParam.
        std::vector<const Param*> params = identityParams;
        for (const Param& p : paramMap()) {
            if (p.writable) {
                // These addresses outlive the loop and are compared with a second pass over
                // paramMap further down, so it has to return the same lasting objects on each
                // call.
                params.push_back(&p);
            }
        }
        std::sort(params.begin(), params.end(),
                  [](const Param* a, const Param* b) { return a->reg < b->reg; });
        std::vector<Reading> all;
        RegisterReader reader = blockReader(ctx);
        if (const int rc = readParamsWith(params, all, reader); rc != kExitOk) {
            return rc;
        }
        std::vector<Reading> identity;
        std::vector<Reading> read;
        // The combined reading came back as one list, so it is split again by parameter address:
        // identity in the order named above, settings in the order of paramMap and not of the
        // registers.
        for (const Param* p : identityParams) {
            for (const Reading& r : all) {
                if (r.param == p) {
                    identity.push_back(r);
                }
            }
        }
        for (const Param& p : paramMap()) {
            for (const Reading& r : all) {
                if (p.writable && r.param == &p) {
                    read.push_back(r);
                }
            }
        }
        // A value no set can give back (an unknown code) is left out, with a word.
        std::vector<Reading> kept;
        for (const Reading& r : read) {
            // Leaving a setting out does not fail the dump; the other settings are still saved and
            // the exit code stays kExitOk. Identity readings do not pass through this filter.
            if (r.value.kind == Decoded::Kind::Error) {
                ctx.out().message(Cli::tr("%1: %2 left out of the profile")
                                      .arg(qs(r.param->name), displayText(r.value)));
            } else {
                kept.push_back(r);
            }
        }
        QJsonObject id = jsonObject(identity);
        // The time of the dump travels inside the identity object, next to the ID that the closing
        // message takes from it.
        id.insert(QStringLiteral("dumped"), isoTimestamp());
        const QJsonObject profile = profileJson(kept, id);
        if (file_.empty()) {
            // Without a file the profile is the command's result, so it is JSON whether or not
            // JSON output was asked for.
            ctx.out().resultJson(profile);
            return kExitOk;
        }
        // The old profile stays whole until the new one is on disk.
        if (!writeFileAtomically(qs(file_), QJsonDocument(profile).toJson(QJsonDocument::Indented),
                                 error)) {
            ctx.out().message(error);
            // A write that fails this late is an output error, whereas a path refused before
            // connecting counts as wrong usage.
            return kExitOutput;
        }
        ctx.out().message(Cli::tr("profile of module ID %1 written to %2")
                              .arg(id.value(QStringLiteral("id")).toInt())
                              .arg(qs(file_)));
        return kExitOk;
    }

  private:
    std::string file_;
};

class ApplyCommand final : public Command {
  public:
    void configure(CLI::App& sub) override {
        sub.add_option("FILE", file_, Cli::tr("profile to apply (JSON)").toStdString())
            ->type_name("")
            ->required();
        sub.add_flag("--dry-run", dryRun_,
                     Cli::tr("show what would change and write nothing").toStdString());
        sub.add_flag("--force", force_,
                     Cli::tr("apply even 1.5 stop bits, or a station another module answers at")
                         .toStdString());
    }

    int run(Context& ctx) override {
        QString error;
        // Parsed before applyProfile is called, so an unreadable profile ends the command without
        // reaching the module.
        const auto profile = readProfile(qs(file_), error);
        if (!profile) {
            ctx.out().message(error);
            return kExitUsage;
        }
        ApplyOptions options;
        options.dryRun = dryRun_;
        options.force = force_;
        return applyProfile(ctx, *profile, options);
    }

  private:
    // The option is required, so the parser rejects a command line without it before run is
    // called.
    std::string file_;
    bool dryRun_ = false;
    bool force_ = false;
};

const bool dumpRegistered = registerCommand(
    {"dump", 50,
     [] { return Cli::tr("save every setting and the identity (ID, temperature) to a profile"); },
     makeCommand<DumpCommand>});

const bool applyRegistered = registerCommand(
    {"apply", 55,
     [] {
         return Cli::tr(
             "put a profile on the module: only what differs, each verified; restart "
             "and verify again when a line setting changed");
     },
     makeCommand<ApplyCommand>});

}  // namespace
