// SPDX-License-Identifier: GPL-3.0-or-later
// The entry of tm60e-certificate.so: the writer of certificate.cpp behind a table.
#include "cli/certificatemodule.h"

#include <QGuiApplication>

namespace {

QCoreApplication* guiApplication(int& argc, char** argv) {
    return new QGuiApplication(argc, argv);
}

}  // namespace

extern "C" Q_DECL_EXPORT const CertificateModule* tm60e_certificate_module() {
    static const CertificateModule module{kCertificateModuleVersion, &writeCertificate,
                                          &certificateFileName, &guiApplication};
    return &module;
}
