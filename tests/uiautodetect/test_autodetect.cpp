// SPDX-License-Identifier: GPL-3.0-or-later
// Auto-detect in the main window, on the fake serial library, timers, clock and yield.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QLineEdit>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "autodetect/cautocomm.h"
#include "protocol/codec.h"
#include "serial/ccomm.h"
#include "tests/support/window_fakes.h"
#include "ui/frmMain.h"

namespace {

const ByteArray kProbe = {0x00, 0x03, 0x00, 0x00, 0x00, 0x05, 0x84, 0x18};
const ByteArray kReply = {0x01, 0x03, 0x02, 0x00, 0xFA, 0x38, 0x07};
// The scanner's rates that the port object can open, in scan order; 56000 then fails at once.
const std::vector<int> kOpeningRates = {300, 600, 1200, 2400, 4800, 9600, 19200, 38400};
const QString kDone = QStringLiteral("检测完成!");

QString startLine(int port, int rate) {
    return QStringLiteral("开始检测: COM-%1, 波特率 = %2").arg(port).arg(rate);
}

QString endLine(int port, int rate, bool ok) {
    return QStringLiteral("完成检测: COM-%1, 波特率 = %2, %3")
        .arg(port)
        .arg(rate)
        .arg(ok ? QStringLiteral("通讯正常") : QStringLiteral("通讯超时"));
}

QStringList replyEntry(const ByteArray& bytes) {
    return {QStringLiteral("收到: "),
            QStringLiteral("    ") + QString::fromStdString(GetHEXString(bytes))};
}

// A port's attempts without a reply: one when it does not open, nine when it does.
QStringList silentPort(int port, bool opens) {
    if (!opens) {
        return {startLine(port, 300), endLine(port, 300, false)};
    }
    QStringList lines;
    for (int rate : kOpeningRates) {
        lines << startLine(port, rate) << endLine(port, rate, false);
    }
    lines << startLine(port, 56000) << endLine(port, 56000, false);
    return lines;
}

class AutoDetect : public ::testing::Test, protected WindowFakes {
  protected:
    // Builds and loads the window; `listed` are the ports that open while it loads.
    void load(std::initializer_list<int> listed) {
        serial.addPorts(listed);
        win = std::make_unique<frmMain>(deps());
        win->Form_Load();
        timer1 = timers.made.at(0);
        poll = timers.made.at(1);
        ASSERT_EQ(timer1->objectName(), QStringLiteral("Timer1"));
        shownAtLoad = monitor()->toPlainText();
    }
    QPlainTextEdit* monitor() const { return win->ctl<QPlainTextEdit>("txtMonitor"); }
    QComboBox* list(const char* name) const { return win->ctl<QComboBox>(name); }
    bool enabled(const char* name) const { return win->ctl<QWidget>(name)->isEnabled(); }

    // The monitor's lines written since the window loaded.
    QStringList newLines() const {
        const QString text = monitor()->toPlainText();
        EXPECT_TRUE(text.startsWith(shownAtLoad));
        QStringList lines = text.mid(shownAtLoad.size()).split(QLatin1Char('\n'));
        if (!lines.isEmpty() && lines.last().isEmpty()) {
            lines.removeLast();
        }
        return lines;
    }

    void press() { ASSERT_TRUE(QMetaObject::invokeMethod(win.get(), "Command1_Click")); }

    // A module on `port` that answers the probe with `bytes`, at `rate` only.
    void answerProbe(int port, int rate, const ByteArray& bytes) {
        serial.onWrite = [this, port, rate, bytes](int p, const ByteArray& written) {
            if (p == port && written == kProbe && win->oAC() != nullptr &&
                win->oAC()->Baudrate() == rate) {
                serial.feed(p, bytes);
            }
        };
    }

    // Two polls of the port object a silence gap apart: bytes received meanwhile are announced.
    void pollTwice() {
        if (poll) {
            poll->fire();
        }
        clock.advance(101);
        if (poll) {
            poll->fire();
        }
    }
    // One tick of Timer1 when its interval has passed, then the polls.
    bool step() {
        if (!timer1 || !timer1->enabled()) {
            return false;
        }
        clock.advance(static_cast<std::uint32_t>(timer1->interval()));
        timer1->fire();
        pollTwice();
        return true;
    }
    void runScan() {
        for (int i = 0; i < 1000 && step(); ++i) {
        }
    }
    static void deleteReleased() {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    std::unique_ptr<frmMain> win;
    QPointer<FakeTimer> timer1;
    QPointer<FakeTimer> poll;
    QString shownAtLoad;
};

TEST_F(AutoDetect, WithNoPortThatOpensEachPortIsTriedOnceAndTheListsStay) {
    settings.values["Config/ComPort"] = "1";
    settings.values["Config/Baudrate"] = "5";
    load({1, 3});
    serial.ports[1].present = false;
    serial.ports[3].present = false;
    win->ctl<QComboBox>("bt")->setCurrentIndex(5);

    press();
    EXPECT_FALSE(enabled("Command1"));
    EXPECT_EQ(win->PendingCmd, -1);
    EXPECT_EQ(list("bt")->currentText(), "300");
    EXPECT_EQ(win->ctl<QLineEdit>("fhGPRSaddr")->text(), " ");
    EXPECT_TRUE(timer1->enabled());
    EXPECT_EQ(timer1->interval(), 300);  // the first attempt 300 ms after the press

    // The scan only gets through all ports if the window's own tick handler (which switches
    // Timer1 off) runs before the scanner's on every tick.
    runScan();
    QStringList expected;
    for (int p = 1; p <= 16; ++p) {
        expected << silentPort(p, false);
    }
    expected << kDone;
    EXPECT_EQ(newLines(), expected);

    EXPECT_FALSE(timer1->enabled());
    EXPECT_EQ(timer1->interval(), 10);
    EXPECT_EQ(list("ComboPort")->currentText(), "COM3");
    EXPECT_EQ(list("Combt")->currentText(), "9600");
    EXPECT_TRUE(enabled("Command1"));
    EXPECT_EQ(win->oAC(), nullptr);
    EXPECT_EQ(win->PendingCmd, -1);
    EXPECT_EQ(serial.count("sio_write("), 0);
    EXPECT_TRUE(boxes.shown.empty());
}

struct ReplyCase {
    const char* name;
    std::vector<int> listed;  // open while the window loads; the last entry is chosen then
    std::vector<int> later;   // open only from the scan on
    int port;
    int rate;
    ByteArray reply;
    bool monitorOff;
    const char* portChosen;
    const char* rateChosen;
};

void PrintTo(const ReplyCase& c, std::ostream* os) {
    *os << c.name;
}

class ReplyFound : public AutoDetect, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(ReplyFound, EndsTheScanAndChoosesPortAndRate) {
    const ReplyCase& c = GetParam();
    settings.values["Config/ComPort"] = QString::number(c.listed.size() - 1);
    settings.values["Config/Baudrate"] = "5";  // 9600
    for (int p : c.listed) {
        serial.addPorts({p});
    }
    for (int p : c.later) {
        serial.ports[p].present = false;
    }
    load({});
    for (int p : c.later) {
        serial.ports[p].present = true;
    }
    const auto opens = [&](int p) { return serial.ports.count(p) && serial.ports[p].present; };
    answerProbe(c.port, c.rate, c.reply);
    win->AllowMonitor = !c.monitorOff;

    press();
    runScan();

    QStringList expected;
    for (int p = 1; p < c.port; ++p) {
        expected << silentPort(p, opens(p));
    }
    for (int rate : kOpeningRates) {
        if (rate == c.rate) {
            break;
        }
        expected << startLine(c.port, rate) << endLine(c.port, rate, false);
    }
    expected << startLine(c.port, c.rate) << replyEntry(c.reply) << endLine(c.port, c.rate, true)
             << kDone;
    EXPECT_EQ(newLines(), expected);

    EXPECT_EQ(list("ComboPort")->currentText(), c.portChosen);
    EXPECT_EQ(list("Combt")->currentText(), c.rateChosen);
    EXPECT_TRUE(enabled("Command1"));
    EXPECT_EQ(win->oAC(), nullptr);
    EXPECT_EQ(win->PendingCmd, -1);
    EXPECT_FALSE(timer1->enabled());
    EXPECT_EQ(timer1->interval(), 300);
    EXPECT_FALSE(win->oComm()->PortOpen());
    for (const auto& [number, port] : serial.ports) {
        EXPECT_FALSE(port.open) << "COM" << number;
    }
    // Every attempt on the answering port wrote the probe frame, and nothing else.
    const ByteArray& tx = serial.ports[c.port].tx;
    ASSERT_FALSE(tx.empty());
    ASSERT_EQ(tx.size() % kProbe.size(), 0u);
    for (std::size_t i = 0; i < tx.size(); i += kProbe.size()) {
        EXPECT_EQ(ByteArray(tx.begin() + static_cast<std::ptrdiff_t>(i),
                            tx.begin() + static_cast<std::ptrdiff_t>(i + kProbe.size())),
                  kProbe);
    }
    // The port panel still shows the closed state; the scan saves nothing.
    EXPECT_TRUE(enabled("cmdOpenPort"));
    EXPECT_FALSE(enabled("cmdClosePort"));
    EXPECT_EQ(settings.values.value("Config/ComPort"), QString::number(c.listed.size() - 1));
    EXPECT_EQ(settings.values.value("Config/Baudrate"), "5");
    EXPECT_EQ(settings.syncs, 0);
}

const ByteArray kBadCrc = {0x01, 0x03, 0x02, 0x00, 0xFA, 0x07, 0x38};

INSTANTIATE_TEST_SUITE_P(
    Window, ReplyFound,
    ::testing::Values(
        ReplyCase{"Port1At300", {1, 2}, {}, 1, 300, kReply, false, "COM1", "300"},
        ReplyCase{"LoggedWithMonitorOff", {1, 2, 4}, {}, 2, 600, kReply, true, "COM2", "600"},
        ReplyCase{
            "Com12WhereverItStands", {2, 12, 14}, {}, 12, 19200, kReply, false, "COM12", "19200"},
        ReplyCase{
            "PortNotListedKeepsThePortChoice", {1, 2}, {3}, 3, 4800, kReply, false, "COM2", "4800"},
        ReplyCase{"OneByte", {1, 2}, {}, 1, 1200, {0x55}, false, "COM1", "1200"},
        ReplyCase{"BadCrc", {1, 2}, {}, 1, 2400, kBadCrc, false, "COM1", "2400"},
        ReplyCase{"EchoOfTheProbe", {1, 2}, {}, 1, 38400, kProbe, false, "COM1", "38400"}),
    [](const ::testing::TestParamInfo<ReplyCase>& tc) { return std::string(tc.param.name); });

TEST_F(AutoDetect, BytesAnnouncedBeforeTheFirstAttemptEndTheScanWithoutAChoice) {
    settings.values["Config/ComPort"] = "1";
    settings.values["Config/Baudrate"] = "5";
    load({1, 2});
    // Bytes arrive just before the user closes the port; their announcement comes once the
    // scan has started, before its first attempt.
    win->cmdOpenPort_Click();
    ASSERT_TRUE(win->oComm()->PortOpen());
    serial.feed(2, kReply);
    poll->fire();
    win->cmdClosePort_Click();

    press();
    clock.advance(101);
    poll->fire();
    EXPECT_TRUE(timer1->enabled());
    runScan();

    QStringList expected = replyEntry(kReply);
    expected << endLine(0, 0, true) << kDone;
    EXPECT_EQ(newLines(), expected);
    EXPECT_EQ(list("ComboPort")->currentText(), "COM2");
    EXPECT_EQ(list("Combt")->currentText(), "9600");
    EXPECT_TRUE(enabled("Command1"));
    EXPECT_EQ(serial.count("sio_write("), 0);
}

TEST_F(AutoDetect, ARegisterCommandDuringAScanDecodesTheReplyUnderItsOwnCode) {
    load({1});
    // The module answers the temperature read, not the probe.
    serial.onWrite = [this](int p, const ByteArray& written) {
        if (written != kProbe) {
            serial.feed(p, kReply);
        }
    };
    press();
    ASSERT_TRUE(step());  // port 1 at 300: probe written, reply window running
    ASSERT_TRUE(win->oComm()->PortOpen());

    win->ctl<QPushButton>("Command8")->click();
    EXPECT_EQ(win->PendingCmd, 2);
    pollTwice();  // the reply is announced within the reply window
    runScan();

    EXPECT_EQ(win->ctl<QLineEdit>("TC")->text(), "25");
    EXPECT_EQ(win->PendingCmd, 2);
    // The window took the reply first; the scanner then found its buffer empty and got the
    // one byte an empty fetch gives.
    QStringList expected = {startLine(1, 300), QStringLiteral("发送: "),
                            QStringLiteral("00 03 00 00 00 01 85 DB"), QStringLiteral("接收: "),
                            QStringLiteral("01 03 02 00 FA 38 07")};
    expected << replyEntry({0x01}) << endLine(1, 300, true) << kDone;
    EXPECT_EQ(newLines(), expected);
    EXPECT_TRUE(enabled("Command1"));
}

TEST_F(AutoDetect, TheEndedScannerIsCutOffAtOnceAndDestroyedLater) {
    load({1, 2});
    const QPointer<cAutoComm> first = win->oAC();
    ASSERT_TRUE(first);
    answerProbe(1, 300, kReply);
    press();
    const QPointer<cAutoComm> scanner = win->oAC();
    ASSERT_TRUE(scanner);
    EXPECT_NE(scanner, first);
    runScan();
    ASSERT_EQ(newLines().last(), kDone);
    EXPECT_EQ(win->oAC(), nullptr);
    EXPECT_TRUE(scanner);  // released inside its own event: destroyed only later
    const QStringList linesAtEnd = newLines();

    // Neither Timer1's ticks nor the port object's announcements reach it any more.
    timer1->setEnabled(true);
    timer1->fire();
    EXPECT_FALSE(timer1->enabled());
    win->cmdOpenPort_Click();
    ASSERT_TRUE(win->oComm()->PortOpen());
    serial.feed(1, kReply);
    pollTwice();
    EXPECT_FALSE(timer1->enabled());
    EXPECT_EQ(newLines(), linesAtEnd);

    deleteReleased();
    EXPECT_FALSE(scanner);
    EXPECT_FALSE(first);
}

TEST_F(AutoDetect, Command1StaysOffDuringTheScanAndStartsAFreshOneAfterwards) {
    load({1});
    serial.ports[1].present = false;
    auto* button = win->ctl<QPushButton>("Command1");
    EXPECT_TRUE(button->isHidden());

    button->click();
    ASSERT_TRUE(step());
    EXPECT_FALSE(button->isEnabled());
    button->click();  // disabled: no second scan
    runScan();
    QStringList one;
    for (int p = 1; p <= 16; ++p) {
        one << silentPort(p, false);
    }
    one << kDone;
    EXPECT_EQ(newLines(), one);

    button->click();
    runScan();
    EXPECT_EQ(newLines(), one + one);
    EXPECT_TRUE(button->isEnabled());
}

// Unloading the window, or deleting it, during a scan: between two ticks or in one of the
// scanner's two yields of an attempt (the first before the port opens, the second after the
// probe was written).
struct UnloadCase {
    const char* name;
    int atYield;  // 0: after the first attempt's tick, between ticks
    bool destroy;
};

void PrintTo(const UnloadCase& c, std::ostream* os) {
    *os << c.name;
}

class UnloadDuringScan : public AutoDetect, public ::testing::WithParamInterface<UnloadCase> {};

TEST_P(UnloadDuringScan, IsSafeAndStopsTheScan) {
    const UnloadCase& c = GetParam();
    load({1, 2});
    press();
    const QPointer<cAutoComm> scanner = win->oAC();
    std::size_t callsAtUnload = 0;
    QStringList linesAtUnload;
    const auto unload = [&] {
        callsAtUnload = serial.calls.size();
        linesAtUnload = newLines();
        if (c.destroy) {
            win.reset();
        } else {
            win->close();
        }
    };
    yield.onYield = [&] {
        if (yield.count == c.atYield) {
            unload();
        }
    };

    step();
    if (c.atYield == 0) {
        unload();
    }
    runScan();  // nothing more runs

    for (std::size_t i = callsAtUnload; i < serial.calls.size(); ++i) {
        EXPECT_NE(serial.calls[i].rfind("sio_open(", 0), 0u) << serial.calls[i];
        EXPECT_NE(serial.calls[i].rfind("sio_write(", 0), 0u) << serial.calls[i];
    }
    EXPECT_FALSE(serial.ports[1].open);
    if (c.destroy) {
        EXPECT_FALSE(win);
        EXPECT_FALSE(timer1);
        EXPECT_FALSE(scanner);
        return;
    }
    EXPECT_TRUE(win->isUnloaded());
    EXPECT_EQ(win->oAC(), nullptr);
    EXPECT_FALSE(timer1->enabled());
    EXPECT_EQ(newLines(), linesAtUnload);
    deleteReleased();
    EXPECT_FALSE(scanner);
    // A press on the unloaded window starts nothing.
    press();
    EXPECT_EQ(win->oAC(), nullptr);
    EXPECT_FALSE(timer1->enabled());
}

INSTANTIATE_TEST_SUITE_P(Window, UnloadDuringScan,
                         ::testing::Values(UnloadCase{"ClosedBetweenTicks", 0, false},
                                           UnloadCase{"DeletedBetweenTicks", 0, true},
                                           UnloadCase{"ClosedInFirstYield", 1, false},
                                           UnloadCase{"ClosedInSecondYield", 2, false},
                                           UnloadCase{"DeletedInFirstYield", 1, true},
                                           UnloadCase{"DeletedInSecondYield", 2, true}),
                         [](const ::testing::TestParamInfo<UnloadCase>& tc) {
                             return std::string(tc.param.name);
                         });

}  // namespace
