// SPDX-License-Identifier: GPL-3.0-or-later
// The virtual module keeps its own numbers; these cases hold them to the tool's.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "protocol/codec.h"
#include "protocol/module.h"
#include "sim/virtualmodule.h"

namespace {

// Holds two separately written sets of protocol numbers against each other, the simulator's and
// the tool's. Two tests compare constants and tables directly, so a number changed on one side
// alone fails under its name. The third compares behaviour: requests built by the tool's frame
// functions go to a VirtualModule, and its replies must have the lengths and exception codes the
// tool expects. The comparisons mean something only while neither side takes its numbers from the
// other.
struct RegisterPair {
    const char* name;
    std::uint16_t sim;
    std::uint16_t tool;
};

TEST(ModuleFacts, SimAndToolNameTheSameRegistersAndValues) {
    // Besides register addresses the table holds register values and enum codes, all as 16-bit
    // numbers. The braces make the compiler reject a constant that does not fit.
    const std::vector<RegisterPair> pairs = {
        {"temperature", reg::Temperature, mod::reg::Temperature},
        {"address", reg::Address, mod::reg::Address},
        {"baud", reg::Baud, mod::reg::Baud},
        {"offset", reg::Offset, mod::reg::Offset},
        {"ambient", reg::Ambient, mod::reg::Ambient},
        {"sensor", reg::Sensor, mod::reg::Sensor},
        {"stop bits", reg::StopBits, mod::reg::StopBits},
        {"parity", reg::Parity, mod::reg::Parity},
        {"auto-send", reg::AutoSend, mod::reg::AutoSend},
        {"interval", reg::AutoSendInterval, mod::reg::Interval},
        {"protocol", reg::Protocol, mod::reg::Protocol},
        {"id", reg::HardwareId, mod::reg::Id},
        {"restart", reg::Restart, mod::reg::Restart},
        {"led", reg::Led, mod::reg::Led},
        {"resistance", reg::Resistance, mod::reg::Resistance},
        {"reset comm", reg::ResetComm, mod::reg::ResetComm},
        {"restart value", reg::RestartValue, mod::value::Restart},
        {"reset comm value", reg::ResetCommValue, mod::value::ResetComm},
        {"parity odd", static_cast<std::uint16_t>(SimParity::Odd), mod::parity::Odd},
        {"parity even", static_cast<std::uint16_t>(SimParity::Even), mod::parity::Even},
        {"stop 1.5", static_cast<std::uint16_t>(SimStopBits::OneAndHalf),
         mod::stopbits::OneAndHalf},
        {"stop 2", static_cast<std::uint16_t>(SimStopBits::Two), mod::stopbits::Two},
    };
    for (const auto& p : pairs) {
        // Adds the entry's name to a failure. The check does not stop the loop, so one run lists
        // all mismatches.
        SCOPED_TRACE(p.name);
        EXPECT_EQ(p.sim, p.tool);
    }
    EXPECT_EQ(reg::SensorError, mod::SensorError);
}

TEST(ModuleFacts, SimAndToolHaveTheSameRatesAndSensorCodes) {
    // Has to stop the test on a mismatch, because the loop indexes both tables with one counter.
    // That index is the baud code, so the order counts as well as the values.
    ASSERT_EQ(kModuleRates.size(), mod::kRates.size());
    for (std::size_t i = 0; i < kModuleRates.size(); ++i) {
        EXPECT_EQ(kModuleRates[i], mod::kRates[i]) << "code " << i;
    }
    ASSERT_EQ(kSensorTypes.size(), mod::kSensorOrder.size());
    for (std::size_t i = 0; i < kSensorTypes.size(); ++i) {
        SCOPED_TRACE(kSensorTypes[i].name);
        EXPECT_EQ(kSensorTypes[i].code, mod::kSensorOrder[i]);
        // Both sides must also agree on which codes are platinum sensors, not just on the codes.
        EXPECT_EQ(isRtdSensor(kSensorTypes[i].code), mod::sensor::isPlatinum(kSensorTypes[i].code));
    }
}

// The tool's frames, lengths and codes as the model answers them.
TEST(ModuleFacts, TheModelAnswersTheToolsFramesAtTheToolsLengths) {
    VirtualModule m;
    namespace frame = tm60e::frame;
    const ByteArray one = m.handle(frame::readRequest(1, mod::reg::Id), 100).reply;
    EXPECT_EQ(one.size(), mod::kOneRegisterReplyLength);
    const ByteArray three = m.handle(frame::readRequest(1, mod::reg::Sensor, 3), 100).reply;
    // A read reply has five fixed bytes (address, function, byte count and two of CRC) plus two
    // per register: 7 for one register, 11 for three.
    EXPECT_EQ(three.size(), mod::readReplyLength(3));

    const ByteArray write = frame::writeRequest(1, mod::reg::Led, mod::led::Mode2);
    // An accepted write is answered with the request itself, byte for byte.
    EXPECT_EQ(m.handle(write, 100).reply, write);
    EXPECT_EQ(write.size(), mod::kWriteEchoLength);

    // The function is the one in the request; the reply must return it with the exception bit set,
    // followed by the code.
    struct Refused {
        const char* name;
        ByteArray request;
        std::uint8_t function;
        std::uint8_t code;
    };
    // The baud case uses the size of the rate table as its code, the first one past the end, so it
    // stays out of range when rates are added.
    const std::vector<Refused> refused = {
        {"unnamed register", frame::readRequest(1, 0x0002), mod::fn::Read,
         mod::exc::IllegalAddress},
        {"read-only register", frame::writeRequest(1, mod::reg::Id, 1), mod::fn::Write,
         mod::exc::IllegalAddress},
        {"baud code beyond the rates",
         frame::writeRequest(1, mod::reg::Baud, static_cast<std::uint16_t>(mod::kRates.size())),
         mod::fn::Write, mod::exc::IllegalValue},
        {"restart with another value", frame::writeRequest(1, mod::reg::Restart, 0x55AB),
         mod::fn::Write, mod::exc::IllegalValue},
        {"another function", frame::withCrc({1, 0x04, 0, 0, 0, 1}), 0x04,
         mod::exc::IllegalFunction},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.name);
        const ByteArray reply = m.handle(r.request, 100).reply;
        // Stops before the indexing below if the reply is empty or short.
        ASSERT_EQ(reply.size(), mod::kExceptionLength);
        // A refused read, function 0x03, comes back as 0x83, and the unsupported 0x04 as 0x84.
        EXPECT_EQ(reply[1], r.function | mod::fn::ExceptionBit);
        EXPECT_EQ(reply[2], r.code);
    }
    // The reset outside its window after power-up: the device failure.
    const ByteArray late =
        m.handle(frame::writeRequest(1, mod::reg::ResetComm, mod::value::ResetComm),
                 VirtualModule::kResetWindowMs + 1000)
            .reply;
    ASSERT_EQ(late.size(), mod::kExceptionLength);
    // Register and value are the right ones here, so the refusal comes from the time alone and has
    // a code of its own, not the one for a bad address or value.
    EXPECT_EQ(late[2], mod::exc::DeviceFailure);
}

}  // namespace
