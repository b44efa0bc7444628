// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

// The program's command line: --demo and --help, nothing else. Qt's own options (-reverse,
// -style, -stylesheet, -platform ...) are not the program's and are refused like any unknown
// argument, so that a typo never starts the tool on the real ports.
struct Options {
    bool help = false;
    bool demo = false;
    QString unknown;  // the first argument that is neither; empty when all are known
};

// The arguments after the program's name.
Options parseOptions(const QStringList& arguments);

// The usage text for the program named `name` (the executable's base name).
QString usageText(const QString& name);

// Exit status for an unknown argument.
inline constexpr int kUsageError = 2;
