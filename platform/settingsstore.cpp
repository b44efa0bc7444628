// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/settingsstore.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

QString QtSettingsStore::applicationFile(const QString& appName) {
#ifdef Q_OS_WIN
    Q_UNUSED(appName);
    return {};  // the registry
#else
    // Where QSettings puts the native per-user store: the generic config folder, the
    // organisation's name (here the application's) as the file name.
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return dir.isEmpty() ? QString() : QDir(dir).filePath(appName + QStringLiteral(".conf"));
#endif
}

QString QtSettingsStore::notRegularFile(const QString& path) {
#ifdef Q_OS_WIN
    Q_UNUSED(path);
    return {};
#else
    struct stat st {};
    // stat follows links: a link to a FIFO is a FIFO. Nothing there is fine: QSettings makes
    // the file on its first save.
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0 ||
        S_ISREG(st.st_mode)) {
        return {};
    }
    if (S_ISFIFO(st.st_mode)) {
        return QStringLiteral("a FIFO");
    }
    if (S_ISDIR(st.st_mode)) {
        return QStringLiteral("a folder");
    }
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
        return QStringLiteral("a device");
    }
    if (S_ISSOCK(st.st_mode)) {
        return QStringLiteral("a socket");
    }
    return QStringLiteral("not a regular file");
#endif
}

std::unique_ptr<QtSettingsStore> QtSettingsStore::inMemory(const QString& path,
                                                           const QString& what) {
    std::unique_ptr<QtSettingsStore> store(new QtSettingsStore(nullptr));
    store->warning_ = QStringLiteral(
                          "the settings file %1 is %2, not a regular file: starting with the "
                          "default settings, and nothing is saved this run")
                          .arg(QDir::toNativeSeparators(path), what);
    return store;
}

std::unique_ptr<QtSettingsStore> QtSettingsStore::forApplication(const QString& appName) {
    const QString path = applicationFile(appName);
    if (const QString what = notRegularFile(path); !what.isEmpty()) {
        return inMemory(path, what);
    }
    return std::unique_ptr<QtSettingsStore>(new QtSettingsStore(
        std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, appName)));
}

std::unique_ptr<QtSettingsStore> QtSettingsStore::forFile(const QString& path) {
    if (const QString what = notRegularFile(path); !what.isEmpty()) {
        return inMemory(path, what);
    }
    return std::unique_ptr<QtSettingsStore>(
        new QtSettingsStore(std::make_unique<QSettings>(path, QSettings::IniFormat)));
}

QString QtSettingsStore::value(const QString& section, const QString& key,
                               const QString& defaultValue) const {
    const QString name = section + QLatin1Char('/') + key;
    if (!settings_) {
        return memory_.value(name, defaultValue);
    }
    return settings_->value(name, defaultValue).toString();
}

void QtSettingsStore::setValue(const QString& section, const QString& key, const QString& value) {
    const QString name = section + QLatin1Char('/') + key;
    if (!settings_) {
        memory_[name] = value;
        return;
    }
    settings_->setValue(name, value);
}

QStringList QtSettingsStore::keys(const QString& section) const {
    if (!settings_) {
        QStringList k;
        const QString prefix = section + QLatin1Char('/');
        for (auto it = memory_.begin(); it != memory_.end(); ++it) {
            if (it.key().startsWith(prefix) && !it.key().mid(prefix.size()).contains('/')) {
                k << it.key().mid(prefix.size());
            }
        }
        return k;
    }
    settings_->beginGroup(section);
    QStringList k = settings_->childKeys();
    settings_->endGroup();
    return k;
}

void QtSettingsStore::sync() {
    if (settings_) {
        settings_->sync();
    }
}
