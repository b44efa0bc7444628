// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <functional>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include "autodetect/cautocomm.h"
#include "protocol/codec.h"
#include "serial/ccomm.h"
#include "tests/support/fakes.h"

namespace {

using Lines = std::vector<std::string>;

// Reads five registers from 0x0000 at station 0. The last two bytes are the CRC, which
// CodecMembersMatchTheSharedCodec works out again.
const ByteArray kProbe = {0x00, 0x03, 0x00, 0x00, 0x00, 0x05, 0x84, 0x18};
// One register holding 0x00FA, or 250, and the CRC. That it holds fewer registers than kProbe asks
// for does not matter, as the scan takes whatever bytes come.
const ByteArray kReply = {0x01, 0x03, 0x02, 0x00, 0xFA, 0x38, 0x07};
const std::string kReplyHex = "01 03 02 00 FA 38 07";
// The rates of the scanner's list that the port object can open, in scan order.
const std::vector<std::int32_t> kOpeningRates = {300, 600, 1200, 2400, 4800, 9600, 19200, 38400};

std::string num(long long v) {
    return std::to_string(v);
}

// Joins state and interval, so that one log line such as "on@300" fixes both.
std::string timerState(const MessageTimer& t) {
    return std::string(t.enabled() ? "on@" : "off@") + num(t.interval());
}

// The owner's side of a scan: a port object on the fake library with its own poll timer, the
// reply timer lent to the scanner, and listeners that write what happens as lines:
// "Start(p,r)", "End(p,r,ok)", "Recv(port,rate,hex)" (port and rate read from the scanner
// inside the handler, as the window does), "AllOK", "yield", "Write(p)", "OnComm", and the
// reply timer's state ("on@10") after every tick and after every announcement.
class ScanRig {
  public:
    // Connects the listeners but hands nothing to the scanner yet; that is left to start(), so a
    // test can prepare ports, bytes and callbacks first.
    ScanRig() {
        timer1 = new FakeTimer;
        pollTimer = new FakeTimer;
        comm = new cComm(lib, clock);
        comm->InitObject(pollTimer);
        scanner = new cAutoComm(yield);

        // The window's own tick handler, connected when the window is built and thus before
        // the scanner's: during a scan it only switches the timer off.
        FakeTimer* t = timer1;
        QObject::connect(t, &MessageTimer::tick, t, [this, t] {
            if (ownerStandsAside) {
                t->setEnabled(false);
            }
        });
        // The sender is also the context object, so the connection goes when a test deletes the
        // port object.
        cComm* c = comm;
        QObject::connect(c, &cComm::OnComm, c, [this] {
            announced = true;
            line("OnComm");
        });
        // The answer is put into the fake port here, but the scan learns of it after polls have
        // read and announced it. A test that sets answer must therefore still call announce().
        lib.onWrite = [this](int port, const ByteArray&) {
            line("Write(" + num(port) + ")");
            if (!answer.empty()) {
                lib.feed(port, answer);
            }
        };
        // Passes the running number of the yield. In a first attempt, 1 is the yield before the
        // port is opened and 2 the one after the probe is written; the tests use these numbers to
        // step in at either point.
        yield.onYield = [this] {
            line("yield");
            if (duringYield) {
                duringYield(yield.count);
            }
        };

        cAutoComm* s = scanner;
        QObject::connect(s, &cAutoComm::StartDetect, s, [this](std::int32_t p, std::int32_t r) {
            event("Start", "Start(" + num(p) + "," + num(r) + ")");
        });
        QObject::connect(s, &cAutoComm::EndDetect, s,
                         [this](std::int32_t p, std::int32_t r, bool ok) {
                             event("End", "End(" + num(p) + "," + num(r) + "," + num(ok) + ")");
                         });
        // The flag must arrive as false, so that a scan ends at a reply unless the owner asks to
        // go on. The line is written before event() runs, since the callback there may delete the
        // scanner; event() gets an empty text because the line is already in the log.
        QObject::connect(s, &cAutoComm::RecvData, s, [this](ByteArray& data, bool& isContinue) {
            EXPECT_FALSE(isContinue);
            line("Recv(" + num(scanner->ComPort()) + "," + num(scanner->Baudrate()) + "," +
                 GetHEXString(data) + ")");
            if (continues > 0) {
                --continues;
                isContinue = true;
            }
            event("Recv", {});
        });
        QObject::connect(s, &cAutoComm::AllOK, s, [this] { event("AllOK", "AllOK"); });
    }

    // The scanner goes first because it works with the port object and the timer. A test may have
    // deleted some of these already; the QPointer is then null, and deleting null does nothing.
    ~ScanRig() {
        delete scanner.data();
        delete comm.data();
        delete pollTimer.data();
        delete timer1.data();
    }

    void start(const ByteArray& probe = kProbe) {
        // A temporary: the scanner must keep its own copy.
        scanner->InitComm(comm, timer1, ByteArray(probe));
        scanner->StartAutoDetect();
    }

    // One tick of the reply timer as the message loop delivers it.
    void tick() {
        FakeTimer* t = timer1;
        // A deleted timer or a fire() that returns false leaves "(no tick)" in the log, so a tick
        // that was expected but did not happen makes the comparison fail.
        if (!t || !t->fire()) {
            line("(no tick)");
            return;
        }
        // Asked again because the handlers that ran inside fire() may have deleted the timer.
        if (timer1) {
            line(timerState(*timer1));
        }
    }
    void runToEnd() {
        // The bound keeps a scan that does not end from hanging the tests. The longest scan
        // without replies here takes 33 ticks: 16 for the eight rates of port 1, one for 56000, 15
        // for the other ports and one for the end.
        for (int i = 0; i < 1000 && timer1 && timer1->enabled(); ++i) {
            tick();
        }
    }

    // Bytes arrive and the next poll reads them (only while the port is open).
    void receive(int port, const ByteArray& bytes) {
        lib.feed(port, bytes);
        pollTimer->fire();
    }
    // Polls 50 ms apart until the port object announces the burst it has read.
    void announce() {
        // Cleared first so that an earlier announcement does not count. Five polls cover 250 ms;
        // if none announces anything, the missing "OnComm" shows in the log.
        announced = false;
        for (int i = 0; i < 5 && !announced; ++i) {
            clock.advance(50);
            pollTimer->fire();
        }
        if (announced && timer1) {
            line(timerState(*timer1));
        }
    }
    // The owner had the port open and read bytes just before it started the scan.
    void bytesBeforeScan(int port, const ByteArray& bytes) {
        lib.addPorts({port});
        // The bytes are read into the port object's own buffer. They outlast the closing of the
        // port by InitComm, which is how the scenarios get an announcement that no attempt has
        // caused.
        comm->OpenComm(port, 9600, 0, 0);
        receive(port, bytes);
    }

    void line(const std::string& s) { log.push_back(s); }
    void event(const std::string& name, const std::string& text) {
        if (!text.empty()) {
            line(text);
        }
        // Called last, after the line is in the log, because the callback may delete the scanner
        // whose signal is being handled.
        if (onEvent) {
            onEvent(name);
        }
    }
    // Deletes the scanner and notes how many library calls had been made by then.
    void releaseScanner() {
        delete scanner.data();
        // Counted after the deletion, so calls made by the destructor itself are not held against
        // the scanner.
        callsAtRelease = lib.calls.size();
    }

    // The objects made in the constructor use these three by reference; the destructor deletes
    // them in its body, before the members go.
    FakeSerialLib lib;
    FakeClock clock;
    FakeYield yield;
    // QPointers, because tests delete these objects in the middle of a step and then ask whether
    // they are still there.
    QPointer<FakeTimer> timer1;
    QPointer<FakeTimer> pollTimer;
    QPointer<cComm> comm;
    QPointer<cAutoComm> scanner;

    Lines log;
    bool ownerStandsAside = true;
    bool announced = false;
    int continues = 0;  // replies after which the owner asks to go on
    ByteArray answer;   // fed back after every write when not empty
    std::function<void(int yieldNo)> duringYield;
    std::function<void(const std::string& event)> onEvent;
    std::size_t callsAtRelease = 0;
};

Lines cat(std::initializer_list<Lines> parts) {
    Lines all;
    for (const Lines& p : parts) {
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}
std::string startLine(int p, int r) {
    return "Start(" + num(p) + "," + num(r) + ")";
}
// The flag is printed as a number, so a failed attempt reads "End(1,300,0)".
std::string endLine(int p, int r, bool ok) {
    return "End(" + num(p) + "," + num(r) + "," + num(ok) + ")";
}
std::string recvLine(int p, int r, const std::string& hex = kReplyHex) {
    return "Recv(" + num(p) + "," + num(r) + "," + hex + ")";
}
// An attempt whose port does not open, ended by the common ending.
Lines notOpened(int p, int r) {
    // One tick in all. There is no second yield, because that one follows the write; the 10 ms let
    // the next attempt follow almost at once.
    return {startLine(p, r), "yield", endLine(p, r, false), "on@10"};
}
Lines notOpened(int fromPort, int toPort, int r) {
    Lines all;
    for (int p = fromPort; p <= toPort; ++p) {
        all = cat({all, notOpened(p, r)});
    }
    return all;
}
// An attempt that opened its port and wrote the probe; its reply window is running.
Lines probed(int p, int r, int window) {
    // The first tick of an attempt. The window is in milliseconds and depends on the probe's
    // length and the rate.
    return {startLine(p, r), "yield", "Write(" + num(p) + ")", "yield", "on@" + num(window)};
}
// The second tick of an attempt: nothing was announced in time, so it fails and the next one is
// due in 10 ms.
Lines windowRanOut(int p, int r) {
    return {endLine(p, r, false), "on@10"};
}

// ---- creation, InitComm, StartAutoDetect, the codec members ----

TEST(cAutoCommCreation, FieldsAndRateList) {
    FakeYield yield;
    cAutoComm scanner(yield);
    EXPECT_EQ(scanner.baudList(), (std::vector<std::int32_t>{300, 600, 1200, 2400, 4800, 9600,
                                                             19200, 38400, 56000, 57600, 115200}));
    EXPECT_EQ(scanner.detectState(), 0);
    EXPECT_EQ(scanner.ComPort(), 0);
    EXPECT_EQ(scanner.baudPos(), 0);
    EXPECT_EQ(scanner.Baudrate(), 300);

    // Null pointers are accepted. The position goes to -1, before the first rate, and the rate
    // then reads 0; the first attempt moves on to position 0, which is 300.
    scanner.InitComm(nullptr, nullptr, kProbe);
    EXPECT_EQ(scanner.baudPos(), -1);
    EXPECT_EQ(scanner.Baudrate(), 0);
}

TEST(cAutoCommCreation, CodecMembersMatchTheSharedCodec) {
    FakeYield yield;
    const cAutoComm scanner(yield);
    // The separators at both ends must not add bytes: six come out.
    const ByteArray six = scanner.GetByteArrForHexString(" 00 03 00 00 00 05 ", " ");
    ASSERT_EQ(six, ByteArray(kProbe.begin(), kProbe.begin() + 6));
    ByteArray frame = six;
    frame.resize(8);
    scanner.GetCRC(frame, 6, frame[6], frame[7]);
    EXPECT_EQ(frame, kProbe);
    EXPECT_TRUE(scanner.CheckCRC(kProbe, 8));
    // The right CRC with its two bytes swapped must fail.
    EXPECT_FALSE(scanner.CheckCRC({0x00, 0x03, 0x00, 0x00, 0x00, 0x05, 0x18, 0x84}, 8));
    // A Modbus CRC starts at 0xFFFF, so two FF bytes are the matching CRC of an empty message.
    // They must be refused all the same.
    EXPECT_FALSE(scanner.CheckCRC({0xFF, 0xFF}, 2));
    EXPECT_EQ(scanner.GetHEXString(kReply), kReplyHex);
}

struct InitCase {
    const char* name;
    bool withComm;
    bool withTimer;
    // googletest finds this by argument lookup and prints the name in place of the raw bytes of
    // the struct.
    friend void PrintTo(const InitCase& c, std::ostream* os) { *os << c.name; }
};

class InitCommSteps : public ::testing::TestWithParam<InitCase> {
  protected:
    ScanRig r;
};

// Every step is carried out on its own, whatever was not given.
TEST_P(InitCommSteps, EachStepCarriedOut) {
    const InitCase& c = GetParam();
    r.lib.addPorts({2});
    // Port open and timer running at 50 ms: each effect of InitComm then shows as a change from
    // this state, and each step left out shows as no change.
    r.comm->OpenComm(2, 9600, 0, 0);
    r.timer1->setInterval(50);
    r.timer1->setEnabled(true);

    r.scanner->InitComm(c.withComm ? r.comm.data() : nullptr,
                        c.withTimer ? r.timer1.data() : nullptr, kProbe);
    // Without a port object to work on, InitComm leaves the port open. State, port and rate
    // position are reset in all four cases.
    EXPECT_EQ(r.lib.ports[2].open, !c.withComm);
    EXPECT_EQ(r.comm->PortOpen(), !c.withComm);
    EXPECT_EQ(timerState(*r.timer1), c.withTimer ? "off@300" : "on@50");
    EXPECT_EQ(r.scanner->detectState(), 0);
    EXPECT_EQ(r.scanner->ComPort(), 0);
    EXPECT_EQ(r.scanner->baudPos(), -1);

    r.scanner->StartAutoDetect();
    // StartAutoDetect switches the timer on at the 300 ms set by InitComm, and moves to state 1
    // even when no timer was given.
    EXPECT_EQ(timerState(*r.timer1), c.withTimer ? "on@300" : "on@50");
    EXPECT_EQ(r.scanner->detectState(), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, InitCommSteps,
                         ::testing::Values(InitCase{"Both", true, true},
                                           InitCase{"NoPortObject", false, true},
                                           InitCase{"NoTimer", true, false},
                                           InitCase{"Neither", false, false}),
                         [](const auto& tc) { return std::string(tc.param.name); });

class Scan : public ::testing::Test {
  protected:
    ScanRig r;
};

TEST_F(Scan, TickInStateZeroOnlySwitchesTheTimerOff) {
    // With the owner's handler passive, the "off" in the log can come from the scanner alone.
    r.ownerStandsAside = false;
    r.scanner->InitComm(r.comm, r.timer1, kProbe);
    r.timer1->setEnabled(true);
    const Lines callsBefore(r.lib.calls);
    r.tick();
    EXPECT_EQ(r.log, Lines{"off@300"});
    EXPECT_EQ(r.lib.calls, callsBefore);
    EXPECT_EQ(r.scanner->detectState(), 0);
}

// ---- whole scans ----

TEST_F(Scan, NoPortOpens) {
    r.start();
    EXPECT_EQ(timerState(*r.timer1), "on@300");
    r.runToEnd();
    // A port that does not open is tried at the first rate and no other. AllOK also ends a scan
    // that found nothing; the timer then still has the 10 ms of the last attempt, where a scan
    // ended by a reply leaves 300.
    EXPECT_EQ(r.log, cat({notOpened(1, 16, 300), {"AllOK", "off@10"}}));
    // One past the last port, since the closing tick has already stepped on.
    EXPECT_EQ(r.scanner->ComPort(), 17);

    // InitComm closes the port object's port; each attempt closes the previous port number,
    // and every failed open closes the port it tried.
    Lines expected{"sio_close(1)"};
    for (int p = 1; p <= 16; ++p) {
        // The port object stands at number 1 before anything is opened, so the first attempt
        // closes port 1 rather than 0.
        expected.push_back("sio_close(" + num(p == 1 ? 1 : p - 1) + ")");
        expected.push_back("sio_open(" + num(p) + ")");
        expected.push_back("sio_close(" + num(p) + ")");
    }
    EXPECT_EQ(r.lib.calls, expected);
}

struct WindowCase {
    const char* name;
    ByteArray probe;
    // The values used below fit bytes * 45000 / rate with a minimum of 100 ms: 8 bytes at 300 give
    // 1200, while at 4800 the result of 75 is raised to 100.
    std::vector<int> windows;  // per rate of kOpeningRates
    friend void PrintTo(const WindowCase& c, std::ostream* os) { *os << c.name; }
};

class PortNeverAnswers : public ::testing::TestWithParam<WindowCase> {
  protected:
    ScanRig r;
};

TEST_P(PortNeverAnswers, EightWindowsThen56000FailsAndThePortEnds) {
    const WindowCase& c = GetParam();
    r.lib.addPorts({1});
    r.start(c.probe);
    r.runToEnd();

    Lines expected;
    for (std::size_t i = 0; i < kOpeningRates.size(); ++i) {
        expected = cat({expected, probed(1, kOpeningRates[i], c.windows[i]),
                        windowRanOut(1, kOpeningRates[i])});
    }
    // The failure at 56000 ends port 1, and each later port begins again at 300.
    expected = cat({expected, notOpened(1, 56000), notOpened(2, 16, 300), {"AllOK", "off@10"}});
    EXPECT_EQ(r.log, expected);

    // The probe must have gone out once, whole, for each of the eight rates that open.
    ByteArray written;
    for (std::size_t i = 0; i < kOpeningRates.size(); ++i) {
        written.insert(written.end(), c.probe.begin(), c.probe.end());
    }
    EXPECT_EQ(r.lib.ports[1].tx, written);
    // 56000 is refused before any open; 57600 and 115200 are never tried.
    EXPECT_EQ(r.lib.count("sio_open(1)"), 8);
    // One ioctl for each successful open, so the line is set up anew for every attempt.
    EXPECT_EQ(r.lib.count("sio_ioctl(1,"), 8);
    for (const std::string& call : r.lib.calls) {
        if (call.rfind("sio_ioctl(", 0) == 0) {
            EXPECT_EQ(call.substr(call.size() - 3), ",3)") << call;  // 8 data bits, N, 1
        }
    }
}

// ByteArray(15, 0x55) needs its parentheses: they ask for 15 equal bytes, where braces would make
// a list of two.
INSTANTIATE_TEST_SUITE_P(
    Cases, PortNeverAnswers,
    ::testing::Values(
        WindowCase{"ProbeOf8Bytes", kProbe, {1200, 600, 300, 150, 100, 100, 100, 100}},
        // 562.5 at 1200 rounds to the even 562; 140.625 at 4800 to 141.
        WindowCase{
            "ProbeOf15Bytes", ByteArray(15, 0x55), {2250, 1125, 562, 281, 141, 100, 100, 100}},
        WindowCase{"ProbeOf1Byte", {0x00}, {150, 100, 100, 100, 100, 100, 100, 100}}),
    [](const auto& tc) { return std::string(tc.param.name); });

struct BytesCase {
    const char* name;
    ByteArray bytes;
    friend void PrintTo(const BytesCase& c, std::ostream* os) { *os << c.name; }
};

class AnyBytesEndTheScan : public ::testing::TestWithParam<BytesCase> {
  protected:
    ScanRig r;
};

// The first tick opens port 1 and writes the probe, the polls read the bytes and announce them,
// and the second tick hands them over. Neither a right CRC nor a difference from the probe is
// asked for.
TEST_P(AnyBytesEndTheScan, ReplyAtPort1At300) {
    const ByteArray& bytes = GetParam().bytes;
    r.lib.addPorts({1});
    r.start();
    r.tick();
    r.receive(1, bytes);
    r.announce();
    r.tick();
    // The announcement replaces the running 1200 ms window with 300 ms, and the reply is handed
    // over at the tick that follows.
    EXPECT_EQ(r.log, cat({probed(1, 300, 1200),
                          {"OnComm", "on@300", recvLine(1, 300, GetHEXString(bytes)),
                           endLine(1, 300, true), "AllOK", "off@300"}}));
    // Port closed and buffer emptied, but the scanner still gives the port and rate of the reply,
    // so the owner can read them after AllOK.
    EXPECT_FALSE(r.lib.ports[1].open);
    EXPECT_FALSE(r.comm->PortOpen());
    EXPECT_EQ(r.comm->DataLen(), 0);
    EXPECT_EQ(r.scanner->ComPort(), 1);
    EXPECT_EQ(r.scanner->Baudrate(), 300);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AnyBytesEndTheScan,
    ::testing::Values(BytesCase{"ValidReply", kReply}, BytesCase{"OneByte", {0x42}},
                      BytesCase{"BadCrc", {0x01, 0x03, 0x02, 0x00, 0xFA, 0x38, 0x08}},
                      BytesCase{"EchoOfTheProbe", kProbe}),
    [](const auto& tc) { return std::string(tc.param.name); });

// ---- scenarios: announcements at every point of the state machine, and going on ----

struct Scenario {
    const char* name;
    // Drives a fresh rig through its steps; the log is compared once it returns. Checks inside it
    // are for what the log does not show, such as the state.
    std::function<void(ScanRig&)> run;
    Lines expected;
    friend void PrintTo(const Scenario& c, std::ostream* os) { *os << c.name; }
};

class ScanScenario : public ::testing::TestWithParam<Scenario> {
  protected:
    ScanRig r;
};

TEST_P(ScanScenario, Events) {
    GetParam().run(r);
    EXPECT_EQ(r.log, GetParam().expected);
}

// The states as these cases show them: 1 when the next attempt is due, 2 while a reply window
// runs, 3 when bytes are announced and wait for the tick.
const std::vector<Scenario> kScenarios = {
    // The rest of the tick overwrites the announcement's state 3 and 300 ms.
    {"AnnouncedInFirstYieldPortOpens",
     [](ScanRig& r) {
         r.bytesBeforeScan(5, kReply);
         r.lib.addPorts({1});
         r.duringYield = [&r](int n) {
             if (n == 1) {
                 r.announce();
             }
         };
         r.start();
         r.tick();
         // The state is 2 and not 3, so the next tick takes the attempt as unanswered although
         // bytes had been announced.
         EXPECT_EQ(r.scanner->detectState(), 2);
         r.tick();
     },
     {startLine(1, 300), "yield", "OnComm", "on@300", "Write(1)", "yield", "on@1200",
      endLine(1, 300, false), "on@10"}},
    {"AnnouncedInFirstYieldPortFails",
     [](ScanRig& r) {
         r.bytesBeforeScan(5, kReply);
         // Port 1 is not added here, so the open after the yield fails. The announcement must not
         // stop the scan from moving on to port 2.
         r.duringYield = [&r](int n) {
             if (n == 1) {
                 r.announce();
             }
         };
         r.start();
         r.tick();
         EXPECT_EQ(r.scanner->detectState(), 1);
         r.tick();
     },
     cat({{startLine(1, 300), "yield", "OnComm", "on@300", endLine(1, 300, false), "on@10"},
          notOpened(2, 300)})},
    {"AnnouncedInSecondYield",
     [](ScanRig& r) {
         r.lib.addPorts({1});
         r.duringYield = [&r](int n) {
             // The second yield comes after the write, so this plays a reply that arrives before
             // the window has been started.
             if (n == 2) {
                 r.receive(1, kReply);
                 r.announce();
             }
         };
         r.start();
         r.tick();
         EXPECT_EQ(r.scanner->detectState(), 2);
         r.tick();
         EXPECT_EQ(r.comm->DataLen(), 7);  // left in the port object's buffer
     },
     {startLine(1, 300), "yield", "Write(1)", "yield", "OnComm", "on@300", "on@1200",
      endLine(1, 300, false), "on@10"}},
    // Late bytes go with the attempt that is current when they are taken.
    {"LateBytesWhileNextAttemptIsDue",
     [](ScanRig& r) {
         r.lib.addPorts({1});
         r.start();
         r.tick();
         // The bytes are read but not yet announced when the window's tick comes, so the attempt
         // has already ended as failed when they are reported at 300.
         r.receive(1, kReply);
         r.tick();
         r.announce();
         r.tick();
     },
     cat({probed(1, 300, 1200),
          windowRanOut(1, 300),
          {"OnComm", "on@300", recvLine(1, 300), endLine(1, 300, true), "AllOK", "off@300"}})},
    {"LateBytesInTheNextAttempt",
     [](ScanRig& r) {
         r.lib.addPorts({1});
         r.start();
         r.tick();
         r.receive(1, kReply);
         r.tick();
         // This tick starts the attempt at 600, so the reply to the probe sent at 300 is reported
         // as found at 600.
         r.tick();
         r.announce();
         r.tick();
     },
     cat({probed(1, 300, 1200),
          windowRanOut(1, 300),
          probed(1, 600, 600),
          {"OnComm", "on@300", recvLine(1, 600), endLine(1, 600, true), "AllOK", "off@300"}})},
    // Bytes from before the scan, announced before the first attempt: no rate yet.
    {"AnnouncedBeforeTheFirstAttempt",
     [](ScanRig& r) {
         // Port 5 was opened by the owner and not by the scan, so port and rate are both reported
         // as 0.
         r.bytesBeforeScan(5, kReply);
         r.start();
         r.announce();
         r.tick();
     },
     {"OnComm", "on@300", recvLine(0, 0), endLine(0, 0, true), "AllOK", "off@300"}},
    {"AnnouncedBeforeTheFirstAttemptThenGoOn",
     [](ScanRig& r) {
         r.bytesBeforeScan(5, kReply);
         r.lib.addPorts({1});
         // Going on from here starts at port 1 and 300, the place where the scan would have begun
         // without the early bytes.
         r.continues = 1;
         r.start();
         r.announce();
         r.tick();
         r.tick();
     },
     cat({{"OnComm", "on@300", recvLine(0, 0), endLine(0, 0, true), "on@10"},
          probed(1, 300, 1200)})},
    {"GoOnOnceWithTheNextRate",
     [](ScanRig& r) {
         r.lib.addPorts({1});
         // The first reply is declined and the scan moves to 600; the second finds the counter at
         // 0 and ends the scan. The answer is fed at both writes.
         r.continues = 1;
         r.answer = kReply;
         r.start();
         r.tick();
         r.announce();
         r.tick();
         r.tick();
         r.announce();
         r.tick();
     },
     cat({probed(1, 300, 1200),
          {"OnComm", "on@300", recvLine(1, 300), endLine(1, 300, true), "on@10"},
          probed(1, 600, 600),
          {"OnComm", "on@300", recvLine(1, 600), endLine(1, 600, true), "AllOK", "off@300"}})},
    {"GoOnAtEveryReply",
     [](ScanRig& r) {
         r.lib.addPorts({1});
         // More than the eight replies that can come, so the owner goes on at every one and the
         // scan runs to the last port.
         r.continues = 1000;
         r.answer = kReply;
         r.start();
         for (int i = 0; i < 1000 && r.timer1->enabled(); ++i) {
             r.tick();
             // Bytes can be waiting when a probe has gone out, which is state 2. The scanner is
             // tested first, since the handlers of a tick could have removed it.
             if (r.scanner && r.scanner->detectState() == 2) {
                 r.announce();
             }
         }
     },
     [] {
         const std::vector<int> windows = {1200, 600, 300, 150, 100, 100, 100, 100};
         Lines all;
         for (std::size_t i = 0; i < kOpeningRates.size(); ++i) {
             const int rate = kOpeningRates[i];
             all = cat({all,
                        probed(1, rate, windows[i]),
                        {"OnComm", "on@300", recvLine(1, rate), endLine(1, rate, true), "on@10"}});
         }
         return cat({all, notOpened(1, 56000), notOpened(2, 16, 300), {"AllOK", "off@10"}});
     }()},
    // Bytes of the 38400 attempt announced after 56000 failed: BaudPos already marks the port's
    // end, so they are reported at the list's last rate, and going on moves to the next port.
    {"LateBytesAfterThePortsLastAttemptThenGoOn",
     [](ScanRig& r) {
         r.lib.addPorts({1});
         r.continues = 1;
         r.start();
         // Two ticks for each of the seven rates from 300 to 19200; the single tick after the loop
         // opens the port at 38400.
         for (int i = 0; i < 7 * 2; ++i) {
             r.tick();
         }
         r.tick();
         // The expected lines begin with the end of the 38400 window; what came before is covered
         // by other tests.
         r.log.clear();
         r.receive(1, kReply);
         r.tick();
         r.tick();
         r.announce();
         r.tick();
         r.tick();
     },
     cat({windowRanOut(1, 38400),
          notOpened(1, 56000),
          {"OnComm", "on@300", recvLine(1, 115200), endLine(1, 115200, true), "on@10"},
          notOpened(2, 300)})},
};

INSTANTIATE_TEST_SUITE_P(Cases, ScanScenario, ::testing::ValuesIn(kScenarios),
                         [](const auto& tc) { return std::string(tc.param.name); });

// ---- releasing the scanner or what it borrows in the middle of a step ----

class Releasing : public ::testing::TestWithParam<Scenario> {
  protected:
    ScanRig r;
};

TEST_P(Releasing, NothingIsTouchedAfterwards) {
    // The comparison also shows the timer's state after the release: a scanner that went on too
    // far would leave it switched on or with another interval.
    GetParam().run(r);
    EXPECT_EQ(r.log, GetParam().expected);
}

// Releases the scanner when the named event reaches the owner.
void releaseAt(ScanRig& r, const std::string& name) {
    // The name is copied because this function has returned long before the event comes. The
    // deletion happens inside the scanner's own signal, the hardest moment for it.
    r.onEvent = [&r, name](const std::string& e) {
        if (e == name) {
            r.releaseScanner();
        }
    };
}

// Needs a releaseScanner() before it, as that sets the count to compare with.
void expectNoCallsSinceRelease(const ScanRig& r) {
    EXPECT_EQ(r.lib.calls.size(), r.callsAtRelease);
    EXPECT_FALSE(r.scanner);
}

const std::vector<Scenario> kReleases = {
    // The window's way: detach at once inside AllOK, destroy later.
    {"DetachAndDeleteLaterInAllOKAfterReply",
     [](ScanRig& r) {
         r.onEvent = [&r](const std::string& e) {
             if (e == "AllOK") {
                 // detach() has to cut the scanner off by itself, because deleteLater() leaves it
                 // alive until the deferred deletion is delivered below.
                 r.scanner->detach();
                 r.scanner->deleteLater();
             }
         };
         r.lib.addPorts({1});
         r.start();
         r.tick();
         r.receive(1, kReply);
         r.announce();
         r.tick();
         ASSERT_TRUE(r.scanner);
         // Detached already: neither a tick nor an announcement reaches it.
         r.timer1->setEnabled(true);
         // The owner's handler switches the timer off again; no "Start" may follow in the log.
         r.tick();
         r.bytesBeforeScan(1, kReply);
         // An attached scanner would answer this with "on@300"; here the timer must stay off.
         r.announce();
         // The tests run no event loop, so the deferred deletion has to be delivered by hand.
         QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
         EXPECT_FALSE(r.scanner);
         EXPECT_EQ(timerState(*r.timer1), "off@300");
     },
     cat({probed(1, 300, 1200),
          {"OnComm", "on@300", recvLine(1, 300), endLine(1, 300, true), "AllOK", "off@300",
           "off@300", "OnComm", "off@300"}})},
    {"DetachAndDeleteLaterInAllOKAfterLastPort",
     [](ScanRig& r) {
         // The same release, reached by running out of ports instead of by a reply.
         r.onEvent = [&r](const std::string& e) {
             if (e == "AllOK") {
                 r.scanner->detach();
                 r.scanner->deleteLater();
             }
         };
         r.start();
         r.runToEnd();
         QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
         // Delivers whatever else may be queued, so a late call into the deleted scanner would
         // come out here.
         QCoreApplication::processEvents();
         EXPECT_FALSE(r.scanner);
         EXPECT_EQ(timerState(*r.timer1), "off@10");
     },
     cat({notOpened(1, 16, 300), {"AllOK", "off@10"}})},
    {"DeleteInAllOK",
     [](ScanRig& r) {
         releaseAt(r, "AllOK");
         r.lib.addPorts({1});
         r.start();
         r.tick();
         r.receive(1, kReply);
         r.announce();
         r.tick();
         expectNoCallsSinceRelease(r);
     },
     cat({probed(1, 300, 1200),
          {"OnComm", "on@300", recvLine(1, 300), endLine(1, 300, true), "AllOK", "off@300"}})},
    {"DeleteInStartDetect",
     [](ScanRig& r) {
         // No yield and no open may follow the signal. The timer stays at "off@300", as the
         // owner's handler left it.
         releaseAt(r, "Start");
         r.lib.addPorts({1});
         r.start();
         r.tick();
         expectNoCallsSinceRelease(r);
     },
     {startLine(1, 300), "off@300"}},
    {"DeleteInEndDetectOfAPortThatDidNotOpen",
     [](ScanRig& r) {
         // The timer stays off here, where a living scanner would have gone on to "on@10" after
         // the signal.
         releaseAt(r, "End");
         r.start();
         r.tick();
         expectNoCallsSinceRelease(r);
     },
     {startLine(1, 300), "yield", endLine(1, 300, false), "off@300"}},
    {"DeleteInEndDetectAfterTheWindow",
     [](ScanRig& r) {
         // After a window has run out, the timer is set for the next attempt before EndDetect is
         // sent. A deletion in the handler therefore finds it already on at 10 ms, unlike in the
         // case above.
         releaseAt(r, "End");
         r.lib.addPorts({1});
         r.start();
         r.tick();
         r.tick();
         expectNoCallsSinceRelease(r);
         r.tick();  // the owner's timer still runs; only the owner's handler is left
     },
     cat({probed(1, 300, 1200), {endLine(1, 300, false), "on@10", "off@10"}})},
    {"DeleteInRecvData",
     [](ScanRig& r) {
         // Neither EndDetect nor AllOK may follow, as both would come from a deleted object.
         releaseAt(r, "Recv");
         r.lib.addPorts({1});
         r.start();
         r.tick();
         r.receive(1, kReply);
         r.announce();
         r.tick();
         expectNoCallsSinceRelease(r);
     },
     cat({probed(1, 300, 1200), {"OnComm", "on@300", recvLine(1, 300), "off@300"}})},
    {"DeleteInEndDetectAfterAReply",
     [](ScanRig& r) {
         releaseAt(r, "End");
         r.continues = 1;  // would go on: the release must stop it
         r.lib.addPorts({1});
         r.start();
         r.tick();
         r.receive(1, kReply);
         r.announce();
         r.tick();
         expectNoCallsSinceRelease(r);
     },
     cat({probed(1, 300, 1200),
          {"OnComm", "on@300", recvLine(1, 300), endLine(1, 300, true), "off@300"}})},
    {"DeleteInFirstYield",
     [](ScanRig& r) {
         // The deletion comes between StartDetect and the opening, so the log must show no write.
         r.duringYield = [&r](int n) {
             if (n == 1) {
                 r.releaseScanner();
             }
         };
         r.lib.addPorts({1});
         r.start();
         r.tick();
         expectNoCallsSinceRelease(r);
     },
     {startLine(1, 300), "yield", "off@300"}},
    {"DeleteInSecondYield",
     [](ScanRig& r) {
         // The probe is out by now. What must not follow is the start of the reply window, so the
         // timer stays at "off@300" and not at "on@1200".
         r.duringYield = [&r](int n) {
             if (n == 2) {
                 r.releaseScanner();
             }
         };
         r.lib.addPorts({1});
         r.start();
         r.tick();
         expectNoCallsSinceRelease(r);
     },
     {startLine(1, 300), "yield", "Write(1)", "yield", "off@300"}},
    {"DetachInSecondYield",
     [](ScanRig& r) {
         // The scanner lives on here, so its state can be looked at: a detached one must not enter
         // the reply window.
         r.duringYield = [&r](int n) {
             if (n == 2) {
                 r.scanner->detach();
             }
         };
         r.lib.addPorts({1});
         r.start();
         r.tick();
         EXPECT_NE(r.scanner->detectState(), 2);
     },
     {startLine(1, 300), "yield", "Write(1)", "yield", "off@300"}},
    {"DeletePortObjectInFirstYield",
     [](ScanRig& r) {
         r.duringYield = [&r](int n) {
             if (n == 1) {
                 delete r.comm.data();
                 // The scanner is not the one released here, so the count is taken by hand, after
                 // the port object's destructor has run.
                 r.callsAtRelease = r.lib.calls.size();
             }
         };
         r.lib.addPorts({1});
         r.start();
         r.tick();
         EXPECT_EQ(r.lib.calls.size(), r.callsAtRelease);
         // With the port object gone, the attempt must stop before it opens anything.
         EXPECT_EQ(r.lib.count("sio_open"), 0);
     },
     {startLine(1, 300), "yield", "off@300"}},
    {"DeletePortObjectInSecondYield",
     [](ScanRig& r) {
         r.duringYield = [&r](int n) {
             if (n == 2) {
                 delete r.comm.data();
                 r.callsAtRelease = r.lib.calls.size();
             }
         };
         r.lib.addPorts({1});
         r.start();
         r.tick();
         EXPECT_EQ(r.lib.calls.size(), r.callsAtRelease);
         // Without a port object no reply can come, so the scanner must not settle down to wait
         // for one.
         EXPECT_NE(r.scanner->detectState(), 2);
     },
     {startLine(1, 300), "yield", "Write(1)", "yield", "off@300"}},
    {"DeleteTimerInFirstYield",
     [](ScanRig& r) {
         r.duringYield = [&r](int n) {
             if (n == 1) {
                 // The deletion happens inside the timer's own tick. tick() then finds the timer
                 // gone and writes no state, which is why the expected log ends with the yield.
                 delete r.timer1.data();
                 r.callsAtRelease = r.lib.calls.size();
             }
         };
         r.lib.addPorts({1});
         r.start();
         r.tick();
         EXPECT_EQ(r.lib.calls.size(), r.callsAtRelease);
         EXPECT_EQ(r.lib.count("sio_open"), 0);
     },
     {startLine(1, 300), "yield"}},
    {"DeleteTimerInSecondYield",
     [](ScanRig& r) {
         // The probe has been written, but there is no timer left to measure the window.
         r.duringYield = [&r](int n) {
             if (n == 2) {
                 delete r.timer1.data();
                 r.callsAtRelease = r.lib.calls.size();
             }
         };
         r.lib.addPorts({1});
         r.start();
         r.tick();
         EXPECT_EQ(r.lib.calls.size(), r.callsAtRelease);
         // An announcement now finds no timer to restart.
         r.receive(1, kReply);
         r.announce();
         // The announcement still reaches the scanner and moves it to state 3; with no timer, no
         // tick follows to hand the bytes over.
         EXPECT_EQ(r.scanner->detectState(), 3);
     },
     {startLine(1, 300), "yield", "Write(1)", "yield", "OnComm"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, Releasing, ::testing::ValuesIn(kReleases),
                         [](const auto& tc) { return std::string(tc.param.name); });

}  // namespace
