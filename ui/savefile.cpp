// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/savefile.h"

#include <QSaveFile>
#include <cerrno>
#include <cstring>

// Replaces a file through QSaveFile, whose temporary file takes the target's place only at commit.
bool commitWhole(QSaveFile& file, bool written, QString* error) {
    // Cleared so that an older error is not reported as this one's cause.
    errno = 0;
    if (written && file.flush()) {
        if (file.commit()) {
            return true;
        }
    }
    // Saved before later calls can change errno.
    const int cause = errno;
    if (error != nullptr) {
        *error = cause != 0 ? QString::fromLocal8Bit(std::strerror(cause)) : file.errorString();
    }
    file.cancelWriting();
    return false;
}

bool writeWhole(const QString& path, const QByteArray& bytes, QString* error) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error != nullptr) {
            *error = file.errorString();
        }
        return false;
    }
    // A short write counts as failed.
    return commitWhole(file, file.write(bytes) == bytes.size(), error);
}
