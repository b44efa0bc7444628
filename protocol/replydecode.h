// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLocale>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/types.h"
#include "protocol/commands.h"

// What a decoded reply changes in the window. Pure: tested without widgets.
struct ReplyChange {
    enum class Kind {
        Nothing,        // only logged
        SetText,        // control's text becomes text
        ChooseEntry,    // control's entry index becomes index (-1: no entry); the window leaves
                        // the list as it is when index lies beyond its last entry
        SetColour,      // control's fill colour becomes colour, read as 0xBBGGRR
        ShowResetBox,   // the "复位成功" box
        ShowException,  // a warning box with text: the module refused the command
    };
    Kind kind = Kind::Nothing;
    QString control;
    QString text;
    int index = -1;
    std::uint32_t colour = 0;
    // The frame is the addressed module's answer to the pending command (a reply of the
    // expected form or an exception), not just some frame on the line.
    bool answers = false;
};

void byte_to_Integer(float& Nums, std::uint8_t a, std::uint8_t B);
// Signed tenths v as text: 250 -> "25", 259 -> "25.9", -5 -> "-0.5", with the locale's separator.
QString tenthsText(std::int32_t v, const QLocale& locale);

// What a PendingCmd code expects as its reply.
enum class ReplyForm {
    None,       // nothing: frames are only logged
    Read,       // station, 03, byte count 02, two data bytes, CRC
    ResetEcho,  // station, 06, 01 09 12 34, CRC
};
ReplyForm expectedForm(std::int32_t pendingCmd);
// The code of the real-time temperature: it stays in force after its reply, since the
// module's auto-send frames carry the same reading.
inline constexpr std::int32_t kTemperatureCmd = pending::Temperature;

// The valid frames of one fetch: the whole fetch when it passes the CRC check (and its
// function code gives it no other length), otherwise every frame found in it by length
// (function 03: 5 + byte count; 06: 8; exception: 5) and CRC, left to right. Empty when there
// is none.
std::vector<ByteArray> validFrames(const ByteArray& fetched);

// An exception reply: station, function | 0x80, code, CRC (5 bytes).
struct ExceptionReply {
    std::uint8_t function = 0;  // without the 0x80
    std::uint8_t code = 0;
};
std::optional<ExceptionReply> exceptionOf(const ByteArray& frame);
// "模块拒绝了命令：功能码 06，异常码 03（非法数据值）"
QString exceptionText(const ExceptionReply& e);

// Decodes a CRC-checked frame under a PendingCmd code. Only a frame of the form the code
// expects, from `station` (0: any station), fills a field; an exception from that station
// asks for its box under any code.
ReplyChange decodeReply(std::int32_t pendingCmd, const ByteArray& frame, int station,
                        const QLocale& locale);
