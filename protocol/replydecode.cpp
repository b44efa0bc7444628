#include "protocol/replydecode.h"

#include <cstdlib>
#include <utility>

#include "protocol/commands.h"

void byte_to_Integer(float& Nums, std::uint8_t a, std::uint8_t B) {
    int value = a * 256 + B;
    if (a >= 0x80) {
        value -= 65536;
    }
    Nums = static_cast<float>(value);
}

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

constexpr std::int16_t kErrorValue = -2048;

std::int32_t signedWord(const ByteArray& frame) {
    float value = 0;
    byte_to_Integer(value, frame[3], frame[4]);
    return static_cast<std::int32_t>(value);
}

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
    return setText(control, v == kErrorValue ? QStringLiteral("错误") : tenthsText(v, locale));
}

}  // namespace

ReplyChange decodeReply(std::int32_t pendingCmd, const ByteArray& frame, const QLocale& locale) {
    // Read replies carry the value at offsets 3 and 4; the reset echo at 4 and 5.
    const std::size_t needed = pendingCmd == 4 ? 6 : 5;
    if (frame.size() < needed) {
        return {};
    }
    const std::uint8_t low = frame[4];
    switch (pendingCmd) {
        case 2:
            return temperature("TC", frame, locale);
        case 3:
            return temperature("Module_T", frame, locale);
        case 31:
            return setText("tadjust", tenthsText(signedWord(frame), locale));
        case 9:
            return setText("fhGPRSaddr", QString::number(unsignedWord(frame)));
        case 8:
            return setText("random_ID", QString::number(unsignedWord(frame)));
        case 18:
            return setText("TESDATA", QString::number(unsignedWord(frame)));
        case 7:
            // Both bytes, as the set command writes both: a read-then-set keeps the interval.
            return setText("SNEDTIME", QString::number(unsignedWord(frame)));
        case 10:
            return chooseEntry("bt", low, 12);
        case 6:
            return chooseEntry("protocol", low, 2);
        case 34:
            return chooseEntry("LEDMS", low, 3);
        case 50:
            return chooseEntry("usart_stop", low, 3);
        case 51:
            return chooseEntry("usart_PS", low, 3);
        case 36: {
            std::int16_t index = -1;
            type_to_ListIndex(low, index);
            return chooseEntry("sensor_type", index, 11);
        }
        case 5: {
            ReplyChange change;
            change.kind = ReplyChange::Kind::SetColour;
            change.control = QStringLiteral("autosenden");
            change.colour = low * 255U;
            return change;
        }
        case 4:
            if (frame[4] == 0x12 && frame[5] == 0x34) {
                ReplyChange change;
                change.kind = ReplyChange::Kind::ShowResetBox;
                return change;
            }
            return {};
        default:
            return {};
    }
}
