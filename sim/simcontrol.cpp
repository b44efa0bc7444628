// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/simcontrol.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

// Turns text from a tester, both the program's options and the lines typed while it runs, into
// checked values, then copies accepted commands into the fault settings or a module. Number
// parsing is shared: options and typed commands both go through the same strict helpers. At start,
// addSimOptions declares the options and readSimOptions reads them once the parser has parsed the
// arguments. Later, InputLines::feed cuts raw input into lines, parseSimCommand turns a line into
// a command or an error text, and applyToFaults and applyToModule carry it out. Parsing changes no
// fault or module state, so a refused line has no effect there.
std::optional<long long> parseDecimalWhole(std::string_view text, long long lo, long long hi) {
    std::size_t i = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (negative) {
        ++i;
    }
    // Both an empty text and a lone "-" end here, since neither has a digit.
    if (i == text.size()) {
        return std::nullopt;
    }
    // Digits only, and in base 10: a leading 0 is no octal prefix and "0x" no hex one.
    long long v = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        // Tested before multiplying, because signed overflow is undefined. With v at
        // 922337203685477580, a next digit 7 still fits and gives the largest long long, while an
        // 8 lowers the limit to ...579 and is refused.
        if (v > (std::numeric_limits<long long>::max() - (c - '0')) / 10) {
            return std::nullopt;
        }
        v = v * 10 + (c - '0');
    }
    if (negative) {
        // Cannot overflow: v is at most the largest long long, whose negative always fits.
        v = -v;
    }
    if (v < lo || v > hi) {
        return std::nullopt;
    }
    return v;
}

std::optional<double> parseFiniteNumber(std::string_view text) {
    bool ok = false;
    const double v =
        QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toDouble(&ok);
    // Qt accepts the words "inf" and "nan" as successful conversions, hence the second test.
    if (!ok || !std::isfinite(v)) {
        return std::nullopt;
    }
    return v;
}

namespace {

// An option that was not given yields its declared default, or an empty text if it has none, which
// is refused. So callers must check isSet first for options without a default.
std::optional<long long> wholeOption(const QCommandLineParser& p, const char* name, long long lo,
                                     long long hi) {
    return parseDecimalWhole(p.value(QString::fromLatin1(name)).toStdString(), lo, hi);
}

// A register: 0x0007 or 7.
std::optional<int> registerNumber(const std::string& text) {
    // "0x" alone is too short for this branch and goes to the decimal parser, which refuses the x.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        // At most four hex digits, which keeps the result within 0..65535 and the int from
        // overflowing.
        if (text.size() > 6) {
            return std::nullopt;
        }
        int v = 0;
        for (std::size_t i = 2; i < text.size(); ++i) {
            const char ch = text[i];
            const int d = ch >= '0' && ch <= '9'   ? ch - '0'
                          : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10
                          : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10
                                                   : -1;
            if (d < 0) {
                return std::nullopt;
            }
            // "0x1F" goes 0, 1, then 1 * 16 + 15 = 31.
            v = v * 16 + d;
        }
        return v;
    }
    const auto v = parseDecimalWhole(text, 0, 0xFFFF);
    return v ? std::optional<int>(static_cast<int>(*v)) : std::nullopt;
}

std::optional<double> numberOption(const QCommandLineParser& p, const char* name) {
    return parseFiniteNumber(p.value(QString::fromLatin1(name)).toStdString());
}

}  // namespace

void addSimOptions(QCommandLineParser& p) {
    // The fields are name, help, value name and default; an entry without a value name is a plain
    // switch. The options with a default are read by readSimOptions without asking whether they
    // were given, so each default must itself pass the checks there. The names are repeated there
    // as strings and must match.
    p.addOptions({
        {"device", "Serve this serial device instead of a new pseudo-terminal.", "PATH"},
        {"address", "Station address, 1..255 (1).", "N", "1"},
        {"baud", "The module's baud rate, one of the list above (9600).", "RATE", "9600"},
        {"parity", "none, odd or even (none).", "P", "none"},
        {"stop", "Stop bits: 1, 1.5 or 2 (1).", "S", "1"},
        {"sensor", "PT100, PT1000, K, J, R, S, T, E, B, N, RES or 0x1F (PT100).", "TYPE", "PT100"},
        {"id", "Hardware ID, 0..65535 (23100).", "N", "23100"},
        {"temp", "Temperature in C around which it drifts (25.0).", "C", "25.0"},
        {"drift", "Amplitude of the drift in C; 0 holds the temperature (0.5).", "C", "0.5"},
        {"offset", "Offset in C, stored in tenths (0).", "C", "0"},
        {"ambient", "Ambient temperature in C (31.5).", "C", "31.5"},
        {"sensor-fault", "Start with a sensor fault (temperature -2048)."},
        {"auto-send", "Start with auto-send on, every N x 0.1 s.", "N"},
        {"no-reply", "Fault: never answer."},
        {"bad-crc", "Fault: a wrong CRC in every reply."},
        {"split", "Fault: each reply in two bursts MS apart.", "MS"},
        {"delay", "Fault: wait MS more before each reply.", "MS"},
        {"noise", "Fault: random bytes right before each reply."},
        {"noise-every", "Fault: unasked random bytes every MS on average.", "MS"},
        {"bytewise",
         "Line: each reply byte on its own at the line's rate, up to MS late (jitter; 0 for none).",
         "MS"},
        {"bursts",
         "Line: replies in bursts MS apart, as a USB adapter's latency timer delivers (16).", "MS"},
        {"follow", "Fault: every reply sent once more MS to 3 x MS later, as echoing gateways do.",
         "MS"},
        {"no-line-timing", "Send replies at once instead of at the speed of a real line."},
        {"seed", "Seed of the noise.", "N"},
        {"quiet", "Log no frames."},
    });
    p.addOptions({
        {"also", "More modules on the same line at these stations (3,9).", "STATIONS"},
        {"stuck", "Fault: writes to register REG are echoed but not stored.", "REG"},
    });
}

std::optional<SimOptions> readSimOptions(const QCommandLineParser& p, std::string& badOption) {
    // Records the name and returns nullopt, which converts to the function's result. The first
    // failing check ends the reading, so of several bad options only the earliest in this
    // function's order is named.
    auto bad = [&](const char* name) {
        badOption = name;
        return std::nullopt;
    };
    SimOptions s;
    ModuleConfig& c = s.config;
    if (const auto v = wholeOption(p, "address", 1, 255)) {
        c.address = static_cast<std::uint8_t>(*v);
    } else {
        return bad("address");
    }
    // The range keeps the cast to 32 bits lossless; moduleRateIndex then decides whether the
    // module knows the rate. An in-range number without an index is refused as well.
    if (const auto v = wholeOption(p, "baud", 1, 10000000);
        v && moduleRateIndex(static_cast<std::uint32_t>(*v))) {
        c.baudIndex = *moduleRateIndex(static_cast<std::uint32_t>(*v));
    } else {
        return bad("baud");
    }
    const QString par = p.value("parity").toLower();
    if (par == "none" || par == "n") {
        c.parity = SimParity::None;
    } else if (par == "odd" || par == "o") {
        c.parity = SimParity::Odd;
    } else if (par == "even" || par == "e") {
        c.parity = SimParity::Even;
    } else {
        return bad("parity");
    }
    // Compared as text, not as a number: "2.0" is accepted but "2.00" is not.
    const QString st = p.value("stop");
    if (st == "1" || st == "1.0") {
        c.stop = SimStopBits::One;
    } else if (st == "1.5") {
        c.stop = SimStopBits::OneAndHalf;
    } else if (st == "2" || st == "2.0") {
        c.stop = SimStopBits::Two;
    } else {
        return bad("stop");
    }
    if (const auto code = sensorCodeOf(p.value("sensor").toStdString())) {
        c.sensorCode = *code;
    } else {
        return bad("sensor");
    }
    if (const auto v = wholeOption(p, "id", 0, 65535)) {
        c.hardwareId = static_cast<std::uint16_t>(*v);
    } else {
        return bad("id");
    }
    // Each on its own, so the message names the one that is wrong.
    const auto t = numberOption(p, "temp");
    if (!t) {
        return bad("temp");
    }
    const auto d = numberOption(p, "drift");
    if (!d) {
        return bad("drift");
    }
    const auto o = numberOption(p, "offset");
    // Rounds to the nearest tenth, halves away from zero: 2.34 becomes 23 and -0.25 becomes -3.
    // The 0.0 is only a filler for a missing value, which the next test refuses.
    const double tenths = o ? std::round(*o * 10.0) : 0.0;
    // The check must precede the cast to 16 bits below, as converting an out-of-range double is
    // undefined. It allows -3276.8 to 3276.7 C, and also catches a product that overflowed to
    // infinity.
    if (!o || tenths < -32768.0 || tenths > 32767.0) {
        return bad("offset");
    }
    const auto a = numberOption(p, "ambient");
    if (!a) {
        return bad("ambient");
    }
    c.temperature = *t;
    c.drift = *d;
    c.offset = static_cast<std::int16_t>(tenths);
    c.ambient = *a;
    c.sensorFault = p.isSet("sensor-fault");
    // Has no default, so reading it unasked would refuse every start without it.
    if (p.isSet("auto-send")) {
        const auto v = wholeOption(p, "auto-send", 1, 65535);
        if (!v) {
            return bad("auto-send");
        }
        c.autoSend = true;
        c.autoSendInterval = static_cast<std::uint16_t>(*v);
    }

    Faults& f = s.faults;
    f.noReply = p.isSet("no-reply");
    f.badCrc = p.isSet("bad-crc");
    f.noiseBefore = p.isSet("noise");
    // Pairs each option with the field it fills. An option not given leaves its field at the
    // default from Faults.
    for (const auto& [name, target] :
         {std::tuple{"split", &f.splitGapMs}, std::tuple{"delay", &f.delayMs},
          std::tuple{"noise-every", &f.noiseEveryMs}, std::tuple{"bytewise", &f.bytewiseJitterMs},
          std::tuple{"bursts", &f.burstMs}, std::tuple{"follow", &f.followMs}}) {
        if (p.isSet(name)) {
            const auto v = wholeOption(p, name, 0, 600000);
            if (!v) {
                return bad(name);
            }
            *target = static_cast<int>(*v);
        }
    }
    if (p.isSet("stuck")) {
        const auto v = registerNumber(p.value("stuck").toStdString());
        if (!v) {
            return bad("stuck");
        }
        // The field is written only when the option is given. Unlike the typed command, the option
        // takes no "off".
        f.stuckRegister = *v;
    }
    if (p.isSet("also")) {
        // split keeps empty parts, so "3,,9" or a trailing comma is refused; blanks around a
        // number are trimmed.
        for (const QString& station : p.value("also").split(',')) {
            const auto v = parseDecimalWhole(station.trimmed().toStdString(), 1, 255);
            if (!v) {
                return bad("also");
            }
            // Copies the finished configuration, so this has to stay after everything that fills
            // c, auto-send included. Only the station and the ID differ.
            ModuleConfig m = c;
            m.address = static_cast<std::uint8_t>(*v);
            // The size is taken before the push: with ID 23100, "3,9" gives 23101 and 23102. The
            // cast wraps past 65535 to 0.
            m.hardwareId = static_cast<std::uint16_t>(c.hardwareId + 1 + s.more.size());
            s.more.push_back(m);
        }
    }
    // Without the option the seed stays empty, which keeps "not given" distinct from a seed of 0.
    if (p.isSet("seed")) {
        const auto v = wholeOption(p, "seed", 0, 0xFFFFFFFFLL);
        if (!v) {
            return bad("seed");
        }
        s.seed = static_cast<std::uint32_t>(*v);
    }
    s.lineTiming = !p.isSet("no-line-timing");
    s.quiet = p.isSet("quiet");
    s.device = p.value("device");
    return s;
}

namespace {

// The words are views into the caller's line and must not outlive its buffer. Only blanks and tabs
// separate.
std::vector<std::string_view> wordsOf(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) {
            ++i;
        }
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') {
            ++i;
        }
        // After trailing blanks, start already equals the line's end; without this test an empty
        // word would be added.
        if (i > start) {
            words.push_back(line.substr(start, i - start));
        }
    }
    return words;
}

std::string joined(const std::vector<std::string_view>& words, std::size_t from) {
    std::string out;
    for (std::size_t i = from; i < words.size(); ++i) {
        if (!out.empty()) {
            out += ' ';
        }
        out += words[i];
    }
    return out;
}

}  // namespace

ParsedCommand parseSimCommand(std::string_view line) {
    using K = SimCommand::Kind;
    const std::vector<std::string_view> words = wordsOf(line);
    ParsedCommand r;
    SimCommand c;
    // A blank line is no error: it yields a command of kind None.
    if (words.empty()) {
        r.command = c;
        return r;
    }
    const std::string word(words[0]);
    // Only accept fills r.command, so a refusal always comes back without one, whatever was
    // already written to c.
    auto refuse = [&](std::string why) {
        r.error = std::move(why);
        return r;
    };
    // Copies c as it is at the call, so the kind and its values must be set before.
    auto accept = [&] {
        r.command = c;
        return r;
    };
    // Every command takes from `least` to `most` words after its name.
    auto arity = [&](std::size_t least, std::size_t most) -> std::optional<std::string> {
        // Cannot wrap below zero, as an empty line has already returned. The commands run this
        // check before touching words[1] or words[2], which exist only once it has passed.
        const std::size_t args = words.size() - 1;
        if (args > most) {
            // Arguments start at index 1, so the first extra word is at most + 1: "quit now
            // please" allows none and reports "now please".
            return word + ": extra words: " + joined(words, most + 1);
        }
        if (args < least) {
            return word + ": missing value";
        }
        return std::nullopt;
    };
    auto arg = [&](std::size_t i) { return std::string(words[i]); };

    // Commands with the same argument form share one table and one loop. A new fault command needs
    // a row here and also a case in applyToFaults.
    struct Named {
        const char* name;
        K kind;
    };
    static constexpr Named kOnOff[] = {{"no-reply", K::NoReply},
                                       {"bad-crc", K::BadCrc},
                                       {"noise", K::Noise},
                                       {"sensor-fault", K::SensorFault}};
    static constexpr Named kMs[] = {
        {"split", K::Split},       {"delay", K::Delay},   {"noise-every", K::NoiseEvery},
        {"bytewise", K::Bytewise}, {"bursts", K::Bursts}, {"follow", K::Follow}};
    static constexpr Named kBare[] = {
        {"power-cycle", K::PowerCycle}, {"status", K::Status}, {"quit", K::Quit}};

    for (const Named& n : kOnOff) {
        if (word == n.name) {
            if (auto e = arity(1, 1)) {
                return refuse(*e);
            }
            if (words[1] != "on" && words[1] != "off") {
                return refuse(word + ": expected on or off, not " + arg(1));
            }
            c.kind = n.kind;
            c.on = words[1] == "on";
            return accept();
        }
    }
    for (const Named& n : kMs) {
        if (word == n.name) {
            if (auto e = arity(1, 1)) {
                return refuse(*e);
            }
            c.kind = n.kind;
            if (words[1] == "off") {
                // For split and bytewise, 0 is a setting of its own, so off needs a value no typed
                // number can give. For the others "off" and "0" come to the same.
                c.ms = n.kind == K::Split || n.kind == K::Bytewise ? -1 : 0;
            } else if (const auto v = parseDecimalWhole(words[1], 0, 600000)) {
                c.ms = static_cast<int>(*v);
            } else {
                return refuse(word + ": expected MS (0..600000) or off, not " + arg(1));
            }
            return accept();
        }
    }
    for (const Named& n : kBare) {
        if (word == n.name) {
            if (auto e = arity(0, 0)) {
                return refuse(*e);
            }
            c.kind = n.kind;
            return accept();
        }
    }
    if (word == "stuck") {
        if (auto e = arity(1, 1)) {
            return refuse(*e);
        }
        c.kind = K::Stuck;
        if (words[1] == "off") {
            // registerNumber returns 0..65535, so -1 cannot collide with a register.
            c.reg = -1;
        } else if (const auto v = registerNumber(arg(1))) {
            c.reg = *v;
        } else {
            return refuse("stuck: expected a register (0x0007) or off, not " + arg(1));
        }
        return accept();
    }
    if (word == "new-module") {
        if (auto e = arity(0, 1)) {
            return refuse(*e);
        }
        c.kind = K::NewModule;
        if (words.size() > 1) {
            // Read like a register, in hex or decimal; its range is exactly what the 16-bit ID
            // holds.
            const auto v = registerNumber(arg(1));
            if (!v) {
                return refuse("new-module: expected an ID (0..65535 or 0x...), not " + arg(1));
            }
            c.id = static_cast<std::uint16_t>(*v);
        }
        return accept();
    }
    if (word == "temp") {
        if (auto e = arity(1, 2)) {
            return refuse(*e);
        }
        const auto t = parseFiniteNumber(words[1]);
        if (!t) {
            return refuse("temp: not a finite temperature: " + arg(1));
        }
        // A missing drift counts as 0, so "temp 30" also stops the drifting. The 0.0 is wrapped in
        // an optional to tell it from a third word that failed to parse, which gives nullopt and
        // is refused.
        const auto d = words.size() > 2 ? parseFiniteNumber(words[2]) : std::optional(0.0);
        if (!d) {
            return refuse("temp: not a finite drift: " + arg(2));
        }
        c.kind = K::Temp;
        c.celsius = *t;
        c.drift = *d;
        return accept();
    }
    return refuse("unknown command " + word);
}

void applyToFaults(const SimCommand& c, Faults& f) {
    using K = SimCommand::Kind;
    switch (c.kind) {
        case K::NoReply:
            f.noReply = c.on;
            break;
        case K::BadCrc:
            f.badCrc = c.on;
            break;
        case K::Noise:
            f.noiseBefore = c.on;
            break;
        case K::Split:
            f.splitGapMs = c.ms;
            break;
        case K::Delay:
            f.delayMs = c.ms;
            break;
        case K::NoiseEvery:
            f.noiseEveryMs = c.ms;
            break;
        case K::Stuck:
            f.stuckRegister = c.reg;
            break;
        case K::Bytewise:
            f.bytewiseJitterMs = c.ms;
            break;
        case K::Bursts:
            f.burstMs = c.ms;
            break;
        case K::Follow:
            f.followMs = c.ms;
            break;
        // Kinds that set no fault change nothing here, and applyToModule ignores foreign kinds
        // likewise, so a caller can hand any command to both.
        default:
            break;
    }
}

void applyToModule(const SimCommand& c, VirtualModule& m) {
    if (c.kind == SimCommand::Kind::SensorFault) {
        m.setSensorFault(c.on);
    } else if (c.kind == SimCommand::Kind::Temp) {
        m.setTemperature(c.celsius, c.drift);
    }
}

std::vector<InputLines::Line> InputLines::feed(std::string_view bytes) {
    // Each byte is looked at once; a line beyond the bound only counts its length.
    std::vector<Line> lines;
    std::size_t from = 0;
    // from may equal the size when the bytes end in a line break; that last pass finds no more
    // breaks, adds nothing and leaves by the break below. An empty feed does the same.
    while (from <= bytes.size()) {
        const std::size_t nl = bytes.find('\n', from);
        const std::size_t end = nl == std::string_view::npos ? bytes.size() : nl;
        const std::size_t n = end - from;
        // Stores only what still fits, while the length below counts everything: a line of 5000
        // bytes ends with 4096 kept and a length of 5000.
        if (current_.text.size() < kMaxLine) {
            current_.text.append(bytes.substr(from, std::min(n, kMaxLine - current_.text.size())));
        }
        current_.length += n;
        // No line break yet: the partial line stays in current_ and the next feed continues it.
        if (nl == std::string_view::npos) {
            break;
        }
        // Looked at only once the '\n' is found, so a "\r\n" split between two feeds is still
        // recognised. The lengths must agree because in a cut line the last kept byte is not the
        // one before the break.
        if (!current_.text.empty() && current_.text.back() == '\r' &&
            current_.length == current_.text.size()) {
            current_.text.pop_back();
            --current_.length;
        }
        lines.push_back(std::move(current_));
        // Moving leaves the old length behind and the text unspecified, so the next line needs a
        // fresh start.
        current_ = Line{};
        from = nl + 1;
    }
    return lines;
}
