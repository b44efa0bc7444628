// SPDX-License-Identifier: GPL-3.0-or-later
// watch and reset-comm in this process: the commands parsed and run as the program runs them,
// the virtual module answering on the fake transport, every wait on the fake clock. What
// happens at the bench meanwhile (switched off, power-cycled) is planned on the same clock.
#include <gtest/gtest.h>

#include <CLI/CLI.hpp>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/context.h"
#include "protocol/module.h"
#include "tests/support/module_responder.h"

namespace {

struct Outcome {
    int code = -1;
    QString out;
    QString err;
    QJsonObject json() const { return QJsonDocument::fromJson(out.toUtf8()).object(); }
};

std::ostream& operator<<(std::ostream& o, const Outcome& r) {
    return o << "exit " << r.code << "\nstdout:\n"
             << r.out.toStdString() << "stderr:\n"
             << r.err.toStdString();
}

class OnTheFakeClock : public ::testing::Test {
  protected:
    // The module on the bench, powered up now.
    void bench(const ModuleConfig& config) {
        module = std::make_unique<ModuleResponder>(link, clock, config);
    }
    static ModuleConfig at19200Even7() {
        ModuleConfig c;
        c.drift = 0;
        c.baudIndex = *tm60e::module::rateCode(19200);
        c.parity = SimParity::Even;
        c.address = 7;
        return c;
    }

    // tm60e-cli ARGS, run here.
    Outcome run(const std::string& line) {
        out.str({});
        err.str({});
        Output output(out, err);
        Context ctx(output);
        CLI::App app;
        addConnectionOptions(app, ctx.options);
        app.require_subcommand(1);
        app.fallthrough();
        std::vector<std::pair<CLI::App*, std::unique_ptr<Command>>> commands;
        for (const CommandInfo& info : registeredCommands()) {
            CLI::App* sub = app.add_subcommand(info.name);
            auto command = info.make();
            command->configure(*sub);
            commands.emplace_back(sub, std::move(command));
        }
        std::vector<std::string> args;
        std::istringstream words(line);
        for (std::string w; words >> w;) {
            args.push_back(w);
        }
        std::reverse(args.begin(), args.end());  // as CLI11 takes a vector
        Outcome r;
        try {
            app.parse(args);
        } catch (const CLI::ParseError& e) {
            ADD_FAILURE() << line << ": " << e.what();
            return r;
        }
        r.code = ctx.checkOptions();
        if (r.code == kExitOk) {
            r.code = ctx.connect(std::make_unique<BorrowedTransport>(link), clock,
                                 [this](std::int64_t ms) {
                                     clock.advance(ms);
                                     module->runDue();
                                     return true;
                                 });
        }
        for (auto& [sub, command] : commands) {
            if (r.code == kExitOk && sub->parsed()) {
                r.code = command->run(ctx);
            }
        }
        r.out = QString::fromStdString(out.str());
        r.err = QString::fromStdString(err.str());
        return r;
    }
    bool saidSoFar(const char* text) const { return err.str().find(text) != std::string::npos; }

    FakeClock clock;
    FakeTransport link{clock, "/dev/bench"};
    std::unique_ptr<ModuleResponder> module;
    std::ostringstream out, err;
};

TEST_F(OnTheFakeClock, ResetCommIsTakenWithinTheWindowAfterPowerUp) {
    bench(at19200Even7());
    clock.advance(2300);  // the window after the module's start is over
    const std::string at = "-b 19200 --parity even -a 7 ";
    const Outcome late = run(at + "reset-comm");
    EXPECT_EQ(late.code, 4) << late;
    EXPECT_TRUE(late.err.contains(QStringLiteral("--wait"))) << late;

    const std::int64_t start = clock.nowMs();
    module->at(start + 800, [this] { module->silent = true; });  // switched off
    module->at(start + 1300, [this] {
        module->powerCycle();  // and on again
        module->silent = false;
    });
    const Outcome reset = run(at + "reset-comm --wait --wait-time 20");
    ASSERT_EQ(reset.code, 0) << reset;
    EXPECT_TRUE(reset.err.contains(QStringLiteral("power-cycle the module now"))) << reset;
    const Outcome factory = run("--json read address baud parity stop-bits");
    ASSERT_EQ(factory.code, 0) << factory;
    EXPECT_EQ(factory.json().value("address").toInt(), 1);
    EXPECT_EQ(factory.json().value("baud").toInt(), 9600);
    EXPECT_EQ(factory.json().value("parity").toString(), "none");
}

// reset-comm --wait at settings that are not the module's says to scan first, once; with
// --scan it finds the module, then takes the power-cycle there.
TEST_F(OnTheFakeClock, ResetCommWaitFindsTheModuleWithScanOrSaysToScan) {
    bench(at19200Even7());
    const Outcome unknown = run("reset-comm --wait --wait-time 5");
    EXPECT_EQ(unknown.code, 3) << unknown;
    EXPECT_EQ(unknown.err.count(QStringLiteral("station 1 at 9600 8N1")), 1) << unknown;
    EXPECT_TRUE(unknown.err.contains(QStringLiteral("tm60e-cli scan first"))) << unknown;
    EXPECT_FALSE(unknown.err.contains(QStringLiteral("power-cycle"))) << unknown;

    // Switched off a while after the request to, and on again.
    module->when([this] { return saidSoFar("power-cycle the module now"); },
                 [this] {
                     const std::int64_t told = clock.nowMs();
                     module->at(told + 300, [this] { module->silent = true; });
                     module->at(told + 800, [this] {
                         module->powerCycle();
                         module->silent = false;
                     });
                 });
    const Outcome reset = run("reset-comm --wait --scan --wait-time 60");
    ASSERT_EQ(reset.code, 0) << reset;
    EXPECT_TRUE(reset.err.contains(QStringLiteral("found at station 7 at 19200 8E1"))) << reset;
    const Outcome factory = run("--json read address baud parity");
    ASSERT_EQ(factory.code, 0) << factory;
    EXPECT_EQ(factory.json().value("address").toInt(), 1);
    EXPECT_EQ(factory.json().value("baud").toInt(), 9600);
}

TEST_F(OnTheFakeClock, WatchMarksMissedPollsAndGoesOn) {
    ModuleConfig c;
    c.drift = 0;
    c.temperature = 20.5;
    bench(c);
    module->at(1000, [this] { module->silent = true; });
    module->at(2000, [this] { module->silent = false; });
    const Outcome r = run("--timeout 300 --retries 0 watch --interval 0.3 --count 12 --csv");
    ASSERT_EQ(r.code, 0) << r;
    const QStringList rows = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(rows.size(), 13) << r;
    EXPECT_EQ(rows[0], "time,temperature (°C),status");
    const QRegularExpression ok(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3},20\\.5,ok$"));
    const QRegularExpression missed(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3},,no reply$"));
    int firstMissed = -1, lastMissed = -1, okAfter = 0;
    for (int i = 1; i < rows.size(); ++i) {
        if (rows[i].contains(missed)) {
            firstMissed = firstMissed < 0 ? i : firstMissed;
            lastMissed = i;
        } else {
            EXPECT_TRUE(rows[i].contains(ok)) << rows[i].toStdString();
            okAfter += lastMissed > 0 ? 1 : 0;
        }
    }
    EXPECT_GT(firstMissed, 1) << r;
    EXPECT_GT(okAfter, 0) << r;
    EXPECT_TRUE(r.err.contains(
        QRegularExpression(QStringLiteral("12 poll\\(s\\), [1-9]\\d* missed; "
                                          "temperature min 20.5 mean 20.50 max 20.5"))))
        << r;
    // The polls keep to their grid: twelve 0.3 s apart take 3.3 s and the last one's reply.
    EXPECT_GE(clock.nowMs(), 3300);
    EXPECT_LT(clock.nowMs(), 3700);
}

}  // namespace
