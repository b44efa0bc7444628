// SPDX-License-Identifier: GPL-3.0-or-later
// The reply decoder with any pending code, any station and any bytes, under locales with
// different decimal separators: only the answer of the form the code expects, from the
// station asked, fills a field, with the value its bytes carry; an exception from that station
// asks for its box. And the frames it finds in one fetch are valid frames of that fetch.
#include <fuzzer/FuzzedDataProvider.h>

#include <QLocale>
#include <QString>
#include <algorithm>
#include <cstdint>
#include <optional>

#include "protocol/codec.h"

#include "protocol/commands.h"
#include "protocol/replydecode.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

// "-25.3" in the locale's separator back to tenths; nullopt when it is not of that form.
std::optional<std::int64_t> tenthsFromText(const QString& text, const QString& separator) {
    qsizetype i = 0;
    const bool negative = text.startsWith(QLatin1Char('-'));
    if (negative) {
        ++i;
    }
    std::int64_t whole = 0;
    qsizetype digits = 0;
    // isDigit() also takes digits of other scripts, such as the Arabic-Indic ones; the bound of
    // 128 keeps to ASCII, where subtracting '0' gives the digit's value.
    for (; i < text.size() && text.at(i).isDigit() && text.at(i).unicode() < 128; ++i, ++digits) {
        whole = whole * 10 + (text.at(i).unicode() - '0');
    }
    // i - digits is the first digit. "05" is refused for its leading zero, while "0" and "0.5"
    // pass.
    if (digits == 0 || (digits > 1 && text.at(i - digits) == QLatin1Char('0'))) {
        return std::nullopt;
    }
    std::int64_t tenth = 0;
    if (i < text.size()) {
        if (text.mid(i, separator.size()) != separator) {
            return std::nullopt;
        }
        i += separator.size();
        if (i + 1 != text.size() || text.at(i) < QLatin1Char('1') ||
            text.at(i) > QLatin1Char('9')) {
            return std::nullopt;  // one digit, never a 0 (25.0 is written 25)
        }
        tenth = text.at(i).unicode() - '0';
    }
    // "-25.3" arrives here with whole 25 and tenth 3, so v is 253 and -253 is returned. "-0" is
    // refused below, as no signed value is written that way.
    const std::int64_t v = whole * 10 + tenth;
    if (negative && v == 0) {
        return std::nullopt;
    }
    return negative ? -v : v;
}

}  // namespace

// Locale, pending code and station are drawn first and the rest of the input is the reply. The
// checks then go from the replies that must change nothing to those that fill a field; each early
// return leaves the code after it with a narrower form to deal with.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const QLocale kLocales[] = {QLocale::c(), QLocale(QLocale::German),
                                       QLocale(QLocale::Chinese, QLocale::China),
                                       QLocale(QLocale::Arabic, QLocale::Egypt)};
    FuzzedDataProvider in(data, size);
    const QLocale& locale = kLocales[in.ConsumeIntegralInRange<int>(0, 3)];
    // Mostly the codes the window uses, sometimes any at all.
    static const std::int32_t kCodes[] = {-1, 0,  2,  3,  4,  5,  6,  7, 8,
                                          9,  10, 18, 31, 34, 36, 50, 51};
    const std::int32_t code =
        in.ConsumeBool() ? in.PickValueInArray(kCodes) : in.ConsumeIntegral<std::int32_t>();
    const int station = in.ConsumeBool() ? in.ConsumeIntegralInRange<int>(0, 2)
                                         : in.ConsumeIntegralInRange<int>(0, 255);
    const std::vector<std::uint8_t> bytes = in.ConsumeRemainingBytes<std::uint8_t>();
    const ByteArray fetched(bytes.begin(), bytes.end());

    // The frames of a fetch: valid, in order, without overlap, each a piece of the fetch.
    const std::vector<ByteArray> frames = validFrames(fetched);
    std::size_t from = 0;
    for (const ByteArray& f : frames) {
        FUZZ_CHECK(f.size() >= 3 && CheckCRC(f, static_cast<int>(f.size())));
        // The search starts behind the previous match, which is what proves order and no overlap:
        // a 7-byte frame found at 2 moves from to 9. Taking the earliest match leaves the most
        // room for the frames that follow.
        const auto at = std::search(fetched.begin() + static_cast<std::ptrdiff_t>(from),
                                    fetched.end(), f.begin(), f.end());
        FUZZ_CHECK(at != fetched.end());
        from = static_cast<std::size_t>(at - fetched.begin()) + f.size();
    }
    if (fetched.size() >= 3 && CheckCRC(fetched, static_cast<int>(fetched.size()))) {
        FUZZ_CHECK(!frames.empty());  // a fetch that passes as a whole is never lost
    }

    const ByteArray& frame = fetched;
    const ReplyChange c = decodeReply(code, frame, station, locale);
    using K = ReplyChange::Kind;
    // Station 0 takes a reply from any sender. The test for an empty frame has to stay in front of
    // frame[0].
    const bool fromStation = !frame.empty() && (station == 0 || frame[0] == station);
    if (!fromStation) {
        FUZZ_CHECK(c.kind == K::Nothing && !c.answers);
        return 0;
    }
    // The codes whose answer is a register read. Code 4 is left out because its answer is the echo
    // of a write, and is dealt with on its own below.
    static const std::int32_t kReads[] = {2, 3, 5, 6, 7, 8, 9, 10, 18, 31, 34, 36, 50, 51};
    const bool readCode = std::find(std::begin(kReads), std::end(kReads), code) != std::end(kReads);
    // The raw fetch is judged by form alone here: five bytes with the top bit set in the function
    // byte. Its CRC plays no part in what is expected.
    if (frame.size() == 5 && (frame[1] & 0x80) != 0) {
        FUZZ_CHECK(c.kind == K::ShowException);
        // The box is due whatever code is pending, but the exception counts as an answer only if a
        // read or the reset was waiting for one.
        FUZZ_CHECK(c.answers == (readCode || code == 4));
        // Masking with 0x7F gives back the function that was asked: 0x83 is shown as function
        // 0x03.
        FUZZ_CHECK(c.text.contains(hexByte(frame[1] & 0x7F)) && c.text.contains(hexByte(frame[2])));
        return 0;
    }
    // Station, function, a byte count of 2, two data bytes and two of CRC make the 7 bytes of a
    // reply for one register.
    const bool readForm = frame.size() == 7 && frame[1] == 0x03 && frame[2] == 0x02;
    const bool resetEcho = frame.size() == 8 && frame[1] == 0x06 && frame[2] == 0x01 &&
                           frame[3] == 0x09 && frame[4] == 0x12 && frame[5] == 0x34;
    if (code == 4) {
        FUZZ_CHECK(c.kind == (resetEcho ? K::ShowResetBox : K::Nothing));
        FUZZ_CHECK(c.answers == resetEcho);
        return 0;
    }
    if (!readCode || !readForm) {
        FUZZ_CHECK(c.kind == K::Nothing && !c.answers);
        return 0;
    }
    FUZZ_CHECK(c.answers);
    const auto hi = frame[3];
    const auto lo = frame[4];
    // The same two bytes are kept in both readings: FF 38 is -200 signed for the temperatures and
    // the offset, 65336 unsigned for the plain numbers.
    const std::int32_t signedValue = static_cast<std::int16_t>((hi << 8) | lo);
    const std::uint32_t unsignedValue = (hi << 8U) | lo;
    const QString separator = locale.decimalPoint();

    switch (code) {
        case 2:
        case 3:
        case 31: {
            FUZZ_CHECK(c.kind == K::SetText);
            FUZZ_CHECK(c.control == (code == 2 ? "TC" : code == 3 ? "Module_T" : "tadjust"));
            // -2048 stands for a fault only in the two temperatures. As an offset (code 31) it is
            // an ordinary value and must read back as -204.8.
            if (code != 31 && signedValue == -2048) {
                FUZZ_CHECK(c.text == QStringLiteral("错误"));
            } else {
                // The left side is an optional, and an empty one equals no number, so text of the
                // wrong form fails here as well as a wrong value.
                FUZZ_CHECK(tenthsFromText(c.text, separator) == signedValue);
            }
            break;
        }
        case 7:
        case 8:
        case 9:
        case 18:
            FUZZ_CHECK(c.kind == K::SetText);
            FUZZ_CHECK(c.text == QString::number(unsignedValue));
            break;
        case 6:
        case 10:
        case 34:
        case 50:
        case 51: {
            // The number of choices each control has. Only the low byte counts: for code 6, a low
            // byte of 1 picks entry 1, while 2 is past the end and must change nothing.
            const int entries = code == 10 ? 12 : code == 6 ? 2 : 3;
            if (lo < entries) {
                FUZZ_CHECK(c.kind == K::ChooseEntry);
                FUZZ_CHECK(c.index == lo);
            } else {
                FUZZ_CHECK(c.kind == K::Nothing);
            }
            break;
        }
        case 36: {
            std::int16_t index = -1;
            type_to_ListIndex(lo, index);
            // A negative index passes this test too and must be handed on as it is; only from 0 up
            // is it turned back into a type code below, which has to give the byte received.
            if (index < 11) {
                FUZZ_CHECK(c.kind == K::ChooseEntry && c.control == "sensor_type");
                FUZZ_CHECK(c.index == index);
            } else {
                FUZZ_CHECK(c.kind == K::Nothing);
            }
            if (c.kind == K::ChooseEntry && c.index >= 0) {
                std::uint8_t back = 0xFF;
                ListIndex_to_type(static_cast<std::uint8_t>(c.index), back);
                FUZZ_CHECK(back == lo);
            }
            break;
        }
        case 5:
            FUZZ_CHECK(c.kind == K::SetColour && c.control == "autosenden");
            // A low byte of 1 gives 255, and the largest, 255, gives 65025, so the product stays
            // well within the 24 bits of a colour.
            FUZZ_CHECK(c.colour == lo * 255U);
            FUZZ_CHECK(c.colour <= 0xFFFFFF);
            break;
        default:
            // The cases above cover each code in kReads, so this is reached only when a code is
            // added there without a case of its own here.
            FUZZ_CHECK(false);
    }
    return 0;
}
