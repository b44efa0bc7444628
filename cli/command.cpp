// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/command.h"

#include <algorithm>

namespace {
// Holds the list of commands in a function-local static, created on first use, so static
// registrations can run in whatever order the program initialises its files.
std::vector<CommandInfo>& registry() {
    static std::vector<CommandInfo> commands;
    return commands;
}
}  // namespace

bool registerCommand(const CommandInfo& info) {
    registry().push_back(info);
    return true;
}

std::vector<CommandInfo> registeredCommands() {
    std::vector<CommandInfo> list = registry();
    // Stable, so commands with equal order keep their registration order.
    std::stable_sort(list.begin(), list.end(),
                     [](const CommandInfo& a, const CommandInfo& b) { return a.order < b.order; });
    return list;
}
