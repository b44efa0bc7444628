// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "protocol/parammap.h"

// One parameter as read from the module.
struct Reading {
    const Param* param = nullptr;
    std::uint16_t raw = 0;
    Decoded value;
};

// Reads one register: 0 and its value, or an exit code (after a message). `param` is the
// parameter the register is read for, or null for the sensor type a resistance needs.
using RegisterRead =
    std::function<int(std::uint16_t reg, const Param* param, std::uint16_t& value)>;

// Reads the parameters in order. The resistance needs the sensor type: it is taken from the
// same run when the sensor was read before, or read first. 0, or the exit code of the first
// failure; done holds what was read until then.
int readParamsWith(const std::vector<const Param*>& params, std::vector<Reading>& done,
                   const RegisterRead& read);

// The first reading in which the module reports a sensor error (0xF800) or an open sensor, or
// null: what exit code 6 stands for.
const Reading* sensorFault(const std::vector<Reading>& readings);
