// SPDX-License-Identifier: GPL-3.0-or-later
// The module search of the port panel: the client's scanner on the chosen port, in a dialog;
// a module found sets the panel and the station box.
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>
#include <memory>

#include "client/scanner.h"
#include "serial/ccomm.h"
#include "ui/frmMain.h"
#include "ui/scandialog.h"

QMenu* frmMain::portPanelContextMenu() {
    auto* menu = new QMenu(this);
    QAction* find = menu->addAction(QStringLiteral("查找模块..."));
    find->setObjectName(QStringLiteral("findModule"));
    // The search opens the port itself: not while the window has it open.
    const bool open = oComm_ && oComm_->PortOpen();
    find->setEnabled(!unloaded_ && !open && !ctl<QComboBox>("ComboPort")->currentText().isEmpty());
    if (open) {
        find->setToolTip(QStringLiteral("请先关闭串口"));
    }
    menu->setToolTipsVisible(true);
    connect(find, &QAction::triggered, this, &frmMain::showScanDialog);
    return menu;
}

ScanDialog* frmMain::scanDialog() const {
    return scan_.data();
}

void frmMain::showScanDialog() {
    const QString name = ctl<QComboBox>("ComboPort")->currentText();
    if (unloaded_ || !oComm_ || oComm_->PortOpen() || name.isEmpty()) {
        return;
    }
    if (scan_ && scan_->running()) {
        scan_->raise();
        scan_->activateWindow();
        return;
    }
    delete scan_.data();
    scan_ = new ScanDialog({deps_.serial, deps_.clock, deps_.pause}, name.mid(3).toInt(), this);
    // The window waits meanwhile: nothing else may open the port.
    scan_->setWindowModality(Qt::WindowModal);
    connect(scan_, &ScanDialog::found, this, &frmMain::applyFoundModule);
    scan_->show();
    QTimer::singleShot(0, scan_, &ScanDialog::run);
}

void frmMain::applyFoundModule(const FoundModule& m) {
    if (unloaded_) {
        return;
    }
    auto* combt = ctl<QComboBox>("Combt");
    if (const int i = combt->findText(QString::number(m.line.baud)); i >= 0) {
        combt->setCurrentIndex(i);
    }
    // The lists' entries are in the order of the enum and of one and two stop bits.
    ctl<QComboBox>("Parity")->setCurrentIndex(static_cast<int>(m.line.parity));
    ctl<QComboBox>("StopBit")->setCurrentIndex(m.line.stopBits == 2 ? 1 : 0);
    ctl<QLineEdit>("Slaveaddr")->setText(QString::number(m.address));
    AddMonitorLine(QStringLiteral("找到模块: %1, 波特率 = %2, 站地址 = %3")
                       .arg(QString::fromStdString(m.port))
                       .arg(m.line.baud)
                       .arg(m.address));
}
