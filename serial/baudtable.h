// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

// Rate table: twenty rates, each row's baud code equal to its index.
void InitBaudTables();
std::int32_t GetBaudIndex(std::int32_t rate);
// The rate of a baud code, or 0 when the code names no row.
std::int32_t BaudRateOfCode(int code);

// Line-mode codes handed to sio_ioctl (parity | data bits | stop bits).
namespace LineMode {
inline constexpr int ParityNone = 0;
inline constexpr int ParityOdd = 8;
inline constexpr int ParityEven = 24;
inline constexpr int Data8 = 3;
inline constexpr int Stop1 = 0;
inline constexpr int Stop2 = 4;
// The fields of a line mode: data bits 5 + (mode & DataMask), the stop bit, the parity bits.
inline constexpr int DataMask = 3;
inline constexpr int StopMask = 4;
inline constexpr int ParityMask = 0x38;
inline constexpr int AllBits = ParityMask | StopMask | DataMask;
}  // namespace LineMode

// Flow modes handed to sio_flowctrl: the bits of each kind, both together for both.
namespace FlowMode {
inline constexpr int None = 0;
inline constexpr int Hardware = 3;   // CTS and RTS
inline constexpr int Software = 12;  // XON/XOFF both ways
}  // namespace FlowMode
