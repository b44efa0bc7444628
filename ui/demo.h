// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>
#include <memory>

#include "line/portmap.h"
#include "sim/ptyhost.h"
#include "ui/options.h"

class SettingsStore;

// The virtual module of a demo run (--demo): a PtyHost on a new pseudo-terminal, given a port
// number in this run's port map only. Nothing of it is written to a settings store.
class DemoModule : public QObject {
    Q_OBJECT
  public:
    static constexpr const char* kSettingsName = kDemoSettingsName;
    // A scan tries ports 1 to 16.
    static constexpr int kScanPorts = 16;

    // As the module leaves the factory: station 1, 9600 8N1, a PT100 near 25 °C.
    static ModuleConfig defaultConfig() { return ModuleConfig{}; }

    explicit DemoModule(const ModuleConfig& config = defaultConfig(), QObject* parent = nullptr);
    ~DemoModule() override;

    // Creates the pseudo-terminal and powers the module up; false, with errorString(), when
    // the system gives none.
    bool start();
    QString errorString() const { return host_->errorString(); }

    // Numbers the module's device in `map`: the lowest free number up to 16, so a scan finds
    // it; when those are all taken, the lowest free one above. 0 when none is free.
    int attachTo(PortMap& map);
    int port() const { return port_; }

    // With nothing saved in `settings` yet, the main window starts with the module's port and
    // rate chosen once it shows, so a first try needs no choice. Watches the application's
    // events until then.
    void preselectWhenShown(const SettingsStore* settings);

    PtyHost& host() { return *host_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    std::unique_ptr<PtyHost> host_;
    int port_ = 0;
};
