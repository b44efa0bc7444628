// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include "cli/certificate.h"

class QCoreApplication;

// The certificate writer lives in a module of its own (tm60e-certificate.so), with Qt Gui and
// all it brings: tm60e-cli loads it only when a command writes a certificate, so every other
// command starts without them.
struct CertificateModule {
    int version;
    bool (*write)(const QString& path, const CertificateData& data, QString& error);
    QString (*fileName)(const CertificateData& data);
    // The QGuiApplication the writer needs, in place of the program's QCoreApplication.
    QCoreApplication* (*application)(int& argc, char** argv);
};

// Raised whenever CertificateModule changes: a module of another build is refused.
inline constexpr int kCertificateModuleVersion = 1;

// Loads the module once (next to the program, as in the build tree, or where the package puts
// it); null with the reason when it cannot be loaded.
const CertificateModule* certificateModule(QString& error);
