// SPDX-License-Identifier: GPL-3.0-or-later
// The programs' command lines: only their own options, --help as help; the window ignores
// the rest, Qt's options included, and says so.
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <vector>

#include "ui/options.h"

namespace {

// Checks how the programs treat their command lines, from the parser up to the built binaries. The
// Options tests call the parsing and message functions directly with tables of arguments. The
// Programs tests run the binaries to their end through run() and compare exit status, stdout and
// stderr. WindowStarts launches the real window, expects it to be still running after a second,
// and then kills it. The process tests that pass stray arguments work in an empty temporary
// folder, which must still be empty afterwards.
struct ParseCase {
    std::vector<const char*> args;
    bool help;
    bool demo;
    std::vector<const char*> ignored;
};

// Options match only in full and in exact case: "--dem" and "--DEMO" are both ignored. An unknown
// argument does not stop the parsing: "-session 10d2f4 --demo" still turns the demo on and leaves
// the first two, in their order, as ignored.
TEST(Options, OnlyDemoAndHelpAreTheProgramsOwnTheRestIsIgnored) {
    const std::vector<ParseCase> cases = {
        {{}, false, false, {}},
        {{"--demo"}, false, true, {}},
        {{"--help"}, true, false, {}},
        {{"--demo", "--help"}, true, true, {}},
        {{"--dem"}, false, false, {"--dem"}},
        {{"-reverse"}, false, false, {"-reverse"}},
        {{"-session", "10d2f4", "--demo"}, false, true, {"-session", "10d2f4"}},
        {{"/home/u/log.txt"}, false, false, {"/home/u/log.txt"}},
        {{"-h"}, false, false, {"-h"}},
        {{"--DEMO"}, false, false, {"--DEMO"}},
        {{""}, false, false, {""}},
    };
    for (const ParseCase& c : cases) {
        QStringList args;
        for (const char* a : c.args) {
            args << QString::fromLatin1(a);
        }
        QStringList ignored;
        for (const char* a : c.ignored) {
            ignored << QString::fromLatin1(a);
        }
        // Names the failing row's arguments in the messages, since all rows share the same
        // assertions.
        SCOPED_TRACE(args.join(QLatin1Char(' ')).toStdString());
        const Options o = parseOptions(args);
        EXPECT_EQ(o.help, c.help);
        EXPECT_EQ(o.demo, c.demo);
        EXPECT_EQ(o.ignored, ignored);
    }
}

TEST(Options, TheIgnoredLineNamesEachArgument) {
    // With nothing ignored the line is empty, without even a newline, so it can be printed
    // unconditionally.
    EXPECT_EQ(ignoredLine(QStringLiteral("tm60e"), {}), QString());
    // Several arguments take the plural wording, and an empty one is shown as "" so that it
    // remains visible in the list.
    EXPECT_EQ(
        ignoredLine(QStringLiteral("tm60e"),
                    {QStringLiteral("-session"), QStringLiteral("10d2f4"), QString()}),
        QStringLiteral("tm60e: ignored arguments (only --demo, --help and --version are taken): "
                       "-session 10d2f4 \"\"\n"));
    EXPECT_EQ(
        ignoredLine(QStringLiteral("tm60e"), {QStringLiteral("a.txt")}),
        QStringLiteral(
            "tm60e: ignored argument (only --demo, --help and --version are taken): a.txt\n"));
}

struct Outcome {
    int status = -1;
    QString out, err;
    bool finished = false;
};

// Waits up to 30 s. When the program has not ended by then, finished stays false, out and err hold
// what it had printed so far, and status means nothing, so callers check finished first.
Outcome run(const QString& program, const QStringList& args, const QString& dir = QString()) {
    QProcess p;
    if (!dir.isEmpty()) {
        p.setWorkingDirectory(dir);
    }
    p.start(program, args);
    Outcome r;
    r.finished = p.waitForFinished(30000);
    r.status = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    if (!r.finished) {
        // Kill and wait before p goes out of scope, so no child is left running after the test.
        p.kill();
        p.waitForFinished();
    }
    return r;
}

struct ProcessCase {
    const char* program;
    std::vector<const char*> args;
    int status;
    bool usageOnStdout;  // else on stderr, with the bad argument named
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of ProcessCase.
// It makes a failing row print as a command line instead of raw bytes.
void PrintTo(const ProcessCase& c, std::ostream* os) {
    *os << c.program;
    for (const char* a : c.args) {
        *os << ' ' << a;
    }
}

class Programs : public ::testing::TestWithParam<ProcessCase> {};

TEST_P(Programs, TakeOnlyTheirOwnArguments) {
    const ProcessCase& c = GetParam();
    QTemporaryDir cwd;  // a name taken for an output folder would appear here
    QStringList args;
    for (const char* a : c.args) {
        args << QString::fromLatin1(a);
    }
    const Outcome r = run(QString::fromUtf8(c.program), args, cwd.path());
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.status, c.status) << r.err.toStdString();
    if (c.usageOnStdout) {
        EXPECT_TRUE(r.out.startsWith(QLatin1String("Usage: "))) << r.out.toStdString();
        EXPECT_EQ(r.err, QString());
    } else {
        EXPECT_EQ(r.out, QString());
        // Expects the first argument to be the one refused, so a row with usageOnStdout false
        // needs at least one argument, with the bad one in front.
        EXPECT_TRUE(r.err.contains(QLatin1String("unknown argument: ") + args.first()))
            << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QLatin1String("Usage: "))) << r.err.toStdString();
    }
    EXPECT_TRUE(QDir(cwd.path()).isEmpty());
}

// The "--demo", "--help" row needs help to win over the demo: a window that opened instead would
// run into the 30 s limit. A refused argument ends with status 2.
INSTANTIATE_TEST_SUITE_P(Table, Programs,
                         ::testing::Values(ProcessCase{TM60E_BIN, {"--help"}, 0, true},
                                           ProcessCase{TM60E_BIN, {"--demo", "--help"}, 0, true},
                                           ProcessCase{TM60E_SCREENSHOT_BIN, {"--help"}, 0, true},
                                           ProcessCase{
                                               TM60E_SCREENSHOT_BIN, {"-reverse"}, 2, false},
                                           ProcessCase{TM60E_SIM_BIN, {"--help"}, 0, true}));

// Shares only its name with the fixture above: the parameterized tests register as Table/Programs,
// this one as plain Programs.
TEST(Programs, EachTellsTheOneVersionOfTheBuild) {
    const std::pair<const char*, const char*> programs[] = {
        {TM60E_BIN, "tm60e"},
        {TM60E_SIM_BIN, "tm60e-sim"},
#ifdef TM60E_CLI_BIN
        {TM60E_CLI_BIN, "tm60e-cli"},
#endif
    };
    for (const auto& [path, name] : programs) {
        const Outcome r = run(QString::fromUtf8(path), {QStringLiteral("--version")});
        ASSERT_TRUE(r.finished) << name;
        EXPECT_EQ(r.status, 0) << name << r.err.toStdString();
        // The whole output is compared, so a program must print its name, a space, the version and
        // one newline, and nothing else.
        EXPECT_EQ(r.out,
                  QStringLiteral("%1 %2\n").arg(QLatin1String(name), QLatin1String(TM60E_VERSION)));
        EXPECT_EQ(r.err, QString()) << name;
    }
}

// The environment chooses the platform. Any argument the window does not take is named on
// stderr and the window starts all the same: the splash keeps running. Stopped within the
// first second, before the main window would list the machine's ports.
class WindowStarts : public ::testing::TestWithParam<std::vector<const char*>> {};

TEST_P(WindowStarts, WhateverItIsGiven) {
    QTemporaryDir home;
    QTemporaryDir cwd;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Draws without a screen, so the test can run on a machine that has no display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
    // Matters for the "-platform xcb" row: were the option obeyed, Qt would find no X display and
    // the program would end early, which the wait below would catch.
    env.remove(QStringLiteral("DISPLAY"));
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(cwd.path());
    QStringList args;
    for (const char* a : GetParam()) {
        args << QString::fromLatin1(a);
    }
    p.start(QString::fromUtf8(TM60E_BIN), args);
    ASSERT_TRUE(p.waitForStarted());
    // Here the wait is meant to time out: false means the window is still running after 1 s, while
    // an early exit fails the test and shows its stderr.
    EXPECT_FALSE(p.waitForFinished(1000)) << p.readAllStandardError().toStdString();
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    p.kill();
    p.waitForFinished();
    if (args.isEmpty()) {
        EXPECT_FALSE(err.contains(QLatin1String("ignored"))) << err.toStdString();
    } else {
        // Starts after the word "argument" or "arguments", so one text fits both forms. The plain
        // join works because these rows hold only ignored arguments and no empty one, which would
        // be printed as "".
        const QString named = QStringLiteral("(only --demo, --help and --version are taken): ") +
                              args.join(QLatin1Char(' ')) + QLatin1Char('\n');
        EXPECT_TRUE(err.contains(named)) << err.toStdString();
    }
    EXPECT_TRUE(QDir(cwd.path()).isEmpty());  // no argument was taken for a file to write
}

// The empty row checks that nothing is reported without cause. "-stylesheet" and "-platform" are
// options QApplication itself would normally take, each with a value, and both words must be named
// as ignored.
INSTANTIATE_TEST_SUITE_P(Table, WindowStarts,
                         ::testing::Values(std::vector<const char*>{},
                                           std::vector<const char*>{"-session", "10d2f4"},
                                           std::vector<const char*>{"log.txt"},
                                           std::vector<const char*>{"--dem"},
                                           std::vector<const char*>{"-stylesheet", "x.qss"},
                                           std::vector<const char*>{"-platform", "xcb"}));

}  // namespace
