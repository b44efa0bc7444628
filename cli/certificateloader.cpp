// SPDX-License-Identifier: GPL-3.0-or-later
// The program's side of the certificate module: found, loaded on first use, and the calls of
// certificate.h passed on to it.
#include <QString>
#include <string>

#include "cli/certificatemodule.h"
#include "cli/modules.h"
#include "cli/tr.h"

namespace {

constexpr char kModuleFile[] = "tm60e-certificate.so";

}  // namespace

const CertificateModule* certificateModule(QString& error) {
    // After the first call one of the two is set, so loading is tried once per run: a failure is
    // kept with its text, and later calls repeat it without another attempt.
    static const CertificateModule* module = nullptr;
    static QString failure;
    if (module != nullptr || !failure.isEmpty()) {
        error = failure;
        return module;
    }
    using Entry = const CertificateModule* (*)();
    const ModuleLoad load = loadModule(kModuleFile, "tm60e_certificate_module", [](void* entry) {
        // The version is compared before a function pointer of the table is used, since a table
        // with another layout would be read wrongly.
        const CertificateModule* m = reinterpret_cast<Entry>(entry)();
        return m != nullptr && m->version == kCertificateModuleVersion;
    });
    if (load.entry != nullptr) {
        module = reinterpret_cast<Entry>(load.entry)();
        return module;
    }
    using F = ModuleLoad::Failure;
    const QString detail = QString::fromLocal8Bit(load.detail.c_str());
    const QString why = load.failure == F::LoadError ? detail
                        : load.failure == F::OtherVersion
                            ? Cli::tr("%1 belongs to another version").arg(detail)
                            : Cli::tr("%1 is not installed").arg(QLatin1String(kModuleFile));
    failure = Cli::tr("certificates cannot be written: %1").arg(why);
    error = failure;
    return nullptr;
}

bool writeCertificate(const QString& path, const CertificateData& data, QString& error) {
    const CertificateModule* m = certificateModule(error);
    return m != nullptr && m->write(path, data, error);
}

// An empty name means that the module could not be loaded. The reason is dropped here, but a
// writeCertificate that follows reports it again from the stored failure.
QString certificateFileName(const CertificateData& data) {
    QString error;
    const CertificateModule* m = certificateModule(error);
    return m != nullptr ? m->fileName(data) : QString();
}
