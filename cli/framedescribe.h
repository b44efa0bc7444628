// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include "platform/types.h"

// A frame seen on the line, in words: "station 1: read temperature (0x0000)",
// "station 1: temperature = 23.4 °C", "station 1: exception 02 (illegal data address) to 06".
// previous is the frame seen just before it (a request tells what its reply holds); a read
// reply that follows no request is the module's auto-send of the temperature.
QString describeFrame(const ByteArray& frame, const ByteArray& previous);
