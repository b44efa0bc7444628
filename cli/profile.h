// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "cli/paramio.h"
#include "protocol/parammap.h"

// A module's settings saved to a file, to put them on the same module again or on another one.
//
//   { "format": "tm60e-profile", "version": 1,
//     "identity": { "id": 23100, "temperature": 23.4, "dumped": "2026-12-31T09:15:02.123+01:00" },
//     "settings": { "address": 1, "baud": 9600, "parity": "none", "stop-bits": 1, ... } }
//
// Settings hold only writable parameters, with the values `read --json` gives; a profile
// written by hand may hold any subset of them. Identity is for people and is not applied.
struct ProfileSetting {
    const Param* param = nullptr;
    std::uint16_t raw = 0;
};

struct Profile {
    std::vector<ProfileSetting> settings;  // in the order of the parameter map
    QJsonObject identity;

    const ProfileSetting* find(std::string_view name) const;
};

inline constexpr const char* kProfileFormat = "tm60e-profile";
inline constexpr int kProfileVersion = 1;

// The profile in json, or nullopt with a one-line reason in error (not JSON, not a profile,
// an unknown or read-only parameter, a value the parameter does not accept).
std::optional<Profile> parseProfile(const QByteArray& json, QString& error);
// The same from a file; error names the file.
std::optional<Profile> readProfile(const QString& path, QString& error);

// The profile of what was read: settings (writable ones) and identity.
QJsonObject profileJson(const std::vector<Reading>& settings, const QJsonObject& identity);
