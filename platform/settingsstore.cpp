#include "platform/settingsstore.h"

std::unique_ptr<QtSettingsStore> QtSettingsStore::forApplication(const QString& appName) {
    return std::unique_ptr<QtSettingsStore>(new QtSettingsStore(
        std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, appName)));
}

std::unique_ptr<QtSettingsStore> QtSettingsStore::forFile(const QString& path) {
    return std::unique_ptr<QtSettingsStore>(
        new QtSettingsStore(std::make_unique<QSettings>(path, QSettings::IniFormat)));
}

QString QtSettingsStore::value(const QString& section, const QString& key,
                               const QString& defaultValue) const {
    return settings_->value(section + QLatin1Char('/') + key, defaultValue).toString();
}

void QtSettingsStore::setValue(const QString& section, const QString& key, const QString& value) {
    settings_->setValue(section + QLatin1Char('/') + key, value);
}

QStringList QtSettingsStore::keys(const QString& section) const {
    settings_->beginGroup(section);
    QStringList k = settings_->childKeys();
    settings_->endGroup();
    return k;
}

void QtSettingsStore::sync() { settings_->sync(); }
