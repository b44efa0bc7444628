// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/scandialog.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>
#include <utility>

#include "ui/layout.h"
#include "ui/seriallibtransport.h"

namespace {

// Words the line settings for both the progress line and the final result, for example "9600 None
// 1".
QString settingText(const LineSettings& s) {
    const char* parity = s.parity == Parity::Odd    ? "Odd"
                         : s.parity == Parity::Even ? "Even"
                                                    : "None";
    return QStringLiteral("%1 %2 %3").arg(s.baud).arg(QLatin1String(parity)).arg(s.stopBits);
}

// Waits in a nested event loop, so the dialog still repaints and takes clicks during a pause. Any
// handler may run meanwhile, even one that deletes the dialog. Zero or negative times become 1 ms.
void eventLoopPause(int ms) {
    QEventLoop loop;
    QTimer::singleShot(std::max(ms, 1), Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace

// Builds the widgets only; the scan starts with run(). Clock and pause get defaults when not
// given, but serial has none and run() dereferences it.
ScanDialog::ScanDialog(Deps deps, int port, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      deps_(std::move(deps)),
      port_(port) {
    // Static, because run() keeps using the clock's address after the dialog may be gone.
    static const SteadyClock steady;
    if (deps_.clock == nullptr) {
        deps_.clock = &steady;
    }
    if (!deps_.pause) {
        deps_.pause = eventLoopPause;
    }
    setObjectName(QStringLiteral("ScanDialog"));
    setWindowTitle(QStringLiteral("查找模块"));
    setFont(layout::songFont(10.5));
    auto* box = new QVBoxLayout(this);
    status_ = new QLabel(QStringLiteral("COM%1：准备查找").arg(port), this);
    status_->setObjectName(QStringLiteral("scanStatus"));
    bar_ = new QProgressBar(this);
    bar_->setObjectName(QStringLiteral("scanProgress"));
    // A range of 0 to 0 would make Qt show a moving busy bar, so an empty bar needs a maximum of
    // 1.
    bar_->setRange(0, 1);
    bar_->setValue(0);
    result_ = new QLabel(
        QStringLiteral("依次试各波特率、校验、停止位和站地址，找到第一个模块为止。"), this);
    result_->setObjectName(QStringLiteral("scanResult"));
    result_->setWordWrap(true);
    button_ = new QPushButton(QStringLiteral("取消"), this);
    button_->setObjectName(QStringLiteral("scanCancel"));
    // One button, two roles: it stops a running scan, and closes the dialog before or after one.
    connect(button_, &QPushButton::clicked, this, [this] {
        if (running_) {
            stop();
        } else {
            accept();
        }
    });
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(button_);
    box->addWidget(status_);
    box->addWidget(bar_);
    box->addWidget(result_);
    box->addLayout(row);
    setMinimumWidth(460);
}

ScanDialog::~ScanDialog() = default;

ScanOptions ScanDialog::optionsFor(const ScanPort& port) {
    ScanOptions o;
    o.ports = {port};
    // A rate the rate table lacks (56000) cannot be set here.
    o.bauds.clear();
    for (const std::int32_t rate : kScanRates) {
        if (rateOpens(rate)) {
            o.bauds.push_back(rate);
        }
    }
    o.stations = {0};
    o.allAddresses = true;
    o.first = true;
    return o;
}

// Only sets the flag and returns; the scan sees it at its next progress report or through the
// transport's stopped check. The button stays disabled until showEnd().
void ScanDialog::stop() {
    stopped_ = true;
    if (running_) {
        button_->setEnabled(false);
        status_->setText(QStringLiteral("COM%1：正在停止…").arg(port_));
    }
}

// QDialog's own handler is not called, so reject() does not run from here and the stop has to be
// requested directly.
void ScanDialog::closeEvent(QCloseEvent* event) {
    stop();
    event->accept();
}

void ScanDialog::reject() {
    // Escape or the close button: the scan stops, the dialog goes.
    stop();
    QDialog::reject();
}

void ScanDialog::run() {
    // The scan's pauses process events, so run() could be entered again while it is working. ran_
    // is never reset: another scan needs a new dialog.
    if (running_ || ran_) {
        return;
    }
    running_ = true;
    ran_ = true;
    // Becomes null when the dialog is deleted; the callbacks test it before touching any member.
    const QPointer<ScanDialog> self(this);
    const ScanPort port{"COM" + std::to_string(port_), deps_.serial->deviceOf(port_)};
    SerialLib* serial = deps_.serial;
    const int number = port_;
    const Clock* clock = deps_.clock;
    // Copies: the dialog may go while the scan winds down.
    const auto pause = deps_.pause;
    // A deleted dialog counts as stopped.
    const auto stopped = [self] { return !self || self->stopped_; };
    // Captures the local copies only. Using a member here would capture this, which may dangle.
    // The serial library and the clock must outlive the scan.
    Scanner scanner(*clock, [=](const ScanPort&, std::string&) -> std::unique_ptr<Transport> {
        return std::make_unique<SerialLibTransport>(*serial, number, *clock, pause, stopped);
    });
    scanner.setProgress([self](const ScanProgress& p) { return self && self->onProgress(p); });
    // The module is only stored here; found() is emitted after the scan has returned and the
    // result is on show.
    scanner.setFound([self](const FoundModule& m) {
        if (self) {
            self->module_ = m;
        }
    });
    const ScanReport report = scanner.run(optionsFor(port));
    // Deleted during the scan: no member may be touched and no signal sent.
    if (!self) {
        return;
    }
    // Cleared before the button is enabled again, so its next click closes the dialog instead of
    // stopping.
    running_ = false;
    showEnd(report);
    if (module_) {
        emit found(*module_);
    }
    // Sent with or without a module, and after found() when there is one.
    emit finishedScan();
}

bool ScanDialog::onProgress(const ScanProgress& p) {
    if (stopped_) {
        return false;
    }
    // The maximum is at least 1, again to avoid the busy bar, and the value is capped at the
    // planned count.
    bar_->setRange(0, static_cast<int>(std::max<std::size_t>(p.planned, 1)));
    bar_->setValue(static_cast<int>(std::min(p.attempt, p.planned)));
    // Seconds are rounded up: 2500 ms gives 3499 / 1000 = 3, and 1 ms still shows 1.
    status_->setText(QStringLiteral("COM%1：%2  站 %3  剩余约 %4 秒")
                         .arg(port_)
                         .arg(settingText(p.line))
                         .arg(p.station)
                         .arg((p.remainingMs + 999) / 1000));
    return true;
}

void ScanDialog::showEnd(const ScanReport& report) {
    // Filled even when the scan ended before trying everything.
    bar_->setValue(bar_->maximum());
    button_->setEnabled(true);
    button_->setText(QStringLiteral("关闭"));
    // Checked first, so a module already found is shown even if a stop was asked for as well.
    if (module_) {
        const FoundModule& m = *module_;
        status_->setText(QStringLiteral("COM%1：找到模块").arg(port_));
        result_->setText(QStringLiteral("%1  站地址 %2  ID %3\n已填入通讯口和地址。")
                             .arg(settingText(m.line))
                             .arg(m.address)
                             .arg(m.id ? QString::number(*m.id) : QStringLiteral("未知")));
        return;
    }
    QString why;
    // With several fatal problems, the last one's message is shown.
    for (const PortProblem& p : report.problems) {
        if (p.fatal) {
            why = QStringLiteral("\n无法打开：") + QString::fromStdString(p.message);
        }
    }
    status_->setText(report.interrupted ? QStringLiteral("COM%1：已取消").arg(port_)
                                        : QStringLiteral("COM%1：未找到模块").arg(port_));
    result_->setText(QStringLiteral("试了 %1 次，没有模块应答。").arg(report.attempts) + why);
}
