// SPDX-License-Identifier: GPL-3.0-or-later
// The program's side of the certificate module: found, loaded on first use, and the calls of
// certificate.h passed on to it.
#include <dlfcn.h>

#include <QFileInfo>
#include <string>

#include "cli/certificatemodule.h"
#include "cli/modules.h"
#include "cli/tr.h"

namespace {

constexpr char kModuleFile[] = "tm60e-certificate.so";

}  // namespace

const CertificateModule* certificateModule(QString& error) {
    static const CertificateModule* module = nullptr;
    static QString failure;
    if (module != nullptr || !failure.isEmpty()) {
        error = failure;
        return module;
    }
    QString why;
    for (const std::string& path : modulePaths(kModuleFile)) {
        if (!QFileInfo::exists(QString::fromStdString(path))) {
            continue;
        }
        void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            why = QString::fromLocal8Bit(::dlerror());
            continue;
        }
        using Entry = const CertificateModule* (*)();
        auto entry = reinterpret_cast<Entry>(::dlsym(handle, "tm60e_certificate_module"));
        const CertificateModule* m = entry != nullptr ? entry() : nullptr;
        if (m == nullptr || m->version != kCertificateModuleVersion) {
            why = Cli::tr("%1 belongs to another version").arg(QString::fromStdString(path));
            ::dlclose(handle);
            continue;
        }
        module = m;  // kept loaded for the rest of the run
        return module;
    }
    failure =
        Cli::tr("certificates cannot be written: %1")
            .arg(why.isEmpty() ? Cli::tr("%1 is not installed").arg(QLatin1String(kModuleFile))
                               : why);
    error = failure;
    return nullptr;
}

bool writeCertificate(const QString& path, const CertificateData& data, QString& error) {
    const CertificateModule* m = certificateModule(error);
    return m != nullptr && m->write(path, data, error);
}

QString certificateFileName(const CertificateData& data) {
    QString error;
    const CertificateModule* m = certificateModule(error);
    return m != nullptr ? m->fileName(data) : QString();
}
