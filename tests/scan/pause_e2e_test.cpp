// SPDX-License-Identifier: GPL-3.0-or-later
// A line that pauses inside a reply (a device server, a radio link): scan, monitor and read
// take a frame that has begun by one rule, its remaining bytes' wire time plus the byte timeout
// after each byte, and --byte-timeout sets it for each. The built tm60e-cli against tm60e-sim on
// a pseudo-terminal, real time; the pauses are 100 ms against the default 250 ms and a given
// 10 ms, so a loaded machine does not move either side of the line.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>

#include "tests/support/process_fixture.h"

namespace {

using e2e::Result;
using e2e::words;

struct PausedLine {
    const char* name;
    const char* simArgs;
    const char* rate;
};

void PrintTo(const PausedLine& c, std::ostream* os) {
    *os << c.name;
}

class Paused : public e2e::ProcessTest, public ::testing::WithParamInterface<PausedLine> {
  protected:
    QStringList simArgs(const char* more = "") const {
        return words(
            QStringLiteral("%1 %2").arg(QLatin1String(GetParam().simArgs), QLatin1String(more)));
    }
    QStringList rate() const { return {QStringLiteral("-b"), QLatin1String(GetParam().rate)}; }
};

// Lines of monitor's stdout that are frames, and those that are not.
int count(const QString& out, const QString& what) {
    return static_cast<int>(out.count(what));
}

}  // namespace

TEST_P(Paused, ScanFindsTheModule) {
    auto sim = startSim(simArgs());
    const Result r =
        on(*sim, rate() + words("--json scan --bauds 9600,115200 --parity none --stop 1"));
    ASSERT_EQ(r.code, 0) << r;
    ASSERT_EQ(r.list().size(), 1) << r;
    const QJsonObject found = r.list()[0].toObject();
    EXPECT_EQ(found[QStringLiteral("baud")].toInt(), QString(GetParam().rate).toInt()) << r;
    EXPECT_EQ(found[QStringLiteral("id")].toInt(), 23100) << r;
    EXPECT_FALSE(r.err.contains(QStringLiteral("garbled"))) << r;
}

TEST_P(Paused, MonitorShowsEachFrameWhole) {
    auto sim = startSim(simArgs("--auto-send 3"));
    const Result r = on(*sim, rate() + words("monitor --duration 1.5"));
    ASSERT_EQ(r.code, 0) << r;
    EXPECT_GE(count(r.out, QStringLiteral("unasked reply (auto-send)")), 3) << r;
    // Only the end of the listening may cut a frame that had begun.
    QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (!lines.isEmpty() && lines.back().contains(QStringLiteral("make no frame"))) {
        lines.removeLast();
    }
    EXPECT_EQ(count(lines.join(QLatin1Char('\n')), QStringLiteral("make no frame")), 0) << r;
}

TEST_P(Paused, ReadGetsTheReply) {
    auto sim = startSim(simArgs());
    const Result r = on(*sim, rate() + words("read temperature"));
    EXPECT_EQ(r.code, 0) << r;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, Paused,
    ::testing::Values(PausedLine{"Split", "--split 100", "9600"},
                      PausedLine{"SplitAt115200", "--baud 115200 --split 100", "115200"},
                      PausedLine{"SplitByteByByte", "--split 100 --bytewise 5", "9600"}),
    [](const auto& tc) { return std::string(tc.param.name); });

class ByteTimeout : public e2e::ProcessTest {};

// A byte timeout shorter than the pause cuts the frame in two, for each command alike.
TEST_F(ByteTimeout, GivenItHoldsForScanAndMonitor) {
    auto sending = startSim(words("--split 100 --auto-send 3"));
    const Result monitor = on(*sending, words("--byte-timeout 10 monitor --duration 1.5"));
    ASSERT_EQ(monitor.code, 0) << monitor;
    EXPECT_EQ(count(monitor.out, QStringLiteral("unasked reply")), 0) << monitor;
    EXPECT_GE(count(monitor.out, QStringLiteral("make no frame")), 4) << monitor;

    auto answering = startSim(words("--split 100"));
    const Result scan =
        on(*answering, words("--byte-timeout 10 scan --bauds 9600 --parity none --stop 1"));
    EXPECT_EQ(scan.code, 3) << scan;
    // The reply began and stopped short: the hint names what gives it its time.
    EXPECT_TRUE(scan.err.contains(QStringLiteral("a reply began at 9600 8N1 but did not end")))
        << scan;
    EXPECT_TRUE(scan.err.contains(QStringLiteral("--allowance"))) << scan;
}
