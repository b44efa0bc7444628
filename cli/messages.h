// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <string>

// Messages that come in English from below the command line (the argument parser, the line
// and client layers) in the user's language: the known forms are recognised and given again
// through the translation; anything else stays as it is.

// One of CLI11's error messages ("PARAM is required", "--baud: 1 required RATE missing").
QString parserMessage(const std::string& english);
// A port's or the system's reason ("/dev/ttyUSB0: no such device", "... is busy: held by x").
QString systemMessage(const std::string& english);
