// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSet>
#include <cerrno>
#include <cstring>
#include <utility>

#include "cli/tr.h"

// Compares the exact name and returns a pointer into settings, good only until that vector
// changes. nullptr means the profile does not set the parameter, which is normal for one that
// holds a subset.
const ProfileSetting* Profile::find(std::string_view name) const {
    for (const ProfileSetting& s : settings) {
        if (s.param->name == name) {
            return &s;
        }
    }
    return nullptr;
}

namespace {

// The first key given twice in one object of valid JSON text, with the object's key ("" at the
// top); a JSON reader keeps only one of the two, so a profile so written would be taken
// differently from how it reads.
std::optional<std::pair<QString, QString>> keyGivenTwice(const QByteArray& json) {
    // One object or array still open at the current place in the text; the innermost is last in
    // levels.
    struct Level {
        bool object = false;
        // True after '{' and after each ',' of an object, which tells a key from a string that is
        // a value.
        bool expectKey = false;
        QString name;  // the key this object or array stands at
        QSet<QString> keys;
    };
    // For {"settings":{"baud":9600,"baud":19200}} the outer level has the name "" and the inner
    // one "settings"; the second "baud" is already in the inner keys, so the result is the pair
    // "settings", "baud".
    std::vector<Level> levels;
    QString lastKey;
    for (qsizetype i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (c == '"') {
            const qsizetype start = i;
            for (++i; i < json.size() && json[i] != '"'; ++i) {
                // Steps over the character after a backslash, so \" does not end the string. As
                // the whole string is consumed here, braces and commas inside it never reach the
                // branches below.
                i += json[i] == '\\' ? 1 : 0;
            }
            if (levels.empty() || !levels.back().object || !levels.back().expectKey) {
                continue;
            }
            // The key as JSON reads it, escapes and all.
            const QByteArray token = json.mid(start, i - start + 1);
            lastKey = QJsonDocument::fromJson("[" + token + "]").array().at(0).toString();
            Level& level = levels.back();
            level.expectKey = false;
            if (level.keys.contains(lastKey)) {
                return std::pair{level.name, lastKey};
            }
            level.keys.insert(lastKey);
        } else if (c == '{' || c == '[') {
            levels.push_back({c == '{', c == '{', levels.empty() ? QString() : lastKey, {}});
        } else if (c == '}' || c == ']') {
            if (!levels.empty()) {
                levels.pop_back();
            }
        } else if (c == ',' && !levels.empty() && levels.back().object) {
            // A comma inside an array does not get here, so strings in arrays are not taken for
            // keys.
            levels.back().expectKey = true;
        }
    }
    return std::nullopt;
}

// A JSON value as its text: "1" quoted, 1 not.
QString jsonText(const QJsonValue& v) {
    // The value goes through an array of one, and the brackets are cut off again: [1] becomes 1.
    const QByteArray text = QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(text.mid(1, text.size() - 2));
}

}  // namespace

// Checks everything first and builds the settings last, so a profile is returned only when each of
// its settings can be encoded. The first fault found ends the parse and is the one reported in
// error.
std::optional<Profile> parseProfile(const QByteArray& json, QString& error) {
    QJsonParseError parse{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parse);
    if (parse.error != QJsonParseError::NoError) {
        error =
            Cli::tr("not valid JSON (%1 at byte %2)").arg(parse.errorString()).arg(parse.offset);
        return std::nullopt;
    }
    if (!doc.isObject()) {
        error = Cli::tr("not a profile: the JSON is no object");
        return std::nullopt;
    }
    // Has to come after the parse above, because the scan relies on valid JSON, and works on the
    // raw bytes, because doc no longer shows a repeated key.
    if (const auto twice = keyGivenTwice(json)) {
        const auto& [where, key] = *twice;
        error = where.isEmpty() ? Cli::tr("%1 is given twice").arg(key)
                                : Cli::tr("%1: %2 is given twice").arg(where, key);
        return std::nullopt;
    }
    const QJsonObject root = doc.object();
    for (auto it = root.begin(); it != root.end(); ++it) {
        if (it.key() != QLatin1String("format") && it.key() != QLatin1String("version") &&
            it.key() != QLatin1String("identity") && it.key() != QLatin1String("settings")) {
            error =
                Cli::tr("unknown key '%1' (known: format version identity settings)").arg(it.key());
            return std::nullopt;
        }
    }
    // Both format and version may be left out; they are checked only when present.
    if (root.contains(QLatin1String("format")) &&
        root.value(QLatin1String("format")).toString() != QLatin1String(kProfileFormat)) {
        error = Cli::tr("not a profile: format is not '%1'").arg(QLatin1String(kProfileFormat));
        return std::nullopt;
    }
    if (root.contains(QLatin1String("version"))) {
        const QJsonValue v = root.value(QLatin1String("version"));
        if (!v.isDouble()) {
            error = Cli::tr(
                        "the profile version must be a number, not %1 (this program reads "
                        "version %2)")
                        .arg(jsonText(v))
                        .arg(kProfileVersion);
            return std::nullopt;
        }
        // Compared as a double, so 1.5 is refused and not cut down to 1.
        if (v.toDouble() != kProfileVersion) {
            error = Cli::tr("profile version %1 is not known (this program reads version %2)")
                        .arg(v.toVariant().toString())
                        .arg(kProfileVersion);
            return std::nullopt;
        }
    }
    Profile profile;
    if (root.contains(QLatin1String("identity"))) {
        if (!root.value(QLatin1String("identity")).isObject()) {
            error = Cli::tr("'identity' is no object");
            return std::nullopt;
        }
        profile.identity = root.value(QLatin1String("identity")).toObject();
    }
    const QJsonValue settingsValue = root.value(QLatin1String("settings"));
    // A missing key gives an undefined value, which is no object either, so one test covers both
    // cases. An empty object passes and gives a profile without settings.
    if (!settingsValue.isObject()) {
        error = Cli::tr("the profile has no 'settings' object");
        return std::nullopt;
    }
    const QJsonObject settings = settingsValue.toObject();
    for (auto it = settings.begin(); it != settings.end(); ++it) {
        const Param* p = findParam(it.key().toStdString());
        // Only the parameter's exact name is taken. The last loop looks values up by that name, so
        // any other spelling let through here would be dropped there without a message.
        if (!p || p->name != it.key().toStdString()) {
            error = Cli::tr("unknown parameter '%1'").arg(it.key());
            return std::nullopt;
        }
        const auto text = valueText(it.value());
        // Tested before the value, so a read-only parameter is reported as such even when its
        // value is unusable too.
        if (!p->writable) {
            error = Cli::tr("%1: read only, cannot be set").arg(it.key());
            return std::nullopt;
        }
        if (!text) {
            error = Cli::tr("%1: the value is no number, string or true/false").arg(it.key());
            return std::nullopt;
        }
        const Encoded e = encode(*p, *text);
        if (!e.ok()) {
            error = valueError(*p, *text, e.error);
            return std::nullopt;
        }
    }
    // In map order, so a profile applies the same way whatever order its file has.
    for (const Param& p : paramMap()) {
        const QJsonValue v = settings.value(qs(p.name));
        if (!v.isUndefined()) {
            // Both dereferences rely on the loop above, which has already converted and encoded
            // every value in settings. Loosening a check there would make this line read an empty
            // optional.
            profile.settings.push_back({&p, *encode(p, *valueText(v)).raw});
        }
    }
    return profile;
}

std::optional<Profile> readProfile(const QString& path, QString& error) {
    // Opened without blocking, so a FIFO with no writer (or a device) is refused, not waited on.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = Cli::tr("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return std::nullopt;
    }
    struct stat st {};
    // Asked of the open descriptor and not of the path, so the file checked is the very one that
    // is read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        error = Cli::tr("%1: not a regular file").arg(path);
        return std::nullopt;
    }
    QFile file;
    // Once this succeeds, QFile owns the descriptor and closes it on every return below; when it
    // fails, the descriptor is still this function's to close.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        error = Cli::tr("%1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    // A profile is a few hundred bytes; a huge file is no profile.
    const QByteArray data = file.read(1 << 20);
    // The read takes at most 1048576 bytes. Anything left after that means a larger file, which is
    // refused and not parsed in part.
    if (!file.atEnd()) {
        error = Cli::tr("%1: too large for a profile").arg(path);
        return std::nullopt;
    }
    auto profile = parseProfile(data, error);
    if (!profile) {
        // parseProfile() does not know the path, so it is put in front of the reason here.
        error = path + QStringLiteral(": ") + error;
    }
    return profile;
}

QJsonObject profileJson(const std::vector<Reading>& settings, const QJsonObject& identity) {
    QJsonObject s;
    for (const Reading& r : settings) {
        // Read-only values are left out because parseProfile() refuses a profile that has one
        // among its settings.
        if (r.param->writable) {
            s.insert(qs(r.param->name), jsonValue(r.value));
        }
    }
    return QJsonObject{{QStringLiteral("format"), QLatin1String(kProfileFormat)},
                       {QStringLiteral("version"), kProfileVersion},
                       {QStringLiteral("identity"), identity},
                       {QStringLiteral("settings"), s}};
}
