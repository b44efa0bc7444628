// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QJsonObject>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "line/linesettings.h"
#include "platform/types.h"

// A frame seen on the line, in words: "station 1: read temperature (0x0000)",
// "station 1: temperature = 23.4 °C", "station 1: exception 02 (illegal data address) to 06".
// previous is the frame seen just before it (a request tells what its reply holds); a read
// reply that follows no request is the module's auto-send of the temperature.
QString describeFrame(const ByteArray& frame, const ByteArray& previous);
// The same for programs: {"kind": "read-reply", "address": 1, "function": 3, "registers":
// [{"register": 0, "parameter": "temperature", "value": 23.4, "raw": 234}]}; kind is
// read-request, read-reply, auto-send, reply (to no request seen), write, write-echo,
// exception, other or too-short.
QJsonObject frameJson(const ByteArray& frame, const ByteArray& previous);

// How many bytes the shortest frame (request or reply of 03/06, or an exception) that the
// bytes from offset on can still begin needs to be whole; nullopt when none can begin there.
std::optional<std::size_t> frameMissingAt(const ByteArray& bytes, std::size_t offset);

// Cuts what a listener hears into frames and bytes that make none, by the rule a read waits
// for its reply by: a frame that has begun gets its remaining bytes' wire time plus the byte
// timeout after each byte that arrives, so a pause inside a frame does not cut it in two.
// Bytes that no frame can begin with end after 3.5 characters of silence.
class LineFrames {
  public:
    struct Piece {
        ByteArray bytes;
        bool frame = false;  // otherwise bytes that make no frame
    };

    // Longest run of bytes held that makes no frame; beyond it, what can no longer begin one
    // is given up, so what is held stays small.
    static constexpr std::size_t kMaxHeld = 512;

    LineFrames(const LineSettings& line, int byteTimeoutMs);

    // Bytes that arrived at nowMs: the frames they complete, each after the bytes before it.
    std::vector<Piece> take(const ByteArray& bytes, std::int64_t nowMs);
    // When what is held is given up unless more comes; nullopt while nothing is held.
    std::optional<std::int64_t> heldUntilMs() const;
    // What is held, as bytes that make no frame, once nowMs has reached heldUntilMs().
    std::vector<Piece> expire(std::int64_t nowMs);
    // Everything held, at the end.
    std::vector<Piece> flush();

  private:
    LineSettings line_;
    int byteTimeoutMs_;
    std::int64_t silenceMs_;
    ByteArray held_;
    std::int64_t lastByteMs_ = 0;
};
