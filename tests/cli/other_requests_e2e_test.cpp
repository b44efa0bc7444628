// SPDX-License-Identifier: GPL-3.0-or-later
// tm60e-cli against virtual modules that make a value of another request easy to take: a
// module that answers long after the reply timeout, one that follows every reply with a copy
// of it, and a bus where one module sends by itself in pieces while its neighbour is read.
// Every value printed must be the register's own.
#include <gtest/gtest.h>

#include <QJsonObject>
#include <QStringList>

#include "tests/support/process_fixture.h"

namespace {

using namespace e2e;
using OtherRequests = ProcessTest;

// The values of the virtual module with --offset 1.5 at its defaults.
const char* const kReadOut =
    "address      1                        0x0001\n"
    "offset       1.5 °C                   0x000F\n"
    "id           23100                    0x5A3C\n"
    "interval     10 x 0.1 s (1.0 s)       0x000A\n";

struct Line {
    const char* name;
    const char* sim;  // the module's options besides --offset 1.5
};

class Lines : public ProcessTest, public ::testing::WithParamInterface<Line> {};

TEST_P(Lines, ReadDumpAndWatchGiveEveryRegistersOwnValue) {
    auto sim =
        startSim(words(GetParam().sim) << QStringLiteral("--offset") << QStringLiteral("1.5"));
    ASSERT_FALSE(sim->device().isEmpty());

    const Result read = on(*sim, words("read address offset id interval"));
    ASSERT_EQ(read.code, 0) << read;
    EXPECT_EQ(read.out, QString::fromUtf8(kReadOut)) << read;

    const Result dump = on(*sim, words("dump"));
    ASSERT_EQ(dump.code, 0) << dump;
    const QJsonObject settings = dump.json().value(QStringLiteral("settings")).toObject();
    EXPECT_EQ(settings.value(QStringLiteral("address")).toInt(), 1) << dump;
    EXPECT_EQ(settings.value(QStringLiteral("offset")).toDouble(), 1.5) << dump;
    EXPECT_EQ(settings.value(QStringLiteral("interval")).toInt(), 10) << dump;
    EXPECT_EQ(settings.value(QStringLiteral("baud")).toInt(), 9600) << dump;
    EXPECT_EQ(dump.json()
                  .value(QStringLiteral("identity"))
                  .toObject()
                  .value(QStringLiteral("id"))
                  .toInt(),
              23100)
        << dump;

    const Result watch = on(*sim, words("watch offset id --interval 0 --count 4 --csv"));
    ASSERT_EQ(watch.code, 0) << watch;
    const QStringList rows = watch.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(rows.size(), 5) << watch;
    for (int i = 1; i < rows.size(); ++i) {
        EXPECT_TRUE(rows[i].endsWith(QStringLiteral(",1.5,23100,ok"))) << rows[i].toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(OtherRequests, Lines,
                         ::testing::Values(Line{"slow_250", "--delay 250"},
                                           Line{"slow_400", "--delay 400"},
                                           Line{"copies", "--follow 30"},
                                           Line{"slow_with_copies", "--delay 300 --follow 30"}),
                         [](const ::testing::TestParamInfo<Line>& i) {
                             return std::string(i.param.name);
                         });

// Station 1 sends its temperature every 0.5 s in two pieces 30 ms apart; station 2, read
// meanwhile, answers every read at once and is never refused for a frame of station 1's.
TEST_F(OtherRequests, ANeighbourIsReadWhileAStationSendsByItselfInPieces) {
    auto sim = startSim(words("--auto-send 5 --split 30 --also 2"));
    ASSERT_FALSE(sim->device().isEmpty());
    for (int i = 0; i < 5; ++i) {
        // Registers too far apart for one block: replies of the one-register form.
        const Result r = on(*sim, words("-a 2 -v read address id"));
        ASSERT_EQ(r.code, 0) << r;
        EXPECT_TRUE(r.out.startsWith(QStringLiteral("address      2 "))) << r;
        EXPECT_TRUE(r.out.contains(QStringLiteral("\nid           "))) << r;
        // One request for each: no reply of station 2's was refused.
        EXPECT_EQ(r.err.count(QStringLiteral(" TX 02 03")), 2) << r;
    }
}

}  // namespace
