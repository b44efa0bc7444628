// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/types.h"

// CRC-16 of Modbus RTU (reflected 0xA001, initial 0xFFFF) over Data[0 .. Nums-1].
// Nums of 0 or less covers nothing and gives FF FF.
void GetCRC(const ByteArray& Data, int Nums, std::uint8_t& crcL, std::uint8_t& crcH);
// True when the last two of Nums bytes are the CRC (low, high) of the ones before.
bool CheckCRC(const ByteArray& Data, int Nums);
// "00 0A FF": two upper-case digits per byte, single spaces between.
std::string GetHEXString(const ByteArray& bData);
// Leading and trailing spaces dropped, split at every Delimiter, each piece read as a hex
// byte. A piece that is not a hexadecimal byte (empty, a non-hex digit, above FF) makes the
// whole result empty, so a caller sends nothing.
ByteArray GetByteArrForHexString(std::string_view inHexString, std::string_view Delimiter);

// Frames as the module takes them, CRC appended (low byte first).
namespace tm60e::frame {
// The bytes with their CRC appended.
ByteArray withCrc(ByteArray bytes);
// Function 03: station, register and count, two bytes each high first, then the CRC.
ByteArray readRequest(std::uint8_t station, std::uint16_t reg, std::uint16_t count = 1);
// Function 06: station, register and value, then the CRC; the module echoes it unchanged.
ByteArray writeRequest(std::uint8_t station, std::uint16_t reg, std::uint16_t value);
}  // namespace tm60e::frame
