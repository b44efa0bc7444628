// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

// The program's command line: --demo, --help and --version. Anything else (a launcher's file
// argument, a session manager's -session ..., Qt's own -style or -reverse) is ignored with a line
// on standard error, and the window starts as usual; Qt never sees it.
struct Options {
    bool help = false;
    bool demo = false;
    bool version = false;
    QStringList ignored;  // every argument that is neither, in order
};

// A demo run keeps its settings apart from the user's own, in the store of this name.
inline constexpr const char* kDemoSettingsName = "tm60e-demo";

// The arguments after the program's name.
Options parseOptions(const QStringList& arguments);

// The usage text for the program named `name` (the executable's base name).
QString usageText(const QString& name);

// The standard-error line naming the ignored arguments ("" for an empty one); empty when none.
QString ignoredLine(const QString& program, const QStringList& ignored);
