#pragma once

#include <QSettings>
#include <QString>
#include <QStringList>
#include <memory>

// Per-user text values by section and key.
class SettingsStore {
public:
    virtual ~SettingsStore() = default;
    virtual QString value(const QString& section, const QString& key,
                          const QString& defaultValue) const = 0;
    virtual void setValue(const QString& section, const QString& key, const QString& value) = 0;
    virtual QStringList keys(const QString& section) const = 0;
    virtual void sync() = 0;
};

// On QSettings: either the native per-user store of an application name, or a given file.
class QtSettingsStore final : public SettingsStore {
public:
    // QSettings(NativeFormat, UserScope, appName): on Linux $XDG_CONFIG_HOME/<appName>.conf.
    static std::unique_ptr<QtSettingsStore> forApplication(const QString& appName);
    // An INI file at a path of the caller's choosing (tests use a temporary folder).
    static std::unique_ptr<QtSettingsStore> forFile(const QString& path);

    QString value(const QString& section, const QString& key,
                  const QString& defaultValue) const override;
    void setValue(const QString& section, const QString& key, const QString& value) override;
    QStringList keys(const QString& section) const override;
    void sync() override;

private:
    explicit QtSettingsStore(std::unique_ptr<QSettings> s) : settings_(std::move(s)) {}
    std::unique_ptr<QSettings> settings_;
};
