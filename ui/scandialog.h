// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <optional>

#include "client/scanner.h"
#include "platform/clock.h"
#include "serial/seriallib.h"

class QLabel;
class QProgressBar;
class QPushButton;

// "查找模块": the client's scanner on one port of the window's serial library, every rate the
// rate table opens, every parity, both stop bits and every station, until the first module.
// It runs on the user-interface thread; its waits run the event loop, so "取消" (and closing
// the dialog or its window) stops it at the next attempt, keeping what was found.
class ScanDialog final : public QDialog {
    Q_OBJECT
  public:
    struct Deps {
        SerialLib* serial = nullptr;
        const Clock* clock = nullptr;  // SteadyClock when unset
        // Waits about ms, the events handled meanwhile; an event-loop wait when unset.
        std::function<void(int ms)> pause;
    };
    ScanDialog(Deps deps, int port, QWidget* parent = nullptr);
    ~ScanDialog() override;

    // Runs the scan to its end; the dialog shows how far it is meanwhile.
    void run();
    // Stops a running scan at its next step; the dialog is kept.
    void stop();
    bool running() const { return running_; }
    bool stopped() const { return stopped_; }
    const std::optional<FoundModule>& module() const { return module_; }
    // The settings tried, in the order they are tried.
    static ScanOptions optionsFor(const ScanPort& port);

  signals:
    // A module answered; the scan has ended.
    void found(const FoundModule& module);
    void finishedScan();

  protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

  private:
    bool onProgress(const ScanProgress& p);
    void showEnd(const ScanReport& report);

    Deps deps_;
    int port_;
    QLabel* status_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QLabel* result_ = nullptr;
    QPushButton* button_ = nullptr;
    bool running_ = false;
    bool stopped_ = false;
    bool ran_ = false;
    std::optional<FoundModule> module_;
};
