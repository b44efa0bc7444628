// SPDX-License-Identifier: GPL-3.0-or-later
// read PARAM... | read all

#include <CLI/CLI.hpp>

#include "cli/command.h"
#include "cli/context.h"
#include "cli/paramio.h"
#include "cli/params_help.h"
#include "cli/tr.h"

namespace {

class ReadCommand final : public Command {
  public:
    void configure(CLI::App& sub) override {
        sub.add_option("PARAM", names_,
                       Cli::tr("parameter names (see below), or all").toStdString())
            ->type_name("")
            ->required();
        sub.footer(parameterHelp().toStdString() + "\n\n" + sub.get_footer());
    }

    int run(Context& ctx) override {
        const auto params = paramsByName(ctx, names_);
        if (!params) {
            return kExitUsage;
        }
        if (const int rc = ctx.connect(); rc != kExitOk) {
            return rc;
        }
        std::vector<Reading> done;
        const int rc = readParams(ctx, *params, done);
        if (ctx.out().json) {
            if (rc == kExitOk) {
                ctx.out().resultJson(jsonObject(done));
            }
        } else {
            for (const Reading& r : done) {
                ctx.out().result(textLine(r));
            }
        }
        return rc;
    }

  private:
    std::vector<std::string> names_;
};

const bool registered = registerCommand(
    {"read", 20,
     [] {
         return Cli::tr(
             "read parameters: name, value with unit, raw register (read all: every one)");
     },
     makeCommand<ReadCommand>});

}  // namespace
