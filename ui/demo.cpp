// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/demo.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>

#include "platform/settingsstore.h"
#include "ui/frmMain.h"

// Runs the simulated module behind a pseudo-terminal and steers the main window to it. The device
// path gets a port number from attachTo, which must run before the window shows because the event
// filter builds the list text from that number. The filter sits on the application and acts on the
// window's first Show, after Form_Load has filled the lists.
DemoModule::DemoModule(const ModuleConfig& config, QObject* parent)
    : QObject(parent), host_(std::make_unique<PtyHost>(config)) {}

DemoModule::~DemoModule() {
    if (qApp != nullptr) {
        qApp->removeEventFilter(this);
    }
}

bool DemoModule::start() {
    return host_->openPty();
}

int DemoModule::attachTo(PortMap& map) {
    const std::string path = host_->devicePath().toStdString();
    port_ = map.addDevice(path, kScanPorts);
    if (port_ == 0) {
        port_ = map.addDevice(path, kHighestPort);
    }
    return port_;
}

void DemoModule::preselectWhenShown(const SettingsStore* settings) {
    const QString absent = QStringLiteral("-");
    const QString config = QStringLiteral("Config");
    // "-" stands for a missing key, so one saved key of the two is enough to keep the user's
    // choice.
    if (settings != nullptr &&
        (settings->value(config, QStringLiteral("ComPort"), absent) != absent ||
         settings->value(config, QStringLiteral("Baudrate"), absent) != absent)) {
        return;
    }
    qApp->installEventFilter(this);
}

bool DemoModule::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show) {
        if (auto* w = qobject_cast<frmMain*>(watched)) {
            // One use only: showing the window again must not undo a later choice.
            qApp->removeEventFilter(this);
            auto choose = [w](const char* list, const QString& text) {
                if (auto* c = w->ctl<QComboBox>(list)) {
                    const int i = c->findText(text);
                    // findText gives -1 for a missing entry, and setting that would clear the
                    // selection.
                    if (i >= 0) {
                        c->setCurrentIndex(i);
                    }
                }
            };
            choose("ComboPort", QStringLiteral("COM") + QString::number(port_));
            choose("Combt", QString::number(host_->module().activeLine().baud));
        }
    }
    return QObject::eventFilter(watched, event);
}
