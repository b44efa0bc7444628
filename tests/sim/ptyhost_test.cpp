// SPDX-License-Identifier: GPL-3.0-or-later
// The host on a real pseudo-terminal, with real time: the tool's side is opened with plain termios.

#include "sim/ptyhost.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QElapsedTimer>

#include "sim/ttyline.h"
#include "tests/sim/frames.h"

namespace {

// The tool's end, as a serial program uses it: settings saved at open and restored at close.
class ToolPort {
  public:
    // The settings are read before set() can change them, so that close() has the originals to put
    // back. O_NONBLOCK keeps a read without data from stalling the event loop. A failed open
    // leaves fd_ at -1, which isOpen() reports.
    explicit ToolPort(const QString& path) {
        fd_ = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd_ >= 0) {
            tcgetattr(fd_, &saved_);
        }
    }
    ~ToolPort() { close(); }
    ToolPort(const ToolPort&) = delete;
    ToolPort& operator=(const ToolPort&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    // Starts from the device's current settings, so flags from an earlier call must be cleared by
    // hand: cfmakeraw() drops PARENB and sets eight data bits but leaves PARODD, CSTOPB and INPCK
    // alone. Without the two masks, a port going from 8O1 to 8E1 would keep its odd flag.
    bool set(speed_t speed, tcflag_t cflag = 0, tcflag_t iflag = 0) {
        termios t{};
        tcgetattr(fd_, &t);
        cfmakeraw(&t);
        t.c_cflag &= ~static_cast<tcflag_t>(PARODD | CSTOPB);
        t.c_iflag &= ~static_cast<tcflag_t>(INPCK);
        t.c_cflag |= CLOCAL | CREAD | cflag;
        t.c_iflag |= iflag;
        t.c_cc[VMIN] = 0;
        t.c_cc[VTIME] = 0;
        cfsetispeed(&t, speed);
        cfsetospeed(&t, speed);
        return tcsetattr(fd_, TCSANOW, &t) == 0;
    }

    // An ASSERT leaves just the function it stands in, so a short write is recorded as a failure
    // here while the calling test goes on.
    void send(const ByteArray& bytes) {
        ASSERT_EQ(::write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // Runs the event loop until the line has been quiet for quietMs after a byte, or timeoutMs
    // in all. Each read is one chunk with its arrival time.
    struct Chunk {
        qint64 ms;
        ByteArray bytes;
    };
    // The host was made on this thread, so its events run when processEvents() is called. A turn
    // serves the host first and then looks at the tool's end with a short poll(), so that neither
    // side can block the other.
    std::vector<Chunk> chunks(int timeoutMs, int quietMs = 100) {
        std::vector<Chunk> got;
        QElapsedTimer clock;
        clock.start();
        qint64 last = -1;
        // The quiet limit counts once a first byte has set last. With 1500 and 100, a reply whose
        // final byte comes at 60 ms ends the wait at about 160, while silence takes the full 1500.
        // Equal values, as in collect(800, 800), listen for the whole time.
        while (clock.elapsed() < timeoutMs && (last < 0 || clock.elapsed() - last < quietMs)) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 2) > 0 && (p.revents & POLLIN) != 0) {
                std::uint8_t buf[256];
                const ssize_t n = ::read(fd_, buf, sizeof buf);
                if (n > 0) {
                    last = clock.elapsed();
                    got.push_back({last, ByteArray(buf, buf + n)});
                }
            }
        }
        return got;
    }
    std::string collect(int timeoutMs, int quietMs = 100) {
        ByteArray all;
        for (const auto& c : chunks(timeoutMs, quietMs)) {
            all.insert(all.end(), c.bytes.begin(), c.bytes.end());
        }
        return hexOf(all);
    }
    std::string ask(const std::string& request, int timeoutMs = 1500) {
        send(framed(request));
        return collect(timeoutMs);
    }

    // The settings go back while the descriptor is still open. Setting fd_ to -1 makes a second
    // call do nothing, so a test may close early and the destructor still run.
    void close() {
        if (fd_ >= 0) {
            tcsetattr(fd_, TCSANOW, &saved_);
            ::close(fd_);
            fd_ = -1;
        }
    }

  private:
    int fd_ = -1;
    termios saved_{};
};

void pump(int ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        ::usleep(1000);
    }
}

// Without drift the temperature stays at the default 25.0, sent as 250 tenths, 0x00FA, so that
// replies can be compared byte for byte.
ModuleConfig steady() {
    ModuleConfig c;
    c.drift = 0.0;
    return c;
}

// SetUp() brings up a host with the steady module; a test that needs another configuration calls
// start() again, which destroys the first host. A ToolPort must therefore be opened after the last
// start(). The log is not cleared.
class PtyHostTest : public ::testing::Test {
  protected:
    void SetUp() override { start(steady()); }
    void start(const ModuleConfig& c) {
        host = std::make_unique<PtyHost>(c);
        QObject::connect(host.get(), &PtyHost::traffic,
                         [this](const SimTraffic& t) { log.push_back(formatTraffic(t)); });
        ASSERT_TRUE(host->openPty()) << host->errorString().toStdString();
        ASSERT_FALSE(host->devicePath().isEmpty());
    }
    // Looks through the whole log since SetUp(), so a match does not tell which request caused it.
    bool logged(const std::string& part) const {
        return std::any_of(log.begin(), log.end(),
                           [&](const std::string& l) { return l.find(part) != std::string::npos; });
    }

    std::unique_ptr<PtyHost> host;
    std::vector<std::string> log;
};

TEST_F(PtyHostTest, AnswersAReadAtItsOwnRate) {
    ToolPort tool(host->devicePath());
    ASSERT_TRUE(tool.isOpen());
    ASSERT_TRUE(tool.set(B9600));
    EXPECT_EQ(tool.ask("01 03 00 00 00 01"), "01 03 02 00 FA 38 07");
    EXPECT_TRUE(logged("RX 01 03 00 00 00 01 84 0A"));
    EXPECT_TRUE(logged("TX 01 03 02 00 FA 38 07  read 0x0000"));
    ASSERT_TRUE(host->toolLine());
    EXPECT_EQ(*host->toolLine(), SimLineSettings{});
}

struct ToolSetting {
    speed_t speed;
    tcflag_t cflag;
    tcflag_t iflag;
    const char* seen;  // as the log names it
};

// The settings differ from the module's 9600 8N1 in one point each: rate, odd parity, even parity,
// stop bits. One port passes through them in turn.
TEST_F(PtyHostTest, SilentAtAnyOtherLineSetting) {
    ToolPort tool(host->devicePath());
    for (const ToolSetting& s : {ToolSetting{B19200, 0, 0, "19200 8N1"},
                                 ToolSetting{B9600, PARENB | PARODD, 0, "9600 8O1"},
                                 ToolSetting{B9600, PARENB, INPCK, "9600 8E1"},  // as libmodbus
                                 ToolSetting{B9600, CSTOPB, 0, "9600 8N2"}}) {
        ASSERT_TRUE(tool.set(s.speed, s.cflag, s.iflag));
        EXPECT_EQ(tool.ask("01 03 00 00 00 01", 400), "") << s.seen;
        EXPECT_TRUE(logged(std::string("ignored: tool at ") + s.seen + ", module at 9600 8N1"));
    }
}

// With PARENB dropped, PARODD and INPCK are what is left to tell the parities apart. A module set
// to even therefore has to accept a line that shows neither flag as well as one with INPCK, but
// not one with PARODD.
TEST_F(PtyHostTest, EvenParityWithoutInpckIsTakenAsEven) {
    ModuleConfig c = steady();
    c.parity = SimParity::Even;
    start(c);
    ToolPort tool(host->devicePath());
    // The pseudo-terminal drops PARENB; a tool that sets no INPCK (QSerialPort) still gets on.
    for (const ToolSetting& s : {ToolSetting{B9600, PARENB, 0, "QSerialPort"},
                                 ToolSetting{B9600, PARENB, INPCK, "libmodbus"}}) {
        ASSERT_TRUE(tool.set(s.speed, s.cflag, s.iflag));
        EXPECT_EQ(tool.ask("01 03 00 00 00 01"), "01 03 02 00 FA 38 07") << s.seen;
    }
    ASSERT_TRUE(tool.set(B9600, PARENB | PARODD));
    EXPECT_EQ(tool.ask("01 03 00 00 00 01", 400), "");
}

TEST_F(PtyHostTest, ReadsACustomRateTheToolSet) {
    ModuleConfig c = steady();
    c.baudIndex = 8;  // 43000, no classic termios code
    start(c);
    ToolPort tool(host->devicePath());
    // ToolPort::set() takes a termios code and 43000 has none, so the rate goes through
    // setTtyLine(). The try at 38400, the nearest classic rate, shows that a near rate is not
    // enough.
    ASSERT_TRUE(
        setTtyLine(tool.fd(), SimLineSettings{43000, 8, SimParity::None, SimStopBits::One}));
    EXPECT_EQ(tool.ask("01 03 00 00 00 01"), "01 03 02 00 FA 38 07");
    ASSERT_TRUE(tool.set(B38400));
    EXPECT_EQ(tool.ask("01 03 00 00 00 01", 400), "");
}

// The reply falls due about 300 ms after the request, when the first tool is gone. If it were
// written anyway, it would wait in the terminal's queue and reach the second tool as an answer it
// had not asked for.
TEST_F(PtyHostTest, AReplyDueAfterTheToolClosedIsNotLeftForTheNext) {
    Faults f;
    f.delayMs = 300;
    host->setFaults(f);
    {
        ToolPort first(host->devicePath());
        ASSERT_TRUE(first.set(B9600));
        first.send(framed("01 03 00 00 00 01"));
        pump(50);
    }  // closed, its settings restored, before the reply is due
    pump(500);
    EXPECT_TRUE(logged("not delivered"));
    ToolPort second(host->devicePath());
    ASSERT_TRUE(second.set(B9600));
    EXPECT_EQ(second.collect(200), "");
    host->setFaults({});
    // Register 1 gives 00 01 and not the temperature's 00 FA, so a late first reply could not pass
    // for this one.
    EXPECT_EQ(second.ask("01 03 00 01 00 01"), framedHex("01 03 02 00 01"));
}

TEST_F(PtyHostTest, SplitReplyArrivesInTwoBursts) {
    Faults f;
    f.splitGapMs = 300;
    host->setFaults(f);
    ToolPort tool(host->devicePath());
    ASSERT_TRUE(tool.set(B9600));
    tool.send(framed("01 03 00 00 00 01"));
    // The quiet limit of 600 ms has to be longer than the 300 ms gap, or chunks() would stop after
    // the first burst.
    const auto got = tool.chunks(3000, 600);
    ASSERT_EQ(got.size(), 2U);
    EXPECT_EQ(hexOf(got[0].bytes), "01 03 02");
    EXPECT_EQ(hexOf(got[1].bytes), "00 FA 38 07");
    EXPECT_GE(got[1].ms - got[0].ms, 250);
}

TEST_F(PtyHostTest, APauseLongerThanTheGapEndsTheFrame) {
    ModuleConfig c = steady();
    c.baudIndex = 0;  // 300 Bd: 3.5 characters are 117 ms
    start(c);
    host->setLineTiming(false);
    ToolPort tool(host->devicePath());
    ASSERT_TRUE(tool.set(B300));
    const ByteArray read = framed("01 03 00 00 00 01");
    // Three bytes, then five. A pause of 20 ms is under the 117 ms limit and keeps them one frame;
    // 400 ms is over it, so the parts no longer make a frame and go unanswered.
    const ByteArray head(read.begin(), read.begin() + 3);
    const ByteArray tail(read.begin() + 3, read.end());
    tool.send(head);
    pump(20);
    tool.send(tail);
    EXPECT_EQ(tool.collect(1500), "01 03 02 00 FA 38 07");
    tool.send(head);
    pump(400);
    tool.send(tail);
    EXPECT_EQ(tool.collect(600), "");
    EXPECT_TRUE(logged("ignored: bad CRC"));
    // Four bytes of an unknown function end at the silence after them.
    EXPECT_EQ(tool.ask("01 11"), framedHex("01 91 01"));
}

// The new station and rate are stored first and wait for the restart, 55 AA written to 0x0025. Its
// echo still comes from station 1 at 9600; after it, station 7 is silent at 9600 and answers at
// 2400.
TEST_F(PtyHostTest, RestartMovesTheModuleToItsNewSettings) {
    ToolPort tool(host->devicePath());
    ASSERT_TRUE(tool.set(B9600));
    EXPECT_EQ(tool.ask("01 06 00 01 00 07"), framedHex("01 06 00 01 00 07"));
    EXPECT_EQ(tool.ask("01 06 00 03 00 03"), framedHex("01 06 00 03 00 03"));  // 2400
    EXPECT_EQ(tool.ask("01 06 00 25 55 AA"), "01 06 00 25 55 AA 27 2E");
    EXPECT_EQ(tool.ask("07 03 00 00 00 01", 400), "");
    ASSERT_TRUE(tool.set(B2400));
    EXPECT_EQ(tool.ask("07 03 00 00 00 01"), framedHex("07 03 02 00 FA"));
}

TEST_F(PtyHostTest, ResetWithinTwoSecondsOfAPowerCycle) {
    ToolPort tool(host->devicePath());
    ASSERT_TRUE(tool.set(B9600));
    host->powerCycle();
    EXPECT_EQ(tool.ask("01 06 01 09 12 34"), "01 06 01 09 12 34 55 43");
}

TEST_F(PtyHostTest, AutoSendArrivesUnasked) {
    ToolPort tool(host->devicePath());
    ASSERT_TRUE(tool.set(B9600));
    EXPECT_EQ(tool.ask("01 06 00 0F 00 01"), framedHex("01 06 00 0F 00 01"));  // 0.1 s
    // Not sent with ask(): frames now come about every 100 ms, which is also ask()'s quiet limit,
    // so where it stopped would be a matter of chance.
    tool.send(framed("01 06 00 0E 00 01"));
    const std::string got = tool.collect(800, 800);
    const std::string frame = "01 03 02 00 FA 38 07";
    std::size_t count = 0;
    for (auto at = got.find(frame); at != std::string::npos; at = got.find(frame, at + 1)) {
        ++count;
    }
    EXPECT_GE(count, 3U) << got;
    EXPECT_TRUE(logged("auto-send"));
}

TEST_F(PtyHostTest, UnaskedNoiseReachesTheTool) {
    Faults f;
    f.noiseEveryMs = 40;
    host->setFaults(f);
    ToolPort tool(host->devicePath());
    ASSERT_TRUE(tool.set(B9600));
    EXPECT_FALSE(tool.collect(1000, 1000).empty());
    EXPECT_TRUE(logged("noise"));
}

TEST_F(PtyHostTest, ClosingHangsUpTheToolsEnd) {
    ToolPort tool(host->devicePath());
    ASSERT_TRUE(tool.set(B9600));
    host->close();
    EXPECT_FALSE(host->isOpen());
    EXPECT_TRUE(host->devicePath().isEmpty());
    pollfd p{tool.fd(), POLLIN, 0};
    // poll() reports a hang-up even when just POLLIN was asked for. The read after it may give end
    // of file or an error, so both are accepted.
    ASSERT_EQ(::poll(&p, 1, 1000), 1);
    EXPECT_NE(p.revents & (POLLHUP | POLLERR), 0);
    std::uint8_t b = 0;
    EXPECT_LE(::read(tool.fd(), &b, 1), 0);
}

}  // namespace

// A served device is set to the module's own settings, and set again when they change.
TEST(PtyHostDevice, ServesAnExistingSerialDevice) {
    // Here the test holds the master end and plays the tool, while the host opens the slave by its
    // path like a serial device. grantpt() and unlockpt() have to come before the slave is opened.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const QString slave = QString::fromLocal8Bit(ptsname(master));
    ToolPort line(slave);  // a second opening, only to watch the device's settings
    ASSERT_TRUE(line.isOpen());

    PtyHost host(steady());
    ASSERT_TRUE(host.openDevice(slave)) << host.errorString().toStdString();
    EXPECT_EQ(host.devicePath(), slave);
    EXPECT_FALSE(host.toolLine());
    ASSERT_TRUE(readTtyLine(line.fd()));
    // Settings belong to the terminal and not to a descriptor, so the watching port sees what the
    // host set.
    EXPECT_EQ(readTtyLine(line.fd())->line, SimLineSettings{});

    // Reads until 300 ms after sending, or up to 1000 ms while nothing has come. The time runs
    // from the request, not from the last byte.
    auto ask = [&](const std::string& request) {
        const ByteArray f = framed(request);
        EXPECT_EQ(::write(master, f.data(), f.size()), static_cast<ssize_t>(f.size()));
        ByteArray got;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 1000 && (got.empty() || clock.elapsed() < 300)) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            // The master is a blocking descriptor, so without poll() a read with no data would
            // stall the host as well.
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, 2) > 0) {
                std::uint8_t buf[64];
                const ssize_t n = ::read(master, buf, sizeof buf);
                if (n > 0) {
                    got.insert(got.end(), buf, buf + n);
                }
            }
        }
        return hexOf(got);
    };
    EXPECT_EQ(ask("01 03 00 00 00 01"), "01 03 02 00 FA 38 07");
    EXPECT_EQ(ask("01 06 00 03 00 03"), framedHex("01 06 00 03 00 03"));
    EXPECT_EQ(ask("01 06 00 25 55 AA"), "01 06 00 25 55 AA 27 2E");
    EXPECT_EQ(readTtyLine(line.fd())->line.baud, 2400U);

    host.close();
    line.close();
    ::close(master);
}

TEST_F(PtyHostTest, FirstByteOfAReplyComesAsSoonAsItHasCrossed) {
    ModuleConfig c = steady();
    c.baudIndex = 0;  // 300 Bd: a character is 33 ms, the 7-byte reply 233 ms
    start(c);
    ToolPort tool(host->devicePath());
    ASSERT_TRUE(tool.set(B300));
    tool.send(framed("01 03 00 00 00 01"));
    const auto got = tool.chunks(3000, 400);
    // A loaded machine may hand the rest over in more than one read; the first byte comes alone.
    ASSERT_GE(got.size(), 2U);
    EXPECT_EQ(hexOf(got[0].bytes), "01");
    ByteArray rest;
    for (std::size_t i = 1; i < got.size(); ++i) {
        rest.insert(rest.end(), got[i].bytes.begin(), got[i].bytes.end());
    }
    EXPECT_EQ(hexOf(rest), "03 02 00 FA 38 07");
    // Six further characters take about 200 ms; 150 leaves slack for a late first read.
    EXPECT_GE(got.back().ms - got[0].ms, 150);
    // The log shows the reply as one frame.
    EXPECT_TRUE(logged("TX 01 03 02 00 FA 38 07  read 0x0000"));
}

// The hardware IDs repeat the stations, so a reply shows who sent it. Both modules answer station
// 0 together: the tool receives seven bytes, as many as one reply has, but they match neither
// frame and fail the CRC.
TEST_F(PtyHostTest, ModulesOnOneLineAnswerTheirStationsAndCollideAtStationZero) {
    ModuleConfig c = steady();
    c.address = 3;
    c.hardwareId = 0x0303;
    start(c);
    c.address = 9;
    c.hardwareId = 0x0909;
    host->addModule(c);
    ToolPort tool(host->devicePath());
    ASSERT_TRUE(tool.set(B9600));
    EXPECT_EQ(tool.ask("03 03 00 21 00 01"), framedHex("03 03 02 03 03"));
    EXPECT_EQ(tool.ask("09 03 00 21 00 01"), framedHex("09 03 02 09 09"));
    const std::string both = tool.ask("00 03 00 21 00 01");
    EXPECT_EQ(both.size(), framedHex("03 03 02 03 03").size()) << both;
    EXPECT_NE(both, framedHex("03 03 02 03 03"));
    EXPECT_NE(both, framedHex("09 03 02 09 09"));
    EXPECT_FALSE(CheckCRC(GetByteArrForHexString(both, " "), 7)) << both;
    EXPECT_TRUE(logged("collides with station 9"));
}

// The first module sits at station 7 and 19200, so an answer from station 1 at 9600 with ID 0x1002
// must come from its replacement.
TEST_F(PtyHostTest, NewModuleTakesThePlaceOfTheFirst) {
    ModuleConfig c = steady();
    c.address = 7;
    c.baudIndex = 6;  // 19200
    start(c);
    ModuleConfig fresh;
    fresh.hardwareId = 0x1002;
    host->replaceModule(fresh);
    ToolPort tool(host->devicePath());
    ASSERT_TRUE(tool.set(B9600));
    EXPECT_EQ(tool.ask("01 03 00 21 00 01"), framedHex("01 03 02 10 02"));
}

// The write's echo looks normal; reading back is what shows the old 0. The pair on register 4
// shows that other registers still take writes.
TEST_F(PtyHostTest, StuckRegisterEchoesWritesAndKeepsItsValue) {
    Faults f;
    f.stuckRegister = 0x0007;
    host->setFaults(f);
    ToolPort tool(host->devicePath());
    ASSERT_TRUE(tool.set(B9600));
    EXPECT_EQ(tool.ask("01 06 00 07 00 10"), framedHex("01 06 00 07 00 10"));
    EXPECT_EQ(tool.ask("01 03 00 07 00 01"), framedHex("01 03 02 00 00"));
    EXPECT_EQ(tool.ask("01 06 00 04 00 05"), framedHex("01 06 00 04 00 05"));
    EXPECT_EQ(tool.ask("01 03 00 04 00 01"), framedHex("01 03 02 00 05"));
}
