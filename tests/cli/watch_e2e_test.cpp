// SPDX-License-Identifier: GPL-3.0-or-later
// watch on a bus of virtual modules: the logs as a spreadsheet or a script reads them.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStandardPaths>

#include "tests/support/process_fixture.h"

namespace {

using namespace e2e;
using Cli = ProcessTest;

// The file as Python's csv module reads it: one list of fields per row.
QJsonArray readCsv(const QString& path) {
    // With newline='' the csv module sees line breaks as they are in the file, and strict=True
    // makes malformed quoting an error, which ends the script with a non-zero exit code. The path
    // follows the script text and arrives as sys.argv[1].
    QProcess p;
    p.start(QStringLiteral("python3"),
            {QStringLiteral("-c"),
             QStringLiteral("import csv, json, sys\n"
                            "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                            "    print(json.dumps(list(csv.reader(f, strict=True))))\n"),
             path});
    p.waitForFinished(20000);
    // ASSERT macros cannot stand in a function that returns a value, so a failure is only recorded
    // here. The output is then no valid JSON, the array comes back empty, and the caller's check
    // of the row count stops the test.
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(p.readAllStandardOutput()).array();
}

// Python's reader yields strings only, so toString loses nothing; an empty cell stays an empty
// string and keeps its place in the list.
QStringList fields(const QJsonValue& row) {
    QStringList out;
    for (const auto& v : row.toArray()) {
        out << v.toString();
    }
    return out;
}

// A local time stamp as spreadsheets read it, within the run.
void expectLocalTime(const QString& text, const QDateTime& from, const QDateTime& to) {
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}$"))
            .match(text)
            .hasMatch())
        << text.toStdString();
    // The text names no zone and is parsed as local time, which is what makes it comparable with
    // the clock readings of the test.
    const QDateTime t = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    EXPECT_TRUE(t.isValid()) << text.toStdString();
    // The lower bound leaves one millisecond of slack; the upper one is taken after the run and
    // needs none.
    EXPECT_GE(t, from.addMSecs(-1)) << text.toStdString();
    EXPECT_LE(t, to) << text.toStdString();
}

class Watch : public Cli {};

TEST_F(Watch, ABusLogIsAColumnPerStationAndParameterAndAppends) {
    // Checked first, so that a machine without Python fails with this hint and not with an empty
    // table further down.
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty())
        << "python3 (scripts/setup-deps) reads the CSV back";
    // One simulator answers for stations 3 and 9. Nothing answers for station 12, which the runs
    // below also poll.
    auto sim = startSim(words("--address 3 --also 9 --temp 21.5 --id 4097"));
    const QString file = config.filePath(QStringLiteral("bus.csv"));
    // Station 12 costs a timeout in each poll, so the timeout is short and there are no retries.
    // The list ends with --count so that each run can add its own number.
    const QStringList args{QStringLiteral("-p"),
                           sim->device(),
                           QStringLiteral("-a"),
                           QStringLiteral("3,9,12"),
                           QStringLiteral("--timeout"),
                           QStringLiteral("100"),
                           QStringLiteral("--retries"),
                           QStringLiteral("0"),
                           QStringLiteral("watch"),
                           QStringLiteral("temperature"),
                           QStringLiteral("address"),
                           QStringLiteral("id"),
                           QStringLiteral("--csv"),
                           QStringLiteral("--interval"),
                           QStringLiteral("0.2"),
                           QStringLiteral("--output"),
                           file,
                           QStringLiteral("--count")};
    const QDateTime from = QDateTime::currentDateTime();
    const Result first = run(args + QStringList{QStringLiteral("3")});
    ASSERT_EQ(first.code, 0) << first;
    EXPECT_TRUE(first.out.isEmpty()) << "rows go to the file: " << first;
    // Misses are counted by poll and not by parameter: three polls of three parameters give 3, not
    // 9.
    EXPECT_TRUE(first.err.contains(QStringLiteral("station 12 missed 3"))) << first;
    const Result second = run(args + QStringList{QStringLiteral("2")});
    ASSERT_EQ(second.code, 0) << second;
    const QDateTime to = QDateTime::currentDateTime();

    const QJsonArray rows = readCsv(file);
    // The six rows are one header, three rows of the first run and two of the second.
    ASSERT_EQ(rows.size(), 6) << "one header, then a row per poll of both runs";
    EXPECT_EQ(
        fields(rows[0]),
        QStringList({"time", "station 3 temperature (°C)", "station 3 address", "station 3 id",
                     "station 3 status", "station 9 temperature (°C)", "station 9 address",
                     "station 9 id", "station 9 status", "station 12 temperature (°C)",
                     "station 12 address", "station 12 id", "station 12 status"}));
    // Carried from row to row across both runs, so appended rows must not be earlier than those
    // already in the file.
    QDateTime previous = from;
    for (int i = 1; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        const QStringList row = fields(rows[i]);
        // Thirteen cells: the time, then three values and a status for each of three stations.
        ASSERT_EQ(row.size(), 13);
        expectLocalTime(row[0], from, to);
        const QDateTime t =
            QDateTime::fromString(row[0], QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
        EXPECT_GE(t, previous);
        previous = t;
        EXPECT_EQ(row.mid(1, 4), QStringList({"21.5", "3", "4097", "ok"}));
        // Station 9 reports its own address and the id 4098, one above the 4097 of station 3, so
        // values put under the wrong station would show.
        EXPECT_EQ(row.mid(5, 4), QStringList({"21.5", "9", "4098", "ok"}));
        // A silent station leaves its cells empty but still takes up its columns; otherwise the
        // rows would no longer fit the header.
        EXPECT_EQ(row.mid(9, 4), QStringList({"", "", "", "no reply"}));
    }
}

TEST_F(Watch, TimeFormsAndStatusWordsHoldUnderAChineseLocale) {
    auto sim = startSim(words("--address 3 --temp 20.0"));
    const QStringList bus{QStringLiteral("-p"),        sim->device(),
                          QStringLiteral("-a"),        QStringLiteral("3,12"),
                          QStringLiteral("--timeout"), QStringLiteral("100"),
                          QStringLiteral("--retries"), QStringLiteral("0")};

    // JSON Lines: an object per poll, ISO 8601 time stamps.
    const Result json = run(bus + words("--json watch --interval 0 --count 4"), "zh_CN.UTF-8");
    ASSERT_EQ(json.code, 0) << json;
    const QStringList lines = json.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 4) << json;
    for (const QString& line : lines) {
        const QJsonObject o = QJsonDocument::fromJson(line.toUtf8()).object();
        EXPECT_TRUE(
            QRegularExpression(
                QStringLiteral(
                    "^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}[+-]\\d\\d:\\d\\d$"))
                .match(o.value("time").toString())
                .hasMatch())
            << line.toStdString();
        const QJsonArray stations = o.value("stations").toArray();
        ASSERT_EQ(stations.size(), 2) << line.toStdString();
        // Whole objects are compared, so an extra key fails too. JSON has one number type, and
        // 20.0 equals 20.
        EXPECT_EQ(stations[0].toObject(),
                  QJsonObject({{"station", 3}, {"status", "ok"}, {"temperature", 20}}));
        // A station that missed has no temperature key at all, rather than one with null or an
        // empty text.
        EXPECT_EQ(stations[1].toObject(), QJsonObject({{"station", 12}, {"status", "no reply"}}));
    }

    // A row per reading, seconds since 1970.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const Result epoch = run(bus + words("watch --csv --long --time epoch --count 1 temperature "
                                         "sensor"),
                             "zh_CN.UTF-8");
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    ASSERT_EQ(epoch.code, 0) << epoch;
    const QStringList rows = epoch.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The header and two stations with two parameters each: 1 + 2 × 2 = 5 lines. A missed station
    // still gets a row for each parameter asked for.
    ASSERT_EQ(rows.size(), 5) << epoch;
    EXPECT_EQ(rows[0], "time,station,parameter,value,unit,status");
    // The unit belongs to a value: it is empty for a sensor type, which has none, and for a
    // temperature that was not read.
    const QStringList expected[] = {{"3", "temperature", "20.0", "°C", "ok"},
                                    {"3", "sensor", "PT100", "", "ok"},
                                    {"12", "temperature", "", "", "no reply"},
                                    {"12", "sensor", "", "", "no reply"}};
    for (int i = 1; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].toStdString());
        // A plain split is enough here because none of the expected cells holds a comma or a
        // quote.
        const QStringList cells = rows[i].split(QLatin1Char(','));
        ASSERT_EQ(cells.size(), 6);
        ASSERT_TRUE(
            QRegularExpression(QStringLiteral("^\\d{10}\\.\\d{3}$")).match(cells[0]).hasMatch());
        // Seconds with three decimals are mostly not exact in a double, so the product can fall
        // just below the whole millisecond; a bare cast would then lose one.
        const auto ms = static_cast<qint64>(std::llround(cells[0].toDouble() * 1000));
        EXPECT_GE(ms, before - 1);
        EXPECT_LE(ms, after);
        // Row 0 is the header, so the expected rows lag by one.
        EXPECT_EQ(cells.mid(1), expected[i - 1]);
    }
    EXPECT_TRUE(epoch.err.contains(QStringLiteral("站"))) << "messages stay Chinese: " << epoch;
    // The summary's parts are set apart with Chinese punctuation.
    EXPECT_TRUE(epoch.err.contains(QStringLiteral("；站地址 3 temperature 最小 20 平均 20.00")))
        << epoch;
    // The ASCII semicolon is looked for in the messages only; its full-width counterpart, checked
    // above, is a different character.
    EXPECT_FALSE(epoch.err.contains(QLatin1Char(';'))) << epoch;
}

TEST_F(Watch, ACutRunKeepsEveryRowWritten) {
    auto sim = startSim();
    const QString file = config.filePath(QStringLiteral("night.csv"));
    // Without --count the run goes on until it is killed, so the kill lands in the middle of its
    // work.
    auto watch = start({QStringLiteral("-p"), sim->device(), QStringLiteral("watch"),
                        QStringLiteral("--csv"), QStringLiteral("--interval"),
                        QStringLiteral("0.1"), QStringLiteral("--output"), file});
    QFile f(file);
    // The log may not exist yet when the first look is taken, so a failed open only means another
    // try. Four line ends are the header and three rows.
    waitUntil([&f] {
        bool four = false;
        if (f.open(QIODevice::ReadOnly)) {
            four = f.readAll().count('\n') >= 4;
            f.close();
        }
        return four;
    });
    ::kill(static_cast<pid_t>(watch->processId()), SIGKILL);
    // SIGKILL cannot be caught, so the program gets no chance to flush on its way out. Whatever is
    // in the file had already been handed to the system while it ran.
    finish(*watch, 10000);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    // This is the check for a cut row: a complete one ends in a line break, and text still missing
    // its end would be the half row that is not allowed.
    ASSERT_TRUE(text.endsWith('\n')) << "a row cut in half: " << text.toStdString();
    const QList<QByteArray> lines = text.trimmed().split('\n');
    ASSERT_GE(lines.size(), 4) << text.toStdString();
    EXPECT_EQ(lines[0], "time,temperature (°C),status");
    for (int i = 1; i < lines.size(); ++i) {
        // The whole tail of the row is checked, so a row that lost its middle but kept its line
        // break is noticed as well.
        EXPECT_TRUE(lines[i].endsWith(",25.0,ok")) << lines[i].toStdString();
    }
}

// A log on a disk that fills up keeps whole rows only, so the next run's rows start on a line
// of their own.
TEST_F(Watch, AFullDiskLeavesNoHalfRowForTheNextRun) {
    auto sim = startSim();
    const QString file = config.filePath(QStringLiteral("full.csv"));
    const QStringList args{QStringLiteral("-p"),         sim->device(),
                           QStringLiteral("watch"),      QStringLiteral("--csv"),
                           QStringLiteral("--interval"), QStringLiteral("0"),
                           QStringLiteral("--output"),   file};
    // Files of more than 200 bytes cannot be written: a header and five rows of 32 bytes fit.
    auto full = start(args, "C", [] {
        ::signal(SIGXFSZ, SIG_IGN);
        // With SIGXFSZ ignored, as set just above, a write beyond the limit fails with EFBIG; left
        // at its default the signal would end the process before it could report anything.
        rlimit l{};
        getrlimit(RLIMIT_FSIZE, &l);
        // Only the soft limit is lowered; the hard one is passed back as getrlimit returned it.
        l.rlim_cur = 200;
        setrlimit(RLIMIT_FSIZE, &l);
    });
    // The run has no --count, so it is the failing write that ends it, with exit code 7 and the
    // system's own error text.
    const Result r = finish(*full, 20000);
    EXPECT_EQ(r.code, 7) << r;
    EXPECT_TRUE(r.err.contains(QStringLiteral("File too large"))) << r;
    // The same command without the limit, so this run can append to the file that the first one
    // left.
    const Result next = run(args + QStringList{QStringLiteral("--count"), QStringLiteral("2")});
    ASSERT_EQ(next.code, 0) << next;
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().split('\n');
    // The header takes 30 bytes, as the degree sign has two in UTF-8, and five rows of 32 bring
    // the file to 190. A sixth would need 222, so at most 10 of its bytes fit below 200. Were
    // those left behind, the first row of the next run would continue them and the count or the
    // pattern below would fail.
    ASSERT_EQ(lines.size(), 1 + 5 + 2 + 1) << "header, rows of both runs, the last line's end";
    EXPECT_EQ(lines.front(), "time,temperature (°C),status");
    // The last element is the empty text after the final line break, so the loop stops short of
    // it.
    for (qsizetype i = 1; i + 1 < lines.size(); ++i) {
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d "
                                                      "\\d\\d:\\d\\d:\\d\\d\\.\\d{3},"
                                                      "25\\.0,ok$"))
                        .match(QString::fromUtf8(lines[i]))
                        .hasMatch())
            << lines[i].toStdString();
    }
    EXPECT_TRUE(lines.back().isEmpty());
}

// Rows are appended only under the header of their own columns; a run of other columns is
// refused before it polls when its header is known without the module, else before it writes.
TEST_F(Watch, RowsAreAppendedOnlyUnderTheirOwnHeader) {
    auto sim = startSim(words("--address 3 --also 9"));
    const QString file = config.filePath(QStringLiteral("log.csv"));
    // Appends the device and the log file to any command line, so every run in this test goes to
    // the same file.
    auto watch = [&](const QString& line) {
        return run(words(line) + QStringList{QStringLiteral("-p"), sim->device(),
                                             QStringLiteral("--output"), file});
    };
    ASSERT_EQ(watch(QStringLiteral("-a 3 watch --csv --count 1 --interval 0")).code, 0);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The header and one row; the refused runs must leave exactly these bytes.
    const QByteArray before = f.readAll();
    f.close();
    // A run that has to be refused: its command line, the header it would have written, and
    // whether requests reach the module before the refusal.
    struct Case {
        const char* args;
        const char* header;  // this run's
        bool polls;          // whether it reads before it can tell
    };
    // The first three headers follow from the command line alone, so these runs must not reach the
    // module. They differ from the log by a column, by a second station and by the long form.
    const Case refused[] = {
        {"-a 3 watch temperature address --csv --count 1", "time,temperature (°C),address,status",
         false},
        {"-a 3,9 watch --csv --count 1",
         "time,station 3 temperature (°C),station 3 status,station 9 temperature (°C),station 9 "
         "status",
         false},
        {"-a 3 watch --csv --long --count 1", "time,station,parameter,value,unit,status", false},
        {"-a 3 watch resistance --csv --count 1", "time,resistance (Ω),status", true},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.args);
        // The simulator serves the whole test, so its count is compared with the one before this
        // run and not with zero.
        const int seen = sim->requestsSeen(3);
        const Result r = watch(QString::fromUtf8(c.args));
        EXPECT_EQ(r.code, 1) << r;
        // The message has to quote both headers, the one in the file here and the run's own next,
        // so the user can see how they differ.
        EXPECT_TRUE(r.err.contains(QStringLiteral("'time,temperature (°C),status'"))) << r;
        EXPECT_TRUE(r.err.contains(QStringLiteral("'%1'").arg(QString::fromUtf8(c.header)))) << r;
        EXPECT_EQ(sim->requestsSeen(3) > seen, c.polls) << r;
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // The whole content is compared, not only the number of rows: neither a changed header nor
        // a stray byte may get in.
        EXPECT_EQ(f.readAll(), before);
        f.close();
    }
    // Naming temperature gives the same header as the first run, which named nothing, so this one
    // may append. What counts is the header, not the wording of the command.
    ASSERT_EQ(watch(QStringLiteral("-a 3 watch temperature --csv --count 2 --interval 0")).code, 0);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // One header, one row of the first run and two of this one.
    EXPECT_EQ(f.readAll().count('\n'), 4);
}

}  // namespace
