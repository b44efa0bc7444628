// SPDX-License-Identifier: GPL-3.0-or-later
// What a tester types into tm60e-sim: any bytes on standard input, cut into lines in any
// chunks, each line through the command parser; and any values for its options. Lines come
// out as a plain split would give them; a command is either taken, with values in range, or
// refused with a reason that names what is wrong.
#include <fuzzer/FuzzedDataProvider.h>

#include <QCommandLineParser>
#include <QStringList>
#include <cmath>
#include <string>
#include <vector>

#include "sim/simcontrol.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

// Only spaces and tabs separate words, and a run of them gives no empty word. A carriage return
// inside a line stays part of its word.
std::vector<std::string> wordsOf(const std::string& line) {
    std::vector<std::string> w;
    std::string cur;
    for (char c : line) {
        if (c == ' ' || c == '\t') {
            if (!cur.empty()) {
                w.push_back(cur);
            }
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) {
        w.push_back(cur);
    }
    return w;
}

// Splits the line on its own with wordsOf and holds the parser's result against those words, then
// applies the command to fresh faults and a fresh module.
void checkCommand(const std::string& line) {
    const ParsedCommand p = parseSimCommand(line);
    FUZZ_CHECK(p.command.has_value() == p.error.empty());
    const std::vector<std::string> words = wordsOf(line);
    if (!p.command) {
        // A blank line may not be refused: it has to come out as a command of kind None, which the
        // check on words.empty() further down ties to it in both directions.
        FUZZ_CHECK(!words.empty());
        // The reason names the command, or what follows it that is wrong.
        bool named = false;
        for (const std::string& w : words) {
            named = named || p.error.find(w) != std::string::npos;
        }
        FUZZ_CHECK(named);
        return;
    }
    using K = SimCommand::Kind;
    const SimCommand& c = *p.command;
    FUZZ_CHECK((c.kind == K::None) == words.empty());
    switch (c.kind) {
        case K::NoReply:
        case K::BadCrc:
        case K::Noise:
        case K::SensorFault:
            // The first check sets c.on against the word "on"; the second then leaves "off" as the
            // only other word allowed.
            FUZZ_CHECK(words.size() == 2 && (words[1] == "on") == c.on);
            FUZZ_CHECK(c.on || words[1] == "off");
            break;
        case K::Split:
        case K::Delay:
        case K::NoiseEvery:
        case K::Bytewise:
        case K::Bursts:
            FUZZ_CHECK(words.size() == 2);
            // "off" may be held as 0 or as a negative number, while a typed number must lie in 0
            // to 600000. So a typed 0 and "off" can both give 0.
            FUZZ_CHECK(words[1] == "off" ? c.ms <= 0 : c.ms >= 0 && c.ms <= 600000);
            if (words[1] != "off") {
                // std::stoll throws when the word does not start with a number, so a word wrongly
                // taken as one ends the run too.
                FUZZ_CHECK(std::stoll(words[1]) == c.ms);
            }
            break;
        case K::Temp:
            FUZZ_CHECK(words.size() == 2 || words.size() == 3);
            FUZZ_CHECK(std::isfinite(c.celsius) && std::isfinite(c.drift));
            break;
        case K::PowerCycle:
        case K::Status:
        case K::Quit:
            FUZZ_CHECK(words.size() == 1);
            break;
        case K::Stuck:
            // -1 means that no register is stuck. It lies outside 0 to 0xFFFF, so it can't be
            // mistaken for a register address.
            FUZZ_CHECK(words.size() == 2 && (words[1] == "off") == (c.reg == -1));
            FUZZ_CHECK(c.reg >= -1 && c.reg <= 0xFFFF);
            break;
        case K::NewModule:
            FUZZ_CHECK(words.size() == 1 || words.size() == 2);
            break;
        case K::None:
            break;
    }
    // Both functions get each command, whatever its kind, so each must cope with the kinds meant
    // for the other.
    Faults f;
    applyToFaults(c, f);
    VirtualModule m;
    applyToModule(c, m);
    // Far-apart times let a large drift build up before the value is turned into a register. The
    // results are not compared; the reads only have to get through.
    for (std::int64_t t : {0LL, 12345LL, 99999999LL}) {
        m.registerValue(reg::Temperature, t);
        m.registerValue(reg::Resistance, t);
    }
}

// Builds a command line of up to three options with any values. What Qt's parser refuses is left
// alone; what it passes on must give either usable options or the name of the bad one.
void checkOptions(FuzzedDataProvider& in) {
    static const char* const kNames[] = {"address",   "baud",  "parity", "stop",        "sensor",
                                         "id",        "temp",  "drift",  "offset",      "ambient",
                                         "auto-send", "split", "delay",  "noise-every", "seed"};
    // parse() takes the first entry as the program's name, so without it the first option would be
    // skipped.
    QStringList args = {QStringLiteral("tm60e-sim")};
    const int n = in.ConsumeIntegralInRange<int>(0, 3);
    for (int i = 0; i < n; ++i) {
        args << QStringLiteral("--") + QString::fromLatin1(in.PickValueInArray(kNames));
        args << QString::fromUtf8(in.ConsumeRandomLengthString(16));
    }
    QCommandLineParser p;
    addSimOptions(p);
    if (!p.parse(args)) {
        return;
    }
    std::string bad;
    const auto o = readSimOptions(p, bad);
    FUZZ_CHECK(o.has_value() == bad.empty());
    if (!o) {
        // bad holds the option's name without its dashes, and it must be one that was really
        // given.
        FUZZ_CHECK(args.contains(QStringLiteral("--") + QString::fromStdString(bad)));
        return;
    }
    const ModuleConfig& c = o->config;
    FUZZ_CHECK(c.address >= 1 && c.baudIndex >= 0 && c.baudIndex <= 11);
    FUZZ_CHECK(std::isfinite(c.temperature) && std::isfinite(c.drift) && std::isfinite(c.ambient));
    FUZZ_CHECK(o->faults.delayMs >= 0 && o->faults.delayMs <= 600000);
    // Built at time 0 and read at 1000, so that drift has some time to act on the accepted values.
    VirtualModule m(c, 0);
    m.registerValue(reg::Temperature, 1000);
    m.registerValue(reg::Ambient, 1000);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    checkOptions(in);
    const std::size_t chunk = in.ConsumeIntegralInRange<std::size_t>(1, 300);
    const std::string input = in.ConsumeRemainingBytesAsString();

    // The lines a plain split gives.
    std::vector<InputLines::Line> expected;
    // Only a newline ends a line: "a\nb" gives "a", and the "b" left over is not expected from
    // feed() either.
    std::size_t start = 0;
    for (std::size_t nl = input.find('\n'); nl != std::string::npos;
         start = nl + 1, nl = input.find('\n', start)) {
        InputLines::Line l;
        l.text = input.substr(start, nl - start);
        l.length = l.text.size();
        // The carriage return goes only if the line fits with it counted. A line of kMaxLine
        // characters plus '\r' has length kMaxLine + 1, keeps that length, and loses the '\r' only
        // through the cut below.
        if (l.length <= InputLines::kMaxLine && !l.text.empty() && l.text.back() == '\r') {
            l.text.pop_back();
            --l.length;
        }
        // Only the text is cut; length keeps the full count, which shows how long the line really
        // was.
        l.text.resize(std::min(l.text.size(), InputLines::kMaxLine));
        expected.push_back(l);
    }

    InputLines lines;
    std::size_t got = 0;
    for (std::size_t at = 0; at < input.size(); at += chunk) {
        for (const InputLines::Line& l : lines.feed(std::string_view(input).substr(at, chunk))) {
            // Guards the index on the next line, and catches a line that feed() made up.
            FUZZ_CHECK(got < expected.size());
            FUZZ_CHECK(l.text == expected[got].text && l.length == expected[got].length);
            FUZZ_CHECK(l.text.size() <= InputLines::kMaxLine);
            if (!l.tooLong()) {
                checkCommand(l.text);
            }
            ++got;
        }
        // Input without any newline must not pile up, however many chunks arrive.
        FUZZ_CHECK(lines.held() <= InputLines::kMaxLine);
    }
    // The loop compares only lines that came out; this finds those that never did.
    FUZZ_CHECK(got == expected.size());
    return 0;
}
