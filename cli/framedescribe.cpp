// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/framedescribe.h"

#include <QJsonArray>
#include <algorithm>

#include "cli/context.h"
#include "cli/paramio.h"
#include "cli/tr.h"
#include "client/frameassembler.h"
#include "protocol/module.h"
#include "protocol/parammap.h"

namespace {

// Modbus sends a register high byte first, so 0x01 0x2C gives 0x012C, 300. There is no bounds
// check: callers test the frame's length before they ask for a word.
std::uint16_t word(const ByteArray& f, std::size_t at) {
    return static_cast<std::uint16_t>(f[at] << 8 | f[at + 1]);
}

// A register with a parameter is named first, then the two command registers. Anything else falls
// back to its number in hex, so an unknown register still gets a readable name.
QString registerName(std::uint16_t reg) {
    if (const Param* p = paramAtRegister(reg)) {
        return QStringLiteral("%1 (%2)").arg(qs(p->name), qs(hexWord(reg)));
    }
    if (reg == mod::reg::Restart) {
        return Cli::tr("restart (%1)").arg(qs(hexWord(reg)));
    }
    if (reg == mod::reg::ResetComm) {
        return Cli::tr("reset of the line settings (%1)").arg(qs(hexWord(reg)));
    }
    return qs(hexWord(reg));
}

QString valueOf(std::uint16_t reg, std::uint16_t value) {
    const Param* p = paramAtRegister(reg);
    if (!p) {
        return qs(hexWord(value));
    }
    return QStringLiteral("%1 (%2)").arg(displayText(decode(*p, value)), qs(hexWord(value)));
}

// A read reply answers previous when previous asked that station for that many registers.
bool answers(const ByteArray& f, const ByteArray& previous) {
    // The size is tested first, so an empty or short previous is never indexed. The request's
    // register count is doubled to compare with the reply's byte count: 3 registers asked match a
    // count of 6.
    return previous.size() == mod::kRequestLength && previous[1] == mod::fn::Read &&
           (previous[0] == f[0] || previous[0] == mod::kAnyStation) &&
           word(previous, 4) * 2 == f[2];
}

// The decoded "value" appears only for a known parameter, while "raw" goes in whenever a value is
// given, so an unknown register keeps its number.
QJsonObject registerJson(std::uint16_t reg, std::optional<std::uint16_t> value) {
    QJsonObject o{{QStringLiteral("register"), reg}};
    if (const Param* p = paramAtRegister(reg)) {
        o.insert(QStringLiteral("parameter"), qs(p->name));
        if (value) {
            o.insert(QStringLiteral("value"), jsonValue(decode(*p, *value)));
        }
    } else if (reg == mod::reg::Restart) {
        o.insert(QStringLiteral("command"), QStringLiteral("restart"));
    } else if (reg == mod::reg::ResetComm) {
        o.insert(QStringLiteral("command"), QStringLiteral("reset-comm"));
    }
    if (value) {
        o.insert(QStringLiteral("raw"), *value);
    }
    return o;
}

}  // namespace

// The kind is told from the function code and the exact length; the checksum is not looked at
// here. previous is the frame seen before f and may be empty: replies then lose their register
// numbers and a write is not called an echo.
QJsonObject frameJson(const ByteArray& f, const ByteArray& previous) {
    if (f.size() < mod::kExceptionLength) {
        return QJsonObject{{QStringLiteral("kind"), QStringLiteral("too-short")}};
    }
    QJsonObject o{{QStringLiteral("address"), f[0]}, {QStringLiteral("function"), f[1]}};
    const std::uint8_t fn = f[1];
    auto kind = [&o](const char* k) { o.insert(QStringLiteral("kind"), QLatin1String(k)); };
    if ((fn & mod::fn::ExceptionBit) && f.size() == mod::kExceptionLength) {
        kind("exception");
        // Replaces the "function" inserted above by the one that was asked: 0x83 on the wire
        // becomes 3.
        o.insert(QStringLiteral("function"), fn & ~mod::fn::ExceptionBit & 0xFF);
        o.insert(QStringLiteral("exception"), f[2]);
        const mod::ExceptionName* name = mod::exceptionName(f[2]);
        // A code without a known name gives a JSON null, so the key is present for every
        // exception.
        o.insert(QStringLiteral("exception-name"),
                 name != nullptr ? QJsonValue(QString::fromLatin1(name->english)) : QJsonValue());
        return o;
    }
    // Requests and replies to a read share the function code. A Modbus RTU request has 8 bytes,
    // and a reply that long would need the odd byte count 3, so length tells them apart.
    if (fn == mod::fn::Read && f.size() == mod::kRequestLength) {
        kind("read-request");
        o.insert(QStringLiteral("register"), word(f, 2));
        o.insert(QStringLiteral("count"), word(f, 4));
        return o;
    }
    if (fn == mod::fn::Read && f.size() == mod::kReadReplyOverhead + f[2] && f[2] % 2 == 0) {
        QJsonArray registers;
        if (answers(f, previous)) {
            kind("read-reply");
            for (std::size_t i = 0; i < f[2] / 2u; ++i) {
                // A reply carries no register numbers; they are counted up from the first one in
                // the request.
                registers.append(registerJson(static_cast<std::uint16_t>(word(previous, 2) + i),
                                              word(f, 3 + 2 * i)));
            }
        } else if (f.size() == mod::kOneRegisterReplyLength) {
            // Reached only when the reply does not fit the previous request, so the order of these
            // branches matters: a one-register answer to a matching request must not be taken for
            // a temperature.
            kind("auto-send");
            registers.append(registerJson(mod::reg::Temperature, word(f, 3)));
        } else {
            // Which registers they are is not known without the request.
            kind("reply");
            for (std::size_t i = 0; i < f[2] / 2u; ++i) {
                registers.append(QJsonObject{{QStringLiteral("raw"), word(f, 3 + 2 * i)}});
            }
        }
        o.insert(QStringLiteral("registers"), registers);
        return o;
    }
    if (fn == mod::fn::Write && f.size() == mod::kWriteEchoLength) {
        // A write and its echo are the same bytes; only an identical frame just before tells the
        // second from the first.
        kind(previous == f ? "write-echo" : "write");
        const QJsonObject r = registerJson(word(f, 2), word(f, 4));
        // registerJson uses none of the keys already set (address, function, kind), so merging
        // overwrites nothing.
        for (auto it = r.begin(); it != r.end(); ++it) {
            o.insert(it.key(), it.value());
        }
        return o;
    }
    kind("other");
    return o;
}

// Tests the same cases in the same order as frameJson; a kind added or changed in one needs the
// same in the other, or text and JSON disagree.
QString describeFrame(const ByteArray& f, const ByteArray& previous) {
    if (f.size() < mod::kExceptionLength) {
        return Cli::tr("too short for a frame");
    }
    const QString station = Cli::tr("station %1: ").arg(f[0]);
    const std::uint8_t fn = f[1];
    if ((fn & mod::fn::ExceptionBit) && f.size() == mod::kExceptionLength) {
        return station + Cli::tr("exception %1 (%2) to function %3")
                             .arg(f[2], 2, 16, QChar('0'))
                             .arg(exceptionName(f[2]))
                             .arg(fn & ~mod::fn::ExceptionBit & 0xFF, 2, 16, QChar('0'));
    }
    if (fn == mod::fn::Read && f.size() == mod::kRequestLength) {
        return station +
               Cli::tr("read %1, %2 register(s)").arg(registerName(word(f, 2))).arg(word(f, 4));
    }
    if (fn == mod::fn::Read && f.size() == mod::kReadReplyOverhead + f[2] && f[2] % 2 == 0) {
        if (answers(f, previous)) {
            QStringList values;
            const std::uint16_t first = word(previous, 2);
            for (std::size_t i = 0; i < f[2] / 2u; ++i) {
                const auto reg = static_cast<std::uint16_t>(first + i);
                const Param* p = paramAtRegister(reg);
                // Both texts go into a single arg call, so a percent sign in the first is not
                // taken for a place marker when the second is filled in.
                values << QStringLiteral("%1 = %2").arg(p ? qs(p->name) : qs(hexWord(reg)),
                                                        valueOf(reg, word(f, 3 + 2 * i)));
            }
            return station + values.join(QStringLiteral(", "));
        }
        if (f.size() == mod::kOneRegisterReplyLength) {
            return station + Cli::tr("unasked reply (auto-send): temperature = %1")
                                 .arg(valueOf(mod::reg::Temperature, word(f, 3)));
        }
        QStringList words;
        for (std::size_t i = 0; i < f[2] / 2u; ++i) {
            words << qs(hexWord(word(f, 3 + 2 * i)));
        }
        return station + Cli::tr("reply: %1").arg(words.join(QLatin1Char(' ')));
    }
    if (fn == mod::fn::Write && f.size() == mod::kWriteEchoLength) {
        const QString what = QStringLiteral("%1 = %2").arg(registerName(word(f, 2)),
                                                           valueOf(word(f, 2), word(f, 4)));
        return station +
               (previous == f ? Cli::tr("echo of write %1") : Cli::tr("write %1")).arg(what);
    }
    return station + Cli::tr("function %1").arg(fn, 2, 16, QChar('0'));
}

// Gives how many bytes the shortest frame that could still grow from offset lacks, or nothing when
// none can. After 01 03 02 and one more byte, a reply would take 7 bytes and a request 8, so the
// answer is 3.
std::optional<std::size_t> frameMissingAt(const ByteArray& bytes, std::size_t offset) {
    if (offset >= bytes.size()) {
        return std::nullopt;
    }
    const std::size_t have = bytes.size() - offset;
    if (have == 1) {
        return mod::kExceptionLength - 1;  // any station
    }
    std::optional<std::size_t> shortest;
    // Lengths already reached drop out: they no longer give a reason to wait.
    auto longer = [&](std::size_t length) {
        if (length > have) {
            shortest = std::min(shortest.value_or(length), length);
        }
    };
    const std::uint8_t fn = bytes[offset + 1];
    // The exception bit alone would be an exception to function 0, which is not waited for.
    if ((fn & mod::fn::ExceptionBit) != 0 && fn != mod::fn::ExceptionBit) {
        longer(mod::kExceptionLength);
    } else if (fn == mod::fn::Read) {
        longer(mod::kRequestLength);
        if (have < 3) {
            longer(mod::kReadReplyOverhead);  // the byte count is still to come
        } else if (bytes[offset + 2] % 2 == 0) {
            // An odd byte count cannot hold whole registers, so only the request length stays
            // possible then.
            longer(mod::kReadReplyOverhead + bytes[offset + 2]);
        }
    } else if (fn == mod::fn::Write) {
        longer(mod::kWriteEchoLength);
    }
    if (!shortest) {
        return std::nullopt;
    }
    return *shortest - have;
}

LineFrames::LineFrames(const LineSettings& line, int byteTimeoutMs)
    : line_(line),
      byteTimeoutMs_(byteTimeoutMs),
      // 3.5 characters, at least 20 ms: USB adapters deliver in bursts.
      silenceMs_(std::max<std::int64_t>(20, (wireTimeUs(line, 1) * 7 / 2 + 999) / 1000)) {}

// Bytes come out in the order they arrived, as frames or noise, and an unfinished tail stays in
// held_. An empty call leaves lastByteMs_ alone, so polling does not extend the wait. nowMs must
// come from the same clock as in expire.
std::vector<LineFrames::Piece> LineFrames::take(const ByteArray& bytes, std::int64_t nowMs) {
    std::vector<Piece> out;
    if (!bytes.empty()) {
        held_.insert(held_.end(), bytes.begin(), bytes.end());
        lastByteMs_ = nowMs;
    }
    // Every complete frame, with the bytes before it as noise.
    for (std::size_t start = 0; start < held_.size();) {
        // Later starts are tried even while an earlier one might still grow; a complete frame
        // further on turns the bytes before it into noise.
        const auto length = frameLengthAt(held_, start);
        if (!length) {
            ++start;
            continue;
        }
        if (start > 0) {
            out.push_back({ByteArray(held_.begin(), held_.begin() + long(start)), false});
        }
        out.push_back(
            {ByteArray(held_.begin() + long(start), held_.begin() + long(start + *length)), true});
        held_.erase(held_.begin(), held_.begin() + long(start + *length));
        start = 0;
    }
    if (held_.size() > kMaxHeld) {
        // No frame is this long: what lies before the first place one can still begin goes.
        std::size_t from = 0;
        // Stops at the last byte at the latest, since a single byte can still begin a frame. The
        // tail from there on is kept.
        while (from < held_.size() && !frameMissingAt(held_, from)) {
            ++from;
        }
        out.push_back({ByteArray(held_.begin(), held_.begin() + long(from)), false});
        held_.erase(held_.begin(), held_.begin() + long(from));
    }
    return out;
}

// The time until which held bytes may still become a frame, counted from the last byte received;
// nothing when none are held.
std::optional<std::int64_t> LineFrames::heldUntilMs() const {
    if (held_.empty()) {
        return std::nullopt;
    }
    std::int64_t waitMs = silenceMs_;
    for (std::size_t start = 0; start < held_.size(); ++start) {
        if (const auto missing = frameMissingAt(held_, start)) {
            // Rounded up to whole milliseconds so the wait is not cut short: 4167 us becomes 5 ms,
            // and with a byte timeout of 30 the wait is 35 ms instead of a silence of 20. Only the
            // first start that can still grow counts.
            const std::int64_t remainingMs = (wireTimeUs(line_, *missing) + 999) / 1000;
            waitMs = std::max(waitMs, remainingMs + byteTimeoutMs_);
            break;
        }
    }
    return lastByteMs_ + waitMs;
}

// Meant to follow take, which has already removed the complete frames; what is left when the
// deadline is reached comes out as noise.
std::vector<LineFrames::Piece> LineFrames::expire(std::int64_t nowMs) {
    const auto until = heldUntilMs();
    if (!until || nowMs < *until) {
        return {};
    }
    return flush();
}

std::vector<LineFrames::Piece> LineFrames::flush() {
    std::vector<Piece> out;
    if (!held_.empty()) {
        out.push_back({std::move(held_), false});
        // Puts held_ in a known empty state after the move, so the next take starts afresh.
        held_.clear();
    }
    return out;
}
