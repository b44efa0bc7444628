// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/simcontrol.h"

#include <gtest/gtest.h>

#include <QCommandLineParser>
#include <QStringList>
#include <optional>
#include <string>
#include <vector>

namespace {

// ---- numbers ----

struct WholeCase {
    const char* text;
    // The number expected, or nullopt where the text must be refused.
    std::optional<long long> value;
};

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stay in the namespace of its
// type; without it a failing case would be shown as raw bytes.
void PrintTo(const WholeCase& c, std::ostream* os) {
    *os << '"' << c.text << '"';
}

class DecimalWhole : public ::testing::TestWithParam<WholeCase> {};

TEST_P(DecimalWhole, ReadsBaseTenOnly) {
    // The bounds themselves are valid: 1000 passes, while 1001 is refused and not cut down to
    // 1000.
    EXPECT_EQ(parseDecimalWhole(GetParam().text, -1000, 1000), GetParam().value)
        << '"' << GetParam().text << '"';
}

// 010 has to give 10, where an octal reading gives 8, and 09 would not be octal at all. The last
// case is longer than a long long can hold and must be refused, not wrapped.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecimalWhole,
    ::testing::Values(WholeCase{"10", 10}, WholeCase{"010", 10}, WholeCase{"09", 9},
                      WholeCase{"-7", -7}, WholeCase{"1000", 1000}, WholeCase{"1001", {}},
                      WholeCase{"-1001", {}}, WholeCase{"0x10", {}}, WholeCase{"1e2", {}},
                      WholeCase{"12a", {}}, WholeCase{"", {}}, WholeCase{"-", {}},
                      WholeCase{" 5", {}}, WholeCase{"5 ", {}}, WholeCase{"+5", {}},
                      WholeCase{"99999999999999999999999", {}}));

struct NumberCase {
    const char* text;
    std::optional<double> value;
};

void PrintTo(const NumberCase& c, std::ostream* os) {
    *os << '"' << c.text << '"';
}

class FiniteNumber : public ::testing::TestWithParam<NumberCase> {};

TEST_P(FiniteNumber, RefusesNanAndInfinity) {
    EXPECT_EQ(parseFiniteNumber(GetParam().text), GetParam().value)
        << '"' << GetParam().text << '"';
}

// 1e400 is beyond the largest double, about 1.8e308, so it is refused along with the words for
// infinity. Exponents are fine here, unlike in whole numbers.
INSTANTIATE_TEST_SUITE_P(
    Cases, FiniteNumber,
    ::testing::Values(NumberCase{"25", 25.0}, NumberCase{"-3.5", -3.5}, NumberCase{"1e2", 100.0},
                      NumberCase{"0.1", 0.1}, NumberCase{"nan", {}}, NumberCase{"NaN", {}},
                      NumberCase{"-nan", {}}, NumberCase{"inf", {}}, NumberCase{"-inf", {}},
                      NumberCase{"infinity", {}}, NumberCase{"1e400", {}}, NumberCase{"-1e400", {}},
                      NumberCase{"", {}}, NumberCase{"abc", {}}, NumberCase{"2,5", {}}));

// ---- options ----

// Parses the arguments as the program does; nullopt with the bad option's name.
std::optional<SimOptions> options(const QStringList& args, std::string& bad) {
    QCommandLineParser p;
    addSimOptions(p);
    // QCommandLineParser takes the first entry for the program's name; without one it would skip
    // the first option.
    QStringList all = {QStringLiteral("tm60e-sim")};
    all += args;
    // parse() reports a bad command line by returning false, where process() would end the test
    // program. The (parse) mark keeps these errors apart from the option names that
    // readSimOptions() puts in bad.
    if (!p.parse(all)) {
        bad = "(parse) " + p.errorText().toStdString();
        return std::nullopt;
    }
    return readSimOptions(p, bad);
}

struct BadOptionCase {
    QStringList args;
    const char* option;  // the name the message must give
};

void PrintTo(const BadOptionCase& c, std::ostream* os) {
    *os << c.args.join(' ').toStdString();
}

class BadOption : public ::testing::TestWithParam<BadOptionCase> {};

TEST_P(BadOption, NamesTheOptionThatIsWrong) {
    std::string bad;
    EXPECT_FALSE(options(GetParam().args, bad).has_value());
    // Compared whole and without dashes, so a rejection by the parser itself would fail the test.
    EXPECT_EQ(bad, GetParam().option);
}

// Offsets are stored as tenths in a signed 16-bit register, -32768 to 32767: 3276.8 would be 32768
// and -3276.9 would be -32769, both one step outside. The case with two options has a good one
// first, so the name given must be that of the second.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadOption,
    ::testing::Values(
        BadOptionCase{{"--offset", "3276.8"}, "offset"},
        BadOptionCase{{"--offset", "-3276.9"}, "offset"},
        BadOptionCase{{"--offset", "-inf"}, "offset"}, BadOptionCase{{"--temp", "nan"}, "temp"},
        BadOptionCase{{"--temp", "inf"}, "temp"}, BadOptionCase{{"--drift", "inf"}, "drift"},
        BadOptionCase{{"--drift", "nan"}, "drift"}, BadOptionCase{{"--ambient", "nan"}, "ambient"},
        BadOptionCase{{"--ambient", "-infinity"}, "ambient"},
        BadOptionCase{{"--temp", "30", "--ambient", "1e999"}, "ambient"},
        BadOptionCase{{"--address", "0x10"}, "address"},
        BadOptionCase{{"--address", "256"}, "address"}, BadOptionCase{{"--id", "0x5A3C"}, "id"},
        BadOptionCase{{"--baud", "9601"}, "baud"}, BadOptionCase{{"--split", "-1"}, "split"},
        BadOptionCase{{"--seed", "0x10"}, "seed"}));

// An octal reading would turn 010 into 8 and 0250 into 168, and could not take 09.
TEST(SimOptions, NumbersAreReadInBaseTen) {
    std::string bad;
    const auto o = options({"--address", "010", "--id", "09", "--auto-send", "010", "--delay",
                            "0250", "--seed", "010", "--offset", "-3276.8"},
                           bad);
    ASSERT_TRUE(o.has_value()) << bad;
    EXPECT_EQ(o->config.address, 10);
    EXPECT_EQ(o->config.hardwareId, 9);
    EXPECT_EQ(o->config.autoSendInterval, 10);
    EXPECT_EQ(o->faults.delayMs, 250);
    EXPECT_EQ(o->seed, 10U);
    EXPECT_EQ(o->config.offset, -32768);  // the lowest a signed register holds
}

// Index 5 stands for 9600, and 23100 is 0x5A3C.
TEST(SimOptions, DefaultsAreTheFactoryModule) {
    std::string bad;
    const auto o = options({}, bad);
    ASSERT_TRUE(o.has_value()) << bad;
    EXPECT_EQ(o->config.address, 1);
    EXPECT_EQ(o->config.baudIndex, 5);
    EXPECT_EQ(o->config.hardwareId, 23100);
    EXPECT_DOUBLE_EQ(o->config.temperature, 25.0);
    EXPECT_EQ(o->faults, Faults{});
    EXPECT_TRUE(o->device.isEmpty());
}

// ---- standard-input commands ----

struct CommandCase {
    const char* line;
    std::optional<SimCommand::Kind> kind;  // nullopt: refused
    // The default "" is found in any message, so a refused case without its own text checks just
    // the refusal.
    const char* errorHas = "";             // refused: what the message must name
};

void PrintTo(const CommandCase& c, std::ostream* os) {
    *os << '"' << c.line << '"';
}

class Command : public ::testing::TestWithParam<CommandCase> {};

TEST_P(Command, AcceptsOrNamesWhatIsWrong) {
    const CommandCase& c = GetParam();
    const ParsedCommand r = parseSimCommand(c.line);
    // A kind means that the line must be accepted; the values that came with it are not looked at
    // here.
    if (c.kind) {
        ASSERT_TRUE(r.command.has_value()) << c.line << ": " << r.error;
        EXPECT_EQ(r.command->kind, *c.kind) << c.line;
    } else {
        EXPECT_FALSE(r.command.has_value()) << c.line;
        EXPECT_NE(r.error.find(c.errorHas), std::string::npos) << c.line << ": " << r.error;
    }
}

using K = SimCommand::Kind;
// Blank lines are accepted as None, not refused. Extra spaces around words do not matter, while
// words left over are an error that names them, as in "now at once".
INSTANTIATE_TEST_SUITE_P(
    Cases, Command,
    ::testing::Values(
        CommandCase{"", K::None}, CommandCase{"   ", K::None},
        CommandCase{"no-reply on", K::NoReply}, CommandCase{"status", K::Status},
        CommandCase{"  temp 30  0.2 ", K::Temp}, CommandCase{"split off", K::Split},
        CommandCase{"quit", K::Quit}, CommandCase{"power-cycle", K::PowerCycle},
        CommandCase{"temp nan", {}, "nan"}, CommandCase{"temp inf", {}, "inf"},
        CommandCase{"temp 30 -inf", {}, "-inf"}, CommandCase{"temp 30 0.5 extra", {}, "extra"},
        CommandCase{"temp", {}, "temp"}, CommandCase{"no-reply on now", {}, "now"},
        CommandCase{"no-reply maybe", {}, "maybe"}, CommandCase{"status please", {}, "please"},
        CommandCase{"quit now at once", {}, "now at once"}, CommandCase{"power-cycle x", {}, "x"},
        CommandCase{"split 10 20", {}, "20"}, CommandCase{"delay 0x10", {}, "0x10"},
        CommandCase{"bytewise 5", K::Bytewise}, CommandCase{"bursts off", K::Bursts},
        CommandCase{"bursts fast", {}, "fast"}, CommandCase{"frobnicate", {}, "frobnicate"}));

// One Faults goes through the commands, so each off has to undo the value before it. For bytewise,
// 0 is a valid setting and off is -1; for bursts, off is 0.
TEST(SimCommands, LineModesSwitchOnAndOff) {
    Faults f;
    applyToFaults(*parseSimCommand("bytewise 0").command, f);
    EXPECT_EQ(f.bytewiseJitterMs, 0);
    applyToFaults(*parseSimCommand("bytewise off").command, f);
    EXPECT_EQ(f.bytewiseJitterMs, -1);
    applyToFaults(*parseSimCommand("bursts 16").command, f);
    EXPECT_EQ(f.burstMs, 16);
    applyToFaults(*parseSimCommand("bursts off").command, f);
    EXPECT_EQ(f.burstMs, 0);
}

TEST(SimCommands, ValuesAreReadInBaseTen) {
    const auto split = parseSimCommand("split 010");
    ASSERT_TRUE(split.command.has_value()) << split.error;
    EXPECT_EQ(split.command->ms, 10);
    const auto delay = parseSimCommand("delay 09");
    ASSERT_TRUE(delay.command.has_value()) << delay.error;
    EXPECT_EQ(delay.command->ms, 9);
    const auto temp = parseSimCommand("temp 30");
    ASSERT_TRUE(temp.command.has_value());
    EXPECT_DOUBLE_EQ(temp.command->celsius, 30.0);
    // With one number given, temp has a drift of 0.
    EXPECT_DOUBLE_EQ(temp.command->drift, 0.0);
}

// ---- input lines ----

std::vector<std::string> texts(const std::vector<InputLines::Line>& lines) {
    std::vector<std::string> out;
    out.reserve(lines.size());
    for (const auto& l : lines) {
        out.push_back(l.tooLong() ? "<too long " + std::to_string(l.length) + ">" : l.text);
    }
    return out;
}

// Feeds the input in pieces of each size from one byte up, so that cuts also fall between carriage
// return and newline. The carriage return is removed, an empty line is kept as a line, and
// "partial", lacking its newline, stays held: seven bytes.
TEST(SimInputLines, AnyChunkingGivesTheSameLines) {
    const std::string input = "temp 30\r\nstatus\n\nno-reply on\npartial";
    for (std::size_t chunk = 1; chunk <= input.size(); ++chunk) {
        InputLines in;
        std::vector<std::string> got;
        for (std::size_t at = 0; at < input.size(); at += chunk) {
            for (auto& t : texts(in.feed(std::string_view(input).substr(at, chunk)))) {
                got.push_back(t);
            }
        }
        EXPECT_EQ(got, (std::vector<std::string>{"temp 30", "status", "", "no-reply on"}))
            << "chunks of " << chunk;
        EXPECT_EQ(in.held(), 7U);
    }
}

// Without a newline nothing is returned, and what is held stays within kMaxLine although three
// times as much was fed. The newline then gives one marked line whose length counts the dropped
// bytes too, big.size() + 2 with "yy", and the next line is read normally.
TEST(SimInputLines, AnOverlongLineIsMarkedAndHoldsNoMoreThanTheBound) {
    InputLines in;
    const std::string big(3 * InputLines::kMaxLine, 'x');
    EXPECT_TRUE(in.feed(big).empty());
    EXPECT_LE(in.held(), InputLines::kMaxLine);
    const auto lines = in.feed("yy\nstatus\n");
    ASSERT_EQ(lines.size(), 2U);
    EXPECT_TRUE(lines[0].tooLong());
    EXPECT_EQ(lines[0].length, big.size() + 2);
    EXPECT_LE(lines[0].text.size(), InputLines::kMaxLine);
    EXPECT_EQ(lines[1].text, "status");
    EXPECT_FALSE(lines[1].tooLong());

    // A line of exactly the bound is still a line.
    const auto exact = in.feed(std::string(InputLines::kMaxLine, 'z') + "\n");
    ASSERT_EQ(exact.size(), 1U);
    EXPECT_FALSE(exact[0].tooLong());
}

}  // namespace
