// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/frmSplash.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

#include "ui/appidentity.h"
#include "ui/layout.h"
#include "ui/startup.h"

// The resources live in a static library; make sure the linker keeps them.
static void initSplashResources() {
    Q_INIT_RESOURCE(resources);
}

namespace {

void setTextColour(QLabel* label, const QColor& colour) {
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, colour);
    label->setPalette(p);
}

}  // namespace

frmSplash::frmSplash(Module1& module, const TimerFactory& timers, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint), module_(module) {
    initSplashResources();
    setObjectName(QStringLiteral("frmSplash"));
    setWindowTitle(QStringLiteral("Form1"));
    setWindowIcon(applicationIcon());
    setFont(layout::songFont(9));
    picture_ = QPixmap(QStringLiteral(":/images/splash.png"));

    layout::buildControls(this, layout::splashControls(), 9);
    layout::fixSizeAndCentre(this, layout::kSplashWidth, layout::kSplashHeight);
    frame1_ = ctl<QGroupBox>("Frame1");
    label1_ = ctl<QLabel>("Label1");
    labURL_ = ctl<QLabel>("labURL");

    // Pointer movement over the strip and the link is watched without a button pressed.
    // Neither the labels nor the strip hand mouse events on: a click on them must not count
    // as a click on the picture, and movement over Label1 must not reach the strip.
    frame1_->setMouseTracking(true);
    labURL_->setMouseTracking(true);
    labURL_->setCursor(Qt::PointingHandCursor);
    for (QWidget* w : {static_cast<QWidget*>(frame1_), static_cast<QWidget*>(label1_),
                       static_cast<QWidget*>(labURL_)}) {
        w->setAttribute(Qt::WA_NoMousePropagation);
        w->installEventFilter(this);
    }

    timer1_ = timers(this);
    timer1_->setObjectName(QStringLiteral("Timer1"));
    timer1_->setEnabled(false);
    timer1_->setInterval(100);
    connect(timer1_, &MessageTimer::tick, this, &frmSplash::Timer1_Timer);

    Form_Load();
}

frmSplash::~frmSplash() = default;

void frmSplash::Form_Load() {
    label1_->setText(layout::splashTitle());
}

void frmSplash::Form_Activate() {
    if (unloaded_) {
        return;
    }
    // Past tick 15 an activation leaves the countdown alone: a window manager activates the
    // splash again when a box of the main window's loading closes, and a stopped countdown
    // would keep the splash up for good, and with it the program after the main window.
    if (module_.InStartup) {
        timer1_->setEnabled(true);
    }
}

void frmSplash::Timer1_Timer() {
    // A tick that comes while an earlier one still runs (the main window's loading with its
    // message box) is dropped, not made up.
    if (inTick_ || unloaded_) {
        return;
    }
    inTick_ = true;
    ++splashTicks_;
    if (splashTicks_ == 15) {
        module_.InStartup = false;
        module_.ShowMainWindow();
    } else if (splashTicks_ == 20) {
        timer1_->setEnabled(false);
        splashTicks_ = 0;
        Unload();
    }
    inTick_ = false;
}

void frmSplash::Form_Click() {
    timer1_->setEnabled(false);
    Unload();
}

void frmSplash::labURL_Click() {
    OpenWithShell(module_.shell(), labURL_->text(), QString(), 4);
}

void frmSplash::labURL_MouseMove() {
    setTextColour(labURL_, QColor(0, 0, 255));
}

void frmSplash::Frame1_MouseMove() {
    setTextColour(labURL_, QColor(0, 0, 0));
}

void frmSplash::Unload() {
    if (unloaded_) {
        return;
    }
    unloaded_ = true;
    // The window object stays until the run ends: an unload may come from inside a tick whose
    // handler is still on the stack (the main window's loading runs a nested event loop).
    timer1_->setEnabled(false);
    hide();
    emit unloaded();
}

bool frmSplash::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate) {
        Form_Activate();
    }
    return QWidget::event(event);
}

void frmSplash::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!shownOnce_) {
        shownOnce_ = true;
        // A later activation event does the same again, which changes nothing.
        Form_Activate();
    }
}

void frmSplash::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (!picture_.isNull()) {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawPixmap(rect(), picture_);
    } else {
        p.fillRect(rect(), QColor(16, 32, 80));
    }
    // The strip is opaque, as a frame on a picture is.
    p.fillRect(frame1_->geometry(), palette().window());
}

void frmSplash::mousePressEvent(QMouseEvent* event) {
    pressed_ = event->button() == Qt::LeftButton;
    event->accept();
}

void frmSplash::mouseReleaseEvent(QMouseEvent* event) {
    const bool click = pressed_ && event->button() == Qt::LeftButton &&
                       rect().contains(event->position().toPoint());
    pressed_ = false;
    event->accept();
    if (click) {
        Form_Click();
    }
}

void frmSplash::closeEvent(QCloseEvent* event) {
    timer1_->setEnabled(false);
    Unload();
    event->accept();
}

bool frmSplash::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type == QEvent::MouseMove) {
        if (watched == labURL_) {
            labURL_MouseMove();
        } else if (watched == frame1_) {
            Frame1_MouseMove();
        }
        return false;
    }
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) {
        return true;  // handled here; never passed on to the picture
    }
    if (type == QEvent::MouseButtonRelease) {
        auto* me = static_cast<QMouseEvent*>(event);
        if (watched == labURL_ && me->button() == Qt::LeftButton &&
            labURL_->rect().contains(me->position().toPoint())) {
            labURL_Click();
        }
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
