// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "client/moduleclient.h"
#include "protocol/parammap.h"

// One parameter as read from the module.
struct Reading {
    const Param* param = nullptr;
    std::uint16_t raw = 0;
    Decoded value;
};

// How a run reads registers. Parameters whose registers lie close together are read in one
// request (a block) when blocks is set; a module that answers a block with an exception or not
// at all is read one register at a time from then on (blocks turns false).
struct RegisterReader {
    // One request for count registers from reg.
    std::function<Transaction(std::uint16_t reg, std::uint16_t count)> read;
    // The message of a failed read and its exit code; param is what the register is read for,
    // or null for the sensor type a resistance needs.
    std::function<int(const Transaction& t, const Param* param)> failure;
    // Once, when the module has shown that it does not take blocks: the block's transaction,
    // and whether it answered at all (an exception) or stayed silent.
    std::function<void(const Transaction& t)> singlesFromNow;
    bool blocks = true;
    // A block that got no reply waits to be told from a silent module: set once a read of one
    // register answered after it.
    bool blockUnanswered = false;
};

// The largest block: the module's own probe reads this many from 0x0000, so every module
// takes it.
inline constexpr std::uint16_t kMaxBlockRegisters = 5;

// Reads the parameters in order and decodes each as a read of its own register would. The
// resistance needs the sensor type: it is taken from the same run when the sensor was read
// before, or read first. 0, or the exit code of the first failure; done holds what was read
// until then.
int readParamsWith(const std::vector<const Param*>& params, std::vector<Reading>& done,
                   RegisterReader& reader);

// The first reading in which the module reports a sensor error (0xF800) or an open sensor, or
// null: what exit code 6 stands for.
const Reading* sensorFault(const std::vector<Reading>& readings);
