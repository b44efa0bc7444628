// SPDX-License-Identifier: GPL-3.0-or-later
// Network addresses in the port map: kept as addresses, never read as device paths.
#include <gtest/gtest.h>

#include "line/portmap.h"
#include "tests/support/fakes.h"

namespace {

TEST(PortMapNet, AddressesKeepTheirNumbersAndDevicesFillTheRest) {
    const PortMap m = PortMap::fromLists(
        {{1, "RFC2217://10.0.0.5:2001"}, {3, "tcp://[::1]:4001"}, {9, " rfc2217://plant-7:4000 "}},
        {"/dev/ttyS0", "/dev/ttyUSB0"});
    EXPECT_EQ(m.deviceOf(1), "rfc2217://10.0.0.5:2001");
    EXPECT_EQ(m.deviceOf(3), "tcp://[::1]:4001");
    EXPECT_EQ(m.deviceOf(9), "rfc2217://plant-7:4000");
    EXPECT_EQ(m.deviceOf(2), "/dev/ttyS0");
    EXPECT_EQ(m.deviceOf(4), "/dev/ttyUSB0");
}

// A malformed address names nothing: turned into a path under /dev/ it could open a device
// the user never meant.
TEST(PortMapNet, MalformedAddressNamesNothing) {
    for (const char* bad :
         {"rfc2217://10.0.0.5", "tcp://:4000", "tcp://h:99999", "rfc2217://h:1/x"}) {
        const PortMap m = PortMap::fromLists({{5, bad}}, {});
        EXPECT_EQ(m.deviceOf(5), "") << bad;
    }
}

TEST(PortMapNet, SettingsStoreEntriesTakeAddresses) {
    MemorySettings s;
    s.setValue("Ports", "COM9", "rfc2217://127.0.0.1:2001");
    s.setValue("Ports", "COM10", "tcp://127.0.0.1:2002");
    s.setValue("Ports", "COM11", "rfc2217://127.0.0.1");
    std::vector<PortMap::Ignored> ignored;
    const PortMap m = PortMap::build(&s, &ignored);
    EXPECT_EQ(m.deviceOf(9), "rfc2217://127.0.0.1:2001");
    EXPECT_EQ(m.deviceOf(10), "tcp://127.0.0.1:2002");
    EXPECT_EQ(m.deviceOf(11), "");
    ASSERT_EQ(ignored.size(), 1u);
    EXPECT_EQ(ignored[0].key, "COM11");
    EXPECT_EQ(ignored[0].reason, "not a network address (rfc2217://HOST:PORT or tcp://HOST:PORT)");
}

}  // namespace
