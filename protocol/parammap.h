// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "protocol/module.h"

// The module's parameters by name: register, encoding, what a set accepts and how a register
// value reads, for the command line, its profiles and its JSON. The numbers come from
// protocol/module.h.

enum class Encoding {
    Tenths,      // signed 16-bit tenths, shown in the unit
    Unsigned,    // plain 16-bit number
    Choice,      // one of a list of names, each with its register value
    OnOff,       // 0 off, 1 on
    Resistance,  // meaning depends on the sensor type (ohms or cold-junction °C)
};

struct Choice {
    std::string_view name;
    std::uint16_t raw;
    bool settable = true;  // false: shown when read, refused on set (43000)
};

struct Param {
    std::string_view name;
    std::uint16_t reg;
    Encoding encoding;
    bool writable;
    bool lineSetting;  // takes effect at the module's restart
    // What a set accepts, in register units (tenths for Tenths).
    std::int32_t min = 0;
    std::int32_t max = 65535;
    std::span<const Choice> choices = {};
    bool numericNames = false;  // choice names are numbers ("9600", "1.5"): JSON numbers
    bool sensorError = false;   // -2048 is a sensor error, not a value
    std::string_view unit = {};
    std::string_view summary = {};  // one line for help texts (English)
};

// Every parameter, in the order `read all` and profiles list them.
std::span<const Param> paramMap();
const Param* findParam(std::string_view name);
const Param* paramAtRegister(std::uint16_t reg);

struct EncodeError {
    enum class Kind {
        None,
        ReadOnly,    // the parameter cannot be set
        NotANumber,  // text is no number of the parameter's kind
        OutOfRange,  // a number outside min..max
        NotATenth,   // a Tenths value with more precision than tenths
        NotInList,   // a Choice/OnOff text that names no settable entry
    };
    Kind kind = Kind::None;
};

struct Encoded {
    std::optional<std::uint16_t> raw;
    EncodeError error;
    bool ok() const { return raw.has_value(); }
};

// Text as a user types it ("1.5", "PT100", "on", "19200") to the register value. Names are
// matched without regard to case; numeric names also by value ("2.0" is stop-bits 2).
Encoded encode(const Param& p, std::string_view text);
// What a set of p accepts, for messages: "-12.8..12.7", "none odd even", "0..255".
std::string acceptedValues(const Param& p);
// One line in English: "offset: 20 is out of range (accepted: -12.8..12.7)".
std::string describeError(const Param& p, std::string_view text, const EncodeError& e);

struct Decoded {
    enum class Kind { Number, Name, Flag, Error };
    Kind kind = Kind::Number;
    double number = 0;  // Number: in unit
    std::string name;   // Name
    bool flag = false;  // Flag
    std::string error;  // Error: "sensor error", "open sensor", "unknown value 0x0005"
    std::string unit;   // of number: "°C", "Ω", "x 0.1 s", ""
    std::string text;   // for people: "23.4 °C", "PT100", "on", "sensor error"
};

// A register value read from p. Resistance needs the sensor type code to know its meaning;
// without it only the number is given.
Decoded decode(const Param& p, std::uint16_t raw, std::optional<std::uint16_t> sensorCode = {});

// "0x00EA"
std::string hexWord(std::uint16_t v);

// Thermocouple or platinum: how the resistance register reads.
bool isPlatinumSensor(std::uint16_t code);
