// SPDX-License-Identifier: GPL-3.0-or-later
// The port panel on a fake serial library and an injected settings store.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "serial/baudtable.h"
#include "serial/ccomm.h"
#include "tests/support/window_fakes.h"
#include "ui/frmMain.h"

namespace {

// Reads the texts in display order, so one comparison covers count, order and spelling; an empty
// box gives an empty list.
QStringList entriesOf(const QComboBox* c) {
    QStringList items;
    for (int i = 0; i < c->count(); ++i)
        items << c->itemText(i);
    return items;
}

// WindowFakes supplies serial, settings, boxes and deps(). Each test gets a fresh fixture, but
// windows loaded one after another in the same test share these fakes, which is how a restart is
// played.
class PortPanel : public ::testing::Test, protected WindowFakes {
  protected:
    // Form_Load searches the ports and reads the settings, so a test sets up serial and settings
    // before calling this. A store passed in takes the place of the in-memory one; callers declare
    // it before the window, so that the window is destroyed first.
    std::unique_ptr<frmMain> load(SettingsStore* store = nullptr) {
        FrmMainDeps d = deps();
        if (store != nullptr) {
            d.settings = store;
        }
        auto w = std::make_unique<frmMain>(d);
        w->Form_Load();
        return w;
    }
    QComboBox* list(frmMain& w, const char* name) { return w.ctl<QComboBox>(name); }
    bool enabled(frmMain& w, const char* name) { return w.ctl<QWidget>(name)->isEnabled(); }
    // findText gives -1 for a text that is not there, which clears the choice and trips the
    // assertion. ASSERT_GE returns from this helper only, so the calling test still runs on.
    void choose(frmMain& w, const char* name, const QString& text) {
        QComboBox* c = list(w, name);
        c->setCurrentIndex(c->findText(text));
        ASSERT_GE(c->currentIndex(), 0) << name << " " << text.toStdString();
    }
};

TEST_F(PortPanel, NoPortWarnsAndOpenDoesNothing) {
    auto w = load();
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, QStringLiteral("未发现串口!"));
    EXPECT_EQ(boxes.shown[0].title, QStringLiteral("警告"));
    EXPECT_EQ(boxes.shown[0].icon, MsgIcon::Information);
    EXPECT_EQ(list(*w, "ComboPort")->count(), 0);
    EXPECT_EQ(list(*w, "Combt")->currentText(), "300");  // the rate step runs anyway

    // The search during loading has already logged calls, so the count is taken after it; a
    // difference below could come only from the click.
    const std::size_t callsAfterLoad = serial.calls.size();
    w->cmdOpenPort_Click();
    EXPECT_EQ(serial.calls.size(), callsAfterLoad);
    EXPECT_TRUE(settings.values.isEmpty());
    EXPECT_TRUE(enabled(*w, "cmdOpenPort"));
    EXPECT_FALSE(enabled(*w, "cmdClosePort"));
    // Command1 stays enabled because no open was attempted; an attempt that fails does disable it,
    // see FailedOpen.
    EXPECT_TRUE(enabled(*w, "Command1"));
}

TEST_F(PortPanel, LoadListsThePortsThatOpen) {
    serial.addPorts({1, 3, 7});
    // Indexing adds port 5 to the fake as a device that is known but does not open, so it must be
    // missing from the list.
    serial.ports[5].present = false;
    auto w = load();
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_TRUE(w->AllowMonitor);
    QComboBox* ports = list(*w, "ComboPort");
    EXPECT_EQ(entriesOf(ports), QStringList({"COM1", "COM3", "COM7"}));
    // Row 1 is COM3, and its tooltip carries the device behind the number. The tooltip sits on the
    // entry, not on the box, as the next check shows.
    EXPECT_EQ(ports->itemData(1, Qt::ToolTipRole).toString(), "/dev/fake3");
    EXPECT_TRUE(ports->toolTip().isEmpty());
    // Every number 1 to 100 was tried, each closed again.
    EXPECT_EQ(serial.count("sio_open("), 100);
    EXPECT_EQ(serial.count("sio_close("), 100);
    // Defaults: first port, "300", one stop bit, no parity.
    EXPECT_EQ(ports->currentText(), "COM1");
    EXPECT_EQ(list(*w, "Combt")->currentText(), "300");
    EXPECT_EQ(list(*w, "StopBit")->currentText(), "1");
    EXPECT_EQ(list(*w, "Parity")->currentText(), "None");
    EXPECT_TRUE(enabled(*w, "ComboPort"));
    EXPECT_TRUE(enabled(*w, "cmdOpenPort"));
    EXPECT_FALSE(enabled(*w, "cmdClosePort"));
    // The poll timer now has its 50 ms but does not run while the port is closed.
    EXPECT_EQ(w->timerPCComm()->interval(), 50);
    EXPECT_FALSE(w->timerPCComm()->enabled());
    // The port object polls through this same timer, which is why opening and closing the port
    // switch it on and off.
    EXPECT_EQ(w->oComm()->timer(), w->timerPCComm());
    ASSERT_NE(w->oAC(), nullptr);
}

// The devices that are there but did not open, and why, on a line after the box's own.
struct NoPortCase {
    // Becomes the last part of the test's name, so it has to be unique and made of letters, digits
    // or underscores.
    const char* name;
    std::map<std::string, PortAccess> access;  // by device; the rest: Unknown
    // The whole expected message in UTF-8, first line included.
    const char* text;
};

class NoPortReason : public PortPanel, public ::testing::WithParamInterface<NoPortCase> {};

// With four known ports and none that opens, the warning gains one line per kind of reason. A port
// for which neither the access check nor the library has a reason is left out of the text.
TEST_P(NoPortReason, FollowsTheFirstLine) {
    const NoPortCase& c = GetParam();
    serial.addPorts({1, 2, 3, 4});
    // The reference matters: changing a copy would leave the ports able to open, and no warning
    // would come.
    for (auto& [n, p] : serial.ports) {
        p.present = false;  // none opens
    }
    // What the library says of a port: heard only where the access check has nothing.
    serial.ports[3].openError = "rfc2217://10.0.0.5:2001: connection refused";
    // Keeps the devices in the order they are asked about. It is declared before the window
    // because the callback refers to it.
    std::vector<std::string> asked;
    FrmMainDeps d = deps();
    d.portAccess = [&](const std::string& device) {
        asked.push_back(device);
        const auto it = c.access.find(device);
        return it == c.access.end() ? PortAccess{} : it->second;
    };
    // Built by hand and not through load(), which would take fresh deps() without the callback set
    // above.
    frmMain w(d);
    w.Form_Load();
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, QString::fromUtf8(c.text));
    EXPECT_EQ(boxes.shown[0].title, QStringLiteral("警告"));
    EXPECT_EQ(boxes.shown[0].icon, MsgIcon::Information);
    // One question per device, in port order. COM3 is asked about as well, although the library
    // has a text for it: that text is the fallback.
    EXPECT_EQ(asked,
              (std::vector<std::string>{"/dev/fake1", "/dev/fake2", "/dev/fake3", "/dev/fake4"}));
}

using S = PortAccess::State;

// The lines come in a fixed order: no permission, in use, then what the library says. In
// NoPermission, /dev/fake3 is already explained, so the library's text for COM3 is dropped. In
// Both, COM1 is busy, COM2 is denied, COM3 falls back to the library, and COM4, without a reason,
// is not mentioned. A busy device with no known holder is listed without brackets.
INSTANTIATE_TEST_SUITE_P(
    PortPanel, NoPortReason,
    ::testing::Values(
        NoPortCase{"TheLibrarySays",
                   {},
                   "未发现串口!\n无法打开 COM3：rfc2217://10.0.0.5:2001: connection refused"},
        NoPortCase{
            "NoPermission",
            {{"/dev/fake1", {S::PermissionDenied, {}}}, {"/dev/fake3", {S::PermissionDenied, {}}}},
            "未发现串口!\n无权打开 /dev/fake1、/dev/fake3：请把用户加入 dialout 组"
            "（sudo usermod -aG dialout $USER），然后重新登录。"},
        NoPortCase{"HeldByOthers",
                   {{"/dev/fake2", {S::Busy, "minicom"}}, {"/dev/fake4", {S::Busy, {}}}},
                   "未发现串口!\n/dev/fake2（minicom）、/dev/fake4 正被其他程序使用："
                   "请关闭该程序，然后重新启动本软件。\n"
                   "无法打开 COM3：rfc2217://10.0.0.5:2001: connection refused"},
        NoPortCase{
            "Both",
            {{"/dev/fake1", {S::Busy, "picocom"}}, {"/dev/fake2", {S::PermissionDenied, {}}}},
            "未发现串口!\n无权打开 /dev/fake2：请把用户加入 dialout 组"
            "（sudo usermod -aG dialout $USER），然后重新登录。\n"
            "/dev/fake1（picocom） 正被其他程序使用：请关闭该程序，然后重新启动本软件。\n"
            "无法打开 COM3：rfc2217://10.0.0.5:2001: connection refused"}),
    [](const auto& tc) { return std::string(tc.param.name); });

TEST_F(PortPanel, ReasonsAreNotAskedWhenAPortOpened) {
    serial.addPorts({1, 2});
    // COM2 does not open, and the callback below would have a reason for it, but COM1 opens, so no
    // explanation is wanted.
    serial.ports[2].present = false;
    int asked = 0;
    FrmMainDeps d = deps();
    d.portAccess = [&](const std::string&) {
        ++asked;
        return PortAccess{S::PermissionDenied, {}};
    };
    frmMain w(d);
    w.Form_Load();
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_EQ(asked, 0);
}

// The saved strings and the rows expected after loading. A row of -1 means that nothing is chosen,
// which differs from row 0, the default.
struct SavedCase {
    const char* comPort;   // nullptr: absent
    const char* baudrate;  // nullptr: absent
    int portIndex;
    int rateIndex;
    const char* portName = nullptr;  // "ComPortName"; nullptr: absent
};

class SavedSettings : public PortPanel, public ::testing::WithParamInterface<SavedCase> {};

TEST_P(SavedSettings, AreRestoredOrTreatedAsTheySay) {
    const SavedCase& c = GetParam();
    // Rows 0, 1 and 2 are COM2, COM4 and COM6, so a row can't be mistaken for a port number.
    serial.addPorts({2, 4, 6});
    // A null pointer leaves the key out, while an empty string is stored as a value; both
    // situations have their cases below.
    if (c.comPort)
        settings.values["Config/ComPort"] = c.comPort;
    if (c.baudrate)
        settings.values["Config/Baudrate"] = c.baudrate;
    if (c.portName)
        settings.values["Config/ComPortName"] = c.portName;
    auto w = load();
    EXPECT_EQ(list(*w, "ComboPort")->currentIndex(), c.portIndex);
    EXPECT_EQ(list(*w, "Combt")->currentIndex(), c.rateIndex);
}

// A whole number outside the list clears the choice: port row 3 of three, or rate row 12 when the
// last is 11. Text that is no whole number, or one too large to hold, falls back to row 0, while
// spaces around a number are accepted. For {"0", "5", 2, 5, "COM6"} the position alone would pick
// COM2, but the text COM6 is found at row 2 and wins. With "COM5" not in the list, position 2
// decides.
INSTANTIATE_TEST_SUITE_P(
    PortPanel, SavedSettings,
    ::testing::Values(SavedCase{nullptr, nullptr, 0, 0},  // nothing saved
                      SavedCase{"2", "5", 2, 5},          // third port, 9600
                      SavedCase{"3", "11", -1, 11},       // beyond the list of three
                      SavedCase{"-1", "12", -1, -1},      // names no entry
                      SavedCase{"-7", "-3", -1, -1},
                      SavedCase{"abc", "9600x", 0, 0},  // not whole numbers: absent
                      SavedCase{"", "1.5", 0, 0}, SavedCase{" 1 ", "99999999999999999999", 1, 0},
                      // The saved entry's text wins while that entry is there.
                      SavedCase{"0", "5", 2, 5, "COM6"}, SavedCase{"7", nullptr, 1, 0, "COM4"},
                      SavedCase{nullptr, nullptr, 0, 0, "com2"},
                      // Gone, or never saved: the position decides.
                      SavedCase{"2", nullptr, 2, 0, "COM5"}, SavedCase{"1", nullptr, 1, 0, ""},
                      SavedCase{"5", nullptr, -1, 0, "COM9"}));

// Opening the list searches the ports again: an adapter plugged in after the start is there.
struct ReopenCase {
    const char* name;
    std::vector<int> plugged;    // ports that appear after the start
    std::vector<int> unplugged;  // ports that go
    QStringList entries;         // the list then
    QString chosen;              // the choice then ("" none)
};

// GoogleTest finds this overload through the parameter's namespace and prints the name in place of
// the raw bytes of the struct.
void PrintTo(const ReopenCase& c, std::ostream* os) {
    *os << c.name;
}

class PortListReopened : public PortPanel, public ::testing::WithParamInterface<ReopenCase> {};

// The popup is what starts the second search, so the changes to the fake ports are made between
// loading and showPopup().
TEST_P(PortListReopened, ListsThePortsThatOpenNowAndKeepsTheChoice) {
    const ReopenCase& c = GetParam();
    serial.addPorts({1, 3});
    auto w = load();
    choose(*w, "ComboPort", "COM3");
    for (int n : c.plugged) {
        // Indexing creates the port if the fake does not have it yet, so a case can name a number
        // that was never added.
        serial.ports[n].present = true;
    }
    for (int n : c.unplugged) {
        serial.ports[n].present = false;
    }
    // The list is refilled as the popup opens; it is hidden again at once because the checks need
    // just the entries.
    list(*w, "ComboPort")->showPopup();
    list(*w, "ComboPort")->hidePopup();

    EXPECT_EQ(entriesOf(list(*w, "ComboPort")), c.entries);
    EXPECT_EQ(list(*w, "ComboPort")->currentText(), c.chosen);
    // The tooltips have to be refilled along with the texts. The expected device comes from the
    // first entry: "COM3" without its first three characters is 3, and deviceOf(3) gives the path.
    EXPECT_EQ(list(*w, "ComboPort")->itemData(0, Qt::ToolTipRole).toString(),
              QString::fromStdString(serial.deviceOf(c.entries.value(0).mid(3).toInt())));
    // The closing bracket keeps ports 10 to 19 and 100 out of the count.
    EXPECT_EQ(serial.count("sio_open(1)"), 2);  // once at the start, once now
}

// In Plugged the choice moves from row 1 to row 2, because COM2 now comes before COM3, so it has
// to be kept by text and not by row. The new ports are given as 7, 2 and still appear in number
// order. When the chosen port is gone, the choice becomes empty and does not pass to a neighbour.
INSTANTIATE_TEST_SUITE_P(
    Changes, PortListReopened,
    ::testing::Values(ReopenCase{"Plugged", {7, 2}, {}, {"COM1", "COM2", "COM3", "COM7"}, "COM3"},
                      ReopenCase{"OtherUnplugged", {}, {1}, {"COM3"}, "COM3"},
                      ReopenCase{"ChosenUnplugged", {5}, {3}, {"COM1", "COM5"}, ""}),
    [](const auto& p) { return std::string(p.param.name); });

// A search opens and closes ports, so it must not run while one of them is in use.
TEST_F(PortPanel, PortListIsNotSearchedWhileThePortIsOpen) {
    serial.addPorts({1});
    auto w = load();
    choose(*w, "Combt", "9600");
    w->cmdOpenPort_Click();
    ASSERT_TRUE(w->oComm()->PortOpen());
    // COM4 could be opened now, so a search would both raise the call count and add an entry.
    serial.addPorts({4});
    const int opens = serial.count("sio_open");
    w->refreshPortList();
    EXPECT_EQ(serial.count("sio_open"), opens);
    EXPECT_EQ(entriesOf(list(*w, "ComboPort")), QStringList{"COM1"});
}

// Follows four choices to the library and to the store. COM7 is row 2 and 9600 is row 5, and these
// rows are what gets saved, together with the port's text.
TEST_F(PortPanel, OpenUsesTheChosenSettingsAndSavesPositions) {
    serial.addPorts({1, 3, 7});
    auto w = load();
    choose(*w, "ComboPort", "COM7");
    choose(*w, "Combt", "9600");
    choose(*w, "StopBit", "2");
    choose(*w, "Parity", "Even");
    w->cmdOpenPort_Click();

    EXPECT_TRUE(w->oComm()->PortOpen());
    EXPECT_TRUE(serial.ports[7].open);
    EXPECT_EQ(serial.ports[7].baudCode, GetBaudIndex(9600));
    // Parity, data bits and stop bits are combined into one value; the panel has chosen parity and
    // stop bits here, and eight data bits come with them.
    EXPECT_EQ(serial.ports[7].mode, LineMode::ParityEven | LineMode::Data8 | LineMode::Stop2);
    EXPECT_TRUE(w->timerPCComm()->enabled());
    EXPECT_FALSE(enabled(*w, "ComboPort"));
    EXPECT_FALSE(enabled(*w, "cmdOpenPort"));
    EXPECT_TRUE(enabled(*w, "cmdClosePort"));
    // Rate, stop bits and parity can still be changed on an open port; the port itself can't.
    EXPECT_TRUE(enabled(*w, "Combt"));
    EXPECT_TRUE(enabled(*w, "StopBit"));
    EXPECT_TRUE(enabled(*w, "Parity"));
    EXPECT_FALSE(enabled(*w, "Command1"));
    EXPECT_EQ(settings.values.value("Config/ComPort"), "2");
    EXPECT_EQ(settings.values.value("Config/ComPortName"), "COM7");
    EXPECT_EQ(settings.values.value("Config/Baudrate"), "5");
    EXPECT_GE(settings.syncs, 1);

    // The next start brings both back.
    w.reset();
    // The fake store outlives the first window, so this one reads what the first one saved.
    auto again = load();
    EXPECT_EQ(list(*again, "ComboPort")->currentText(), "COM7");
    EXPECT_EQ(list(*again, "Combt")->currentText(), "9600");
    EXPECT_EQ(list(*again, "StopBit")->currentText(), "1");  // not saved
    EXPECT_EQ(list(*again, "Parity")->currentText(), "None");
}

// An adapter unplugged since the last run moves the saved port up the list; its position
// would now name another port.
TEST_F(PortPanel, SavedPortIsFoundByItsTextWhenThePortsMoved) {
    serial.addPorts({1, 3, 5});
    {
        // The window goes out of scope with COM5 still open. Its destruction has to free the port,
        // or the next search could not open it and COM5 would be missing from the list.
        auto w = load();
        choose(*w, "ComboPort", "COM5");
        w->cmdOpenPort_Click();
    }
    // COM5 is now row 1, while the saved position 2 lies past the end of the two entries, so the
    // position alone would leave nothing chosen.
    serial.ports.erase(3);
    auto again = load();
    EXPECT_EQ(list(*again, "ComboPort")->currentText(), "COM5");
    EXPECT_EQ(settings.values.value("Config/ComPort"), "2");  // still the position
}

TEST_F(PortPanel, PortNumberIsTheWholeNumberAfterCom) {
    // Both numbers begin with the same digit, so reading a single digit would give 1 for either
    // port.
    serial.addPorts({10, 12});
    auto w = load();
    choose(*w, "ComboPort", "COM12");
    w->cmdOpenPort_Click();
    EXPECT_EQ(w->oComm()->portNo(), 12);
    EXPECT_TRUE(serial.ports[12].open);
    w->cmdClosePort_Click();
    choose(*w, "ComboPort", "COM10");
    w->cmdOpenPort_Click();
    EXPECT_EQ(w->oComm()->portNo(), 10);
    EXPECT_TRUE(serial.ports[10].open);
}

// One way for an open to fail. The two flags act on the fake port; a rate that is not supported
// needs neither of them.
struct FailCase {
    const char* name;
    const char* rate;
    bool refuseIoctl;
    bool inUse;
    const char* said;  // the monitor's line
};

void PrintTo(const FailCase& c, std::ostream* os) {
    *os << c.name;
}

class FailedOpen : public PortPanel, public ::testing::WithParamInterface<FailCase> {};

// A failed open is reported by one line in the monitor and no message box. The choices are saved
// all the same, so the next start shows what the user had picked.
TEST_P(FailedOpen, StaysClosedSaysSoInTheMonitorAndStillSaves) {
    const FailCase& c = GetParam();
    serial.addPorts({1, 3});
    auto w = load();
    // Both faults are set after loading: the search has to find a working COM3 first, or there
    // would be no entry to choose.
    serial.ports[3].refuseIoctl = c.refuseIoctl;
    choose(*w, "ComboPort", "COM3");
    choose(*w, "Combt", c.rate);
    if (c.inUse)
        serial.ports[3].open = true;  // someone else holds it
    // Loading may already have written to the monitor, so the check below compares with this text
    // plus exactly one line.
    const QString before = w->ctl<QPlainTextEdit>("txtMonitor")->toPlainText();
    w->cmdOpenPort_Click();

    EXPECT_FALSE(w->oComm()->PortOpen());
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_EQ(w->ctl<QPlainTextEdit>("txtMonitor")->toPlainText(),
              before + QString::fromUtf8(c.said) + '\n');
    EXPECT_TRUE(enabled(*w, "ComboPort"));
    EXPECT_TRUE(enabled(*w, "cmdOpenPort"));
    EXPECT_FALSE(enabled(*w, "cmdClosePort"));
    EXPECT_FALSE(enabled(*w, "Command1"));  // disabled even when the open failed
    EXPECT_EQ(settings.values.value("Config/ComPort"), "1");
    EXPECT_EQ(settings.values.value("Config/Baudrate"),
              QString::number(list(*w, "Combt")->findText(c.rate)));
    if (c.inUse)
        serial.ports[3].open = false;

    w.reset();
    // Even a rate that could not be opened is saved and comes back as the choice.
    auto again = load();
    EXPECT_EQ(list(*again, "Combt")->currentText(), c.rate);
}

// 43000 and 56000 can be chosen from the list but are not supported, and the message then names
// the rate. The other two failures give the bare message.
INSTANTIATE_TEST_SUITE_P(
    PortPanel, FailedOpen,
    ::testing::Values(
        FailCase{"rate43000", "43000", false, false, "打开 COM3 失败：不支持波特率 43000"},
        FailCase{"rate56000", "56000", false, false, "打开 COM3 失败：不支持波特率 56000"},
        FailCase{"refused", "9600", true, false, "打开 COM3 失败"},
        FailCase{"inUse", "9600", false, true, "打开 COM3 失败"}),
    [](const auto& tc) { return std::string(tc.param.name); });

TEST_F(PortPanel, RateNotInTheTableNeverTouchesThePort) {
    serial.addPorts({1});
    auto w = load();
    choose(*w, "Combt", "43000");
    // The count stays the same because the rate is looked up before the library is asked for
    // anything, not even an open that is then undone.
    const std::size_t before = serial.calls.size();
    w->cmdOpenPort_Click();
    EXPECT_EQ(serial.calls.size(), before);
}

TEST_F(PortPanel, OpenWithNoPortChosenSavesNothing) {
    serial.addPorts({1, 3});
    // Row 9 does not exist in a list of two, which is a way to start with ports listed but none
    // chosen.
    settings.values["Config/ComPort"] = "9";
    auto w = load();
    ASSERT_EQ(list(*w, "ComboPort")->currentIndex(), -1);
    // Emptied so that anything found in the store afterwards was put there by the click.
    settings.values.clear();
    const std::size_t before = serial.calls.size();
    w->cmdOpenPort_Click();
    EXPECT_EQ(serial.calls.size(), before);
    EXPECT_TRUE(settings.values.isEmpty());
    EXPECT_TRUE(enabled(*w, "Command1"));
}

TEST_F(PortPanel, CloseReturnsToTheClosedState) {
    serial.addPorts({1});
    auto w = load();
    w->cmdOpenPort_Click();
    ASSERT_TRUE(w->oComm()->PortOpen());
    w->cmdClosePort_Click();
    EXPECT_FALSE(w->oComm()->PortOpen());
    // Checks the library's side too: the panel could report the port closed while the fake still
    // held it open.
    EXPECT_FALSE(serial.ports[1].open);
    EXPECT_TRUE(enabled(*w, "ComboPort"));
    EXPECT_TRUE(enabled(*w, "cmdOpenPort"));
    EXPECT_FALSE(enabled(*w, "cmdClosePort"));
    EXPECT_TRUE(enabled(*w, "Command1"));
}

TEST_F(PortPanel, UnloadClosesThePortAndReleasesOnce) {
    serial.addPorts({1});
    auto w = load();
    w->cmdOpenPort_Click();
    ASSERT_TRUE(serial.ports[1].open);
    // The spy counts from here on, so it has to exist before the window is closed.
    QSignalSpy spy(w.get(), &frmMain::unloaded);
    // Fetched while the window is loaded, because the timer is checked after the unload. The cast
    // relies on deps() handing out FakeTimer objects.
    auto* poll = static_cast<FakeTimer*>(w->timerPCComm());
    ASSERT_TRUE(poll->enabled());

    w->close();  // the close button
    EXPECT_FALSE(serial.ports[1].open);
    EXPECT_EQ(w->oComm(), nullptr);
    EXPECT_EQ(w->oAC(), nullptr);
    EXPECT_FALSE(poll->enabled());  // stopped by the port object while it still existed
    EXPECT_TRUE(w->isUnloaded());
    EXPECT_EQ(spy.count(), 1);

    // A second unload must neither emit the signal again nor touch the port object, which is null
    // by now.
    w->Form_Unload();
    EXPECT_EQ(spy.count(), 1);
    w->cmdOpenPort_Click();  // a press after the unload does nothing
    EXPECT_FALSE(serial.ports[1].open);
}

TEST_F(PortPanel, UnloadClosesEvenAClosedPort) {
    serial.addPorts({1, 2});
    auto w = load();
    // The search has already opened and closed port 1; without this its close would be counted as
    // well.
    serial.calls.clear();
    w->Form_Unload();
    // Once by the unload itself, once more by the port object's own clean-up.
    EXPECT_EQ(serial.count("sio_close(1)"), 2);
}

// The real store on a file: what one run saves the next run reads, under the program's name.
TEST_F(PortPanel, RealStoreSurvivesARestartAndIsPerName) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    serial.addPorts({1, 3, 7});
    const QString path = dir.filePath("tm60e.conf");
    {
        // Declared before the window, so the window goes first and the store last. By the end of
        // the block the values must be in the file, which the next block reads directly.
        auto store = QtSettingsStore::forFile(path);
        auto w = load(store.get());
        choose(*w, "ComboPort", "COM7");
        choose(*w, "Combt", "9600");
        w->cmdOpenPort_Click();
    }
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray content = f.readAll();
        // The key "Config/ComPort" becomes the entry ComPort in the section [Config].
        EXPECT_TRUE(content.contains("[Config]"));
        EXPECT_TRUE(content.contains("ComPort=2"));
        EXPECT_TRUE(content.contains("Baudrate=5"));
    }
    {
        auto store = QtSettingsStore::forFile(path);
        auto w = load(store.get());
        EXPECT_EQ(list(*w, "ComboPort")->currentText(), "COM7");
        EXPECT_EQ(list(*w, "Combt")->currentText(), "9600");
    }
    {
        // A renamed executable has a store of its own, empty at first.
        auto store = QtSettingsStore::forFile(dir.filePath("tm60e-renamed.conf"));
        auto w = load(store.get());
        EXPECT_EQ(list(*w, "ComboPort")->currentText(), "COM1");
        EXPECT_EQ(list(*w, "Combt")->currentText(), "300");
    }
}

TEST_F(PortPanel, UnreadableStoreStartsFromTheDefaults) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    serial.addPorts({1, 3});
    const QString garbage = dir.filePath("garbage.conf");
    {
        QFile f(garbage);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The length is given because the data begins with a zero byte, where a length taken from
        // the C string would stop.
        f.write(QByteArray("\x00\xff[Config\nComPort=\x01\x02\n", 22));
    }
    // A folder where the file should be, and a path under a missing folder.
    for (const QString& path : {garbage, dir.path(), dir.filePath("missing/sub/tm60e.conf")}) {
        // Names the path in a failure, since the same checks run for each of the three.
        SCOPED_TRACE(path.toStdString());
        auto store = QtSettingsStore::forFile(path);
        auto w = load(store.get());
        EXPECT_EQ(list(*w, "ComboPort")->currentText(), "COM1");
        EXPECT_EQ(list(*w, "Combt")->currentText(), "300");
        w->cmdOpenPort_Click();  // saving may fail; the program goes on
        EXPECT_TRUE(w->oComm()->PortOpen());
    }
}

}  // namespace

#ifndef Q_OS_WIN
namespace {

// stat follows links, so a link to a FIFO counts as one; a path that does not exist gives false.
bool isFifo(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISFIFO(st.st_mode);
}

// Makes the store (and reads one value) off the test's thread, so a store that blocks on the
// path fails the test instead of hanging it: a writer opened on the FIFO then lets it go.
std::unique_ptr<QtSettingsStore> storeWithin5s(const QString& path, bool& blocked) {
    // std::launch::async forces a thread of its own. The default policy may defer the work until
    // get(), and the wait below would then tell nothing. The path is captured by value, so the
    // thread does not depend on the caller's string.
    auto made = std::async(std::launch::async, [path] {
        auto store = QtSettingsStore::forFile(path);
        store->value("Config", "ComPort", "0");
        return store;
    });
    blocked = made.wait_for(std::chrono::seconds(5)) != std::future_status::ready;
    if (blocked) {
        // With O_NONBLOCK, opening a FIFO for writing fails at once if nobody reads from it. If
        // the store is waiting as a reader, the open succeeds and the close gives it end of file.
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) {
            ::close(fd);
        }
    }
    // Waits for the thread and hands over the store in either case, so callers have to look at
    // blocked to know that it got stuck.
    return made.get();
}

}  // namespace

TEST_F(PortPanel, FifoInPlaceOfTheStoreStartsWithTheDefaultsAndIsNeverWritten) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    serial.addPorts({1, 3, 7});
    const QString path = dir.filePath("tm60e.conf");
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);

    bool blocked = false;
    auto store = storeWithin5s(path, blocked);
    const std::string said = store->warning().toStdString();  // the program prints it
    ASSERT_FALSE(blocked) << "the store blocked on the FIFO";
    EXPECT_NE(said.find(path.toStdString()), std::string::npos) << said;
    EXPECT_NE(said.find("FIFO"), std::string::npos) << said;
    EXPECT_FALSE(store->backedByFile());

    auto w = load(store.get());
    EXPECT_EQ(list(*w, "ComboPort")->currentText(), "COM1");
    EXPECT_EQ(list(*w, "Combt")->currentText(), "300");
    choose(*w, "ComboPort", "COM7");
    w->cmdOpenPort_Click();  // saves: kept for the run, not written
    EXPECT_TRUE(w->oComm()->PortOpen());
    // The saved position can be read back from the store in memory, although nothing reaches the
    // path.
    EXPECT_EQ(store->value("Config", "ComPort", "0"), "2");
    EXPECT_TRUE(isFifo(path)) << "the FIFO was replaced";
    // Without O_NONBLOCK this open would wait for a writer and hang the test.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    char byte = 0;
    // With nothing to read, the result is 0 if no writer is connected and -1 if one is; a result
    // of 1 would mean that a byte was written.
    EXPECT_LE(::read(fd, &byte, 1), 0) << "something was written into the FIFO";
    ::close(fd);
}

TEST(SettingsStorePath, OnlyARegularFileIsTaken) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString fifo = dir.filePath("fifo.conf");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString linkToFifo = dir.filePath("link.conf");
    // A link is judged by what it points to, so it must be refused with the same words as the FIFO
    // itself.
    ASSERT_TRUE(QFile::link(fifo, linkToFifo));
    const QString linkToDevice = dir.filePath("null.conf");
    ASSERT_TRUE(QFile::link("/dev/null", linkToDevice));
    const QString regular = dir.filePath("regular.conf");
    {
        QFile f(regular);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Config]\nComPort=4\n");
    }
    struct Case {
        QString path;
        const char* what;  // "" for a path the store takes
    };
    // A path where nothing exists yet is accepted, as on a first run, and gives the same empty
    // answer as a regular file.
    for (const Case& c :
         {Case{fifo, "a FIFO"}, Case{linkToFifo, "a FIFO"}, Case{linkToDevice, "a device"},
          Case{dir.path(), "a folder"}, Case{regular, ""}, Case{dir.filePath("none.conf"), ""}}) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(QtSettingsStore::notRegularFile(c.path), QString::fromLatin1(c.what));
    }
    // Refused paths are not even read; a regular one is.
    bool blocked = false;
    EXPECT_FALSE(storeWithin5s(linkToFifo, blocked)->backedByFile());
    EXPECT_FALSE(blocked);
    EXPECT_FALSE(QtSettingsStore::forFile(linkToDevice)->backedByFile());
    auto store = QtSettingsStore::forFile(regular);
    EXPECT_TRUE(store->backedByFile());
    EXPECT_TRUE(store->warning().isEmpty());
    EXPECT_EQ(store->value("Config", "ComPort", "0"), "4");
}

TEST(SettingsStorePath, ApplicationFileIsWhereQSettingsKeepsIt) {
    // The expected path is asked of QSettings itself, because it depends on the platform and the
    // environment.
    const QSettings native(QSettings::NativeFormat, QSettings::UserScope, "tm60e-path-check");
    EXPECT_EQ(QtSettingsStore::applicationFile("tm60e-path-check"), native.fileName());
}
#endif
