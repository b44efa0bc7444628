// SPDX-License-Identifier: GPL-3.0-or-later
// tm60e-cli --json end to end: every command's output speaks one vocabulary, kebab-case keys,
// the same key for the same thing in each command, numbers as numbers.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include "tests/support/process_fixture.h"

namespace {

using namespace e2e;
using Json = ProcessTest;

// stdout as one JSON document, or its first line (JSON Lines).
QJsonValue document(const QString& out) {
    // Qt takes text after the first JSON value as an error and returns a null document, so output
    // of several JSON lines passes both checks below and reaches the last return.
    const QJsonDocument whole = QJsonDocument::fromJson(out.toUtf8());
    if (whole.isObject()) {
        return whole.object();
    }
    // Commands that list modules, such as scan, give an array at the top, which is why their
    // expected paths start with an element number.
    if (whole.isArray()) {
        return whole.array();
    }
    // Only the text before the first newline is parsed. If that is no object either, the result is
    // an empty object: the vocabulary check finds nothing in it, and it is the expected paths that
    // fail.
    return QJsonDocument::fromJson(out.section(QLatin1Char('\n'), 0, 0).toUtf8()).object();
}

// "a/0/b": key a, element 0, key b; undefined when it is not there.
QJsonValue at(QJsonValue v, const QString& path) {
    // A missing key, an index past the end or a step into a plain value gives Undefined, and every
    // later step keeps it Undefined, so a path that breaks off early needs no check here.
    for (const QString& step : path.split(QLatin1Char('/'))) {
        bool index = false;
        const int i = step.toInt(&index);
        // A number is an index only while the value is an array; in an object "0" is looked up as
        // a key.
        v = index && v.isArray() ? v.toArray().at(i) : v.toObject().value(step);
    }
    return v;
}

std::string text(const QJsonValue& v) {
    // Tested first because an Undefined put into a QJsonArray turns into null, and the message
    // could not tell the two apart.
    if (v.isUndefined()) {
        return "(not there)";
    }
    // A QJsonDocument holds an array or an object only, so the value is wrapped: 9600 shows as
    // [9600].
    return QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact).toStdString();
}

// Every key kebab-case; what names a number holds a number (or an object, as config's
// settings do, or null for an ID not read).
void checkVocabulary(const QJsonValue& v, const QString& where, QStringList& faults) {
    // "stop-bits" passes; "pendingRestart", "stop_bits" and a doubled or trailing hyphen do not.
    static const QRegularExpression kebab(QStringLiteral("^[a-z0-9]+(-[a-z0-9]+)*$"));
    // "raw" is a number in a decoded register but an object in the output of read, where its own
    // keys, such as "baud", are then held to the same list.
    static const QStringList numbers{"baud",   "address",  "stop-bits", "id",
                                     "module", "register", "raw"};
    if (v.isArray()) {
        const QJsonArray a = v.toArray();
        for (qsizetype i = 0; i < a.size(); ++i) {
            checkVocabulary(a.at(i), where + QStringLiteral("/%1").arg(i), faults);
        }
        return;
    }
    // toObject() of a plain value is empty, so the recursion ends here for strings, numbers,
    // booleans and null.
    const QJsonObject o = v.toObject();
    for (auto it = o.begin(); it != o.end(); ++it) {
        const QString here = where + QLatin1Char('/') + it.key();
        if (!kebab.match(it.key()).hasMatch()) {
            faults << here + QStringLiteral(": not kebab-case");
        }
        if (numbers.contains(it.key()) && (it.value().isString() || it.value().isBool())) {
            faults << here + QStringLiteral(": no number");
        }
        // Descends even below a faulty key, so that one run lists all the faults of a document
        // with their full paths.
        checkVocabulary(it.value(), here, faults);
    }
}

// The path is in the form at() takes, from the root of the document. Entries for absent keys pin
// that a second name, such as "stop" beside "stop-bits", does not appear.
struct Expect {
    const char* path;
    QJsonValue value;  // Undefined: the key is not there
};

struct Case {
    const char* args;  // after -p DEVICE --json; PROFILE stands for a profile file
    int code;
    std::vector<Expect> expect;
};

// One module serves all the cases, and its state explains the numbers. Offset 0.5 makes the raw
// read give 25.0 + 0.5 = 25.5, sent as 255 tenths; the raw write of 0 to register 4 brings watch
// back to 25.0; commissioning applies the profile, so monitor sees 25.5 again. Commissioning also
// moves the module to station 10 at 19200 baud, hence the options of the last two cases, and
// monitor has frames to show only because auto-send was switched on just before.
TEST_F(Json, EveryCommandSpeaksOneVocabulary) {
    auto sim = startSim(words("--temp 25.0 --id 4097"));
    const QString profile = config.filePath(QStringLiteral("profile.json"));
    QFile f(profile);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // When apply runs, the module is at 9600 baud with offset 0.5, so the dry run must list baud
    // as a change and offset as unchanged.
    f.write(R"({"format": "tm60e-profile", "version": 1,
                "settings": {"baud": 19200, "offset": 0.5, "sensor": "PT100"}})");
    // Closing flushes the text to disk before the program under test opens the file.
    f.close();
    // Must be asked for by name: a default QJsonValue is null, which does not equal Undefined.
    const QJsonValue absent(QJsonValue::Undefined);
    // In order, on one module: each case starts where the one before left it.
    const Case cases[] = {
        {"read all", 0, {{"stop-bits", 1}, {"baud", 9600}, {"raw/baud", 5}}},
        {"config",
         0,
         {{"file-exists", false},
          {"settings/baud/value", 9600},
          {"settings/address/value", 1},
          {"settings/stop-bits/value", 1},
          {"settings/stop", absent},
          {"settings/parity/value", "none"}}},
        {"set offset=0.5", 0, {{"pending-restart", false}, {"written/0/value", 0.5}}},
        {"set baud=19200", 0, {{"pending-restart", true}, {"pendingRestart", absent}}},
        {"set baud=9600 --restart",
         0,
         {{"pending-restart", false},
          {"restarted", true},
          {"address", 1},
          {"baud", 9600},
          {"parity", "none"},
          {"stop-bits", 1},
          {"line", absent},
          {"station", absent}}},
        {"apply --dry-run PROFILE",
         0,
         {{"dry-run", true},
          {"changes/0/parameter", "baud"},
          {"changes/0/at-restart", true},
          {"changes/0/to", 19200},
          {"unchanged/0", "offset"}}},
        {"restart", 0, {{"address", 1}, {"baud", 9600}, {"stop-bits", 1}, {"station", absent}}},
        // Within 2 s of the restart, when the module takes it.
        {"reset-comm",
         0,
         {{"reset", true}, {"address", 1}, {"baud", 9600}, {"parity", "none"}, {"stop-bits", 1}}},
        {"raw 01 03 00 00 00 02",
         0,
         {{"decoded/kind", "read-reply"},
          {"decoded/address", 1},
          {"decoded/function", 3},
          {"decoded/registers/0/parameter", "temperature"},
          {"decoded/registers/0/value", 25.5},
          {"decoded/registers/0/raw", 255},
          {"decoded/registers/1/register", 1},
          {"decoded/registers/1/value", 1},
          {"text", "station 1: temperature = 25.5 °C (0x00FF), address = 1 (0x0001)"},
          {"reply", "01 03 04 00 FF 00 01 0B C3"}}},
        {"raw 01 03 00 63 00 01",
         4,
         {{"exception", 2},
          {"decoded/kind", "exception"},
          {"decoded/function", 3},
          {"decoded/exception", 2},
          {"decoded/exception-name", "illegal data address"}}},
        {"raw 01 06 00 04 00 00",
         0,
         {{"decoded/kind", "write-echo"},
          {"decoded/register", 4},
          {"decoded/parameter", "offset"},
          {"decoded/value", 0},
          {"decoded/raw", 0}}},
        {"calibrate --reference 25 --samples 3 --interval 0.05 --dry-run",
         0,
         {{"result", "dry-run"}, {"residual-before", 0}, {"residualBefore", absent}}},
        {"scan --bauds 9600 --parity none,even",
         0,
         {{"0/address", 1},
          {"0/baud", 9600},
          {"0/parity", "none"},
          {"0/stop-bits", 1},
          {"0/stop", absent},
          {"0/also-answers-at/0/baud", 9600},
          {"0/also-answers-at/0/parity", "even"},
          {"0/also-answers-at/0/stop-bits", 1},
          {"0/id", 4097}}},
        {"dump", 0, {{"settings/stop-bits", 1}, {"settings/baud", 9600}, {"identity/id", 4097}}},
        {"watch --count 1", 0, {{"status", "ok"}, {"temperature", 25.0}}},
        {"commission PROFILE --first-address 10 --count 1",
         0,
         {{"0/module", 1},
          {"0/k", absent},
          {"0/id", 4097},
          {"0/address", 10},
          {"0/baud", 19200},
          {"0/stop-bits", 1},
          {"0/stop", absent}}},
        {"-b 19200 -a 10 set auto-send=on interval=2", 0, {{"pending-restart", false}}},
        {"-b 19200 monitor --duration 1",
         0,
         {{"frame", true},
          {"decoded/kind", "auto-send"},
          {"decoded/address", 10},
          {"decoded/registers/0/parameter", "temperature"},
          {"decoded/registers/0/value", 25.5}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        QStringList args{QStringLiteral("--json")};
        for (const QString& w : words(c.args)) {
            args << (w == QLatin1String("PROFILE") ? profile : w);
        }
        // scan gets the simulated device as its list of ports as well.
        if (args.contains(QStringLiteral("scan"))) {
            args << QStringLiteral("--ports") << sim->device();
        }
        const Result r = on(*sim, args);
        // Fatal, unlike the checks below: a command that failed leaves the module in another state
        // than the following cases count on.
        ASSERT_EQ(r.code, c.code) << r;
        const QJsonValue doc = document(r.out);
        QStringList faults;
        // Covers the whole document, so a badly named key is found even where no expected path
        // leads to it.
        checkVocabulary(doc, QString(), faults);
        EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString() << '\n' << r;
        for (const Expect& e : c.expect) {
            const QJsonValue got = at(doc, QString::fromLatin1(e.path));
            // The comparison includes the type: the string "1" does not equal the number 1.
            EXPECT_TRUE(got == e.value)
                << e.path << ": " << text(got) << ", expected " << text(e.value) << '\n'
                << r;
        }
    }
}

}  // namespace
