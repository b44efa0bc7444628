// SPDX-License-Identifier: GPL-3.0-or-later
// read all and dump in blocks of neighbouring registers on the lines of the field: a reply in
// pieces, bytes one by one, the module's own frames between, copies of replies, a bus, 300 Bd.
// Every value printed must be the register's own, as read one register at a time.
#include <gtest/gtest.h>

#include <QJsonObject>
#include <QRegularExpression>
#include <QString>

#include "tests/support/process_fixture.h"

namespace {

using namespace e2e;

// The virtual module at --temp 23.4 --drift 0 and its defaults; %1 auto-send, %2 interval,
// %3 baud, %4 station, %5 and %6 ID.
const char* const kReadAll =
    "temperature  23.4 °C                  0x00EA\n"
    "address      %4                        0x000%4\n"
    "baud         %3\n"
    "offset       0.0 °C                   0x0000\n"
    "ambient      31.5 °C                  0x013B\n"
    "sensor       PT100                    0x0000\n"
    "stop-bits    1                        0x0000\n"
    "parity       none                     0x0000\n"
    "auto-send    %1\n"
    "interval     %2\n"
    "protocol     1                        0x0000\n"
    "id           %5                    %6\n"
    "led          mode1                    0x0001\n"
    "resistance   109.11 Ω                 0x2A9F\n";

struct Line {
    const char* name;
    const char* sim;
    const char* cli;  // options besides -p
    bool autoSend = false;
    int station = 1;
};

class FieldLines : public ProcessTest, public ::testing::WithParamInterface<Line> {};

TEST_P(FieldLines, ReadAllAndDumpInBlocksGiveEveryRegistersOwnValue) {
    const Line& line = GetParam();
    auto sim = startSim(words(QStringLiteral("--temp 23.4 ") + QString::fromUtf8(line.sim)));
    ASSERT_FALSE(sim->device().isEmpty());
    const bool slow = QString::fromUtf8(line.cli).contains(QStringLiteral("300"));
    const QString expected = QString::fromUtf8(kReadAll).arg(
        line.autoSend ? QStringLiteral("on                       0x0001")
                      : QStringLiteral("off                      0x0000"),
        line.autoSend ? QStringLiteral("5 x 0.1 s (0.5 s)        0x0005")
                      : QStringLiteral("10 x 0.1 s (1.0 s)       0x000A"),
        slow ? QStringLiteral("300                      0x0000")
             : QStringLiteral("9600                     0x0005"),
        QString::number(line.station),
        line.station == 1 ? QStringLiteral("23100") : QStringLiteral("23101"),
        line.station == 1 ? QStringLiteral("0x5A3C") : QStringLiteral("0x5A3D"));

    const Result read =
        on(*sim, words(line.cli) << QStringLiteral("read") << QStringLiteral("all"));
    ASSERT_EQ(read.code, 0) << read;
    EXPECT_EQ(read.out, expected) << read;

    const Result dump = on(*sim, words(line.cli) << QStringLiteral("dump"));
    ASSERT_EQ(dump.code, 0) << dump;
    const QJsonObject settings = dump.json().value(QStringLiteral("settings")).toObject();
    EXPECT_EQ(settings.value(QStringLiteral("address")).toInt(), line.station) << dump;
    EXPECT_EQ(settings.value(QStringLiteral("baud")).toInt(), slow ? 300 : 9600) << dump;
    EXPECT_EQ(settings.value(QStringLiteral("interval")).toInt(), line.autoSend ? 5 : 10) << dump;
    EXPECT_EQ(settings.value(QStringLiteral("auto-send")).toBool(), line.autoSend) << dump;
    EXPECT_EQ(settings.value(QStringLiteral("led")).toString(), QStringLiteral("mode1")) << dump;
    const QJsonObject identity = dump.json().value(QStringLiteral("identity")).toObject();
    EXPECT_EQ(identity.value(QStringLiteral("temperature")).toDouble(), 23.4) << dump;
    EXPECT_EQ(identity.value(QStringLiteral("id")).toInt(), line.station == 1 ? 23100 : 23101)
        << dump;

    // Six blocks for read all, five for dump: no module here refuses one.
    const QRegularExpression block(QStringLiteral(" RX 0[12] 03 00 [0-9A-F]{2} 00 05 "));
    EXPECT_EQ(sim->log().count(block), 11) << sim->log().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, FieldLines,
    ::testing::Values(Line{"plain", "", ""}, Line{"split", "--split 60", ""},
                      Line{"bytewise", "--bytewise 3", ""},
                      Line{"auto_send", "--auto-send 5", "", true},
                      Line{"auto_send_split", "--auto-send 5 --split 30", "", true},
                      Line{"copies", "--follow 30", ""},
                      Line{"bus", "--also 2 --auto-send 5", "-a 2", true, 2},
                      Line{"at_300", "--baud 300", "-b 300"}),
    [](const ::testing::TestParamInfo<Line>& i) { return std::string(i.param.name); });

}  // namespace
