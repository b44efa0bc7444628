// SPDX-License-Identifier: GPL-3.0-or-later
// ports

#include <CLI/CLI.hpp>
#include <QJsonArray>
#include <QJsonObject>

#include "cli/command.h"
#include "cli/context.h"
#include "cli/tr.h"
#include "line/ports.h"

namespace {

// JSON's spelling of the state: its name with hyphens ("permission-denied").
QString stateKey(PortEntry::State s) {
    return QString::fromLatin1(stateName(s)).replace(QLatin1Char(' '), QLatin1Char('-'));
}

// Lists what listPorts makes of the context's port map, either as one JSON array or as a line for
// each port. It never calls connect, so it works when no port can be opened.
class PortsCommand final : public Command {
  public:
    void configure(CLI::App&) override {}

    // Talks to no station: a saved list of stations is no obstacle.
    bool takesStationList() const override { return true; }

    int run(Context& ctx) override {
        const std::vector<PortEntry> ports = listPorts(ctx.portMap());
        // JSON is handled first and returns, so an empty system gives an empty array and not the
        // sentence meant for people. Detail and state stay separate fields here, while the text
        // form leaves their wording to portStateText.
        if (ctx.out().json) {
            QJsonArray list;
            for (const PortEntry& p : ports) {
                list.append(
                    QJsonObject{{QStringLiteral("port"), QStringLiteral("COM%1").arg(p.number)},
                                {QStringLiteral("device"), qs(p.device)},
                                {QStringLiteral("state"), stateKey(p.state)},
                                {QStringLiteral("detail"), qs(p.detail)},
                                {QStringLiteral("description"), qs(p.description)}});
            }
            ctx.out().resultJson(list);
            return kExitOk;
        }
        // Having no ports is not an error: the loop below prints nothing and the exit code is
        // still kExitOk.
        if (ports.empty()) {
            ctx.out().message(Cli::tr("the system reports no serial ports"));
        }
        for (const PortEntry& p : ports) {
            // Negative widths pad on the right, so COM3 takes six columns and the device twenty;
            // longer values are not cut and push the rest along.
            QString line = QStringLiteral("%1 %2 %3")
                               .arg(QStringLiteral("COM%1").arg(p.number), -6)
                               .arg(qs(p.device), -20)
                               .arg(portStateText(p));
            if (!p.description.empty()) {
                line += QStringLiteral("  ") + qs(p.description);
            }
            ctx.out().result(line);
        }
        return kExitOk;
    }
};

const bool registered = registerCommand(
    {"ports", 10,
     [] {
         return Cli::tr(
             "list the ports: number, device, what the system says of it, and whether "
             "it can be opened now");
     },
     makeCommand<PortsCommand>});

}  // namespace
