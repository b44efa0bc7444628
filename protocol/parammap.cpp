// SPDX-License-Identifier: GPL-3.0-or-later
#include "protocol/parammap.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace {

constexpr std::array<Choice, 12> kBaud = {
    {{"300", 0},
     {"600", 1},
     {"1200", 2},
     {"2400", 3},
     {"4800", 4},
     {"9600", 5},
     {"19200", 6},
     {"38400", 7},
     {"43000", 8, false},  // listed by the module, never works
     {"56000", 9},
     {"57600", 10},
     {"115200", 11}}};
constexpr std::array<Choice, 11> kSensor = {{{"PT100", 0x00},
                                             {"PT1000", 0x01},
                                             {"K", 0x10},
                                             {"J", 0x11},
                                             {"R", 0x12},
                                             {"S", 0x13},
                                             {"T", 0x14},
                                             {"E", 0x15},
                                             {"B", 0x16},
                                             {"N", 0x17},
                                             {"RES", 0x1E}}};
constexpr std::array<Choice, 3> kStopBits = {{{"1", 0}, {"1.5", 1}, {"2", 2}}};
constexpr std::array<Choice, 3> kParity = {{{"none", 0}, {"odd", 1}, {"even", 2}}};
constexpr std::array<Choice, 2> kProtocol = {{{"1", 0}, {"2", 1}}};
constexpr std::array<Choice, 3> kLed = {{{"off", 0}, {"mode1", 1}, {"mode2", 2}}};

using E = Encoding;

const std::array<Param, 14> kParams = {{
    {.name = "temperature",
     .reg = modreg::Temperature,
     .encoding = E::Tenths,
     .writable = false,
     .lineSetting = false,
     .sensorError = true,
     .unit = "°C",
     .summary = "measured temperature (read only)"},
    {.name = "address",
     .reg = modreg::Address,
     .encoding = E::Unsigned,
     .writable = true,
     .lineSetting = true,
     // Station 0 is the one every module answers, not one to give.
     .min = 1,
     .max = 255,
     .summary = "station address 1..255 (at restart)"},
    {.name = "baud",
     .reg = modreg::Baud,
     .encoding = E::Choice,
     .writable = true,
     .lineSetting = true,
     .choices = kBaud,
     .numericNames = true,
     .summary = "module baud rate (at restart)"},
    {.name = "offset",
     .reg = modreg::Offset,
     .encoding = E::Tenths,
     .writable = true,
     .lineSetting = false,
     .min = -128,
     .max = 127,
     .unit = "°C",
     .summary = "offset added to the temperature, -12.8..12.7 °C in tenths"},
    {.name = "ambient",
     .reg = modreg::Ambient,
     .encoding = E::Tenths,
     .writable = false,
     .lineSetting = false,
     .sensorError = true,
     .unit = "°C",
     .summary = "module's internal temperature (read only)"},
    {.name = "sensor",
     .reg = modreg::Sensor,
     .encoding = E::Choice,
     .writable = true,
     .lineSetting = false,
     .choices = kSensor,
     .summary = "sensor type"},
    {.name = "stop-bits",
     .reg = modreg::StopBits,
     .encoding = E::Choice,
     .writable = true,
     .lineSetting = true,
     .choices = kStopBits,
     .numericNames = true,
     .summary = "module stop bits (at restart)"},
    {.name = "parity",
     .reg = modreg::Parity,
     .encoding = E::Choice,
     .writable = true,
     .lineSetting = true,
     .choices = kParity,
     .summary = "module parity (at restart)"},
    {.name = "auto-send",
     .reg = modreg::AutoSend,
     .encoding = E::OnOff,
     .writable = true,
     .lineSetting = false,
     .min = 0,
     .max = 1,
     .summary = "sending the temperature unasked"},
    {.name = "interval",
     .reg = modreg::Interval,
     .encoding = E::Unsigned,
     .writable = true,
     .lineSetting = false,
     .min = 0,
     .max = 65535,
     .unit = "x 0.1 s",
     .summary = "auto-send interval in 0.1 s"},
    {.name = "protocol",
     .reg = modreg::Protocol,
     .encoding = E::Choice,
     .writable = true,
     .lineSetting = false,
     .choices = kProtocol,
     .numericNames = true,
     .summary = "auto-send protocol"},
    {.name = "id",
     .reg = modreg::Id,
     .encoding = E::Unsigned,
     .writable = false,
     .lineSetting = false,
     .summary = "hardware ID (read only)"},
    {.name = "led",
     .reg = modreg::Led,
     .encoding = E::Choice,
     .writable = true,
     .lineSetting = false,
     .choices = kLed,
     .summary = "communication LED: flash on any data (mode1) or on valid data (mode2)"},
    {.name = "resistance",
     .reg = modreg::Resistance,
     .encoding = E::Resistance,
     .writable = false,
     .lineSetting = false,
     .summary = "sensor resistance, or cold-junction temperature of a thermocouple (read only)"},
}};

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
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
        if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
            return std::nullopt;
        }
    }
    if (s.empty()) {
        return std::nullopt;
    }
    for (char c : s) {
        if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == 'e' || c == 'E')) {
            return std::nullopt;
        }
    }
    double v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) {
        return std::nullopt;
    }
    return v;
}

// True when the decimal text (as parseNumber takes it) is a whole number of tenths exactly:
// judged on the digits, so 1.50000009 or 1e-8 are no tenths though their doubles round to one.
bool exactTenths(std::string_view s) {
    s = trimmed(s);
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        s.remove_prefix(1);
    }
    long long exponent = 0;
    const auto e = s.find_first_of("eE");
    if (e != std::string_view::npos) {
        std::string_view ex = s.substr(e + 1);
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
        digits.erase(point, 1);
    }
    long long zeros = 0;
    while (!digits.empty() && digits.back() == '0') {
        digits.pop_back();
        ++zeros;
    }
    if (digits.empty()) {
        return true;  // zero, however written
    }
    return fraction - exponent - zeros <= 1;
}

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

std::string tenthsText(std::int32_t tenths) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s%d.%d", tenths < 0 ? "-" : "", std::abs(tenths) / 10,
                  std::abs(tenths) % 10);
    return buf;
}

Encoded fail(EncodeError::Kind k) {
    return Encoded{std::nullopt, EncodeError{k}};
}

}  // namespace

std::span<const Param> paramMap() {
    return kParams;
}

const Param* findParam(std::string_view name) {
    for (const Param& p : kParams) {
        if (equalNoCase(p.name, trimmed(name))) {
            return &p;
        }
    }
    return nullptr;
}

const Param* paramAtRegister(std::uint16_t reg) {
    for (const Param& p : kParams) {
        if (p.reg == reg) {
            return &p;
        }
    }
    return nullptr;
}

bool isPlatinumSensor(std::uint16_t code) {
    return code == 0x00 || code == 0x01 || code == 0x1E;
}

std::string hexWord(std::uint16_t v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%04X", static_cast<unsigned>(v));
    return buf;
}

Encoded encode(const Param& p, std::string_view text) {
    if (!p.writable) {
        return fail(EncodeError::Kind::ReadOnly);
    }
    text = trimmed(text);
    switch (p.encoding) {
        case Encoding::Tenths: {
            const auto x = parseNumber(text);
            if (!x) {
                return fail(EncodeError::Kind::NotANumber);
            }
            const double t = *x * 10.0;
            const double r = std::nearbyint(t);
            if (r < p.min || r > p.max) {
                return fail(EncodeError::Kind::OutOfRange);
            }
            // 0.25 is no tenth: refused rather than rounded, so the read-back is what was asked.
            if (std::abs(t - r) > 1e-6 || !exactTenths(text)) {
                return fail(EncodeError::Kind::NotATenth);
            }
            return Encoded{static_cast<std::uint16_t>(static_cast<std::int16_t>(r)), {}};
        }
        case Encoding::Unsigned: {
            const auto v = parseWhole(text);
            if (!v) {
                // Too many digits for a whole number is a range fault; 1.5 is no whole number.
                const auto x = parseNumber(text);
                return fail(x && std::nearbyint(*x) == *x ? EncodeError::Kind::OutOfRange
                                                          : EncodeError::Kind::NotANumber);
            }
            if (*v < p.min || *v > p.max) {
                return fail(EncodeError::Kind::OutOfRange);
            }
            return Encoded{static_cast<std::uint16_t>(*v), {}};
        }
        case Encoding::OnOff: {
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
        case Encoding::Choice: {
            const auto number = p.numericNames ? parseNumber(text) : std::nullopt;
            for (const Choice& c : p.choices) {
                const bool match =
                    number ? parseNumber(c.name) == number : equalNoCase(c.name, text);
                if (match) {
                    return c.settable ? Encoded{c.raw, {}} : fail(EncodeError::Kind::NotInList);
                }
            }
            return fail(EncodeError::Kind::NotInList);
        }
        case Encoding::Resistance:
            break;
    }
    return fail(EncodeError::Kind::ReadOnly);
}

std::string acceptedValues(const Param& p) {
    switch (p.encoding) {
        case Encoding::Tenths:
            return tenthsText(p.min) + ".." + tenthsText(p.max);
        case Encoding::Unsigned:
            return std::to_string(p.min) + ".." + std::to_string(p.max);
        case Encoding::OnOff:
            return "on off";
        case Encoding::Choice: {
            std::string s;
            for (const Choice& c : p.choices) {
                if (c.settable) {
                    s += (s.empty() ? "" : " ") + std::string(c.name);
                }
            }
            return s;
        }
        case Encoding::Resistance:
            break;
    }
    return {};
}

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
    return {};
}

Decoded decode(const Param& p, std::uint16_t raw, std::optional<std::uint16_t> sensorCode) {
    Decoded d;
    auto error = [&](std::string what) {
        d.kind = Decoded::Kind::Error;
        d.error = what;
        d.text = std::move(what);
        return d;
    };
    auto unknown = [&] { return error("unknown value " + hexWord(raw)); };
    switch (p.encoding) {
        case Encoding::Tenths: {
            const auto v = static_cast<std::int16_t>(raw);
            if (p.sensorError && v == modreg::SensorError) {
                return error("sensor error");
            }
            d.number = v / 10.0;
            d.unit = p.unit;
            d.text = tenthsText(v) + (p.unit.empty() ? "" : " " + std::string(p.unit));
            return d;
        }
        case Encoding::Unsigned:
            d.number = raw;
            d.unit = p.unit;
            d.text = std::to_string(raw);
            if (p.reg == modreg::Interval) {
                d.text += " x 0.1 s (" + tenthsText(raw) + " s)";
            }
            return d;
        case Encoding::OnOff:
            if (raw > 1) {
                return unknown();
            }
            d.kind = Decoded::Kind::Flag;
            d.flag = raw == 1;
            d.text = d.flag ? "on" : "off";
            return d;
        case Encoding::Choice:
            for (const Choice& c : p.choices) {
                if (c.raw == raw) {
                    d.name = c.name;
                    d.text = c.name;
                    if (p.numericNames) {
                        d.number = parseNumber(c.name).value_or(0);
                    } else {
                        d.kind = Decoded::Kind::Name;
                    }
                    return d;
                }
            }
            return unknown();
        case Encoding::Resistance: {
            if (!sensorCode) {
                d.number = raw;
                d.text = std::to_string(raw) + " (sensor type unknown)";
                return d;
            }
            if (isPlatinumSensor(*sensorCode)) {
                if (raw == modreg::OpenSensor) {
                    return error("open sensor");
                }
                // PT100 and RES in 0.01 ohm, PT1000 in 0.1 ohm.
                const bool pt1000 = *sensorCode == 0x01;
                d.number = pt1000 ? raw / 10.0 : raw / 100.0;
                d.unit = "Ω";
                char buf[32];
                std::snprintf(buf, sizeof buf, pt1000 ? "%.1f Ω" : "%.2f Ω", d.number);
                d.text = buf;
                return d;
            }
            // Thermocouples: the cold-junction temperature in signed tenths.
            const auto v = static_cast<std::int16_t>(raw);
            d.number = v / 10.0;
            d.unit = "°C";
            d.text = tenthsText(v) + " °C cold junction";
            return d;
        }
    }
    return unknown();
}
