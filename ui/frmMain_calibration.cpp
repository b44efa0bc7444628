// SPDX-License-Identifier: GPL-3.0-or-later
// "校准..." in the real-time temperature panel's menu and the calibration dialog it opens.
#include <QAction>
#include <QLineEdit>
#include <QPushButton>

#include "serial/ccomm.h"
#include "ui/calibrationdialog.h"
#include "ui/frmMain.h"

void frmMain::setUpCalibration() {
    showCalibration_ = new QAction(QStringLiteral("校准..."), this);
    showCalibration_->setObjectName(QStringLiteral("showCalibration"));
    connect(showCalibration_, &QAction::triggered, this, &frmMain::showCalibrationDialog);
}

void frmMain::showCalibrationDialog() {
    if (!calibration_) {
        calibration_ = new CalibrationDialog(deps_.timers, this);
        calibration_->setWindowFlag(Qt::Window);
        connect(this, &frmMain::temperatureShown, calibration_,
                &CalibrationDialog::temperatureShown);
        connect(this, &frmMain::offsetShown, calibration_, &CalibrationDialog::offsetShown);
        // The buttons' own paths: each request is one press with its reply handling.
        connect(calibration_, &CalibrationDialog::readTemperatureRequested, this,
                [this] { ctl<QPushButton>("Command8")->click(); });
        connect(calibration_, &CalibrationDialog::readOffsetRequested, this,
                [this] { ctl<QPushButton>("Command10")->click(); });
        connect(calibration_, &CalibrationDialog::writeOffsetRequested, this,
                [this](const QString& text) {
                    ctl<QLineEdit>("tadjust")->setText(text);
                    ctl<QPushButton>("Command9")->click();
                });
    }
    calibration_->setPortOpen(oComm_ && oComm_->PortOpen());
    calibration_->show();
    calibration_->raise();
    calibration_->activateWindow();
}

CalibrationDialog* frmMain::calibrationDialog() const {
    return calibration_.data();
}

void frmMain::calibrationPortState(bool open) {
    if (calibration_) {
        calibration_->setPortOpen(open);
    }
}

void frmMain::closeCalibrationDialog() {
    if (calibration_) {
        calibration_->setPortOpen(false);
        calibration_->close();
    }
}
