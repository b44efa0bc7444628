// SPDX-License-Identifier: GPL-3.0-or-later
// tm60e-cli on the lines people have: every rate, slow and paused replies, USB-adapter bursts,
// a module that auto-sends, a bus of two. The built programs on pseudo-terminals, real time;
// each case is short, since CI runs them in parallel on 2 cores.
#include <gtest/gtest.h>

#include <QJsonObject>
#include <memory>

#include "tests/support/process_fixture.h"

namespace {

using e2e::Result;
using e2e::Sim;

class Reception : public e2e::ProcessTest {
  protected:
    // A quiet virtual module, its arguments as one string.
    std::unique_ptr<Sim> module(const QString& args) {
        return startSim(e2e::words(args + QStringLiteral(" --quiet")));
    }
    // tm60e-cli -p DEVICE args; DEV in args stands for the device as well.
    Result run(const Sim& sim, const QString& args) {
        QStringList a = e2e::words(args);
        for (QString& w : a) {
            w.replace(QStringLiteral("DEV"), sim.device());
        }
        auto p = start(QStringList{QStringLiteral("-p"), sim.device()} + a);
        return finish(*p, 120000);
    }
};

// What `--json read all` gives for the virtual module as the tests start it.
void expectFactoryValues(const QJsonObject& o, int interval, bool autoSend) {
    EXPECT_EQ(o.value("temperature").toDouble(), 25.0);
    EXPECT_EQ(o.value("address").toInt(), 1);
    EXPECT_EQ(o.value("baud").toInt(), 9600);
    EXPECT_EQ(o.value("id").toInt(), 23100);
    EXPECT_EQ(o.value("offset").toDouble(), 0.0);
    EXPECT_EQ(o.value("ambient").toDouble(), 31.5);
    EXPECT_EQ(o.value("sensor").toString(), QStringLiteral("PT100"));
    EXPECT_EQ(o.value("stop-bits").toInt(), 1);
    EXPECT_EQ(o.value("parity").toString(), QStringLiteral("none"));
    EXPECT_EQ(o.value("auto-send").toBool(), autoSend);
    EXPECT_EQ(o.value("interval").toInt(), interval);
    EXPECT_EQ(o.value("resistance").toDouble(), 109.73);
}

}  // namespace

// ---- every rate, 1 and 2 stop bits ----

class Rates : public Reception, public ::testing::WithParamInterface<int> {};

TEST_P(Rates, ReadWithOneAndTwoStopBits) {
    for (const int stop : {1, 2}) {
        const auto sim = module(QStringLiteral("--baud %1 --stop %2").arg(GetParam()).arg(stop));
        const Result r =
            run(*sim, QStringLiteral("-b %1 --stop %2 read temperature").arg(GetParam()).arg(stop));
        EXPECT_EQ(r.code, 0) << stop << "\n" << r;
        EXPECT_TRUE(r.out.contains(QStringLiteral("25.0"))) << r;
    }
}

INSTANTIATE_TEST_SUITE_P(E2E, Rates,
                         ::testing::Values(300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 56000,
                                           57600, 115200));

// Found by a scan at a slow rate with 2 stop bits and a high station, the module is set and
// restarted there and answers at its new settings.
TEST_F(Reception, ScanSetAndRestartAtASlowRate) {
    const auto sim = module(QStringLiteral("--baud 1200 --stop 2 --address 200"));
    const Result scan =
        run(*sim, QStringLiteral("--json scan --ports DEV --bauds 1200 --parity none --stop 2 "
                                 "--address 200"));
    ASSERT_EQ(scan.code, 0) << scan;
    EXPECT_TRUE(scan.out.contains(QStringLiteral("200"))) << scan;
    const Result set =
        run(*sim, QStringLiteral("-b 1200 --stop 2 -a 200 set offset=-0.5 baud=2400 --restart"));
    ASSERT_EQ(set.code, 0) << set;
    const Result back =
        run(*sim, QStringLiteral("-b 2400 --stop 2 -a 200 --json read offset baud"));
    ASSERT_EQ(back.code, 0) << back;
    EXPECT_EQ(json(back).value("offset").toDouble(), -0.5) << back;
    EXPECT_EQ(json(back).value("baud").toInt(), 2400) << back;
}

// ---- pauses inside replies, byte-wise delivery with jitter, adapter bursts ----

struct LineCase {
    const char* name;
    const char* sim;  // line options of the module
    const char* cli;  // the same settings for the tool
};

void PrintTo(const LineCase& c, std::ostream* os) {
    *os << c.name;
}

class Lines : public Reception, public ::testing::WithParamInterface<LineCase> {};

TEST_P(Lines, ReplyIsReadWhole) {
    const LineCase& c = GetParam();
    const auto sim = module(QString::fromLatin1(c.sim));
    const Result r =
        run(*sim, QString::fromLatin1(c.cli) + QStringLiteral(" --json read temperature id"));
    ASSERT_EQ(r.code, 0) << r;
    EXPECT_EQ(json(r).value("temperature").toDouble(), 25.0) << r;
    EXPECT_EQ(json(r).value("id").toInt(), 23100) << r;
}

INSTANTIATE_TEST_SUITE_P(
    E2E, Lines,
    ::testing::Values(
        LineCase{"Pause25At9600", "--split 25", ""},
        LineCase{"Pause60At19200", "--split 60 --baud 19200", "-b 19200"},
        LineCase{"Pause150At9600", "--split 150", ""},
        LineCase{"Pause150At300", "--split 150 --baud 300", "-b 300"},
        LineCase{"Pause60At1200Stop2", "--split 60 --baud 1200 --stop 2", "-b 1200 --stop 2"},
        LineCase{"BytewiseJitter20At9600", "--bytewise 20", ""},
        LineCase{"BytewiseJitter5At115200", "--bytewise 5 --baud 115200", "-b 115200"},
        LineCase{"Bursts16At9600", "--bursts 16", ""},
        LineCase{"Bursts16At1200", "--bursts 16 --baud 1200", "-b 1200"}),
    [](const auto& tc) { return std::string(tc.param.name); });

// A read of 64 registers (133 bytes) through adapter bursts.
TEST_F(Reception, LongReplyThroughBursts) {
    const auto sim = module(QStringLiteral("--bursts 16"));
    const Result r = run(*sim, QStringLiteral("raw 01 03 00 00 00 40"));
    ASSERT_EQ(r.code, 0) << r;
    EXPECT_TRUE(r.out.contains(QStringLiteral("01 03 80 00 FA"))) << r;
}

// ---- auto-send ----

class AutoSend : public Reception, public ::testing::WithParamInterface<int> {};

// Whatever the interval, every value read is the module's own, and stderr says once that the
// module auto-sends.
TEST_P(AutoSend, ReadAllAndDumpGiveTheRealValues) {
    const int interval = GetParam();
    const auto sim = module(QStringLiteral("--auto-send %1").arg(interval));
    for (int i = 0; i < 3; ++i) {
        const Result r = run(*sim, QStringLiteral("--json read all"));
        ASSERT_EQ(r.code, 0) << r;
        expectFactoryValues(json(r), interval, true);
        EXPECT_LE(r.err.count(QStringLiteral("auto-send")), 1) << r;
    }
    const Result dump = run(*sim, QStringLiteral("dump"));
    ASSERT_EQ(dump.code, 0) << dump;
    const QJsonObject s = json(dump).value("settings").toObject();
    EXPECT_EQ(s.value("offset").toDouble(), 0.0) << dump;
    EXPECT_EQ(s.value("address").toInt(), 1) << dump;
    EXPECT_EQ(s.value("interval").toInt(), interval) << dump;
    const QString profile = config.filePath(QStringLiteral("module.json"));
    QFile file(profile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(dump.out.toUtf8());
    file.close();
    const Result apply = run(*sim, QStringLiteral("apply ") + profile);
    EXPECT_EQ(apply.code, 0) << apply;
    const Result set = run(*sim, QStringLiteral("set offset=1.5"));
    EXPECT_EQ(set.code, 0) << set;
    const Result watch =
        run(*sim, QStringLiteral("watch temperature offset --interval 0.1 --count 8 --csv"));
    ASSERT_EQ(watch.code, 0) << watch;
    EXPECT_EQ(watch.out.count(QStringLiteral(",26.5,1.5,")), 8) << watch;
}

INSTANTIATE_TEST_SUITE_P(E2E, AutoSend, ::testing::Values(1, 5, 10), [](const auto& tc) {
    return "Every" + std::to_string(tc.param * 100) + "ms";
});

// A fast auto-send is named on stderr with its interval. The interval is learnt from two of
// the module's frames: at 2400 Bd the read lasts several intervals, so two always come.
TEST_F(Reception, AutoSendIsSaidOnceWithItsInterval) {
    const auto sim = module(QStringLiteral("--baud 2400 --auto-send 2 --bytewise 2"));
    const Result r = run(*sim, QStringLiteral("-b 2400 read all"));
    ASSERT_EQ(r.code, 0) << r;
    EXPECT_EQ(r.err.count(QStringLiteral("auto-send")), 1) << r;
    EXPECT_TRUE(r.err.contains(QStringLiteral("every 0.2 s"))) << r;
}

// ---- a bus of two modules ----

TEST_F(Reception, EachModuleOfABusAnswersForItself) {
    const auto sim = module(QStringLiteral("--address 3 --also 9 --auto-send 3"));
    for (int i = 0; i < 3; ++i) {
        const Result a = run(*sim, QStringLiteral("-a 3 --json read id address"));
        ASSERT_EQ(a.code, 0) << a;
        EXPECT_EQ(json(a).value("id").toInt(), 23100) << a;
        EXPECT_EQ(json(a).value("address").toInt(), 3) << a;
        const Result b = run(*sim, QStringLiteral("-a 9 --json read id address"));
        ASSERT_EQ(b.code, 0) << b;
        EXPECT_EQ(json(b).value("id").toInt(), 23101) << b;
        EXPECT_EQ(json(b).value("address").toInt(), 9) << b;
    }
}
