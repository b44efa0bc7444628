// SPDX-License-Identifier: GPL-3.0-or-later
// The tool against the virtual module on a pseudo-terminal, through the window as a user
// drives it.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <ostream>

#include "serial/ccomm.h"
#include "sim/ptyhost.h"
#include "tests/e2e/bench.h"

namespace {

// 23.4 °C held still, so a read has one right answer.
ModuleConfig steadyModule() {
    ModuleConfig c;
    c.temperature = 23.4;
    c.drift = 0;
    return c;
}

class Stack : public ::testing::Test {
  protected:
    void SetUp() override { QLocale::setDefault(QLocale::c()); }
    void TearDown() override {
        bench.reset();  // the window closes the port while the module is still there
        host.reset();
    }

    // The module on a new pseudo-terminal, and the window with that device as its only port
    // (or with another name for it: a link to it).
    void start(const ModuleConfig& config = steadyModule(), const QString& portName = {}) {
        host = std::make_unique<PtyHost>(config);
        ASSERT_TRUE(host->openPty()) << host->errorString().toStdString();
        QString device = host->devicePath();
        if (!portName.isEmpty()) {
            ASSERT_TRUE(QFile::link(device, portName));
            device = portName;
        }
        bench = std::make_unique<Bench>(PortMap::fromLists({{1, device.toStdString()}}, {}));
        bench->load();
    }
    void startOpen(const ModuleConfig& config = steadyModule(),
                   const QString& rate = QStringLiteral("9600")) {
        ASSERT_NO_FATAL_FAILURE(start(config));
        ASSERT_TRUE(bench->openPort(QStringLiteral("COM1"), rate));
    }
    void read(const char* button) { ASSERT_TRUE(bench->pressAndAwaitReply(button)) << button; }
    std::uint16_t reg(std::uint16_t address) const {
        return host->module().registerValue(address, host->nowMs());
    }

    std::unique_ptr<PtyHost> host;
    std::unique_ptr<Bench> bench;
};

TEST_F(Stack, ReadsTheTemperature) {
    ASSERT_NO_FATAL_FAILURE(startOpen());
    EXPECT_TRUE(bench->window().ctl<QWidget>("cmdClosePort")->isEnabled());
    read("Command8");
    EXPECT_EQ(bench->value("TC"), "23.4");
    // Station 0 is asked (Slaveaddr starts at "0"); the module answers as station 1.
    EXPECT_TRUE(bench->monitor().contains("发送: \n00 03 00 00 00 01 85 DB"))
        << bench->monitor().toStdString();
    EXPECT_TRUE(bench->monitor().contains("接收: \n01 03 02 00 EA 39 CB"));
    EXPECT_TRUE(bench->boxes.shown.empty());
}

TEST_F(Stack, OffsetIsSetReadBackAndAddedToTheTemperature) {
    ASSERT_NO_FATAL_FAILURE(startOpen());
    bench->set("tadjust", "1.5");
    read("Command9");
    EXPECT_EQ(reg(reg::Offset), 15);
    bench->set("tadjust", "0");
    read("Command10");
    EXPECT_EQ(bench->value("tadjust"), "1.5");
    read("Command8");
    EXPECT_EQ(bench->value("TC"), "24.9");
}

// A value set through its panel lands in the module's register and reads back into the panel.
struct SetAndRead {
    const char* control;
    const char* value;
    const char* setButton;
    const char* readButton;
    std::uint16_t address;
    std::uint16_t stored;
    friend void PrintTo(const SetAndRead& c, std::ostream* os) { *os << c.control; }
};

class SetsAndReadsBack : public Stack, public ::testing::WithParamInterface<SetAndRead> {};

TEST_P(SetsAndReadsBack, Panel) {
    const SetAndRead& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(startOpen());
    bench->set(c.control, c.value);
    ASSERT_EQ(bench->value(c.control), c.value);
    read(c.setButton);
    EXPECT_EQ(reg(c.address), c.stored);
    bench->set(c.control, "");  // the read must bring it back
    read(c.readButton);
    EXPECT_EQ(bench->value(c.control), c.value);
    EXPECT_TRUE(bench->boxes.shown.empty());
}

INSTANTIATE_TEST_SUITE_P(
    E2E, SetsAndReadsBack,
    ::testing::Values(SetAndRead{"sensor_type", "K", "Command34", "Command35", reg::Sensor, 0x10},
                      SetAndRead{"LEDMS", "模式2", "Command12", "Command13", reg::Led, 2},
                      SetAndRead{"SNEDTIME", "25", "Command27", "Command26", reg::AutoSendInterval,
                                 25}));

// The reset of the line settings is taken only within 2 s of power-up: the module here runs at
// 19200 and station 7, so a reset that took shows as the module moving to 9600 and station 1.
struct ResetCase {
    const char* name;
    bool powerCycleFirst;
    friend void PrintTo(const ResetCase& c, std::ostream* os) { *os << c.name; }
};

class ResetWindow : public Stack, public ::testing::WithParamInterface<ResetCase> {};

TEST_P(ResetWindow, ResetsOnlyRightAfterPowerUp) {
    ModuleConfig c = steadyModule();
    c.baudIndex = 6;  // 19200
    c.address = 7;
    ASSERT_NO_FATAL_FAILURE(startOpen(c, QStringLiteral("19200")));
    bench->set("Slaveaddr", "7");
    if (GetParam().powerCycleFirst) {
        host->powerCycle();
    } else {
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return !host->module().resetWindowOpen(host->nowMs()); }, 5000));
    }
    read("Command25");

    if (GetParam().powerCycleFirst) {
        ASSERT_EQ(bench->boxes.shown.size(), 1u);
        EXPECT_EQ(bench->boxes.shown[0].text, "复位成功");
        EXPECT_EQ(host->module().activeLine().baud, 9600u);
        EXPECT_EQ(host->module().activeAddress(), 1);
        bench->press("cmdClosePort");
        ASSERT_TRUE(bench->openPort("COM1", "9600"));
        bench->set("Slaveaddr", "1");
    } else {
        // The module refuses the late reset with an exception, and the window says so.
        ASSERT_EQ(bench->boxes.shown.size(), 1u);
        EXPECT_EQ(bench->boxes.shown[0].text,
                  "模块拒绝了命令：功能码 06，异常码 04（从站设备故障）（请先按 重启模块）");
        bench->boxes.shown.clear();
        EXPECT_EQ(host->module().activeLine().baud, 19200u);
    }
    read("Command8");
    EXPECT_EQ(bench->value("TC"), "23.4");
}

INSTANTIATE_TEST_SUITE_P(E2E, ResetWindow,
                         ::testing::Values(ResetCase{"RightAfterPowerUp", true},
                                           ResetCase{"TooLate", false}),
                         [](const auto& tc) { return std::string(tc.param.name); });

// The scan finds the module at its port and rate and chooses them in the port panel. The module
// runs at 1200: at 2400 the scanner waits 150 ms for a reply, less than the 150 to 200 ms the
// port object takes to announce a burst, so a module at 2400 is reported at the next rate by
// the scanner's design; at 1200 and below it is found where it is.
TEST_F(Stack, ScanFindsTheModuleAndItsRate) {
    ModuleConfig c = steadyModule();
    c.baudIndex = 2;  // 1200
    ASSERT_NO_FATAL_FAILURE(start(c));
    host->setLineTiming(false);
    bench->set("ComboPort", "");
    bench->set("Combt", "9600");

    ASSERT_TRUE(QMetaObject::invokeMethod(&bench->window(), "Command1_Click"));
    EXPECT_FALSE(bench->window().ctl<QWidget>("Command1")->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return bench->monitor().contains("检测完成!"); }, 60000))
        << bench->monitor().toStdString();

    const QString log = bench->monitor();
    for (const char* line :
         {"开始检测: COM-1, 波特率 = 300", "完成检测: COM-1, 波特率 = 300, 通讯超时",
          "完成检测: COM-1, 波特率 = 600, 通讯超时", "开始检测: COM-1, 波特率 = 1200",
          "收到: \n    01 03 0A 00 EA", "完成检测: COM-1, 波特率 = 1200, 通讯正常"}) {
        EXPECT_TRUE(log.contains(QString::fromUtf8(line))) << line << "\n" << log.toStdString();
    }
    EXPECT_FALSE(log.contains("COM-2"));  // the first reply ends the scan
    EXPECT_EQ(bench->value("ComboPort"), "COM1");
    EXPECT_EQ(bench->value("Combt"), "1200");
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return bench->window().ctl<QWidget>("Command1")->isEnabled(); }, 2000));
    EXPECT_EQ(bench->window().oAC(), nullptr);

    // What the scan chose works.
    bench->press("cmdOpenPort");
    ASSERT_TRUE(bench->window().oComm()->PortOpen());
    read("Command8");
    EXPECT_EQ(bench->value("TC"), "23.4");
}

// The module goes away mid-session (an adapter pulled out): the tool keeps running without
// spinning, and every later press ends in a message or in silence.
struct Vanish {
    const char* name;
    void (*remove)(std::unique_ptr<PtyHost>&);
    friend void PrintTo(const Vanish& c, std::ostream* os) { *os << c.name; }
};

class ModuleVanishes : public Stack, public ::testing::WithParamInterface<Vanish> {};

TEST_P(ModuleVanishes, ToolKeepsRunning) {
    // The window knows the module by a name that goes with it, as a USB adapter's does:
    // pseudo-terminal numbers are shared by the whole machine, and one freed here may be taken
    // at once by a test running beside this one, whose module the scan below must not reach.
    const QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString device = dir.filePath(QStringLiteral("ttyModule"));
    ASSERT_NO_FATAL_FAILURE(start(steadyModule(), device));
    ASSERT_TRUE(bench->openPort(QStringLiteral("COM1"), QStringLiteral("9600")));
    read("Command8");
    ASSERT_EQ(bench->value("TC"), "23.4");

    GetParam().remove(host);
    ASSERT_TRUE(QFile::remove(device));
    QElapsedTimer wall;
    wall.start();
    const double cpu0 = processCpuSeconds();
    QTest::qWait(1000);
    const double cpu = processCpuSeconds() - cpu0;
    EXPECT_LT(cpu, 0.5 * static_cast<double>(wall.elapsed()) / 1000) << "cpu " << cpu << " s";

    auto answeredOrSilent = [&](const char* button) {
        const std::size_t before = bench->boxes.shown.size();
        bench->press(button);
        QTest::qWait(700);
        for (std::size_t i = before; i < bench->boxes.shown.size(); ++i) {
            const QString& t = bench->boxes.shown[i].text;
            EXPECT_TRUE(t == "串口未打开!" || t == "发送失败!")
                << button << ": " << t.toStdString();
        }
    };
    bench->set("tadjust", "1.5");
    for (const char* button : {"Command8", "Command35", "Command38", "Command25", "Command9"}) {
        answeredOrSilent(button);
    }

    // Closed and opened again, the port stays closed: the device is gone.
    bench->press("cmdClosePort");
    EXPECT_FALSE(bench->openPort("COM1", "9600"));
    const std::size_t before = bench->boxes.shown.size();
    bench->press("Command8");
    ASSERT_EQ(bench->boxes.shown.size(), before + 1);
    EXPECT_EQ(bench->boxes.shown.back().text, "串口未打开!");

    // A scan runs to its end and finds nothing.
    ASSERT_TRUE(QMetaObject::invokeMethod(&bench->window(), "Command1_Click"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return bench->monitor().contains("检测完成!"); }, 30000));
    EXPECT_FALSE(bench->monitor().contains("通讯正常"));
}

INSTANTIATE_TEST_SUITE_P(
    E2E, ModuleVanishes,
    ::testing::Values(Vanish{"LineClosed", [](std::unique_ptr<PtyHost>& h) { h->close(); }},
                      Vanish{"HostGone", [](std::unique_ptr<PtyHost>& h) { h.reset(); }}),
    [](const auto& tc) { return std::string(tc.param.name); });

}  // namespace
