// SPDX-License-Identifier: GPL-3.0-or-later
// watch and reset-comm in this process: the commands parsed and run as the program runs them,
// the virtual module answering on the fake transport, every wait on the fake clock. What
// happens at the bench meanwhile (switched off, power-cycled) is planned on the same clock.
#include <gtest/gtest.h>

#include <pty.h>
#include <unistd.h>
#include <CLI/CLI.hpp>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/context.h"
#include "cli/quickread.h"
#include "protocol/codec.h"
#include "protocol/module.h"
#include "tests/cli/inprocess.h"
#include "tests/support/module_responder.h"

namespace {

// Drives the command line against a module that answers on a fake link, and checks exit codes and
// printed text. A test puts a module on the link with bench, plans what happens to it by clock
// time or by a script, then hands a command line to run or quick, which both return an Outcome.
// Clock, link, module and streams belong to the fixture, so bench must come before run, which
// dereferences the module. The quick read tests first shut out the caller's settings and language,
// then check which lines the quick path accepts, and last send the same line down both paths and
// compare them.
struct Outcome {
    int code = -1;
    QString out;
    QString err;
    QJsonObject json() const { return QJsonDocument::fromJson(out.toUtf8()).object(); }
};

// Lets a failed expectation print the whole run: `<< late` shows the exit code and both streams.
std::ostream& operator<<(std::ostream& o, const Outcome& r) {
    return o << "exit " << r.code << "\nstdout:\n"
             << r.out.toStdString() << "stderr:\n"
             << r.err.toStdString();
}

class OnTheFakeClock : public ::testing::Test {
  protected:
    // The module on the bench, powered up now.
    void bench(const ModuleConfig& config) {
        // A second call in one test swaps the module: the new one is built first, then the old one
        // is destroyed. Link and clock stay, so time goes on from where it was.
        module = std::make_unique<ModuleResponder>(link, clock, config);
    }
    // Rate, parity and address all differ from the 1 at 9600 8N1 that a command uses without
    // options. A plain read therefore reaches this module only after its settings were reset.
    static ModuleConfig at19200Even7() {
        ModuleConfig c;
        c.drift = 0;
        // baudIndex takes the code of a rate, not the rate. The result is dereferenced unchecked,
        // so the rate must be one that has a code.
        c.baudIndex = *tm60e::module::rateCode(19200);
        c.parity = SimParity::Even;
        c.address = 7;
        return c;
    }

    // tm60e-cli ARGS, run here.
    Outcome run(const std::string& line) {
        // The command writes to the fixture's own streams, not to local ones, so that saidSoFar
        // can look at err while the command is still running.
        const InProcessRun r = runInProcess(line, link, clock, *module, out, err);
        return {r.code, QString::fromStdString(r.out), QString::fromStdString(r.err)};
    }
    // Serves as a condition for module->when, so that a plan can follow a message instead of a
    // guessed time.
    bool saidSoFar(const char* text) const { return err.str().find(text) != std::string::npos; }

    // Members are built in this order and destroyed in reverse: link needs the clock, and the
    // module holds on to both, so it has to go first.
    FakeClock clock;
    FakeTransport link{clock, "/dev/bench"};
    std::unique_ptr<ModuleResponder> module;
    std::ostringstream out, err;
};

TEST_F(OnTheFakeClock, ResetCommIsTakenWithinTheWindowAfterPowerUp) {
    bench(at19200Even7());
    clock.advance(2300);  // the window after the module's start is over
    // Both reset-comm runs need these options because the module keeps its old settings until a
    // reset is taken. The read at the end leaves them out on purpose.
    const std::string at = "-b 19200 --parity even -a 7 ";
    const Outcome late = run(at + "reset-comm");
    EXPECT_EQ(late.code, 4) << late;
    EXPECT_TRUE(late.err.contains(QStringLiteral("--wait"))) << late;

    // The plan counts from here, since the clock already stands past 2300 after the late attempt.
    // It must be laid before run, which returns only when the command has ended.
    const std::int64_t start = clock.nowMs();
    module->at(start + 800, [this] { module->silent = true; });  // switched off
    // Start and first answer belong to one step. Were silent cleared earlier, the command could
    // reach the module before its restart and be refused as in the late attempt.
    module->at(start + 1300, [this] {
        module->powerCycle();  // and on again
        module->silent = false;
    });
    const Outcome reset = run(at + "reset-comm --wait --wait-time 20");
    ASSERT_EQ(reset.code, 0) << reset;
    EXPECT_TRUE(reset.err.contains(QStringLiteral("power-cycle the module now"))) << reset;
    // Sent with no line options, so an answer alone shows that the module is back at the default
    // line and station. A missing JSON key would read as 0 or as empty text and fail the checks
    // below.
    const Outcome factory = run("--json read address baud parity stop-bits");
    ASSERT_EQ(factory.code, 0) << factory;
    EXPECT_EQ(factory.json().value("address").toInt(), 1);
    EXPECT_EQ(factory.json().value("baud").toInt(), 9600);
    EXPECT_EQ(factory.json().value("parity").toString(), "none");
}

// reset-comm --wait at settings that are not the module's says to scan first, once; with
// --scan it finds the module, then takes the power-cycle there.
TEST_F(OnTheFakeClock, ResetCommWaitFindsTheModuleWithScanOrSaysToScan) {
    bench(at19200Even7());
    const Outcome unknown = run("reset-comm --wait --wait-time 5");
    EXPECT_EQ(unknown.code, 3) << unknown;
    EXPECT_EQ(unknown.err.count(QStringLiteral("station 1 at 9600 8N1")), 1) << unknown;
    EXPECT_TRUE(unknown.err.contains(QStringLiteral("tm60e-cli scan first"))) << unknown;
    // With no module found there must be no request to switch anything off. The plan below waits
    // for that very phrase.
    EXPECT_FALSE(unknown.err.contains(QStringLiteral("power-cycle"))) << unknown;

    // Switched off a while after the request to, and on again.
    module->when([this] { return saidSoFar("power-cycle the module now"); },
                 [this] {
                     // The scan takes a time the test does not know, so the moment is read when
                     // the message appears. If that is at 5000, the module goes silent at 5300 and
                     // is back at 5800.
                     const std::int64_t told = clock.nowMs();
                     module->at(told + 300, [this] { module->silent = true; });
                     module->at(told + 800, [this] {
                         module->powerCycle();
                         module->silent = false;
                     });
                 });
    const Outcome reset = run("reset-comm --wait --scan --wait-time 60");
    ASSERT_EQ(reset.code, 0) << reset;
    EXPECT_TRUE(reset.err.contains(QStringLiteral("found at station 7 at 19200 8E1"))) << reset;
    clock.advance(1000);  // the power-cycle is over
    // Carries out the planned steps that fell due in that second. If the command ended before the
    // return at told + 800, the module would otherwise still be silent for the read.
    module->runDue();
    const Outcome factory = run("--json read address baud parity");
    ASSERT_EQ(factory.code, 0) << factory;
    EXPECT_EQ(factory.json().value("address").toInt(), 1);
    EXPECT_EQ(factory.json().value("baud").toInt(), 9600);
}

// With polls at 0, 0.3, 0.6 and 0.9 s, some rows are good before the silence starts at 1 s, and
// polls after 2 s are good again. No retries are allowed, so a poll in the gap counts as missed
// and is not rescued by a second request.
TEST_F(OnTheFakeClock, WatchMarksMissedPollsAndGoesOn) {
    ModuleConfig c;
    c.drift = 0;
    c.temperature = 20.5;
    bench(c);
    module->at(1000, [this] { module->silent = true; });
    module->at(2000, [this] { module->silent = false; });
    const Outcome r = run("--timeout 300 --retries 0 watch --interval 0.3 --count 12 --csv");
    ASSERT_EQ(r.code, 0) << r;
    const QStringList rows = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // One header and twelve polls. A missed poll takes up its row and counts towards --count, so
    // the number of rows does not depend on the outage.
    ASSERT_EQ(rows.size(), 13) << r;
    EXPECT_EQ(rows[0], "time,temperature (°C),status");
    const QRegularExpression ok(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3},20\\.5,ok$"));
    // The value stays empty but its comma remains, so a missed row has as many columns as a good
    // one.
    const QRegularExpression missed(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3},,no reply$"));
    // These are row numbers, with -1 for none seen. Row 0 is the header, so a real one is at least
    // 1.
    int firstMissed = -1, lastMissed = -1, okAfter = 0;
    for (int i = 1; i < rows.size(); ++i) {
        if (rows[i].contains(missed)) {
            firstMissed = firstMissed < 0 ? i : firstMissed;
            lastMissed = i;
        } else {
            // A row that is not a missed one has to match the good pattern in full, so a third
            // kind of status fails here.
            EXPECT_TRUE(rows[i].contains(ok)) << rows[i].toStdString();
            // Counts the good rows that come after some missed row, which shows that the watch
            // went on.
            okAfter += lastMissed > 0 ? 1 : 0;
        }
    }
    // Greater than 1 means that row 1 was good. It also fails when nothing was missed, because
    // firstMissed is then still -1.
    EXPECT_GT(firstMissed, 1) << r;
    EXPECT_GT(okAfter, 0) << r;
    // Missed polls must not enter the statistics: a 0 counted for one of them would pull the
    // minimum and the mean below 20.5.
    EXPECT_TRUE(r.err.contains(
        QRegularExpression(QStringLiteral("12 poll\\(s\\), [1-9]\\d* missed; "
                                          "temperature min 20.5 mean 20.50 max 20.5"))))
        << r;
    // The polls keep to their grid: twelve 0.3 s apart take 3.3 s and the last one's reply,
    // and each missed one as long again as its timeout for a late reply.
    EXPECT_GE(clock.nowMs(), 3300);
    // With rows 5 to 7 missed the limit is 3700 + 300 * 3 = 4600. The limits are absolute clock
    // times, so nothing may advance the clock before the watch.
    EXPECT_LT(clock.nowMs(), 3700 + 300 * (lastMissed - firstMissed + 1));
}

// The environment a test of the quick read sets, put back afterwards.
class Environment {
  public:
    // A null value removes the variable, which is not the same as setting it to empty text.
    void set(const char* name, const char* value) {
        // Has to run before the change, or the test's own value would be the one put back.
        keep(name);
        if (value != nullptr) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    // A variable that did not exist before is removed again, not left behind empty.
    ~Environment() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }

  private:
    void keep(const std::string& name) {
        // Only the first value met is kept. LANGUAGE, for one, is changed by SetUp and again by a
        // test; a second entry would hold the test's value and, restored later in the loop, win
        // over the real one.
        for (const auto& kept : saved_) {
            if (kept.first == name) {
                return;
            }
        }
        // Null means not set. The text is copied at once, because a later setenv may overwrite
        // what getenv points to.
        const char* v = std::getenv(name.c_str());
        saved_.emplace_back(name, v != nullptr ? std::optional<std::string>(v) : std::nullopt);
    }
    // In order of first change; nullopt stands for a variable that was not set, as opposed to an
    // empty one.
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// No saved settings and no language to translate to: what the quick read needs.
class QuickReadAlike : public OnTheFakeClock {
  protected:
    void SetUp() override {
        // Without a directory of its own the test could read the settings of whoever runs it, so
        // it stops here.
        ASSERT_TRUE(configDir.isValid());
        env.set("XDG_CONFIG_HOME", configDir.path().toLocal8Bit().constData());
        // Values inherited from the caller's shell would count as saved settings, and the LC_
        // variables and LANGUAGE take precedence over LANG, which is set below.
        for (const char* name : {"TM60E_PORT", "TM60E_BAUD", "TM60E_PARITY", "TM60E_STOP",
                                 "TM60E_ADDRESS", "LANGUAGE", "LC_ALL", "LC_MESSAGES"}) {
            env.set(name, nullptr);
        }
        env.set("LANG", "C.UTF-8");
        env.set("XDG_CONFIG_DIRS", systemDir.path().toLocal8Bit().constData());
    }
    // Splits at white space and knows no quotes, so an argument with a blank in it cannot be
    // written this way. The program's name goes first, as in argv[0].
    static std::vector<std::string> words(const std::string& line) {
        std::vector<std::string> args{"tm60e-cli"};
        std::istringstream in(line);
        for (std::string w; in >> w;) {
            args.push_back(w);
        }
        return args;
    }
    static std::optional<QuickRead> parsed(const std::string& line) {
        const std::vector<std::string> args = words(line);
        // The pointers lead into args, which must stay unchanged until the call is over. No null
        // pointer closes the list, so its length is known from the count alone.
        std::vector<const char*> argv;
        for (const std::string& a : args) {
            argv.push_back(a.c_str());
        }
        return quickReadOf(static_cast<int>(argv.size()), argv.data());
    }
    // tm60e-cli ARGS on the quick path; it must take them.
    Outcome quick(const std::string& line) {
        const auto q = parsed(line);
        if (!q) {
            // ASSERT macros need a function that returns void, so the failure is recorded by hand.
            // The empty Outcome has code -1, which no case expects.
            ADD_FAILURE() << line << ": not taken by the quick read";
            return {};
        }
        // The module is not passed on: it answers through the link it was built on, so bench must
        // have run before.
        const InProcessRun r = quickInProcess(*q, link, clock);
        return {r.code, QString::fromStdString(r.out), QString::fromStdString(r.err)};
    }

    // Both directories are declared before env, so env is destroyed first and the variables are
    // back before the directories they name are removed.
    QTemporaryDir configDir;
    QTemporaryDir systemDir;  // no system-wide settings
    Environment env;
};

// The lines are only parsed, never run, so the ports named need not exist.
TEST_F(QuickReadAlike, TakesOnlyWhatItAnswersAsTheProgramDoes) {
    struct Case {
        const char* args;
        bool taken;
    };
    // A true row must be answered by the quick path itself, a false one is handed to the program.
    // Limits are tested just past the edge: station 256, 101 retries, a timeout of 0. Spelling
    // counts too: `-p /dev/ttyUSB0` is taken, the same without the blank is not.
    const Case cases[] = {
        {"-p /dev/ttyUSB0 read temperature", true},
        {"read temperature -p /dev/ttyUSB0 -b 115200 --parity even -s 2 -a 7", true},
        {"--port=/dev/ttyUSB0 --baud=19200 -P odd read all resistance", true},
        {"-p /dev/ttyUSB0 --timeout 300 --retries 0 -a 0 read sensor", true},
        {"-p /dev/ttyUSB0 --parity EVEN read temperature", true},
        {"-p ttyUSB0 read temperature", true},
        {"-p rfc2217://host:4000 read temperature", true},
        // The program's own: no port (it lists them), output or options of its own.
        {"read temperature", false},
        {"-p /dev/ttyUSB0 -v read temperature", false},
        {"-p /dev/ttyUSB0 --json read temperature", false},
        {"-p/dev/ttyUSB0 read temperature", false},
        {"-p /dev/ttyUSB0 -o 0.5 read temperature", false},
        {"-p /dev/ttyUSB0 --byte-timeout 50 read temperature", false},
        {"-p /dev/ttyUSB0 read 0x21", false},
        {"-p /dev/ttyUSB0 read 0x21 --count 2", false},
        {"-p /dev/ttyUSB0 read --help", false},
        {"-p /dev/ttyUSB0 dump", false},
        {"-p /dev/ttyUSB0 read", false},
        // Values the program refuses with a message of its own.
        {"-p /dev/ttyUSB0 read temprature", false},
        {"-p /dev/ttyUSB0 -b 9601 read temperature", false},
        {"-p /dev/ttyUSB0 --parity mark read temperature", false},
        {"-p /dev/ttyUSB0 -s 1.5 read temperature", false},
        {"-p /dev/ttyUSB0 -a 1,2 read temperature", false},
        {"-p /dev/ttyUSB0 -a 256 read temperature", false},
        {"-p /dev/ttyUSB0 --timeout 0 read temperature", false},
        {"-p /dev/ttyUSB0 --retries 101 read temperature", false},
        {"-p /dev/ttyUSB0 -b 9600 -b 19200 read temperature", false},
        {"-p /dev/ttyUSB0 -a -1 read temperature", false},
        {"-p /dev/ttyUSB0 read temperature -b", false},
        {"temperature -p /dev/ttyUSB0 read", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parsed(c.args).has_value(), c.taken) << c.args;
    }
    // A language to translate to is the program's.
    const std::string plain = "-p /dev/ttyUSB0 read temperature";
    // LANGUAGE alone is enough to refuse, though LANG still says C.UTF-8. It is cleared again so
    // that the next check depends on LANG only.
    env.set("LANGUAGE", "zh_CN");
    EXPECT_FALSE(parsed(plain));
    env.set("LANGUAGE", nullptr);
    env.set("LANG", "zh_CN.UTF-8");
    EXPECT_FALSE(parsed(plain));
    // English of another country needs no translation, so the rule is not tied to the C locale.
    env.set("LANG", "en_GB.UTF-8");
    EXPECT_TRUE(parsed(plain));
}

// Saved settings apply as the program applies them: the command line over TM60E_<KEY> over
// the config file; a file only Qt can read, or a value the program refuses, is the program's.
TEST_F(QuickReadAlike, TakesSavedSettingsAsTheProgramDoes) {
    // Each call replaces the whole file, and the file is closed when the lambda returns, so the
    // next parse sees the new text. A failed ASSERT leaves only the lambda, not the test.
    auto write = [this](const char* name, const char* text) {
        QFile f(configDir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    };
    write("tm60e-cli.conf", "[Connection]\nport=/dev/saved\nbaud=19200\nparity=even\n");
    auto q = parsed("read temperature");
    ASSERT_TRUE(q);
    EXPECT_EQ(q->port, "/dev/saved");
    EXPECT_EQ(q->line.baud, 19200);
    EXPECT_EQ(q->line.parity, Parity::Even);
    env.set("TM60E_BAUD", "38400");
    env.set("TM60E_PORT", "");  // empty: not set
    // All three sources at once: the port comes from the file because the variable is empty, 38400
    // from the variable over the file's 19200, and odd from the command line over the file's even.
    q = parsed("--parity odd read temperature");
    ASSERT_TRUE(q);
    EXPECT_EQ(q->port, "/dev/saved");
    EXPECT_EQ(q->line.baud, 38400);
    EXPECT_EQ(q->line.parity, Parity::Odd);
    env.set("TM60E_BAUD", "9601");
    EXPECT_FALSE(parsed("read temperature")) << "a rate the program refuses";
    // The bad rate in the variable does no harm here, since -b hides it and it is never used.
    EXPECT_TRUE(parsed("-b 9600 read temperature"));
    env.set("TM60E_BAUD", nullptr);
    write("tm60e-cli.conf", "[Connection]\nport=\"/dev/saved\"\n");
    EXPECT_FALSE(parsed("read temperature")) << "a quoted value";
    // Unlike a bad variable, a file that cannot be read with certainty is not hidden by an option:
    // the line is left to the program even though -p is given.
    EXPECT_FALSE(parsed("-p /dev/ttyUSB0 read temperature")) << "a file Qt reads its way";
    write("tm60e-cli.conf", "[Connection]\naddress=1,5\n");
    EXPECT_FALSE(parsed("-p /dev/ttyUSB0 read temperature")) << "a list";
    write("tm60e-cli.conf", "");
    EXPECT_TRUE(parsed("-p /dev/ttyUSB0 read temperature"));
}

// A port number is the window's: [Ports], then the system's devices.
TEST_F(QuickReadAlike, FindsAPortNumberAsTheProgramDoes) {
    int master = -1;
    int slave = -1;
    char name[PATH_MAX] = {};
    // A pseudo-terminal gives the test a device path that really is a terminal, which the entry
    // for COM7 must lead to, as the /dev/null case below shows.
    ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
    auto write = [this](const char* file, const std::string& text) {
        QFile f(configDir.filePath(QString::fromLatin1(file)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.c_str());
    };
    // Takes the place of the fixture's systemDir, so that this test can put a file into it further
    // down.
    const QTemporaryDir system;
    env.set("XDG_CONFIG_DIRS", system.path().toLocal8Bit().constData());
    // The [Window] entry is in Qt's own notation, yet it does not stop the quick read, which needs
    // only [Ports] from this file.
    write("tm60e.conf",
          "[Window]\ngeometry=@ByteArray(\\0)\n[Ports]\nCOM7=" + std::string(name) + "\n");
    for (const char* args :
         {"-p COM7 read temperature", "-p 7 read temperature", "-p com7 read temperature"}) {
        const auto q = parsed(args);
        ASSERT_TRUE(q) << args;
        EXPECT_EQ(q->port, name) << args;
    }
    // What the program says on the way, and what only it can tell, are left to it.
    write("tm60e.conf", "[Ports]\nCOM7=" + std::string(name) + "\nCOM150=/dev/ttyS0\n");
    // COM7 itself is still good; the second entry is what makes the quick read step back.
    EXPECT_FALSE(parsed("-p COM7 read temperature")) << "an entry left out";
    write("tm60e.conf", "[Ports]\nCOM7=/dev/null\n");
    EXPECT_FALSE(parsed("-p COM7 read temperature")) << "not a terminal";
    write("tm60e.conf", "[Ports]\nCOM7=rfc2217://127.0.0.1:4000\n");
    // A network address is not a device, so the terminal check does not apply to it.
    const auto network = parsed("-p COM7 read temperature");
    ASSERT_TRUE(network);
    EXPECT_EQ(network->port, "rfc2217://127.0.0.1:4000");
    // Back to the entry that was accepted at the start, so that only the system-wide file can
    // cause the refusal below.
    write("tm60e.conf", "[Ports]\nCOM7=" + std::string(name) + "\n");
    QFile systemFile(system.filePath(QStringLiteral("tm60e.conf")));
    ASSERT_TRUE(systemFile.open(QIODevice::WriteOnly));
    // The file stays empty: that it exists is enough.
    systemFile.close();
    EXPECT_FALSE(parsed("-p COM7 read temperature")) << "system-wide settings";
    ::close(slave);
    ::close(master);
}

TEST_F(QuickReadAlike, ParsesAsTheProgramDoes) {
    const auto q = parsed(
        "read temperature all -p /dev/x -b 115200 -P even -s 2 -a 0 "
        "--timeout 300 --retries 0");
    ASSERT_TRUE(q);
    EXPECT_EQ(q->port, "/dev/x");
    EXPECT_EQ(q->line.baud, 115200);
    EXPECT_EQ(q->line.parity, Parity::Even);
    EXPECT_EQ(q->line.stopBits, 2);
    EXPECT_EQ(q->station, 0);
    EXPECT_EQ(q->timeoutMs, 300);
    EXPECT_EQ(q->retries, 0);
    // temperature is named once and comes again with all, and repeats are kept, hence one more
    // than the map holds.
    EXPECT_EQ(q->params.size(), 1 + paramMap().size());
    const auto plain = parsed("-p /dev/x read sensor");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->line, LineSettings{});
    EXPECT_EQ(plain->station, 1);
    // 0 means that no timeout was given. It cannot be mistaken for a user's value, because
    // --timeout 0 is refused.
    EXPECT_EQ(plain->timeoutMs, 0);
    EXPECT_EQ(plain->retries, 1);
}

// Results, messages and exit code of the quick read are the program's, on the same module.
TEST_F(QuickReadAlike, SaysWhatTheProgramSays) {
    using Deliveries = ModuleResponder::Deliveries;
    auto frame = [](ByteArray bytes) { return tm60e::frame::withCrc(std::move(bytes)); };
    struct Case {
        const char* name;
        const char* args;
        // This function and the next may be empty, for a module with default settings or one that
        // answers normally. The loop tests them before calling.
        std::function<void(ModuleConfig&)> config;
        std::function<void(ModuleResponder&)> bench;
        int code;
        const char* says = nullptr;  // part of the program's messages
    };
    // Instead of the reply: frames of other stations that send by themselves, and noise.
    auto others = [frame](std::vector<std::uint8_t> stations, ByteArray noise) {
        // Captures by value: the script runs long after the arguments of others are gone.
        return [=](ModuleResponder& m) {
            m.script = [=](const ByteArray&, Deliveries& planned) {
                ByteArray bytes;
                for (const std::uint8_t s : stations) {
                    // A read reply with one register: five bytes here and two of CRC. With the
                    // single noise byte 0x5A that makes the 7 + 1 = 8 bytes that one of the cases
                    // expects in the message.
                    const ByteArray f = frame({s, 0x03, 0x02, 0x01, 0x0A});
                    bytes.insert(bytes.end(), f.begin(), f.end());
                }
                bytes.insert(bytes.end(), noise.begin(), noise.end());
                planned = {{5, bytes}};
            };
        };
    };
    // Instead of the reply: an exception with this code.
    auto exception = [frame](std::uint8_t code) {
        return [=](ModuleResponder& m) {
            m.script = [=](const ByteArray& request, Deliveries& planned) {
                // The station is copied from the request so that the reply counts as the asked
                // module's. 0x83 is function 03 with the top bit set, which marks an exception in
                // Modbus.
                planned = {{5, frame({request[0], 0x83, code})}};
            };
        };
    };
    const Case cases[] = {
        {"one", "read temperature", {}, {}, 0},
        {"every parameter", "read all", {}, {}, 0},
        {"resistance after its sensor", "read resistance sensor resistance", {}, {}, 0},
        {"thermocouple", "read resistance", [](ModuleConfig& c) { c.sensorCode = 0x10; }, {}, 0},
        {"other line and station",
         "-b 19200 --parity even -a 7 read temperature ambient",
         [](ModuleConfig& c) {
             c.baudIndex = *tm60e::module::rateCode(19200);
             c.parity = SimParity::Even;
             c.address = 7;
         },
         {},
         0},
        {"sensor fault",
         "read temperature resistance",
         [](ModuleConfig& c) { c.sensorFault = true; },
         {},
         6},
        {"silent",
         "--retries 0 read temperature",
         {},
         [](ModuleResponder& m) { m.silent = true; },
         3},
        {"wrong line", "-b 19200 read temperature", {}, {}, 3},
        {"second read unanswered",
         "--retries 0 read address id",
         {},
         [](ModuleResponder& m) {
             // The count lives in the script, and the bench function makes a new script each time,
             // so both paths get one answer and then silence.
             m.script = [n = 0](const ByteArray&, Deliveries& planned) mutable {
                 if (++n > 1) {
                     planned.clear();
                 }
             };
         },
         3},
        {"garbage",
         "--retries 0 read temperature",
         {},
         [](ModuleResponder& m) {
             m.script = [](const ByteArray&, Deliveries& planned) {
                 planned = {{5, {0x5A, 0x00, 0xFF}}};
             };
         },
         3,
         "(3 byte(s) that make no valid frame: check the line settings)"},
        {"only another station's frames",
         "--retries 0 read temperature",
         {},
         others({3}, {}),
         3,
         "(only the frames station 3 sends by itself came)"},
        {"only other stations' frames",
         "--retries 0 read temperature",
         {},
         others({3, 9, 3}, {}),
         3,
         "(only the frames stations 3, 9 send by themselves came)"},
        {"another station's frame and noise",
         "--retries 0 read temperature",
         {},
         others({3}, {0x5A}),
         3,
         "(8 byte(s) that make no valid frame"},
        {"exception", "read temperature", {}, exception(0x02), 4},
        {"unknown exception", "read sensor", {}, exception(0x0B), 4},
        {"auto-send frames between",
         "read temperature ambient offset",
         {},
         [frame](ModuleResponder& m) {
             m.script = [frame](const ByteArray& request, Deliveries& planned) {
                 // Put before the planned reply, which still follows. Station, function and length
                 // equal those of a real one-register reply, and no register is named in it, so
                 // both paths must cope with the mix-up in the same way.
                 planned.insert(planned.begin(), {1, frame({request[0], 0x03, 0x02, 0x00, 0xFA})});
             };
         },
         0},
    };
    for (const Case& c : cases) {
        ModuleConfig config;
        config.drift = 0;
        if (c.config) {
            c.config(config);
        }
        bench(config);
        if (c.bench) {
            c.bench(*module);
        }
        const std::string args = std::string("-p /dev/bench ") + c.args;
        const Outcome program = run(args);
        // A fresh module with the same settings and script, so that nothing the first run left
        // behind can make the two results differ.
        bench(config);
        if (c.bench) {
            c.bench(*module);
        }
        const Outcome fast = quick(args);
        // The program is held to the table and the quick read to the program, so a failure shows
        // which of the two moved.
        EXPECT_EQ(program.code, c.code) << c.name << "\n" << program;
        EXPECT_EQ(fast.code, program.code) << c.name << "\n" << fast;
        EXPECT_EQ(fast.out.toStdString(), program.out.toStdString()) << c.name;
        EXPECT_EQ(fast.err.toStdString(), program.err.toStdString()) << c.name;
        // Checked on the program only; the comparison of err above carries it over to the quick
        // read.
        if (c.says) {
            EXPECT_TRUE(program.err.contains(QString::fromUtf8(c.says))) << c.name << "\n"
                                                                         << program;
        }
    }
}

}  // namespace
