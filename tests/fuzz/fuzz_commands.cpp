// SPDX-License-Identifier: GPL-3.0-or-later
// Every row of the command table with any station text, list choice and typed value, under
// several locales: a Ready result is always a hex command text that makes one 6-byte frame
// with a valid CRC, for the row's function and register, carrying the value that was given.
#include <fuzzer/FuzzedDataProvider.h>

#include <QLocale>
#include <QString>
#include <cstdint>
#include <limits>
#include <string>

#include "protocol/codec.h"
#include "protocol/commands.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

QString someText(FuzzedDataProvider& in) {
    // Mostly number-like text, sometimes anything (UTF-8 read leniently).
    static const char* const kPieces[] = {"0",     "1",      "5",       "9", "-",   "+",
                                          " ",     ".",      ",",       "e", "255", "256",
                                          "65535", "3276.7", "-3276.8", "٫", "x"};
    if (in.ConsumeBool()) {
        return QString::fromUtf8(in.ConsumeRandomLengthString(24));
    }
    QString s;
    const int n = in.ConsumeIntegralInRange<int>(0, 6);
    for (int i = 0; i < n; ++i) {
        s += QString::fromUtf8(in.PickValueInArray(kPieces));
    }
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const QLocale kLocales[] = {QLocale::c(), QLocale(QLocale::German),
                                       QLocale(QLocale::Chinese, QLocale::China),
                                       QLocale(QLocale::Arabic, QLocale::Egypt)};
    FuzzedDataProvider in(data, size);
    const QLocale& locale = kLocales[in.ConsumeIntegralInRange<int>(0, 3)];
    CommandInput input;
    input.station = someText(in);
    // A list's choice: -1 (none) or an entry; no list of the window holds more than 256.
    input.chosenIndex = in.ConsumeBool()
                            ? in.ConsumeIntegralInRange<int>(-1, 12)
                            : in.ConsumeIntegralInRange<int>(std::numeric_limits<int>::min(), 255);
    input.valueText = someText(in);

    for (const CommandRow& row : commandTable()) {
        const PreparedCommand p = prepareCommand(row, input, locale);
        using S = PreparedCommand::Status;
        if (p.status != S::Ready) {
            FUZZ_CHECK(p.text.isEmpty());
            if (p.status == S::NoSelection) {
                FUZZ_CHECK(row.selectionGuard && input.chosenIndex < 0);
            }
            continue;
        }
        FUZZ_CHECK(!row.selectionGuard || input.chosenIndex >= 0);
        const auto station = parseStation(input.station);
        FUZZ_CHECK(station.has_value());

        const ByteArray bytes = GetByteArrForHexString(p.text.toStdString(), " ");
        FUZZ_CHECK(bytes.size() == 6);
        FUZZ_CHECK(GetHEXString(bytes) == p.text.toStdString());  // canonical hex text
        const ByteArray frame = tm60e::frame::withCrc(bytes);
        FUZZ_CHECK(CheckCRC(frame, 8));

        // The row's own function and register, after the station.
        const ByteArray fixed = GetByteArrForHexString(row.fixedPart, " ");
        FUZZ_CHECK(fixed.size() >= 3);
        FUZZ_CHECK(frame[0] == *station);
        for (std::size_t i = 0; i < fixed.size(); ++i) {
            FUZZ_CHECK(frame[1 + i] == fixed[i]);
        }
        FUZZ_CHECK(frame[1] == 0x03 || frame[1] == 0x06);
        const std::uint16_t word = static_cast<std::uint16_t>((frame[4] << 8) | frame[5]);
        switch (row.source) {
            case ValueSource::None:
                break;
            case ValueSource::ListIndex:
                FUZZ_CHECK(input.chosenIndex >= 0 && input.chosenIndex <= 255);
                FUZZ_CHECK(frame[4] == 0 && frame[5] == input.chosenIndex);
                break;
            case ValueSource::SensorType: {
                std::uint8_t code = 0xEE;
                ListIndex_to_type(static_cast<std::uint8_t>(input.chosenIndex), code);
                FUZZ_CHECK(frame[4] == 0 && frame[5] == code);
                break;
            }
            case ValueSource::ListIndexSplit:
                FUZZ_CHECK(input.chosenIndex >= 0);
                FUZZ_CHECK(frame[4] == ((input.chosenIndex / 256) & 0xFF));
                FUZZ_CHECK(frame[5] == ((input.chosenIndex % 256) & 0xFF));
                break;
            case ValueSource::WholeSplit: {
                const auto v = parseWholeNumber(input.valueText);
                FUZZ_CHECK(v && *v >= row.minValue && *v <= row.maxValue);
                FUZZ_CHECK(*v >= 0 && *v <= 65535 && word == *v);
                break;
            }
            case ValueSource::TenthsText: {
                const auto x = parseDecimal(input.valueText, locale);
                FUZZ_CHECK(x.has_value());
                const auto t = tenthsOf(*x);
                FUZZ_CHECK(t && *t >= row.minValue && *t <= row.maxValue);
                FUZZ_CHECK(static_cast<std::int16_t>(word) == *t);
                // Within a tenth, and half a tenth, of what was typed.
                FUZZ_CHECK(std::abs(*x * 10.0 - *t) <= 0.5 + 1e-9 * std::abs(*x * 10.0));
                break;
            }
        }
    }
    return 0;
}
