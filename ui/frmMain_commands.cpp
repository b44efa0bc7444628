// Register commands and reply handling of the main window: placeholders until that work lands.
#include "protocol/commands.h"
#include "ui/frmMain.h"

void frmMain::SendHexCommand(const QString& /*hexCommand*/) {}

void frmMain::HandleReply() {}

void frmMain::runCommand(const CommandRow& /*row*/) {}

void frmMain::connectCommands() {}

void frmMain::applyBtRule() {}

void frmMain::oComm_OnComm() {}

void frmMain::Timer1_Timer() {
    timer1_->setEnabled(false);
}
