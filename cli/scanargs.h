// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "client/scanner.h"
#include "line/portmap.h"

// The arguments of scan and commission, checked before anything is opened.

// A whole number in base 10 within lo..hi.
std::optional<long long> parseWhole(const std::string& text, long long lo, long long hi);

// --bauds, --parity, --stop and --address as typed (each item one element; empty lists keep
// the defaults of `out`). False with a one-line error naming the option and the value.
bool parseScanLists(const std::vector<std::string>& bauds, const std::vector<std::string>& parities,
                    const std::vector<std::string>& stops,
                    const std::vector<std::string>& addresses, ScanOptions& out, QString& error);

// The ports to scan: the ones named ("3", "COM3", "/dev/ttyUSB0", a network address), or,
// with none named, every port of the map that is free now. Ports that cannot be opened now
// (busy, no permission) are left out and named in `skipped`.
std::vector<ScanPort> scanPorts(const std::vector<std::string>& names, const PortMap& map,
                                std::vector<PortProblem>& skipped);

// "19200 8E1", "9600 8N2", "9600": the line settings a commissioning run finds new modules at.
std::optional<LineSettings> parseLineText(const std::string& text);
