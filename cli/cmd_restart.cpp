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
#include "cli/tr.h"

namespace {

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

    int run(Context& ctx) override {
        if (const int rc = ctx.connect(); rc != kExitOk) {
            return rc;
        }
        LineAfterRestart next;
        int rc = readLineAfterRestart(ctx, next);
        if (rc != kExitOk) {
            return rc;
        }
        if (!next.reachable && !force_) {
            ctx.out().message(unreachableText(next.why) +
                              Cli::tr("; not restarted (--force goes ahead)"));
            return kExitUsage;
        }
        QJsonObject report;
        rc = restartModule(ctx, next, &report);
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
    }

    int run(Context& ctx) override {
        const auto seconds = parseSeconds(waitSeconds_);
        if (!seconds) {
            ctx.out().message(Cli::tr("--wait-time: '%1' is not accepted (accepted: 1..3600)")
                                  .arg(qs(waitSeconds_)));
            return kExitUsage;
        }
        if (const int rc = ctx.connect(); rc != kExitOk) {
            return rc;
        }
        factory_.baud = 9600;
        factory_.parity = Parity::None;
        factory_.stopBits = 1;
        factoryStation_ = ctx.station() == 0 ? 0 : 1;
        int rc = wait_ ? waitAndReset(ctx, *seconds * 1000) : reset(ctx);
        if (rc != kExitOk) {
            return rc;
        }
        // The module talks at the factory settings at once.
        rc = ctx.switchLine(factory_, factoryStation_);
        if (rc != kExitOk) {
            return rc;
        }
        if (!ctx.awaitModule(kAnswerWaitMs)) {
            ctx.out().message(Cli::tr("the reset was confirmed, but the module does not answer "
                                      "at %1")
                                  .arg(describeLink(factory_, factoryStation_)));
            return kExitNoReply;
        }
        if (ctx.out().json) {
            ctx.out().resultJson(QJsonObject{{QStringLiteral("reset"), true},
                                             {QStringLiteral("line"), qs(describe(factory_))},
                                             {QStringLiteral("station"), 1}});
        } else {
            ctx.out().result(Cli::tr("reset: the module answers at 9600 8N1, station 1"));
        }
        return kExitOk;
    }

  private:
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

    static QString outsideWindowHint() {
        return Cli::tr(
            "the module takes the reset only within 2 s after power-up: run "
            "tm60e-cli reset-comm --wait and power-cycle it when told");
    }

    // Sends the reset at the current settings.
    int reset(Context& ctx) {
        const Transaction t =
            ctx.client().writeRegister(ctx.station(), modreg::ResetComm, modreg::ResetCommValue);
        if (t.status == Transaction::Status::Exception && t.exceptionCode == 0x04) {
            ctx.out().message(outsideWindowHint());
            return kExitException;
        }
        return ctx.failure(t, Cli::tr("the reset of the line settings"));
    }

    // Probes at the factory settings and at the given ones, in turn, until the module answers
    // in its first two seconds; then the reset goes out at once.
    int waitAndReset(Context& ctx, std::int64_t waitMs) {
        const LineSettings given = ctx.line();
        const std::uint8_t givenStation = ctx.station();
        struct Probe {
            LineSettings line;
            std::uint8_t station;
        };
        std::vector<Probe> probes{{factory_, factoryStation_}};
        if (!(given == factory_ && givenStation == factoryStation_)) {
            probes.push_back({given, givenStation});
        }
        ctx.client().setRetries(0);
        if (ctx.options.timeout.empty()) {
            ctx.client().setTimeoutMs(kProbeTimeoutMs);
        }
        ctx.out().message(Cli::tr("power-cycle the module now (switch it off and on again)"));
        const bool tty = ::isatty(STDERR_FILENO);
        const std::int64_t end = ctx.clock().nowMs() + waitMs;
        std::int64_t shownSecond = -1;
        bool refused = false;    // answered but refused: it was already running
        bool wentQuiet = false;  // since the refusal, a probe got no answer
        std::size_t i = 0;
        int result = kExitNoReply;
        while (!interrupted()) {
            const std::int64_t left = end - ctx.clock().nowMs();
            if (left <= 0) {
                break;
            }
            const std::int64_t second = (left + 999) / 1000;
            if (second != shownSecond && (tty || shownSecond < 0 || second % 5 == 0)) {
                shownSecond = second;
                ctx.out().progress(
                    (tty ? QStringLiteral("\r") : QString()) +
                    Cli::tr("  waiting for the module: %n s left ", nullptr, int(second)) +
                    (tty ? QString() : QStringLiteral("\n")));
            }
            const Probe& probe = probes[i++ % probes.size()];
            if (ctx.switchLine(probe.line, probe.station) != kExitOk) {
                result = kExitPort;
                break;
            }
            const std::int64_t start = ctx.clock().nowMs();
            const Transaction t = ctx.client().readRegisters(probe.station, modreg::Temperature, 1);
            if (t.status == Transaction::Status::Lost) {
                result = ctx.failure(t, Cli::tr("the wait for the module"));
                break;
            }
            const bool answered = t.ok() || t.status == Transaction::Status::Exception;
            if (!answered) {
                wentQuiet = wentQuiet || refused;
                if (ctx.clock().nowMs() - start < 20) {
                    sleepFor(20);
                }
                continue;
            }
            if (refused && !wentQuiet) {
                continue;  // still the run before the power-cycle
            }
            const Transaction r = ctx.client().writeRegister(probe.station, modreg::ResetComm,
                                                             modreg::ResetCommValue);
            if (r.ok()) {
                result = kExitOk;
                break;
            }
            if (r.status == Transaction::Status::Exception && r.exceptionCode == 0x04) {
                refused = true;
                wentQuiet = false;
                continue;
            }
            if (r.status == Transaction::Status::NoReply) {
                wentQuiet = wentQuiet || refused;  // switched off just now
                continue;
            }
            result = ctx.failure(r, Cli::tr("the reset of the line settings"));
            break;
        }
        if (tty) {
            ctx.out().progress(QStringLiteral("\n"));
        }
        if (result == kExitNoReply) {
            ctx.out().message(refused ? outsideWindowHint()
                                      : Cli::tr("the module did not appear at %1 or %2")
                                            .arg(describeLink(factory_, factoryStation_),
                                                 describeLink(given, givenStation)));
        }
        return result;
    }

    bool wait_ = false;
    std::string waitSeconds_ = "30";
    LineSettings factory_;
    std::uint8_t factoryStation_ = 1;
};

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
