// SPDX-License-Identifier: GPL-3.0-or-later
// The serial library on real pseudo-terminal pairs, with real time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <climits>
#include <ctime>
#include <string>
#include <vector>

#include "line/portmap.h"
#include "line/ttyrate.h"
#include "platform/tickcounter.h"
#include "platform/timer.h"
#include "serial/baudtable.h"
#include "serial/ccomm.h"
#include "serial/qtseriallib.h"

namespace {

// Drives the serial library and the cComm port object over a kernel pseudo-terminal, with the test
// playing the device on the master end. The fixture opens a new pair for each test, maps the
// slave's path to port 1 and keeps its own slave descriptor, so the settings the library makes can
// be read back independently of it. Some tests call QtSerialLib directly; others go through
// LiveComm and let the Qt event loop run while they wait for OnComm. The complaint counter is
// global because a Qt message handler is a plain function without state; SetUp clears it and
// TearDown checks it.
int g_complaints = 0;
QtMessageHandler g_previous = nullptr;

// Counts warnings, critical and fatal messages, then passes each message on. The two harmless
// types are named one by one because Qt's enum values do not rise with severity: QtInfoMsg comes
// after QtFatalMsg.
void countComplaints(QtMsgType type, const QMessageLogContext& ctx, const QString& msg) {
    if (type != QtDebugMsg && type != QtInfoMsg) {
        ++g_complaints;
    }
    // The handler is already active before SetUp has stored the previous one, so a message in that
    // gap during the first test would find a null pointer here.
    if (g_previous) {
        g_previous(type, ctx, msg);
    }
}

// CPU time of the whole process, all threads together. It stands still while the process sleeps,
// which is how a busy loop is told from waiting.
double cpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// A pseudo-terminal pair: the tool opens the slave by its path, the test plays the device on
// the master. Every test must stay quiet: no Qt warnings at all.
class PtyTest : public ::testing::Test {
  protected:
    // The slave descriptor stays open for the whole test, so the library closing its own
    // descriptor neither hangs up the line nor ends access to the settings.
    void SetUp() override {
        ASSERT_EQ(::openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
        char name[PATH_MAX];
        ASSERT_EQ(::ttyname_r(slave_, name, sizeof name), 0);
        slavePath_ = name;
        g_complaints = 0;
        g_previous = qInstallMessageHandler(countComplaints);
    }
    // Runs after the test's local objects are destroyed, so warnings from their destructors count
    // too. gtest also calls it when SetUp failed, hence the checks for descriptors that were never
    // opened.
    void TearDown() override {
        qInstallMessageHandler(g_previous);
        EXPECT_EQ(g_complaints, 0) << "the library must fail quietly";
        closeMaster();
        if (slave_ >= 0) {
            ::close(slave_);
        }
    }
    // Can be called twice: a test may hang up early and TearDown calls again. The -1 prevents a
    // second close of a number that may since belong to another file.
    void closeMaster() {
        if (master_ >= 0) {
            ::close(master_);
            master_ = -1;
        }
    }
    PortMap slaveAsPort1() const { return PortMap::fromLists({{1, slavePath_}}, {}); }

    // A failed ASSERT returns from this helper alone; the test goes on and fails further at its
    // own checks. A short write counts as a failure.
    void writeMaster(const ByteArray& b) const {
        ASSERT_EQ(::write(master_, b.data(), b.size()), static_cast<ssize_t>(b.size()));
    }
    // What the tool wrote, waiting up to timeoutMs for n bytes.
    ByteArray readMaster(std::size_t n, int timeoutMs = 3000) const {
        ByteArray got;
        QElapsedTimer t;
        t.start();
        while (got.size() < n && t.elapsed() < timeoutMs) {
            // Polling in slices of 50 ms lets the loop look at its deadline again. On timeout the
            // bytes so far are returned, and one read may bring more than n, so callers compare
            // the whole content.
            pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, 50) > 0 && (p.revents & POLLIN)) {
                std::uint8_t buf[4096];
                const ssize_t r = ::read(master_, buf, sizeof buf);
                if (r > 0) {
                    got.insert(got.end(), buf, buf + r);
                }
            }
        }
        return got;
    }
    // Terminal settings belong to the device, not to a descriptor, so the fixture's own slave
    // shows what the library set through another open.
    termios slaveTermios() const {
        termios t{};
        EXPECT_EQ(::tcgetattr(slave_, &t), 0);
        return t;
    }
    std::uint32_t slaveRate() const {
        std::uint32_t rate = 0;
        EXPECT_TRUE(ttyReadRate(slave_, rate));
        return rate;
    }

    int master_ = -1;
    int slave_ = -1;
    std::string slavePath_;
};

// The port object as the window uses it: real timer, real clock.
struct LiveComm {
    // Connects the counter before any port is opened, so no announcement is missed. The lambda
    // holds this object's address, so the object has to stay where it is.
    explicit LiveComm(PortMap map) : lib(std::move(map)) {
        comm.InitObject(&timer);
        QObject::connect(&comm, &cComm::OnComm, [this] { ++onComm; });
    }
    // The order matters: comm is built from lib and ticks, so they come first. Destruction runs
    // backwards, so comm goes while the library, clock and timer still exist.
    QtSerialLib lib;
    QtTickCounter ticks;
    QtMessageTimer timer;
    cComm comm{lib, ticks};
    int onComm = 0;
};

// Whether this kernel keeps PARENB on a pseudo-terminal at all (Linux drops or refuses it:
// a pty has no line to carry parity).
bool ptyKeepsParity() {
    int m = -1;
    int s = -1;
    if (::openpty(&m, &s, nullptr, nullptr, nullptr) != 0) {
        return false;
    }
    termios t{};
    ::tcgetattr(s, &t);
    // tcsetattr reports success if any one of the changes took effect, so reading the flags back
    // is what gives the answer.
    t.c_cflag |= PARENB;
    ::tcsetattr(s, TCSANOW, &t);
    ::tcgetattr(s, &t);
    ::close(s);
    ::close(m);
    return (t.c_cflag & PARENB) != 0;
}

// The three numbers are OpenComm's arguments and the flags are the termios bits expected from
// them. Stop code 1 gives two stop bits; parity 1 is odd and 2 is even.
struct LineCase {
    const char* name;
    int rate, stopBit, parity;
    bool parenb, parodd, cstopb;
};

class PtyLineSettings : public PtyTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(PtyLineSettings, OpenCommSetsTheSlaveTermios) {
    const LineCase& c = GetParam();
    LiveComm live(slaveAsPort1());
    ASSERT_EQ(live.comm.OpenComm(1, c.rate, c.stopBit, c.parity), 0);
    EXPECT_TRUE(live.comm.PortOpen());
    const termios t = slaveTermios();
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    // PARENB is expected only where the kernel keeps it, but PARODD is checked regardless. For
    // 19200 8O1 on a kernel that drops PARENB, the odd bit alone shows that parity arrived.
    EXPECT_EQ((t.c_cflag & PARENB) != 0, c.parenb && ptyKeepsParity());
    EXPECT_EQ((t.c_cflag & PARODD) != 0, c.parodd);
    EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.cstopb);
    EXPECT_EQ((t.c_cflag & CRTSCTS) != 0, false);
    // With software flow control on, the bytes 0x11 and 0x13 inside a binary frame would be taken
    // as start and stop characters.
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF), 0u);
    EXPECT_EQ(slaveRate(), static_cast<std::uint32_t>(c.rate));
    EXPECT_EQ(live.lib.sio_getbaud(1), c.rate);
    std::int32_t timeout = 0;
    // The test sets no timeout itself, so 100 ms is what a port has straight after OpenComm.
    EXPECT_EQ(live.lib.sio_GetWriteTimeouts(1, timeout), 0);
    EXPECT_EQ(timeout, 100);
}

INSTANTIATE_TEST_SUITE_P(Cases, PtyLineSettings,
                         ::testing::Values(LineCase{"r9600_8N1", 9600, 0, 0, false, false, false},
                                           LineCase{"r7200_8E2", 7200, 1, 2, true, false, true},
                                           LineCase{"r19200_8O1", 19200, 0, 1, true, true, false}),
                         [](const auto& tc) { return std::string(tc.param.name); });

TEST_F(PtyTest, EveryRateOfTheTableIsSetOnTheDevice) {
    QtSerialLib lib(slaveAsPort1());
    ASSERT_EQ(lib.sio_open(1), 0);
    for (int code = 0; code < 20; ++code) {
        const std::int32_t rate = BaudRateOfCode(code);
        // Mode 3 is 8N1 throughout, so only the rate changes. It is checked on the device and in
        // the library's own answer.
        ASSERT_EQ(lib.sio_ioctl(1, code, 3), 0) << rate;
        EXPECT_EQ(slaveRate(), static_cast<std::uint32_t>(rate));
        EXPECT_EQ(lib.sio_getbaud(1), rate);
    }
    // The fallback for a Qt that cannot set a custom rate: set on the handle directly.
    for (std::uint32_t rate : {7200u, 1800u, 250000u, 9600u}) {
        EXPECT_TRUE(ttySetRate(slave_, rate)) << rate;
        EXPECT_EQ(slaveRate(), rate);
    }
    EXPECT_NE(lib.sio_ioctl(1, 20, 3), 0);   // no such code
    EXPECT_NE(lib.sio_ioctl(1, 12, 40), 0);  // mark parity is not offered
    EXPECT_EQ(lib.sio_close(1), 0);
}

TEST_F(PtyTest, LineModeBitsReachTheDeviceInAnyOrder) {
    QtSerialLib lib(slaveAsPort1());
    ASSERT_EQ(lib.sio_open(1), 0);
    // The modes add up: 3 for eight data bits, 4 for a second stop bit, 8 for odd or 24 for even
    // parity. So 15 is 3 + 4 + 8, and 31 is 3 + 4 + 24.
    struct Step {
        int mode;
        bool parodd, cstopb;
    };
    // odd+2 stop, even, none, odd, even+2 stop, none+1 stop
    for (const Step& st : {Step{15, true, true}, Step{27, false, false}, Step{3, false, false},
                           Step{11, true, false}, Step{31, false, true}, Step{3, false, false}}) {
        // All steps run on one open port, so a bit left over from the step before shows up: going
        // from 15 to 27 must clear both PARODD and CSTOPB.
        ASSERT_EQ(lib.sio_ioctl(1, 11, st.mode), 0) << st.mode;
        const termios t = slaveTermios();
        EXPECT_EQ((t.c_cflag & PARODD) != 0, st.parodd) << st.mode;
        EXPECT_EQ((t.c_cflag & CSTOPB) != 0, st.cstopb) << st.mode;
        EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8)) << st.mode;
        EXPECT_EQ(slaveRate(), 7200u) << st.mode;
    }
}

// Turning parity off straight after odd: QSerialPort leaves PARODD behind, and on a
// pseudo-terminal that bit alone is all that shows, so none must not read back as odd.
TEST_F(PtyTest, NoParityStraightAfterOddLeavesNoOddBit) {
    QtSerialLib lib(slaveAsPort1());
    ASSERT_EQ(lib.sio_open(1), 0);
    // The second round starts from a port that has already been through the change, so clearing
    // the bit must work more than once.
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(lib.sio_ioctl(1, 11, 11), 0);  // 8O1
        EXPECT_NE(slaveTermios().c_cflag & PARODD, 0u) << round;
        ASSERT_EQ(lib.sio_ioctl(1, 11, 3), 0);  // 8N1
        EXPECT_EQ(slaveTermios().c_cflag & PARODD, 0u) << round;
    }
}

TEST_F(PtyTest, WrittenFrameArrivesAtTheMaster) {
    LiveComm live(slaveAsPort1());
    ASSERT_EQ(live.comm.OpenComm(1, 9600, 0, 0), 0);
    const ByteArray frame = {0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x0A};
    std::vector<ByteArray> sent;
    QObject::connect(&live.comm, &cComm::OnSend, [&](const ByteArray& b) { sent.push_back(b); });
    EXPECT_TRUE(live.comm.SendData(frame));
    // The frame ends in 0x0A, which a terminal with output processing would send as 0x0D 0x0A.
    // Equality therefore also shows that the line is raw.
    EXPECT_EQ(readMaster(frame.size()), frame);
    // No event loop has run since SendData, so OnSend must have come from inside that call, once
    // and with the whole frame.
    EXPECT_EQ(sent, std::vector<ByteArray>({frame}));
}

TEST_F(PtyTest, TwoBurstsCloseTogetherGiveOneOnComm) {
    LiveComm live(slaveAsPort1());
    ASSERT_EQ(live.comm.OpenComm(1, 9600, 0, 0), 0);
    const ByteArray first = {0x01, 0x03, 0x02};
    const ByteArray second = {0x00, 0xFA, 0x38, 0x07};
    writeMaster(first);
    // Fires inside the qWaitFor below. The 30 ms pause must not end the burst, or OnComm would
    // come with three of the seven bytes.
    QTimer::singleShot(30, Qt::PreciseTimer, [&] { writeMaster(second); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return live.onComm >= 1; }, 5000));
    QTest::qWait(400);  // no second announcement for the same burst
    EXPECT_EQ(live.onComm, 1);
    ByteArray both = first;
    both.insert(both.end(), second.begin(), second.end());
    EXPECT_EQ(live.comm.GetData(), both);
}

TEST_F(PtyTest, ReadNeverWaitsAndSeesBytesWithoutTheEventLoop) {
    QtSerialLib lib(slaveAsPort1());
    ASSERT_EQ(lib.sio_open(1), 0);
    std::uint8_t buf[1024];
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < 20; ++i) {
        // Zero means nothing has arrived, as opposed to a negative error. Twenty such reads within
        // 500 ms leave less than 25 ms for each on average.
        EXPECT_EQ(lib.sio_read(1, buf, sizeof buf), 0);
    }
    EXPECT_LT(t.elapsed(), 500);

    writeMaster({'x', 'y', 'z'});
    ByteArray got;
    t.restart();
    while (got.size() < 3 && t.elapsed() < 3000) {
        const int n = lib.sio_read(1, buf, sizeof buf);
        // Must come before the insert: a negative count would make an invalid range from buf.
        ASSERT_GE(n, 0);
        got.insert(got.end(), buf, buf + n);
    }
    EXPECT_EQ(got, ByteArray({'x', 'y', 'z'}));
}

TEST_F(PtyTest, WriteWaitsAtMostTheWriteTimeout) {
    QtSerialLib lib(slaveAsPort1());
    ASSERT_EQ(lib.sio_open(1), 0);
    ASSERT_EQ(lib.sio_SetWriteTimeouts(1, 200), 0);
    // Nobody reads the master: the pty takes far less than this.
    const ByteArray big(4 * 1024 * 1024, 0x55);
    QElapsedTimer t;
    t.start();
    const int n = lib.sio_write(1, big.data(), static_cast<int>(big.size()));
    const qint64 took = t.elapsed();
    // The result is the part the device accepted, so a timeout gives a short count and not an
    // error. The time limits are loose around the 200 ms setting to allow for timer precision and
    // a busy machine.
    EXPECT_GT(n, 0);
    EXPECT_LT(n, static_cast<int>(big.size()));
    EXPECT_GE(took, 150);
    EXPECT_LT(took, 3000);
}

TEST_F(PtyTest, SecondOpenOfTheSameDeviceFails) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The link gives the same device a different path, so comparing path strings alone would not
    // notice the second open.
    const std::string link = dir.filePath("serial-link").toStdString();
    ASSERT_EQ(::symlink(slavePath_.c_str(), link.c_str()), 0);
    const PortMap map = PortMap::fromLists({{1, slavePath_}, {2, link}}, {});

    QtSerialLib lib(map);
    ASSERT_EQ(lib.sio_open(1), 0);
    EXPECT_NE(lib.sio_open(1), 0);  // same number
    EXPECT_NE(lib.sio_open(2), 0);  // same device under another number
    QtSerialLib other(map);         // another user of the library
    EXPECT_NE(other.sio_open(1), 0);

    // Another process.
    auto openInChild = [&map] {
        const pid_t pid = ::fork();
        if (pid == 0) {
            QtSerialLib child(map);
            const int r = child.sio_open(1);
            // Closed by hand because _exit runs no destructors. _exit itself keeps the child from
            // running the parent's exit handlers and test teardown.
            child.sio_close(1);
            ::_exit(r == 0 ? 0 : 1);
        }
        int status = -1;
        ::waitpid(pid, &status, 0);
        // 0 means the child opened the port, 1 that it was refused. A crashed child gives -1, so
        // it cannot pass for a refusal.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(openInChild(), 1);

    EXPECT_EQ(lib.sio_close(1), 0);
    EXPECT_EQ(openInChild(), 0);  // free again once closed
    EXPECT_EQ(other.sio_open(2), 0);
    EXPECT_EQ(other.sio_close(2), 0);
}

TEST_F(PtyTest, OnlyTerminalDevicesOpenAndOthersAreNeverTouched) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath("module.bin");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("do not touch");
    }
    const QDateTime past = QDateTime::fromSecsSinceEpoch(1000000000);
    {
        // Opened again in a scope of its own: the text written above is flushed when the first
        // QFile closes, which would overwrite a time set earlier.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(past, QFileDevice::FileModificationTime));
    }
    const std::string link = dir.filePath("link-to-file").toStdString();
    ASSERT_EQ(::symlink(file.toStdString().c_str(), link.c_str()), 0);

    // Opening some of these has effects of its own: each open of /dev/ptmx creates a new
    // pseudo-terminal, and /dev/tty leads to the process's controlling terminal.
    const std::vector<std::string> refused = {file.toStdString(),
                                              link,
                                              dir.path().toStdString(),
                                              dir.filePath("missing").toStdString(),
                                              "/dev/null",
                                              "/dev/zero",
                                              "/dev/ptmx",
                                              "/dev/tty"};
    std::map<int, std::string> ports;
    for (std::size_t i = 0; i < refused.size(); ++i) {
        ports[static_cast<int>(i) + 1] = refused[i];
    }
    // The kernel reports every open of the file or the folder: there must be none.
    const int watch = ::inotify_init1(IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, file.toLocal8Bit().constData(), IN_ALL_EVENTS), 0);
    // Set up after the file has been prepared, so the test's own opens are not reported. Watching
    // the folder also reports opens of the entries in it.
    ASSERT_GE(::inotify_add_watch(watch, dir.path().toLocal8Bit().constData(), IN_OPEN), 0);

    QtSerialLib lib(PortMap::fromLists(ports, {}));
    for (const auto& [n, path] : ports) {
        EXPECT_FALSE(QtSerialLib::isTerminalDevice(path)) << path;
        EXPECT_NE(lib.sio_open(n), 0) << path;
        EXPECT_LT(lib.sio_write(n, reinterpret_cast<const std::uint8_t*>("x"), 1), 0) << path;
    }
    // The counter-check: a real terminal is accepted, so the refusals above do not come from
    // refusing everything.
    EXPECT_TRUE(QtSerialLib::isTerminalDevice(slavePath_));
    char events[4096];
    // Has to be read before the test opens the file itself to check its content.
    EXPECT_LT(::read(watch, events, sizeof events), 0) << "a refused path was opened";
    ::close(watch);

    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("do not touch"));
    EXPECT_EQ(QFileInfo(file).lastModified(), past);
}

TEST_F(PtyTest, ClosedOrUnmappedPortsFailQuietly) {
    QtSerialLib lib(slaveAsPort1());
    std::uint8_t buf[16] = {};
    std::int32_t ms = 0;
    for (int port : {1, 2, 0, -1, 100}) {  // 1 is mapped but not open
        // Calls that return a count or a rate signal failure with a negative number, since zero
        // can be a valid count; the others signal it with anything but zero.
        EXPECT_LT(lib.sio_read(port, buf, sizeof buf), 0) << port;
        EXPECT_LT(lib.sio_write(port, buf, 1), 0) << port;
        EXPECT_NE(lib.sio_ioctl(port, 12, 3), 0) << port;
        EXPECT_NE(lib.sio_flowctrl(port, 0), 0) << port;
        EXPECT_NE(lib.sio_DTR(port, 1), 0) << port;
        EXPECT_NE(lib.sio_RTS(port, 1), 0) << port;
        EXPECT_LT(lib.sio_getbaud(port), 0) << port;
        EXPECT_NE(lib.sio_GetWriteTimeouts(port, ms), 0) << port;
        EXPECT_NE(lib.sio_SetWriteTimeouts(port, 100), 0) << port;
        EXPECT_NE(lib.sio_close(port), 0) << port;
    }
    EXPECT_NE(lib.sio_open(2), 0);
    ASSERT_EQ(lib.sio_open(1), 0);
    EXPECT_EQ(lib.sio_close(1), 0);
    EXPECT_LT(lib.sio_read(1, buf, sizeof buf), 0);
    // The mapping is independent of the open state: port 1 is closed here and still has its path,
    // while an unmapped port gives an empty string.
    EXPECT_EQ(lib.deviceOf(1), slavePath_);
    EXPECT_EQ(lib.deviceOf(2), "");
}

TEST_F(PtyTest, VanishedDeviceFailsWithoutSpinning) {
    LiveComm live(slaveAsPort1());
    ASSERT_EQ(live.comm.OpenComm(1, 9600, 0, 0), 0);
    writeMaster({1, 2});
    ASSERT_TRUE(QTest::qWaitFor([&] { return live.onComm >= 1; }, 5000));
    closeMaster();  // the line hangs up
    ::close(slave_);
    // Keeps TearDown from closing the same number again.
    slave_ = -1;

    QElapsedTimer wall;
    wall.start();
    const double cpu0 = cpuMs();
    // A hung-up terminal reports itself ready at once on every poll, so code that merely waits for
    // readiness would spin here. For 300 ms of wall time the limit is 100 ms of CPU.
    QTest::qWait(300);  // the poll keeps running on the dead port
    const double cpu = cpuMs() - cpu0;
    EXPECT_LT(cpu, static_cast<double>(wall.elapsed()) / 3) << "busy loop on a vanished device";

    std::uint8_t buf[16];
    EXPECT_LT(live.lib.sio_read(1, buf, sizeof buf), 0);
    EXPECT_FALSE(live.comm.SendData({0x01, 0x02}));
    EXPECT_NE(live.lib.sio_ioctl(1, 12, 3), 0);
    live.comm.CloseComm();
    EXPECT_FALSE(live.comm.PortOpen());
    EXPECT_LT(live.lib.sio_read(1, buf, sizeof buf), 0);
    // Gives timers or events left over after the close a chance to run, so that a late warning is
    // still counted by TearDown.
    QTest::qWait(100);
}

}  // namespace
