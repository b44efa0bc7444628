// SPDX-License-Identifier: GPL-3.0-or-later
// "校准..." in the real-time temperature panel's menu and the calibration dialog it opens.
#include <QAction>
#include <QLineEdit>
#include <QPushButton>

#include "protocol/commands.h"
#include "serial/ccomm.h"
#include "ui/calibrationdialog.h"
#include "ui/frmMain.h"

// Puts one menu action in place whose dialog is built on first use and then reused, held by a
// pointer that clears itself if the dialog goes away. The dialog's signals become ordinary table
// commands submitted to the window's queue, and each outcome comes back to it through a callback.
// The port's state is pushed into the dialog on opening, on a port change and before closing.
void frmMain::setUpCalibration() {
    showCalibration_ = new QAction(QStringLiteral("校准..."), this);
    showCalibration_->setObjectName(QStringLiteral("showCalibration"));
    connect(showCalibration_, &QAction::triggered, this, &frmMain::showCalibrationDialog);
}

void frmMain::showCalibrationDialog() {
    if (!calibration_) {
        calibration_ = new CalibrationDialog(deps_.timers, this);
        calibration_->setWindowFlag(Qt::Window);
        // The buttons' own commands in the window's one queue; the dialog is told only what
        // its own requests brought.
        connect(calibration_, &CalibrationDialog::readTemperatureRequested, this,
                [this] { calibrationRequest("Command8", &CalibrationDialog::temperatureShown); });
        connect(calibration_, &CalibrationDialog::readOffsetRequested, this,
                [this] { calibrationRequest("Command10", &CalibrationDialog::offsetShown); });
        connect(calibration_, &CalibrationDialog::writeOffsetRequested, this,
                [this](const QString& text) {
                    // A command takes its value from the window's own control, not from an
                    // argument, so the text has to be in place before the request is made.
                    ctl<QLineEdit>("tadjust")->setText(text);
                    calibrationRequest("Command9", nullptr);
                });
    }
    calibration_->setPortOpen(oComm_ && oComm_->PortOpen());
    calibration_->show();
    calibration_->raise();
    calibration_->activateWindow();
}

void frmMain::calibrationRequest(const char* button,
                                 void (CalibrationDialog::*shown)(const QString&)) {
    const CommandRow* row = findCommand(QString::fromLatin1(button));
    const QPointer<CalibrationDialog> dialog(calibration_);
    const auto done = [dialog, shown](const Outcome& outcome) {
        if (!dialog) {
            return;
        }
        if (outcome.answered && shown != nullptr) {
            (dialog->*shown)(outcome.text);
        }
        // The call above runs dialog code, so the pointer is tested again before use.
        if (dialog) {
            dialog->requestEnded(outcome.answered);
        }
    };
    // A missing row or a refused command never reaches the queue, so the callback is run here with
    // an empty outcome; the dialog is still told that its request ended.
    if (row == nullptr || !submitCommand(*row, Origin::Calibration, done)) {
        done({});
    }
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
