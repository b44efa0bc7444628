// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCoreApplication>
#include <QString>
#include <string>

// The translation context of every user-facing text of tm60e-cli: Cli::tr("...").
class Cli {
    Q_DECLARE_TR_FUNCTIONS(Cli)
};

inline QString qs(const std::string& s) {
    return QString::fromStdString(s);
}
inline QString qs(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}
inline QString qs(const char* s) {
    return QString::fromUtf8(s);
}
