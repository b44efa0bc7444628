// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <fstream>
#include <string>

#include "line/ports.h"
#include "line/serialtransport.h"
#include "line/ttydevice.h"
#include "tests/support/fake_clock.h"

TEST(Ports, NumberOfAPortName) {
    struct Case {
        const char* name;
        int number;
    };
    const Case cases[] = {{"COM5", 5}, {"com12", 12}, {"5", 5},     {"255", 255},     {"COM256", 0},
                          {"COM0", 0}, {"COM05", 0},  {"COMx", 0},  {"COM", 0},       {"", 0},
                          {"-1", 0},   {"5a", 0},     {"ttyS0", 0}, {"/dev/ttyS5", 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(portNumberOf(c.name), c.number) << c.name;
    }
}

TEST(Ports, NamesResolveThroughTheMap) {
    const PortMap map =
        PortMap::fromLists({{3, "/dev/ttyUSB0"}, {9, "rfc2217://10.0.0.5:2001"}}, {"/dev/ttyS0"});
    FakeClock clock;
    struct Case {
        const char* name;
        const char* device;  // nullptr: refused
    };
    const Case cases[] = {
        {"COM3", "/dev/ttyUSB0"},
        {"3", "/dev/ttyUSB0"},
        {"com1", "/dev/ttyS0"},
        {"COM2", nullptr},
        {"/dev/ttyACM0", "/dev/ttyACM0"},
        {"ttyACM1", "/dev/ttyACM1"},
        {"", nullptr},
        {"rfc2217://host:2001", "rfc2217://host:2001"},
        {"tcp://host:4001", "tcp://host:4001"},
        {"COM9", "rfc2217://10.0.0.5:2001"},
        {"rfc2217://host", nullptr},
        {"telnet://host:23", nullptr},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto t = openTransportFor(c.name, map, clock, error);
        if (c.device == nullptr) {
            EXPECT_EQ(t, nullptr) << c.name;
            EXPECT_FALSE(error.empty()) << c.name;
        } else {
            ASSERT_NE(t, nullptr) << c.name << ": " << error;
            EXPECT_EQ(t->name(), c.device);
            EXPECT_FALSE(t->isOpen());  // not opened yet
        }
    }
}

// Lock files name who holds a port; a lock of a process that is gone does not count.
TEST(Ports, LockFilesNameTheHolder) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string d = dir.path().toStdString();
    const std::string me = std::to_string(::getpid());
    const std::vector<std::string> dirs = {d};

    EXPECT_EQ(serialdev::lockHolderIn(dirs, "/dev/ttyFAKE0"), "");
    // QLockFile's format: pid, the program's file name, host.
    const std::string program =
        QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).fileName().toStdString();
    std::ofstream(d + "/LCK..ttyFAKE0") << me << "\n" << program << "\nhost\n";
    const std::string holder = serialdev::lockHolderIn(dirs, "/dev/ttyFAKE0");
    EXPECT_NE(holder.find("(pid " + me + ")"), std::string::npos) << holder;
    // A killed program's lock whose process id now belongs to another program is stale.
    std::ofstream(d + "/LCK..ttyFAKE4") << me << "\ntm60e-cli\nhost\n";
    EXPECT_EQ(serialdev::lockHolderIn(dirs, "/dev/ttyFAKE4"), "");
    // UUCP style, the pid padded to ten characters; a device below /dev/ has its '/' as '_'.
    std::ofstream(d + "/LCK..pts_77") << "      " << me << "\n";
    EXPECT_NE(serialdev::lockHolderIn(dirs, "/dev/pts/77").find(me), std::string::npos);
    // Stale: no such process.
    std::ofstream(d + "/LCK..ttyFAKE1") << "999999999\nold\nhost\n";
    EXPECT_EQ(serialdev::lockHolderIn(dirs, "/dev/ttyFAKE1"), "");
    std::ofstream(d + "/LCK..ttyFAKE2") << "garbage\n";
    EXPECT_EQ(serialdev::lockHolderIn(dirs, "/dev/ttyFAKE2"), "");
    // Anyone may write a lock into a shared folder: one that belongs to another user than
    // the process it names names nobody.
    if (::getuid() == 0) {
        const std::string forged = d + "/LCK..ttyFAKE3";
        std::ofstream(forged) << me << "\n" << program << "\nhost\n";
        ASSERT_EQ(::chown(forged.c_str(), 65534, 65534), 0);
        EXPECT_EQ(serialdev::lockHolderIn(dirs, "/dev/ttyFAKE3"), "");
    }
}

TEST(Ports, ListingWithoutTheSystem) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string file = dir.path().toStdString() + "/plain";
    std::ofstream(file) << "x";
    const PortMap map = PortMap::fromLists(
        {{1, "/dev/null"}, {2, file}, {7, dir.path().toStdString() + "/gone"}}, {});
    const std::vector<PortEntry> ports = listPorts(map);
    ASSERT_EQ(ports.size(), 3u);
    EXPECT_EQ(ports[0].number, 1);
    EXPECT_EQ(ports[0].state, PortEntry::State::NotTerminal);
    EXPECT_EQ(ports[1].state, PortEntry::State::NotTerminal);
    EXPECT_EQ(ports[2].number, 7);
    EXPECT_EQ(ports[2].state, PortEntry::State::Missing);
    EXPECT_STREQ(stateName(ports[2].state), "missing");
}

// The lock an open port leaves: QLockFile's form, seen by the lock search while held, gone
// after; a live holder refuses it and a dead one's lock is taken over.
TEST(Ports, TakingALock) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string d = dir.path().toStdString();
    const std::vector<std::string> dirs = {d + "/unwritable-missing", d};
    const std::string me = std::to_string(::getpid());
    std::string holder;
    {
        serialdev::PortLock lock;
        ASSERT_TRUE(lock.takeIn(dirs, "/dev/pts/5", holder));
        EXPECT_EQ(lock.file(), d + "/LCK..pts_5");
        std::ifstream f(lock.file());
        std::string pid;
        std::string program;
        std::getline(f, pid);
        std::getline(f, program);
        EXPECT_EQ(pid, me);
        EXPECT_FALSE(program.empty());
        EXPECT_NE(serialdev::lockHolderIn({d}, "/dev/pts/5").find("(pid " + me + ")"),
                  std::string::npos);
        serialdev::PortLock second;
        EXPECT_FALSE(second.takeIn(dirs, "/dev/pts/5", holder));
        EXPECT_NE(holder.find("(pid " + me + ")"), std::string::npos) << holder;
        EXPECT_EQ(second.file(), "");
    }
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(d + "/LCK..pts_5")));
    std::ofstream(d + "/LCK..ttyUSB3") << "999999999\nold\nhost\n";
    serialdev::PortLock lock;
    ASSERT_TRUE(lock.takeIn(dirs, "/dev/ttyUSB3", holder));
    EXPECT_EQ(lock.file(), d + "/LCK..ttyUSB3");
    std::ifstream f(lock.file());
    std::string pid;
    std::getline(f, pid);
    EXPECT_EQ(pid, me);
}

// A folder named like a lock (made by hand, or by a program of its own ways) names nobody:
// the port is free and its lock goes to the next lock folder, or none.
TEST(Ports, AFolderNamedLikeALockHoldsNothing) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string first = dir.path().toStdString() + "/first";
    const std::string second = dir.path().toStdString() + "/second";
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(first + "/LCK..pts_6")));
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(second)));
    EXPECT_EQ(serialdev::lockHolderIn({first}, "/dev/pts/6"), "");
    std::string holder;
    {
        serialdev::PortLock lock;
        EXPECT_TRUE(lock.takeIn({first, second}, "/dev/pts/6", holder)) << holder;
        EXPECT_EQ(lock.file(), second + "/LCK..pts_6");
    }
    serialdev::PortLock alone;
    EXPECT_TRUE(alone.takeIn({first}, "/dev/pts/6", holder)) << holder;
    EXPECT_EQ(alone.file(), "");
    EXPECT_TRUE(QFileInfo(QString::fromStdString(first + "/LCK..pts_6")).isDir());
}

// A USB adapter is described by its own strings, from the device above the tty's interface;
// a line with no USB device above it has no description.
TEST(Ports, UsbAdaptersAreDescribedFromSysfs) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string root = dir.path().toStdString();
    const std::string usb = root + "/devices/usb1/1-2";
    const std::string iface = usb + "/1-2:1.0";
    const std::string platform = root + "/devices/platform/serial8250";
    for (const std::string& p :
         {iface + "/ttyUSB9", platform + "/tty/ttyS4", root + "/class/tty"}) {
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(p)));
    }
    std::ofstream(usb + "/idVendor") << "0403\n";
    std::ofstream(usb + "/manufacturer") << "FTDI\n";
    std::ofstream(usb + "/product") << "FT232R USB UART \n";
    std::ofstream(usb + "/serial") << "A50285BI\n";
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(root + "/class/tty/ttyUSB9")));
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(root + "/class/tty/ttyS4")));
    ASSERT_EQ(::symlink(iface.c_str(), (root + "/class/tty/ttyUSB9/device").c_str()), 0);
    ASSERT_EQ(::symlink(platform.c_str(), (root + "/class/tty/ttyS4/device").c_str()), 0);
    const PortMap map =
        PortMap::fromLists({{1, "/dev/ttyUSB9"}, {2, "/dev/ttyS4"}, {3, "/dev/ttyACM7"}}, {});
    const std::vector<PortEntry> ports = listPorts(map, root + "/class/tty");
    ASSERT_EQ(ports.size(), 3u);
    EXPECT_EQ(ports[0].description, "FTDI FT232R USB UART, serial A50285BI");
    EXPECT_EQ(ports[1].description, "");
    EXPECT_EQ(ports[2].description, "");
}
