// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What a tester tells tm60e-sim: its command-line options and the commands typed on its
// standard input while it runs. Pure parsing, so tests and fuzzers drive it without a line.

#include <QString>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/faults.h"
#include "sim/virtualmodule.h"

class QCommandLineParser;

// A whole number in base 10 (an optional '-' and digits only, so "010" is ten), within lo..hi.
std::optional<long long> parseDecimalWhole(std::string_view text, long long lo, long long hi);
// A finite decimal number ("25", "-3.5", "1e2"); NaN, infinity and overflow are refused.
std::optional<double> parseFiniteNumber(std::string_view text);

// Everything the options set up.
struct SimOptions {
    ModuleConfig config;
    Faults faults;
    std::optional<std::uint32_t> seed;
    bool lineTiming = true;
    bool quiet = false;
    QString device;  // empty: a new pseudo-terminal
    // More modules on the same line: like `config`, at these stations, IDs counting on.
    std::vector<ModuleConfig> more;
};

// Adds the program's options (names as on the command line, without "--").
void addSimOptions(QCommandLineParser& parser);
// Reads the options of a parser that has parsed the arguments. On a bad value: nullopt, and
// badOption names the option ("offset").
std::optional<SimOptions> readSimOptions(const QCommandLineParser& parser, std::string& badOption);

// One command typed on standard input.
struct SimCommand {
    enum class Kind {
        None,  // an empty line
        NoReply,
        BadCrc,
        Noise,
        Split,
        Delay,
        NoiseEvery,
        SensorFault,
        Temp,
        PowerCycle,
        Status,
        Quit,
        Stuck,      // reg: the register, or -1 for off
        NewModule,  // id: the new module's hardware ID, or none for the last one's + 1
        Bytewise,   // ms: the jitter, or -1 for off
        Bursts,     // ms: the burst interval, or 0 for off
        Follow,     // ms: the least pause before a reply's copy, or 0 for off
    };
    Kind kind = Kind::None;
    bool on = false;  // the on|off commands
    int ms = 0;  // split, delay, noise-every, bytewise, bursts, follow; "off" gives -1 for split
                 // and bytewise, 0 for the others
    double celsius = 0;               // temp
    double drift = 0;                 // temp; 0 when not given
    int reg = -1;                     // stuck
    std::optional<std::uint16_t> id;  // new-module
};

struct ParsedCommand {
    std::optional<SimCommand> command;
    std::string error;  // why the line was refused
};
ParsedCommand parseSimCommand(std::string_view line);

// The fault and module side of a command (power-cycle, status and quit are the host's).
void applyToFaults(const SimCommand& command, Faults& faults);
void applyToModule(const SimCommand& command, VirtualModule& module);

// Cuts standard input into lines at '\n' (a '\r' before it dropped). The cost is linear in
// the bytes fed however long a line gets, and a line keeps at most kMaxLine bytes: a longer
// one comes out marked, cut to that length.
class InputLines {
  public:
    static constexpr std::size_t kMaxLine = 4096;
    struct Line {
        std::string text;
        std::size_t length = 0;  // the whole line's length, line break not counted
        bool tooLong() const { return length > kMaxLine; }
    };

    std::vector<Line> feed(std::string_view bytes);
    // Bytes of an unfinished line held for the next feed (at most kMaxLine).
    std::size_t held() const { return current_.text.size(); }

  private:
    Line current_;
};
