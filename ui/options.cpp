// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/options.h"

// Sorts the command line into flags and leftovers, and words the two texts main prints from them:
// the line about ignored arguments and the usage text. Nothing here prints or exits; the caller
// does that with the returned values. Matching is exact and case-sensitive, so "--demo=1" lands
// among the ignored, and a repeated flag changes nothing.
Options parseOptions(const QStringList& arguments) {
    Options o;
    for (const QString& a : arguments) {
        if (a == QLatin1String("--help")) {
            o.help = true;
        } else if (a == QLatin1String("--demo")) {
            o.demo = true;
        } else if (a == QLatin1String("--version")) {
            o.version = true;
        } else {
            // Kept in the order given, empty arguments too, since ignoredLine lists them.
            o.ignored << a;
        }
    }
    return o;
}

QString ignoredLine(const QString& program, const QStringList& ignored) {
    if (ignored.isEmpty()) {
        return {};
    }
    QStringList shown;
    for (const QString& a : ignored) {
        // An empty argument would vanish between the joining spaces, so it is shown as a pair of
        // quotes.
        shown << (a.isEmpty() ? QStringLiteral("\"\"") : a);
    }
    // One arg() call fills all three places in a single pass, so an argument that itself contains
    // "%1" is printed as typed. Ignoring -style and an empty argument for tm60e ends the line
    // with: -style "".
    return QStringLiteral("%1: ignored %2 (only --demo, --help and --version are taken): %3\n")
        .arg(program,
             ignored.size() == 1 ? QStringLiteral("argument") : QStringLiteral("arguments"),
             shown.join(QLatin1Char(' ')));
}

// Each %1 in the text takes the program's name, so the store and its .conf path follow a renamed
// executable. A literal percent sign followed by a digit would be read as a place marker.
QString usageText(const QString& name) {
    return QStringLiteral(
               "Usage: %1 [--demo] [--help] [--version]\n"
               "TM60-E temperature transmitter module: configuration and test tool.\n"
               "\n"
               "  --demo      try the tool without a module: a virtual TM60-E is attached on a\n"
               "              pseudo-terminal and listed as the first free port up to COM16 (a\n"
               "              scan finds it there), for this run only. It is station 1 at\n"
               "              9600 8N1, a PT100 near 25 C. Port and rate start chosen until you\n"
               "              open a port once. A demo run keeps its settings in the store\n"
               "              \"%2\" and leaves the user's own untouched. The module accepts\n"
               "              \"复位通信参数\" (reset line settings) only within 2 s after "
               "power-up:\n"
               "              press \"重启模块\" (restart) first, then the reset within 2 s.\n"
               "  --help      show this text and exit\n"
               "  --version   show the version and exit\n"
               "\n"
               "Any other argument, Qt's own options (-style, -reverse ...) included, is\n"
               "ignored with a line on standard error. Settings are kept in the\n"
               "per-user store \"%1\" (~/.config/%1.conf on Linux); its section [Ports] maps\n"
               "port numbers to devices the system does not list, e.g. COM9=/dev/ttyUSB0 or a\n"
               "tm60e-sim pseudo-terminal.\n")
        .arg(name, QString::fromLatin1(kDemoSettingsName));
}
