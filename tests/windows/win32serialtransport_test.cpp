// SPDX-License-Identifier: GPL-3.0-or-later
#include "line/win32serialtransport.h"

#include <gtest/gtest.h>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "line/portmap.h"
#include "line/ports.h"
#include "platform/clock.h"

namespace {

// Wine's ports are its own: they open more than once, and a pseudo-terminal behind one has no
// modem lines.
bool underWine() {
    // GetModuleHandleW looks only among modules already loaded and takes no reference, so there is
    // nothing to free afterwards. ntdll is in every Windows process, and Wine's own build of it
    // exports wine_get_version, which makes the presence of that export the answer.
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// A port may come in bare or with the device prefix. devicePath adds the prefix once and never
// doubles it, displayName takes it off, and both keep the letters' case: "com3" stays "com3".
TEST(Win32SerialNames, DevicePathAndDisplayName) {
    struct Case {
        std::string port;
        std::wstring path;
        std::string shown;
    };
    const Case cases[] = {
        {"COM5", L"\\\\.\\COM5", "COM5"},
        // COM10 and up open only through the device namespace.
        {"COM12", L"\\\\.\\COM12", "COM12"},
        {"com3", L"\\\\.\\com3", "com3"},
        {"\\\\.\\COM7", L"\\\\.\\COM7", "COM7"},
        {"\\\\.\\CNCA0", L"\\\\.\\CNCA0", "CNCA0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(win32serial::devicePath(c.port), c.path) << c.port;
        EXPECT_EQ(win32serial::displayName(c.port), c.shown) << c.port;
    }
}

// Zero is the answer for any name that is not a plain COM number. The letters' case does not
// matter, so "CoM255" gives 255, but a leading zero ("COM07"), four digits ("COM1234") or number
// zero itself gives 0.
TEST(Win32SerialNames, ComNumber) {
    const std::pair<std::string, int> cases[] = {
        {"COM1", 1},  {"com42", 42}, {"CoM255", 255}, {"COM", 0},     {"COM0", 0},
        {"COM07", 0}, {"COMx", 0},   {"LPT1", 0},     {"COM1234", 0}, {"\\Device\\Serial0", 0},
    };
    for (const auto& [name, number] : cases) {
        EXPECT_EQ(win32serial::comNumber(name), number) << name;
    }
}

// Each DCB starts with flags already set, so the test shows both halves of the rule:
// applyLineSettings rewrites the framing and error fields and keeps the handshake fields it finds.
TEST(Win32SerialDcb, LineSettingsGoIntoTheDcb) {
    struct Case {
        LineSettings s;
        DWORD baud;
        BYTE size;
        BYTE parity;
        BYTE stop;
    };
    const Case cases[] = {
        {{9600, Parity::None, 1, 8}, 9600, 8, NOPARITY, ONESTOPBIT},
        {{19200, Parity::Even, 1, 8}, 19200, 8, EVENPARITY, ONESTOPBIT},
        {{115200, Parity::Odd, 2, 8}, 115200, 8, ODDPARITY, TWOSTOPBITS},
        {{1200, Parity::None, 2, 7}, 1200, 7, NOPARITY, TWOSTOPBITS},
        // Any rate: the DCB takes the number itself.
        {{31250, Parity::None, 1, 8}, 31250, 8, NOPARITY, ONESTOPBIT},
        {{250000, Parity::Even, 2, 5}, 250000, 5, EVENPARITY, TWOSTOPBITS},
    };
    for (const Case& c : cases) {
        DCB dcb{};
        // What the line had: flow control and modem lines are not the settings' business.
        dcb.fOutxCtsFlow = TRUE;
        // Handshake is a non-zero value that dcb{} could not have left there, so finding it again
        // later proves that the field was kept.
        dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
        dcb.fDtrControl = DTR_CONTROL_DISABLE;
        dcb.fParity = TRUE;
        dcb.fAbortOnError = TRUE;
        dcb.fErrorChar = TRUE;
        ASSERT_TRUE(win32serial::applyLineSettings(dcb, c.s)) << describe(c.s);
        // dcb{} zeroed the length, so applyLineSettings has to fill it in itself; the Windows comm
        // calls rely on that field.
        EXPECT_EQ(dcb.DCBlength, sizeof(DCB));
        EXPECT_EQ(dcb.BaudRate, c.baud) << describe(c.s);
        EXPECT_EQ(dcb.ByteSize, c.size) << describe(c.s);
        EXPECT_EQ(dcb.Parity, c.parity) << describe(c.s);
        EXPECT_EQ(dcb.StopBits, c.stop) << describe(c.s);
        EXPECT_TRUE(dcb.fBinary);
        // A damaged byte reads as it came: the CRC tells, as on Linux.
        EXPECT_FALSE(dcb.fParity);
        EXPECT_FALSE(dcb.fErrorChar);
        EXPECT_FALSE(dcb.fAbortOnError);
        EXPECT_TRUE(dcb.fOutxCtsFlow);
        // The macros are plain int constants while the bit-fields read as DWORD. The casts keep
        // the comparison inside EXPECT_EQ between unsigned values.
        EXPECT_EQ(dcb.fRtsControl, static_cast<DWORD>(RTS_CONTROL_HANDSHAKE));
        EXPECT_EQ(dcb.fDtrControl, static_cast<DWORD>(DTR_CONTROL_DISABLE));
    }
}

// Each row spoils exactly one setting: the rate (0, -9600), the stop bits (3, 0) or the data bits
// (4, 9). Everything else in the row is valid, so a refusal can only come from that one.
TEST(Win32SerialDcb, SettingsNoLineHasAreRefused) {
    const LineSettings bad[] = {
        {0, Parity::None, 1, 8},    {-9600, Parity::None, 1, 8}, {9600, Parity::None, 3, 8},
        {9600, Parity::None, 0, 8}, {9600, Parity::None, 1, 4},  {9600, Parity::None, 1, 9},
    };
    for (const LineSettings& s : bad) {
        DCB dcb{};
        // None of the rows uses 4800. In the rows with a valid 9600, a check of stop or data bits
        // made after the rate was stored would show up here as a changed BaudRate.
        dcb.BaudRate = 4800;
        EXPECT_FALSE(win32serial::applyLineSettings(dcb, s)) << describe(s);
        EXPECT_EQ(dcb.BaudRate, 4800u) << "left as it was: " << describe(s);
    }
}

// System messages usually end in a full stop and a line break. errorText has to drop both, because
// openError puts the text in the middle of its own sentence, in front of a closing parenthesis.
TEST(Win32SerialErrors, SystemTextOnOneLine) {
    for (const DWORD code : {DWORD{ERROR_ACCESS_DENIED}, DWORD{ERROR_FILE_NOT_FOUND}}) {
        const std::string text = win32serial::errorText(code);
        EXPECT_FALSE(text.empty());
        EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
        EXPECT_NE(text.back(), '.') << text;
    }
    // Even a made-up code must give some text, so that a failure is never reported as an empty
    // message.
    EXPECT_FALSE(win32serial::errorText(0xDEADBEEF).empty());
}

// The system's wording depends on the language of Windows, so the expected messages are put
// together from errorText at run time. Two codes mean a missing device, two mean that another
// program holds the port, and ERROR_BUSY stands for the rest: the name, a colon and the system
// text.
TEST(Win32SerialErrors, OpenFailuresSayWhy) {
    const std::string denied = win32serial::errorText(ERROR_ACCESS_DENIED);
    const std::string sharing = win32serial::errorText(ERROR_SHARING_VIOLATION);
    const std::string busy = win32serial::errorText(ERROR_BUSY);
    const std::pair<DWORD, std::string> cases[] = {
        {ERROR_FILE_NOT_FOUND, "COM9: no such device"},
        {ERROR_PATH_NOT_FOUND, "COM9: no such device"},
        {ERROR_ACCESS_DENIED, "COM9 is busy (another program has it open: " + denied + ")"},
        {ERROR_SHARING_VIOLATION, "COM9 is busy (another program has it open: " + sharing + ")"},
        {ERROR_BUSY, "COM9: " + busy},
    };
    for (const auto& [code, message] : cases) {
        EXPECT_EQ(win32serial::openError("COM9", code), message) << code;
    }
}

// Needs a machine without a COM250. After the failed open, every call must report failure in its
// own way instead of waiting or crashing.
TEST(Win32SerialTransportClosed, MissingPortAndCallsOnAClosedOne) {
    SteadyClock clock;
    Win32SerialTransport t("COM250", clock);
    std::string error;
    EXPECT_FALSE(t.open(LineSettings{}, error));
    EXPECT_EQ(error, "COM250: no such device");
    EXPECT_EQ(t.name(), "COM250");
    EXPECT_FALSE(t.isOpen());
    ByteArray out;
    // Lost and not Timeout: a caller that loops on timeouts would otherwise go on asking a port
    // that is not there.
    EXPECT_EQ(t.read(out, clock.nowMs() + 10), Transport::ReadStatus::Lost);
    EXPECT_FALSE(t.write({1, 2, 3}));
    const std::uint8_t byte = 0x55;
    EXPECT_EQ(t.writeSome(&byte, 1), -1);
    EXPECT_EQ(t.lineRate(), -1);
    EXPECT_FALSE(t.setDtr(true));
    EXPECT_FALSE(t.setFlow(PortLink::Flow::Hardware));
    // error still holds the text from open(), so the next check also proves that setLineSettings
    // replaces it.
    EXPECT_FALSE(t.setLineSettings(LineSettings{}, error));
    EXPECT_EQ(error, "COM250: not open");
    // These two return nothing to check. The point is that they can be called with no port open,
    // close() even after an open that failed.
    t.flushInput();
    t.close();
}

// Unlike COM250, NUL exists and can be opened as a file, so being able to open a name must not be
// enough: open() has to notice that no serial port is behind it and leave the transport closed.
TEST(Win32SerialTransportClosed, DeviceThatIsNoSerialPortIsLeftClosed) {
    SteadyClock clock;
    Win32SerialTransport t("\\\\.\\NUL", clock);
    std::string error;
    EXPECT_FALSE(t.open(LineSettings{}, error));
    // rfind with position 0 matches only at the start, which makes this a prefix test. The text
    // inside the parenthesis is left open.
    EXPECT_EQ(error.rfind("NUL is not a serial device (", 0), 0u) << error;
    EXPECT_FALSE(t.isOpen());
}

// On Windows a number is turned straight into a COM name. The entry for COM3 does not redirect
// port 3 to its path; it comes back in ignored, with a reason that names Windows.
TEST(Win32PortMap, NumbersAreComPortsAndPortsEntriesAreLeftOut) {
    std::vector<PortMap::Ignored> ignored;
    const PortMap m = PortMap::build(PortMap::Entries{{"COM3", "/dev/ttyUSB0"}}, &ignored);
    EXPECT_EQ(m.deviceOf(1), "\\\\.\\COM1");
    EXPECT_EQ(m.deviceOf(3), "\\\\.\\COM3");
    // The upper edge from both sides: the highest port still has a device, and one above it gives
    // an empty string.
    EXPECT_EQ(m.deviceOf(kHighestPort), "\\\\.\\COM" + std::to_string(kHighestPort));
    EXPECT_EQ(m.deviceOf(kHighestPort + 1), "");
    // Must be an ASSERT, since the lines after it index the first element.
    ASSERT_EQ(ignored.size(), 1u);
    EXPECT_EQ(ignored[0].key, "COM3");
    EXPECT_NE(ignored[0].reason.find("Windows"), std::string::npos) << ignored[0].reason;
}

// A number, a COM name and a full device path all lead to a transport with the same display name.
// COM7 need not exist on this machine for that.
TEST(Win32PortMap, TransportForANameOrANumber) {
    SteadyClock clock;
    const PortMap m = PortMap::build(PortMap::Entries{}, nullptr);
    std::string error;
    for (const char* name : {"COM7", "7", "\\\\.\\COM7"}) {
        const auto t = openTransportFor(name, m, clock, error);
        ASSERT_NE(t, nullptr) << name << ": " << error;
        EXPECT_EQ(t->name(), "COM7") << name;
    }
    // A number outside the map is refused before there is a transport: the result is null and
    // error says why.
    EXPECT_EQ(openTransportFor("COM101", m, clock, error), nullptr);
    EXPECT_NE(error.find("no such port"), std::string::npos) << error;
}

// The cases below talk to a real port: TM60E_TEST_PORT names one whose far end sends back
// every byte it gets, some milliseconds later.
class Win32SerialPort : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* p = std::getenv("TM60E_TEST_PORT");
        // A variable that is set but empty counts as not set. GTEST_SKIP leaves SetUp at once, and
        // the test body is then not run, so the tests can rely on port_ being filled.
        if (p == nullptr || *p == '\0') {
            GTEST_SKIP() << "TM60E_TEST_PORT names no port with an echo";
        }
        port_ = p;
    }

    // Reads until want bytes are there or the deadline passes.
    static ByteArray readUpTo(Transport& t, const Clock& clock, std::size_t want, int ms) {
        // The deadline is fixed once, before the loop, so however many pieces arrive they share
        // the same ms. An 8-byte frame that comes as 3 and then 5 bytes takes two reads, both
        // adding to got. Any status but Data ends the loop with what is there, and the caller's
        // comparison shows the shortfall.
        ByteArray got;
        const std::int64_t deadline = clock.nowMs() + ms;
        while (got.size() < want && t.read(got, deadline) == Transport::ReadStatus::Data) {
        }
        return got;
    }

    std::string port_;
    // The transports are given this same clock, so deadlines computed in the tests are on the time
    // scale that read() uses.
    SteadyClock clock_;
};

// The settings are changed on the open port, without reopening it. lineRate shows that the port
// took the rate, and the echo shows that bytes still pass at the new framing.
TEST_F(Win32SerialPort, EchoComesBackAtEachSetting) {
    Win32SerialTransport t(port_, clock_);
    std::string error;
    ASSERT_TRUE(t.open(LineSettings{}, error)) << error;
    const LineSettings settings[] = {
        {9600, Parity::None, 1, 8},
        {19200, Parity::Even, 1, 8},
        {115200, Parity::Odd, 2, 8},
    };
    for (const LineSettings& s : settings) {
        ASSERT_TRUE(t.setLineSettings(s, error)) << describe(s) << ": " << error;
        EXPECT_EQ(t.lineRate(), s.baud);
        const ByteArray frame{0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x0A};
        ASSERT_TRUE(t.write(frame));
        EXPECT_EQ(readUpTo(t, clock_, frame.size(), 2000), frame) << describe(s);
    }
}

// The deadline is 5000 ms away but the read has to be back within 2000, so one that waits for the
// deadline or for a full buffer fails. Whether one or both bytes are there by then is up to
// timing, so only the first is compared.
TEST_F(Win32SerialPort, ReadReturnsWithTheFirstBytesNotAtTheDeadline) {
    Win32SerialTransport t(port_, clock_);
    std::string error;
    ASSERT_TRUE(t.open(LineSettings{}, error)) << error;
    ASSERT_TRUE(t.write({0x11, 0x22}));
    const std::int64_t start = clock_.nowMs();
    ByteArray got;
    ASSERT_EQ(t.read(got, start + 5000), Transport::ReadStatus::Data);
    EXPECT_LT(clock_.nowMs() - start, 2000);
    EXPECT_FALSE(got.empty());
    EXPECT_EQ(got[0], 0x11);
}

TEST_F(Win32SerialPort, QuietLineTimesOutAtTheDeadline) {
    Win32SerialTransport t(port_, clock_);
    std::string error;
    ASSERT_TRUE(t.open(LineSettings{}, error)) << error;
    // Zero is a plain poll that must come back at once. For 50 the time accepted is 48 up to 299
    // ms, which leaves room for a loaded machine but not for a read that ignores its deadline.
    for (const int ms : {0, 50, 300}) {
        const std::int64_t start = clock_.nowMs();
        ByteArray got;
        EXPECT_EQ(t.read(got, start + ms), Transport::ReadStatus::Timeout) << ms;
        const std::int64_t took = clock_.nowMs() - start;
        EXPECT_GE(took, ms - 2) << ms;  // the timer's granularity
        EXPECT_LT(took, ms + 250) << ms;
        EXPECT_TRUE(got.empty());
    }
}

TEST_F(Win32SerialPort, FlushDropsWhatArrivedUnread) {
    Win32SerialTransport t(port_, clock_);
    std::string error;
    ASSERT_TRUE(t.open(LineSettings{}, error)) << error;
    ASSERT_TRUE(t.write({0xAA, 0xBB, 0xCC}));
    // Gives the echo time to reach the input queue. Without the wait the flush would find the
    // queue empty, and the echo would arrive later and turn the expected Timeout into Data.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    t.flushInput();
    ByteArray got;
    EXPECT_EQ(t.read(got, clock_.nowMs() + 200), Transport::ReadStatus::Timeout);
    EXPECT_TRUE(got.empty());
}

// Windows gives a serial port to one opener at a time. The refused transport must not disturb the
// one that holds the port, and the same object can be opened later, once the port is free.
TEST_F(Win32SerialPort, SecondOpenIsBusyAndTheFirstKeepsWorking) {
    if (underWine()) {
        GTEST_SKIP() << "Wine opens a port more than once";
    }
    Win32SerialTransport first(port_, clock_);
    Win32SerialTransport second(port_, clock_);
    std::string error;
    ASSERT_TRUE(first.open(LineSettings{}, error)) << error;
    EXPECT_FALSE(second.open(LineSettings{}, error));
    EXPECT_NE(error.find(second.name() + " is busy (another program has it open: "),
              std::string::npos)
        << error;
    EXPECT_FALSE(second.isOpen());
    ASSERT_TRUE(first.write({0x42}));
    EXPECT_EQ(readUpTo(first, clock_, 1, 2000), ByteArray{0x42});
    first.close();
    EXPECT_TRUE(second.open(LineSettings{}, error)) << "free once closed: " << error;
}

TEST_F(Win32SerialPort, ModemLinesAndFlowControlOnAnOpenPort) {
    Win32SerialTransport t(port_, clock_);
    std::string error;
    ASSERT_TRUE(t.openAsIs(error)) << error;
    // openAsIs takes no LineSettings, so this rate is not one the test asked for.
    EXPECT_EQ(t.lineRate(), 9600);
    EXPECT_TRUE(t.setFlow(PortLink::Flow::Software));
    // Flow control goes back to None before the echo, so that it has no part in whether the byte
    // gets through.
    EXPECT_TRUE(t.setFlow(PortLink::Flow::None));
    if (!underWine()) {
        EXPECT_TRUE(t.setDtr(true));
        EXPECT_TRUE(t.setRts(true));
    }
    ASSERT_TRUE(t.write({0x01}));
    EXPECT_EQ(readUpTo(t, clock_, 1, 2000), ByteArray{0x01});
}

TEST_F(Win32SerialPort, SystemListsThePort) {
    const std::string name = win32serial::displayName(port_);
    const int number = win32serial::comNumber(name);
    bool listed = false;
    for (const win32serial::SystemPort& p : win32serial::systemPorts()) {
        listed = listed || p.name == name;
    }
    EXPECT_TRUE(listed) << name << " is not in HKLM\\HARDWARE\\DEVICEMAP\\SERIALCOMM";
    // A port with a name such as CNCA0 has no COM number. listPorts is searched by number, so that
    // half is left out for it.
    if (number != 0) {
        bool inList = false;
        for (const PortEntry& e : listPorts(PortMap::build(PortMap::Entries{}, nullptr))) {
            // The entry must also be Free: this test does not open the port, so another state
            // would mean that something still holds it.
            inList = inList || (e.number == number && e.state == PortEntry::State::Free);
        }
        EXPECT_TRUE(inList) << name;
    }
}

// TM60E_TEST_HANGUP_PORT names a port whose far end closes the line once it gets a byte.
TEST(Win32SerialHangUp, ClosedLineIsLostWithoutSpinning) {
    const char* port = std::getenv("TM60E_TEST_HANGUP_PORT");
    if (port == nullptr || *port == '\0') {
        GTEST_SKIP() << "TM60E_TEST_HANGUP_PORT names no port that hangs up";
    }
    SteadyClock clock;
    Win32SerialTransport t(port, clock);
    std::string error;
    ASSERT_TRUE(t.open(LineSettings{}, error)) << error;
    ASSERT_TRUE(t.write({0x01}));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // gone by now
    // Kernel and user time of the whole process, all threads together, so work done by a helper
    // thread would count too.
    auto cpuMs = [] {
        FILETIME created, ended, kernel, user;
        ::GetProcessTimes(::GetCurrentProcess(), &created, &ended, &kernel, &user);
        auto ms = [](const FILETIME& f) {
            // FILETIME counts steps of 100 ns, so 50,000 of them are 5 ms. The high half is
            // widened before the shift, because a 32-bit value cannot be shifted by 32.
            return ((static_cast<std::int64_t>(f.dwHighDateTime) << 32) | f.dwLowDateTime) / 10'000;
        };
        return ms(kernel) + ms(user);
    };
    const std::int64_t start = clock.nowMs();
    const std::int64_t cpuStart = cpuMs();
    // Starts as anything but Lost, so that the loop reads at least once. The limit of 3000 ms ends
    // the test if the loss is never reported.
    Transport::ReadStatus status = Transport::ReadStatus::Timeout;
    while (status != Transport::ReadStatus::Lost && clock.nowMs() - start < 3000) {
        ByteArray got;
        status = t.read(got, clock.nowMs() + 500);
    }
    EXPECT_EQ(status, Transport::ReadStatus::Lost);
    const std::int64_t wall = clock.nowMs() - start;
    EXPECT_LT(wall, 1000) << "told at the first read, not after waiting";
    // A thread that spins uses about as much CPU time as wall time. After 400 ms of waiting 250 ms
    // would be allowed; the fixed 50 covers short waits, where process times move in coarse steps.
    EXPECT_LT(cpuMs() - cpuStart, wall / 2 + 50) << "waited " << wall << " ms, not spinning";
    // The read that reports the loss also closes the transport, and later reads go on saying Lost
    // instead of timing out.
    EXPECT_FALSE(t.isOpen());
    ByteArray got;
    EXPECT_EQ(t.read(got, clock.nowMs() + 100), Transport::ReadStatus::Lost) << "stays so";
}

}  // namespace
