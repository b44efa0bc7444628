// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/trendwindow.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCursor>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGraphicsScene>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QSaveFile>
#include <QStandardPaths>
#include <QSvgGenerator>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QDateTimeAxis>
#include <QtCharts/QLegend>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

#include "ui/layout.h"
#include "ui/savefile.h"

namespace {

// Plots readings over time, one line per run, with statistics, a timed read and saving as picture
// or CSV. A reading goes into data_, the full store, and redraw copies a thinned part of it into
// the chart's series. runs_ and data_ run in parallel, so entries must be added and removed in
// both together. settingRange_ marks the window's own range changes; a change without it is the
// user's zoom and stops the view from following until resetZoom. Closing the port ends a run, and
// the next reading starts another.
const QString kTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz");

// Zooms with the wheel around the pointer and goes back with a double click; a drag selects
// the area to zoom into (the view's rubber band).
class TrendChartView final : public QChartView {
  public:
    TrendChartView(QChart* chart, std::function<void()> onDoubleClick, QWidget* parent)
        : QChartView(chart, parent), onDoubleClick_(std::move(onDoubleClick)) {
        setRubberBand(QChartView::RectangleRubberBand);
        setRenderHint(QPainter::Antialiasing);
    }

  protected:
    void wheelEvent(QWheelEvent* event) override {
        // Qt reports 120 for one notch of an ordinary wheel; finer devices give fractions, which
        // zoom by a part of a step.
        const double steps = event->angleDelta().y() / 120.0;
        if (steps == 0) {
            event->ignore();
            return;
        }
        // One notch forward gives 1.25 and one back 0.8, so the two cancel out.
        const double factor = std::pow(1.25, steps);
        const QRectF area = chart()->plotArea();
        const QPointF at = chart()->mapFromScene(mapToScene(event->position().toPoint()));
        // Over the labels or margins the nearest edge of the plot serves as the fixed point.
        const QPointF p(std::clamp(at.x(), area.left(), area.right()),
                        std::clamp(at.y(), area.top(), area.bottom()));
        // The point under the pointer stays where it is.
        const QRectF zoomed(p.x() - (p.x() - area.left()) / factor,
                            p.y() - (p.y() - area.top()) / factor, area.width() / factor,
                            area.height() / factor);
        // With a plot from 0 to 400, the pointer at 100 and a factor of 1.25, the rectangle runs
        // from 20 to 340, and the pointer is a quarter of the way along both. Turning back gives a
        // rectangle larger than the plot, so the same call zooms out.
        chart()->zoomIn(zoomed);
        event->accept();
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) {
            onDoubleClick_();
            event->accept();
            return;
        }
        QChartView::mouseDoubleClickEvent(event);
    }

  private:
    std::function<void()> onDoubleClick_;
};

// The first reading of a run (in time order) at or after the time x.
std::size_t firstFrom(const std::vector<QPointF>& run, double x) {
    // The binary search needs the run in time order, which addReading keeps. The result is
    // run.size() when all readings are earlier than x.
    return static_cast<std::size_t>(
        std::lower_bound(run.begin(), run.end(), x,
                         [](const QPointF& p, double t) { return p.x() < t; }) -
        run.begin());
}

// The reading of a run nearest to the time x.
QPointF nearestReading(const std::vector<QPointF>& run, double x) {
    // A time after the last reading falls back to the last one. The run must not be empty, since
    // size() - 1 would wrap around.
    std::size_t i = std::min(firstFrom(run, x), run.size() - 1);
    // Halfway between two readings the later one wins: for readings at 1000 and 2000, x = 1500
    // gives 2000.
    if (i > 0 && x - run[i - 1].x() < run[i].x() - x) {
        --i;
    }
    return run[i];
}

// What is drawn of the readings [from, to) of a run: all of them when few, else the lowest
// and the highest of each of `columns` slices of time, in time order, so no peak is lost.
QList<QPointF> drawn(const std::vector<QPointF>& run, std::size_t from, std::size_t to,
                     int columns) {
    QList<QPointF> out;
    const std::size_t n = to - from;
    // Each slice can give two points, so up to twice the number of slices thinning would save
    // nothing: with 500 columns, 1000 readings are drawn as they are.
    if (n <= 2 * static_cast<std::size_t>(columns)) {
        out.reserve(static_cast<qsizetype>(n));
        for (std::size_t i = from; i < to; ++i) {
            out.append(run[i]);
        }
        return out;
    }
    // The last reading sits exactly at the end of the last slice and so gets a slice number of its
    // own; that makes room for one more pair necessary.
    out.reserve(2 * columns + 2);
    const double t0 = run[from].x();
    const double width = (run[to - 1].x() - t0) / columns;
    // All readings share one time. Their slices would have no width to divide by, so the first and
    // the last stand for them.
    if (!(width > 0)) {
        return {run[from], run[to - 1]};
    }
    std::size_t i = from;
    while (i < to) {
        // Slices are cut by time, not by count. With t0 = 0 and a width of 10, times 0 to 9 belong
        // to slice 0 and time 10 opens slice 1; a slice without readings adds nothing.
        const auto column = static_cast<long long>((run[i].x() - t0) / width);
        std::size_t lo = i;
        std::size_t hi = i;
        std::size_t j = i + 1;
        for (; j < to && static_cast<long long>((run[j].x() - t0) / width) == column; ++j) {
            lo = run[j].y() < run[lo].y() ? j : lo;
            hi = run[j].y() > run[hi].y() ? j : hi;
        }
        // The smaller index is the earlier reading, so the line never runs backwards: a slice with
        // 20, 25, 18 gives 25 and then 18. A slice whose lowest and highest are the same reading
        // gives it once.
        out.append(run[std::min(lo, hi)]);
        if (lo != hi) {
            out.append(run[std::max(lo, hi)]);
        }
        i = j;
    }
    return out;
}

QString degrees(double v, int decimals) {
    return QLocale().toString(v, 'f', decimals) + QStringLiteral(" °C");
}

}  // namespace

TrendWindow::TrendWindow(TrendDeps deps, QWidget* parent)
    : QWidget(parent, Qt::Window), deps_(std::move(deps)) {
    // Unset functions get working defaults here, so the other methods call them without a check.
    // boxes has no default and may stay null.
    if (!deps_.timers) {
        deps_.timers = qtTimerFactory();
    }
    if (!deps_.now) {
        deps_.now = [] { return QDateTime::currentDateTime(); };
    }
    if (!deps_.saveFileName) {
        deps_.saveFileName = [](QWidget* p, const QString& caption, const QString& suggested,
                                const QString& filter) {
            QString chosen;
            QString path = QFileDialog::getSaveFileName(p, caption, suggested, filter, &chosen);
            // A name typed without a suffix takes the one of the chosen type.
            if (!path.isEmpty() && QFileInfo(path).suffix().isEmpty()) {
                // The suffix is cut out of the filter text: "PNG 图片 (*.png)" gives ".png". A
                // filter of just "(*)" has no "*." and leaves the name as typed.
                const qsizetype star = chosen.indexOf(QStringLiteral("*."));
                if (star >= 0) {
                    path += chosen.mid(star + 1, chosen.indexOf(QLatin1Char(')'), star) - star - 1);
                }
            }
            return path;
        };
    }
    setObjectName(QStringLiteral("frmTrend"));
    setWindowTitle(QStringLiteral("温度曲线"));
    // An open trend window does not count for Qt's quit when the last window closes.
    setAttribute(Qt::WA_QuitOnClose, false);
    setFont(layout::songFont(10.5));

    chart_ = new QChart();
    chart_->setObjectName(QStringLiteral("trendChart"));
    chart_->legend()->setAlignment(Qt::AlignBottom);
    chart_->legend()->setFont(font());
    chart_->setMargins(QMargins(4, 4, 4, 4));
    axisX_ = new QDateTimeAxis(chart_);
    axisX_->setFormat(QStringLiteral("HH:mm:ss"));
    axisX_->setTitleText(QStringLiteral("时间"));
    // A span of n steps has n + 1 ticks with both ends counted, which puts one tick on each step.
    axisX_->setTickCount(static_cast<int>(kFollowSpanMs / kFollowStepMs) + 1);
    axisY_ = new QValueAxis(chart_);
    axisY_->setTitleText(QStringLiteral("温度 (°C)"));
    axisY_->setLabelFormat(QStringLiteral("%.1f"));
    for (QAbstractAxis* axis :
         {static_cast<QAbstractAxis*>(axisX_), static_cast<QAbstractAxis*>(axisY_)}) {
        axis->setTitleFont(font());
        axis->setLabelsFont(font());
    }
    chart_->addAxis(axisX_, Qt::AlignBottom);
    chart_->addAxis(axisY_, Qt::AlignLeft);
    // A range the window did not set is the user's zoom: the view stays where it was put.
    connect(axisX_, &QDateTimeAxis::rangeChanged, this, [this] {
        if (!settingRange_) {
            following_ = false;
            redrawLater();  // after the zoom has set both axes
        }
    });
    // Which readings are drawn depends on the time range alone, so a new value range asks for no
    // redraw.
    connect(axisY_, &QValueAxis::rangeChanged, this, [this] {
        if (!settingRange_) {
            following_ = false;
        }
    });
    // A wider plot draws more of the readings.
    connect(chart_, &QChart::plotAreaChanged, this, &TrendWindow::redrawLater);
    view_ = new TrendChartView(
        chart_, [this] { resetZoom(); }, this);
    view_->setObjectName(QStringLiteral("trendView"));
    view_->setMinimumSize(480, 280);

    auto makeLabel = [this](const char* name) {
        auto* label = new QLabel(this);
        label->setObjectName(QString::fromLatin1(name));
        label->setMinimumWidth(120);
        return label;
    };
    current_ = makeLabel("trendCurrent");
    minimum_ = makeLabel("trendMinimum");
    maximum_ = makeLabel("trendMaximum");
    mean_ = makeLabel("trendMean");
    count_ = makeLabel("trendCount");
    auto* stats = new QHBoxLayout;
    for (QLabel* l : {current_, minimum_, maximum_, mean_, count_}) {
        stats->addWidget(l);
    }
    stats->addStretch(1);

    autoRead_ = new QCheckBox(QStringLiteral("定时读取"), this);
    autoRead_->setObjectName(QStringLiteral("autoRead"));
    autoRead_->setToolTip(QStringLiteral("串口打开时按间隔自动按下“读取”"));
    interval_ = new QDoubleSpinBox(this);
    interval_->setObjectName(QStringLiteral("readInterval"));
    interval_->setRange(kMinIntervalS, 3600);
    interval_->setSingleStep(0.5);
    interval_->setDecimals(1);
    interval_->setValue(1.0);
    interval_->setSuffix(QStringLiteral(" 秒"));
    interval_->setToolTip(QStringLiteral("读取间隔（0.5 秒以上）"));
    auto* hint = new QLabel(QStringLiteral("滚轮缩放，拖动选择区域放大，双击复原"), this);
    hint->setObjectName(QStringLiteral("trendHint"));
    auto makeButton = [this](const char* name, const QString& text) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoDefault(false);
        return b;
    };
    QPushButton* savePicture = makeButton("saveTrendPicture", QStringLiteral("保存图片..."));
    QPushButton* saveData = makeButton("saveTrendData", QStringLiteral("保存数据..."));
    QPushButton* clear = makeButton("clearTrend", QStringLiteral("清除"));
    auto* controls = new QHBoxLayout;
    controls->addWidget(autoRead_);
    controls->addWidget(interval_);
    controls->addSpacing(12);
    controls->addWidget(hint);
    controls->addStretch(1);
    controls->addWidget(savePicture);
    controls->addWidget(saveData);
    controls->addWidget(clear);

    auto* column = new QVBoxLayout(this);
    column->addLayout(stats);
    column->addWidget(view_, 1);
    column->addLayout(controls);
    resize(900, 560);

    readTimer_ = deps_.timers(this);
    readTimer_->setObjectName(QStringLiteral("trendReadTimer"));
    readTimer_->setEnabled(false);
    connect(readTimer_, &MessageTimer::tick, this, &TrendWindow::readTick);
    connect(autoRead_, &QCheckBox::toggled, this, &TrendWindow::autoReadToggled);
    // Rounded, because seconds times 1000 can fall just short of a whole number and a plain cast
    // would lose a millisecond.
    connect(interval_, &QDoubleSpinBox::valueChanged, this, [this](double seconds) {
        readTimer_->setInterval(static_cast<int>(std::lround(seconds * 1000)));
    });
    // The box got its first value before the connection above was made, so the timer is told of it
    // by hand.
    readTimer_->setInterval(static_cast<int>(std::lround(interval_->value() * 1000)));
    connect(savePicture, &QPushButton::clicked, this, &TrendWindow::savePictureAs);
    connect(saveData, &QPushButton::clicked, this, &TrendWindow::saveDataAs);
    connect(clear, &QPushButton::clicked, this, &TrendWindow::clearReadings);

    // These use the labels, the check box, the axes and deps_.now, so they come after all of them
    // are set up.
    setPortOpen(false);
    showStats();
    follow();
}

TrendWindow::~TrendWindow() = default;

void TrendWindow::addShownText(const QString& text) {
    bool ok = false;
    // The text is read by the rules of the default locale, the one degrees() writes with.
    const double value = QLocale().toDouble(text, &ok);
    // Text that is no number is passed over without a message. Infinity and NaN do parse as
    // numbers, but one of them would spoil the sum, and with it the mean, of all later readings.
    if (ok && std::isfinite(value)) {
        addReading(deps_.now(), value);
    }
}

void TrendWindow::addReading(const QDateTime& time, double value) {
    // A run starts with its first reading and not with the opening of the port, so a port opened
    // and closed without a reading leaves no empty line.
    if (runEnded_ || runs_.isEmpty()) {
        startRun(time);
    }
    auto x = static_cast<qreal>(time.toMSecsSinceEpoch());
    // A run stays in time order (its lookups rely on it) when the clock is set back.
    if (!data_.back().empty()) {
        // If the last reading was at 10:00:05 and the clock now says 10:00:02, the new one is
        // stored at 10:00:05, and so are the next ones until the clock has caught up. A new run is
        // empty and takes the clock as it is.
        x = std::max(x, data_.back().back().x());
    }
    data_.back().emplace_back(x, value);
    ++total_;
    sum_ += value;
    // The first reading sets both limits, so their starting values never count as a reading.
    if (stats_.count == 0) {
        stats_.minimum = stats_.maximum = value;
    }
    stats_.count = total_;
    stats_.current = value;
    stats_.minimum = std::min(stats_.minimum, value);
    stats_.maximum = std::max(stats_.maximum, value);
    stats_.mean = sum_ / total_;
    if (total_ > deps_.maxPoints) {
        dropOldest();
    }
    showStats();
    follow();
}

void TrendWindow::startRun(const QDateTime& time) {
    runEnded_ = false;
    auto* series = new QLineSeries(this);
    series->setName(QStringLiteral("第 %1 次（%2 起）")
                        .arg(runs_.size() + 1)
                        .arg(time.toString(QStringLiteral("HH:mm:ss"))));
    series->setPointsVisible(false);
    // The time and value under the pointer.
    const auto run = data_.size();
    connect(series, &QLineSeries::hovered, this, [this, run](const QPointF& at, bool on) {
        if (!on || run >= data_.size() || data_[run].empty()) {
            QToolTip::hideText();
            return;
        }
        const QPointF p = nearestReading(data_[run], at.x());
        QToolTip::showText(QCursor::pos(),
                           QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(p.x()))
                                   .toString(QStringLiteral("HH:mm:ss.zzz")) +
                               QStringLiteral("  ") + degrees(p.y(), 1),
                           view_);
    });
    chart_->addSeries(series);
    // An axis can be attached only to a series that is already in the chart.
    series->attachAxis(axisX_);
    series->attachAxis(axisY_);
    runs_.append(series);
    data_.emplace_back();
}

void TrendWindow::dropOldest() {
    // A tenth more than the excess goes, so the costly trimming comes rarely: with a limit of
    // 1000, reading 1001 drops 1 + 100 and leaves 900, and 101 more readings fit before the next
    // time. The max keeps at least one extra for limits under 10.
    std::size_t drop =
        static_cast<std::size_t>(total_ - deps_.maxPoints + std::max(1, deps_.maxPoints / 10));
    while (drop > 0 && !data_.empty()) {
        std::vector<QPointF>& oldest = data_.front();
        // A drop may reach over several runs; each gives up what it has, and the rest is taken
        // from the next.
        const std::size_t n = std::min(drop, oldest.size());
        oldest.erase(oldest.begin(), oldest.begin() + static_cast<std::ptrdiff_t>(n));
        drop -= n;
        // The newest run stays even when empty: readings go on into it.
        if (oldest.empty() && data_.size() > 1) {
            QLineSeries* series = runs_.takeFirst();
            // Removing a series hands it back to the caller, so it has to be deleted here.
            chart_->removeSeries(series);
            delete series;
            data_.erase(data_.begin());
        }
    }
    // A dropped reading may have been the lowest or the highest, which cannot be undone from the
    // totals, so all of it is counted afresh.
    recomputeStats();
    redraw();
}

void TrendWindow::recomputeStats() {
    stats_ = Stats{};
    sum_ = 0;
    total_ = 0;
    for (const std::vector<QPointF>& run : data_) {
        for (const QPointF& p : run) {
            const double v = p.y();
            if (total_ == 0) {
                stats_.minimum = stats_.maximum = v;
            }
            ++total_;
            sum_ += v;
            stats_.minimum = std::min(stats_.minimum, v);
            stats_.maximum = std::max(stats_.maximum, v);
            // The runs are stored oldest first, so the value left here at the end is the newest
            // reading.
            stats_.current = v;
        }
    }
    stats_.count = total_;
    stats_.mean = total_ > 0 ? sum_ / total_ : 0;
}

void TrendWindow::showStats() {
    const bool any = stats_.count > 0;
    const QString none = QStringLiteral("—");
    current_->setText(QStringLiteral("当前：") + (any ? degrees(stats_.current, 1) : none));
    minimum_->setText(QStringLiteral("最小：") + (any ? degrees(stats_.minimum, 1) : none));
    maximum_->setText(QStringLiteral("最大：") + (any ? degrees(stats_.maximum, 1) : none));
    mean_->setText(QStringLiteral("平均：") + (any ? degrees(stats_.mean, 2) : none));
    count_->setText(QStringLiteral("点数：%1").arg(stats_.count));
}

void TrendWindow::setRange(double fromMs, double toMs) {
    // The axis reports the change while setRange is still running, so its handler finds the flag
    // up and does not take it for a zoom.
    settingRange_ = true;
    axisX_->setRange(QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(fromMs)),
                     QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(toMs)));
    settingRange_ = false;
}

void TrendWindow::follow() {
    if (!following_) {
        redraw();  // a reading may have come into the view the user chose
        return;
    }
    const auto step = static_cast<double>(kFollowStepMs);
    if (total_ == 0) {
        // Without readings the axes show one span from the current time, rounded down to a step,
        // and values from 0 to 100.
        const double now =
            std::floor(static_cast<double>(deps_.now().toMSecsSinceEpoch()) / step) * step;
        setRange(now, now + kFollowSpanMs);
        // setRange has lowered the flag on its way out, so it is raised again for the value axis.
        settingRange_ = true;
        axisY_->setRange(0, 100);
        settingRange_ = false;
        return;
    }
    // All runs are looked at, because order is kept only within a run: after the clock was set
    // back, a later run can begin before an earlier one.
    double first = std::numeric_limits<double>::infinity();
    double last = -first;
    for (const std::vector<QPointF>& run : data_) {
        // The newest run can be empty after trimming, and front() needs an element.
        if (!run.empty()) {
            first = std::min(first, run.front().x());
            last = std::max(last, run.back().x());
        }
    }
    // The line grows from the left until it fills the span, then the axis scrolls with it, a
    // tick at a time, so the ticks stay on round times.
    double from = std::floor(first / step) * step;
    double to = from + kFollowSpanMs;
    // If the step were 10 s and the span 60 s, a first reading at 3 s would give 0 to 60; once the
    // last one is at 71 s, the end moves to 80 and the start to 20.
    if (last > to) {
        to = std::ceil(last / step) * step;
        from = to - kFollowSpanMs;
    }
    setRange(from, to);
    // fitValues scales to the readings within this span only, and redraw takes the time range back
    // from the axis, so both come after setRange.
    fitValues(from, to);
    redraw();
}

void TrendWindow::fitValues(double fromMs, double toMs) {
    double lo = std::numeric_limits<double>::infinity();
    double hi = -lo;
    for (const std::vector<QPointF>& run : data_) {
        for (std::size_t i = firstFrom(run, fromMs); i < run.size() && run[i].x() <= toMs; ++i) {
            lo = std::min(lo, run[i].y());
            hi = std::max(hi, run[i].y());
        }
    }
    // No reading lies in the span, so the value axis keeps the range it has.
    if (!std::isfinite(lo)) {
        return;
    }
    // Readings from 20 to 40 get 2 on either side, 18 to 42. When all are 25 the half degree still
    // gives 24.5 to 25.5, so the axis never shrinks to nothing.
    const double pad = std::max(0.5, (hi - lo) * 0.1);
    settingRange_ = true;
    axisY_->setRange(lo - pad, hi + pad);
    // Moves the ends out to round numbers. This changes the range once more, so it too must happen
    // while the flag is up.
    axisY_->applyNiceNumbers();
    settingRange_ = false;
}

void TrendWindow::redraw() {
    // Lowered before the work, so a change that arises during it can queue another redraw.
    redrawQueued_ = false;
    const double from = static_cast<double>(axisX_->min().toMSecsSinceEpoch());
    const double to = static_cast<double>(axisX_->max().toMSecsSinceEpoch());
    // About one slice per pixel of plot width; the lower limit keeps a plot that has no size yet
    // from getting no slices at all.
    const int columns = std::max(100, static_cast<int>(chart_->plotArea().width()));
    for (int r = 0; r < runs_.size(); ++r) {
        const std::vector<QPointF>& run = data_[static_cast<std::size_t>(r)];
        // One reading beyond each edge, so the line runs on to the border.
        std::size_t lo = firstFrom(run, from);
        lo = lo > 0 ? lo - 1 : lo;
        // firstFrom gives the first reading at or after the right edge, and one more makes the
        // open end include it. With readings every 10 s from 0 to 40 and a view from 12 to 28,
        // those at 10, 20 and 30 are drawn.
        std::size_t hi = firstFrom(run, to);
        hi = hi < run.size() ? hi + 1 : hi;
        // The max keeps the count in drawn(), an unsigned difference, from going below zero.
        runs_[r]->replace(drawn(run, lo, std::max(lo, hi), columns));
    }
}

void TrendWindow::redrawLater() {
    // Several requests before the event loop comes round again end in one redraw, for instance the
    // many size changes while the window is being dragged larger.
    if (!redrawQueued_) {
        redrawQueued_ = true;
        QMetaObject::invokeMethod(this, &TrendWindow::redraw, Qt::QueuedConnection);
    }
}

void TrendWindow::resetZoom() {
    // zoomReset changes the ranges, and without the flag the handlers would count that as one more
    // zoom.
    settingRange_ = true;
    chart_->zoomReset();
    settingRange_ = false;
    // The ranges zoomReset brings back may be long out of date, so follow() works them out from
    // the present readings.
    following_ = true;
    follow();
}

void TrendWindow::setPortOpen(bool open) {
    // Only the step from open to closed ends a run; a repeated "closed" changes nothing.
    if (portOpen_ && !open) {
        runEnded_ = true;
    }
    portOpen_ = open;
    if (!open) {
        // Unchecking runs autoReadToggled, which stops the timer. The box stays off when the port
        // opens again, so timed reading has to be switched on anew.
        autoRead_->setChecked(false);
    }
    autoRead_->setEnabled(open);
}

void TrendWindow::autoReadToggled(bool on) {
    readTimer_->setEnabled(on && portOpen_);
    if (on && portOpen_) {
        readTick();  // the first read at once, then one per interval
    }
}

void TrendWindow::readTick() {
    // A press that opens a box runs a nested loop in which this timer ticks again.
    if (pressing_ || !portOpen_) {
        return;
    }
    pressing_ = true;
    // What the signal sets off may run a nested event loop in which this window is deleted; after
    // that pressing_ must not be touched.
    const QPointer<TrendWindow> self(this);
    emit readRequested();
    if (self) {
        pressing_ = false;
    }
}

QString TrendWindow::csvText() const {
    QString out = QStringLiteral("time,run,temperature (°C)\n");
    // Taken from data_ and not from the chart, so readings left out of the drawing are here too.
    // Run numbers count from 1 over the runs still held.
    for (std::size_t r = 0; r < data_.size(); ++r) {
        for (const QPointF& p : data_[r]) {
            out += QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(p.x())).toString(kTimeFormat);
            out += QLatin1Char(',');
            out += QString::number(r + 1);
            out += QLatin1Char(',');
            // Plain: a point, no grouping, whole numbers without a fraction.
            out += QString::number(p.y(), 'g', 12);
            out += QLatin1Char('\n');
        }
    }
    return out;
}

bool TrendWindow::saveCsv(const QString& path, QString* error) const {
    return writeWhole(path, csvText().toUtf8(), error);
}

bool TrendWindow::savePicture(const QString& path, QString* error) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    // Checked before the file is opened, so a refused name creates nothing. The suffix was lowered
    // first, so "Trend.PNG" is accepted.
    if (suffix != QLatin1String("png") && suffix != QLatin1String("svg")) {
        if (error != nullptr) {
            *error = QStringLiteral("只能保存为 PNG 或 SVG 图片");
        }
        return false;
    }
    // QSaveFile writes to a temporary file and replaces the target on commit, so a failed save
    // leaves an older picture as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error != nullptr) {
            *error = file.errorString();
        }
        return false;
    }
    // Within this method the name hides the thinning function drawn().
    bool drawn = false;
    if (suffix == QLatin1String("svg")) {
        const QRect box(QPoint(0, 0), view_->viewport()->size());
        QSvgGenerator svg;
        svg.setOutputDevice(&file);
        svg.setSize(box.size());
        svg.setViewBox(box);
        svg.setTitle(QStringLiteral("温度曲线"));
        QPainter painter;
        drawn = painter.begin(&svg);
        if (drawn) {
            // An SVG has no background of its own.
            painter.fillRect(box, Qt::white);
            view_->scene()->render(&painter, QRectF(box), view_->mapToScene(box).boundingRect());
            // The generator finishes the document when painting ends, so the outcome of end()
            // counts as well.
            drawn = painter.end();
        }
    } else {
        drawn = view_->grab().save(&file, "PNG");
    }
    if (!drawn) {
        if (error != nullptr) {
            *error = QStringLiteral("无法生成图片");
        }
        file.cancelWriting();
        return false;
    }
    return commitWhole(file, true, error);
}

QString TrendWindow::suggestedPath(const QString& suffix) const {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The system can name a documents folder that does not exist; the home folder is suggested
    // then.
    if (folder.isEmpty() || !QDir(folder).exists()) {
        folder = QDir::homePath();
    }
    return QDir(folder).filePath(QStringLiteral("tm60e-trend-") +
                                 deps_.now().toString(QStringLiteral("yyyyMMdd-HHmmss")) +
                                 QLatin1Char('.') + suffix);
}

void TrendWindow::reportSaveFailure(const QString& path, const QString& error) {
    if (deps_.boxes != nullptr) {
        deps_.boxes->show(QStringLiteral("无法保存：") + QDir::toNativeSeparators(path) +
                              QStringLiteral("\n") + error,
                          MsgIcon::Warning, QStringLiteral("警告"));
    }
}

void TrendWindow::savePictureAs() {
    const QPointer<TrendWindow> self(this);
    QString path =
        deps_.saveFileName(this, QStringLiteral("保存图片"), suggestedPath(QStringLiteral("png")),
                           QStringLiteral("PNG 图片 (*.png);;SVG 图片 (*.svg)"));
    // The dialog runs its own event loop, in which the window can be deleted, so self is tested
    // before any member is used. An empty path means the user cancelled.
    if (!self || path.isEmpty()) {
        return;
    }
    const QString suffix = QFileInfo(path).suffix().toLower();
    // A foreign suffix is kept and added to: "trend.v2" becomes "trend.v2.png", which savePicture
    // accepts.
    if (suffix != QLatin1String("png") && suffix != QLatin1String("svg")) {
        path += QStringLiteral(".png");
    }
    QString error;
    if (!savePicture(path, &error)) {
        reportSaveFailure(path, error);
    }
}

void TrendWindow::saveDataAs() {
    // Taken now: the dialog's loop lets readings come in meanwhile, and they belong to the
    // next save.
    const QString text = csvText();
    const QPointer<TrendWindow> self(this);
    QString path =
        deps_.saveFileName(this, QStringLiteral("保存数据"), suggestedPath(QStringLiteral("csv")),
                           QStringLiteral("CSV 文件 (*.csv);;所有文件 (*)"));
    if (!self || path.isEmpty()) {
        return;
    }
    QString error;
    // Any suffix is taken, since the content is CSV in any case. The text from before the dialog
    // is written, which is why saveCsv, which would build it anew, is not used.
    if (!writeWhole(path, text.toUtf8(), &error)) {
        reportSaveFailure(path, error);
    }
}

void TrendWindow::clearReadings() {
    for (QLineSeries* s : runs_) {
        chart_->removeSeries(s);
        delete s;
    }
    runs_.clear();
    data_.clear();
    runEnded_ = true;
    // The totals must be back at zero before resetZoom, because follow() shows the empty axes only
    // when total_ is 0.
    recomputeStats();
    showStats();
    resetZoom();
}

void TrendWindow::closeEvent(QCloseEvent* event) {
    // Hidden, the window would go on pressing the read button unseen.
    autoRead_->setChecked(false);
    event->accept();
}
