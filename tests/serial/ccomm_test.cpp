// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "serial/ccomm.h"
#include "tests/support/fakes.h"

namespace {

using Calls = std::vector<std::string>;

// The port object on a fake library, a hand-fired poll timer and a settable clock.
struct Rig {
    FakeSerialLib lib;
    FakeClock clock;
    FakeTimer timer;
    // Declared after the fakes it refers to, so it is destroyed before them; its destructor still
    // stops the timer and closes the port through them.
    cComm comm{lib, clock};
    int onComm = 0;
    // The payload of each OnSend, in order, so a test can check both how often it came and with
    // what bytes.
    std::vector<ByteArray> sent;

    Rig() {
        // Hands over the poll timer before any test opens a port; OpenComm turns this timer on.
        comm.InitObject(&timer);
        QObject::connect(&comm, &cComm::OnComm, [this] { ++onComm; });
        QObject::connect(&comm, &cComm::OnSend, [this](const ByteArray& b) { sent.push_back(b); });
    }
    // Open port 1 at 9600 8N1 and forget the calls it made.
    void openPort1() {
        lib.addPorts({1});
        // A failed assertion returns from this helper only, not from the test that called it.
        ASSERT_EQ(comm.OpenComm(1, 9600, 0, 0), 0);
        lib.calls.clear();
    }
    // One tick of the poll timer with the clock at ms.
    void tickAt(std::uint32_t ms) {
        // The clock is set before the tick fires, because the handler measures the silence from
        // the clock reading.
        clock.set(ms);
        ASSERT_TRUE(timer.fire());
    }
};

// Bytes counting up modulo 251, beginning at position from. Chunks made with a running position
// join into one unbroken pattern: pattern(1024, 1024) begins with 1024 % 251 = 20. As 1024 is no
// multiple of 251, neighbouring chunks differ, and a lost or repeated one shows.
ByteArray pattern(std::size_t n, std::size_t from = 0) {
    ByteArray b(n);
    for (std::size_t i = 0; i < n; ++i) {
        b[i] = static_cast<std::uint8_t>((from + i) % 251);
    }
    return b;
}

// ---------------------------------------------------------------- OpenComm

struct OpenCase {
    const char* name;
    std::function<void(Rig&)> before;  // state before the call; its calls are not counted
    int port, rate, stopBit, parity;
    // What OpenComm must return: 0 when opened, 1 when the library refuses the port or its
    // settings, 2 when a port is already open, 3 when the rate has no code.
    int code;
    // The full list of library calls in order, so an extra, missing or swapped call fails the
    // case. Empty means the library must not be touched.
    Calls calls;
    // The fields after the call. They are checked on failure too: an unlisted rate still leaves
    // the new port number, parity and stop codes behind, with -1 as the baud code.
    int portNo, baudCode, parityCode, stopBitsCode;
    // Kept apart because they can differ: after a close and a refused rate the port is shut while
    // the timer still runs.
    bool portOpen, timerOn;
};

// Leaves port 1 closed with the poll timer still on, since CloseComm does not stop it. Two cases
// need that state to tell which failures stop the timer: a refused open does, an unlisted rate
// does not.
void openAndClose1(Rig& r) {
    r.lib.addPorts({1});
    r.comm.OpenComm(1, 9600, 0, 0);
    r.comm.CloseComm();
}

// Mode 27 is even parity 24 plus 3 for eight data bits. The final 100 is the lower limit of the
// write timeout: 1000/9600 rounds to 0, and three times that is still below 100.
const Calls kOpen1At9600Even = {
    "sio_open(1)",  "sio_ioctl(1,12,27)", "sio_flowctrl(1,0)",          "sio_DTR(1,1)",
    "sio_RTS(1,1)", "sio_getbaud(1)",     "sio_SetWriteTimeouts(1,100)"};

// The calls of a successful open on any port. Only the port number, baud code, mode and write
// timeout vary; the order is fixed.
Calls openedAt(int port, int code, int mode, int timeout) {
    const std::string p = std::to_string(port);
    return {"sio_open(" + p + ")",
            "sio_ioctl(" + p + "," + std::to_string(code) + "," + std::to_string(mode) + ")",
            "sio_flowctrl(" + p + ",0)",
            "sio_DTR(" + p + ",1)",
            "sio_RTS(" + p + ",1)",
            "sio_getbaud(" + p + ")",
            "sio_SetWriteTimeouts(" + p + "," + std::to_string(timeout) + ")"};
}

// Copies kOpen1At9600Even while it is being built, so that constant has to stay above it: globals
// in one source file are initialised in the order they are written.
const std::vector<OpenCase> kOpenCases = {
    {"EvenParity9600", [](Rig& r) { r.lib.addPorts({1}); }, 1, 9600, 0, 2, 0, kOpen1At9600Even, 1,
     12, 24, 0, true, true},
    {"OddParityTwoStop7200", [](Rig& r) { r.lib.addPorts({3}); }, 3, 7200, 1, 1, 0,
     openedAt(3, 11, 15, 100), 3, 11, 8, 4, true, true},
    {"SlowestRateStillGets100ms", [](Rig& r) { r.lib.addPorts({1}); }, 1, 50, 0, 0, 0,
     openedAt(1, 0, 3, 100), 1, 0, 0, 0, true, true},
    {"RateReadingZero",
     [](Rig& r) {
         r.lib.addPorts({1});
         // The timeout is worked out from the rate the library reports back, not the one asked
         // for. A reading of zero must end in the 100 ms minimum.
         r.lib.ports[1].actualRate = 0;
     },
     1, 9600, 0, 0, 0, openedAt(1, 12, 3, 100), 1, 12, 0, 0, true, true},
    {"RateReadingNegative",
     [](Rig& r) {
         r.lib.addPorts({1});
         r.lib.ports[1].actualRate = -5;
     },
     1, 9600, 0, 0, 0, openedAt(1, 12, 3, 100), 1, 12, 0, 0, true, true},
    // 1000/7 = 142.9 -> 143 -> 429
    {"VerySlowReading",
     [](Rig& r) {
         r.lib.addPorts({1});
         r.lib.ports[1].actualRate = 7;
     },
     1, 9600, 0, 0, 0, openedAt(1, 12, 3, 429), 1, 12, 0, 0, true, true},
    // 1000/16 = 62.5 rounds to the even 62 -> 186
    {"TieRoundsToEven",
     [](Rig& r) {
         r.lib.addPorts({1});
         // Rounding halves upwards would give 63 and so 189, which is how this case tells the two
         // roundings apart.
         r.lib.ports[1].actualRate = 16;
     },
     1, 9600, 0, 0, 0, openedAt(1, 12, 3, 186), 1, 12, 0, 0, true, true},
    {"RateNotInTable",
     [](Rig& r) { r.lib.addPorts({2}); },
     2,
     43000,
     1,
     2,
     3,
     {},
     2,
     -1,
     24,
     4,
     false,
     false},
    {"RateNotInTableLeavesRunningTimerOn",
     openAndClose1,
     1,
     56000,
     0,
     1,
     3,
     {},
     1,
     -1,
     8,
     0,
     false,
     true},
    {"AbsentPort",
     nullptr,
     5,
     9600,
     0,
     0,
     1,
     {"sio_open(5)", "sio_close(5)"},
     5,
     12,
     0,
     0,
     false,
     false},
    {"AbsentPortStopsTimerOfEarlierOpen",
     openAndClose1,
     4,
     9600,
     0,
     0,
     1,
     {"sio_open(4)", "sio_close(4)"},
     4,
     12,
     0,
     0,
     false,
     false},
    {"PortHeldElsewhere",
     [](Rig& r) {
         r.lib.addPorts({2});
         // Marks the port as taken without going through comm, so the library refuses the open.
         // The number is closed all the same, as the expected calls show.
         r.lib.ports[2].open = true;
     },
     2,
     9600,
     0,
     0,
     1,
     {"sio_open(2)", "sio_close(2)"},
     2,
     12,
     0,
     0,
     false,
     false},
    {"RefusedSettingStopsAtOnce",
     [](Rig& r) {
         r.lib.addPorts({1});
         // The port opens but its settings are refused, so flow control, DTR, RTS and the timeout
         // must not be reached, and the port is closed again.
         r.lib.ports[1].refuseIoctl = true;
     },
     1,
     9600,
     0,
     0,
     1,
     {"sio_open(1)", "sio_ioctl(1,12,3)", "sio_close(1)"},
     1,
     12,
     0,
     0,
     false,
     false},
    {"AlreadyOpenChangesNothing",
     [](Rig& r) {
         r.lib.addPorts({1, 2});
         // The second open asks for port 2 at other settings. It must answer 2 before it changes a
         // field, so the expected values are still those of port 1.
         r.comm.OpenComm(1, 9600, 0, 0);
     },
     2,
     19200,
     1,
     2,
     2,
     {},
     1,
     12,
     0,
     0,
     true,
     true},
    {"UnknownStopAndParityOnFirstOpen", [](Rig& r) { r.lib.addPorts({1}); }, 1, 9600, 2, -1, 0,
     openedAt(1, 12, 3, 100), 1, 12, 0, 0, true, true},
    {"UnknownStopAndParityKeepEarlierCodes",
     [](Rig& r) {
         r.lib.addPorts({1});
         // Stop code 4 and parity code 24 remain from this call. The next one passes 7 and 3,
         // which match no setting, so the mode is 24 + 3 + 4 = 31.
         r.comm.OpenComm(1, 43000, 1, 2);  // answers 3 but sets the codes
     },
     1, 9600, 7, 3, 0, openedAt(1, 12, 31, 100), 1, 12, 24, 4, true, true},
};

class OpenCommTest : public ::testing::TestWithParam<OpenCase> {};

TEST_P(OpenCommTest, ResultCallsAndFields) {
    const OpenCase& c = GetParam();
    Rig r;
    // A case without preparation holds nullptr here, and calling an empty std::function would
    // throw.
    if (c.before) {
        c.before(r);
    }
    // Drops the calls made by the preparation, so the comparison covers this OpenComm alone.
    r.lib.calls.clear();
    EXPECT_EQ(r.comm.OpenComm(c.port, c.rate, c.stopBit, c.parity), c.code);
    EXPECT_EQ(r.lib.calls, c.calls);
    EXPECT_EQ(r.comm.portNo(), c.portNo);
    EXPECT_EQ(r.comm.baudCode(), c.baudCode);
    EXPECT_EQ(r.comm.parityCode(), c.parityCode);
    EXPECT_EQ(r.comm.stopBitsCode(), c.stopBitsCode);
    EXPECT_EQ(r.comm.PortOpen(), c.portOpen);
    EXPECT_EQ(r.timer.enabled(), c.timerOn);
    // No outcome of OpenComm may alter the interval that InitObject set.
    EXPECT_EQ(r.timer.interval(), 50);
}

// The case name becomes part of the test name, so it must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, OpenCommTest, ::testing::ValuesIn(kOpenCases),
                         [](const auto& tc) { return std::string(tc.param.name); });

TEST(CommLifecycle, InitObjectHoldsTheTimerOffAt50ms) {
    FakeSerialLib lib;
    FakeClock clock;
    FakeTimer timer;
    // Starts the timer running at another interval, so the checks below prove that InitObject
    // itself sets both values.
    timer.setInterval(300);
    timer.setEnabled(true);
    cComm comm(lib, clock);
    comm.InitObject(&timer);
    EXPECT_FALSE(timer.enabled());
    EXPECT_EQ(timer.interval(), 50);
    EXPECT_EQ(comm.timer(), &timer);
    EXPECT_FALSE(comm.PortOpen());
    EXPECT_EQ(comm.DataLen(), 0);
    EXPECT_TRUE(lib.calls.empty());
}

TEST(CommLifecycle, CloseLeavesThePollRunningOnThePortNumber) {
    Rig r;
    r.lib.addPorts({3});
    ASSERT_EQ(r.comm.OpenComm(3, 9600, 0, 0), 0);
    r.comm.CloseComm();
    EXPECT_FALSE(r.comm.PortOpen());
    EXPECT_TRUE(r.timer.enabled());
    r.lib.calls.clear();
    // Makes the fake log reads too, so the poll shows up in the call list.
    r.lib.recordReads = true;
    r.tickAt(50);
    // The poll does not look at whether the port is open: it asks the last port number for up to
    // 1024 bytes. The read yields nothing and no burst is pending, so OnComm stays silent.
    EXPECT_EQ(r.lib.calls, Calls({"sio_read(3,1024)"}));
    EXPECT_EQ(r.onComm, 0);
}

TEST(CommLifecycle, DestructionStopsTheTimerAndClosesThePort) {
    FakeSerialLib lib;
    lib.addPorts({2});
    FakeClock clock;
    FakeTimer timer;
    // On the heap so that it can be destroyed while the library and the timer are still there to
    // be inspected.
    auto comm = std::make_unique<cComm>(lib, clock);
    comm->InitObject(&timer);
    ASSERT_EQ(comm->OpenComm(2, 9600, 0, 0), 0);
    lib.calls.clear();
    comm.reset();
    EXPECT_FALSE(timer.enabled());
    EXPECT_EQ(lib.calls, Calls({"sio_close(2)"}));
    EXPECT_FALSE(lib.ports[2].open);
}

// ---------------------------------------------------------------- GetComPortList

struct ListCase {
    const char* name;
    // Port numbers the fake library has, in any order; found lists those the scan must report, in
    // ascending order.
    std::vector<int> present;
    std::vector<std::int32_t> found;
};

class PortListTest : public ::testing::TestWithParam<ListCase> {};

TEST_P(PortListTest, ProbesOneToHundredAndClosesEach) {
    const ListCase& c = GetParam();
    Rig r;
    for (int n : c.present) {
        // Indexing the map is enough to create a port with default state.
        r.lib.ports[n];
    }
    r.lib.calls.clear();
    std::vector<std::int32_t> list(7, -1);  // made anew by the call
    EXPECT_EQ(r.comm.GetComPortList(list), static_cast<int>(c.found.size()));
    ASSERT_EQ(list.size(), 100u);
    // The list is always 100 long, with the ports found at the front and zeros behind them, so the
    // return value tells how many entries count.
    std::vector<std::int32_t> expected(100, 0);
    std::copy(c.found.begin(), c.found.end(), expected.begin());
    EXPECT_EQ(list, expected);

    Calls probes;
    // Each number is closed straight after its open, even where the open failed, so the scan holds
    // no port while it tries the next.
    for (int n = 1; n <= 100; ++n) {
        probes.push_back("sio_open(" + std::to_string(n) + ")");
        probes.push_back("sio_close(" + std::to_string(n) + ")");
    }
    EXPECT_EQ(r.lib.calls, probes);
    for (const auto& [n, port] : r.lib.ports) {
        EXPECT_FALSE(port.open) << n;
    }
    // The scan goes past the object's own state: the port number, the open flag and the timer are
    // as they were on creation.
    EXPECT_EQ(r.comm.portNo(), 1);
    EXPECT_FALSE(r.comm.PortOpen());
    EXPECT_FALSE(r.timer.enabled());
}

// The last case also has ports 0 and 101, which lie just outside the scan and must not be listed.
INSTANTIATE_TEST_SUITE_P(Cases, PortListTest,
                         ::testing::Values(ListCase{"OneThreeSeven", {7, 1, 3}, {1, 3, 7}},
                                           ListCase{"None", {}, {}},
                                           ListCase{"HundredIsLast", {100, 101, 0}, {100}}),
                         [](const auto& tc) { return std::string(tc.param.name); });

// ---------------------------------------------------------------- SendData

struct SendCase {
    const char* name;
    std::int32_t actualRate;
    // The write timeout in force while the bytes go out. The values below follow 512000 / rate,
    // rounded, with 512 as the minimum: rate 110 gives 4654.5 and so 4655, while 1200 gives 427
    // and is raised to 512.
    std::int32_t during;
};

class SendTimeoutTest : public ::testing::TestWithParam<SendCase> {};

TEST_P(SendTimeoutTest, WritesWithRateTimeoutThenRestores) {
    const SendCase& c = GetParam();
    Rig r;
    r.openPort1();
    // Changed after the open, so SendData has to ask for the rate again instead of relying on what
    // OpenComm read.
    r.lib.ports[1].actualRate = c.actualRate;
    const ByteArray frame = {0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x0A};
    EXPECT_TRUE(r.comm.SendData(frame));
    // The old timeout is read before the new one is set, otherwise there would be nothing to
    // restore after the write.
    EXPECT_EQ(r.lib.calls, Calls({"sio_GetWriteTimeouts(1)", "sio_getbaud(1)",
                                  "sio_SetWriteTimeouts(1," + std::to_string(c.during) + ")",
                                  "sio_write(1,8)", "sio_SetWriteTimeouts(1,100)"}));
    EXPECT_EQ(r.lib.ports[1].tx, frame);
    EXPECT_EQ(r.lib.ports[1].writeTimeout, 100);
    EXPECT_EQ(r.sent, std::vector<ByteArray>({frame}));
}

INSTANTIATE_TEST_SUITE_P(Rates, SendTimeoutTest,
                         ::testing::Values(SendCase{"r9600", 9600, 512}, SendCase{"r600", 600, 853},
                                           SendCase{"r50", 50, 10240}, SendCase{"r75", 75, 6827},
                                           SendCase{"r110", 110, 4655},
                                           SendCase{"r1200", 1200, 512},
                                           SendCase{"r1000", 1000, 512},
                                           SendCase{"ReadingZero", 0, 512},
                                           SendCase{"ReadingNegative", -5, 512}),
                         [](const auto& tc) { return std::string(tc.param.name); });

TEST(SendData, RestoresWhateverTimeoutWasSet) {
    Rig r;
    r.openPort1();
    // A value that OpenComm never sets, so restoring a fixed 100 would fail here.
    r.lib.ports[1].writeTimeout = 777;
    r.comm.SendData({0x55});
    EXPECT_EQ(r.lib.calls.back(), "sio_SetWriteTimeouts(1,777)");
    EXPECT_EQ(r.lib.ports[1].writeTimeout, 777);
}

TEST(SendData, ShortOrFailedWriteIsReportedAndStillAnnounced) {
    Rig r;
    r.openPort1();
    // The library takes 3 of the 8 bytes. A partial write counts as failure, and the timeout must
    // be put back even so.
    r.lib.ports[1].writeLimit = 3;
    const ByteArray frame = pattern(8);
    EXPECT_FALSE(r.comm.SendData(frame));
    EXPECT_EQ(r.lib.ports[1].writeTimeout, 100);

    r.comm.CloseComm();  // the library now refuses the write
    EXPECT_FALSE(r.comm.SendData(frame));
    // OnSend carries the whole frame both times, not just the bytes that went out, so a listener
    // cannot tell success from it.
    EXPECT_EQ(r.sent, std::vector<ByteArray>({frame, frame}));
}

// ---------------------------------------------------------------- receive poll

struct Tick {
    std::uint32_t at;   // clock reading at the tick, from the case's start
    ByteArray arrived;  // bytes waiting at the port before the tick
};

struct PollCase {
    const char* name;
    std::uint32_t start;
    std::vector<Tick> ticks;
    // At which tick OnComm came, and what GetData (called from the listener) returned.
    std::vector<std::pair<int, ByteArray>> bursts;
};

// Twenty receiving ticks at 0 to 950 ms, then six silent ones. The burst must end at tick 22: at
// 1050 ms the gap is exactly 100, at 1100 ms it is 150.
std::vector<Tick> everyTickForASecond() {
    std::vector<Tick> t;
    for (std::uint32_t i = 0; i < 20; ++i) {
        t.push_back({i * 50, {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i + 100)}});
    }
    for (std::uint32_t i = 20; i < 26; ++i) {
        t.push_back({i * 50, {}});
    }
    return t;
}

// The same bytes joined in arrival order, as one GetData must return them.
ByteArray everyTickForASecondData() {
    ByteArray d;
    for (std::uint8_t i = 0; i < 20; ++i) {
        d.push_back(i);
        d.push_back(static_cast<std::uint8_t>(i + 100));
    }
    return d;
}

// A burst ends at the first tick more than 100 ms after the last one that brought bytes; exactly
// 100 is not enough. In the wrap case the clock passes from near its maximum to 89 at the fourth
// tick, and the unsigned difference is still 150. The last case receives bytes at a clock reading
// of 0, so that value cannot stand for no time taken.
const std::vector<PollCase> kPollCases = {
    {"SilenceOnly", 1000, {{0, {}}, {50, {}}, {100, {}}, {150, {}}}, {}},
    {"ThirdTickAfterTheLastReceivingOne",
     1000,
     {{0, {}}, {50, {1, 2, 3}}, {100, {}}, {150, {}}, {200, {}}, {250, {}}, {300, {}}},
     {{4, {1, 2, 3}}}},
    {"ExactlyTheGapIsNotYetSilence", 1000, {{0, {7}}, {100, {}}, {101, {}}, {150, {}}}, {{2, {7}}}},
    {"BytesBeforeTheGapExtendTheBurst",
     1000,
     {{0, {1}}, {50, {}}, {100, {2, 3}}, {150, {}}, {200, {}}, {250, {}}, {300, {}}},
     {{5, {1, 2, 3}}}},
    {"EveryTickForASecond", 5000, everyTickForASecond(), {{22, everyTickForASecondData()}}},
    {"TwoBursts",
     1000,
     {{0, {1}}, {50, {}}, {100, {}}, {150, {}}, {200, {2, 3}}, {250, {}}, {300, {}}, {350, {}}},
     {{3, {1}}, {7, {2, 3}}}},
    {"CounterWraps",
     0xFFFFFFFFu - 60,
     {{0, {9, 8}}, {50, {}}, {100, {}}, {150, {}}, {200, {}}},
     {{3, {9, 8}}}},
    {"ReceivingTickRightAtTheWrap",
     0xFFFFFFFFu,
     {{0, {4}}, {1, {5}}, {51, {}}, {101, {}}, {102, {}}},
     {{4, {4, 5}}}},
};

class ReceivePollTest : public ::testing::TestWithParam<PollCase> {};

TEST_P(ReceivePollTest, OneOnCommPerBurstAfterTheGap) {
    const PollCase& c = GetParam();
    Rig r;
    r.openPort1();
    int tick = -1;
    std::vector<std::pair<int, ByteArray>> bursts;
    // Taking the data inside the signal empties the buffer, so the next burst starts clean. The
    // tick number is captured by reference and shows which tick raised the signal.
    QObject::connect(&r.comm, &cComm::OnComm, [&] { bursts.emplace_back(tick, r.comm.GetData()); });
    for (const Tick& t : c.ticks) {
        // Counted up before the tick fires, so the listener sees the index of the current tick,
        // starting at 0.
        ++tick;
        r.lib.feed(1, t.arrived);
        // Unsigned 32-bit addition, which wraps just as the clock does in the two wrap cases.
        r.tickAt(c.start + t.at);
    }
    EXPECT_EQ(bursts, c.bursts);
    EXPECT_EQ(r.comm.DataLen(), 0);
}

INSTANTIATE_TEST_SUITE_P(Scripts, ReceivePollTest, ::testing::ValuesIn(kPollCases),
                         [](const auto& tc) { return std::string(tc.param.name); });

TEST(ReceivePoll, BytesAfterOnCommJoinThatBurstAndStartAnother) {
    Rig r;
    r.openPort1();
    r.lib.feed(1, {1, 2});
    r.tickAt(0);
    r.tickAt(50);
    r.tickAt(100);
    r.tickAt(150);
    // The signal has come but nobody has called GetData, so the two bytes stay in the buffer and
    // the next byte is added behind them.
    ASSERT_EQ(r.onComm, 1);
    r.lib.feed(1, {3});
    r.tickAt(200);
    EXPECT_EQ(r.comm.DataLen(), 3);
    EXPECT_EQ(r.comm.GetData(), ByteArray({1, 2, 3}));
    r.tickAt(250);
    r.tickAt(300);
    // The last byte came at 200, so at 300 the gap is exactly 100 and the second signal has to
    // wait for 350.
    EXPECT_EQ(r.onComm, 1);
    r.tickAt(350);
    EXPECT_EQ(r.onComm, 2);
    // Nothing new since: DataLen is 0, so the copy is the buffer's first byte.
    EXPECT_EQ(r.comm.GetData(), ByteArray({1}));
}

TEST(ReceivePoll, GetDataWithNothingTakenGivesTheFirstByte) {
    Rig r;
    EXPECT_EQ(r.comm.GetData(), ByteArray({0}));  // nothing received since creation
    r.openPort1();
    r.lib.feed(1, {0x41, 0x42});
    r.tickAt(0);
    // Data can be taken in the middle of a burst, before OnComm. That resets the length but leaves
    // the bytes in place, which is why the second call finds 0x41 again.
    EXPECT_EQ(r.comm.GetData(), ByteArray({0x41, 0x42}));
    EXPECT_EQ(r.comm.DataLen(), 0);
    EXPECT_EQ(r.comm.GetData(), ByteArray({0x41}));
}

TEST(ReceivePoll, CloseMidBurstStillEndsTheBurst) {
    Rig r;
    r.openPort1();
    r.lib.feed(1, {5, 6});
    r.tickAt(0);
    r.comm.CloseComm();
    r.lib.feed(1, {7});  // on a closed port: never read
    const int reads = r.lib.readCalls;
    r.tickAt(50);
    r.tickAt(100);
    EXPECT_EQ(r.onComm, 0);
    r.tickAt(150);
    EXPECT_EQ(r.onComm, 1);
    // Three ticks since the close, three more reads: the poll goes on, and that is what lets the
    // burst come to its end.
    EXPECT_EQ(r.lib.readCalls, reads + 3);
    EXPECT_EQ(r.comm.GetData(), ByteArray({5, 6}));
}

TEST(ReceivePoll, FullBufferDropsWhatDoesNotFit) {
    Rig r;
    r.openPort1();
    // 100 ticks of 1024 bytes each with no pause: five times what the buffer holds.
    std::uint32_t now = 0;
    // Position in the endless pattern, carried from chunk to chunk so that the whole stream can be
    // compared with a single pattern.
    std::size_t streamed = 0;
    for (int i = 0; i < 100; ++i, now += 50) {
        r.lib.feed(1, pattern(1024, streamed));
        streamed += 1024;
        r.tickAt(now);
        ASSERT_LE(r.comm.DataLen(), cComm::DataBufSize);
    }
    EXPECT_EQ(r.onComm, 0);  // one long burst so far
    // The last bytes came at 4950 ms, so these ticks see gaps of 50, 100 and 150, and the third
    // one raises the signal.
    for (int i = 0; i < 3; ++i, now += 50) {
        r.tickAt(now);
    }
    EXPECT_EQ(r.onComm, 1);
    EXPECT_EQ(r.comm.DataLen(), cComm::DataBufSize);
    // The oldest bytes are kept: the buffer holds the start of the stream, and later bytes do not
    // overwrite it.
    EXPECT_EQ(r.comm.GetData(), pattern(cComm::DataBufSize));
    EXPECT_TRUE(r.lib.ports[1].rx.empty());  // the rest was read and dropped

    // Taking the data makes room again; the next burst starts at the front.
    r.lib.feed(1, {0xAA, 0xBB});
    for (int i = 0; i < 4; ++i, now += 50) {
        r.tickAt(now);
    }
    EXPECT_EQ(r.onComm, 2);
    EXPECT_EQ(r.comm.GetData(), ByteArray({0xAA, 0xBB}));
}

}  // namespace
