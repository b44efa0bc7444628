// SPDX-License-Identifier: GPL-3.0-or-later
// scan: finds modules whatever their rate, parity, stop bits and station.

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <set>

#include "cli/command.h"
#include "cli/context.h"
#include "cli/interrupt.h"
#include "cli/messages.h"
#include "cli/paramio.h"
#include "cli/scanargs.h"
#include "cli/tr.h"
#include "client/scanner.h"
#include "line/ports.h"

namespace {

// Searches serial and network ports for modules and prints the finds as text lines or as one JSON
// list. The command merges its own lists with connection options typed on the command line, checks
// them, resolves the ports and leaves the probing to Scanner. Two callbacks work while the scan
// runs: one draws the progress bar and stops the scan on an interrupt, the other announces each
// module as it is found. The report returned at the end supplies the JSON, the problems,
// allowances and hints, the summary and the exit code. The helpers ahead of the command turn these
// report types into text or JSON.
QString settingText(const LineSettings& s) {
    return qs(describe(s));
}

// The id is always present and is null when it could not be read, while also-answers-at appears
// only when there is something to list. Scripts can tell the cases apart that way.
QJsonObject moduleJson(const FoundModule& m) {
    // port is the name it was given by (COM3), device what that stands for (/dev/ttyUSB0).
    QJsonObject o{{QStringLiteral("port"), qs(m.port)},
                  {QStringLiteral("device"), qs(m.device)},
                  {QStringLiteral("id"), m.id ? QJsonValue(int{*m.id}) : QJsonValue()}};
    insertLink(o, m.line, m.address);
    if (!m.alsoAt.empty()) {
        QJsonArray also;
        for (const auto& s : m.alsoAt) {
            also.append(lineJson(s));
        }
        o.insert(QStringLiteral("also-answers-at"), also);
    }
    return o;
}

// These words are values in the JSON output, so they are not translated.
QString allowanceSource(Allowance::Source source) {
    switch (source) {
        case Allowance::Source::Given:
            return QStringLiteral("given");
        case Allowance::Source::Line:
            return QStringLiteral("line");
        case Allowance::Source::Adapter:
            return QStringLiteral("adapter");
        case Allowance::Source::Network:
            return QStringLiteral("network");
    }
    return {};
}

QJsonObject allowanceJson(const Allowance& a) {
    QJsonObject o{{QStringLiteral("ms"), a.ms},
                  {QStringLiteral("from"), allowanceSource(a.source)}};
    // linkMs means something different for each source, so it goes out under a key that says
    // which. For Given and Line only the total and its source are written.
    if (a.source == Allowance::Source::Adapter) {
        o.insert(QStringLiteral("latency-ms"), a.linkMs);
    } else if (a.source == Allowance::Source::Network) {
        o.insert(QStringLiteral("round-trip-ms"), a.linkMs);
    }
    return o;
}

// "reply allowance 26 ms: the USB adapter's latency timer (16 ms) and 10 ms for the module"
QString allowanceText(const Allowance& a) {
    // The texts only name the parts; a.ms already holds the total and nothing is added up here. A
    // new source needs a case here, in allowanceSource() and, if it uses linkMs, in
    // allowanceJson().
    switch (a.source) {
        case Allowance::Source::Given:
            return Cli::tr("reply allowance %1 ms, as given with --allowance").arg(a.ms);
        case Allowance::Source::Line:
            return Cli::tr(
                       "reply allowance %1 ms: a line without an adapter's latency and %2 ms "
                       "for the module's turnaround")
                .arg(a.ms)
                .arg(kTurnaroundMarginMs);
        case Allowance::Source::Adapter:
            return Cli::tr(
                       "reply allowance %1 ms: the USB adapter's latency timer (%2 ms) and %3 "
                       "ms for the module's turnaround")
                .arg(a.ms)
                .arg(a.linkMs)
                .arg(kTurnaroundMarginMs);
        case Allowance::Source::Network:
            return Cli::tr(
                       "reply allowance %1 ms: the connection's round trip (%2 ms) and %3 ms "
                       "for the module's turnaround")
                .arg(a.ms)
                .arg(a.linkMs)
                .arg(kTurnaroundMarginMs);
    }
    return {};
}

// Used twice for the same module: when it is found, and again after the scan if it turned out to
// answer at more settings.
QString moduleLine(const FoundModule& m) {
    QString port = qs(m.port);
    // The device is added only when it says more than the name: COM3 becomes "COM3
    // (/dev/ttyUSB0)", while a port given as /dev/ttyUSB0 stays as it is.
    if (!m.device.empty() && m.device != m.port) {
        port += QStringLiteral(" (%1)").arg(qs(m.device));
    }
    QString line = Cli::tr("%1  %2  station %3  ID %4")
                       .arg(port, settingText(m.line))
                       .arg(m.address)
                       .arg(m.id ? QString::number(*m.id) : Cli::tr("unknown"));
    // Marks settings that belong to the server and not to the module, so the reader does not take
    // them for the module's own.
    if (m.lineFixed) {
        line += Cli::tr("  (line settings are the server's)");
    }
    if (!m.alsoAt.empty()) {
        QStringList also;
        for (const auto& s : m.alsoAt) {
            also << settingText(s);
        }
        line += Cli::tr("  (answers at %1 as well)").arg(also.join(QStringLiteral(", ")));
    }
    return line;
}

// The hint in the user's language; the scanner's own text is English.
QString hintText(const ScanHint& h) {
    const QString at = settingText(h.line);
    switch (h.kind) {
        case ScanHint::Kind::Garbled:
            // A reply that broke off points to timing, not to wrong settings, so the advice is a
            // larger allowance and not another parity.
            if (h.cutShort) {
                return Cli::tr(
                           "a reply began at %1 but did not end within the allowance of %2 ms: "
                           "a slow adapter or device server? Try a larger --allowance (or "
                           "--byte-timeout)")
                    .arg(at)
                    .arg(h.allowanceMs);
            }
            return Cli::tr(
                       "something answers at %1 but its frames are garbled: parity or stop "
                       "bits may differ")
                .arg(at);
        case ScanHint::Kind::Traffic:
            return Cli::tr(
                       "valid frames at %1 that answer none of the probes: another master on "
                       "the line?")
                .arg(at);
        case ScanHint::Kind::Unconfirmed:
            // Tested first, because an exception already explains why the reply could not be
            // confirmed, whatever the address register holds.
            if (h.exception) {
                return Cli::tr(
                           "station %1 answers at %2 with an exception: a device of another "
                           "kind?")
                    .arg(h.station)
                    .arg(at);
            }
            // Needs a register that was read and that disagrees, such as station 5 answering with
            // 7 in its register. If it was not read, or it agrees, the general text below is used.
            if (h.addressRegister && *h.addressRegister != h.station) {
                return Cli::tr(
                           "station %1 answers at %2 but its address register reads %3: a "
                           "device of another kind, or an address change waiting for a "
                           "restart")
                    .arg(h.station)
                    .arg(at)
                    .arg(*h.addressRegister);
            }
            return Cli::tr("a valid reply from station %1 at %2 was not confirmed by a second read")
                .arg(h.station)
                .arg(at);
        case ScanHint::Kind::Noise:
            return Cli::tr(
                       "bytes at %1 of %2 settings without a valid frame: noise on the line or "
                       "a device that sends by itself")
                .arg(h.settings)
                .arg(h.of);
    }
    // Reached only by a kind the switch does not handle; the scanner's own English text is better
    // than none.
    return qs(h.text());
}

// Below 10 s two decimals are shown, from there on whole seconds rounded to the nearest: 2340 ms
// gives "2.34 s", 12499 gives "12 s" and 12500 gives "13 s".
QString duration(std::int64_t ms) {
    return ms < 10000 ? QStringLiteral("%1 s").arg(static_cast<double>(ms) / 1000.0, 0, 'f', 2)
                      : QStringLiteral("%1 s").arg((ms + 500) / 1000);
}

// One line on stderr, redrawn for each attempt: port, setting, a bar, time left.
class ProgressLine {
  public:
    // Only a reference is kept, so the stream must outlive the bar.
    explicit ProgressLine(std::ostream& err) : err_(err) {}
    // Takes the bar off the terminal on any way out of the scope, so that later output starts on
    // an empty line.
    ~ProgressLine() { clear(); }

    void show(const ScanProgress& p) {
        constexpr int kWidth = 20;
        // At least 1, because it is the divisor below.
        const std::size_t planned = std::max<std::size_t>(p.planned, 1);
        // Rounds down: attempt 25 of 200 gives 20 * 25 / 200 = 2 marks and 18 dots. The min()
        // keeps filled at 20 or less, so the number of dots cannot go negative when attempts run
        // past the plan.
        const int filled = static_cast<int>(kWidth * std::min(p.attempt, planned) / planned);
        // Station 0 is not shown, as it names no particular module.
        const QString station = p.station == 0 ? QString() : Cli::tr(" station %1").arg(p.station);
        const QString text =
            QStringLiteral("%1  %2%3  [%4%5]  %6/%7  ")
                .arg(qs(p.port->name), settingText(p.line), station,
                     QString(filled, QLatin1Char('#')), QString(kWidth - filled, QLatin1Char('.')))
                .arg(p.attempt)
                .arg(p.planned) +
            Cli::tr("%1 left").arg(duration(p.remainingMs));
        const std::string line = text.toStdString();
        err_ << '\r' << line;
        // The carriage return does not erase anything, so a shorter line is filled up with spaces:
        // after 70 bytes, a line of 66 gets 4.
        if (line.size() < width_) {
            err_ << std::string(width_ - line.size(), ' ');
        }
        width_ = line.size();
        err_.flush();
    }
    // Does nothing when no bar is on screen, so callers need not know whether one was ever drawn.
    // Setting width_ to 0 also makes a second call harmless.
    void clear() {
        if (width_ > 0) {
            err_ << '\r' << std::string(width_, ' ') << '\r';
            err_.flush();
            width_ = 0;
        }
    }

  private:
    std::ostream& err_;
    // Length in bytes of the line last drawn, without its padding; 0 means that no bar is showing.
    // A translated text can have more bytes than columns, which only adds spaces.
    std::size_t width_ = 0;
};

// An empty list or string member means the option was not given. run() also fills the lists from
// the general connection options, so they no longer hold just what was typed for the scan.
class ScanCommand final : public Command {
  public:
    void configure(CLI::App& sub) override {
        sub.add_option(
               "--ports", ports_,
               Cli::tr("Ports to scan: numbers (3, COM3) or devices, comma-separated (default: "
                       "every port that can be opened)")
                   .toStdString())
            ->delimiter(',');
        sub.add_option(
               "--bauds", bauds_,
               Cli::tr("Rates to try, comma-separated (default: 300 600 1200 2400 4800 9600 "
                       "19200 38400 56000 57600 115200)")
                   .toStdString())
            ->delimiter(',');
        sub.add_option("--parity", parities_,
                       Cli::tr("Parities to try: none,even,odd (default: all)").toStdString())
            ->delimiter(',');
        sub.add_option("--stop", stops_,
                       Cli::tr("Stop bits to try: 1,2 (default: both)").toStdString())
            ->delimiter(',');
        sub.add_option("--address", addresses_,
                       Cli::tr("Stations to probe at every setting: 0 (the one module on the line, "
                               "default), N, or ranges such as 1-20,100")
                           .toStdString())
            ->delimiter(',');
        sub.add_flag("--all-addresses", allAddresses_,
                     Cli::tr("On each setting where anything answered, search stations 1..255 too "
                             "(every module of a multi-drop bus)")
                         .toStdString());
        sub.add_flag("--first", first_, Cli::tr("Stop at the first module found").toStdString());
        // With this option and no address, run() turns on the search of all stations, which takes
        // longer but lets the ID be found on a bus.
        sub.add_option("--id", id_,
                       Cli::tr("Stop at the module with this hardware ID; without --address, every "
                               "setting where anything answers is searched station by station")
                           .toStdString())
            ->type_name("ID");
        sub.add_option(
            "--allowance", allowance_,
            Cli::tr("Turnaround allowance of each attempt in ms: how long after the request "
                    "the first byte of a reply may come (default: a USB adapter's latency timer "
                    "or a network port's round trip, and 10 ms for the module)")
                .toStdString());
    }

    // The station option may hold a list such as 1-20,100 for this command; run() splits it at the
    // commas and parseScanLists() reads the ranges.
    bool takesStationList() const override { return true; }

    // Everything is checked before the first port is opened. Interrupt handling starts just before
    // the scan, and what was found up to an interrupt is still reported.
    int run(Context& ctx) override {
        ScanOptions options;
        QString error;
        // The connection options given on the command line are the settings to try, unless
        // the scan's own lists say otherwise.
        auto given = [&](const char* key, std::vector<std::string>& list) {
            for (std::size_t i = 0; i < std::size(kSavedSettings); ++i) {
                // Three conditions must hold: the key matches, the scan's own list is empty, and
                // the value was typed on the command line. A saved default rate therefore does not
                // narrow the scan, and --bauds wins over --baud.
                if (std::string_view(kSavedSettings[i]) == key && list.empty() &&
                    ctx.defaults.source[i] == SettingSource::CommandLine) {
                    const QString value = qs(savedSetting(ctx.options, key));
                    // One option can hold several values: "9600,19200" becomes two entries, just
                    // as the delimiter does for the scan's own lists.
                    for (const QString& item : value.split(QLatin1Char(','))) {
                        list.push_back(item.toStdString());
                    }
                }
            }
        };
        given("baud", bauds_);
        given("parity", parities_);
        given("stop", stops_);
        // This has to come before the --id handling, which looks at whether addresses_ is empty: a
        // station typed as a connection option also keeps --id from searching all stations.
        given("address", addresses_);
        if (!parseScanLists(bauds_, parities_, stops_, addresses_, options, error)) {
            ctx.out().message(error);
            return kExitUsage;
        }
        // When not given, allowanceMs is left alone, and the scanner works out an allowance for
        // each port. 0 is a valid value and differs from leaving the option out.
        if (!allowance_.empty()) {
            const auto ms = parseWhole(allowance_, 0, 10000);
            if (!ms) {
                ctx.out().message(
                    Cli::tr("--allowance: '%1' is no number of ms (0..10000)").arg(qs(allowance_)));
                return kExitUsage;
            }
            options.allowanceMs = static_cast<int>(*ms);
        }
        // Checked with the other connection options already.
        if (const auto ms = parseWhole(ctx.options.byteTimeout, 1, 60000)) {
            options.byteTimeoutMs = static_cast<int>(*ms);
        }
        options.allAddresses = allAddresses_;
        options.first = first_;
        if (!id_.empty()) {
            const auto id = parseWhole(id_, 0, 65535);
            if (!id) {
                ctx.out().message(
                    Cli::tr("--id: '%1' is not a hardware ID (0..65535)").arg(qs(id_)));
                return kExitUsage;
            }
            // The range check above makes the cast lossless: 65535 is the largest value of 16
            // bits.
            options.stopAtId = static_cast<std::uint16_t>(*id);
            // On a bus the modules answer station 0 all at once: look at each station.
            options.allAddresses = options.allAddresses || addresses_.empty();
        }

        // Used for naming the ports and again, by reference, whenever the scanner opens one, so it
        // has to live until the scan is over.
        const PortMap map = ctx.portMap();
        std::vector<std::string> names = ports_;
        // The general port option counts only when --ports was not given. Unlike the lists above,
        // its source is not checked, so a saved port limits the scan too.
        if (names.empty() && !ctx.options.port.empty()) {
            names.push_back(ctx.options.port);
        }
        std::vector<PortProblem> skipped;
        // Ports that cannot be used land in skipped and are reported one by one, while the scan
        // goes on with the rest.
        options.ports = scanPorts(names, map, skipped);
        for (const auto& p : skipped) {
            ctx.out().message(QStringLiteral("%1: %2").arg(qs(p.port), systemMessage(p.message)));
        }
        if (options.ports.empty()) {
            ctx.out().message(names.empty() ? Cli::tr("no port to scan: the system reports no "
                                                      "port that can be opened (see ports)")
                                            : Cli::tr("no port to scan"));
            // With no names given the system had no port to offer, which is a port error; names
            // that lead to no port count as a usage error.
            return names.empty() ? kExitPort : kExitUsage;
        }

        // Installed before the scan so that an interrupt sets the flag the progress callback
        // polls, and the report below is still printed.
        installInterruptHandler();
        SteadyClock clock;
        // Called by the scanner for each port it opens. The clock and the map are captured by
        // reference and are declared earlier, so they outlive the scanner.
        Scanner scanner(clock, [&](const ScanPort& port, std::string& why) {
            return openTransportFor(port.name, map, clock, why);
        });
        ProgressLine bar(ctx.out().err());
        // Both streams must be terminals: with the results piped elsewhere the bar is left out,
        // even if stderr is still on screen.
        const bool showProgress = isatty(STDOUT_FILENO) == 1 && isatty(STDERR_FILENO) == 1;
        scanner.setProgress([&](const ScanProgress& p) {
            // The interrupt is tested before drawing; false tells the scanner to stop, and the
            // report is then marked as interrupted.
            if (interrupted()) {
                return false;
            }
            if (showProgress) {
                bar.show(p);
            }
            return true;
        });
        scanner.setFound([&](const FoundModule& m) {
            // In JSON mode nothing is printed here, because all modules go out as one list after
            // the scan. In text mode the bar is removed first and comes back with the next
            // attempt.
            if (!ctx.out().json) {
                bar.clear();
                ctx.out().result(moduleLine(m));
            }
            // Sent as a message in both modes. The interval is added only when known, in seconds:
            // 1500 ms reads as 1.5.
            if (m.autoSends) {
                const QString who = Cli::tr("%1: station %2").arg(qs(m.port)).arg(m.address);
                ctx.out().message(
                    m.autoSendMs ? Cli::tr("%1 is sending by itself (auto-send) every %2 s")
                                       .arg(who, QString::number(
                                                     static_cast<double>(*m.autoSendMs) / 1000.0))
                                 : Cli::tr("%1 is sending by itself (auto-send)").arg(who));
            }
        });
        const ScanReport report = scanner.run(options);
        // The bar of the last attempt is still on the terminal and would mix with the lines that
        // follow.
        bar.clear();

        if (ctx.out().json) {
            QJsonArray list;
            for (const auto& m : report.modules) {
                QJsonObject o = moduleJson(m);
                // Allowances are kept per port, so they are matched by port name; two modules on
                // one bus carry the same one.
                for (const PortAllowance& a : report.allowances) {
                    if (a.port == m.port) {
                        o.insert(QStringLiteral("allowance"), allowanceJson(a.allowance));
                    }
                }
                list.append(o);
            }
            ctx.out().resultJson(list);
        } else {
            // A module found later at more settings: say so now that the scan is over.
            for (const auto& m : report.modules) {
                if (!m.alsoAt.empty()) {
                    ctx.out().message(moduleLine(m));
                }
            }
        }
        // Needed for the hints below, which are judged by what was found on the same port.
        std::set<std::string> portsWithModules;
        for (const auto& m : report.modules) {
            portsWithModules.insert(m.port);
        }
        // Counts the ports that could be used: each fatal problem takes one off, other problems do
        // not. It decides the exit code when nothing is found.
        std::size_t opened = options.ports.size();
        for (const auto& p : report.problems) {
            ctx.out().message(QStringLiteral("%1: %2").arg(qs(p.port), systemMessage(p.message)));
            opened -= p.fatal ? 1 : 0;
        }
        if (ctx.out().verbose) {
            for (const PortAllowance& a : report.allowances) {
                ctx.out().message(
                    QStringLiteral("%1: %2").arg(qs(a.port), allowanceText(a.allowance)));
            }
        }
        for (const auto& h : report.hints) {
            // Garbled bytes near a module found on the same port are that module's.
            if (portsWithModules.count(h.port) != 0 && h.kind != ScanHint::Kind::Unconfirmed) {
                // Unconfirmed hints are not dropped, since they name a station that answered and
                // may be a second device on the bus.
                continue;
            }
            ctx.out().message(Cli::tr("%1: hint: %2").arg(qs(h.port), hintText(h)));
        }
        // Printed in JSON mode as well, as a message and not as part of the result.
        ctx.out().message(Cli::tr("%1 attempts on %2 port(s) in %3: %4 module(s) found%5")
                              .arg(report.attempts)
                              .arg(options.ports.size())
                              .arg(duration(report.elapsedMs))
                              .arg(report.modules.size())
                              .arg(report.interrupted ? Cli::tr(" (interrupted)") : QString()));
        // One module is enough for success, even if the scan was interrupted or some ports failed.
        if (!report.modules.empty()) {
            return kExitOk;
        }
        // With 3 ports and 3 fatal problems nothing was ever probed, which is a port error; with 2
        // of them fatal, one port was scanned in silence and the answer is kExitNoReply.
        return opened == 0 ? kExitPort : kExitNoReply;
    }

  private:
    std::vector<std::string> ports_;
    std::vector<std::string> bauds_;
    std::vector<std::string> parities_;
    std::vector<std::string> stops_;
    std::vector<std::string> addresses_;
    std::string allowance_;
    std::string id_;
    bool allAddresses_ = false;
    bool first_ = false;
};

// The description is built by a lambda when it is needed, as this initialiser runs before main().
const bool registered = registerCommand(
    {"scan", 80,
     [] {
         return Cli::tr(
             "find modules whatever their rate, parity, stop bits and station: every port, "
             "setting and station given, valid replies only");
     },
     makeCommand<ScanCommand>});

}  // namespace
