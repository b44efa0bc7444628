// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/output.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdlib>

#include "protocol/codec.h"

void Output::result(const QString& line) {
    out_ << line.toStdString() << '\n';
    out_.flush();
}

void Output::resultJson(const QJsonValue& value, bool oneLine) {
    const auto format = oneLine ? QJsonDocument::Compact : QJsonDocument::Indented;
    QByteArray text;
    if (value.isObject()) {
        text = QJsonDocument(value.toObject()).toJson(format);
    } else if (value.isArray()) {
        text = QJsonDocument(value.toArray()).toJson(format);
    } else {
        // A bare value: wrapped and unwrapped, so it prints the way JSON writes it.
        text = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
        text = text.mid(1, text.size() - 2);
    }
    if (!text.endsWith('\n')) {
        text += '\n';
    }
    out_ << text.toStdString();
    out_.flush();
}

void Output::message(const QString& text) {
    err_ << "tm60e-cli: " << text.toStdString() << std::endl;
}

void Output::progress(const QString& text) {
    err_ << text.toStdString() << std::flush;
}

void Output::traffic(bool tx, const ByteArray& frame, std::int64_t wallMs) {
    if (verbose) {
        const QString stamp =
            QDateTime::fromMSecsSinceEpoch(wallMs).toString(QStringLiteral("HH:mm:ss.zzz"));
        err_ << stamp.toStdString() << (tx ? " TX " : " RX ") << GetHEXString(frame) << std::endl;
    }
}

QString formatTime(TimeStyle style, const QDateTime& t) {
    switch (style) {
        case TimeStyle::Local:
            return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
        case TimeStyle::Iso: {
            const int offset = t.offsetFromUtc();
            const int minutes = std::abs(offset) / 60;
            return t.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) +
                   QString::asprintf("%c%02d:%02d", offset < 0 ? '-' : '+', minutes / 60,
                                     minutes % 60);
        }
        case TimeStyle::Epoch: {
            const qint64 ms = t.toMSecsSinceEpoch();
            return QString::asprintf("%lld.%03lld", static_cast<long long>(ms / 1000),
                                     static_cast<long long>(ms % 1000));
        }
    }
    return {};
}

QString csvField(const QString& text) {
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) &&
        !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r'))) {
        return text;
    }
    QString quoted = text;
    quoted.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString isoTimestamp() {
    return formatTime(TimeStyle::Iso, QDateTime::currentDateTime());
}

QString timeOfDay() {
    return QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz"));
}

QString hexText(const ByteArray& bytes) {
    return QString::fromStdString(GetHEXString(bytes));
}
