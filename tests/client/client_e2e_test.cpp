// SPDX-License-Identifier: GPL-3.0-or-later
// ModuleClient on SerialTransport against the virtual module (tm60e-sim, a child process) on
// a pseudo-terminal, with real time and line timing.
#include <gtest/gtest.h>

#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <string>

#include "client/moduleclient.h"
#include "line/serialtransport.h"
#include "tests/support/process_fixture.h"

namespace {

// Runs the client over a real serial link against a simulator process, so timeouts and frame gaps
// are those of a live line. The fixture starts the simulator and keeps the path of its device.
// Each test then opens its own transport on that path, builds a client on it and checks the
// status, value and attempt count of single transactions. A parameterised suite repeats one
// temperature read with different simulator faults.
class Module : public ::testing::Test {
  protected:
    // A failed ASSERT returns from this function only, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop the test as well. Drift 0 keeps the temperature fixed, which
    // lets tests compare with exactly 234.
    void start(const QStringList& args = {}) {
        ASSERT_TRUE(logs_.isValid());
        sim_ = std::make_unique<e2e::Sim>(
            QStringList{"--temp", "23.4", "--drift", "0", "--quiet"} + args,
            logs_.filePath(QStringLiteral("sim.log")));
        device_ = sim_->device().toStdString();
        ASSERT_FALSE(device_.empty()) << sim_->log().toStdString();
    }

    // Declared before sim_ and so destroyed after it: the log directory outlives the simulator
    // that is given a file in it.
    QTemporaryDir logs_;
    SteadyClock clock_;
    std::unique_ptr<e2e::Sim> sim_;
    std::string device_;
};

}  // namespace

TEST_F(Module, ReadsTheTemperatureAt9600) {
    ASSERT_NO_FATAL_FAILURE(start());
    SerialTransport link(device_, clock_);
    std::string error;
    ASSERT_TRUE(link.open({9600, Parity::None, 1, 8}, error)) << error;
    ModuleClient client(link, clock_);
    client.setLineSettings({9600, Parity::None, 1, 8});
    // A request to station 0 is answered too, and its reply carries address 1.
    for (const std::uint8_t station : {std::uint8_t{1}, std::uint8_t{0}}) {
        const Transaction t = client.readRegisters(station, 0x0000);
        ASSERT_EQ(t.status, Transaction::Status::Ok) << int(station);
        EXPECT_EQ(t.value(), 234);  // 23.4 °C in tenths
        EXPECT_EQ(t.reply[0], 1);
        EXPECT_GT(t.doneMs, t.sentMs);
    }
    // A write is echoed and reads back.
    EXPECT_TRUE(client.writeRegister(1, 0x0004, 15).ok());
    EXPECT_EQ(client.readRegisters(1, 0x0004).value(), 15);
}

TEST_F(Module, NoReplyAtAnotherRate) {
    ASSERT_NO_FATAL_FAILURE(start());
    SerialTransport link(device_, clock_);
    std::string error;
    ASSERT_TRUE(link.open({19200, Parity::None, 1, 8}, error)) << error;
    ModuleClient client(link, clock_);
    client.setLineSettings({19200, Parity::None, 1, 8});
    const Transaction t = client.readRegisters(1, 0x0000);
    EXPECT_EQ(t.status, Transaction::Status::NoReply);
    // Retries are left at their default here: the first try and one more.
    EXPECT_EQ(t.attempts, 2);

    // The same link at the module's rate answers.
    ASSERT_TRUE(link.setLineSettings({9600, Parity::None, 1, 8}, error)) << error;
    // Link and client each hold line settings, so a change of rate is made in both.
    client.setLineSettings({9600, Parity::None, 1, 8});
    EXPECT_TRUE(client.readRegisters(1, 0x0000).ok());
}

TEST_F(Module, ModuleThatGoesAwayIsLost) {
    ASSERT_NO_FATAL_FAILURE(start());
    SerialTransport link(device_, clock_);
    std::string error;
    ASSERT_TRUE(link.open({}, error)) << error;
    ModuleClient client(link, clock_);
    ASSERT_TRUE(client.readRegisters(1, 0).ok());
    sim_->kill();
    const Transaction t = client.readRegisters(1, 0);
    EXPECT_EQ(t.status, Transaction::Status::Lost);
    // Unlike a missing reply, a lost line is not tried again.
    EXPECT_EQ(t.attempts, 1);
}

// The module's faults as the line shows them; one attempt each.
struct LineFault {
    // Becomes part of the gtest name, so it must be unique and free of spaces and punctuation.
    const char* name;
    QStringList args;
    Transaction::Status status;
};

// Module already derives from Test, so only the parameter interface is added; TestWithParam would
// bring in a second Test base.
class Faults : public Module, public ::testing::WithParamInterface<LineFault> {};

TEST_P(Faults, ReadOfTheTemperature) {
    ASSERT_NO_FATAL_FAILURE(start(GetParam().args));
    SerialTransport link(device_, clock_);
    std::string error;
    ASSERT_TRUE(link.open({}, error)) << error;
    ModuleClient client(link, clock_);
    client.setRetries(0);
    const Transaction t = client.readRegisters(1, 0x0000);
    EXPECT_EQ(t.status, GetParam().status);
    if (t.ok()) {
        EXPECT_EQ(t.value(), 234);
    }
}

// The two delays lie on either side of the reply timeout: 60 ms is still Ok, 400 ms is NoReply. A
// bad CRC ends in the same status as silence.
INSTANTIATE_TEST_SUITE_P(
    Module, Faults,
    ::testing::Values(LineFault{"NoiseBefore", {"--noise", "--seed", "7"}, Transaction::Status::Ok},
                      // Below the silence that ends a frame.
                      LineFault{"SplitBy10ms", {"--split", "10"}, Transaction::Status::Ok},
                      LineFault{"Delay60ms", {"--delay", "60"}, Transaction::Status::Ok},
                      LineFault{"Delay400ms", {"--delay", "400"}, Transaction::Status::NoReply},
                      LineFault{"BadCrc", {"--bad-crc"}, Transaction::Status::NoReply},
                      LineFault{"Silent", {"--no-reply"}, Transaction::Status::NoReply}),
    [](const auto& tc) { return std::string(tc.param.name); });
