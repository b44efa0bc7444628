// SPDX-License-Identifier: GPL-3.0-or-later
// The commissioning report's CSV rows: whatever a field holds, the row reads back as the same
// fields by the CSV rules (RFC 4180) written out here, with commas or, for Excel where the
// locale writes decimal commas, semicolons between them.
#include <fuzzer/FuzzedDataProvider.h>

#include <QStringList>
#include <cstdint>

#include "cli/commissionreport.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

// Fields of one record; nullopt when the text is no well-formed record.
std::optional<QStringList> parseCsv(const QString& line, QChar separator) {
    QStringList fields;
    QString field;
    bool quoted = false;
    bool wasQuoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (quoted) {
            if (c == QLatin1Char('"')) {
                if (i + 1 < line.size() && line[i + 1] == QLatin1Char('"')) {
                    field += c;
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field += c;
            }
        } else if (c == separator) {
            fields << field;
            field.clear();
            wasQuoted = false;
        } else if (c == QLatin1Char('"')) {
            if (!field.isEmpty() || wasQuoted) {
                return std::nullopt;  // a quote inside an unquoted field
            }
            quoted = wasQuoted = true;
        } else if (wasQuoted || c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
            return std::nullopt;  // text after a closing quote, or a bare line break
        } else {
            field += c;
        }
    }
    if (quoted) {
        return std::nullopt;
    }
    fields << field;
    return fields;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    FuzzedDataProvider in(bytes, size);
    CsvStyle style;
    if (in.ConsumeBool()) {
        style.separator = QLatin1Char(';');
        style.decimal = QLatin1Char(',');
    }
    CommissionRow row;
    QString* fields[] = {&row.time,   &row.module,      &row.id,       &row.address,
                         &row.rate,   &row.parity,      &row.stopBits, &row.sensor,
                         &row.offset, &row.temperature, &row.result};
    QStringList expected;
    for (QString* f : fields) {
        const std::string text = in.ConsumeRandomLengthString(40);
        *f = QString::fromUtf8(text.data(), qsizetype(text.size()));
        expected << *f;
    }
    // Numbers take the style's decimal mark.
    for (const int number : {8, 9}) {
        expected[number].replace(QLatin1Char('.'), style.decimal);
    }
    const QString csv = row.csv(style);
    const auto back = parseCsv(csv, style.separator);
    FUZZ_CHECK(back.has_value());
    FUZZ_CHECK(*back == expected);
    return 0;
}
