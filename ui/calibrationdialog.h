// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>
#include <optional>

#include "client/calibration.h"
#include "platform/timer.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

// The window's calibration: reads the temperature through the window's own read command until
// it is steady, shows the offset that makes the mean equal the reference, writes it with a
// button and reads again until steady. It sends nothing itself: it asks the main window
// (signals) and is told what its own requests brought (slots), so every frame is the
// window's, in its monitor. One request of its own at a time: a tick while one is on its
// way asks for nothing.
class CalibrationDialog final : public QDialog {
    Q_OBJECT
  public:
    enum class State {
        Idle,           // waiting for a reference and "开始"
        ReadingOffset,  // the offset in force
        Before,         // readings until steady
        Planned,        // the offset to write is shown
        Writing,        // written, reading it back
        After,          // readings until steady again
        Finished,       // the outcome is shown
    };

    explicit CalibrationDialog(const TimerFactory& timers, QWidget* parent = nullptr);

    State state() const { return state_; }
    // The rule and pace: readings every intervalMs, at most maxWaitMs for each steady phase.
    SteadyRule rule;
    int intervalMs = 500;
    int maxWaitMs = 60000;
    double residualLimit = 0.1;
    const std::optional<OffsetPlan>& plan() const { return plan_; }

    void setPortOpen(bool open);

  public slots:
    void start();
    void writeOffset();
    // What the window put into TC and tadjust from the dialog's own read.
    void temperatureShown(const QString& text);
    void offsetShown(const QString& text);
    // The dialog's request is over, with or without an answer (after the slot above).
    void requestEnded(bool answered);

  signals:
    void readTemperatureRequested();
    void readOffsetRequested();
    // The offset as tadjust takes it (the locale's decimal separator).
    void writeOffsetRequested(const QString& text);

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void tick();
    void enter(State s);
    void finish(const QString& text, bool good);
    void showProgress();
    void ask(void (CalibrationDialog::*request)());

    MessageTimer* timer_ = nullptr;
    QLineEdit* reference_ = nullptr;
    QPushButton* start_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* offset_ = nullptr;
    QPushButton* write_ = nullptr;

    State state_ = State::Idle;
    bool portOpen_ = false;
    double referenceValue_ = 0;
    SteadyWindow window_;
    int ticks_ = 0;          // in this state
    bool awaiting_ = false;  // a request of the dialog is on its way
    int failures_ = 0;       // requests without an answer in this state
    int offsetBefore_ = 0;
    std::optional<OffsetPlan> plan_;
};
