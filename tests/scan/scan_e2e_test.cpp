// SPDX-License-Identifier: GPL-3.0-or-later
// scan and commission end to end: the built tm60e-cli against the virtual module (tm60e-sim)
// on pseudo-terminals, with real time and the module's line timing. The module answers only
// while the tool's line settings match its own; a pseudo-terminal keeps odd parity and two
// stop bits but cannot tell no parity from even. Waits are generous: CI runs tests in parallel.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <functional>
#include <memory>

#include "tests/support/process_fixture.h"

namespace {

using e2e::Result;
using e2e::Sim;
using e2e::words;

class ScanE2e : public e2e::ProcessTest {
  protected:
    std::unique_ptr<Sim> sim(const QStringList& args = {}) { return startSim(args); }
    Result scan(const Sim& s, const QStringList& args) {
        auto p = start(QStringList{QStringLiteral("--json"), QStringLiteral("scan"),
                                   QStringLiteral("--ports"), s.device()} +
                       args);
        return finish(*p, 120000);
    }
    static Result finish(QProcess& p, int timeoutMs = 120000) {
        return e2e::ProcessTest::finish(p, timeoutMs);
    }
};

}  // namespace

// A module at each rate of the list is found at exactly that rate and nowhere else.
class AtEachRate : public ScanE2e, public ::testing::WithParamInterface<int> {};

TEST_P(AtEachRate, FoundAtExactlyItsRate) {
    const QString rate = QString::number(GetParam());
    auto m =
        sim({QStringLiteral("--baud"), rate, QStringLiteral("--address"), QStringLiteral("7")});
    const Result r = scan(*m, words("--parity none --stop 1"));
    ASSERT_EQ(r.code, 0) << r;
    const QJsonArray list = r.list();
    ASSERT_EQ(list.size(), 1) << r;
    const QJsonObject found = list[0].toObject();
    EXPECT_EQ(found[QStringLiteral("baud")].toInt(), GetParam()) << r;
    EXPECT_EQ(found[QStringLiteral("parity")].toString(), QStringLiteral("none"));
    EXPECT_EQ(found[QStringLiteral("stop-bits")].toInt(), 1);
    EXPECT_EQ(found[QStringLiteral("address")].toInt(), 7);
    EXPECT_EQ(found[QStringLiteral("id")].toInt(), 23100);
    EXPECT_EQ(found[QStringLiteral("port")].toString(), m->device());
    EXPECT_EQ(found[QStringLiteral("device")].toString(), m->device());
    EXPECT_FALSE(found.contains(QStringLiteral("also-answers-at"))) << r;
}

INSTANTIATE_TEST_SUITE_P(Rates, AtEachRate,
                         ::testing::Values(300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 56000,
                                           57600, 115200));

struct FramingCase {
    const char* name;
    const char* simArgs;
    const char* parity;  // where it is found first
    int stop;
    const char* alsoAt;  // what a pseudo-terminal cannot tell apart from it, or ""
};

class Framing : public ScanE2e, public ::testing::WithParamInterface<FramingCase> {};

TEST_P(Framing, FoundAsFarAsAPseudoTerminalTellsSettingsApart) {
    auto m = sim(words(GetParam().simArgs));
    // A wide allowance: a loaded machine may keep the module from answering in the default's
    // 30 ms, and what is tried here is the framing.
    const Result r = scan(*m, words("--bauds 4800,19200 --allowance 150"));
    ASSERT_EQ(r.code, 0) << r;
    const QJsonArray list = r.list();
    ASSERT_EQ(list.size(), 1) << r;
    const QJsonObject found = list[0].toObject();
    EXPECT_EQ(found[QStringLiteral("baud")].toInt(), 19200);
    EXPECT_EQ(found[QStringLiteral("parity")].toString(), QLatin1String(GetParam().parity)) << r;
    EXPECT_EQ(found[QStringLiteral("stop-bits")].toInt(), GetParam().stop) << r;
    QStringList also;
    for (const auto& v : found[QStringLiteral("also-answers-at")].toArray()) {
        const QJsonObject at = v.toObject();
        also << QStringLiteral("%1 8%2%3")
                    .arg(at[QStringLiteral("baud")].toInt())
                    .arg(at[QStringLiteral("parity")].toString().left(1).toUpper())
                    .arg(at[QStringLiteral("stop-bits")].toInt());
    }
    EXPECT_EQ(also.join(QLatin1Char(',')), QLatin1String(GetParam().alsoAt)) << r;
}

INSTANTIATE_TEST_SUITE_P(
    Settings, Framing,
    // No parity and even look alike on a pseudo-terminal: the other is named as well.
    ::testing::Values(FramingCase{"Odd", "--baud 19200 --parity odd", "odd", 1, ""},
                      FramingCase{"TwoStopBits", "--baud 19200 --stop 2", "none", 2, "19200 8E2"},
                      FramingCase{"OddTwoStopBits", "--baud 19200 --parity odd --stop 2", "odd", 2,
                                  ""},
                      FramingCase{"Even", "--baud 19200 --parity even", "none", 1, "19200 8E1"}),
    [](const auto& tc) { return std::string(tc.param.name); });

// At one rate the framings follow each other, changing parity alone: each one is set (a
// pseudo-terminal keeps no parity enable, and that is no failure).
TEST_F(ScanE2e, EveryFramingOfARateIsSet) {
    auto m = sim(words("--baud 1200 --parity odd --stop 2"));
    const Result r = scan(*m, words("--bauds 1200"));
    ASSERT_EQ(r.code, 0) << r;
    ASSERT_EQ(r.list().size(), 1) << r;
    EXPECT_EQ(r.list()[0].toObject()[QStringLiteral("parity")].toString(), QStringLiteral("odd"));
    EXPECT_FALSE(r.err.contains(QStringLiteral("cannot set"))) << r;
}

TEST_F(ScanE2e, SilentLineFindsNothingAndSaysSo) {
    auto m = sim({QStringLiteral("--no-reply")});
    const Result r = scan(*m, words("--bauds 9600,19200"));
    EXPECT_EQ(r.code, 3) << r;
    EXPECT_TRUE(r.list().isEmpty()) << r;
    EXPECT_FALSE(r.err.contains(QStringLiteral("hint"))) << r;
    EXPECT_TRUE(r.err.contains(QStringLiteral("12 attempts on 1 port(s)"))) << r;
}

TEST_F(ScanE2e, TwoModulesOfABusAreFoundByTheAddressSearch) {
    auto m = sim(words("--baud 19200 --address 3 --also 9"));
    const Result r = scan(*m, words("--bauds 19200 --parity none --stop 1 --all-addresses"));
    ASSERT_EQ(r.code, 0) << r;
    const QJsonArray list = r.list();
    ASSERT_EQ(list.size(), 2) << r;
    EXPECT_EQ(list[0].toObject()[QStringLiteral("address")].toInt(), 3);
    EXPECT_EQ(list[0].toObject()[QStringLiteral("id")].toInt(), 23100);
    EXPECT_EQ(list[1].toObject()[QStringLiteral("address")].toInt(), 9);
    EXPECT_EQ(list[1].toObject()[QStringLiteral("id")].toInt(), 23101);
}

TEST_F(ScanE2e, TwoModulesWithoutTheAddressSearchAreAHint) {
    auto m = sim(words("--baud 19200 --address 3 --also 9"));
    const Result r = scan(*m, words("--bauds 19200 --parity none --stop 1"));
    EXPECT_EQ(r.code, 3) << r;
    EXPECT_TRUE(r.err.contains(
        QStringLiteral("hint: something answers at 19200 8N1 but its frames are garbled")))
        << r;
}

TEST_F(ScanE2e, GarbageOnTheLineGivesAHintAndNoHit) {
    struct Case {
        const char* simArgs;
        const char* hint;
    };
    for (const Case& c : {Case{"--bad-crc",
                               "hint: something answers at 9600 8N1 but its frames "
                               "are garbled: parity or stop bits may differ"},
                          Case{"--no-reply --noise-every 4",
                               "settings without a valid frame: "
                               "noise on the line"}}) {
        auto m = sim(words(c.simArgs));
        const Result r = scan(*m, words("--bauds 9600,19200"));
        EXPECT_EQ(r.code, 3) << c.simArgs << "\n" << r;
        EXPECT_TRUE(r.list().isEmpty()) << r;
        EXPECT_TRUE(r.err.contains(QLatin1String(c.hint))) << c.simArgs << "\n" << r;
    }
}

TEST_F(ScanE2e, TextOutputNamesTheModuleAndBadListsAreRefusedBeforeAnything) {
    auto m = sim(words("--baud 38400 --address 12 --id 777"));
    auto p = start(QStringList{QStringLiteral("scan"), QStringLiteral("--ports"), m->device(),
                               QStringLiteral("--parity"), QStringLiteral("none"),
                               QStringLiteral("--stop"), QStringLiteral("1"),
                               QStringLiteral("--first")});
    const Result r = finish(*p);
    ASSERT_EQ(r.code, 0) << r;
    EXPECT_EQ(r.out.trimmed(), m->device() + QStringLiteral("  38400 8N1  station 12  ID 777"));

    for (const char* bad : {"--bauds 14400", "--parity mark", "--stop 1.5", "--address 256",
                            "--address 9-3", "--allowance x"}) {
        const Result refused = scan(*m, words(bad));
        EXPECT_EQ(refused.code, 1) << bad << "\n" << refused;
        EXPECT_EQ(refused.err.count(QLatin1Char('\n')), 1) << bad << "\n" << refused;
    }
}

// The bench: one virtual module after another on the same port, as "new-module" puts them.
class CommissionE2e : public ScanE2e {
  protected:
    QString profile() {
        QString path = config.filePath(QStringLiteral("plant.json"));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(R"({"format": "tm60e-profile", "version": 1,
                    "settings": {"address": 99, "baud": 19200, "parity": "even",
                                 "stop-bits": 1, "sensor": "K", "offset": 1.5}})");
        return path;
    }
    QStringList reportRows() {
        QFile f(config.filePath(QStringLiteral("report.csv")));
        if (!f.open(QIODevice::ReadOnly)) {
            return {};
        }
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // Runs commission; each time a module is reported finished on stdout, the next is put on
    // the line with the next ID.
    Result commission(Sim& s, const QStringList& args, int nextId,
                      const e2e::ChildSetup& inChild = {}) {
        auto p = start(
            QStringList{QStringLiteral("-p"), s.device(), QStringLiteral("commission"), profile(),
                        QStringLiteral("--first-address"), QStringLiteral("10"),
                        QStringLiteral("--report"), config.filePath(QStringLiteral("report.csv"))} +
                args,
            "C", inChild);
        int finished = 0;
        const QString out = e2e::readUntil(
            *p, QProcess::StandardOutput,
            [&](const QString& read) {
                for (; finished < read.count(QLatin1Char('\n')); ++finished) {
                    s.command(QStringLiteral("new-module %1").arg(nextId++));
                }
                return false;  // until it ends
            },
            120000);
        Result r = finish(*p);
        r.out = out + r.out;
        return r;
    }
};

TEST_F(CommissionE2e, ThreeModulesInARowWithTheReportRowByRow) {
    auto m = sim(words("--id 4097"));
    const Result r = commission(*m, words("--count 3"), 4098);
    ASSERT_EQ(r.code, 0) << r;
    const QStringList rows = reportRows();
    ASSERT_EQ(rows.size(), 4) << rows.join(QLatin1Char('\n')).toStdString() << "\n" << r;
    EXPECT_EQ(rows[0], QStringLiteral("time,module,ID,address,rate,parity,stop bits,sensor,offset,"
                                      "temperature,result"));
    // Local time, as spreadsheets read a date and time.
    const QRegularExpression time(QStringLiteral(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}$)"));
    for (int k = 0; k < 3; ++k) {
        const QStringList f = rows[k + 1].split(QLatin1Char(','));
        ASSERT_EQ(f.size(), 11) << rows[k + 1].toStdString();
        EXPECT_TRUE(time.match(f[0]).hasMatch()) << f[0].toStdString();
        EXPECT_EQ(f.mid(1).join(QLatin1Char(',')),
                  QStringLiteral("%1,%2,%3,19200,even,1,K,1.5,26.5,done")
                      .arg(k + 1)
                      .arg(4097 + k)
                      .arg(10 + k));
    }
    EXPECT_TRUE(r.err.contains(QStringLiteral("3 module(s) done, 0 failed"))) << r;
}

TEST_F(CommissionE2e, ModuleThatFailsVerificationIsReportedWithStepAndId) {
    // Its restart is echoed and not done: it never comes up at its new settings.
    auto m = sim(words("--id 5000 --stuck 0x0025"));
    const Result r = commission(*m, words("--count 1"), 5001);
    EXPECT_EQ(r.code, 3) << r;
    const QStringList rows = reportRows();
    ASSERT_EQ(rows.size(), 2) << r;
    // The result has commas: it is quoted.
    EXPECT_TRUE(rows[1].endsWith(QStringLiteral(
        ",1,5000,10,19200,even,1,,,,\"failed at verify: no answer at station 10, 19200 8E1 "
        "after the restart (no reply)\"")))
        << rows[1].toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("ID 5000"))) << r;
}

TEST_F(CommissionE2e, EndedWithNoModuleDoneIsNoSuccess) {
    auto m = sim(words("--no-reply"));
    auto p = start({QStringLiteral("-p"), m->device(), QStringLiteral("commission"), profile(),
                    QStringLiteral("--first-address"), QStringLiteral("10")});
    // It looks for the module on the line, which says nothing.
    ASSERT_TRUE(e2e::waitUntil([&] { return m->requestsSeen() > 0; })) << m->log().toStdString();
    ::kill(static_cast<pid_t>(p->processId()), SIGINT);
    const Result r = finish(*p, 20000);
    EXPECT_EQ(r.code, 3) << r;
    EXPECT_TRUE(r.err.contains(QStringLiteral("0 module(s) done, 0 failed; ended by Ctrl-C"))) << r;
}

TEST_F(CommissionE2e, AReportRowThatCannotBeWrittenEndsTheRunAndKeepsTheReport) {
    QFile report(config.filePath(QStringLiteral("report.csv")));
    ASSERT_TRUE(report.open(QIODevice::WriteOnly));
    // Rows of an earlier run, so the limit below still lets the port's lock file be written.
    QByteArray before =
        "time,k,ID,address,rate,parity,stop bits,sensor,offset,"
        "temperature,result\n";
    for (int k = 0; k < 8; ++k) {
        before += "2026-12-31T09:15:02.123+01:00," + QByteArray::number(k) +
                  ",23100,1,9600,none,1,K,0.0,23.4,done\n";
    }
    report.write(before);
    report.close();
    auto m = sim(words("--id 4097"));
    // The report cannot grow by a row, as on a full disk; no --count: only the failure ends it.
    const rlim_t limit = rlim_t(before.size()) + 10;
    const Result r = commission(*m, {}, 4098, [limit] {
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit l{};
        getrlimit(RLIMIT_FSIZE, &l);
        l.rlim_cur = limit;
        setrlimit(RLIMIT_FSIZE, &l);
    });
    EXPECT_EQ(r.code, 7) << r;
    EXPECT_TRUE(r.err.contains(QStringLiteral("cannot write the report"))) << r;
    EXPECT_TRUE(r.err.contains(QStringLiteral("1 module(s) done"))) << r;
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    EXPECT_EQ(report.readAll(), before);
}
