#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "serial/portmap.h"
#include "tests/support/fakes.h"

namespace {

using Entries = std::map<int, std::string>;

struct OrderCase {
    std::string a, b;
    bool less;
};

class NaturalOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(NaturalOrder, DigitRunsCompareAsNumbers) {
    const OrderCase& c = GetParam();
    EXPECT_EQ(PortMap::naturalLess(c.a, c.b), c.less) << c.a << " < " << c.b;
}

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
    Entries configured;
    std::vector<std::string> detected;
    Entries expected;
};

class MapRules : public ::testing::TestWithParam<MapCase> {};

TEST_P(MapRules, ConfiguredFirstThenDetectedIntoFreeNumbers) {
    const MapCase& c = GetParam();
    EXPECT_EQ(PortMap::fromLists(c.configured, c.detected).entries(), c.expected);
}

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
        MapCase{"NumbersOutsideTheRangeDropped",
                {{0, "/dev/a"}, {256, "/dev/b"}, {255, "/dev/c"}, {-1, "/dev/d"}},
                {"/dev/ttyS0"},
                {{1, "/dev/ttyS0"}, {255, "/dev/c"}}},
        MapCase{"RelativeNamesLiveUnderDev",
                {{2, "ttyUSB3"}, {3, ""}, {5, "serial/by-id/x"}},
                {"ttyS0"},
                {{1, "/dev/ttyS0"}, {2, "/dev/ttyUSB3"}, {5, "/dev/serial/by-id/x"}}},
        MapCase{"PathsCleaned", {{4, "/dev//serial/../ttyS4"}}, {}, {{4, "/dev/ttyS4"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PortMapRules, DotRelativePathCountsFromTheCurrentFolder) {
    const PortMap m = PortMap::fromLists({{1, "./sub/tty0"}, {2, "../tty1"}}, {});
    EXPECT_EQ(m.deviceOf(1), QDir::current().absoluteFilePath("sub/tty0").toStdString());
    EXPECT_EQ(m.deviceOf(2),
              QDir::cleanPath(QDir::current().absoluteFilePath("../tty1")).toStdString());
    EXPECT_EQ(m.deviceOf(3), "");
}

TEST(PortMapRules, BuildReadsPortsSectionAndIgnoresMalformedKeys) {
    MemorySettings s;
    s.values["Ports/COM3"] = "/dev/pts/77";
    s.values["Ports/COM12"] = "  ttyUSB9 ";
    s.values["Ports/COM0"] = "/dev/zero0";
    s.values["Ports/COM256"] = "/dev/zero256";
    s.values["Ports/COM-1"] = "/dev/zeroneg";
    s.values["Ports/COMx"] = "/dev/zerox";
    s.values["Ports/COM07"] = "/dev/zero07";
    s.values["Ports/PORT5"] = "/dev/zero5";
    s.values["Ports/COM4"] = "";
    s.values["Config/COM6"] = "/dev/zero6";  // another section
    const PortMap m = PortMap::build(&s);
#ifdef Q_OS_WIN
    EXPECT_EQ(m.deviceOf(3), "\\\\.\\COM3");
#else
    EXPECT_EQ(m.deviceOf(3), "/dev/pts/77");
    EXPECT_EQ(m.deviceOf(12), "/dev/ttyUSB9");
    // Devices the system reports may fill free numbers, but none of the refused paths and
    // not the kernel's console line.
    QFile active("/sys/class/tty/console/active");
    QStringList consoles;
    if (active.open(QIODevice::ReadOnly)) {
        consoles = QString::fromLatin1(active.readAll()).split(' ', Qt::SkipEmptyParts);
    }
    for (const auto& [n, path] : m.entries()) {
        EXPECT_EQ(path.rfind("/dev/zero", 0), std::string::npos) << n << " " << path;
        for (const QString& c : consoles) {
            EXPECT_NE(path, "/dev/" + c.trimmed().toStdString()) << n;
        }
    }
    // Numbers are unique by construction; paths must be too.
    std::vector<std::string> paths;
    for (const auto& e : m.entries()) {
        paths.push_back(e.second);
    }
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(std::adjacent_find(paths.begin(), paths.end()), paths.end());
#endif
}

TEST(PortMapRules, AddDeviceTakesTheLowestFreeNumber) {
    PortMap m = PortMap::fromLists({{1, "/dev/a"}, {2, "/dev/b"}, {4, "/dev/d"}}, {});
    EXPECT_EQ(m.addDevice("/dev/pts/9", 16), 3);
    EXPECT_EQ(m.addDevice("/dev/pts/9", 16), 3);  // already mapped: keeps its number
    EXPECT_EQ(m.addDevice("/dev/b", 16), 2);
    EXPECT_EQ(m.addDevice("pts/10", 16), 5);
    EXPECT_EQ(m.deviceOf(5), "/dev/pts/10");
    EXPECT_EQ(m.addDevice("/dev/x", 5), 0);  // 1..5 all taken
    EXPECT_EQ(m.addDevice("/dev/x", 6), 6);
    EXPECT_EQ(m.addDevice("", 16), 0);
}

}  // namespace
