// SPDX-License-Identifier: GPL-3.0-or-later
// What saves retyping: registers by number, saved connection defaults, mbpoll's options, a
// scan narrowed by the connection options.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include "tests/support/process_fixture.h"

namespace {

using namespace e2e;
using Cli = ProcessTest;

// Runs the command line program against simulated modules and checks its exit code, its output and
// at times the number of requests that arrived. A test starts a simulator with startSim, then
// calls on with that simulator, or run when the port comes from the words themselves or from saved
// settings. Saved settings reach the program through writeConfig and extraEnvironment, so both
// must be filled in before the run they are meant for, and they stay in force for the later runs
// of the same test.
class Habits : public Cli {
  protected:
    // Replaces the whole file and closes it on return, so the next run finds the full text.
    void writeConfig(const QString& text) {
        QFile f(config.filePath(QStringLiteral("tm60e-cli.conf")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.toUtf8());
    }
};

// -1.5 degrees is held as -15 tenths, which as an unsigned 16-bit number is 65536 - 15 = 65521, or
// 0xFFF1.
TEST_F(Habits, AnyRegisterReadsByNumberInEachForm) {
    auto sim = startSim(words("--temp -1.5 --id 4097"));
    const Result two = on(*sim, words("read 0x0 --count 2"));
    ASSERT_EQ(two.code, 0) << two;
    EXPECT_EQ(two.out,
              "0x0000  unsigned 65521  signed -15     hex 0xFFF1  (temperature)\n"
              "0x0001  unsigned 1      signed 1       hex 0x0001  (address)\n");
    const Result json = on(*sim, words("--json read temperature 33"));
    ASSERT_EQ(json.code, 0) << json;
    // The class name is needed because the local result called json hides the helper.
    const QJsonObject o = Cli::json(json);
    EXPECT_EQ(o.value("temperature").toDouble(), -1.5);
    EXPECT_EQ(o.value("raw").toObject(), QJsonObject({{"temperature", 65521}}));
    EXPECT_EQ(o.value("registers").toArray(), QJsonArray({QJsonObject{{"register", 33},
                                                                      {"unsigned", 4097},
                                                                      {"signed", 4097},
                                                                      {"hex", "0x1001"},
                                                                      {"parameter", "id"}}}));
    const Result unnamed = on(*sim, words("read 0x30"));
    EXPECT_EQ(unnamed.code, 4) << unnamed;
    EXPECT_TRUE(unnamed.err.contains("register 0x0030: exception 02")) << unnamed;
    // 0xFFFF is the last address there is, so a second register would lie beyond it.
    const Result past = on(*sim, words("read 0xFFFF --count 2"));
    EXPECT_EQ(past.code, 1) << past;
    // One for the pair at 0x0, two for temperature and 33, one for 0x30. The read past the end was
    // refused before anything was sent, which makes 4.
    EXPECT_EQ(sim->requestsSeen(), 4) << "one request for each register read sent";
}

TEST_F(Habits, TheCommandLineWinsOverTheEnvironmentOverTheFile) {
    auto sim = startSim(words("--baud 19200 --address 3"));
    writeConfig(
        QStringLiteral("[Connection]\nport=%1\nbaud=19200\naddress=3\n").arg(sim->device()));
    // No port, rate or station is given, so an answer shows that all three came from the file.
    const Result saved = run(words("--json read address"));
    ASSERT_EQ(saved.code, 0) << saved;
    EXPECT_EQ(Cli::json(saved).value("address").toInt(), 3);

    extraEnvironment.insert(QStringLiteral("TM60E_BAUD"), QStringLiteral("9600"));
    // The module listens at 19200, so no answer can come; the short timeout without retries keeps
    // the wait small. Station 3 in the message still comes from the file, so the variable replaces
    // one value and not the whole set.
    const Result env = run(words("--timeout 100 --retries 0 read address"));
    EXPECT_EQ(env.code, 3) << "the environment's 9600 over the file's 19200: " << env;
    EXPECT_TRUE(env.err.contains("station 3 at 9600 8N1")) << env;
    const Result given = run(words("-b 19200 read address"));
    EXPECT_EQ(given.code, 0) << given;

    // -P none equals the default but is given, so config has to name the command line as its
    // source. With it the listing shows four different sources.
    const Result shown = run(words("-P none config"));
    ASSERT_EQ(shown.code, 0) << shown;
    const QStringList lines = shown.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 6) << shown;
    EXPECT_EQ(lines[0], "config file: " + config.filePath(QStringLiteral("tm60e-cli.conf")));
    // simplified folds the padding between the columns into single blanks, so the check does not
    // depend on their width.
    EXPECT_EQ(lines[1].simplified(), "port " + sim->device() + " config file");
    EXPECT_EQ(lines[2].simplified(), "baud 9600 TM60E_BAUD");
    EXPECT_EQ(lines[3].simplified(), "parity none command line");
    EXPECT_EQ(lines[4].simplified(), "stop 1 default");
    EXPECT_EQ(lines[5].simplified(), "address 3 config file");

    // The bad value stays in the environment for both runs below: a read refuses it, and config
    // prints it with its source and then fails as well.
    extraEnvironment.insert(QStringLiteral("TM60E_PARITY"), QStringLiteral("space"));
    const Result bad = run(words("read address"));
    EXPECT_EQ(bad.code, 1) << bad;
    EXPECT_TRUE(bad.err.contains("TM60E_PARITY: 'space' is not accepted")) << bad;
    const Result badShown = run(words("--json config"));
    EXPECT_EQ(badShown.code, 1) << "config shows the values, then names the fault: " << badShown;
    EXPECT_EQ(Cli::json(badShown).value("settings").toObject().value("parity").toObject(),
              QJsonObject({{"value", "space"}, {"source", "environment"}}));
}

// An empty value in the file: an empty port is the one that opens, any other is refused, and
// config shows it empty before it names the fault, as a command would.
TEST_F(Habits, AnEmptyValueInTheFileIsShownEmptyAndRefused) {
    writeConfig(QStringLiteral("[Connection]\nport=\nbaud=\n"));
    const Result shown = run(words("config"));
    EXPECT_EQ(shown.code, 1) << shown;
    const QStringList lines = shown.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 6) << shown;
    EXPECT_EQ(lines[1].simplified(), "port (the one port that can be opened) config file");
    EXPECT_EQ(lines[2].simplified(), "baud (empty) config file");
    const QString why = QStringLiteral("[Connection] baud: '' is not a rate");
    EXPECT_TRUE(shown.err.contains(why)) << shown;
    // The port is given on the command line, so the failure is due to the empty baud alone.
    const Result read = run(words("-p /dev/null read temperature"));
    EXPECT_EQ(read.code, 1) << read;
    EXPECT_TRUE(read.err.contains(why)) << read;
}

TEST_F(Habits, MbpollsShortOptionsMeanWhatTheyMeanThere) {
    // Even parity and two stop bits are not the defaults, so the read below is answered only if -P
    // and -s set just these.
    auto sim = startSim(words("--parity even --stop 2"));
    const Result r = on(*sim, words("-P even -s 2 -o 0.5 read temperature"));
    EXPECT_EQ(r.code, 0) << r;
    struct Refused {
        const char* args;
        const char* message;
    };
    // Refused for three reasons: a value of zero, two options that set the same thing, and a
    // number of stop bits that does not exist.
    for (const Refused& c : {Refused{"-o 0 read temperature", "-o: '0'"},
                             Refused{"-o 1 --timeout 100 read temperature", "choose one"},
                             Refused{"-s 3 read temperature", "--stop: '3'"}}) {
        const Result refused = on(*sim, words(c.args));
        EXPECT_EQ(refused.code, 1) << c.args << refused;
        EXPECT_TRUE(refused.err.contains(QString::fromUtf8(c.message))) << refused;
    }
}

TEST_F(Habits, AScanTriesTheSettingsGivenAndStopsAtTheIdAskedFor) {
    auto sim = startSim(words("--address 3 --also 9 --id 4097"));
    // The list ends with --ports and the device, so whatever is added later has to start with an
    // option.
    const QStringList bus = words("-b 9600 -P none -s 1 scan --ports") << sim->device();
    const Result stations = run(bus + words("-a 1-10"));
    ASSERT_EQ(stations.code, 0) << stations;
    EXPECT_EQ(stations.out.count("9600 8N1  station"), 2) << stations;
    // Stations 1 to 10 with one line setting on one port make 10 attempts, though only 3 and 9
    // answer.
    EXPECT_TRUE(stations.err.contains("10 attempts on 1 port(s)")) << stations;
    // No stations are given here, so the scan picks its own order and ends at the module with this
    // ID, station 9.
    const Result id = run(bus + words("--id 4098"));
    ASSERT_EQ(id.code, 0) << id;
    EXPECT_TRUE(id.out.contains("station 9  ID 4098")) << id;
    // Station 0, where both answer at once, then 1..9 one by one, and no further.
    EXPECT_TRUE(id.err.contains("10 attempts on 1 port(s)")) << id;
}

}  // namespace

namespace {

// Cells a text takes on a terminal: CJK characters and full-width forms two.
int cells(const QString& text) {
    int n = 0;
    for (const QChar c : text) {
        // The text `ID 模块` takes 3 + 2 * 2 = 7 cells, while its length in characters is 5.
        n += c.unicode() >= 0x2E80 ? 2 : 1;
    }
    return n;
}

TEST_F(Habits, ScanCommissionParserAndSystemSpeakChineseUnderAChineseLocale) {
    const char* zh = "zh_CN.UTF-8";
    const Result help = run(words("commission --help"), zh);
    ASSERT_EQ(help.code, 0) << help;
    int described = 0;
    for (const QString& line : help.out.split(QLatin1Char('\n'))) {
        // Every option's description starts in the same column, Chinese labels or not.
        if (line.startsWith(QLatin1String("  ")) && line.size() > 34 &&
            !line.startsWith(QLatin1String("   "))) {
            // Finds the last character before the first gap of two or more blanks. The search from
            // gap + 1 then lands on the first character of the description, and the text left of
            // it must fill 34 cells.
            const qsizetype gap = line.indexOf(QRegularExpression(QStringLiteral("\\S  +\\S")));
            if (gap > 0) {
                const qsizetype desc =
                    line.indexOf(QRegularExpression(QStringLiteral("\\S")), gap + 1);
                EXPECT_EQ(cells(line.left(desc)), 34) << line.toStdString();
                ++described;
            }
        }
    }
    // Keeps the loop from passing when no line had the expected form.
    EXPECT_GE(described, 6) << help;
    EXPECT_TRUE(help.out.contains("PROFILE TEXT 必需")) << help;
    EXPECT_TRUE(help.out.contains("第一个模块失败时结束")) << help;

    const Result parser = run(words("read"), zh);
    EXPECT_EQ(parser.code, 1);
    EXPECT_TRUE(parser.err.contains("缺少 PARAM")) << parser;
    // The same command without the Chinese locale, to show that the text follows the locale.
    EXPECT_TRUE(run(words("read")).err.contains("PARAM is required"));
    const Result missing = run(words("-p /dev/ttyNOSUCH9 read temperature"), zh);
    EXPECT_EQ(missing.code, 2);
    EXPECT_TRUE(missing.err.contains("/dev/ttyNOSUCH9：没有此设备")) << missing;

    auto bus = startSim(words("--address 3 --also 9 --id 4097"));
    // Stations 1 to 4 make the 4 attempts. Station 9 is on the bus too but outside the range, so
    // one module is reported.
    const Result scan = run(words("-b 9600 -P none -s 1 -a 1-4 scan --ports") << bus->device(), zh);
    ASSERT_EQ(scan.code, 0) << scan;
    EXPECT_TRUE(scan.out.contains("9600 8N1  站地址 3  ID 4097")) << scan;
    EXPECT_TRUE(scan.err.contains("在 1 个串口上尝试 4 次")) << scan;
    EXPECT_TRUE(scan.err.contains("找到 1 个模块")) << scan;

    auto fresh = startSim(words("--id 4200"));
    QFile plant(config.filePath(QStringLiteral("plant.json")));
    ASSERT_TRUE(plant.open(QIODevice::WriteOnly));
    plant.write(R"({"format": "tm60e-profile", "version": 1, "settings": {"sensor": "K"}})");
    // Must be closed before the program starts, or the text could still be in the buffer.
    plant.close();
    // One module is asked for and numbering starts at 10, so the run ends by itself after the
    // module with ID 4200 has become station 10.
    const Result commission = run(QStringList{QStringLiteral("-p"), fresh->device(),
                                              QStringLiteral("commission"), plant.fileName()} +
                                      words("--first-address 10 --count 1"),
                                  zh);
    EXPECT_EQ(commission.code, 0) << commission;
    EXPECT_TRUE(commission.err.contains("模块 1：请连接并通电（将设为站地址 10）")) << commission;
    EXPECT_TRUE(commission.err.contains("模块 1，ID 4200：正在重启")) << commission;
    EXPECT_TRUE(commission.out.contains("模块 1  ID 4200  站地址 10")) << commission;
    EXPECT_TRUE(commission.out.contains("完成")) << commission;
    EXPECT_TRUE(commission.err.contains("1 个模块完成，0 个失败")) << commission;
}

}  // namespace
