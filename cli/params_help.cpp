// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/params_help.h"

#include "cli/tr.h"
#include "protocol/parammap.h"

// Walks paramMap() in its order and left-aligns each name in a field of 12; a longer name pushes
// its text to the right and is not cut.
QString parameterHelp() {
    QString text = Cli::tr("Parameters:") + QLatin1Char('\n');
    for (const Param& p : paramMap()) {
        QString accepted = p.writable ? qs(acceptedValues(p)) : Cli::tr("read only");
        text += QStringLiteral("  %1 %2\n").arg(qs(p.name), -12).arg(accepted);
    }
    text += Cli::tr(
        "Line settings (address, baud, parity, stop-bits) take effect when the "
        "module restarts.");
    return text;
}
