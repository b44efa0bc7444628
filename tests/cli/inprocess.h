// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// tm60e-cli run in the test's process: the commands parsed and run as the program runs them,
// on the fake transport behind the virtual module, every wait on the fake clock.

#include <CLI/CLI.hpp>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "cli/command.h"
#include "cli/context.h"
#include "cli/quickread.h"
#include "tests/support/module_responder.h"

struct InProcessRun {
    int code = -1;
    std::string out;
    std::string err;
};

// tm60e-cli ARGS (words split at spaces); every wait advances the clock and runs what is due
// at the bench. out and err hold what it says, also while it runs.
inline InProcessRun runInProcess(const std::string& line, FakeTransport& link, FakeClock& clock,
                                 ModuleResponder& module, std::ostringstream& out,
                                 std::ostringstream& err) {
    out.str({});
    err.str({});
    Output output(out, err);
    Context ctx(output);
    CLI::App app;
    addConnectionOptions(app, ctx.options);
    app.require_subcommand(1);
    app.fallthrough();
    std::vector<std::pair<CLI::App*, std::unique_ptr<Command>>> commands;
    for (const CommandInfo& info : registeredCommands()) {
        CLI::App* sub = app.add_subcommand(info.name);
        auto command = info.make();
        command->configure(*sub);
        commands.emplace_back(sub, std::move(command));
    }
    std::vector<std::string> args;
    std::istringstream words(line);
    for (std::string w; words >> w;) {
        args.push_back(w);
    }
    std::reverse(args.begin(), args.end());  // as CLI11 takes a vector
    InProcessRun r;
    try {
        app.parse(args);
    } catch (const CLI::ParseError& e) {
        ADD_FAILURE() << line << ": " << e.what();
        return r;
    }
    r.code = ctx.checkOptions();
    if (r.code == kExitOk) {
        r.code = ctx.connect(std::make_unique<BorrowedTransport>(link), clock,
                             [&clock, &module](std::int64_t ms) {
                                 clock.advance(ms);
                                 module.runDue();
                                 return true;
                             });
    }
    for (auto& [sub, command] : commands) {
        if (r.code == kExitOk && sub->parsed()) {
            r.code = command->run(ctx);
        }
    }
    r.out = out.str();
    r.err = err.str();
    return r;
}

// The quick read of what it takes, on the same link.
inline InProcessRun quickInProcess(const QuickRead& q, FakeTransport& link, FakeClock& clock) {
    InProcessRun r;
    std::ostringstream out, err;
    BorrowedTransport transport(link);
    std::string error;
    if (!transport.open(q.line, error)) {
        ADD_FAILURE() << error;
        return r;
    }
    r.code = runQuickRead(q, transport, clock, out, err);
    transport.close();
    r.out = out.str();
    r.err = err.str();
    return r;
}
