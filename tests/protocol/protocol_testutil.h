// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <ostream>
#include <string>

#include "platform/types.h"
#include "protocol/codec.h"

// Readable failure output for Qt strings.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

inline ByteArray bytes(const char* hex) {
    return GetByteArrForHexString(hex, " ");
}

// Hex command text completed with its CRC, as the window sends it.
inline std::string frameOf(const QString& hexCommand) {
    return GetHEXString(
        tm60e::frame::withCrc(GetByteArrForHexString(hexCommand.toStdString(), " ")));
}
