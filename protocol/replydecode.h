#pragma once

#include <QLocale>
#include <QString>
#include <cstdint>

#include "platform/types.h"

// What a decoded reply changes in the window. Pure: tested without widgets.
struct ReplyChange {
    enum class Kind {
        Nothing,       // only logged
        SetText,       // control's text becomes text
        ChooseEntry,   // control's entry index becomes index (-1: no entry); the window leaves
                       // the list as it is when index lies beyond its last entry
        SetColour,     // control's fill colour becomes colour, read as 0xBBGGRR
        ShowResetBox,  // the "复位成功" box
    };
    Kind kind = Kind::Nothing;
    QString control;
    QString text;
    int index = -1;
    std::uint32_t colour = 0;
};

void byte_to_Integer(float& Nums, std::uint8_t a, std::uint8_t B);
// Signed tenths v as text: 250 -> "25", 259 -> "25.9", -5 -> "-0.5", with the locale's separator.
QString tenthsText(std::int32_t v, const QLocale& locale);

// Decodes a CRC-checked frame under a PendingCmd code.
ReplyChange decodeReply(std::int32_t pendingCmd, const ByteArray& frame, const QLocale& locale);
