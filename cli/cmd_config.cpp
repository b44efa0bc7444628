// SPDX-License-Identifier: GPL-3.0-or-later
// config: the connection settings in force and where each came from.

#include <CLI/CLI.hpp>
#include <QFileInfo>
#include <QJsonObject>
#include <QRegularExpression>

#include "cli/command.h"
#include "cli/context.h"
#include "cli/tr.h"

namespace {

QString sourceWord(SettingSource s) {
    switch (s) {
        case SettingSource::Default:
            return QStringLiteral("default");
        case SettingSource::File:
            return QStringLiteral("file");
        case SettingSource::Environment:
            return QStringLiteral("environment");
        case SettingSource::CommandLine:
            return QStringLiteral("command line");
    }
    return {};
}

// The file says stop=1; JSON names stop bits as every other command does.
QString jsonKey(const QString& savedKey) {
    return savedKey == QLatin1String("stop") ? QStringLiteral("stop-bits") : savedKey;
}

// A number as a number; anything else (a station list such as 1-20, an empty or refused
// value) as it was given, so the fault named afterwards can be seen.
QJsonValue jsonSetting(const QString& key, const QString& value) {
    if (key == QLatin1String("port") || key == QLatin1String("parity")) {
        return value;
    }
    static const QRegularExpression number(QStringLiteral("^(0|[1-9][0-9]{0,8})(\\.[0-9]+)?$"));
    if (number.match(value).hasMatch()) {
        return value.toDouble();
    }
    return value;
}

class ConfigCommand final : public Command {
  public:
    void configure(CLI::App& sub) override {
        sub.footer(Cli::tr("The config file holds a section [Connection] with the keys port, baud, "
                           "parity, stop and address, for example:\n\n"
                           "  [Connection]\n  port=/dev/ttyUSB0\n  baud=19200\n  parity=even\n"
                           "  address=7\n\n"
                           "The environment variables TM60E_PORT, TM60E_BAUD, TM60E_PARITY, "
                           "TM60E_STOP and TM60E_ADDRESS go over the file, the command line "
                           "over both.")
                       .toStdString() +
                   "\n\n" + sub.get_footer());
    }

    bool showsSettings() const override { return true; }

    int run(Context& ctx) override {
        ctx.out().json = ctx.options.json;
        const ConnectionDefaults& d = ctx.defaults;
        const QFileInfo file(d.file);
        if (ctx.out().json) {
            QJsonObject values;
            for (std::size_t i = 0; i < std::size(kSavedSettings); ++i) {
                const QString key = qs(kSavedSettings[i]);
                values.insert(
                    jsonKey(key),
                    QJsonObject{
                        {QStringLiteral("value"),
                         jsonSetting(key, qs(savedSetting(ctx.options, kSavedSettings[i])))},
                        {QStringLiteral("source"), sourceWord(d.source[i])}});
            }
            ctx.out().resultJson(QJsonObject{{QStringLiteral("file"), d.file},
                                             {QStringLiteral("file-exists"), file.isFile()},
                                             {QStringLiteral("settings"), values}});
        } else {
            ctx.out().result(Cli::tr("config file: %1%2")
                                 .arg(d.file, file.isFile() ? QString() : Cli::tr(" (not there)")));
            for (std::size_t i = 0; i < std::size(kSavedSettings); ++i) {
                const QString key = qs(kSavedSettings[i]);
                QString value = qs(savedSetting(ctx.options, kSavedSettings[i]));
                // Only an empty port means something (the one that opens); any other empty
                // value is refused below, and shown as what it is.
                if (value.isEmpty()) {
                    value = key == QLatin1String("port")
                                ? Cli::tr("(the one port that can be opened)")
                                : Cli::tr("(empty)");
                }
                QString from;
                switch (d.source[i]) {
                    case SettingSource::Default:
                        from = Cli::tr("default");
                        break;
                    case SettingSource::File:
                        from = Cli::tr("config file");
                        break;
                    case SettingSource::Environment:
                        from = qs(savedSettingVariable(kSavedSettings[i]));
                        break;
                    case SettingSource::CommandLine:
                        from = Cli::tr("command line");
                        break;
                }
                ctx.out().result(padded(key, 8) + QLatin1Char(' ') + padded(value, 20) +
                                 QLatin1Char(' ') + from);
            }
        }
        // The values are shown whatever they are; a fault among them is named after them.
        return ctx.checkOptions();
    }
};

const bool registered = registerCommand(
    {"config", 95,
     [] {
         return Cli::tr(
             "show the connection settings in force and where each came from: the command "
             "line, TM60E_PORT and the like, ~/.config/tm60e-cli.conf, or the default");
     },
     makeCommand<ConfigCommand>});

}  // namespace
