// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPixmap>
#include <QString>
#include <QWidget>
#include <cstdint>

#include "platform/timer.h"

class Module1;
class QLabel;
class QGroupBox;

// The splash: a borderless picture window without a task-bar button, with a strip at its
// bottom carrying the title and the maker's web address as a link. Its timer shows the main
// window at tick 15 and unloads the splash at tick 20.
class frmSplash : public QWidget {
    Q_OBJECT
  public:
    frmSplash(Module1& module, const TimerFactory& timers, QWidget* parent = nullptr);
    ~frmSplash() override;

    template <class T>
    T* ctl(const char* name) const {
        return findChild<T*>(QString::fromLatin1(name));
    }

    // Event handlers, public so tests can drive them one by one.
    void Form_Load();
    void Form_Activate();
    void Timer1_Timer();
    void Form_Click();
    void labURL_Click();
    void labURL_MouseMove();
    void Frame1_MouseMove();

    // Hides the splash for good and switches its timer off; runs once.
    void Unload();
    bool isUnloaded() const { return unloaded_; }

    std::int32_t SplashTicks() const { return splashTicks_; }
    MessageTimer* Timer1() const { return timer1_; }

  signals:
    void unloaded();

  protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    Module1& module_;
    MessageTimer* timer1_ = nullptr;
    QPixmap picture_;
    QGroupBox* frame1_ = nullptr;
    QLabel* label1_ = nullptr;
    QLabel* labURL_ = nullptr;
    std::int32_t splashTicks_ = 0;
    bool inTick_ = false;
    bool shownOnce_ = false;
    bool unloaded_ = false;
    bool pressed_ = false;
};
