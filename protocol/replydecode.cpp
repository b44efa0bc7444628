// SPDX-License-Identifier: GPL-3.0-or-later
#include "protocol/replydecode.h"

#include <cstdlib>
#include <utility>

#include "protocol/codec.h"
#include "protocol/commands.h"
#include "protocol/module.h"

// Turns the bytes fetched after a command into a change for one control of the window. validFrames
// cuts a fetch into frames that pass the CRC check, and decodeReply judges one frame against the
// pending command: station first, then exception, then the form expectedForm names, and after that
// decodeValue reads the value at fixed offsets. decodeReply does not check the CRC itself, so its
// frames should come from validFrames. Nothing is kept between calls; the pending command, station
// and locale are passed in each time. A frame that does not fit gives an empty ReplyChange.
void byte_to_Integer(float& Nums, std::uint8_t a, std::uint8_t B) {
    int value = a * 256 + B;
    // The top bit of the high byte is the sign: 0xFF and 0x80 make 65408, less 65536 is -128.
    if (a >= 0x80) {
        value -= 65536;
    }
    Nums = static_cast<float>(value);
}

// Unlike a fixed one-decimal format, a zero tenth is dropped: 35 gives "3.5" with the locale's own
// decimal point, 30 gives "3". The sign is written first because -5 / 10 is 0 and would lose it,
// so -5 gives "-0.5".
QString tenthsText(std::int32_t v, const QLocale& locale) {
    // Integer digits, so no float printing can round or add group separators.
    const std::int64_t magnitude = std::llabs(static_cast<std::int64_t>(v));
    QString out;
    if (v < 0) {
        out += QLatin1Char('-');
    }
    out += QString::number(magnitude / 10);
    const auto tenth = static_cast<int>(magnitude % 10);
    if (tenth != 0) {
        out += locale.decimalPoint();
        out += QLatin1Char(static_cast<char>('0' + tenth));
    }
    return out;
}

namespace {

// The caller must have made sure of five bytes. The detour through float loses nothing, as a float
// holds each 16-bit integer exactly.
std::int32_t signedWord(const ByteArray& frame) {
    float value = 0;
    byte_to_Integer(value, frame[3], frame[4]);
    return static_cast<std::int32_t>(value);
}

std::uint8_t highByte(std::uint16_t w) {
    return static_cast<std::uint8_t>(w >> 8U);
}
std::uint8_t lowByte(std::uint16_t w) {
    return static_cast<std::uint8_t>(w & 0xFFU);
}

// Same two bytes as signedWord, high byte first, but without a sign: 0xFFFF is 65535 here and -1
// there.
std::uint32_t unsignedWord(const ByteArray& frame) {
    return frame[3] * 256U + frame[4];
}

ReplyChange setText(const char* control, QString text) {
    ReplyChange change;
    change.kind = ReplyChange::Kind::SetText;
    change.control = QLatin1String(control);
    change.text = std::move(text);
    return change;
}

// An index beyond the list leaves the list as it was.
ReplyChange chooseEntry(const char* control, int index, int entries) {
    // Indexes count from 0, so with 3 entries index 2 is the last one taken and 3 gives an empty
    // change.
    if (index >= entries) {
        return {};
    }
    ReplyChange change;
    change.kind = ReplyChange::Kind::ChooseEntry;
    change.control = QLatin1String(control);
    change.index = index;
    return change;
}

ReplyChange temperature(const char* control, const ByteArray& frame, const QLocale& locale) {
    const std::int32_t v = signedWord(frame);
    // The error word is compared before formatting; otherwise it would appear as a plausible
    // temperature.
    return setText(control, v == mod::SensorError ? QStringLiteral("错误") : tenthsText(v, locale));
}

}  // namespace

namespace {

// The value of a reply already known to have its code's form.
ReplyChange decodeValue(std::int32_t pendingCmd, const ByteArray& frame, const QLocale& locale) {
    // Read replies carry the value at offsets 3 and 4; the reset echo at 4 and 5.
    const std::size_t needed = pendingCmd == pending::ResetComm ? 6 : 5;
    // Keeps the fixed offsets below within the frame even if this is reached without the form
    // check in decodeReply.
    if (frame.size() < needed) {
        return {};
    }
    // For a read reply this is the low byte of the value. The list and colour cases use it alone,
    // while the numeric cases combine both bytes.
    const std::uint8_t low = frame[4];
    switch (pendingCmd) {
        case pending::Temperature:
            return temperature("TC", frame, locale);
        case pending::Ambient:
            return temperature("Module_T", frame, locale);
        case pending::Offset:
            return setText("tadjust", tenthsText(signedWord(frame), locale));
        case pending::Address:
            return setText("fhGPRSaddr", QString::number(unsignedWord(frame)));
        case pending::Id:
            return setText("random_ID", QString::number(unsignedWord(frame)));
        case pending::Resistance:
            return setText("TESDATA", QString::number(unsignedWord(frame)));
        case pending::Interval:
            // Both bytes, as the set command writes both: a read-then-set keeps the interval.
            return setText("SNEDTIME", QString::number(unsignedWord(frame)));
        case pending::Baud:
            return chooseEntry("bt", low, static_cast<int>(mod::kRates.size()));
        case pending::Protocol:
            return chooseEntry("protocol", low, 2);
        case pending::Led:
            return chooseEntry("LEDMS", low, 3);
        case pending::StopBits:
            return chooseEntry("usart_stop", low, 3);
        case pending::Parity:
            return chooseEntry("usart_PS", low, 3);
        case pending::Sensor: {
            std::int16_t index = -1;
            // The module's sensor code is not the position in the list, so it is translated before
            // an entry is chosen.
            type_to_ListIndex(low, index);
            return chooseEntry("sensor_type", index, 11);
        }
        case pending::AutoSend: {
            ReplyChange change;
            change.kind = ReplyChange::Kind::SetColour;
            change.control = QStringLiteral("autosenden");
            // Off (0) gives colour 0 and on (1) gives 255.
            change.colour = low * 255U;
            return change;
        }
        case pending::ResetComm:
            if (frame[4] == highByte(mod::value::ResetComm) &&
                frame[5] == lowByte(mod::value::ResetComm)) {
                ReplyChange change;
                change.kind = ReplyChange::Kind::ShowResetBox;
                return change;
            }
            return {};
        default:
            return {};
    }
}

}  // namespace

// Says which commands expect an answer and in what shape. A new pending command needs a case here
// as well as in decodeValue: with None, hasForm refuses its reply and an exception does not count
// as its answer.
ReplyForm expectedForm(std::int32_t pendingCmd) {
    switch (pendingCmd) {
        case pending::Temperature:
        case pending::Ambient:
        case pending::Offset:
        case pending::Address:
        case pending::Id:
        case pending::Resistance:
        case pending::Interval:
        case pending::Baud:
        case pending::Protocol:
        case pending::Led:
        case pending::StopBits:
        case pending::Parity:
        case pending::Sensor:
        case pending::AutoSend:
            return ReplyForm::Read;
        case pending::ResetComm:
            return ReplyForm::ResetEcho;
        default:
            return ReplyForm::None;
    }
}

namespace {

constexpr std::uint8_t kRead = mod::fn::Read;
constexpr std::uint8_t kWrite = mod::fn::Write;
constexpr std::uint8_t kExceptionBit = mod::fn::ExceptionBit;
constexpr std::size_t kExceptionLength = mod::kExceptionLength;
constexpr std::size_t kWriteLength = mod::kWriteEchoLength;
constexpr std::size_t kReadReplyLength = mod::kOneRegisterReplyLength;

// Length of the frame that would start at `at`, by its function code; 0 when the code
// names no reply this tool knows.
std::size_t lengthAt(const ByteArray& bytes, std::size_t at) {
    // `at` must not exceed the size, as the subtraction is unsigned. An empty fetch at 0 leaves 0
    // bytes and returns here, before the reads at offsets 1 and 2.
    if (bytes.size() - at < kExceptionLength) {
        return 0;
    }
    const std::uint8_t function = bytes[at + 1];
    // Tested ahead of the plain codes because an exception reply carries the function code with
    // this bit added and would match neither of them.
    if ((function & kExceptionBit) != 0) {
        return kExceptionLength;
    }
    if (function == kRead) {
        // The length comes from the frame's own count byte and can reach past the end of the
        // fetch; validFrames checks that before it copies.
        return mod::kReadReplyOverhead + bytes[at + 2];
    }
    if (function == kWrite) {
        return kWriteLength;
    }
    return 0;
}

bool fromStation(const ByteArray& frame, int station) {
    // Station 0 accepts a reply from any module. The frame must not be empty, which decodeReply
    // tests first.
    return station == 0 || frame[0] == static_cast<std::uint8_t>(station);
}

bool hasForm(ReplyForm form, const ByteArray& frame) {
    switch (form) {
        case ReplyForm::Read:
            // The size comes first, so the short circuit keeps the indexes after it in range. The
            // count byte must also match the data of a single register.
            return frame.size() == kReadReplyLength && frame[1] == kRead &&
                   frame[2] == kReadReplyLength - mod::kReadReplyOverhead;
        case ReplyForm::ResetEcho:
            return frame.size() == kWriteLength && frame[1] == kWrite &&
                   frame[2] == highByte(mod::reg::ResetComm) &&
                   frame[3] == lowByte(mod::reg::ResetComm) &&
                   frame[4] == highByte(mod::value::ResetComm) &&
                   frame[5] == lowByte(mod::value::ResetComm);
        case ReplyForm::None:
            return false;
    }
    return false;
}

}  // namespace

std::vector<ByteArray> validFrames(const ByteArray& fetched) {
    const int n = static_cast<int>(fetched.size());
    const bool wholeValid = n >= 2 && CheckCRC(fetched, n);
    // A whole fetch that passes is one frame, unless its function code gives it another
    // length: any valid frame followed by a 00 byte passes the check as a whole, and would
    // then hide the reply it carries.
    const std::size_t wholeLength = lengthAt(fetched, 0);
    // A length of 0 means the function code is not known here, so a passing check is all there is
    // to go by and the fetch is kept whole.
    if (wholeValid && (wholeLength == 0 || wholeLength == fetched.size())) {
        return {fetched};
    }
    std::vector<ByteArray> frames;
    std::size_t at = 0;
    while (at < fetched.size()) {
        const std::size_t length = lengthAt(fetched, at);
        // Compared with what is left rather than by adding to `at`, so a claimed length beyond the
        // fetch is refused before the iterators are formed.
        if (length != 0 && length <= fetched.size() - at) {
            ByteArray frame(fetched.begin() + static_cast<std::ptrdiff_t>(at),
                            fetched.begin() + static_cast<std::ptrdiff_t>(at + length));
            if (CheckCRC(frame, static_cast<int>(length))) {
                frames.push_back(std::move(frame));
                // A frame that passes is skipped as a whole, so its own data bytes are never tried
                // as the start of another. After a failure the scan moves on by one byte, which
                // lets it find a reply behind stray bytes.
                at += length;
                continue;
            }
        }
        ++at;
    }
    // The fetch passed as a whole but its function code promised another length, and the scan
    // found nothing inside. It is then handed on whole rather than lost.
    if (frames.empty() && wholeValid) {
        frames.push_back(fetched);
    }
    return frames;
}

std::optional<ExceptionReply> exceptionOf(const ByteArray& frame) {
    if (frame.size() != kExceptionLength || (frame[1] & kExceptionBit) == 0) {
        return std::nullopt;
    }
    // Clearing the bit gives back the function code of the refused command. The cast is needed
    // because ~ and & work on int.
    return ExceptionReply{static_cast<std::uint8_t>(frame[1] & ~kExceptionBit), frame[2]};
}

QString exceptionText(const ExceptionReply& e) {
    QString text = QStringLiteral("模块拒绝了命令：功能码 %1，异常码 %2")
                       .arg(hexByte(e.function), hexByte(e.code));
    // A code without a known name still yields the text with both numbers; just the bracketed
    // meaning is left out.
    const mod::ExceptionName* name = mod::exceptionName(e.code);
    const char* meaning = name != nullptr ? name->chinese : nullptr;
    if (meaning != nullptr) {
        text += QStringLiteral("（") + QString::fromUtf8(meaning) + QStringLiteral("）");
    }
    return text;
}

ReplyChange decodeReply(std::int32_t pendingCmd, const ByteArray& frame, int station,
                        const QLocale& locale) {
    // The empty test has to stand first, since fromStation reads frame[0].
    if (frame.empty() || !fromStation(frame, station)) {
        return {};
    }
    // Exceptions are handled before the form check because they have neither of the two forms and
    // would be dropped there.
    if (const auto e = exceptionOf(frame)) {
        ReplyChange change;
        change.kind = ReplyChange::Kind::ShowException;
        change.text = exceptionText(*e);
        // The exception is shown in any case, but it counts as the answer just when the pending
        // command expects one.
        change.answers = expectedForm(pendingCmd) != ReplyForm::None;
        return change;
    }
    if (!hasForm(expectedForm(pendingCmd), frame)) {
        return {};
    }
    ReplyChange change = decodeValue(pendingCmd, frame, locale);
    // Set even when decodeValue returns an empty change, for example for a list index out of
    // range: the command has had its reply though no control changes.
    change.answers = true;
    return change;
}
