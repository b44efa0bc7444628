// SPDX-License-Identifier: GPL-3.0-or-later
// CSV that spreadsheets take, end to end: watch's log and the commissioning report, in the
// plain form and for Excel under a locale with decimal commas.
#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>

#include "tests/support/process_fixture.h"

namespace {

using namespace e2e;
using Spreadsheet = ProcessTest;

// Runs the program against a simulated module and checks the bytes of the CSV files it leaves. One
// test covers watch, with two runs appending to one log; the other covers commission, with a
// report in the plain form and one for Excel. Files are read here as raw bytes because the
// byte-order mark is part of what is checked. An unreadable file gives an empty array, which then
// fails the header check of the caller.
QByteArray contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// U+FEFF encoded in UTF-8, three bytes.
const QByteArray kBom("\xEF\xBB\xBF");

TEST_F(Spreadsheet, WatchForExcelTakesTheLocalesMarksAndAppendsUnderItsHeader) {
    auto sim = startSim(words("--temp 21.5"));
    const QString log = config.filePath(QStringLiteral("night.csv"));
    const QStringList args{QStringLiteral("-p"),        sim->device(),
                           QStringLiteral("watch"),     QStringLiteral("temperature"),
                           QStringLiteral("--count"),   QStringLiteral("1"),
                           QStringLiteral("--csv-for"), QStringLiteral("excel"),
                           QStringLiteral("--output"),  log};
    // Both runs write to the same log, so the second meets a file that already has its header and
    // its byte-order mark.
    for (int run = 0; run < 2; ++run) {
        // The loop counter is also called run and hides the fixture's method, hence this->.
        const Result r = this->run(args, "de_DE.UTF-8");
        ASSERT_EQ(r.code, 0) << r;
    }
    const QByteArray text = contents(log);
    ASSERT_TRUE(text.startsWith(kBom + "time;temperature (°C);status\n")) << text.toStdString();
    // Appending must not repeat the mark: in the middle of a file it would become part of a cell.
    EXPECT_EQ(text.count(kBom), 1) << "one byte-order mark, at the start";
    const QStringList rows = QString::fromUtf8(text.mid(kBom.size())).split(QLatin1Char('\n'));
    ASSERT_EQ(rows.size(), 4) << text.toStdString();  // header, two rows, the last line break
    // Under the German locale the comma is the decimal mark in both places, before the
    // milliseconds and in 21,5, so cells are parted by semicolons.
    const QRegularExpression row(
        QStringLiteral(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3};21,5;ok$)"));
    EXPECT_TRUE(row.match(rows[1]).hasMatch()) << rows[1].toStdString();
    EXPECT_TRUE(row.match(rows[2]).hasMatch()) << rows[2].toStdString();

    // Under an English locale Excel takes commas and points, as the plain form has them (the
    // byte-order mark is checked in the file above: the output here is read as UTF-8 text,
    // which drops it).
    const Result english = run(
        {QStringLiteral("-p"), sim->device(), QStringLiteral("watch"), QStringLiteral("--count"),
         QStringLiteral("1"), QStringLiteral("--csv-for"), QStringLiteral("excel")},
        "en_US.UTF-8");
    ASSERT_EQ(english.code, 0) << english;
    EXPECT_TRUE(english.out.startsWith(QStringLiteral("time,temperature (°C),status\n")))
        << english;
    EXPECT_TRUE(english.out.contains(QStringLiteral(",21.5,ok"))) << english;

    // A program name that is not known is refused with the accepted ones listed, not quietly
    // written in the plain form.
    const Result bad = on(*sim, words("watch --csv-for calc --count 1"));
    EXPECT_EQ(bad.code, 1) << bad;
    EXPECT_TRUE(
        bad.err.contains(QStringLiteral("--csv-for: 'calc' is not accepted (accepted: "
                                        "excel)")))
        << bad;
}

// One form of the report: the locale and options that ask for it, and the header, row and time
// pattern that must come out. The first character of row doubles as the separator when the line is
// taken apart.
struct ReportCase {
    const char* name;
    const char* lang;
    QStringList extra;
    QByteArray header;
    const char* row;  // after the time stamp, which is local
    const char* time;
};

TEST_F(Spreadsheet, TheCommissioningReportHasLocalTimesAndCountsModulesFromOne) {
    const QString profile = config.filePath(QStringLiteral("plant.json"));
    QFile f(profile);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The two settings that commissioning is to write; both come back as cells of the report, with
    // the offset in the decimal mark of its form.
    f.write(R"({"settings": {"sensor": "K", "offset": 1.5}})");
    f.close();
    // The temperature cell follows from the inputs: the simulator stands at 25.0 and the profile
    // sets an offset of 1.5, so 26.5 is read, or 26,5 for Excel.
    const ReportCase cases[] = {
        {"plain",
         "C",
         {},
         "time,module,ID,address,rate,parity,stop bits,sensor,offset,temperature,result\n",
         ",1,4097,10,9600,none,1,K,1.5,26.5,done",
         R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}$)"},
        {"excel",
         "de_DE.UTF-8",
         {QStringLiteral("--csv-for"), QStringLiteral("excel")},
         kBom + "time;module;ID;address;rate;parity;stop bits;sensor;offset;temperature;result\n",
         ";1;4097;10;9600;none;1;K;1,5;26,5;done",
         R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3}$)"},
    };
    for (const ReportCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Commissioning changes the module's settings, so a new simulator gives the second case
        // the same starting point as the first.
        auto sim = startSim(words("--temp 25.0 --id 4097"));
        // The report is named after the case, so neither form is written into the file of the
        // other.
        const QString report = config.filePath(QStringLiteral("%1.csv").arg(c.name));
        const Result r =
            run(QStringList{QStringLiteral("-p"), sim->device(), QStringLiteral("commission"),
                            profile, QStringLiteral("--first-address"), QStringLiteral("10"),
                            QStringLiteral("--count"), QStringLiteral("1"),
                            QStringLiteral("--report"), report} +
                    c.extra,
                c.lang);
        ASSERT_EQ(r.code, 0) << r;
        EXPECT_TRUE(r.err.contains(QStringLiteral("module 1: connect it"))) << r;
        EXPECT_TRUE(r.err.contains(QStringLiteral("module 1, ID 4097: found"))) << r;
        EXPECT_TRUE(r.out.startsWith(QStringLiteral("module 1  ID 4097  station 10"))) << r;
        EXPECT_FALSE(r.err.contains(QStringLiteral("module 0"))) << r;
        const QByteArray text = contents(report);
        ASSERT_TRUE(text.startsWith(c.header)) << text.toStdString();
        // What follows the header is the single row; trimming takes off its line end, so it can be
        // compared as a whole.
        const QString row = QString::fromUtf8(text.mid(c.header.size())).trimmed();
        // The time stamp ends at the first separator. This works in both forms because the mark
        // before the milliseconds is never the separator: a point where commas part the cells, a
        // comma where semicolons do.
        const qsizetype timeEnd = row.indexOf(QString::fromUtf8(c.row).left(1));
        EXPECT_TRUE(
            QRegularExpression(QString::fromLatin1(c.time)).match(row.left(timeEnd)).hasMatch())
            << row.toStdString();
        EXPECT_EQ(row.mid(timeEnd), QString::fromUtf8(c.row)) << row.toStdString();
    }
    auto sim = startSim();
    // The first line asks for a CSV form without a report to apply it to, the second names an
    // unknown program along with a report.
    for (const char* refused : {"--csv-for excel", "--csv-for calc --report r.csv"}) {
        const Result r =
            on(*sim, QStringList{QStringLiteral("commission"), profile,
                                 QStringLiteral("--first-address"), QStringLiteral("10")} +
                         words(refused));
        EXPECT_EQ(r.code, 1) << r;
        EXPECT_TRUE(r.err.contains(QStringLiteral("--csv-for"))) << r;
        // The refusal comes before anything is sent, so a wrong option cannot leave a module half
        // set up.
        EXPECT_EQ(sim->requestsSeen(), 0) << r;
    }
}

}  // namespace
