// SPDX-License-Identifier: GPL-3.0-or-later
#include "protocol/parammap.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace {

// The register value of a rate the module has; no build when it has none.
consteval std::uint16_t rate(std::uint32_t bitsPerSecond) {
    // In constant evaluation, value() on a rate without a code would throw, and a throw is no
    // constant expression. A mistyped rate in kBaud therefore stops the compiler instead of
    // failing at run time.
    return mod::rateCode(bitsPerSecond).value();
}

// 43000 takes its code from a named constant rather than from rate(), and its third member clears
// settable. A register holding that code still reads as 43000, while a set to it ends in NotInList
// and acceptedChoice leaves it out of the list.
constexpr std::array<Choice, 12> kBaud = {{{"300", rate(300)},
                                           {"600", rate(600)},
                                           {"1200", rate(1200)},
                                           {"2400", rate(2400)},
                                           {"4800", rate(4800)},
                                           {"9600", rate(9600)},
                                           {"19200", rate(19200)},
                                           {"38400", rate(38400)},
                                           // listed by the module, never works
                                           {"43000", mod::kRateCode43000, false},
                                           {"56000", rate(56000)},
                                           {"57600", rate(57600)},
                                           {"115200", rate(115200)}}};
// These names are matched as text without regard to case, since the sensor entry leaves
// numericNames off: "pt100" finds PT100.
constexpr std::array<Choice, 11> kSensor = {{{"PT100", mod::sensor::Pt100},
                                             {"PT1000", mod::sensor::Pt1000},
                                             {"K", mod::sensor::K},
                                             {"J", mod::sensor::J},
                                             {"R", mod::sensor::R},
                                             {"S", mod::sensor::S},
                                             {"T", mod::sensor::T},
                                             {"E", mod::sensor::E},
                                             {"B", mod::sensor::B},
                                             {"N", mod::sensor::N},
                                             {"RES", mod::sensor::Res}}};
// The names double as numbers. With numericNames set, decodeChoice parses "1.5" back into the
// number 1.5, so a name added here has to be one parseNumber accepts.
constexpr std::array<Choice, 3> kStopBits = {
    {{"1", mod::stopbits::One}, {"1.5", mod::stopbits::OneAndHalf}, {"2", mod::stopbits::Two}}};
constexpr std::array<Choice, 3> kParity = {
    {{"none", mod::parity::None}, {"odd", mod::parity::Odd}, {"even", mod::parity::Even}}};
constexpr std::array<Choice, 2> kProtocol = {
    {{"1", mod::protocol::One}, {"2", mod::protocol::Two}}};
constexpr std::array<Choice, 3> kLed = {
    {{"off", mod::led::Off}, {"mode1", mod::led::Mode1}, {"mode2", mod::led::Mode2}}};

using E = Encoding;

const std::array<Param, 14> kParams = {{
    {.name = "temperature",
     .reg = mod::reg::Temperature,
     .encoding = E::Tenths,
     .writable = false,
     .lineSetting = false,
     .sensorError = true,
     .unit = "°C",
     .summary = "measured temperature (read only)"},
    {.name = "address",
     .reg = mod::reg::Address,
     .encoding = E::Unsigned,
     .writable = true,
     .lineSetting = true,
     // Station 0 is the one every module answers, not one to give.
     .min = 1,
     .max = 255,
     .summary = "station address 1..255 (at restart)"},
    {.name = "baud",
     .reg = mod::reg::Baud,
     .encoding = E::Choice,
     .writable = true,
     .lineSetting = true,
     .choices = kBaud,
     .numericNames = true,
     .summary = "module baud rate (at restart)"},
    {.name = "offset",
     .reg = mod::reg::Offset,
     .encoding = E::Tenths,
     .writable = true,
     .lineSetting = false,
     .min = -128,
     .max = 127,
     .unit = "°C",
     .summary = "offset added to the temperature, -12.8..12.7 °C in tenths"},
    {.name = "ambient",
     .reg = mod::reg::Ambient,
     .encoding = E::Tenths,
     .writable = false,
     .lineSetting = false,
     .sensorError = true,
     .unit = "°C",
     .summary = "module's internal temperature (read only)"},
    {.name = "sensor",
     .reg = mod::reg::Sensor,
     .encoding = E::Choice,
     .writable = true,
     .lineSetting = false,
     .choices = kSensor,
     .summary = "sensor type"},
    {.name = "stop-bits",
     .reg = mod::reg::StopBits,
     .encoding = E::Choice,
     .writable = true,
     .lineSetting = true,
     .choices = kStopBits,
     .numericNames = true,
     .summary = "module stop bits (at restart)"},
    {.name = "parity",
     .reg = mod::reg::Parity,
     .encoding = E::Choice,
     .writable = true,
     .lineSetting = true,
     .choices = kParity,
     .summary = "module parity (at restart)"},
    {.name = "auto-send",
     .reg = mod::reg::AutoSend,
     .encoding = E::OnOff,
     .writable = true,
     .lineSetting = false,
     .min = 0,
     .max = 1,
     .summary = "sending the temperature unasked"},
    {.name = "interval",
     .reg = mod::reg::Interval,
     .encoding = E::Unsigned,
     .writable = true,
     .lineSetting = false,
     .min = 0,
     .max = 65535,
     .unit = "x 0.1 s",
     .summary = "auto-send interval in 0.1 s"},
    {.name = "protocol",
     .reg = mod::reg::Protocol,
     .encoding = E::Choice,
     .writable = true,
     .lineSetting = false,
     .choices = kProtocol,
     .numericNames = true,
     .summary = "auto-send protocol"},
    {.name = "id",
     .reg = mod::reg::Id,
     .encoding = E::Unsigned,
     .writable = false,
     .lineSetting = false,
     .summary = "hardware ID (read only)"},
    {.name = "led",
     .reg = mod::reg::Led,
     .encoding = E::Choice,
     .writable = true,
     .lineSetting = false,
     .choices = kLed,
     .summary = "communication LED: flash on any data (mode1) or on valid data (mode2)"},
    {.name = "resistance",
     .reg = mod::reg::Resistance,
     .encoding = E::Resistance,
     .writable = false,
     .lineSetting = false,
     .summary = "sensor resistance, or cold-junction temperature of a thermocouple (read only)"},
}};

// Folds the ASCII letters A to Z by hand, so the result does not depend on the C locale. Bytes of
// multi-byte characters compare as they are.
bool equalNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

// Strips blanks and tabs, no other white space. The result is a view into the caller's text, so it
// must not outlive it; text of blanks alone comes back empty.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
        s.remove_suffix(1);
    }
    return s;
}

// A decimal number with '.' as separator, nothing else around it; no inf or nan.
std::optional<double> parseNumber(std::string_view s) {
    s = trimmed(s);
    // std::from_chars takes a leading '-' but no '+', so the plus is removed here. The check after
    // it is needed because "+-5" would otherwise be left as "-5" and pass.
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
        if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
            return std::nullopt;
        }
    }
    if (s.empty()) {
        return std::nullopt;
    }
    // std::from_chars also reads words such as "inf" and "nan"; this filter keeps them out.
    // Misplaced characters that pass it, as in "1-2", are caught by the end check below.
    for (char c : s) {
        if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == 'e' || c == 'E')) {
            return std::nullopt;
        }
    }
    double v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // The end pointer must reach the end of the text: from_chars stops quietly at the first
    // character it cannot use, so "1.5.2" would otherwise count as 1.5.
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) {
        return std::nullopt;
    }
    return v;
}

// True when the decimal text (as parseNumber takes it) is a whole number of tenths exactly:
// judged on the digits, so 1.50000009 or 1e-8 are no tenths though their doubles round to one.
bool exactTenths(std::string_view s) {
    // Counts the decimals that remain once the exponent and the trailing zeros are taken into
    // account. "1.50" has fraction 2 and one trailing zero: 2 - 0 - 1 = 1, a tenth. "1.25" gives 2
    // and is none. "100e-3" gives 0 + 3 - 2 = 1, which is right for 0.1.
    s = trimmed(s);
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        s.remove_prefix(1);
    }
    long long exponent = 0;
    const auto e = s.find_first_of("eE");
    if (e != std::string_view::npos) {
        std::string_view ex = s.substr(e + 1);
        // As in parseNumber, from_chars would refuse the '+' of "1e+1", so it goes first.
        if (!ex.empty() && ex.front() == '+') {
            ex.remove_prefix(1);
        }
        const auto [end, ec] = std::from_chars(ex.data(), ex.data() + ex.size(), exponent);
        if (ec != std::errc() || end != ex.data() + ex.size()) {
            return false;
        }
        s = s.substr(0, e);
    }
    const auto point = s.find('.');
    long long fraction = 0;
    std::string digits(s);
    if (point != std::string_view::npos) {
        fraction = static_cast<long long>(s.size() - point - 1);
        // Without the point the digits read as one integer, and trailing zeros can be counted
        // across it: "10.0" becomes "100" with two zeros.
        digits.erase(point, 1);
    }
    long long zeros = 0;
    while (!digits.empty() && digits.back() == '0') {
        digits.pop_back();
        ++zeros;
    }
    // Zero must leave before the sum: all its digits were stripped, so the count of zeros says
    // nothing about its precision.
    if (digits.empty()) {
        return true;  // zero, however written
    }
    return fraction - exponent - zeros <= 1;
}

// Takes whole numbers in plain digits with at most one sign. "1.5" fails because from_chars stops
// at the point, and a number too large for long long fails through ec. Negative numbers pass; the
// range check of the caller deals with them.
std::optional<long long> parseWhole(std::string_view s) {
    s = trimmed(s);
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
        if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
            return std::nullopt;  // one sign only
        }
    }
    if (s.empty()) {
        return std::nullopt;
    }
    long long v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) {
        return std::nullopt;
    }
    return v;
}

// The sign is written apart from the digits because -5 / 10 is 0 in integers and would lose it: -5
// gives "-0.5". The tenth is kept even when it is 0, so 50 gives "5.0".
std::string tenthsText(std::int32_t tenths) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s%d.%d", tenths < 0 ? "-" : "", std::abs(tenths) / 10,
                  std::abs(tenths) % 10);
    return buf;
}

// A refused set has no raw value, which is what makes Encoded::ok() false; the kind tells
// describeError which sentence to build.
Encoded fail(EncodeError::Kind k) {
    return Encoded{std::nullopt, EncodeError{k}};
}

// The message goes into both error and text, so code that just shows text still shows the fault.
// The copy has to come before the move.
Decoded failed(std::string what) {
    Decoded d;
    d.kind = Decoded::Kind::Error;
    d.error = what;
    d.text = std::move(what);
    return d;
}

// For a code no list entry or flag matches. The raw word stays visible in hex: 5 gives "unknown
// value 0x0005".
Decoded unknown(std::uint16_t raw) {
    return failed("unknown value " + hexWord(raw));
}

// Signed tenths in °C (temperatures, offset, a thermocouple's cold junction).
Decoded celsiusTenths(std::int16_t v, std::string_view unit, std::string_view suffix = {}) {
    Decoded d;
    // The number is in degrees while the text is built from the integer tenths: 234 gives 23.4 and
    // "23.4 °C", with no float formatting involved.
    d.number = v / 10.0;
    d.unit = unit;
    d.text = tenthsText(v) + (unit.empty() ? "" : " " + std::string(unit)) + std::string(suffix);
    return d;
}

// One encoding: how a set's text becomes the register value, what a set accepts, and how a
// register value reads. Text comes trimmed; the parameter is writable.
struct Codec {
    Encoded (*encode)(const Param& p, std::string_view text);
    std::string (*accepted)(const Param& p);
    // The sensor code matters to decodeResistance alone; the other decoders take it unnamed so
    // that all rows of kCodecs share one signature.
    Decoded (*decode)(const Param& p, std::uint16_t raw, std::optional<std::uint16_t> sensor);
};

// Turns "-12.8" into -128 and stores it in two's complement as 0xFF80. The order of checks decides
// the message: "12.74" gives 127.4, rounds to 127, is in range and ends in NotATenth, whereas "20"
// gives 200 and ends in OutOfRange.
Encoded encodeTenths(const Param& p, std::string_view text) {
    const auto x = parseNumber(text);
    if (!x) {
        return fail(EncodeError::Kind::NotANumber);
    }
    const double t = *x * 10.0;
    const double r = std::nearbyint(t);
    // This must stay ahead of the cast below: converting a double that does not fit std::int16_t
    // is undefined. The bounds of a writable Tenths parameter therefore have to lie within the
    // signed 16-bit range.
    if (r < p.min || r > p.max) {
        return fail(EncodeError::Kind::OutOfRange);
    }
    // 0.25 is no tenth: refused rather than rounded, so the read-back is what was asked.
    if (std::abs(t - r) > 1e-6 || !exactTenths(text)) {
        return fail(EncodeError::Kind::NotATenth);
    }
    return Encoded{static_cast<std::uint16_t>(static_cast<std::int16_t>(r)), {}};
}

std::string acceptedTenths(const Param& p) {
    return tenthsText(p.min) + ".." + tenthsText(p.max);
}

Decoded decodeTenths(const Param& p, std::uint16_t raw, std::optional<std::uint16_t>) {
    // The register word is reinterpreted as signed before anything else, so 0xFF80 reads as -128
    // and shows as -12.8.
    const auto v = static_cast<std::int16_t>(raw);
    // Tested only where the table sets sensorError. The offset shares this encoding without the
    // flag, so each of its values is shown as a number.
    if (p.sensorError && v == mod::SensorError) {
        return failed("sensor error");
    }
    return celsiusTenths(v, p.unit);
}

Encoded encodeUnsigned(const Param& p, std::string_view text) {
    const auto v = parseWhole(text);
    if (!v) {
        // Too many digits for a whole number is a range fault; 1.5 is no whole number.
        const auto x = parseNumber(text);
        return fail(x && std::nearbyint(*x) == *x ? EncodeError::Kind::OutOfRange
                                                  : EncodeError::Kind::NotANumber);
    }
    // The bounds also protect the cast: those of the writable Unsigned parameters lie within
    // 0..65535, so no accepted number loses bits. For the address, "0" and "256" both parse and
    // are refused here.
    if (*v < p.min || *v > p.max) {
        return fail(EncodeError::Kind::OutOfRange);
    }
    return Encoded{static_cast<std::uint16_t>(*v), {}};
}

std::string acceptedUnsigned(const Param& p) {
    return std::to_string(p.min) + ".." + std::to_string(p.max);
}

Decoded decodeUnsigned(const Param& p, std::uint16_t raw, std::optional<std::uint16_t>) {
    Decoded d;
    d.number = raw;
    d.unit = p.unit;
    d.text = std::to_string(raw);
    // The interval gets its meaning in seconds added to the text, while number stays in register
    // units: raw 50 gives number 50 and "50 x 0.1 s (5.0 s)".
    if (p.reg == mod::reg::Interval) {
        d.text += " x 0.1 s (" + tenthsText(raw) + " s)";
    }
    return d;
}

Encoded encodeOnOff(const Param&, std::string_view text) {
    // Three spellings of each state are accepted in any case, though acceptedOnOff names just "on"
    // and "off" in messages.
    for (std::string_view on : {"on", "true", "1"}) {
        if (equalNoCase(text, on)) {
            return Encoded{1, {}};
        }
    }
    for (std::string_view off : {"off", "false", "0"}) {
        if (equalNoCase(text, off)) {
            return Encoded{0, {}};
        }
    }
    return fail(EncodeError::Kind::NotInList);
}

std::string acceptedOnOff(const Param&) {
    return "on off";
}

Decoded decodeOnOff(const Param&, std::uint16_t raw, std::optional<std::uint16_t>) {
    // Any word other than 0 or 1 is reported as unknown rather than taken as on.
    if (raw > 1) {
        return unknown(raw);
    }
    Decoded d;
    d.kind = Decoded::Kind::Flag;
    d.flag = raw == 1;
    d.text = d.flag ? "on" : "off";
    return d;
}

Encoded encodeChoice(const Param& p, std::string_view text) {
    // For lists with numeric names, text that parses is compared by value: "2.0" finds the stop
    // bits "2" and "9.6e3" finds 9600. Text that is no number leaves this empty, and the names are
    // then compared as text.
    const auto number = p.numericNames ? parseNumber(text) : std::nullopt;
    for (const Choice& c : p.choices) {
        const bool match = number ? parseNumber(c.name) == number : equalNoCase(c.name, text);
        if (match) {
            // An entry that may not be set gets the same answer as a name that is not in the list,
            // so 43000 is refused like any other unlisted rate.
            return c.settable ? Encoded{c.raw, {}} : fail(EncodeError::Kind::NotInList);
        }
    }
    return fail(EncodeError::Kind::NotInList);
}

std::string acceptedChoice(const Param& p) {
    std::string s;
    for (const Choice& c : p.choices) {
        if (c.settable) {
            s += (s.empty() ? "" : " ") + std::string(c.name);
        }
    }
    return s;
}

Decoded decodeChoice(const Param& p, std::uint16_t raw, std::optional<std::uint16_t>) {
    // The settable flag is not consulted here: a module that already holds a refused value must
    // still read back by name.
    for (const Choice& c : p.choices) {
        if (c.raw == raw) {
            Decoded d;
            d.name = c.name;
            d.text = c.name;
            // Numeric names keep the default kind Number and fill number as well, so "1.5" reads
            // as 1.5; other lists switch to Kind::Name. The name is filled in both cases.
            if (p.numericNames) {
                d.number = parseNumber(c.name).value_or(0);
            } else {
                d.kind = Decoded::Kind::Name;
            }
            return d;
        }
    }
    return unknown(raw);
}

// Read only: no set reaches it.
Encoded encodeNothing(const Param&, std::string_view) {
    // encode() refuses parameters that are not writable before it picks a codec, so this entry
    // mainly keeps the Resistance row of kCodecs complete.
    return fail(EncodeError::Kind::ReadOnly);
}

std::string acceptedNothing(const Param&) {
    return {};
}

Decoded decodeResistance(const Param&, std::uint16_t raw, std::optional<std::uint16_t> sensor) {
    // Without the sensor type the word could be ohms in either scale or a temperature, so it is
    // given as it stands, with no unit.
    if (!sensor) {
        Decoded d;
        d.number = raw;
        d.text = std::to_string(raw) + " (sensor type unknown)";
        return d;
    }
    if (!mod::sensor::isPlatinum(*sensor)) {
        // Thermocouples: the cold-junction temperature in signed tenths.
        return celsiusTenths(static_cast<std::int16_t>(raw), "°C", " cold junction");
    }
    // This comes after the thermocouple branch on purpose: there the same word is an ordinary
    // temperature reading.
    if (raw == mod::OpenSensor) {
        return failed("open sensor");
    }
    // PT100 and RES in 0.01 ohm, PT1000 in 0.1 ohm.
    const bool pt1000 = *sensor == mod::sensor::Pt1000;
    Decoded d;
    // The scale follows the sensor: raw 10780 is 107.80 Ω for a PT100 and 1078.0 Ω for a PT1000.
    // The text shows as many decimals as the register resolves.
    d.number = pt1000 ? raw / 10.0 : raw / 100.0;
    d.unit = "Ω";
    char buf[32];
    std::snprintf(buf, sizeof buf, pt1000 ? "%.1f Ω" : "%.2f Ω", d.number);
    d.text = buf;
    return d;
}

// In the order of Encoding.
constexpr std::array<Codec, 5> kCodecs = {{
    {encodeTenths, acceptedTenths, decodeTenths},
    {encodeUnsigned, acceptedUnsigned, decodeUnsigned},
    {encodeChoice, acceptedChoice, decodeChoice},
    {encodeOnOff, acceptedOnOff, decodeOnOff},
    {encodeNothing, acceptedNothing, decodeResistance},
}};
// Ties the table's size to the last enumerator. It does not check the order, so a new encoding
// needs its row at the matching position, and this line has to name the last enumerator.
static_assert(static_cast<std::size_t>(Encoding::Resistance) + 1 == kCodecs.size());

const Codec& codecOf(Encoding e) {
    // The enumerator's value is the index, with no bounds check; e has to be one of the named
    // encodings.
    return kCodecs[static_cast<std::size_t>(e)];
}

}  // namespace

std::span<const Param> paramMap() {
    return kParams;
}

// Blanks around the name and its case are ignored. The pointer leads into the static table, so it
// stays valid and must not be deleted; an unknown name gives nullptr.
const Param* findParam(std::string_view name) {
    for (const Param& p : kParams) {
        if (equalNoCase(p.name, trimmed(name))) {
            return &p;
        }
    }
    return nullptr;
}

// Returns the first entry with this register, or nullptr when the table has none, so callers have
// to test the result.
const Param* paramAtRegister(std::uint16_t reg) {
    for (const Param& p : kParams) {
        if (p.reg == reg) {
            return &p;
        }
    }
    return nullptr;
}

// Passes on the same test decodeResistance uses, so a caller's view of the sensor cannot drift
// from how the register is decoded.
bool isPlatinumSensor(std::uint16_t code) {
    return mod::sensor::isPlatinum(code);
}

std::string hexWord(std::uint16_t v) {
    // "0x", four digits and the terminating zero take 7 bytes, and a 16-bit value never needs more
    // than four hex digits.
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%04X", static_cast<unsigned>(v));
    return buf;
}

Encoded encode(const Param& p, std::string_view text) {
    // Checked before the text is looked at, so a read-only parameter gives ReadOnly even for text
    // that is no number.
    if (!p.writable) {
        return fail(EncodeError::Kind::ReadOnly);
    }
    // Trimming here matters most for names: equalNoCase compares lengths first, so " on" would
    // match nothing in encodeOnOff.
    return codecOf(p.encoding).encode(p, trimmed(text));
}

std::string acceptedValues(const Param& p) {
    return codecOf(p.encoding).accepted(p);
}

// The text is quoted as the caller passed it, blanks included, while encode() judged the trimmed
// form. For the offset and "0.25" the line reads: offset: '0.25' has more than one decimal
// (accepted: -12.8..12.7 in steps of 0.1).
std::string describeError(const Param& p, std::string_view text, const EncodeError& e) {
    const std::string head = std::string(p.name) + ": ";
    const std::string value = "'" + std::string(text) + "'";
    switch (e.kind) {
        case EncodeError::Kind::None:
            return {};
        case EncodeError::Kind::ReadOnly:
            return head + "read only, cannot be set";
        case EncodeError::Kind::NotANumber:
            return head + value + " is not a number (accepted: " + acceptedValues(p) + ")";
        case EncodeError::Kind::OutOfRange:
            return head + value + " is out of range (accepted: " + acceptedValues(p) + ")";
        case EncodeError::Kind::NotATenth:
            return head + value + " has more than one decimal (accepted: " + acceptedValues(p) +
                   " in steps of 0.1)";
        case EncodeError::Kind::NotInList:
            return head + value + " is not accepted (accepted: " + acceptedValues(p) + ")";
    }
    // Reached just when kind holds no named enumerator. The switch has no default, so a compiler
    // can warn when a new kind lacks its sentence.
    return {};
}

Decoded decode(const Param& p, std::uint16_t raw, std::optional<std::uint16_t> sensorCode) {
    return codecOf(p.encoding).decode(p, raw, sensorCode);
}
