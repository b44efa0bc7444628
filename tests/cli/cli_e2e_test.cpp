// SPDX-License-Identifier: GPL-3.0-or-later
// tm60e-cli end to end: the built program against the virtual module (tm60e-sim) on
// pseudo-terminals, with real time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <memory>

#include "tests/support/process_fixture.h"

namespace {

using namespace e2e;
using Cli = ProcessTest;

// An independent Modbus master reads a holding register (mbpoll counts from 1).
std::optional<int> mbpollRead(const QString& device, int reg, const QStringList& line = {}) {
    // Without mbpoll installed the result is empty and the caller skips its cross-check, so the
    // test still runs on machines that lack the tool.
    if (QStandardPaths::findExecutable(QStringLiteral("mbpoll")).isEmpty()) {
        return std::nullopt;
    }
    QProcess p;
    QStringList args = words("-m rtu -a 1 -b 9600 -P none -t 4 -1 -o 2 -c 1");
    // Register 0x0004 is asked for as 5, and its answer is looked for below under the same number,
    // as "[5]:".
    args << line << QStringLiteral("-r") << QString::number(reg + 1) << device;
    p.start(QStringLiteral("mbpoll"), args);
    p.waitForFinished(20000);
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    const auto m =
        QRegularExpression(QStringLiteral("\\[%1\\]:\\s*(-?\\d+)").arg(reg + 1)).match(out);
    // A run that printed no value gives -1, which is none of the raw values in the table of cases.
    // A failed poll therefore fails the comparison instead of passing for a missing tool.
    return m.hasMatch() ? std::optional<int>(m.captured(1).toInt()) : std::optional<int>(-1);
}

// One assignment seen from three sides: the text given to set, the value in the JSON output, and
// the number in the register. They often differ, as protocol 2 is stored as 1 and baud 57600 as
// 10.
struct SetCase {
    const char* param;
    const char* value;
    const char* json;  // the value `read --json` gives, as JSON text
    int reg;
    int raw;
};

TEST_F(Cli, EveryParameterIsSetReadBackAndSeenByAnotherMaster) {
    auto sim = startSim({QStringLiteral("--temp"), QStringLiteral("23.4")});
    // The raw column holds register contents: -1.5 °C is -15 tenths, in 16-bit two's complement
    // 0xFFF1. The order matters for the end of the test, since the offset set first is still in
    // force when all parameters are read.
    const SetCase cases[] = {
        {"offset", "-1.5", "-1.5", 0x0004, 0xFFF1}, {"sensor", "K", "\"K\"", 0x0007, 0x10},
        {"auto-send", "on", "true", 0x000E, 1},     {"auto-send", "off", "false", 0x000E, 0},
        {"interval", "300", "300", 0x000F, 300},    {"protocol", "2", "2", 0x0010, 1},
        {"led", "mode2", "\"mode2\"", 0x0027, 2},   {"address", "17", "17", 0x0001, 17},
        {"baud", "57600", "57600", 0x0003, 10},     {"parity", "odd", "\"odd\"", 0x0009, 1},
        {"stop-bits", "2", "2", 0x0008, 2},         {"sensor", "RES", "\"RES\"", 0x0007, 0x1E},
    };
    for (const SetCase& c : cases) {
        SCOPED_TRACE(std::string(c.param) + "=" + c.value);
        // Every case talks to the module at its starting settings, even after address, baud,
        // parity or stop-bits were set. That works because these are stored without a restart, and
        // the old ones stay in force.
        const Result set =
            on(*sim, {QStringLiteral("set"), QStringLiteral("%1=%2").arg(c.param, c.value)});
        ASSERT_EQ(set.code, 0) << set;
        EXPECT_TRUE(set.out.contains(QStringLiteral("%1 = ").arg(c.param))) << set;
        // The note about the restart must appear for these four parameters and must be absent for
        // the others, so the comparison is with the flag and not just a check for the text.
        const bool line = QStringList{"address", "baud", "parity", "stop-bits"}.contains(c.param);
        EXPECT_EQ(set.err.contains(QStringLiteral("in force once the module restarts")), line)
            << set;
        const Result read = on(*sim, {QStringLiteral("--json"), QStringLiteral("read"), c.param});
        ASSERT_EQ(read.code, 0) << read;
        // QJsonDocument parses an array or an object at the top level, not a bare value. The
        // expected text is therefore wrapped, as in [-1.5] or ["K"], and the first element taken.
        const QJsonValue expected =
            QJsonDocument::fromJson(QStringLiteral("[%1]").arg(c.json).toUtf8()).array().at(0);
        EXPECT_EQ(json(read).value(c.param), expected) << read;
        // An empty result means that mbpoll is not installed. A value shows that the register
        // itself holds the right number, independent of how the program encodes and decodes it.
        if (const auto seen = mbpollRead(sim->device(), c.reg)) {
            EXPECT_EQ(*seen, c.raw) << "mbpoll";
        }
    }
    // The read-only ones, and the text form: name, value with unit, raw register.
    const Result all = on(*sim, {QStringLiteral("read"), QStringLiteral("all")});
    ASSERT_EQ(all.code, 0) << all;
    // The offset of -1.5 °C set in the first case is still stored: 23.4 - 1.5 = 21.9 °C, which is
    // 219 tenths or 0x00DB.
    EXPECT_TRUE(
        all.out.contains(QRegularExpression(QStringLiteral("temperature +21\\.9 °C +0x00DB"))))
        << all;
    EXPECT_TRUE(all.out.contains(QRegularExpression(QStringLiteral("ambient +31\\.5 °C +0x013B"))));
    EXPECT_TRUE(all.out.contains(QRegularExpression(QStringLiteral("id +23100 +0x5A3C"))));
    EXPECT_TRUE(
        all.out.contains(QRegularExpression(QStringLiteral("resistance +10\\d\\.\\d\\d Ω"))));
    // One line for each of the fourteen parameters, with no heading or trailing text on stdout.
    EXPECT_EQ(all.out.count(QLatin1Char('\n')), 14);
}

// A faulty sensor must show up as words, as an exit code and as a JSON null, but never as a
// temperature that a script could take for a measurement.
TEST_F(Cli, ASensorErrorIsNoNumber) {
    auto sim = startSim({QStringLiteral("--sensor-fault")});
    const Result text = on(*sim, words("read temperature"));
    // Exit 6, so a script tells a broken sensor from a good reading.
    EXPECT_EQ(text.code, 6) << text;
    EXPECT_TRUE(text.out.contains(QStringLiteral("sensor error"))) << text;
    EXPECT_FALSE(text.out.contains(QStringLiteral("204.8"))) << text;
    // The fault is said once on stderr, so the message is not repeated by different layers of the
    // program.
    EXPECT_EQ(text.err.count(QStringLiteral("sensor error")), 1) << text;
    // Polls that find a faulty sensor give watch the same exit code as a single read, although the
    // module did answer.
    const Result watch = on(*sim, words("watch --count 2 --interval 0.1"));
    EXPECT_EQ(watch.code, 6) << watch;
    EXPECT_EQ(on(*sim, words("read ambient")).code, 0);
    // One parameter that fails does not take the others with it: ambient keeps its number,
    // temperature becomes null with its reason under "errors", and the exit code still tells of
    // the fault.
    const Result j = on(*sim, words("--json read temperature ambient"));
    EXPECT_EQ(j.code, 6) << j;
    EXPECT_TRUE(json(j).value("temperature").isNull()) << j;
    EXPECT_EQ(json(j).value("errors").toObject().value("temperature").toString(), "sensor error");
    EXPECT_DOUBLE_EQ(json(j).value("ambient").toDouble(), 31.5);
}

// With --restart the program has to follow the module to a new rate, parity and station in one go,
// then say where it found it.
TEST_F(Cli, SetWithRestartFindsTheModuleAtItsNewSettings) {
    auto sim = startSim();
    const Result set = on(*sim, words("set baud=19200 parity=even address=5 --restart"));
    ASSERT_EQ(set.code, 0) << set;
    EXPECT_TRUE(set.err.contains(QStringLiteral("station 5 at 19200 8E1"))) << set;
    // Later commands need the new line options. The read at the defaults must get no answer, which
    // proves that the module really moved; the short timeout only keeps that expected silence
    // brief.
    EXPECT_EQ(on(*sim, words("-b 19200 --parity even -a 5 read address")).code, 0);
    EXPECT_EQ(on(*sim, words("--timeout 200 read address")).code, 3);
}

TEST_F(Cli, AProfileMovesToASecondModuleLineSettingsIncluded) {
    // Three of the line settings, the sensor and the offset differ from the defaults here, and
    // three more settings are changed by set below. A value that dump or apply lost would then not
    // be hidden by an equal default.
    auto first = startSim(words("--baud 19200 --parity even --address 3 --sensor K --offset 1.5"));
    ASSERT_EQ(
        on(*first, words("-b 19200 --parity even -a 3 set interval=250 led=off protocol=2")).code,
        0);
    const QString file = config.filePath(QStringLiteral("module.json"));
    const Result dump =
        on(*first, QStringList{"-b", "19200", "--parity", "even", "-a", "3", "dump", file});
    ASSERT_EQ(dump.code, 0) << dump;
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QJsonObject profile = QJsonDocument::fromJson(f.readAll()).object();
    const QJsonObject settings = profile.value("settings").toObject();
    EXPECT_EQ(settings.value("baud").toInt(), 19200);
    EXPECT_EQ(settings.value("sensor").toString(), "K");
    EXPECT_EQ(profile.value("identity").toObject().value("id").toInt(), 23100);
    // Ten settings are the fourteen parameters without the four read-only ones: temperature,
    // ambient, id and resistance. The id is checked above under "identity", apart from what apply
    // would write.
    EXPECT_EQ(settings.keys().size(), 10);

    // The second module starts at another station, rate, parity and number of stop bits than the
    // first. Applying the profile must therefore change the very line it is being sent over.
    auto second = startSim(words("--baud 38400 --parity odd --stop 2 --address 9"));
    const QStringList at = words("-b 38400 --parity odd --stop 2 -a 9");
    // The count taken before the dry run lets the test tell "read but did not write" from "did
    // nothing at all".
    const int before = second->requestsSeen(9);
    const Result dry = on(*second, at + QStringList{"apply", "--dry-run", file});
    ASSERT_EQ(dry.code, 0) << dry;
    EXPECT_TRUE(dry.out.contains(QStringLiteral("baud: 38400 -> 19200 (at restart)"))) << dry;
    EXPECT_TRUE(dry.out.contains(QStringLiteral("offset: 0.0 °C -> 1.5 °C"))) << dry;
    // In the log, RX is what the module received: station 09, function 06, a write of one
    // register. The rise in requests checked next shows that the dry run did read the current
    // values.
    EXPECT_FALSE(second->log().contains(QStringLiteral("RX 09 06"))) << "dry run wrote";
    EXPECT_GT(second->requestsSeen(9), before);

    const Result apply = on(*second, at + QStringList{"apply", file});
    ASSERT_EQ(apply.code, 0) << apply;
    // After the restart the module is no longer at station 9 with 38400 8O2 but at the place the
    // profile gives it, which the program must find by itself.
    EXPECT_TRUE(apply.err.contains(QStringLiteral("station 3 at 19200 8E1"))) << apply;
    const Result back = on(*second, words("-b 19200 --parity even -a 3 --json read all"));
    ASSERT_EQ(back.code, 0) << back;
    // Each setting from the dumped file is compared with what the second module now reports, so a
    // parameter added to the profile later is covered without a change here.
    for (const QString& key : settings.keys()) {
        EXPECT_EQ(json(back).value(key), settings.value(key)) << key.toStdString();
    }
    // Applied again, nothing differs and nothing is written.
    const Result again =
        on(*second, words("-b 19200 --parity even -a 3 apply") + QStringList{file});
    EXPECT_EQ(again.code, 0) << again;
    EXPECT_TRUE(again.out.isEmpty()) << again;
}

// An interrupt is the normal way to end a watch without a count, so it must give exit 0 and the
// closing summary. Waiting for two rows first makes sure that the signal meets a running poll loop
// and not the program's start.
TEST_F(Cli, WatchEndsCleanlyOnInterrupt) {
    auto sim = startSim();
    auto watch = start({"-p", sim->device(), "watch", "--interval", "0.2"});
    const QString before = readUntil(*watch, QProcess::StandardOutput, [](const QString& out) {
        return out.count(QStringLiteral("temperature 25.0 °C")) >= 2;
    });
    ::kill(static_cast<pid_t>(watch->processId()), SIGINT);
    Result r = finish(*watch, 10000);
    // The rows read while waiting are no longer in the process's buffer; they are put back in
    // front so that the count below sees the whole output.
    r.out = before + r.out;
    EXPECT_EQ(r.code, 0) << r;
    EXPECT_TRUE(r.err.contains(QStringLiteral("0 missed"))) << r;
    EXPECT_GE(r.out.count(QStringLiteral("temperature 25.0 °C")), 2) << r;
}

// Under a language that writes numbers with a comma, results and spreadsheet files keep the
// point they have everywhere else (a resistance of "109,73" beside a temperature of "25.0").
TEST_F(Cli, NumbersKeepTheirPointUnderAGermanLocale) {
    // The locale is built in a temporary folder, so the test does not depend on which languages
    // the machine has installed and changes nothing on it.
    const QTemporaryDir locales;
    ASSERT_TRUE(locales.isValid());
    QProcess build;
    build.start(QStringLiteral("localedef"),
                {QStringLiteral("-i"), QStringLiteral("de_DE"), QStringLiteral("-f"),
                 QStringLiteral("UTF-8"), locales.filePath(QStringLiteral("de_DE.UTF-8"))});
    build.waitForFinished(60000);
    // The file is looked for instead of the exit status, because localedef can end non-zero for
    // mere warnings while the locale was written. Without the file the test is skipped, not
    // failed.
    if (!QFile::exists(locales.filePath(QStringLiteral("de_DE.UTF-8/LC_NUMERIC")))) {
        GTEST_SKIP() << "no German locale could be built: "
                     << build.readAllStandardError().toStdString();
    }
    // glibc looks in LOCPATH for compiled locales. Without it the program would quietly stay with
    // the C locale, and the test would pass without trying the comma.
    extraEnvironment.insert(QStringLiteral("LOCPATH"), locales.path());
    auto sim = startSim();
    for (const char* args : {"read temperature resistance", "-v read temperature resistance",
                             "watch temperature resistance --count 1 --csv"}) {
        const Result r = run(words("-p") << sim->device() << words(args), "de_DE.UTF-8");
        ASSERT_EQ(r.code, 0) << args << "\n" << r;
        EXPECT_TRUE(r.out.contains(QStringLiteral("109.73"))) << args << "\n" << r;
        EXPECT_TRUE(r.out.contains(QStringLiteral("25.0"))) << args << "\n" << r;
        EXPECT_FALSE(r.out.contains(QStringLiteral("109,73"))) << args << "\n" << r;
    }
}

// Killing the simulator takes the pseudo-terminal away under a running watch, much like an adapter
// pulled out of its socket.
TEST_F(Cli, AVanishingDeviceEndsTheCommand) {
    auto sim = startSim();
    auto watch = start({"-p", sim->device(), "watch", "--interval", "0.2"});
    readUntil(*watch, QProcess::StandardOutput, QStringLiteral("temperature"));
    sim->kill();
    QElapsedTimer t;
    t.start();
    const Result r = finish(*watch, 15000);
    // Either code is right, depending on how the loss shows itself: 2 when the port itself fails,
    // 3 when a request simply gets no reply.
    EXPECT_TRUE(r.code == 2 || r.code == 3) << r;
    // The limit lies below the 15 s given to finish, so a command that ends late is told apart
    // from one that has to be stopped.
    EXPECT_LT(t.elapsed(), 10000);
}

// The interval 2 is 0.2 s, so about seven frames fit into 1.5 s; asking for four leaves room for a
// slow start. 21.7 °C travels as 217, the 00 D9 in the frame.
TEST_F(Cli, MonitorDecodesAutoSendFrames) {
    auto sim = startSim(words("--temp 21.7 --auto-send 2"));
    const Result r = on(*sim, words("monitor --duration 1.5"));
    ASSERT_EQ(r.code, 0) << r;
    EXPECT_GE(r.out.count(QStringLiteral("auto-send): temperature = 21.7 °C")), 4) << r;
    EXPECT_TRUE(r.out.contains(QStringLiteral("01 03 02 00 D9"))) << r;
    // Monitor must stay passive: a request of its own would collide on the bus with the traffic it
    // is there to observe.
    EXPECT_EQ(sim->requestsSeen(), 0) << "monitor sent something";
}

// The bytes may be typed in several forms: "0000", "0x00" and "01" join up to 01 03 00 00 00 01,
// to which the program adds the CRC 84 0A. The reply's 00 EA is 234 tenths, 23.4 °C.
TEST_F(Cli, RawSendsTheBytesWithTheirCrc) {
    auto sim = startSim({QStringLiteral("--temp"), QStringLiteral("23.4")});
    const Result r = on(*sim, words("-v raw 01 03 0000 0x00 01"));
    ASSERT_EQ(r.code, 0) << r;
    EXPECT_EQ(r.out, "01 03 02 00 EA 39 CB\nstation 1: temperature = 23.4 °C (0x00EA)\n");
    // With -v the frames go to stderr, each with its time and direction. Stdout, compared exactly
    // above, keeps just the reply and its meaning and so stays fit for a script.
    EXPECT_TRUE(r.err.contains(QRegularExpression(
        QStringLiteral("\\d\\d:\\d\\d:\\d\\d\\.\\d{3} TX 01 03 00 00 00 01 84 0A"))))
        << r;
    EXPECT_TRUE(r.err.contains(QRegularExpression(
        QStringLiteral("\\d\\d:\\d\\d:\\d\\d\\.\\d{3} RX 01 03 02 00 EA 39 CB"))));
}

struct ExitCase {
    const char* name;
    const char* simArgs;
    const char* cliArgs;  // DEV stands for the module's device
    int code;
    const char* message;  // part of stderr
};

// GoogleTest prints the parameter of a failing case with this operator; without it the message
// would show the bytes of the struct.
std::ostream& operator<<(std::ostream& o, const ExitCase& c) {
    return o << c.name;
}

class ExitCodes : public Cli, public ::testing::WithParamInterface<ExitCase> {};

// Starts a fresh module for each row of the table, fills in the device and folder, and checks the
// exit code together with a part of the message.
TEST_P(ExitCodes, AreTheDocumentedOnes) {
    const ExitCase& c = GetParam();
    auto sim = startSim(words(c.simArgs));
    QFile junk(config.filePath(QStringLiteral("junk.json")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    // The offset in this profile is valid and only "colour" is unknown, so the case shows that one
    // bad entry stops the whole file.
    junk.write(R"({"settings": {"offset": 1.5, "colour": "red"}})");
    junk.close();
    QStringList args;
    // The command line is split first and the placeholders replaced afterwards, so a folder name
    // with a space in it still makes a single argument.
    for (const QString& w : words(c.cliArgs)) {
        args << QString(w)
                    .replace(QLatin1String("DEV"), sim->device())
                    .replace(QLatin1String("DIR"), config.path());
    }
    const Result r = run(args);
    EXPECT_EQ(r.code, c.code) << r;
    EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.message))) << r;
    // A failure is one line on stderr, with no usage text or second message after it, so that
    // scripts and logs can take it whole.
    if (c.code != 0) {
        EXPECT_EQ(r.err.count(QLatin1Char('\n')), 1) << "one line: " << r;
    }
    // Exit 1 stands for a command refused by its own arguments or files. Such a refusal must come
    // before the first frame, so the module may not have seen any request.
    if (c.code == 1) {
        EXPECT_EQ(sim->requestsSeen(), 0) << "a frame went out: " << sim->log().toStdString();
    }
}

// Exit 1 is for bad input, 2 for a port that cannot be used, 3 for no valid reply and 4 for an
// exception from the module. Address 0 shows the difference: set refuses it by itself with 1,
// while the same write sent by raw reaches the module and comes back as exception 03.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExitCodes,
    ::testing::Values(
        ExitCase{"Done", "", "-p DEV read temperature", 0, ""},
        ExitCase{"UnknownParameter", "", "-p DEV read colour", 1, "unknown parameter 'colour'"},
        ExitCase{"UnknownCommand", "", "-p DEV frobnicate", 1, "frobnicate"},
        ExitCase{"NoCommand", "", "-p DEV", 1, "command"},
        ExitCase{"ValueOutOfRange", "", "-p DEV set offset=20", 1, "offset: '20' is out of range"},
        ExitCase{"OneBadValueStopsAll", "", "-p DEV set sensor=K interval=ten", 1,
                 "interval: 'ten' is not a number"},
        ExitCase{"NoAssignment", "", "-p DEV set offset", 1, "expected PARAM=VALUE"},
        ExitCase{"GivenTwice", "", "-p DEV set offset=1 offset=2", 1, "offset is given twice"},
        ExitCase{"ReadOnly", "", "-p DEV set temperature=20", 1, "temperature: read only"},
        ExitCase{"Refused43000", "", "-p DEV -b 43000 read temperature", 1, "--baud: '43000'"},
        ExitCase{"BadAddress", "", "-p DEV -a 256 read temperature", 1, "--address: '256'"},
        ExitCase{"OneAndAHalfStopBits", "", "-p DEV --stop 1.5 read temperature", 1,
                 "1.5 stop bits"},
        ExitCase{"BadTimeout", "", "-p DEV --timeout 0 read temperature", 1, "--timeout"},
        ExitCase{"NoProfile", "", "-p DEV apply DIR/none.json", 1, "none.json"},
        ExitCase{"ProfileUnknownParameter", "", "-p DEV apply DIR/junk.json", 1,
                 "unknown parameter 'colour'"},
        ExitCase{"BadHex", "", "-p DEV raw 01 0G", 1, "'0G' is no hex byte"},
        ExitCase{"BadInterval", "", "-p DEV watch --interval -1", 1, "--interval"},
        ExitCase{"StationListForOneStation", "", "-p DEV -a 1,2 read temperature", 1,
                 "read takes one station"},
        ExitCase{"StationZeroInAList", "", "-p DEV -a 0,2 watch", 1, "--address: '0,2'"},
        ExitCase{"BadTimeForm", "", "-p DEV watch --time utc", 1, "--time: 'utc'"},
        ExitCase{"NotATerminal", "", "-p /dev/null read temperature", 2, "/dev/null"},
        ExitCase{"NoSuchDevice", "", "-p /dev/ttyNOSUCH9 read temperature", 2, "ttyNOSUCH9"},
        ExitCase{"Silent", "--no-reply", "-p DEV --timeout 100 read temperature", 3,
                 "no valid reply to the read of temperature from station 1 at 9600 8N1"},
        ExitCase{"OtherRate", "", "-p DEV -b 19200 read temperature", 3, "no valid reply"},
        ExitCase{"BadCrc", "--bad-crc", "-p DEV read temperature", 3, "make no valid frame"},
        ExitCase{"StationZeroIsNoneToGive", "", "-p DEV set address=0", 1,
                 "address: '0' is out of range (accepted: 1..255)"},
        ExitCase{"Exception", "", "-p DEV raw 01 06 00 01 00 00", 4,
                 "exception 03 (illegal data value)"},
        ExitCase{"RawException", "", "-p DEV raw 01 04 00 00 00 01", 4,
                 "exception 01 (illegal function)"}));

// The list of commands is taken from the program's own help, not from a table here, so a new
// command is checked as soon as it is listed.
TEST_F(Cli, HelpOfEveryCommandAgreesWithTheOverview) {
    const Result help = run({QStringLiteral("--help")});
    ASSERT_EQ(help.code, 0) << help;
    EXPECT_TRUE(help.out.contains(QStringLiteral("Exit codes:")));
    // A row is two spaces, the name, at least two spaces and the description. The first capture is
    // run as a command, the second must be the first line of that command's help.
    const QRegularExpression row(QStringLiteral("^  ([a-z-]+) {2,}(\\S.*)$"),
                                 QRegularExpression::MultilineOption);
    int commands = 0;
    bool inCommands = false;
    for (const QString& line : help.out.split(QLatin1Char('\n'))) {
        // Only rows between this heading and the next empty line count, since options or exit
        // codes elsewhere in the help could have the same layout.
        if (line == QLatin1String("Commands:")) {
            inCommands = true;
            continue;
        }
        if (line.isEmpty()) {
            inCommands = false;
        }
        const auto m = row.match(line);
        if (!inCommands || !m.hasMatch()) {
            continue;
        }
        ++commands;
        const Result sub = run({m.captured(1), QStringLiteral("--help")});
        EXPECT_EQ(sub.code, 0) << sub;
        EXPECT_TRUE(sub.out.startsWith(m.captured(2) + QLatin1Char('\n'))) << sub;
        EXPECT_TRUE(sub.out.contains(QStringLiteral("Exit codes:"))) << sub;
    }
    // The lower bound guards the loop itself: if the layout changed and no row matched any more,
    // the checks above would never run and the test would pass for nothing.
    EXPECT_GE(commands, 10) << help;
}

}  // namespace

namespace {

// The help and an error with inserted values are both tried, because the second also needs its
// placeholders and quotation marks in the translation. The last run, without the locale, shows
// that English remains the default.
TEST_F(Cli, MessagesFollowAChineseLocale) {
    auto sim = startSim();
    const Result help = run({QStringLiteral("--help")}, "zh_CN.UTF-8");
    EXPECT_EQ(help.code, 0);
    EXPECT_TRUE(help.out.contains(QStringLiteral("退出码"))) << help;
    const Result refused = run(
        {QStringLiteral("-p"), sim->device(), QStringLiteral("set"), QStringLiteral("offset=30")},
        "zh_CN.UTF-8");
    EXPECT_EQ(refused.code, 1);
    EXPECT_TRUE(refused.err.contains(QStringLiteral("offset：“30”超出范围"))) << refused;
    const Result english = run(
        {QStringLiteral("-p"), sim->device(), QStringLiteral("set"), QStringLiteral("offset=30")});
    EXPECT_TRUE(english.err.contains(QStringLiteral("offset: '30' is out of range"))) << english;
}

// Qt takes the languages from LANGUAGE, else from the first of LC_ALL, LC_MESSAGES and LANG
// that is set: Chinese asked for in any of those places is Chinese.
TEST_F(Cli, TheLanguageIsFoundWhereverItIsAsked) {
    struct Case {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        const char* language;
        bool chinese;
    };
    // LANGUAGE decides over the others when it is set: zh_CN there gives Chinese even under
    // LC_ALL=C, and "en" gives English under a Chinese LANG. Without it LC_ALL comes before
    // LC_MESSAGES, and that before LANG.
    const Case cases[] = {
        {"", "", "", "", false},
        {"C", "", "", "", false},
        {"", "", "C.UTF-8", "", false},
        {"", "", "en_GB.UTF-8", "", false},
        {"", "", "de_DE.UTF-8", "", false},
        {"", "", "zh_CN.UTF-8", "", true},
        {"zh_CN.UTF-8", "", "C", "", true},
        {"", "zh_CN.UTF-8", "C", "", true},
        {"C", "", "C", "zh_CN", true},
        {"", "", "zh_CN.UTF-8", "en", false},
        {"", "", "C", "en:zh_CN", true},
    };
    for (const Case& c : cases) {
        QProcessEnvironment env = environment(config.path());
        for (const auto& [name, value] :
             {std::pair{"LC_ALL", c.lcAll}, std::pair{"LC_MESSAGES", c.lcMessages},
              std::pair{"LANG", c.lang}, std::pair{"LANGUAGE", c.language}}) {
            // Each variable is removed before it is perhaps set again, so the languages of the
            // account that runs the tests cannot leak into a case. An empty column thus means
            // unset, not set to nothing.
            env.remove(QString::fromLatin1(name));
            if (*value != '\0') {
                env.insert(QString::fromLatin1(name), QString::fromLatin1(value));
            }
        }
        QProcess p;
        p.setProcessEnvironment(env);
        // A device that does not exist gives a translated message at once, so no simulator has to
        // be started for each of the combinations.
        p.start(cliProgram(), words("-p /dev/tm60e-none read temperature"));
        ASSERT_TRUE(p.waitForFinished(20000));
        const QString err = QString::fromUtf8(p.readAllStandardError());
        // Both texts are checked in opposite senses, so a message that is missing altogether fails
        // the case as well.
        EXPECT_EQ(err.contains(QStringLiteral("没有此设备")), c.chinese)
            << c.lcAll << "/" << c.lcMessages << "/" << c.lang << "/" << c.language << ": "
            << err.toStdString();
        EXPECT_EQ(err.contains(QStringLiteral("no such device")), !c.chinese) << err.toStdString();
    }
}

}  // namespace

namespace {

// What the window's settings hold that cannot serve is said on stderr by the program, a line
// each, and the rest of the listing goes on.
TEST_F(Cli, SettingsAndPortsEntriesLeftOutAreSaidByTheProgram) {
    QFile conf(config.filePath(QStringLiteral("tm60e.conf")));
    ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
    // COM150 fails by its number alone, COM2 by what its device turns out to be, so the two
    // entries are refused for different reasons. The listing itself must still succeed.
    conf.write("[Ports]\nCOM150=/dev/ttyUSB0\nCOM2=/dev/null\n");
    conf.close();
    const Result listed = run(words("ports"));
    EXPECT_EQ(listed.code, 0) << listed;
    for (const char* line :
         {"tm60e-cli: [Ports] COM150=/dev/ttyUSB0 ignored: out of range (COM1 to COM100)\n",
          "tm60e-cli: [Ports] COM2=/dev/null ignored: not a terminal\n"}) {
        EXPECT_EQ(listed.err.count(QString::fromLatin1(line)), 1) << line << "\n" << listed;
    }

    ASSERT_TRUE(QFile::remove(conf.fileName()));
    // A FIFO now stands in place of the settings file. Opening one for reading blocks until a
    // writer comes, so the program has to look at the kind of file first, or it would hang at its
    // start.
    ASSERT_EQ(::mkfifo(QFile::encodeName(conf.fileName()).constData(), 0600), 0);
    const Result refused = run(words("ports"));
    EXPECT_EQ(refused.code, 0) << refused;
    EXPECT_TRUE(refused.err.contains(
        QStringLiteral("tm60e-cli: the settings file %1 is a FIFO, not a regular file: starting "
                       "with the default settings, and nothing is saved this run\n")
            .arg(conf.fileName())))
        << refused;
}

// Without -p: the one port that can be opened is used; with several (or none) the error lists
// them. Which case this machine gives depends on its own serial devices.
TEST_F(Cli, WithoutAPortTheOneThatOpensIsUsedOrTheChoiceIsListed) {
    auto sim = startSim();
    QFile conf(config.filePath(QStringLiteral("tm60e.conf")));
    ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
    // The pseudo-terminal is made known through the [Ports] section, so it appears in the listing
    // as COM16 whatever serial devices the machine has.
    conf.write(QStringLiteral("[Ports]\nCOM16=%1\n").arg(sim->device()).toUtf8());
    conf.close();
    const Result ports = run(words("--json ports"));
    ASSERT_EQ(ports.code, 0) << ports;
    const QJsonArray list = QJsonDocument::fromJson(ports.out.toUtf8()).array();
    int free = 0;
    bool listed = false;
    for (const auto& v : list) {
        const QJsonObject o = v.toObject();
        EXPECT_TRUE(o.contains("port") && o.contains("device") && o.contains("state") &&
                    o.contains("description"));
        // Counts the ports that could be opened, including the machine's own. The count decides
        // further down which of the two outcomes is the right one.
        free += o.value("state").toString() == "free" ? 1 : 0;
        if (o.value("device").toString() == sim->device()) {
            listed = true;
            EXPECT_EQ(o.value("port").toString(), "COM16");
            EXPECT_EQ(o.value("state").toString(), "free");
        }
    }
    ASSERT_TRUE(listed) << ports;
    const Result r = run(words("read temperature"));
    // If COM16 is the one free port, the read goes through and names its choice on stderr. With
    // more than one, the program must not guess: it lists them, ends with 2 and sends nothing to
    // the module.
    if (free == 1) {
        EXPECT_EQ(r.code, 0) << r;
        EXPECT_TRUE(r.err.contains(QStringLiteral("using COM16 (%1)").arg(sim->device()))) << r;
    } else {
        EXPECT_EQ(r.code, 2) << r;
        EXPECT_TRUE(r.err.contains(QStringLiteral("COM16  %1  free").arg(sim->device()))) << r;
        EXPECT_EQ(sim->requestsSeen(), 0);
    }
}

// Output that cannot be written ends the command with exit 7 and a message, never exit 0 with
// a file cut short.
TEST_F(Cli, StdoutThatCannotBeWrittenEndsWithExitSeven) {
    auto sim = startSim();
    // Short and long output fail at different moments: a few lines may sit in a buffer until the
    // end, while watch writes row after row. Its 400 polls at 0.05 s would take 20 s if the error
    // were not noticed on the way.
    const QStringList cases[] = {{"dump"},
                                 {"--json", "read", "all"},
                                 {"watch", "--csv", "--interval", "0.05", "--count", "400"}};
    for (const QStringList& args : cases) {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(environment(config.path()));
        // Every write to /dev/full fails with "no space left on device", which stands in for a
        // full disk without filling one.
        p->setStandardOutputFile(QStringLiteral("/dev/full"));
        p->start(cliProgram(), QStringList{"-p", sim->device()} + args);
        const Result r = finish(*p);
        EXPECT_EQ(r.code, 7) << args.join(' ').toStdString() << "\n" << r;
        EXPECT_TRUE(r.err.contains(QStringLiteral("No space left on device"))) << r;
        // The error is said once, although a buffered stream can meet it again when it is flushed
        // or closed.
        EXPECT_EQ(r.err.count(QStringLiteral("No space left on device")), 1) << r;
        // The full count in the summary would mean that watch had carried on to its end in spite
        // of the lost output.
        EXPECT_FALSE(r.err.contains(QStringLiteral("400 poll(s)"))) << r;
    }
}

TEST_F(Cli, DumpOnAFullDiskKeepsTheOldProfile) {
    auto sim = startSim();
    const QString path = config.filePath(QStringLiteral("backup.json"));
    // A good profile is written first, without the limit, because the point of the test is what
    // becomes of an existing file.
    ASSERT_EQ(on(*sim, {"dump", path}).code, 0);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray good = f.readAll();
    f.close();
    auto p = std::make_unique<QProcess>();
    p->setProcessEnvironment(environment(config.path()));
    // Files of more than 100 bytes cannot be written, as on a disk that is nearly full.
    p->setChildProcessModifier([] {
        ::signal(SIGXFSZ, SIG_IGN);
        // Past the limit the kernel sends SIGXFSZ, which would end the process; ignored, the write
        // fails with an error the program can report. Both the ignored signal and the limit
        // survive the exec that follows.
        rlimit l{};
        getrlimit(RLIMIT_FSIZE, &l);
        l.rlim_cur = 100;
        setrlimit(RLIMIT_FSIZE, &l);
    });
    p->start(cliProgram(), {"-p", sim->device(), "dump", path});
    const Result r = finish(*p);
    EXPECT_EQ(r.code, 7) << r;
    EXPECT_FALSE(r.err.contains(QStringLiteral("written to"))) << r;
    // The file must hold the same bytes as before, neither cut off at 100 nor emptied, as a file
    // opened for writing in place would be.
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), good);
    // No partly written hidden file may stay beside the profile either; QDir::Hidden is needed for
    // names that begin with a dot to be listed at all.
    EXPECT_EQ(
        QDir(config.path()).entryList({QStringLiteral(".backup*")}, QDir::Hidden | QDir::Files),
        QStringList());
    // The kept file is not just present but still usable as a profile.
    EXPECT_EQ(on(*sim, {"apply", "--dry-run", path}).code, 0);
}

// The lock files a port of this device may have (QSerialPort's lock folders).
QStringList lockFilesOf(const QString& device) {
    // The name follows the device without its folder, slashes made underscores: /dev/pts/5 becomes
    // pts_5 and its lock file LCK..pts_5. The device must begin with /dev/ for the five characters
    // to be the right ones.
    QString name = device.mid(5);  // without /dev/
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    QStringList found;
    // Which folder is used depends on the system and on what the user may write to, so each of
    // them is looked through.
    for (const char* dir : {"/var/lock", "/run/lock", "/tmp"}) {
        const QString lock = QStringLiteral("%1/LCK..%2").arg(QLatin1String(dir), name);
        if (QFileInfo::exists(lock)) {
            found << lock;
        }
    }
    return found;
}

// A pipe whose reader went away (watch | head), with SIGPIPE as a shell leaves it and as
// ignored by whoever started the program: exit 7, the summary, no complaint, nothing left held.
TEST_F(Cli, WatchAndMonitorEndWhenTheReaderOfTheirPipeIsGone) {
    auto sim = startSim();
    for (const bool ignored : {false, true}) {
        for (const QStringList& args :
             {QStringList{"watch", "--interval", "0.1"}, QStringList{"monitor"}}) {
            SCOPED_TRACE(ignored ? "SIGPIPE ignored" : "SIGPIPE as a shell leaves it");
            int fds[2];
            // O_CLOEXEC keeps the child from inheriting the read end. With a copy of its own the
            // pipe would still have a reader after the test closes its end, and the write would
            // never fail.
            ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
            const int writeEnd = fds[1];
            auto p = std::make_unique<QProcess>();
            p->setProcessEnvironment(environment(config.path()));
            // This runs in the child between fork and exec. The disposition chosen for SIGPIPE
            // survives the exec, and dup2 gives a stdout without the close-on-exec flag, so that
            // one end stays open in the program.
            p->setChildProcessModifier([writeEnd, ignored] {
                ::signal(SIGPIPE, ignored ? SIG_IGN : SIG_DFL);
                ::dup2(writeEnd, STDOUT_FILENO);
            });
            p->start(cliProgram(), QStringList{"-p", sim->device()} + args);
            // The parent's write end is closed only after the child has started, since the child
            // makes its copy from that very descriptor.
            ASSERT_TRUE(p->waitForStarted(10000));
            ::close(fds[1]);
            // The reader goes once the command runs: watch has written a row, monitor listens.
            if (args.front() == QLatin1String("watch")) {
                // A row arriving in the pipe shows that watch is polling. It is only waited for,
                // not read, and ten seconds bound the wait.
                pollfd row{fds[0], POLLIN, 0};
                EXPECT_EQ(::poll(&row, 1, 10000), 1);
            } else {
                // The module sends nothing of its own here, so monitor has nothing to print and
                // its readiness is taken from stderr. For the same reason it must notice the
                // closed pipe without a write that fails.
                EXPECT_TRUE(readUntil(*p, QProcess::StandardError, QStringLiteral("listening on"))
                                .contains(QStringLiteral("listening on")));
            }
            ::close(fds[0]);
            QElapsedTimer t;
            t.start();
            const Result r = finish(*p, 10000);
            EXPECT_LT(t.elapsed(), 5000) << r;
            // Exit 7 also under the default disposition means that the program ended by itself: a
            // process killed by SIGPIPE would have no exit code of its own and no chance to print
            // its summary.
            EXPECT_EQ(r.code, 7) << args.join(' ').toStdString() << "\n" << r;
            EXPECT_FALSE(r.err.contains(QStringLiteral("Broken pipe"))) << r;
            EXPECT_FALSE(r.err.contains(QStringLiteral("output failed"))) << r;
            if (args.front() == QLatin1String("watch")) {
                EXPECT_TRUE(r.err.contains(QStringLiteral("poll(s), 0 missed"))) << r;
            }
            // A lock file left behind would tell other programs that the port is still in use.
            EXPECT_EQ(lockFilesOf(sim->device()), QStringList()) << r;
        }
    }
    // The port can be opened again after all four runs, which a process still holding it would
    // prevent.
    EXPECT_EQ(on(*sim, words("read temperature")).code, 0);
}

// A plain read into a pipe nobody reads any more ends as the other commands do.
TEST_F(Cli, AReadIntoAPipeWhoseReaderIsGoneSaysNothing) {
    auto sim = startSim();
    int fds[2];
    // The read end is closed before the program even starts, so already its first write to stdout
    // meets a pipe without a reader, and the result does not depend on timing.
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    ::close(fds[0]);
    const int writeEnd = fds[1];
    auto p = std::make_unique<QProcess>();
    p->setProcessEnvironment(environment(config.path()));
    p->setChildProcessModifier([writeEnd] {
        ::signal(SIGPIPE, SIG_DFL);
        ::dup2(writeEnd, STDOUT_FILENO);
    });
    p->start(cliProgram(), QStringList{"-p", sim->device(), "read", "temperature"});
    ASSERT_TRUE(p->waitForStarted(10000));
    ::close(fds[1]);
    const Result r = finish(*p, 10000);
    // The value was read but could not be delivered, so this is no success; the code is the same 7
    // as for watch and monitor.
    EXPECT_EQ(r.code, 7) << r;
    EXPECT_FALSE(r.err.contains(QStringLiteral("output failed"))) << r;
    EXPECT_EQ(lockFilesOf(sim->device()), QStringList()) << r;
}

// Opening a FIFO waits for the other side, so both apply, which reads the file, and dump, which
// writes it, must check its kind beforehand. The refusal comes before any request to the module.
TEST_F(Cli, AFifoIsNoProfileAndIsRefusedAtOnce) {
    auto sim = startSim();
    const QString fifo = config.filePath(QStringLiteral("profile.fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QElapsedTimer t;
    t.start();
    // One timer spans both commands: if either waited on the FIFO, the limit below would be
    // passed.
    for (const char* command : {"apply", "dump"}) {
        const Result r = on(*sim, {command, fifo});
        EXPECT_EQ(r.code, 1) << r;
        EXPECT_TRUE(r.err.contains(QStringLiteral("not a regular file"))) << r;
    }
    EXPECT_LT(t.elapsed(), 10000);
    EXPECT_EQ(sim->requestsSeen(), 0);
}

TEST_F(Cli, CtrlCEndsACommandWaitingForAReply) {
    auto sim = startSim({QStringLiteral("--no-reply")});
    // The timeout of 30 s is far longer than the 3 s allowed below, so an end within that time can
    // only come from the signal and not from a reply given up on.
    auto p = start({"-p", sim->device(), "--timeout", "30000", "read", "temperature"});
    // Once the request is out, it waits for the reply.
    ASSERT_TRUE(waitUntil([&] { return sim->requestsSeen() > 0; })) << sim->log().toStdString();
    ::kill(static_cast<pid_t>(p->processId()), SIGINT);
    QElapsedTimer t;
    t.start();
    const Result r = finish(*p, 20000);
    EXPECT_LT(t.elapsed(), 3000) << r;
    EXPECT_NE(r.code, 0) << r;
}

// A new station that another module of the bus answers at already is refused before anything
// is written: two modules at one station answer over each other.
TEST_F(Cli, ANewStationTakenOnTheBusIsRefusedBeforeWriting) {
    // The module under test is at station 3, and --also 9 lets a second station answer on the same
    // line.
    auto sim = startSim(words("--address 3 --also 9"));
    const QString profile = config.filePath(QStringLiteral("station9.json"));
    QFile f(profile);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(R"({"settings": {"address": 9}})");
    f.close();
    // Without --restart the station comes into force at the next power-up: refused alike.
    for (const QStringList& args :
         {words("-a 3 set address=9 --restart"), words("-a 3 set address=9"),
          words("-a 3 set address=9 offset=1.0"), QStringList{"-a", "3", "apply", profile},
          QStringList{"-a", "3", "apply", "--dry-run", profile}}) {
        // Exit 1 and a single message for all five forms. The command with offset=1.0 must not
        // store the offset either, and the dry run refuses just as the real one would.
        const Result r = on(*sim, args);
        EXPECT_EQ(r.code, 1) << r;
        EXPECT_EQ(r.err.count(QStringLiteral("two modules would share station 9")), 1) << r;
    }
    // Function 06 to station 3 would be a write. Asking whether station 9 is taken needs requests
    // of its own, so the test cannot simply demand an untouched line.
    EXPECT_FALSE(sim->log().contains(QStringLiteral("RX 03 06"))) << "a write went out";
    // With --force the station is stored but not yet in force, so the next command still finds the
    // module at 3.
    const Result forced = on(*sim, words("-a 3 set address=9 --force"));
    EXPECT_EQ(forced.code, 0) << forced;
    EXPECT_TRUE(forced.err.contains(QStringLiteral("in force once the module restarts"))) << forced;
    // A free station passes the same check, and it replaces the stored 9: after the restart the
    // module answers at 5.
    const Result free = on(*sim, words("-a 3 set address=5 --restart"));
    EXPECT_EQ(free.code, 0) << free;
    EXPECT_EQ(on(*sim, words("-a 5 read address")).code, 0);
}

// A module that a commissioning run leaves before its new station was written still answers
// where it was found: its row names that station and those line settings, not the ones it was
// to get.
TEST_F(Cli, ACommissioningRowEndedBeforeTheStationWasWrittenNamesWhereTheModuleIs) {
    struct Case {
        const char* name;
        const char* sim;
        const char* settings;  // the profile's
        bool interrupt;        // Ctrl-C while the profile is written
        const char* result;    // the row's, its start
    };
    // In the first case each reply is delayed by 150 ms, so that the interrupt falls while the
    // profile is still being written. In the second the station to be given, 10, is already
    // answered by another module, and the run fails by itself.
    const Case cases[] = {
        {"interrupted", "--delay 150", R"({"baud": 19200, "parity": "even", "sensor": "K",
          "offset": 1.5, "led": "mode1"})",
         true, "interrupted at apply: settings partly written"},
        {"station taken", "--also 10", R"({"sensor": "K"})", false,
         "\"failed at address: another module answers at station 10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto sim = startSim(words(c.sim));
        const QString profile = config.filePath(QStringLiteral("plant.json"));
        const QString report = config.filePath(QStringLiteral("%1.csv").arg(c.name));
        QFile f(profile);
        // Both cases use the same profile path, so the file is truncated; the rest of a longer
        // profile would otherwise stay behind the shorter one.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray(R"({"settings": )") + c.settings + "}");
        f.close();
        // One module is to be moved from station 1 to station 10. Both cases stop before that
        // happens, so the row must still say 1.
        auto p = start({"-p", sim->device(), "--timeout", "1000", "commission", profile,
                        "--first-address", "10", "--count", "1", "--report", report});
        if (c.interrupt) {
            EXPECT_TRUE(
                readUntil(*p, QProcess::StandardError, QStringLiteral("writing the profile"))
                    .contains(QStringLiteral("writing the profile")));
            ::kill(static_cast<pid_t>(p->processId()), SIGINT);
        }
        const Result r = finish(*p, 30000);
        EXPECT_TRUE(r.out.contains(QRegularExpression(QStringLiteral("station 1  9600 8N1")))) << r;
        QFile rows(report);
        ASSERT_TRUE(rows.open(QIODevice::ReadOnly)) << r;
        const QStringList lines =
            QString::fromUtf8(rows.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // The report holds its heading and exactly one row, so a run that was cut short still
        // leaves a record of the module it had begun with.
        ASSERT_EQ(lines.size(), 2) << r;
        const QStringList cells = lines[1].split(QLatin1Char(','));
        ASSERT_GE(cells.size(), 11) << lines[1].toStdString();
        // Cells 3 to 6 are the station and the line settings. In the interrupted case 19200 and
        // even parity may already be stored, but without a restart they are not in force, so the
        // row must still read 1, 9600, none, 1.
        EXPECT_EQ(cells.mid(3, 4), QStringList({"1", "9600", "none", "1"}))
            << lines[1].toStdString();
        // The result is the last part of the row and may contain commas itself, quoted as CSV
        // asks. The split has cut it apart there, so the pieces from cell 10 on are joined again;
        // the expected text of the second case begins with that quotation mark.
        EXPECT_TRUE(cells.mid(10).join(QLatin1Char(',')).startsWith(QString::fromUtf8(c.result)))
            << lines[1].toStdString();
    }
}

// 1.5 stop bits: no PC line runs at them with 8 data bits. set, apply (its dry run too) and
// restart refuse them the same way before anything is written, unless --force.
TEST_F(Cli, OnePointFiveStopBitsAreRefusedAlikeEverywhere) {
    auto sim = startSim();
    const QString profile = config.filePath(QStringLiteral("stop15.json"));
    QFile f(profile);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(R"({"settings": {"stop-bits": 1.5}})");
    f.close();
    const QString why = QStringLiteral(
        "no PC line runs at 1.5 stop bits: the module could not be reached after its restart");
    // A plain set without a restart is refused as well, since the value would otherwise wait in
    // the module and cut it off at its next power-up.
    for (const QStringList& args :
         {words("set stop-bits=1.5"), words("set stop-bits=1.5 --restart"),
          QStringList{"apply", profile}, QStringList{"apply", "--dry-run", profile}}) {
        const Result r = on(*sim, args);
        EXPECT_EQ(r.code, 1) << r;
        EXPECT_EQ(r.err.count(why), 1) << r;
    }
    EXPECT_FALSE(sim->log().contains(QStringLiteral("RX 01 06"))) << "a write went out";
    // Forced, the value is stored and the command succeeds, because no restart was asked for. This
    // also prepares the next step: restart now finds 1.5 stop bits waiting in the module.
    ASSERT_EQ(on(*sim, words("set stop-bits=1.5 --force")).code, 0);
    // Restart takes no stop bits on its command line, so it has to read what is stored to know
    // that the module would go out of reach.
    const Result restart = on(*sim, words("restart"));
    EXPECT_EQ(restart.code, 1) << restart;
    EXPECT_EQ(restart.err.count(why), 1) << restart;
    // Forced, the restart is sent, and not claimed.
    const Result forced = on(*sim, words("--json restart --force"));
    // Exit 3 is honest here: the restart went out, but no reply can confirm it, and the JSON
    // therefore gives "restarted" as false.
    EXPECT_EQ(forced.code, 3) << forced;
    EXPECT_FALSE(json(forced).value("restarted").toBool()) << forced;
    EXPECT_FALSE(forced.err.contains(QStringLiteral("restarted"))) << forced;
}

TEST_F(Cli, ARestartThatDoesNotFindTheModuleIsNoSuccess) {
    // Its restart is echoed and not done: it stays at 9600 though 19200 is stored.
    auto sim = startSim(words("--stuck 0x0025"));
    // Storing the rate works, as the restart register alone is stuck. The module goes on answering
    // at 9600, so the commands below still reach it with the default options.
    ASSERT_EQ(on(*sim, words("set baud=19200")).code, 0);
    for (const QStringList& args : {words("restart"), words("set offset=1 baud=19200 --restart")}) {
        const Result r = on(*sim, args);
        // The echo of the restart proves only that the request arrived. Success needs an answer at
        // the new settings, so both ways of restarting end with 3.
        EXPECT_EQ(r.code, 3) << r;
        EXPECT_FALSE(r.out.contains(QStringLiteral("restarted"))) << r;
        // The message names 19200 8N1, where the module was looked for, and not the 9600 at which
        // it still is. One occurrence means that repeated tries do not each report.
        EXPECT_EQ(r.err.count(QStringLiteral("the restart was sent, but the module does not "
                                             "answer at station 1 at 19200 8N1")),
                  1)
            << r;
    }
}

}  // namespace
