// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>
#include <string>

#include "client/calibration.h"

namespace CLI {
class App;
}
class Context;
class Output;

// The options of a calibration, shared by calibrate, certificate and commission --calibrate.
struct CalibrationArgs {
    std::string reference;
    std::string samples = "10";
    std::string steady = "0.1";
    std::string maxWait = "60";
    std::string interval = "0.2";
    std::string referenceOhms;
    bool dryRun = false;

    // referenceOption: the option that names the reference ("--reference", "--calibrate").
    void add(CLI::App& sub, const std::string& referenceOption, bool required, bool withDryRun);
    bool given() const { return !reference.empty(); }
    // The settings, or nullopt after a one-line message.
    std::optional<CalibrationSettings> parse(Output& out, const QString& referenceOption) const;
};

// Results on stdout: before/after, offsets, residual, resistance check.
QStringList calibrationText(const CalibrationResult& r);
QJsonObject calibrationJson(const CalibrationResult& r, const CalibrationSettings& s);
// The outcome in one line, in the user's language.
QString calibrationMessage(const CalibrationResult& r, const CalibrationSettings& s);
// Exit code; a failed transaction is reported through ctx.failure.
int calibrationExitCode(Context& ctx, const CalibrationResult& r, const CalibrationSettings& s);
// Sensor code by name ("PT100").
QString sensorName(std::uint16_t code);
// "+0.7 °C"
QString signedTenths(int tenths);
