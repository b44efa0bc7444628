// SPDX-License-Identifier: GPL-3.0-or-later
// Auto-detect in the main window: the hidden auto-search button starts a scanner on the
// window's own port object and reply timer; its events are logged and the first reply chooses
// the found port and rate in the port panel.
#include <QComboBox>
#include <QLineEdit>
#include <QString>

#include "autodetect/cautocomm.h"
#include "protocol/codec.h"
#include "protocol/commands.h"
#include "protocol/module.h"
#include "serial/ccomm.h"
#include "ui/frmMain.h"

namespace {

// Any station, the first five registers from the temperature on.
constexpr std::uint16_t kProbeCount = 5;

QString rateText(std::int32_t port, std::int32_t rate) {
    return QStringLiteral("COM-") + QString::number(port) + QStringLiteral(", 波特率 = ") +
           QString::number(rate);
}

}  // namespace

void frmMain::Command1_Click() {
    if (unloaded_) {
        return;  // no port object any more to scan with
    }
    ctl<QComboBox>("bt")->setCurrentIndex(0);
    ctl<QLineEdit>("fhGPRSaddr")->setText(QStringLiteral(" "));

    const ByteArray probe =
        tm60e::frame::readRequest(mod::kAnyStation, mod::reg::Temperature, kProbeCount);

    ctl<QWidget>("Command1")->setEnabled(false);
    PendingCmd = pending::Scan;
    abandonRequests();  // the scanner has the line now

    releaseScanner();
    auto* scanner = new cAutoComm(*deps_.yield, this);
    oAC_ = scanner;
    connect(scanner, &cAutoComm::StartDetect, this, &frmMain::oAC_StartDetect);
    connect(scanner, &cAutoComm::RecvData, this, &frmMain::oAC_RecvData);
    connect(scanner, &cAutoComm::EndDetect, this, &frmMain::oAC_EndDetect);
    connect(scanner, &cAutoComm::AllOK, this, &frmMain::oAC_AllOK);
    // Timer1 was connected to the window's own handler when the window was built, so that
    // handler runs before the scanner's on every tick.
    scanner->InitComm(oComm_.get(), timer1_, probe);
    scanner->StartAutoDetect();
}

void frmMain::oAC_StartDetect(std::int32_t CurCommPort, std::int32_t CurBaudrate) {
    AddMonitorLine(QStringLiteral("开始检测: ") + rateText(CurCommPort, CurBaudrate));
}

void frmMain::oAC_EndDetect(std::int32_t CurCommPort, std::int32_t CurBaudrate, bool isOK) {
    AddMonitorLine(QStringLiteral("完成检测: ") + rateText(CurCommPort, CurBaudrate) +
                   QStringLiteral(", ") +
                   (isOK ? QStringLiteral("通讯正常") : QStringLiteral("通讯超时")));
}

void frmMain::oAC_RecvData(ByteArray& outData, bool& isContinue) {
    // The scanner raising the event; oAC_ names the same one while a scan runs.
    const cAutoComm* scanner = qobject_cast<const cAutoComm*>(sender());
    if (scanner == nullptr) {
        scanner = oAC_.data();
    }
    const std::string hex =
        scanner != nullptr ? scanner->GetHEXString(outData) : ::GetHEXString(outData);
    AddMonitorLine(QStringLiteral("收到: \r\n    ") + QString::fromStdString(hex));
    // Whatever the bytes are, the first reply ends the scan.
    isContinue = false;
    if (scanner == nullptr) {
        return;
    }

    const std::int32_t port = scanner->ComPort();
    auto* comboPort = ctl<QComboBox>("ComboPort");
    for (int i = 0; i < comboPort->count(); ++i) {
        const QString entry = comboPort->itemText(i);
        bool ok = false;
        const int number = entry.mid(3).toInt(&ok);
        if (entry.startsWith(QLatin1String("COM")) && ok && number == port) {
            comboPort->setCurrentIndex(i);
            break;
        }
    }

    // While no rate of the list is current the scanner reports 0, which names no entry.
    const std::int32_t rate = scanner->Baudrate();
    auto* combt = ctl<QComboBox>("Combt");
    for (int i = 0; i < combt->count(); ++i) {
        bool ok = false;
        const int value = combt->itemText(i).toInt(&ok);
        if (ok && value == rate) {
            combt->setCurrentIndex(i);
            break;
        }
    }
}

void frmMain::oAC_AllOK() {
    AddMonitorLine(QStringLiteral("检测完成!"));
    // Inside the scanner's own event: it touches nothing of its own after raising AllOK.
    releaseScanner();
    ctl<QWidget>("Command1")->setEnabled(true);
}

void frmMain::releaseScanner() {
    cAutoComm* scanner = oAC_.data();
    oAC_.clear();
    if (scanner == nullptr) {
        return;
    }
    // Its connections go at once, the object itself only once its event or yield has
    // unwound: this may run inside the scanner's AllOK or during one of its yields.
    scanner->detach();
    disconnect(scanner, nullptr, this, nullptr);
    scanner->deleteLater();
}
