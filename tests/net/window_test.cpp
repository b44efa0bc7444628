// SPDX-License-Identifier: GPL-3.0-or-later
// The window on a port number mapped to a network address: the same panel, commands and
// scanner as on a device, against tm60e-sim --listen and ser2net on loopback.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QElapsedTimer>
#include <QLocale>
#include <QTest>
#include <memory>
#include <string>

#include "serial/ccomm.h"
#include "tests/e2e/bench.h"
#include "tests/net/netservers.h"

namespace {

class WindowBehind : public ::testing::TestWithParam<ServerKind> {
  protected:
    void SetUp() override { QLocale::setDefault(QLocale::c()); }
    void TearDown() override { bench.reset(); }

    // The server, and the window with its address as COM9, its only port.
    void start(const QStringList& simArgs = {}) {
        if (GetParam() == ServerKind::Ser2net && !Ser2net::available()) {
            GTEST_SKIP() << "ser2net is not installed";
        }
        std::string why;
        ASSERT_TRUE(server.start(GetParam(), url, why, simArgs)) << why;
        bench = std::make_unique<Bench>(PortMap::fromLists({{9, url}}, {}));
        bench->load();
    }

    ModuleServer server;
    std::string url;
    std::unique_ptr<Bench> bench;
};

TEST_P(WindowBehind, ReadsTheTemperatureThroughTheMappedPort) {
    ASSERT_NO_FATAL_FAILURE(start());
    if (IsSkipped()) {
        return;
    }
    auto* ports = bench->window().ctl<QComboBox>("ComboPort");
    ASSERT_EQ(ports->count(), 1);
    EXPECT_EQ(ports->itemText(0), "COM9");
    EXPECT_TRUE(
        ports->itemData(0, Qt::ToolTipRole).toString().startsWith(QString::fromStdString(url)))
        << ports->itemData(0, Qt::ToolTipRole).toString().toStdString();

    ASSERT_TRUE(bench->openPort("COM9", "9600"));
    ASSERT_TRUE(bench->pressAndAwaitReply("Command8"));
    EXPECT_EQ(bench->value("TC"), "23.4");
    EXPECT_TRUE(bench->monitor().contains("接收: \n01 03 02 00 EA 39 CB"))
        << bench->monitor().toStdString();

    // Offset -24.1 to station 1: 0xFF in the request's data and CRC, and in the echo.
    bench->set("Slaveaddr", "1");
    bench->set("tadjust", "-24.1");
    ASSERT_TRUE(bench->pressAndAwaitReply("Command9"));
    for (const char* line :
         {"发送: \n01 06 00 04 FF 0F C9 FF", "接收: \n01 06 00 04 FF 0F C9 FF"}) {
        EXPECT_TRUE(bench->monitor().contains(QString::fromUtf8(line)))
            << line << "\n"
            << bench->monitor().toStdString();
    }
    ASSERT_TRUE(bench->pressAndAwaitReply("Command8"));
    EXPECT_EQ(bench->value("TC"), "-0.7");
    EXPECT_TRUE(bench->boxes.shown.empty());
}

// The server goes away with the port open: like an adapter pulled out, the window runs on
// without spinning, and the port does not open again while nothing listens.
TEST_P(WindowBehind, ServerGoneMidSession) {
    ASSERT_NO_FATAL_FAILURE(start());
    if (IsSkipped()) {
        return;
    }
    ASSERT_TRUE(bench->openPort("COM9", "9600"));
    ASSERT_TRUE(bench->pressAndAwaitReply("Command8"));
    server.ser2net.stop();
    server.sim.stop();

    QElapsedTimer wall;
    wall.start();
    const double cpu0 = processCpuSeconds();
    bench->press("Command8");
    QTest::qWait(1000);
    const double cpu = processCpuSeconds() - cpu0;
    EXPECT_LT(cpu, 0.5 * static_cast<double>(wall.elapsed()) / 1000) << "cpu " << cpu << " s";
    for (const auto& box : bench->boxes.shown) {
        EXPECT_TRUE(box.text == "串口未打开!" || box.text == "发送失败!") << box.text.toStdString();
    }
    bench->press("cmdClosePort");
    EXPECT_FALSE(bench->openPort("COM9", "9600"));
    // Why it stays closed, in the monitor.
    const QString said = QStringLiteral("打开 COM9 失败：") + QString::fromStdString(url) +
                         QStringLiteral(": connection refused");
    EXPECT_TRUE(bench->monitor().contains(said)) << bench->monitor().toStdString();
}

// The scanner opens the port at each rate in turn: through the server, the module is found
// at its own rate (1200, see the device scan for why).
TEST_P(WindowBehind, ScanFindsTheModuleAndItsRate) {
    if (GetParam() == ServerKind::SimTcp) {
        GTEST_SKIP() << "a raw TCP line answers at every rate the tool asks for";
    }
    ASSERT_NO_FATAL_FAILURE(start(
        {QStringLiteral("--baud"), QStringLiteral("1200"), QStringLiteral("--no-line-timing")}));
    if (IsSkipped()) {
        return;
    }
    bench->set("ComboPort", "");
    ASSERT_TRUE(QMetaObject::invokeMethod(&bench->window(), "Command1_Click"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return bench->monitor().contains("检测完成!"); }, 60000))
        << bench->monitor().toStdString();
    EXPECT_TRUE(bench->monitor().contains("完成检测: COM-9, 波特率 = 1200, 通讯正常"))
        << bench->monitor().toStdString();
    EXPECT_EQ(bench->value("ComboPort"), "COM9");
    EXPECT_EQ(bench->value("Combt"), "1200");
}

INSTANTIATE_TEST_SUITE_P(Net, WindowBehind,
                         ::testing::Values(ServerKind::SimRfc2217, ServerKind::SimTcp,
                                           ServerKind::Ser2net),
                         [](const auto& tc) { return std::string(nameOf(tc.param)); });

}  // namespace
