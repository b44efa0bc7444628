// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/paramio.h"

#include <QJsonArray>
#include <QLocale>

#include "cli/context.h"
#include "cli/output.h"
#include "cli/tr.h"

std::optional<std::vector<const Param*>> paramsByName(Context& ctx,
                                                      const std::vector<std::string>& names) {
    std::vector<const Param*> params;
    for (const std::string& name : names) {
        if (name == "all") {
            for (const Param& p : paramMap()) {
                params.push_back(&p);
            }
            continue;
        }
        const Param* p = findParam(name);
        if (!p) {
            QStringList known;
            for (const Param& q : paramMap()) {
                known << qs(q.name);
            }
            ctx.out().message(Cli::tr("unknown parameter '%1' (known: %2, all)")
                                  .arg(qs(name), known.join(QLatin1Char(' '))));
            return std::nullopt;
        }
        params.push_back(p);
    }
    return params;
}

RegisterReader blockReader(Context& ctx) {
    RegisterReader reader;
    reader.read = [&ctx](std::uint16_t reg, std::uint16_t count) {
        return ctx.client().readRegisters(ctx.station(), reg, count);
    };
    reader.failure = [&ctx](const Transaction& t, const Param* p) {
        return ctx.failure(t, p != nullptr ? Cli::tr("the read of %1").arg(qs(p->name))
                                           : Cli::tr("the read of sensor"));
    };
    reader.singlesFromNow = [&ctx](const Transaction& t) {
        if (!ctx.out().verbose) {
            return;
        }
        const int count = t.request.size() >= 6 ? t.request[4] << 8 | t.request[5] : 0;
        if (t.status == Transaction::Status::Exception) {
            ctx.out().message(
                Cli::tr("the module refused a read of %1 registers (exception %2): reading one "
                        "register at a time")
                    .arg(count)
                    .arg(t.exceptionCode, 2, 16, QLatin1Char('0')));
        } else {
            ctx.out().message(Cli::tr("the module did not answer a read of %1 registers: "
                                      "reading one register at a time")
                                  .arg(count));
        }
    };
    return reader;
}

int readParams(Context& ctx, const std::vector<const Param*>& params, std::vector<Reading>& done) {
    RegisterReader reader = blockReader(ctx);
    reader.blocks = false;
    return readParamsWith(params, done, reader);
}

QJsonValue jsonValue(const Decoded& d) {
    switch (d.kind) {
        case Decoded::Kind::Number:
            return d.number;
        case Decoded::Kind::Name:
            return qs(d.name);
        case Decoded::Kind::Flag:
            return d.flag;
        case Decoded::Kind::Error:
            return QJsonValue::Null;
    }
    return QJsonValue::Null;
}

QJsonObject jsonObject(const std::vector<Reading>& readings) {
    QJsonObject o;
    QJsonObject errors;
    for (const Reading& r : readings) {
        o.insert(qs(r.param->name), jsonValue(r.value));
        if (r.value.kind == Decoded::Kind::Error) {
            errors.insert(qs(r.param->name), qs(r.value.error));
        }
    }
    if (!errors.isEmpty()) {
        o.insert(QStringLiteral("errors"), errors);
    }
    return o;
}

QJsonObject lineJson(const LineSettings& line) {
    return QJsonObject{{QStringLiteral("baud"), line.baud},
                       {QStringLiteral("parity"), qs(parityName(line.parity))},
                       {QStringLiteral("stop-bits"), line.stopBits}};
}

void insertLink(QJsonObject& o, const LineSettings& line, int address) {
    o.insert(QStringLiteral("address"), address);
    const QJsonObject l = lineJson(line);
    for (auto it = l.begin(); it != l.end(); ++it) {
        o.insert(it.key(), it.value());
    }
}

QString displayText(const Decoded& d) {
    QString t = qs(d.text);
    if (d.kind == Decoded::Kind::Error) {
        if (d.error == "sensor error") {
            return Cli::tr("sensor error");
        }
        if (d.error == "open sensor") {
            return Cli::tr("open sensor");
        }
        t.replace(QStringLiteral("unknown value"), Cli::tr("unknown value"));
        return t;
    }
    t.replace(QStringLiteral("cold junction"), Cli::tr("cold junction"));
    t.replace(QStringLiteral("(sensor type unknown)"), Cli::tr("(sensor type unknown)"));
    return t;
}

QString textLine(const Reading& r) {
    // Padded by display width: a Chinese value ("传感器故障") takes two cells a character.
    return padded(qs(r.param->name), 12) + QLatin1Char(' ') + padded(displayText(r.value), 24) +
           QLatin1Char(' ') + qs(hexWord(r.raw));
}

std::optional<std::string> valueText(const QJsonValue& v) {
    if (v.isBool()) {
        return v.toBool() ? "on" : "off";
    }
    if (v.isDouble()) {
        // Every digit the number has, so a near value is judged as it is, not rounded.
        return QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest).toStdString();
    }
    if (v.isString()) {
        return v.toString().toStdString();
    }
    return std::nullopt;
}

QString valueError(const Param& p, const std::string& text, const EncodeError& e) {
    const QString name = qs(p.name);
    const QString value = qs(text);
    const QString accepted = qs(acceptedValues(p));
    switch (e.kind) {
        case EncodeError::Kind::None:
            break;
        case EncodeError::Kind::ReadOnly:
            return Cli::tr("%1: read only, cannot be set").arg(name);
        case EncodeError::Kind::NotANumber:
            return Cli::tr("%1: '%2' is not a number (accepted: %3)").arg(name, value, accepted);
        case EncodeError::Kind::OutOfRange:
            return Cli::tr("%1: '%2' is out of range (accepted: %3)").arg(name, value, accepted);
        case EncodeError::Kind::NotATenth:
            return Cli::tr("%1: '%2' has more than one decimal (accepted: %3 in steps of 0.1)")
                .arg(name, value, accepted);
        case EncodeError::Kind::NotInList:
            return Cli::tr("%1: '%2' is not accepted (accepted: %3)").arg(name, value, accepted);
    }
    return {};
}
