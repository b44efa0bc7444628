// SPDX-License-Identifier: GPL-3.0-or-later
// The port panel's module search on fakes: the client's scanner on the chosen port, its waits
// on the fake clock, a module that answers at one setting only.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include "client/scanner.h"
#include "protocol/codec.h"
#include "protocol/module.h"
#include "serial/baudtable.h"
#include "serial/ccomm.h"
#include "tests/support/window_fakes.h"
#include "ui/frmMain.h"
#include "ui/scandialog.h"

namespace {

namespace reg = tm60e::module::reg;

// Runs the main window's module search against a simulated module and checks what it leaves in the
// port panel. The window writes a request to the fake port, answer() compares the port's rate and
// mode with the module's and queues the reply bytes with their arrival times, and the pause
// callback moves the clock on and feeds the bytes that are due. A reply can arrive only while the
// search pauses. Tests set module before searching or leave it empty for silence, and use
// duringScan to act in mid-search.
struct Target {
    std::int32_t baud;
    int mode;  // line-mode code
    int station;
};

int modeOf(int parity, int stopBits) {
    return parity | LineMode::Data8 | (stopBits == 2 ? LineMode::Stop2 : LineMode::Stop1);
}

std::uint16_t registerValue(std::uint16_t r, int station) {
    switch (r) {
        case reg::Address:
            return static_cast<std::uint16_t>(station);
        case reg::Id:
            return 4242;
        case reg::AutoSend:
            return 0;
        default:
            return 250;
    }
}

class ModuleSearch : public ::testing::Test, protected WindowFakes {
  protected:
    void SetUp() override {
        InitBaudTables();
        serial.addPorts({1, 3});
        serial.onWrite = [this](int port, const ByteArray& b) { answer(port, b); };
        FrmMainDeps d = deps();
        d.clock = &clock;
        // Stands in for sleeping: each pause moves the fake clock, delivers the bytes now due in
        // order of time, then runs the test's hook.
        d.pause = [this](int ms) {
            clock.advance(ms);
            for (auto it = due.begin(); it != due.end() && it->first <= clock.nowMs();) {
                serial.feed(3, it->second);
                it = due.erase(it);
            }
            if (duringScan) {
                duringScan();
            }
        };
        win = std::make_unique<frmMain>(d);
        win->Form_Load();
        choose("ComboPort", "COM3");
    }

    void choose(const char* list, const QString& text) {
        auto* c = win->ctl<QComboBox>(list);
        c->setCurrentIndex(c->findText(text));
    }
    QString chosen(const char* list) const { return win->ctl<QComboBox>(list)->currentText(); }

    // Plays the module for one write. The attempt is recorded before the checks, so settings that
    // get no answer count as well; a mismatch then returns in silence.
    void answer(int port, const ByteArray& b) {
        const auto& p = serial.ports[port];
        settingsTried.insert({p.baudCode, p.mode});
        ++requests;
        // The size is tested before the bytes are indexed, so a short write is not read past its
        // end. A request to station 0 is answered whatever the module's station, and the reply
        // carries the real one.
        if (!module || port != 3 || p.baudCode != GetBaudIndex(module->baud) ||
            p.mode != module->mode || b.size() != 8 || b[1] != 0x03 ||
            (b[0] != 0 && b[0] != module->station)) {
            return;
        }
        // Both numbers come high byte first: 00 01 00 02 asks for two registers from 1, and the
        // reply then has 3 + 4 + 2 = 9 bytes.
        const auto first = static_cast<std::uint16_t>((b[2] << 8) | b[3]);
        const int count = (b[4] << 8) | b[5];
        ByteArray reply = {static_cast<std::uint8_t>(module->station), 0x03,
                           static_cast<std::uint8_t>(2 * count)};
        for (int i = 0; i < count; ++i) {
            const std::uint16_t v =
                registerValue(static_cast<std::uint16_t>(first + i), module->station);
            reply.push_back(static_cast<std::uint8_t>(v >> 8));
            reply.push_back(static_cast<std::uint8_t>(v & 0xFF));
        }
        std::uint8_t lo = 0;
        std::uint8_t hi = 0;
        // Taken before its own two bytes are appended, so it covers station, function, byte count
        // and data.
        GetCRC(reply, static_cast<int>(reply.size()), lo, hi);
        reply.push_back(lo);
        reply.push_back(hi);
        // Byte by byte as they cross the line at its rate, after the request and a turnaround.
        const int bits = p.mode == modeOf(LineMode::ParityNone, 1) ? 10 : 12;
        // Milliseconds for n bytes, rounded up. At 9600 with 10 bits a byte, the 8 request bytes
        // take 9 ms and the first reply byte 2 ms; with the 2 ms turnaround it falls due 13 ms
        // after the write.
        const auto wire = [&](std::size_t n) {
            return (static_cast<std::int64_t>(n) * bits * 1000 + module->baud - 1) / module->baud;
        };
        // Each time is measured from the start of the reply, so rounding does not add up. At fast
        // rates several bytes share a millisecond; a multimap keeps equal keys in insertion order,
        // so the reply stays in order.
        for (std::size_t i = 0; i < reply.size(); ++i) {
            due.emplace(clock.nowMs() + wire(b.size()) + 2 + wire(i + 1), ByteArray{reply[i]});
        }
    }

    // Opens the dialog from the port panel's menu and runs the search to its end.
    ScanDialog* search() {
        // Kept until the trigger is done, because find is a child of this menu and goes with it.
        const std::unique_ptr<QMenu> menu(win->portPanelContextMenu());
        QAction* find = menu->findChild<QAction*>(QStringLiteral("findModule"));
        EXPECT_NE(find, nullptr);
        if (find == nullptr || !find->isEnabled()) {
            return nullptr;
        }
        find->trigger();
        ScanDialog* dialog = win->scanDialog();
        if (dialog != nullptr) {
            dialog->run();
        }
        return dialog;
    }
    QString status(ScanDialog* d) const { return d->findChild<QLabel*>("scanStatus")->text(); }

    std::optional<Target> module;
    std::multimap<std::int64_t, ByteArray> due;  // replies on their way
    std::function<void()> duringScan;
    std::set<std::pair<int, int>> settingsTried;
    int requests = 0;
    // Declared last so that it is destroyed first, while the members its callbacks reach still
    // exist.
    std::unique_ptr<frmMain> win;
};

struct FoundCase {
    Target module;
    const char* baud;
    const char* parity;
    const char* stop;
};

class ModuleFound : public ModuleSearch, public ::testing::WithParamInterface<FoundCase> {};

TEST_P(ModuleFound, SetsThePortPanelAndStation) {
    const FoundCase& c = GetParam();
    module = c.module;
    ScanDialog* d = search();
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(d->module().has_value())
        << d->findChild<QLabel*>("scanResult")->text().toStdString();

    EXPECT_EQ(chosen("Combt"), QLatin1String(c.baud));
    EXPECT_EQ(chosen("Parity"), QLatin1String(c.parity));
    EXPECT_EQ(chosen("StopBit"), QLatin1String(c.stop));
    EXPECT_EQ(win->ctl<QLineEdit>("Slaveaddr")->text(), QString::number(c.module.station));
    EXPECT_EQ(d->module()->id, std::optional<std::uint16_t>(4242));
    EXPECT_EQ(chosen("ComboPort"), QStringLiteral("COM3"));
    EXPECT_FALSE(serial.ports[3].open);  // the search's port is closed again
    EXPECT_FALSE(win->oComm()->PortOpen());
    EXPECT_EQ(status(d), QStringLiteral("COM3：找到模块"));
    EXPECT_EQ(d->findChild<QPushButton*>("scanCancel")->text(), QStringLiteral("关闭"));
}

// Between them the cases cover each parity and both stop-bit counts. At 300 with 12 bits a byte
// the request alone takes 320 ms on the line, so the search must wait long enough there.
INSTANTIATE_TEST_SUITE_P(
    Settings, ModuleFound,
    ::testing::Values(FoundCase{{9600, modeOf(LineMode::ParityNone, 1), 1}, "9600", "None", "1"},
                      FoundCase{
                          {115200, modeOf(LineMode::ParityEven, 2), 7}, "115200", "Even", "2"},
                      FoundCase{{300, modeOf(LineMode::ParityOdd, 2), 247}, "300", "Odd", "2"}));

TEST_F(ModuleSearch, NoModuleTriesEverySettingThePcOpensAndChangesNothing) {
    ScanDialog* d = search();
    ASSERT_NE(d, nullptr);
    EXPECT_FALSE(d->module().has_value());
    // 10 rates (56000 has no row in the rate table), 3 parities, 2 stop bits.
    EXPECT_EQ(settingsTried.size(), 60u);
    EXPECT_EQ(status(d), QStringLiteral("COM3：未找到模块"));
    EXPECT_EQ(chosen("Combt"), QStringLiteral("300"));
    EXPECT_EQ(win->ctl<QLineEdit>("Slaveaddr")->text(), QStringLiteral("0"));
    EXPECT_FALSE(serial.ports[3].open);
}

// Opens the dialog step by step instead of through search(), because the hook needs d before run()
// starts, and run() returns only when the search is over.
TEST_F(ModuleSearch, CancelStopsAtTheNextStep) {
    ScanDialog* d = nullptr;
    duringScan = [&] {
        if (requests == 3 && d != nullptr) {
            d->findChild<QPushButton*>("scanCancel")->click();
        }
    };
    const std::unique_ptr<QMenu> menu(win->portPanelContextMenu());
    menu->findChild<QAction*>(QStringLiteral("findModule"))->trigger();
    d = win->scanDialog();
    ASSERT_NE(d, nullptr);
    d->run();
    EXPECT_LE(requests, 4);  // an attempt under way may try once more
    EXPECT_EQ(status(d), QStringLiteral("COM3：已取消"));
    EXPECT_FALSE(serial.ports[3].open);
    EXPECT_TRUE(d->isVisible());  // it stays to say so
}

// close() is called from a pause inside run(), so the window unloads with the search still on the
// stack. A search that carried on would find the module and change the station from 0 to 5.
TEST_F(ModuleSearch, ClosingTheWindowStopsItAndSetsNothing) {
    module = Target{300, modeOf(LineMode::ParityNone, 1), 5};  // found last of all
    duringScan = [&] {
        if (requests == 2) {
            win->close();
        }
    };
    ScanDialog* d = search();
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(win->isUnloaded());
    EXPECT_LE(requests, 3);
    EXPECT_FALSE(serial.ports[3].open);
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(win->ctl<QLineEdit>("Slaveaddr")->text(), QStringLiteral("0"));
}

TEST_F(ModuleSearch, ClosingTheDialogStopsIt) {
    ScanDialog* d = nullptr;
    duringScan = [&] {
        // The isVisible() test keeps later pauses with the same request count from closing the
        // dialog again.
        if (requests == 2 && d != nullptr && d->isVisible()) {
            d->close();
        }
    };
    const std::unique_ptr<QMenu> menu(win->portPanelContextMenu());
    menu->findChild<QAction*>(QStringLiteral("findModule"))->trigger();
    d = win->scanDialog();
    d->run();
    EXPECT_LE(requests, 3);
    EXPECT_FALSE(serial.ports[3].open);
}

TEST_F(ModuleSearch, IsOfferedOnlyForAChosenClosedPort) {
    const auto offered = [this] {
        const std::unique_ptr<QMenu> menu(win->portPanelContextMenu());
        return menu->findChild<QAction*>(QStringLiteral("findModule"))->isEnabled();
    };
    EXPECT_TRUE(offered());
    choose("Combt", "9600");
    win->cmdOpenPort_Click();
    ASSERT_TRUE(win->oComm()->PortOpen());
    EXPECT_FALSE(offered());
    win->cmdClosePort_Click();
    // The port is closed first, so this last refusal can come only from the missing choice.
    win->ctl<QComboBox>("ComboPort")->setCurrentIndex(-1);
    EXPECT_FALSE(offered());
}

TEST_F(ModuleSearch, APortThatDoesNotOpenIsSaid) {
    // COM3 was chosen in SetUp while still present, so the failure is met on opening. The status
    // is the same as for silence; scanResult gives the cause.
    serial.ports[3].present = false;
    serial.ports[3].openError = "busy";
    ScanDialog* d = search();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(status(d), QStringLiteral("COM3：未找到模块"));
    EXPECT_TRUE(d->findChild<QLabel*>("scanResult")->text().contains(QStringLiteral("busy")));
}

}  // namespace
