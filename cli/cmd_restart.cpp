// SPDX-License-Identifier: GPL-3.0-or-later
// restart; reset-comm [--wait [--wait-time S]]

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <QJsonObject>
#include <cmath>

#include "cli/apply.h"
#include "cli/command.h"
#include "cli/context.h"
#include "cli/interrupt.h"
#include "cli/paramio.h"
#include "cli/tr.h"
#include "client/scanner.h"
#include "protocol/module.h"

namespace {

// Offers two commands that leave the module at line settings the program can name. Both connect
// through the shared Context first, talk to the module through it and report through ctx.out().
// The restart works out the coming line before anything is sent, so that a restart into settings
// out of reach can be refused. The reset either sends its one write straight away or finds the
// module, asks for a power-cycle and sends the write as soon as a probe is answered. Only a reset
// that went through leads on to the switch of the context's line and the last check.
constexpr std::int64_t kAnswerWaitMs = 5000;  // after the reset
// A probe while waiting for a module to power up: short, since the reset window is 2 s.
constexpr int kProbeTimeoutMs = 100;

class RestartCommand final : public Command {
  public:
    void configure(CLI::App& sub) override {
        sub.add_flag("--force", force_,
                     Cli::tr("restart even when the module would come back at settings no PC "
                             "line runs at")
                         .toStdString());
    }

    // The line after the restart is read first, since it decides whether the restart is allowed
    // and tells restartModule() where to look for the module afterwards.
    int run(Context& ctx) override {
        if (const int rc = ctx.connect(); rc != kExitOk) {
            return rc;
        }
        LineAfterRestart next;
        int rc = readLineAfterRestart(ctx, next);
        if (rc != kExitOk) {
            return rc;
        }
        // Without --force the command ends here as a usage error, before anything has been sent
        // that would restart the module.
        if (!next.reachable && !force_) {
            ctx.out().message(unreachableText(next.why) +
                              Cli::tr("; not restarted (--force goes ahead)"));
            return kExitUsage;
        }
        QJsonObject report;
        rc = restartModule(ctx, next, &report);
        // With JSON the report goes out even when the restart failed; the text line is printed on
        // success only.
        if (ctx.out().json) {
            ctx.out().resultJson(report);
        } else if (rc == kExitOk) {
            ctx.out().result(Cli::tr("restarted: %1").arg(describeLink(next.line, next.station)));
        }
        return rc;
    }

  private:
    bool force_ = false;
};

// The factory members are filled in run() once the connection stands; reset(), findModule() and
// waitAndReset() work at the context's current settings and never read them.
class ResetCommCommand final : public Command {
  public:
    void configure(CLI::App& sub) override {
        sub.add_flag("--wait", wait_,
                     Cli::tr("wait for the module to power up (switch it off and on when told) "
                             "and send the reset at once")
                         .toStdString());
        sub.add_option("--wait-time", waitSeconds_,
                       Cli::tr("how long --wait waits, in seconds (30)").toStdString())
            ->type_name("S");
        sub.add_flag("--scan", scan_,
                     Cli::tr("with --wait: when the module does not answer at the settings "
                             "given, find it first with a scan of the port")
                         .toStdString());
    }

    int run(Context& ctx) override {
        // Checked even without --wait, and before the port is opened, so a bad value ends the
        // command with nothing sent.
        const auto seconds = parseSeconds(waitSeconds_);
        if (!seconds) {
            ctx.out().message(Cli::tr("--wait-time: '%1' is not accepted (accepted: 1..3600)")
                                  .arg(qs(waitSeconds_)));
            return kExitUsage;
        }
        if (scan_ && !wait_) {
            ctx.out().message(Cli::tr("--scan goes with --wait"));
            return kExitUsage;
        }
        if (const int rc = ctx.connect(); rc != kExitOk) {
            return rc;
        }
        factory_.baud = 9600;
        factory_.parity = Parity::None;
        factory_.stopBits = 1;
        // Station 0 stays 0 because it reaches the module whatever its address; any other station,
        // say 17, becomes 1, the address the module has after the reset.
        factoryStation_ = ctx.station() == 0 ? 0 : 1;
        // Seconds become milliseconds here: 30 gives 30000, and the upper limit of 3600 gives
        // 3600000, which still fits an int.
        int rc = wait_ ? waitAndReset(ctx, *seconds * 1000) : reset(ctx);
        if (rc != kExitOk) {
            return rc;
        }
        // The module talks at the factory settings at once.
        rc = ctx.switchLine(factory_, factoryStation_);
        if (rc != kExitOk) {
            return rc;
        }
        // A confirmed write alone is not success: the module must also answer at the new settings,
        // otherwise the exit code is kExitNoReply.
        if (!ctx.awaitModule(kAnswerWaitMs)) {
            ctx.out().message(Cli::tr("the reset was confirmed, but the module does not answer "
                                      "at %1")
                                  .arg(describeLink(factory_, factoryStation_)));
            return kExitNoReply;
        }
        if (ctx.out().json) {
            QJsonObject o{{QStringLiteral("reset"), true}};
            insertLink(o, factory_, 1);  // its station, whichever one reached it
            ctx.out().resultJson(o);
        } else {
            ctx.out().result(Cli::tr("reset: the module answers at 9600 8N1, station 1"));
        }
        return kExitOk;
    }

  private:
    // The whole text must be a number: for "30s" stoi stops after 2 of 3 characters, so it is
    // refused. Text without a number and numbers too large for an int make stoi throw, which ends
    // in nullopt as well.
    static std::optional<int> parseSeconds(const std::string& text) {
        try {
            std::size_t used = 0;
            const int v = std::stoi(text, &used);
            if (used == text.size() && v >= 1 && v <= 3600) {
                return v;
            }
        } catch (const std::exception&) {
        }
        return std::nullopt;
    }

    // Shared by the single reset and by the wait, so both explain a refused reset in the same
    // words.
    static QString outsideWindowHint() {
        return Cli::tr(
            "the module takes the reset only within 2 s after power-up: run "
            "tm60e-cli reset-comm --wait and power-cycle it when told");
    }

    // Sends the reset at the current settings.
    int reset(Context& ctx) {
        const Transaction t =
            ctx.client().writeRegister(ctx.station(), mod::reg::ResetComm, mod::value::ResetComm);
        // A DeviceFailure exception is taken as the module's refusal outside its power-up window
        // and gets the hint about --wait; other outcomes go to ctx.failure().
        if (t.status == Transaction::Status::Exception &&
            t.exceptionCode == mod::exc::DeviceFailure) {
            ctx.out().message(outsideWindowHint());
            return kExitException;
        }
        // A successful write passes through here too; run() goes on to the factory settings only
        // when this gives kExitOk.
        return ctx.failure(t, Cli::tr("the reset of the line settings"));
    }

    // The module must be at the settings the reset goes out at: the ones given, or with
    // --scan the ones a scan of the port finds. True with ctx at them; false after a message.
    bool findModule(Context& ctx, int& result) {
        const Transaction t = ctx.client().readRegisters(ctx.station(), mod::reg::Temperature, 1);
        // An exception is a reply as well: it shows that the module understood the request at
        // these settings, which is all that matters here.
        if (t.ok() || t.status == Transaction::Status::Exception) {
            return true;
        }
        // Ends the search even with --scan, since the scan would have to run over the same
        // transport.
        if (t.status == Transaction::Status::Lost) {
            result = ctx.failure(t, Cli::tr("the look for the module"));
            return false;
        }
        const QString given = describeLink(ctx.line(), ctx.station());
        // Set once for the ways out below: no --scan, nothing found, or a scan that was
        // interrupted. Only a failed switchLine() replaces it.
        result = kExitNoReply;
        if (!scan_) {
            ctx.out().message(Cli::tr("the module does not answer at %1: the reset must go out "
                                      "at its own settings; find them with tm60e-cli scan first "
                                      "(or reset-comm --wait --scan)")
                                  .arg(given));
            return false;
        }
        ctx.out().message(Cli::tr("the module does not answer at %1: scanning %2 for it")
                              .arg(given, ctx.portLabel()));
        // The scan steps the context's own port through the settings.
        ScanOptions options;
        options.ports = {{ctx.portLabel().toStdString(), ctx.transport().name()}};
        // One module is enough, as only the front of the list is used below.
        options.first = true;
        // The scanner wants a unique_ptr of its own, so it gets a wrapper around the context's
        // transport, which the context goes on using after the scan.
        Scanner scanner(ctx.clock(), [&](const ScanPort&, std::string&) {
            return std::unique_ptr<Transport>(std::make_unique<BorrowedTransport>(ctx.transport()));
        });
        // Draws nothing; the callback is there so that an interrupt can end the scan by returning
        // false.
        scanner.setProgress([](const ScanProgress&) { return !interrupted(); });
        const ScanReport report = scanner.run(options);
        // Back where the context believes the port to be, then on to what was found.
        std::string error;
        ctx.transport().setLineSettings(ctx.line(), error);
        if (report.modules.empty()) {
            ctx.out().message(
                report.interrupted
                    ? Cli::tr("the scan was interrupted before it found the module")
                    : Cli::tr("no module found on %1 at any setting: is it connected and "
                              "switched on?")
                          .arg(ctx.portLabel()));
            return false;
        }
        const FoundModule& m = report.modules.front();
        // Someone who asked for station 0 stays at 0; otherwise the address found counts. With
        // --address 5 and a module found at 17, the reset goes to 17.
        const auto station = static_cast<std::uint8_t>(ctx.station() == 0 ? 0 : m.address);
        ctx.out().message(Cli::tr("found at %1").arg(describeLink(m.line, station)));
        // Moves the context to the settings found, because waitAndReset() takes its line and
        // station from there.
        if (const int rc = ctx.switchLine(m.line, station); rc != kExitOk) {
            result = rc;
            return false;
        }
        return true;
    }

    // Finds the module, asks for the power-cycle, then probes at its settings until it answers
    // in its first two seconds; the reset goes out at once.
    int waitAndReset(Context& ctx, std::int64_t waitMs) {
        int result = kExitNoReply;
        if (!findModule(ctx, result)) {
            return result;
        }
        // Read only after findModule(), which may have moved the context to other settings.
        const LineSettings at = ctx.line();
        const std::uint8_t station = ctx.station();
        // The loop below is the retry. Retries inside the client would stretch each probe of a
        // silent module and use up the 2 s window.
        ctx.client().setRetries(0);
        // A timeout given by the user is kept, even if it makes the probes slower.
        if (ctx.options.timeout.empty()) {
            ctx.client().setTimeoutMs(kProbeTimeoutMs);
        }
        ctx.out().message(Cli::tr("power-cycle the module now (switch it off and on again)"));
        const bool tty = ::isatty(STDERR_FILENO);
        const std::int64_t end = ctx.clock().nowMs() + waitMs;
        std::int64_t shownSecond = -1;
        bool refused = false;    // answered but refused: it was already running
        bool wentQuiet = false;  // since the refusal, a probe got no answer
        // Each round sends one harmless read and writes the reset only after an answer. Time
        // running out or an interrupt leaves result at kExitNoReply.
        while (!interrupted()) {
            const std::int64_t left = end - ctx.clock().nowMs();
            if (left <= 0) {
                break;
            }
            // Rounded up, so the count starts at the full time and does not show 0 while time is
            // left: 29001 ms shows 30, 1 ms shows 1.
            const std::int64_t second = (left + 999) / 1000;
            // A terminal gets a new count each second. Elsewhere the first count is printed and
            // then only multiples of 5, to keep logs short.
            if (second != shownSecond && (tty || shownSecond < 0 || second % 5 == 0)) {
                shownSecond = second;
                ctx.out().progress(
                    (tty ? QStringLiteral("\r") : QString()) +
                    Cli::tr("  waiting for the module: %n s left ", nullptr, int(second)) +
                    (tty ? QString() : QStringLiteral("\n")));
            }
            const std::int64_t start = ctx.clock().nowMs();
            const Transaction t = ctx.client().readRegisters(station, mod::reg::Temperature, 1);
            if (t.status == Transaction::Status::Lost) {
                result = ctx.failure(t, Cli::tr("the wait for the module"));
                break;
            }
            const bool answered = t.ok() || t.status == Transaction::Status::Exception;
            if (!answered) {
                wentQuiet = true;  // switched off, or not yet on
                // A probe that fails at once, without using up its timeout, would make the loop
                // spin; the pause keeps it from doing so.
                if (ctx.clock().nowMs() - start < 20) {
                    ctx.sleep(20);
                }
                continue;
            }
            // After a refusal the reset is held back until a probe has gone unanswered, the sign
            // that the power was cut.
            if (refused && !wentQuiet) {
                continue;  // still the run before the power-cycle
            }
            const Transaction r =
                ctx.client().writeRegister(station, mod::reg::ResetComm, mod::value::ResetComm);
            if (r.ok()) {
                result = kExitOk;
                break;
            }
            if (r.status == Transaction::Status::Exception &&
                r.exceptionCode == mod::exc::DeviceFailure) {
                // Clearing wentQuiet asks for a fresh silence before the next write, so a module
                // that is still running is not sent the reset over and over.
                refused = true;
                wentQuiet = false;
                continue;
            }
            if (r.status == Transaction::Status::NoReply) {
                wentQuiet = true;  // switched off just now
                continue;
            }
            result = ctx.failure(r, Cli::tr("the reset of the line settings"));
            break;
        }
        if (tty) {
            ctx.out().progress(QStringLiteral("\n"));
        }
        // Results set by ctx.failure() need no further text. A refusal during the wait gets the
        // hint about the window, as the module was there but never took the reset.
        if (result == kExitNoReply) {
            ctx.out().message(refused ? outsideWindowHint()
                                      : Cli::tr("the module did not come back at %1 in time")
                                            .arg(describeLink(at, station)));
        }
        return result;
    }

    bool wait_ = false;
    bool scan_ = false;
    // Kept as text so that the default goes through the same check as a typed value.
    std::string waitSeconds_ = "30";
    LineSettings factory_;
    std::uint8_t factoryStation_ = 1;
};

// Runs during static initialisation; the description is a lambda, so its translation is looked up
// when it is asked for and not at this point.
const bool restartRegistered =
    registerCommand({"restart", 40,
                     [] {
                         return Cli::tr(
                             "restart the module; it comes back at its stored line settings, where "
                             "it is checked");
                     },
                     makeCommand<RestartCommand>});

const bool resetRegistered = registerCommand(
    {"reset-comm", 45,
     [] {
         return Cli::tr(
             "reset baud rate, parity, stop bits and address to 9600 8N1, station 1 "
             "(taken within 2 s after power-up; see --wait)");
     },
     makeCommand<ResetCommCommand>});

}  // namespace
