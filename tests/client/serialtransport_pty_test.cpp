// SPDX-License-Identifier: GPL-3.0-or-later
// SerialTransport on real pseudo-terminal pairs, with real time: the test plays the device on
// the master end.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <climits>
#include <fstream>
#include <string>
#include <thread>

#include "line/ports.h"
#include "line/serialtransport.h"

namespace {

// Opens a real pseudo-terminal pair for each fixture test: the test reads and writes the master
// end as the device would, while SerialTransport opens the slave by its path. The tests follow the
// transport from open through settings, reads, writes and flush to close, then cover hang-up, a
// port already held, missing permission and paths that are no serial device. Read deadlines are
// absolute times on the clock the transport shares with the test. Closing the master is how a test
// makes the device vanish.
class Pty : public ::testing::Test {
  protected:
    void SetUp() override {
        int slave = -1;
        ASSERT_EQ(::openpty(&master_, &slave, nullptr, nullptr, nullptr), 0);
        char name[PATH_MAX];
        ASSERT_EQ(::ttyname_r(slave, name, sizeof name), 0);
        path_ = name;
        // The far end keeps no handle of its own on the slave, so closing the master hangs
        // the line up for the transport.
        ::close(slave);
    }
    void TearDown() override { closeMaster(); }
    void closeMaster() {
        // The hang-up test closes the master itself and TearDown calls this again; the -1 keeps a
        // descriptor number that may have been reused from being closed twice.
        if (master_ >= 0) {
            ::close(master_);
            master_ = -1;
        }
    }
    void fromDevice(const ByteArray& b) const {
        ASSERT_EQ(::write(master_, b.data(), b.size()), static_cast<ssize_t>(b.size()));
    }
    // Returns what the first successful read brings, at most 64 bytes, rather than collecting
    // until the deadline; this suits the two-byte frame sent here.
    ByteArray atDevice(int waitMs = 1000) const {
        ByteArray got;
        const std::int64_t end = clock_.nowMs() + waitMs;
        while (clock_.nowMs() < end) {
            std::uint8_t buf[64];
            const ssize_t n = ::read(master_, buf, sizeof buf);
            if (n > 0) {
                got.insert(got.end(), buf, buf + n);
                return got;
            }
            ::usleep(2000);
        }
        return got;
    }

    SteadyClock clock_;
    int master_ = -1;
    std::string path_;
};

}  // namespace

TEST_F(Pty, SetsTheLineAndMovesBytesBothWays) {
    SerialTransport t(path_, clock_);
    std::string error;
    ASSERT_TRUE(t.open({19200, Parity::None, 2, 8}, error)) << error;
    EXPECT_TRUE(t.isOpen());
    EXPECT_TRUE(t.isPseudoTerminal());
    // Both ends of a Linux pseudo-terminal share one set of line settings, so asking the master
    // shows what the transport set on the slave.
    termios tio{};
    ASSERT_EQ(::tcgetattr(master_, &tio), 0);
    EXPECT_EQ(::cfgetospeed(&tio), B19200);
    EXPECT_NE(tio.c_cflag & CSTOPB, 0u);

    ASSERT_TRUE(t.write({0x01, 0x03}));
    EXPECT_EQ(atDevice(), (ByteArray{0x01, 0x03}));

    ByteArray in;
    // Nothing has been sent yet, so the read must run to its deadline, 50 ms from now.
    EXPECT_EQ(t.read(in, clock_.nowMs() + 50), Transport::ReadStatus::Timeout);
    fromDevice({0xAA, 0xBB});
    EXPECT_EQ(t.read(in, clock_.nowMs() + 2000), Transport::ReadStatus::Data);
    EXPECT_EQ(in, (ByteArray{0xAA, 0xBB}));

    // Bytes not yet read are gone after a flush.
    fromDevice({0x11, 0x22});
    ::usleep(20000);
    // The pause before this lets both bytes reach the input queue; a flush that ran ahead of them
    // would discard nothing and the next read would return them.
    t.flushInput();
    // Still holds AA BB from the earlier read, which would defeat the check for emptiness below.
    in.clear();
    EXPECT_EQ(t.read(in, clock_.nowMs() + 50), Transport::ReadStatus::Timeout);
    EXPECT_TRUE(in.empty());

    ASSERT_TRUE(t.setLineSettings({9600, Parity::None, 1, 8}, error)) << error;
    ASSERT_EQ(::tcgetattr(master_, &tio), 0);
    EXPECT_EQ(::cfgetospeed(&tio), B9600);
    EXPECT_EQ(tio.c_cflag & CSTOPB, 0u);
}

// Rates without a classic code (43000, 56000) are set as a number; the settings after one,
// classic or not, still take.
TEST_F(Pty, AnyRateFollowsAnyOther) {
    SerialTransport t(path_, clock_);
    std::string error;
    ASSERT_TRUE(t.open({9600, Parity::None, 1, 8}, error)) << error;
    // The order covers the switches that matter: 9600 to 56000 goes from coded to numeric, 56000
    // to 1200 goes back, and 43000 to 56000 stays numeric.
    for (const std::int32_t baud : {56000, 1200, 43000, 56000, 115200, 43000, 300}) {
        // Parity alone changing is a change a pseudo-terminal keeps nothing of.
        for (const Parity parity : {Parity::None, Parity::Even, Parity::Odd, Parity::Even}) {
            ASSERT_TRUE(t.setLineSettings({baud, parity, 2, 8}, error)) << baud << ": " << error;
            EXPECT_EQ(t.lineRate(), baud);
        }
    }
}

// Odd shows on a pseudo-terminal as PARODD alone, and goes with it when parity is turned off;
// the line is left as it was found when the port closes.
TEST_F(Pty, ParityShowsAndTheLineIsPutBackOnClose) {
    termios before{};
    // Taken before the transport opens the port, so it is the state that close has to bring back.
    ASSERT_EQ(::tcgetattr(master_, &before), 0);
    SerialTransport t(path_, clock_);
    std::string error;
    ASSERT_TRUE(t.open({4800, Parity::Odd, 1, 8}, error)) << error;
    termios tio{};
    ASSERT_EQ(::tcgetattr(master_, &tio), 0);
    EXPECT_NE(tio.c_cflag & PARODD, 0u);
    EXPECT_EQ(tio.c_iflag & INPCK, 0u);
    ASSERT_TRUE(t.setLineSettings({4800, Parity::None, 1, 8}, error)) << error;
    ASSERT_EQ(::tcgetattr(master_, &tio), 0);
    EXPECT_EQ(tio.c_cflag & PARODD, 0u);
    // With ICANON off, input is delivered as it arrives instead of being held until a line end.
    EXPECT_EQ(tio.c_lflag & ICANON, 0u);
    t.close();
    ASSERT_EQ(::tcgetattr(master_, &tio), 0);
    EXPECT_EQ(::cfgetospeed(&tio), ::cfgetospeed(&before));
    EXPECT_EQ(tio.c_lflag, before.c_lflag);
}

// Linux keeps no parity enable on a pseudo-terminal: there that counts as set.
TEST_F(Pty, ParityCountsAsSetOnAPseudoTerminal) {
    SerialTransport t(path_, clock_);
    std::string error;
    EXPECT_TRUE(t.open({9600, Parity::Even, 1, 8}, error)) << error;
    EXPECT_TRUE(t.setLineSettings({9600, Parity::Odd, 1, 8}, error)) << error;
    // Parity is none here, so the refusal comes from the three stop bits, and the message must
    // name the port.
    EXPECT_FALSE(t.setLineSettings({9600, Parity::None, 3, 8}, error));
    EXPECT_NE(error.find(path_), std::string::npos) << error;
}

TEST_F(Pty, HangUpIsLostAtOnceAndStaysSo) {
    SerialTransport t(path_, clock_);
    std::string error;
    ASSERT_TRUE(t.open({}, error)) << error;
    // While a read waits.
    std::thread far([this] {
        ::usleep(100000);
        closeMaster();
    });
    ByteArray in;
    const std::int64_t start = clock_.nowMs();
    // The deadline lies 10 s ahead and the hang-up comes after about 0.1 s, so only a read woken
    // by the hang-up passes the 5 s limit below.
    const Transport::ReadStatus first = t.read(in, start + 10000);
    // Joined before the checks: the thread changes master_, which TearDown reads later, and
    // destroying a thread still joinable would end the program.
    far.join();
    EXPECT_EQ(first, Transport::ReadStatus::Lost);
    EXPECT_LT(clock_.nowMs() - start, 5000) << "woke at the hang-up, not at the deadline";
    EXPECT_EQ(t.read(in, clock_.nowMs() + 10000), Transport::ReadStatus::Lost);
    EXPECT_FALSE(t.isOpen());
    EXPECT_FALSE(t.write({0x01}));
}

TEST_F(Pty, SecondOpenIsBusyAndNamesTheHolder) {
    SerialTransport a(path_, clock_);
    SerialTransport b(path_, clock_);
    std::string error;
    ASSERT_TRUE(a.open({}, error)) << error;
    // Both transports live in this process, so the holder named in the message is the test's own
    // pid.
    EXPECT_FALSE(b.open({}, error));
    EXPECT_NE(error.find("busy"), std::string::npos) << error;
    EXPECT_NE(error.find("pid " + std::to_string(::getpid())), std::string::npos) << error;

    const std::vector<PortEntry> held = listPorts(PortMap::fromLists({{1, path_}}, {}));
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].state, PortEntry::State::Busy);
    EXPECT_NE(held[0].detail.find(std::to_string(::getpid())), std::string::npos);

    // Releasing the first transport must free the port in the listing and let the second, refused
    // earlier, open it.
    a.close();
    EXPECT_EQ(listPorts(PortMap::fromLists({{1, path_}}, {}))[0].state, PortEntry::State::Free);
    EXPECT_TRUE(b.open({}, error)) << error;
}

// Another user without access to the device: refused before opening, with the way out.
TEST_F(Pty, PermissionDeniedTellsWhichGroupToJoin) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to act as another user";
    }
    ASSERT_EQ(::chmod(path_.c_str(), 0660), 0);
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    // Dropping root cannot be undone in this process, so a child does it and sends its result back
    // as text through the pipe.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // As nobody: no Qt, nothing but the checks before an open.
        ::close(out[0]);
        std::string error = "setuid failed";
        // The group goes first, since after setuid the process would no longer have the right to
        // change it.
        if (::setgid(65534) == 0 && ::setuid(65534) == 0) {
            SteadyClock clock;
            SerialTransport t(path_, clock);
            error = t.open({}, error) ? "opened" : error;
            std::string reason;
            // The check on its own must agree with the failed open; if not, the added word
            // "obstacle" makes the parent's last expectation fail.
            if (SerialTransport::obstacle(path_, reason) !=
                SerialTransport::Obstacle::PermissionDenied) {
                error += " | obstacle was not PermissionDenied";
            }
        }
        [[maybe_unused]] const auto n = ::write(out[1], error.data(), error.size());
        ::_exit(0);
    }
    ::close(out[1]);
    std::string said;
    char buf[512];
    ssize_t n = 0;
    // Reading ends when no write end is left open, which is why the parent closes its own copy
    // first.
    while ((n = ::read(out[0], buf, sizeof buf)) > 0) {
        said.append(buf, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_NE(said.find("permission denied"), std::string::npos) << said;
    EXPECT_NE(said.find("group"), std::string::npos) << said;
    EXPECT_NE(said.find("log in again"), std::string::npos) << said;
    EXPECT_EQ(said.find("obstacle"), std::string::npos) << said;
}

TEST(SerialTransportOpen, RefusesWhatIsNoSerialDevice) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string file = dir.path().toStdString() + "/plain";
    // The temporary stream closes at the end of this statement, so the file exists with its
    // content before the loop.
    std::ofstream(file) << "x";
    SteadyClock clock;
    struct Case {
        std::string path;
        const char* says;
    };
    // /dev/null is a character device but no terminal, so being a device file is not enough to be
    // accepted.
    const Case cases[] = {
        {"/dev/null", "not a serial device"},
        {file, "not a serial device"},
        {dir.path().toStdString(), "not a serial device"},
        {dir.path().toStdString() + "/ttyUSB9", "no such device"},
    };
    for (const Case& c : cases) {
        SerialTransport t(c.path, clock);
        std::string error;
        EXPECT_FALSE(t.open({}, error)) << c.path;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        EXPECT_NE(error.find(c.path), std::string::npos) << error;
        // The message has to stay on one line.
        EXPECT_EQ(error.find('\n'), std::string::npos);
        EXPECT_FALSE(t.isOpen());
    }
}
