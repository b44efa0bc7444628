// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateTime>
#include <QList>
#include <QPointF>
#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

#include "platform/messageboxes.h"
#include "platform/timer.h"

class QChart;
class QChartView;
class QCheckBox;
class QDateTimeAxis;
class QDoubleSpinBox;
class QLabel;
class QLineSeries;
class QValueAxis;

// What the trend window borrows; tests hand it fakes.
struct TrendDeps {
    TimerFactory timers;             // makes the timer of "定时读取"
    std::function<QDateTime()> now;  // the time stamp of a reading (the current time when unset)
    MessageBoxes* boxes = nullptr;   // reports a file that could not be written
    // Asks for the file to save in under `caption`, starting from `suggested`, offering
    // `filter`; empty when the user cancels. A standard file dialog when unset.
    std::function<QString(QWidget* parent, const QString& caption, const QString& suggested,
                          const QString& filter)>
        saveFileName;
    // The readings kept; past it the oldest tenth goes.
    int maxPoints = 200000;
};

// "温度曲线": the real-time temperatures the main window shows, over time. A run is the time
// the port stays open; each gets a line of its own.
class TrendWindow : public QWidget {
    Q_OBJECT
  public:
    explicit TrendWindow(TrendDeps deps, QWidget* parent = nullptr);
    ~TrendWindow() override;

    // The time the view spans while it follows the newest reading.
    static constexpr qint64 kFollowSpanMs = 2 * 60 * 1000;
    // Its ticks: 20 s apart, on whole multiples of 20 s.
    static constexpr qint64 kFollowStepMs = 20 * 1000;
    static constexpr double kMinIntervalS = 0.5;

    // A text the real-time field shows: a number (in the user's locale) is a reading at the
    // present time; anything else ("错误") is none.
    void addShownText(const QString& text);
    void addReading(const QDateTime& time, double value);
    // Closing the port ends the run and stops "定时读取"; the next reading starts a new run.
    void setPortOpen(bool open);

    struct Stats {
        int count = 0;
        double current = 0, minimum = 0, maximum = 0, mean = 0;
    };
    Stats stats() const { return stats_; }
    // One series per run, oldest first. A series holds what is drawn of the run's readings:
    // those in view, thinned to about two per pixel column when there are more.
    QList<QLineSeries*> runs() const { return runs_; }
    // A run's readings, oldest first: x the time in ms since the epoch, y the temperature.
    const std::vector<QPointF>& readings(int run) const { return data_.at(run); }
    QChart* chart() const { return chart_; }
    QChartView* chartView() const { return view_; }
    MessageTimer* readTimer() const { return readTimer_; }
    // Whether the time axis follows the newest reading (it stops while the user has zoomed).
    bool following() const { return following_; }

    // The readings as CSV: local time, run, temperature; one row per reading, oldest first.
    QString csvText() const;
    // Writes atomically; false with the reason in `error`.
    bool saveCsv(const QString& path, QString* error = nullptr) const;
    // PNG or SVG by the file's suffix.
    bool savePicture(const QString& path, QString* error = nullptr);

    // Back to the whole view of the newest readings (the double click).
    void resetZoom();

  signals:
    // A tick of "定时读取": the real-time read is to be pressed.
    void readRequested();

  public slots:
    void savePictureAs();
    void saveDataAs();
    void clearReadings();

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void startRun(const QDateTime& time);
    void dropOldest();
    void recomputeStats();
    void showStats();
    void follow();
    void fitValues(double fromMs, double toMs);
    // Puts the readings in view into the series; `later`: once the event loop turns.
    void redraw();
    void redrawLater();
    void setRange(double fromMs, double toMs);
    void autoReadToggled(bool on);
    void readTick();
    void reportSaveFailure(const QString& path, const QString& error);
    QString suggestedPath(const QString& suffix) const;

    TrendDeps deps_;
    QChart* chart_ = nullptr;
    QChartView* view_ = nullptr;
    QDateTimeAxis* axisX_ = nullptr;
    QValueAxis* axisY_ = nullptr;
    QList<QLineSeries*> runs_;
    std::vector<std::vector<QPointF>> data_;
    bool redrawQueued_ = false;
    QLabel* current_ = nullptr;
    QLabel* minimum_ = nullptr;
    QLabel* maximum_ = nullptr;
    QLabel* mean_ = nullptr;
    QLabel* count_ = nullptr;
    QCheckBox* autoRead_ = nullptr;
    QDoubleSpinBox* interval_ = nullptr;
    MessageTimer* readTimer_ = nullptr;
    Stats stats_;
    double sum_ = 0;
    int total_ = 0;
    bool portOpen_ = false;
    bool runEnded_ = true;
    bool following_ = true;
    bool settingRange_ = false;
    bool pressing_ = false;
};
