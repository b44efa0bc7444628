// SPDX-License-Identifier: GPL-3.0-or-later
// tm60e-cli calibrate end to end: the built program against the virtual module (tm60e-sim) on
// pseudo-terminals, with real time and the module's line timing.
#include <gtest/gtest.h>
#include <signal.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <memory>
#include <optional>

#include "tests/support/process_fixture.h"

namespace {

using e2e::Sim;
using e2e::words;

// Writes of the offset register the module received, to any station.
int offsetWrites(const Sim& s) {
    // The pattern takes any station byte, then function 06 and register 00 04. The log is read at
    // the moment of the call, so call this once the program has ended, or a write still to come
    // goes uncounted.
    return static_cast<int>(
        s.log().count(QRegularExpression(QStringLiteral(" RX [0-9A-F]{2} 06 00 04 "))));
}

// The value of the last offset write the module received, in °C.
std::optional<double> lastOffsetWritten(const Sim& s) {
    const QRegularExpression write(
        QStringLiteral(" RX [0-9A-F]{2} 06 00 04 ([0-9A-F]{2}) ([0-9A-F]{2}) "));
    // Stays empty when no write was logged, so a test can tell "nothing written" from "0.0
    // written".
    std::optional<double> last;
    for (auto it = write.globalMatch(s.log()); it.hasNext();) {
        const auto m = it.next();
        // The register is a signed 16-bit count of tenths, high byte first. FF F9 joins to 0xFFF9
        // = 65529, the cast makes that -7, and the division by 10.0 gives -0.7. Without the cast
        // it would read as 6552.9.
        const auto raw = static_cast<std::int16_t>(m.captured(1).toInt(nullptr, 16) << 8 |
                                                   m.captured(2).toInt(nullptr, 16));
        last = raw / 10.0;
    }
    return last;
}

// The fixture's result plus the wall time of the whole process, its start included, for the tests
// that check how long a wait lasted.
struct Result : e2e::Result {
    qint64 ms = 0;
};

// Lets a failing expectation end in "<< r" and show the exit code, the time and both output
// streams.
std::ostream& operator<<(std::ostream& o, const Result& r) {
    return o << "exit " << r.code << " after " << r.ms << " ms\nstdout:\n"
             << r.out.toStdString() << "stderr:\n"
             << r.err.toStdString();
}

// Each test starts its own virtual module and runs the real program against it. What the program
// did is then judged from three sides: its output, the module's log of received frames, and a
// second run that reads the register.
class Calibrate : public e2e::ProcessTest {
  protected:
    // The virtual module as the arguments say (its drift included).
    std::unique_ptr<Sim> sim(const char* args) { return startSim(words(args)); }
    // The port option goes in front, so args may hold further global options, then the command and
    // its own options. lang picks the language of the messages; the default "C" gives the English
    // text most tests compare with.
    Result run(const Sim& s, const QStringList& args, const char* lang = "C") {
        QElapsedTimer t;
        t.start();
        auto p = start(QStringList{QStringLiteral("-p"), s.device()} + args, lang);
        Result r;
        // finish() returns the fixture's type, so only the base part is assigned here; ms is
        // filled in afterwards. The 90 s are in milliseconds.
        static_cast<e2e::Result&>(r) = finish(*p, 90000);
        r.ms = t.elapsed();
        return r;
    }
    // The offset register as `read offset --json` gives it.
    double offset(const Sim& s, const char* station = "1") {
        const Result r =
            run(s, {QStringLiteral("-a"), QString::fromLatin1(station), QStringLiteral("--json"),
                    QStringLiteral("read"), QStringLiteral("offset")});
        EXPECT_EQ(r.code, 0) << r;
        return QJsonDocument::fromJson(r.out.toUtf8()).object().value("offset").toDouble(99);
    }
};

}  // namespace

TEST_F(Calibrate, AModuleOffBySevenTenthsIsCorrected) {
    // Without drift the readings agree exactly, so the texts below can be compared to the last
    // digit: 25.0 - 25.7 = -0.7.
    auto s = sim("--temp 25.7 --drift 0");
    const Result r = run(*s, words("calibrate --reference 25 --interval 0.05"));
    ASSERT_EQ(r.code, 0) << r;
    EXPECT_TRUE(
        r.out.contains(QStringLiteral("before: mean 25.70 °C, spread 0.0 °C over 10 "
                                      "readings, offset +0.0 °C")))
        << r;
    EXPECT_TRUE(
        r.out.contains(QStringLiteral("offset: +0.0 °C -> -0.7 °C (written and read "
                                      "back)")))
        << r;
    EXPECT_TRUE(r.out.contains(QStringLiteral("after: mean 25.00 °C"))) << r;
    EXPECT_TRUE(r.out.contains(QStringLiteral("residual: +0.00 °C"))) << r;
    EXPECT_TRUE(r.err.contains(QStringLiteral("calibrated: offset -0.7 °C written"))) << r;
    // One write exactly: a repeated write would leave the same value in the register and show only
    // in this count.
    EXPECT_EQ(offsetWrites(*s), 1);
    // Read by a separate run of the program, so this does not rest on what calibrate says about
    // itself.
    EXPECT_DOUBLE_EQ(offset(*s), -0.7);
}

// The offset needed is the one in force: nothing is written, and the result says so.
TEST_F(Calibrate, AnOffsetInForceAlreadyIsNotWrittenAgain) {
    // The module shows 25.3 - 0.3 = 25.0, which is the reference already, so the offset needed
    // comes out as the -0.3 it has.
    auto s = sim("--temp 25.3 --drift 0 --offset -0.3");
    const Result r = run(*s, words("calibrate --reference 25 --interval 0.05"));
    ASSERT_EQ(r.code, 0) << r;
    EXPECT_EQ(offsetWrites(*s), 0) << s->log().toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("offset: -0.3 °C (in force already: not written)")))
        << r;
    EXPECT_TRUE(r.out.contains(QStringLiteral("after: mean 25.00 °C"))) << r;
    EXPECT_TRUE(r.err.contains(
        QStringLiteral("calibrated: offset -0.3 °C in force already (nothing written)")))
        << r;
    EXPECT_DOUBLE_EQ(offset(*s), -0.3);
}

TEST_F(Calibrate, UnderAutoSendAndLineNoise) {
    // The offset in force counts in the sum. The module shows 25.7 + 1.2 = 26.9, which is 1.9 too
    // high, and 1.2 - 1.9 = -0.7. Writing the bare difference of -1.9 would be wrong, and a module
    // starting at offset 0 could not show that mistake.
    auto s = sim("--temp 25.7 --drift 0 --offset 1.2 --auto-send 1 --noise-every 300 --seed 3");
    const Result r = run(*s, words("--json calibrate --reference 25 --interval 0.05"));
    ASSERT_EQ(r.code, 0) << r;
    const QJsonObject o = QJsonDocument::fromJson(r.out.toUtf8()).object();
    EXPECT_EQ(o.value("result").toString(), QStringLiteral("done")) << r;
    EXPECT_DOUBLE_EQ(o.value("before").toObject().value("offset").toDouble(), 1.2) << r;
    EXPECT_DOUBLE_EQ(o.value("offset").toDouble(), -0.7) << r;
    // A missing residual reads as 9 and fails. The limit is one step of the register, 0.1 °C.
    EXPECT_LE(std::abs(o.value("residual").toDouble(9)), 0.1) << r;
    // The readings from before the write and from after it share one array, ten of each.
    EXPECT_EQ(o.value("readings").toArray().size(), 20) << r;
    // Not `read offset`: its one-register reply can be taken for an auto-send frame.
    EXPECT_EQ(offsetWrites(*s), 1);
    // An empty optional equals no number, so this also fails if nothing was written. Exact
    // comparison holds because -7 / 10.0 and the literal -0.7 are the same double.
    EXPECT_EQ(lastOffsetWritten(*s), -0.7);
}

TEST_F(Calibrate, OnABusOnlyTheStationNamed) {
    // One simulator answers as both station 3 and station 9. Station 9 needs 25.2 - 25.7 = -0.5,
    // while station 3 must keep its 0.0.
    auto s = sim("--temp 25.7 --drift 0 --address 3 --also 9");
    const Result r = run(*s, words("-a 9 calibrate --reference 25.2 --interval 0.05"));
    ASSERT_EQ(r.code, 0) << r;
    EXPECT_DOUBLE_EQ(offset(*s, "9"), -0.5);
    EXPECT_DOUBLE_EQ(offset(*s, "3"), 0.0);
}

TEST_F(Calibrate, AnOffsetOutOfRangeIsRefusedAndNothingWritten) {
    auto s = sim("--temp 25 --drift 0");
    // 50 - 25 asks for +25.0, about twice the upper limit of +12.7. The program must refuse
    // instead of writing the nearest value it can.
    const Result r = run(*s, words("calibrate --reference 50 --interval 0.05"));
    EXPECT_EQ(r.code, 1) << r;
    EXPECT_TRUE(r.err.contains(QStringLiteral(
        "the reference 50.0 °C needs an offset of +25.0 °C, outside the module's range "
        "-12.8 °C..+12.7 °C: nothing written")))
        << r;
    EXPECT_EQ(offsetWrites(*s), 0) << s->log().toStdString();
}

TEST_F(Calibrate, DriftEndsWithAClearMessageAfterTheLongestWait) {
    auto s = sim("--temp 25 --drift 40");
    // Only the longest wait is set; the limit of 0.1 °C named in the message is the program's
    // default for --steady.
    const Result r = run(*s, words("calibrate --reference 25 --max-wait 2 --interval 0.1"));
    EXPECT_EQ(r.code, 5) << r;
    // The spread depends on when the readings fell, so the pattern accepts any value with one
    // decimal.
    EXPECT_TRUE(r.err.contains(QRegularExpression(QStringLiteral(
        "the temperature did not settle before writing within 2 s: the last 10 readings spread "
        "\\d+\\.\\d °C \\(--steady 0.1\\); nothing written"))))
        << r;
    // The lower bound shows that the program did not give up early. The upper one leaves 6 s for
    // starting and stopping the process on a busy machine.
    EXPECT_GE(r.ms, 2000) << r;
    EXPECT_LT(r.ms, 8000) << r;
    EXPECT_EQ(offsetWrites(*s), 0);
}

TEST_F(Calibrate, CtrlCWhileWaitingEndsItWithNothingWritten) {
    // Started without run(), which waits for the end: the signal has to arrive while the program
    // is still taking readings.
    auto s = sim("--temp 25 --drift 40");
    auto p = start(QStringList{QStringLiteral("-p"), s->device()} +
                   words("calibrate --reference 25 --interval 0.1"));
    // QProcess gives 0 as the id of a process that is not running, and kill() with 0 signals the
    // caller's own process group, the test included.
    ASSERT_EQ(p->state(), QProcess::Running);
    // Readings are coming in; a drift of 40 °C never settles.
    ASSERT_TRUE(e2e::waitUntil([&] { return s->requestsSeen() >= 3; })) << s->log().toStdString();
    ::kill(static_cast<pid_t>(p->processId()), SIGINT);
    ASSERT_TRUE(p->waitForFinished(10000));
    // 128 + 2, the usual shell code for an end by SIGINT. The program returns it itself, after
    // printing its message.
    EXPECT_EQ(p->exitCode(), 130);
    EXPECT_TRUE(QString::fromUtf8(p->readAllStandardError())
                    .contains(QStringLiteral("interrupted: nothing written")));
    EXPECT_EQ(offsetWrites(*s), 0);
}

TEST_F(Calibrate, DryRunShowsTheOffsetAndWritesNothing) {
    auto s = sim("--temp 25.7 --drift 0");
    // The readings and the sum are those of a real calibration; only the write is left out, and
    // that counts as success.
    const Result r = run(*s, words("calibrate --reference 25 --dry-run --interval 0.05"));
    ASSERT_EQ(r.code, 0) << r;
    EXPECT_TRUE(
        r.out.contains(QStringLiteral("offset: +0.0 °C -> -0.7 °C (dry run: not "
                                      "written)")))
        << r;
    EXPECT_EQ(offsetWrites(*s), 0);
}

TEST_F(Calibrate, ReferenceResistanceIsCheckedAgainstTheRegister) {
    // PT100 at 25.0 °C is 109.73 Ω; the offset in force was wrong, the input stage is right.
    // Under auto-send: the one-register resistance reply looks like an auto-send frame.
    auto s = sim("--temp 25 --drift 0 --offset 0.6 --auto-send 1");
    // The module shows 25.6 with its offset of 0.6, so the offset needed is 0.0. The resistance is
    // the sensor's own value, which the offset does not shift, so it matches the calibrator even
    // though the temperature shown was wrong.
    Result r = run(*s, words("calibrate --reference 25 --reference-ohms 109.73 --interval 0.05"));
    ASSERT_EQ(r.code, 0) << r;
    EXPECT_TRUE(r.out.contains(QStringLiteral(
        "resistance: 109.73 Ω, calibrator 109.73 Ω, difference 0.00 Ω (limit 0.044 Ω)\n")))
        << r;
    // Read as an optional, a written 0.0 differs from no write at all.
    EXPECT_EQ(lastOffsetWritten(*s), 0.0);
    // Type K is a thermocouple, so there is no platinum resistance to compare and the option is
    // refused.
    auto k = sim("--temp 25 --drift 0 --sensor K");
    r = run(*k, words("calibrate --reference 25 --reference-ohms 109.73"));
    EXPECT_EQ(r.code, 1) << r;
    EXPECT_TRUE(r.err.contains(QStringLiteral("needs a platinum sensor"))) << r;
}

TEST_F(Calibrate, BadOptionsAreRefusedBeforeAnythingIsSent) {
    auto s = sim("--drift 0");
    // One fault in each: no reference, one that is not a number, too few samples, a negative
    // limit, no time to wait, and a resistance that is not a number.
    for (const char* args :
         {"calibrate", "calibrate --reference warm", "calibrate --reference 25 --samples 1",
          "calibrate --reference 25 --steady -1", "calibrate --reference 25 --max-wait 0",
          "calibrate --reference 25 --reference-ohms x"}) {
        const Result r = run(*s, words(args));
        EXPECT_EQ(r.code, 1) << args << "\n" << r;
    }
    // All six runs share this module, so one look at its log covers them. It must hold no request
    // of any kind, not merely no write.
    EXPECT_FALSE(s->log().contains(QStringLiteral(" RX "))) << s->log().toStdString();
}

TEST_F(Calibrate, SaysItInChinese) {
    auto s = sim("--temp 25 --drift 0");
    // The same refusal as in the English test above: the language changes the message, never the
    // exit code.
    const Result r = run(*s, words("calibrate --reference 50 --interval 0.05"), "zh_CN.UTF-8");
    EXPECT_EQ(r.code, 1) << r;
    EXPECT_TRUE(r.err.contains(QStringLiteral("超出模块范围"))) << r;
}

namespace {

// What poppler reads from a PDF: its text (layout kept) and its page count.
QString pdfText(const QString& path) {
    // The layout option keeps a label and its value on one line, which the patterns such as
    // "Station, spaces, 7" rely on. If the tool fails the text is empty, and the callers'
    // expectations fail with it.
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    p.waitForFinished(20000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

int pdfPages(const QString& path) {
    QProcess p;
    p.start(QStringLiteral("pdfinfo"), {path});
    p.waitForFinished(20000);
    const auto m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)"))
                       .match(QString::fromUtf8(p.readAllStandardOutput()));
    // -1 when there is no such file or it is no PDF, so a check for one page fails as it should.
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

bool havePoppler() {
    return !QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty() &&
           !QStandardPaths::findExecutable(QStringLiteral("pdfinfo")).isEmpty();
}

}  // namespace

TEST_F(Calibrate, CertificateInEnglishHoldsWhatWasDone) {
    if (!havePoppler()) {
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    }
    // Identity, station, speed and parity are all set by hand, so the certificate can show them
    // only if it takes them from this module and this line. The program needs the same station and
    // line settings, or it gets no reply.
    auto s = sim("--temp 25.7 --drift 0 --id 4097 --address 7 --baud 19200 --parity even");
    const QString file = config.filePath(QStringLiteral("module.pdf"));
    const Result r =
        run(*s, QStringList{QStringLiteral("-a"), QStringLiteral("7"), QStringLiteral("-b"),
                            QStringLiteral("19200"), QStringLiteral("--parity"),
                            QStringLiteral("even"), QStringLiteral("certificate"), file} +
                    words("--reference 25 --interval 0.05"));
    ASSERT_EQ(r.code, 0) << r;
    EXPECT_TRUE(r.err.contains(QStringLiteral("certificate written to ") + file)) << r;
    // Qt prints a warning that names this variable when it is unset; it must not turn up among the
    // program's own messages.
    EXPECT_FALSE(r.err.contains(QStringLiteral("XDG_RUNTIME_DIR"))) << r;
    ASSERT_EQ(pdfPages(file), 1);
    const QString text = pdfText(file);
    for (const QString& expected :
         {QStringLiteral("TM60-E calibration certificate"), QStringLiteral("Passed"),
          QStringLiteral("4097 (0x1001)"), QStringLiteral("19200 8E1"), QStringLiteral("PT100"),
          QStringLiteral("25.00 °C"), QStringLiteral("-0.7 °C"), QStringLiteral("+0.00 °C"),
          QStringLiteral("mean 25.70 °C"), QStringLiteral("time in s")}) {
        EXPECT_TRUE(text.contains(expected)) << expected.toStdString() << "\n"
                                             << text.toStdString();
    }
    // A bare 7 would be found in many places. The label before it and the line break after it tie
    // the match to the station's row and rule out 70.
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("Station\\s+7\\n"))))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QRegularExpression(
        QStringLiteral("Date and time\\s+\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d"))))
        << text.toStdString();
}

TEST_F(Calibrate, CertificateInChineseAndOneThatDidNotPass) {
    if (!havePoppler()) {
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    }
    auto s = sim("--temp 25 --drift 0");
    const QString file = config.filePath(QStringLiteral("refused.pdf"));
    const Result r = run(
        *s,
        QStringList{QStringLiteral("certificate"), file} + words("--reference 50 --interval 0.05"),
        "zh_CN.UTF-8");
    // A refused calibration still yields a certificate, since readings were taken: the exit code
    // tells of the failure and the page says why.
    EXPECT_EQ(r.code, 1) << r;
    ASSERT_EQ(pdfPages(file), 1) << r;
    const QString text = pdfText(file);
    for (const QString& expected : {QStringLiteral("TM60-E 校准证书"), QStringLiteral("不合格"),
                                    QStringLiteral("超出模块范围"), QStringLiteral("参考温度"),
                                    QStringLiteral("50.00 °C"), QStringLiteral("未写入")}) {
        EXPECT_TRUE(text.contains(expected)) << expected.toStdString() << "\n"
                                             << text.toStdString();
    }
}

TEST_F(Calibrate, NoCertificateWithoutReadingsAndNoneOverAnExistingFileOnFailure) {
    // The module never answers, so there is no reading to certify. Without retries the run ends
    // sooner.
    auto s = sim("--temp 25 --drift 0 --no-reply");
    const QString file = config.filePath(QStringLiteral("old.pdf"));
    QFile old(file);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    const Result r = run(*s, QStringList{QStringLiteral("--retries"), QStringLiteral("0"),
                                         QStringLiteral("certificate"), file} +
                                 words("--reference 25"));
    EXPECT_EQ(r.code, 3) << r;
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    // The earlier file must survive untouched: a failed run may neither empty it nor replace it.
    EXPECT_EQ(old.readAll(), QByteArray("old"));
    // The module is silent here too, so exit code 1 instead of 3 shows that the file name was
    // refused, not that reading failed.
    const Result bad = run(*s, words("certificate cert.txt --reference 25"));
    EXPECT_EQ(bad.code, 1) << bad;
}

TEST_F(Calibrate, CommissioningCalibratesEachModuleAndHandsOverItsCertificate) {
    auto s = sim("--temp 25.7 --drift 0 --id 4097");
    QFile profile(config.filePath(QStringLiteral("plant.json")));
    ASSERT_TRUE(profile.open(QIODevice::WriteOnly));
    // The profile's offset is written first and calibration then starts from it: the module shows
    // 25.7 + 1.5 = 27.2, and 1.5 - 2.2 = -0.7.
    profile.write(R"({"format": "tm60e-profile", "version": 1, "settings": {"sensor": "PT100",
        "offset": 1.5}})");
    profile.close();
    const QString certs = config.filePath(QStringLiteral("certs"));
    ASSERT_TRUE(QDir().mkpath(certs));
    const QString report = config.filePath(QStringLiteral("plant.csv"));
    const Result r =
        run(*s, {QStringLiteral("--json"), QStringLiteral("commission"), profile.fileName(),
                 QStringLiteral("--first-address"), QStringLiteral("10"), QStringLiteral("--count"),
                 QStringLiteral("1"), QStringLiteral("--report"), report,
                 QStringLiteral("--calibrate"), QStringLiteral("25"), QStringLiteral("--interval"),
                 QStringLiteral("0.05"), QStringLiteral("--certificates"), certs});
    ASSERT_EQ(r.code, 0) << r;
    const QJsonArray rows = QJsonDocument::fromJson(r.out.toUtf8()).array();
    ASSERT_EQ(rows.size(), 1) << r;
    const QJsonObject row = rows.at(0).toObject();
    // The row gives the offset left in the module after calibration, not the 1.5 the profile asked
    // for.
    EXPECT_DOUBLE_EQ(row.value("offset").toDouble(), -0.7) << r;
    EXPECT_EQ(row.value("calibration").toObject().value("result").toString(),
              QStringLiteral("done"))
        << r;
    QFile csv(report);
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    // The last field holds commas, so the CSV has to quote it. The 25.0 before it is the
    // temperature with the new offset in force.
    EXPECT_TRUE(QString::fromUtf8(csv.readAll())
                    .contains(QStringLiteral(",PT100,-0.7,25.0,\"done, calibrated at 25.00 °C: "
                                             "offset -0.7 °C, residual +0.00 °C\"")));
    // The name carries the module's id, given above as 4097; the rest of it is left open.
    const QStringList pdfs = QDir(certs).entryList({QStringLiteral("tm60e-4097-*.pdf")});
    ASSERT_EQ(pdfs.size(), 1) << r;
    EXPECT_EQ(row.value("certificate").toString(), QDir(certs).filePath(pdfs.front()));
    if (havePoppler()) {
        const QString text = pdfText(QDir(certs).filePath(pdfs.front()));
        EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("Station\\s+10\\n"))))
            << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("+1.5 °C"))) << "the profile's offset before";
    }
    // Certificates record a calibration, so asking for them without one is an error in the
    // options.
    const Result alone = run(
        *s, {QStringLiteral("commission"), profile.fileName(), QStringLiteral("--first-address"),
             QStringLiteral("10"), QStringLiteral("--certificates"), certs});
    EXPECT_EQ(alone.code, 1) << alone;
    EXPECT_TRUE(alone.err.contains(QStringLiteral("--certificates needs --calibrate"))) << alone;
}

// The module keeps its old offset: the result says what came back, on stdout and on the
// certificate alike, never "read back".
TEST_F(Calibrate, AnOffsetThatDoesNotHoldIsNamedWithWhatCameBack) {
    // Register 4, the offset, keeps its value whatever is written to it, so only reading it back
    // can show the failure.
    auto s = sim("--temp 25.7 --drift 0 --stuck 0x0004");
    const QString file = config.filePath(QStringLiteral("stuck.pdf"));
    const Result r = run(*s, QStringList{QStringLiteral("certificate"), file} +
                                 words("--reference 25 --interval 0.05"));
    EXPECT_EQ(r.code, 5) << r;
    EXPECT_TRUE(r.out.contains(
        QStringLiteral("offset: +0.0 °C -> -0.7 °C (written, but it reads back +0.0 °C)")))
        << r;
    // The closing bracket matters: the success text ends in "read back)", while the message
    // expected here has "reads back" followed by a value.
    EXPECT_FALSE(r.out.contains(QStringLiteral("read back)"))) << r;
    EXPECT_TRUE(r.err.contains(QStringLiteral("offset -0.7 °C written, but it reads back +0.0 °C")))
        << r;
    if (havePoppler()) {
        const QString text = pdfText(file);
        EXPECT_TRUE(text.contains(QRegularExpression(
            QStringLiteral("Offset written\\s+-0\\.7 °C \\(but it reads back \\+0\\.0 °C\\)"))))
            << text.toStdString();
    }
}
