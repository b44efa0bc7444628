// Auto-detect in the main window: placeholders until that work lands.
#include "autodetect/cautocomm.h"
#include "ui/frmMain.h"

void frmMain::Command1_Click() {}

void frmMain::oAC_StartDetect(std::int32_t /*CurCommPort*/, std::int32_t /*CurBaudrate*/) {}

void frmMain::oAC_RecvData(ByteArray& /*outData*/, bool& /*isContinue*/) {}

void frmMain::oAC_EndDetect(std::int32_t /*CurCommPort*/, std::int32_t /*CurBaudrate*/,
                            bool /*isOK*/) {}

void frmMain::oAC_AllOK() {}

void frmMain::releaseScanner() {
    if (cAutoComm* scanner = oAC_.data()) {
        oAC_.clear();
        scanner->detach();
        delete scanner;
    }
}
