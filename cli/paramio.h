// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/readings.h"
#include "line/linesettings.h"
#include "protocol/parammap.h"

class Context;

// Parameter names as given on the command line ("all" is every one): the parameters, or
// nullopt after a message naming the unknown one.
std::optional<std::vector<const Param*>> paramsByName(Context& ctx,
                                                      const std::vector<std::string>& names);

// Reads the parameters in order at ctx's station, one register a request. The resistance needs
// the sensor type: it is taken from the same run when the sensor was read before, or read
// first. kExitOk, or the exit code of the first failure after a message; done holds what was
// read until then.
int readParams(Context& ctx, const std::vector<const Param*>& params, std::vector<Reading>& done);
// Reads at ctx's station with neighbouring registers in blocks, for readParamsWith(); kept for
// the run, it remembers a module that takes no blocks. -v says when it learns that.
RegisterReader blockReader(Context& ctx);

// The value for JSON: numbers in their unit, names as strings, on/off as true/false, errors
// as null.
QJsonValue jsonValue(const Decoded& d);
// name -> value, and an "errors" object naming each value that is an error.
QJsonObject jsonObject(const std::vector<Reading>& readings);
// Where a module answers, in the keys every command uses: address, baud, parity, stop-bits.
void insertLink(QJsonObject& o, const LineSettings& line, int address);
// The line settings alone: baud, parity, stop-bits.
QJsonObject lineJson(const LineSettings& line);
// "temperature  23.4 °C               0x00EA"
QString textLine(const Reading& r);
// The value as people read it, in the user's language.
QString displayText(const Decoded& d);
// A JSON value of a profile or script as the text encode() takes: true -> "on", 1.5 -> "1.5".
std::optional<std::string> valueText(const QJsonValue& v);
// The refusal of a value, one line in the user's language:
// "offset: '20' is out of range (accepted: -12.8..12.7)".
QString valueError(const Param& p, const std::string& text, const EncodeError& e);
