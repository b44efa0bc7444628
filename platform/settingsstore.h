// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMap>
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
//
// Only a regular file (or none yet) is read and written. Anything else in its place (a FIFO,
// a device, a folder) would block the start or be written to: the store then starts with the
// defaults, keeps changes in memory for the run, never touches the path, and says so in
// warning().
class QtSettingsStore final : public SettingsStore {
  public:
    // QSettings(NativeFormat, UserScope, appName): on Linux $XDG_CONFIG_HOME/<appName>.conf.
    static std::unique_ptr<QtSettingsStore> forApplication(const QString& appName);
    // An INI file at a path of the caller's choosing (tests use a temporary folder).
    static std::unique_ptr<QtSettingsStore> forFile(const QString& path);

    // The file behind an application's store, found without opening it.
    static QString applicationFile(const QString& appName);
    // What stands at path when it is not a regular file ("a FIFO", "a folder"); empty when
    // it is one or nothing is there.
    static QString notRegularFile(const QString& path);

    QString value(const QString& section, const QString& key,
                  const QString& defaultValue) const override;
    void setValue(const QString& section, const QString& key, const QString& value) override;
    QStringList keys(const QString& section) const override;
    void sync() override;

    // False when the store refused its file and lives in memory only.
    bool backedByFile() const { return settings_ != nullptr; }
    // Why, in one line for the program to tell the user; empty when the file was taken.
    const QString& warning() const { return warning_; }

  private:
    explicit QtSettingsStore(std::unique_ptr<QSettings> s) : settings_(std::move(s)) {}
    static std::unique_ptr<QtSettingsStore> inMemory(const QString& path, const QString& what);
    std::unique_ptr<QSettings> settings_;
    QMap<QString, QString> memory_;  // section/key, when settings_ is null
    QString warning_;
};
