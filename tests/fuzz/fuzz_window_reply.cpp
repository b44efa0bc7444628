// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's reply path, offscreen on the fakes: a read pressed at any station text (or
// none), any pending code, any bytes in any bursts. Every valid frame of the fetch is logged,
// once, in order, and what the window sends meanwhile (a read once more, a press that waited
// its turn) is whole requests; which frame fills which field is for the window's tests.
#include <fuzzer/FuzzedDataProvider.h>

#include <optional>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QLocale>
#include <QMap>
#include <QPlainTextEdit>
#include <memory>

#include "protocol/codec.h"
#include "protocol/commands.h"
#include "protocol/replydecode.h"
#include "serial/ccomm.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/support/window_fakes.h"
#include "ui/frmMain.h"
#include "ui/layout.h"

namespace {

struct Rig {
    WindowFakes fakes;
    std::unique_ptr<frmMain> win;
    FakeTimer* timer1 = nullptr;
    FakeTimer* poll = nullptr;

    Rig() {
        fakes.serial.addPorts({1});
        win = std::make_unique<frmMain>(fakes.deps());
        win->Form_Load();
        timer1 = static_cast<FakeTimer*>(win->Timer1());
        poll = static_cast<FakeTimer*>(win->timerPCComm());
        auto* combt = win->ctl<QComboBox>("Combt");
        combt->setCurrentIndex(combt->findText("9600"));
        win->cmdOpenPort_Click();
        FUZZ_CHECK(win->oComm()->PortOpen());
        win->ctl<QLineEdit>("Slaveaddr")->setText("1");
    }
};

Rig& rig() {
    static Rig* r = new Rig;  // lives for the process, like the program's window
    return *r;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication* app = new QApplication(*argc, *argv);
    (void)app;
    QLocale::setDefault(QLocale::c());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Rig& r = rig();
    FuzzedDataProvider in(data, size);

    // Start each input from a quiet window: nothing pending on the line, a short monitor.
    r.timer1->setEnabled(false);
    r.win->oComm()->GetData();
    r.win->Command23_Click();

    // A read pressed at a station, or none.
    static const char* const kReads[] = {"Command8",  "Command20", "Command7",  "Command10",
                                         "Command11", "Command35", "Command65", "Command55",
                                         "Command2",  "Command26", "Command24", "Command36",
                                         "Command13", "Command41", "Command25"};
    if (in.ConsumeBool()) {
        // Printable ASCII: any other text is the station parser's (fuzz_commands), and every
        // new character would only grow the font caches of the field it is shown in.
        QString text = QString::number(in.ConsumeIntegralInRange<int>(0, 2));
        if (in.ConsumeBool()) {
            text.clear();
            for (char c : in.ConsumeRandomLengthString(5)) {
                text += QLatin1Char(static_cast<char>(0x20 + static_cast<unsigned char>(c) % 95));
            }
        }
        r.win->ctl<QLineEdit>("Slaveaddr")->setText(text);
        const CommandRow* row = findCommand(QString::fromLatin1(in.PickValueInArray(kReads)));
        FUZZ_CHECK(row != nullptr);
        r.win->runCommand(*row);
    }
    static const std::int32_t kCodes[] = {-1, 0,  2,  3,  4,  5,  6,  7, 8,
                                          9,  10, 18, 31, 34, 36, 50, 51};
    if (in.ConsumeBool()) {
        r.win->PendingCmd =
            in.ConsumeBool() ? in.PickValueInArray(kCodes) : in.ConsumeIntegral<std::int32_t>();
    }
    const std::int32_t code = r.win->PendingCmd;
    r.fakes.boxes.shown.clear();
    r.fakes.serial.ports[1].tx.clear();
    r.fakes.serial.calls.clear();  // the fake's own record, which would grow for the whole run
    const QString monitorBefore = r.win->ctl<QPlainTextEdit>("txtMonitor")->toPlainText();

    // Bursts of any size, each followed by polls while the clock moves on by up to 99 ms, so
    // the line never falls silent in between; then the silence and the reply timer.
    ByteArray sent;
    while (in.remaining_bytes() > 0) {
        const std::size_t n = in.ConsumeIntegralInRange<std::size_t>(1, 64);
        const std::vector<std::uint8_t> chunk = in.ConsumeBytes<std::uint8_t>(n);
        r.fakes.serial.feed(1, ByteArray(chunk.begin(), chunk.end()));
        sent.insert(sent.end(), chunk.begin(), chunk.end());
        r.poll->fire();
        r.fakes.clock.advance(in.ConsumeIntegralInRange<std::uint32_t>(0, 99));
        r.poll->fire();
    }
    r.fakes.clock.advance(101);
    r.poll->fire();
    r.timer1->fire();

    // The fetch is what the port object collected, cut at its buffer's size.
    const ByteArray fetched(
        sent.begin(), sent.begin() + static_cast<std::ptrdiff_t>(
                                         std::min<std::size_t>(sent.size(), cComm::DataBufSize)));
    // A fetch of fewer than two bytes is no answer and is not looked at.
    const bool handled = code != -1 && fetched.size() >= 2;
    const std::vector<ByteArray> frames = handled ? validFrames(fetched) : std::vector<ByteArray>{};
    // In order, among what else the window says (a read sent once more, no reply).
    const QString monitor = r.win->ctl<QPlainTextEdit>("txtMonitor")->toPlainText();
    FUZZ_CHECK(monitor.startsWith(monitorBefore));
    qsizetype at = monitorBefore.size();
    for (const ByteArray& f : frames) {
        const QString entry = QStringLiteral("接收: \n") + QString::fromStdString(GetHEXString(f));
        at = monitor.indexOf(entry, at);
        FUZZ_CHECK(at >= 0);
        at += entry.size();
    }

    // What the window sends meanwhile (a read once more, a press that waited its turn) is
    // whole requests.
    const ByteArray& tx = r.fakes.serial.ports[1].tx;
    FUZZ_CHECK(tx.size() % 8 == 0);
    for (std::size_t i = 0; i + 8 <= tx.size(); i += 8) {
        FUZZ_CHECK(CheckCRC(ByteArray(tx.begin() + static_cast<std::ptrdiff_t>(i),
                                      tx.begin() + static_cast<std::ptrdiff_t>(i + 8)),
                            8));
    }
    FUZZ_CHECK(r.win->oComm()->DataLen() == 0 || code == -1);
    return 0;
}
