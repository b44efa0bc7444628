// SPDX-License-Identifier: GPL-3.0-or-later
// Output that cannot be written: results on a failing stream, files replaced on a full disk,
// the commissioning report row by row.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <sstream>
#include <streambuf>

#include "cli/atomicfile.h"
#include "cli/commissionreport.h"
#include "cli/output.h"

namespace {

// A stream that takes limit bytes and then fails like a full disk.
class FullBuf : public std::streambuf {
  public:
    // No put area is set, so the stream hands over each character through overflow() and the limit
    // holds to the byte.
    explicit FullBuf(std::size_t limit) : limit_(limit) {}
    std::string taken;

  protected:
    int overflow(int c) override {
        // Called with eof there is no character to store; any value but eof reports success.
        if (c == traits_type::eof()) {
            return 0;
        }
        if (taken.size() >= limit_) {
            // Set as a failing write() would set it, since the test expects the reason kept by
            // Output to be the text of this error.
            errno = ENOSPC;
            // Returning eof makes the ostream set its badbit, which is how the writer learns of
            // the failure.
            return traits_type::eof();
        }
        taken.push_back(static_cast<char>(c));
        return c;
    }

  private:
    std::size_t limit_;
};

// The limit of 10 bytes lets the first result through and cuts the second, 23 characters long,
// part way.
TEST(OutputFailure, IsKeptWithItsReasonAndNothingMoreIsWritten) {
    FullBuf buf(10);
    std::ostream out(&buf);
    std::ostringstream err;
    Output o(out, err);
    o.result(QStringLiteral("12345"));
    EXPECT_FALSE(o.failed());
    o.result(QStringLiteral("a row cut in the middle"));
    EXPECT_TRUE(o.failed());
    EXPECT_TRUE(o.closed());
    EXPECT_EQ(o.failure(), QString::fromLocal8Bit(std::strerror(ENOSPC)));
    const std::string before = buf.taken;
    o.resultJson(QJsonValue(1));
    EXPECT_EQ(buf.taken, before);
}

TEST(OutputFailure, AReaderGoneFromAPipeIsSeenBeforeTheNextWrite) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::ostringstream out, err;
    // Results go to a string stream that cannot fail, so only the watched descriptor can show that
    // the reader has gone. Nothing is written to the pipe, so no SIGPIPE arises either.
    Output o(out, err, fds[1]);
    EXPECT_FALSE(o.closed());
    ::close(fds[0]);
    EXPECT_TRUE(o.closed());
    ::close(fds[1]);
}

// Files no larger than limit bytes can be written while it is set, as on a nearly full disk.
class FileSizeLimit {
  public:
    // The limit holds for the whole process and for every file it writes, so an object of this
    // class should live no longer than the call under test.
    explicit FileSizeLimit(rlim_t limit) {
        getrlimit(RLIMIT_FSIZE, &old_);
        // Ignored before the limit drops: by default SIGXFSZ ends the process, while ignored it
        // lets the write fail with EFBIG.
        oldHandler_ = ::signal(SIGXFSZ, SIG_IGN);
        rlimit l = old_;
        // Only the soft limit is lowered; a process without privileges could not raise the hard
        // limit again.
        l.rlim_cur = limit;
        setrlimit(RLIMIT_FSIZE, &l);
    }
    ~FileSizeLimit() {
        // The limit goes back first, so the signal is still ignored for as long as the low limit
        // is in force.
        setrlimit(RLIMIT_FSIZE, &old_);
        ::signal(SIGXFSZ, oldHandler_);
    }

  private:
    rlimit old_{};
    sighandler_t oldHandler_;
};

QByteArray contents(const QString& path) {
    QFile f(path);
    // The marker keeps a file that cannot be opened apart from an empty one.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

// Names in the folder but the given one: a failed write leaves no temporary file behind.
QStringList othersIn(const QTemporaryDir& dir, const QString& name) {
    // Hidden is needed for a temporary file whose name starts with a dot to be listed.
    QStringList all = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    all.removeAll(name);
    return all;
}

TEST(AtomicFile, FullDiskKeepsTheOldFileWholeAndSaysWhy) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("backup.json"));
    const QByteArray good(300, 'g');
    QString error;
    ASSERT_TRUE(writeFileAtomically(path, good, error)) << error.toStdString();
    {
        // In a block of its own, so that the limit is lifted before the checks. The 300 bytes
        // already on disk are over the limit too, but it only stops writing, not reading.
        FileSizeLimit full(100);
        EXPECT_FALSE(writeFileAtomically(path, QByteArray(400, 'n'), error));
    }
    EXPECT_EQ(contents(path), good);
    EXPECT_TRUE(error.startsWith(path)) << error.toStdString();
    EXPECT_TRUE(error.contains(QString::fromLocal8Bit(std::strerror(EFBIG))))
        << error.toStdString();
    EXPECT_TRUE(othersIn(dir, QStringLiteral("backup.json")).isEmpty());
}

TEST(AtomicFile, ReplacesKeepingTheModeAndRefusesWhatIsNoFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.json"));
    QString error;
    ASSERT_TRUE(writeFileAtomically(path, "old", error));
    // A mode that a newly created file would hardly get by itself: 0600 is usual for temporary
    // files and 0644 under umask 022.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    ASSERT_TRUE(writeFileAtomically(path, "new", error));
    EXPECT_EQ(contents(path), "new");
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Opening a fifo to write would wait for a reader, and renaming a new file over a fifo would
    // replace it, so both functions must refuse before they get that far.
    for (const QString& p : {fifo, dir.path(), QStringLiteral("/dev/null")}) {
        EXPECT_FALSE(checkWritableFile(p, error)) << p.toStdString();
        EXPECT_FALSE(writeFileAtomically(p, "x", error)) << p.toStdString();
        EXPECT_TRUE(error.contains(QStringLiteral("not a regular file"))) << error.toStdString();
    }
    // Here the folder is missing, not the file alone.
    EXPECT_FALSE(checkWritableFile(dir.filePath(QStringLiteral("no/such/folder/f")), error));
}

TEST(CommissionReportFile, ARowThatDoesNotFitLeavesTheReportAsItWas) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("report.csv"));
    CommissionRecord r;
    r.k = 1;
    r.address = 11;
    QString error;
    {
        // The block destroys the report before the file is read and opened a second time.
        CommissionReportFile report(path);
        ASSERT_TRUE(report.open(error)) << error.toStdString();
        ASSERT_TRUE(report.append(commissionRow(r, QStringLiteral("T1")), error));
    }
    const QByteArray oneRow = contents(path);
    EXPECT_EQ(
        oneRow,
        (commissionCsvHeader() + QStringLiteral("\nT1,2,,11,9600,none,1,,,,done\n")).toUtf8());

    // A second run appends after the first, with no second header.
    CommissionReportFile again(path);
    ASSERT_TRUE(again.open(error));
    r.k = 2;
    {
        // Five bytes of the new row would still fit, so a plain append would leave "T2,3," at the
        // end of the file.
        FileSizeLimit full(oneRow.size() + 5);
        EXPECT_FALSE(again.append(commissionRow(r, QStringLiteral("T2")), error));
    }
    EXPECT_EQ(contents(path), oneRow);
    EXPECT_TRUE(error.contains(path)) << error.toStdString();
    // The same object must stay usable after the failure, and T3 must follow T1 directly with
    // nothing of T2 between.
    ASSERT_TRUE(again.append(commissionRow(r, QStringLiteral("T3")), error));
    EXPECT_EQ(contents(path), oneRow + "T3,3,,11,9600,none,1,,,,done\n");
}

// Modules count from 1 in the report, as in the messages; for Excel under a decimal comma the
// report starts with a byte-order mark (once) and takes ';' and decimal commas.
TEST(CommissionReportFile, CountsModulesFromOneAndWritesForExcelWhenAsked) {
    CommissionRecord r;
    r.k = 0;
    r.address = 10;
    // Offset and temperature are kept in tenths: 15 prints as 1.5 and 265 as 26.5.
    r.offsetTenths = 15;
    r.temperatureTenths = 265;
    EXPECT_EQ(commissionRow(r, QStringLiteral("T")).csv(), "T,1,,10,9600,none,1,,1.5,26.5,done");
    EXPECT_EQ(commissionRow(r, QStringLiteral("T")).json().value(QStringLiteral("module")), 1);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("excel.csv"));
    // The locale is passed in, so the result does not depend on the machine's own settings.
    const CsvStyle excel = *csvStyleFor("excel", QLocale(QLocale::German, QLocale::Germany));
    QString error;
    // Each round opens the file anew; the second must find it started and add neither mark nor
    // header.
    for (int run = 0; run < 2; ++run) {
        CommissionReportFile report(path, excel);
        ASSERT_TRUE(report.open(error)) << error.toStdString();
        r.k = run;
        r.result = run == 0 ? CommissionRecord::Result::Done : CommissionRecord::Result::Failed;
        r.step = CommissionStep::Verify;
        // The ';' in the text is the separator of this style, so the field must come out quoted.
        // The comma in the time is no separator here and needs no quotes.
        r.detail = "no answer at station 11; 19200 8E1";
        ASSERT_TRUE(
            report.append(commissionRow(r, QStringLiteral("2026-12-31 10:12:24,080")), error));
    }
    // The escape \xBF ends at the 't' of "time" only because that is no hex digit; a header
    // starting with a to f would need the literal split. The step is set in both rounds but shows
    // only in the failed row.
    EXPECT_EQ(contents(path),
              QByteArray("\xEF\xBB\xBFtime;module;ID;address;rate;parity;stop bits;sensor;offset;"
                         "temperature;result\n"
                         "2026-12-31 10:12:24,080;1;;10;9600;none;1;;1,5;26,5;done\n"
                         "2026-12-31 10:12:24,080;2;;10;9600;none;1;;1,5;26,5;\"failed at verify: "
                         "no answer at station 11; 19200 8E1\"\n"));
}

TEST(CommissionReportFile, AReportThatCannotBeStartedIsRefusedAtOpen) {
    QTemporaryDir dir;
    QString error;
    // Too small for the header, so open() itself must write it and report the failure, before any
    // module is touched.
    FileSizeLimit full(10);
    CommissionReportFile report(dir.filePath(QStringLiteral("r.csv")));
    EXPECT_FALSE(report.open(error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("cannot write the report"))) << error.toStdString();
}

}  // namespace
