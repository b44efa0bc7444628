// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <memory>
#include <vector>

namespace CLI {
class App;
}
class Context;

// One command of tm60e-cli. Each command group lives in its own cmd_*.cpp and registers itself
// with a static registration there (see registerCommand), so a new file adds commands without
// editing the others.
class Command {
  public:
    virtual ~Command() = default;
    // Adds the command's arguments and options to its subcommand (called once, before parsing).
    virtual void configure(CLI::App& sub) = 0;
    // Runs the command once the arguments are parsed; returns the exit code (cli/context.h).
    // Check every argument before ctx.connect(): a refused value sends nothing.
    virtual int run(Context& ctx) = 0;
    // Whether -a may name several stations (a bus polled station by station), or the command
    // talks to no station in particular.
    virtual bool takesStationList() const { return false; }
    // Whether the command checks the connection options itself (config shows them, faults
    // and all); the others run only when they are valid.
    virtual bool showsSettings() const { return false; }
};

struct CommandInfo {
    const char* name;
    int order;                           // place in the help list, low first
    QString (*description)();            // one line, translated (called after the translator is in)
    std::unique_ptr<Command> (*make)();  // a fresh command object
};

// For a namespace-scope `const bool registered = registerCommand({...});` in a cmd_*.cpp.
bool registerCommand(const CommandInfo& info);
// Sorted by order.
std::vector<CommandInfo> registeredCommands();

template <typename T>
std::unique_ptr<Command> makeCommand() {
    return std::make_unique<T>();
}
