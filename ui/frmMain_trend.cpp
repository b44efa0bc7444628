// SPDX-License-Identifier: GPL-3.0-or-later
// The real-time temperature panel's context menu and the trend window it opens.
#include <QAction>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <memory>

#include "protocol/commands.h"
#include "ui/frmMain.h"
#include "ui/trendwindow.h"

void frmMain::setUpTemperaturePanel() {
    // The window's own action, so its shortcut works anywhere in the window.
    showTrend_ = new QAction(QStringLiteral("温度曲线..."), this);
    showTrend_->setObjectName(QStringLiteral("showTrend"));
    showTrend_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
    showTrend_->setShortcutContext(Qt::WindowShortcut);
    connect(showTrend_, &QAction::triggered, this, &frmMain::showTrendWindow);
    addAction(showTrend_);
    setUpCalibration();

    // The panel and its read button show the panel's menu; the text box its editing entries
    // with the panel's below them.
    auto* panel = ctl<QWidget>("Frame3");
    panel->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(panel, &QWidget::customContextMenuRequested, this, [this, panel](const QPoint& pos) {
        const std::unique_ptr<QMenu> menu(temperatureContextMenu());
        menu->exec(panel->mapToGlobal(pos));
    });
    auto* tc = ctl<QLineEdit>("TC");
    tc->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tc, &QWidget::customContextMenuRequested, this, [this, tc](const QPoint& pos) {
        const std::unique_ptr<QMenu> menu(temperatureFieldMenu());
        menu->exec(tc->mapToGlobal(pos));
    });
}

QMenu* frmMain::temperatureFieldMenu() {
    QMenu* menu = ctl<QLineEdit>("TC")->createStandardContextMenu();
    menu->setObjectName(QStringLiteral("temperatureFieldMenu"));
    menu->addSeparator();
    // The panel's menu lives as long as this one: its entries may be its own.
    QMenu* panelMenu = temperatureContextMenu();
    panelMenu->setParent(menu, panelMenu->windowFlags());
    menu->addActions(panelMenu->actions());
    return menu;
}

QMenu* frmMain::temperatureContextMenu() {
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("temperatureMenu"));
    menu->addAction(showTrend_);
    menu->addAction(showCalibration_);
    return menu;
}

void frmMain::showTrendWindow() {
    if (!trend_) {
        TrendDeps deps;
        deps.timers = deps_.timers;
        deps.boxes = deps_.boxes;
        trend_ = new TrendWindow(std::move(deps), this);
        connect(this, &frmMain::temperatureShown, trend_, &TrendWindow::addShownText);
        // The button's command, in the window's one queue: a tick never goes before a press,
        // and is dropped while the one before is still waiting.
        connect(trend_, &TrendWindow::readRequested, this, [this] {
            if (const CommandRow* row = findCommand(QStringLiteral("Command8"))) {
                submitCommand(*row, Origin::Trend);
            }
        });
        trend_->setPortOpen(oComm_ && oComm_->PortOpen());
    }
    trend_->show();
    trend_->raise();
    trend_->activateWindow();
}

void frmMain::trendPortState(bool open) {
    if (trend_) {
        trend_->setPortOpen(open);
    }
}

void frmMain::closeTrendWindow() {
    if (trend_) {
        trend_->setPortOpen(false);
        trend_->close();
    }
}

TrendWindow* frmMain::trendWindow() const {
    return trend_.data();
}
