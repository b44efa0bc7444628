// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <cstdint>
#include <vector>

#include "cli/profile.h"
#include "line/linesettings.h"

class Context;

// Writing settings to the module and making sure they hold: shared by set, apply and
// commissioning.

// Writes each setting and reads it back: kExitOk, kExitDiffers when a value read back is not
// the one written, or the exit code of a failed transaction (after a message). Stops at the
// first failure. written collects one JSON object per setting done.
int writeAndVerify(Context& ctx, const std::vector<ProfileSetting>& settings,
                   QJsonArray* written = nullptr);

// Reads the settings and compares: kExitOk, kExitDiffers (after a message naming each one that
// differs), or the exit code of a failed transaction.
int verifySettings(Context& ctx, const std::vector<ProfileSetting>& settings);

// What the module will talk at after its restart: its stored address, baud, parity and stop
// bits, read from it now, with `pending` (settings about to be written) in their place.
// Station 0 stays 0. kExitOk, or an exit code after a message.
struct LineAfterRestart {
    LineSettings line;
    std::uint8_t station = 1;
    bool reachable = true;  // false: 1.5 stop bits or a rate no PC line runs at
    QString why;            // when not reachable: "1.5 stop bits", "43000 bit/s"
};
int readLineAfterRestart(Context& ctx, LineAfterRestart& next,
                         const std::vector<ProfileSetting>& pending = {});

// "no PC line runs at 1.5 stop bits: the module could not be reached after its restart"
QString unreachableText(const QString& why);

// The checks before settings are written (restart: a restart follows): 1.5 stop bits, or a
// restart to settings no PC can follow, are refused unless force, and so is a new station
// that another module answers at already. kExitOk, or kExitUsage after a message naming why;
// nothing is written either way.
int checkBeforeWriting(Context& ctx, const std::vector<ProfileSetting>& settings, bool restart,
                       bool force);

// Sends the restart and follows the module to next: kExitOk once it answers there (report
// says so), otherwise kExitNoReply after a message; it never claims a restart it did not see.
int restartModule(Context& ctx, const LineAfterRestart& next, QJsonObject* report);

// Restarts the module, follows it to its new line settings and station, waits until it
// answers there, then verifies the settings: kExitOk, or an exit code after a message.
int restartAndVerify(Context& ctx, const std::vector<ProfileSetting>& expected,
                     QJsonObject* report = nullptr);

struct ApplyOptions {
    bool dryRun = false;
    bool force = false;  // past the checks of checkBeforeWriting
};

// Puts a profile on the module: reads each setting, writes only those that differ and
// verifies each; when a line setting changed, restarts the module and verifies all settings
// again at the new settings. With dryRun only the plan is shown. Prints the plan and progress
// (text or JSON by ctx); returns the exit code.
int applyProfile(Context& ctx, const Profile& profile, const ApplyOptions& options);
