// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <optional>

#include "client/calibration.h"
#include "line/linesettings.h"

// The calibration certificate of one module: one A4 page in PDF, in the user's language, made
// with Qt's own PDF writer (a QGuiApplication must exist).
struct CertificateData {
    std::optional<std::uint16_t> id;
    int station = 1;
    LineSettings line;
    QString port;
    CalibrationSettings settings;
    CalibrationResult result;
    QDateTime when;  // local time of the calibration's end
};

// Written atomically: the file appears complete or not at all. False with a one-line error.
bool writeCertificate(const QString& path, const CertificateData& data, QString& error);

// The file name a certificate of this module gets in a folder: "tm60e-4097-20261231-103230.pdf".
QString certificateFileName(const CertificateData& data);
