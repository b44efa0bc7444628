// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#ifndef Q_OS_WIN
#include <pty.h>
#include <unistd.h>

#include <climits>
#endif

#include "line/portmap.h"
#include "tests/support/fakes.h"

namespace {

using Entries = std::map<int, std::string>;

// Two device names and whether the first must sort strictly before the second.
struct OrderCase {
    std::string a, b;
    bool less;
};

class NaturalOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(NaturalOrder, DigitRunsCompareAsNumbers) {
    const OrderCase& c = GetParam();
    EXPECT_EQ(PortMap::naturalLess(c.a, c.b), c.less) << c.a << " < " << c.b;
}

// Digits compare by value, so 2 comes before 10 and 007 before 10, while letters compare as text,
// so ACM precedes S. A name that is the beginning of another sorts first. Equal names must give
// false, since std::sort needs a strict order.
INSTANTIATE_TEST_SUITE_P(Cases, NaturalOrder,
                         ::testing::Values(OrderCase{"/dev/ttyS2", "/dev/ttyS10", true},
                                           OrderCase{"/dev/ttyS10", "/dev/ttyS2", false},
                                           OrderCase{"/dev/ttyS9", "/dev/ttyS9", false},
                                           OrderCase{"/dev/ttyACM0", "/dev/ttyS0", true},
                                           OrderCase{"/dev/ttyUSB1", "/dev/ttyUSB10", true},
                                           OrderCase{"/dev/ttyS", "/dev/ttyS0", true},
                                           OrderCase{"/dev/ttyS007", "/dev/ttyS10", true},
                                           OrderCase{"/dev/ttyS1a", "/dev/ttyS1b", true}));

struct MapCase {
    const char* name;
    // Port number to device as the user set it. These entries keep their numbers, and detected
    // devices fill the gaps between them.
    Entries configured;
    std::vector<std::string> detected;
    Entries expected;
};

class MapRules : public ::testing::TestWithParam<MapCase> {};

TEST_P(MapRules, ConfiguredFirstThenDetectedIntoFreeNumbers) {
    const MapCase& c = GetParam();
    EXPECT_EQ(PortMap::fromLists(c.configured, c.detected).entries(), c.expected);
}

// With 1 and 3 configured, the detected ttyS0, ttyS1 and ttyS2 land on 2, 4 and 5. A device that
// is already configured, or detected twice, gets one number only. Entries outside 1 to 100 and
// entries with an empty name are left out, and their numbers are not held back.
INSTANTIATE_TEST_SUITE_P(
    Cases, MapRules,
    ::testing::Values(
        MapCase{"DetectedSortedNaturally",
                {},
                {"/dev/ttyS10", "/dev/ttyUSB0", "/dev/ttyS2", "/dev/ttyS0"},
                {{1, "/dev/ttyS0"}, {2, "/dev/ttyS2"}, {3, "/dev/ttyS10"}, {4, "/dev/ttyUSB0"}}},
        MapCase{"ConfiguredKeepTheirNumbers",
                {{1, "/dev/ttyACM0"}, {3, "/dev/pts/4"}},
                {"/dev/ttyS1", "/dev/ttyS0", "/dev/ttyS2"},
                {{1, "/dev/ttyACM0"},
                 {2, "/dev/ttyS0"},
                 {3, "/dev/pts/4"},
                 {4, "/dev/ttyS1"},
                 {5, "/dev/ttyS2"}}},
        MapCase{"NamedDeviceNotNumberedTwice",
                {{9, "/dev/ttyUSB0"}},
                {"/dev/ttyUSB0", "/dev/ttyS0", "/dev/ttyS0"},
                {{1, "/dev/ttyS0"}, {9, "/dev/ttyUSB0"}}},
        // Exactly the numbers the port list tries.
        MapCase{"NumbersOutsideTheRangeDropped",
                {{0, "/dev/a"},
                 {256, "/dev/b"},
                 {255, "/dev/c"},
                 {-1, "/dev/d"},
                 {101, "/dev/e"},
                 {100, "/dev/f"}},
                {"/dev/ttyS0"},
                {{1, "/dev/ttyS0"}, {100, "/dev/f"}}},
        MapCase{"RelativeNamesLiveUnderDev",
                {{2, "ttyUSB3"}, {3, ""}, {5, "serial/by-id/x"}},
                {"ttyS0"},
                {{1, "/dev/ttyS0"}, {2, "/dev/ttyUSB3"}, {5, "/dev/serial/by-id/x"}}},
        MapCase{"PathsCleaned", {{4, "/dev//serial/../ttyS4"}}, {}, {{4, "/dev/ttyS4"}}}),
    [](const auto& tc) { return std::string(tc.param.name); });

TEST(PortMapRules, DotRelativePathCountsFromTheCurrentFolder) {
    // A leading dot makes the difference: a bare name would be placed under /dev, while these two
    // are resolved against the working folder.
    const PortMap m = PortMap::fromLists({{1, "./sub/tty0"}, {2, "../tty1"}}, {});
    EXPECT_EQ(m.deviceOf(1), QDir::current().absoluteFilePath("sub/tty0").toStdString());
    EXPECT_EQ(m.deviceOf(2),
              QDir::cleanPath(QDir::current().absoluteFilePath("../tty1")).toStdString());
    // A number without a device gives an empty string, which the tests below use to tell free
    // numbers from mapped ones.
    EXPECT_EQ(m.deviceOf(3), "");
}

// The map cleans a path the way Qt does, so the window and tm60e-cli's quick read agree.
TEST(PortMapRules, PathsAreCleanedAsQtCleansThem) {
    const char* paths[] = {"/dev/ttyS4/",
                           "/dev/./ttyS4",
                           "//dev///ttyS4",
                           "/dev/../../ttyS4",
                           "/../dev/ttyS4",
                           " /dev/ttyUSB0\t",
                           "/dev/serial/by-id/../../ttyACM0",
                           "/"};
    for (const char* path : paths) {
        const PortMap m = PortMap::fromLists({{1, path}}, {});
        // The expected text comes from Qt at run time rather than being written out, so the check
        // follows the Qt in use. Blanks are trimmed first, as the map does for the entry with a
        // space and a tab.
        EXPECT_EQ(m.deviceOf(1), QDir::cleanPath(QString::fromLatin1(path).trimmed()).toStdString())
            << path;
    }
}

#ifndef Q_OS_WIN
// A pseudo-terminal: a terminal device that exists for the test's time.
class PtySlave {
  public:
    PtySlave() {
        // If no terminal can be had the path stays empty, and each test that needs one asserts on
        // that before going on.
        if (::openpty(&master_, &slave_, nullptr, nullptr, nullptr) == 0) {
            char name[PATH_MAX];
            if (::ttyname_r(slave_, name, sizeof name) == 0) {
                path_ = name;
            }
        }
    }
    ~PtySlave() {
        // Descriptors start at -1, so a failed openpty leaves nothing to close.
        if (slave_ >= 0) {
            ::close(slave_);
        }
        if (master_ >= 0) {
            ::close(master_);
        }
    }
    const std::string& path() const { return path_; }

  private:
    int master_ = -1;
    int slave_ = -1;
    std::string path_;
};

struct EntryCase {
    const char* key;
    std::string value;
    const char* reason;  // "" when the entry is mapped
};

TEST(PortMapBuild, EachPortsEntryIsMappedOrIgnoredWithItsReason) {
    const PtySlave pty;
    ASSERT_FALSE(pty.path().empty());
    // A second terminal, so that COM3 and COM100 name different devices and neither can be dropped
    // as a duplicate.
    const PtySlave other;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string regular = dir.filePath("plain-file").toStdString();
    // Opening for writing creates the file; the temporary QFile closes it at once. It exists but
    // is no terminal, unlike the next path, which is never created.
    QFile(QString::fromStdString(regular)).open(QIODevice::WriteOnly);
    const std::string missing = dir.filePath("gone").toStdString();

    // The reasons are checked in order: first the form of the name, then the range, then the
    // device. COM07 and the very long number fail as names, while COM0 and COM256 are well formed
    // but out of range. COM100 carries blanks around its path, which must be trimmed.
    const std::vector<EntryCase> cases = {
        {"COM3", pty.path(), ""},
        {"COM100", "  " + other.path() + " ", ""},
        {"COM150", pty.path(), "out of range (COM1 to COM100)"},
        {"COM101", pty.path(), "out of range (COM1 to COM100)"},
        {"COM0", pty.path(), "out of range (COM1 to COM100)"},
        {"COM256", "/dev/zero256", "out of range (COM1 to COM100)"},
        {"COM99999999", pty.path(), "not a port name (COM1 to COM100)"},
        {"COM-1", "/dev/zeroneg", "not a port name (COM1 to COM100)"},
        {"COMx", "/dev/zerox", "not a port name (COM1 to COM100)"},
        {"COM07", "/dev/zero07", "not a port name (COM1 to COM100)"},
        {"PORT5", "/dev/zero5", "not a port name (COM1 to COM100)"},
        {"COM4", "", "no device given"},
        {"COM5", missing, "missing"},
        {"COM6", regular, "not a terminal"},
        {"COM7", "/dev/null", "not a terminal"},
        {"COM8", dir.path().toStdString(), "not a terminal"},
    };
    MemorySettings s;
    for (const EntryCase& c : cases) {
        s.values[QStringLiteral("Ports/") + c.key] = QString::fromStdString(c.value);
    }
    // Only the Ports section may be read, so this entry must neither be mapped nor show up among
    // the ignored ones.
    s.values["Config/COM9"] = "/dev/zero9";  // another section
    std::vector<PortMap::Ignored> ignored;
    const PortMap m = PortMap::build(&s, &ignored);

    EXPECT_EQ(m.deviceOf(3), pty.path());
    EXPECT_EQ(m.deviceOf(100), other.path());
    std::map<std::string, std::string> why;
    for (const auto& e : ignored) {
        why[e.key] = e.reason;
    }
    for (const EntryCase& c : cases) {
        SCOPED_TRACE(c.key);
        if (*c.reason == '\0') {
            EXPECT_EQ(why.count(c.key), 0U) << why[c.key];
        } else {
            // A key that was not reported yields an empty reason here, so a missing report fails
            // the comparison as well.
            EXPECT_EQ(why[c.key], c.reason);
        }
    }
    // Numbers given to devices that cannot serve stay free: no detected device takes them.
    for (int n : {5, 6, 7, 8}) {
        EXPECT_EQ(m.deviceOf(n), "") << n;
    }
    // Devices the system reports fill free numbers up to 100 only, none of the refused paths
    // and not the kernel's console line.
    QFile active("/sys/class/tty/console/active");
    // Which device is the console depends on the machine running the test. Where this file cannot
    // be read the list stays empty and the console check has nothing to compare.
    QStringList consoles;
    if (active.open(QIODevice::ReadOnly)) {
        consoles = QString::fromLatin1(active.readAll()).split(' ', Qt::SkipEmptyParts);
    }
    std::vector<std::string> paths;
    for (const auto& [n, path] : m.entries()) {
        EXPECT_GE(n, 1);
        EXPECT_LE(n, kHighestPort);
        // The refused entries were given made-up names beginning with /dev/zero, so one prefix
        // test shows that none of them slipped into the map.
        EXPECT_EQ(path.rfind("/dev/zero", 0), std::string::npos) << n << " " << path;
        for (const QString& c : consoles) {
            EXPECT_NE(path, "/dev/" + c.trimmed().toStdString()) << n;
        }
        paths.push_back(path);
    }
    // After sorting, equal paths are neighbours, so finding no equal pair means that no device
    // holds two numbers.
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(std::adjacent_find(paths.begin(), paths.end()), paths.end());

    // Nor does a device added later (the demo module).
    int expected = 1;
    // Finds the lowest number that is neither mapped nor held back. 5 to 8 count as taken although
    // they have no device; COM4, whose entry was empty, is not held back.
    while (!m.deviceOf(expected).empty() || (expected >= 5 && expected <= 8)) {
        ++expected;
    }
    // Works on a copy, so the map checked above stays as it was built.
    PortMap grown = m;
    EXPECT_EQ(grown.addDevice("/dev/pts/999", 100), expected);
}

// The program tells the user; the map only hands the entries over, with or without a taker.
TEST(PortMapBuild, TheIgnoredEntriesAreHandedOverAndNothingIsPrinted) {
    MemorySettings s;
    s.values["Ports/COM150"] = "/dev/ttyUSB0";
    s.values["Ports/COM2"] = "/dev/null";
    std::vector<PortMap::Ignored> ignored;
    // Captures both builds, the one that collects the ignored entries and the one given no list.
    testing::internal::CaptureStderr();
    PortMap::build(&s, &ignored);
    PortMap::build(&s, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    std::vector<std::string> said;
    for (const PortMap::Ignored& e : ignored) {
        said.push_back(PortMap::describe(e));
    }
    // Sorted because the order in which entries are reported is not part of what is checked.
    std::sort(said.begin(), said.end());
    EXPECT_EQ(said, (std::vector<std::string>{
                        "[Ports] COM150=/dev/ttyUSB0 ignored: out of range (COM1 to COM100)",
                        "[Ports] COM2=/dev/null ignored: not a terminal"}));
}
// The system's serial devices from a tree laid out as /sys/class/tty is.
TEST(PortMapBuild, SystemDevicesAreTheTtysOnADeviceAndTheLinesWithoutOne) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString root = dir.path();
    QDir(root).mkpath(QStringLiteral("devices/usb/1-1"));
    QDir(root).mkpath(QStringLiteral("devices/pnp/00:04"));
    // Makes one entry of the class folder. The device link and the type file are optional, and a
    // null argument leaves them out, which is how lines without hardware are imitated.
    auto tty = [&](const char* name, const char* device, const char* type) {
        const QString d = root + QStringLiteral("/class/") + QLatin1String(name);
        QDir(root).mkpath(QStringLiteral("class/") + QLatin1String(name));
        if (device != nullptr) {
            // The link may point to a folder that was never made; the ttyACM1 entry below uses
            // this to get a dangling link.
            QFile::link(root + QStringLiteral("/devices/") + QLatin1String(device),
                        d + QStringLiteral("/device"));
        }
        if (type != nullptr) {
            QFile f(d + QStringLiteral("/type"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(type);
        }
    };
    tty("ttyUSB0", "usb/1-1", nullptr);   // an adapter
    tty("ttyS0", "pnp/00:04", "4\n");     // a 16550A
    tty("ttyS1", "pnp/00:04", "0\n");     // a name the kernel made with no UART behind it
    tty("tty0", nullptr, nullptr);        // a virtual console
    tty("ptmx", nullptr, nullptr);        // the pseudo-terminal master
    tty("rfcomm0", nullptr, nullptr);     // Bluetooth: a line with no device of its own
    tty("ttyGS0", nullptr, nullptr);      // USB gadget
    tty("ttyACM1", "usb/gone", nullptr);  // its device link dangles: gone
    std::vector<std::string> found =
        PortMap::systemDevices((root + QStringLiteral("/class")).toStdString());
    std::sort(found.begin(), found.end());
    // Having no device link is not enough to be left out: rfcomm0 and ttyGS0 stay, while tty0 and
    // ptmx go. Type 0 removes ttyS1 even though its device exists.
    EXPECT_EQ(found, (std::vector<std::string>{"/dev/rfcomm0", "/dev/ttyGS0", "/dev/ttyS0",
                                               "/dev/ttyUSB0"}));
    // A class folder that does not exist gives an empty list rather than an error.
    EXPECT_TRUE(PortMap::systemDevices(root.toStdString() + "/none").empty());
}

// A number "Ports" maps is decided by that entry alone; any other gets the whole map.
TEST(PortMapBuild, MappedNumberIsResolvedFromPortsAlone) {
    const PtySlave pty;
    ASSERT_FALSE(pty.path().empty());
    MemorySettings s;
    s.values["Ports/COM7"] = QString::fromStdString(pty.path());
    // A URL instead of a device path. It is no file that could be tested for being a terminal, and
    // it must come back unchanged.
    s.values["Ports/COM8"] = "rfc2217://10.0.0.5:2001";
    s.values["Ports/COM9"] = "/dev/null";
    s.values["Ports/COM150"] = "/dev/ttyUSB0";
    std::vector<PortMap::Ignored> ignored;
    const PortMap full = PortMap::build(&s, &ignored);
    for (int n : {7, 8}) {
        const PortMap m = PortMap::forNumber(&s, n, &ignored);
        EXPECT_EQ(m.deviceOf(n), full.deviceOf(n)) << n;
        // The list is passed in again after the full build had filled it, so a count of four would
        // mean that the entries were added to the old ones.
        EXPECT_EQ(ignored.size(), 2u) << n;  // still said: COM9 and COM150
    }
    EXPECT_EQ(PortMap::forNumber(&s, 8, nullptr).deviceOf(8), "rfc2217://10.0.0.5:2001");
    // A number given to a device that cannot serve, and a free one: as the whole map has them.
    for (int n : {9, 1, 100}) {
        EXPECT_EQ(PortMap::forNumber(&s, n, &ignored).deviceOf(n), full.deviceOf(n)) << n;
    }
}
#endif

TEST(PortMapRules, AddDeviceTakesTheLowestFreeNumber) {
    PortMap m = PortMap::fromLists({{1, "/dev/a"}, {2, "/dev/b"}, {4, "/dev/d"}}, {});
    // The second argument is the highest number that may be given out. 3 is the gap between the
    // configured 2 and 4.
    EXPECT_EQ(m.addDevice("/dev/pts/9", 16), 3);
    EXPECT_EQ(m.addDevice("/dev/pts/9", 16), 3);  // already mapped: keeps its number
    EXPECT_EQ(m.addDevice("/dev/b", 16), 2);
    // A relative name is placed under /dev here too, and with 1 to 4 now taken it gets 5.
    EXPECT_EQ(m.addDevice("pts/10", 16), 5);
    EXPECT_EQ(m.deviceOf(5), "/dev/pts/10");
    EXPECT_EQ(m.addDevice("/dev/x", 5), 0);  // 1..5 all taken
    // The limit itself may be used: 5 left no room, 6 gives number 6. A return of 0 means nothing
    // was added, as for an empty name.
    EXPECT_EQ(m.addDevice("/dev/x", 6), 6);
    EXPECT_EQ(m.addDevice("", 16), 0);
}

}  // namespace
