// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/trendwindow.h"

#include <QCheckBox>
#include <QCloseEvent>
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

namespace {

const QString kTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz");

// Commits what was written to `file` when all of it reached the disk. QSaveFile alone would
// not do: a write that fails in its buffer's last flush (a full disk) still commits, leaving
// the file cut short in place of the old one.
bool commitWhole(QSaveFile& file, bool written, QString* error) {
    errno = 0;
    if (written && file.flush()) {
        if (file.commit()) {
            return true;
        }
    }
    const int cause = errno;
    if (error != nullptr) {
        *error = cause != 0 ? QString::fromLocal8Bit(std::strerror(cause)) : file.errorString();
    }
    file.cancelWriting();
    return false;
}

// The whole file or nothing: a failed write keeps the file that was there.
bool writeWhole(const QString& path, const QByteArray& bytes, QString* error) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error != nullptr) {
            *error = file.errorString();
        }
        return false;
    }
    return commitWhole(file, file.write(bytes) == bytes.size(), error);
}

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
        const double steps = event->angleDelta().y() / 120.0;
        if (steps == 0) {
            event->ignore();
            return;
        }
        const double factor = std::pow(1.25, steps);
        const QRectF area = chart()->plotArea();
        const QPointF at = chart()->mapFromScene(mapToScene(event->position().toPoint()));
        const QPointF p(std::clamp(at.x(), area.left(), area.right()),
                        std::clamp(at.y(), area.top(), area.bottom()));
        // The point under the pointer stays where it is.
        const QRectF zoomed(p.x() - (p.x() - area.left()) / factor,
                            p.y() - (p.y() - area.top()) / factor, area.width() / factor,
                            area.height() / factor);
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

QString degrees(double v, int decimals) {
    return QLocale().toString(v, 'f', decimals) + QStringLiteral(" °C");
}

}  // namespace

TrendWindow::TrendWindow(TrendDeps deps, QWidget* parent)
    : QWidget(parent, Qt::Window), deps_(std::move(deps)) {
    if (!deps_.timers) {
        deps_.timers = qtTimerFactory();
    }
    if (!deps_.now) {
        deps_.now = [] { return QDateTime::currentDateTime(); };
    }
    if (!deps_.saveFileName) {
        deps_.saveFileName = [](QWidget* p, const QString& suggested, const QString& filter) {
            QString chosen;
            QString path =
                QFileDialog::getSaveFileName(p, QStringLiteral("保存"), suggested, filter, &chosen);
            // A name typed without a suffix takes the one of the chosen type.
            if (!path.isEmpty() && QFileInfo(path).suffix().isEmpty()) {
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
    axisX_->setTickCount(7);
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
        }
    });
    connect(axisY_, &QValueAxis::rangeChanged, this, [this] {
        if (!settingRange_) {
            following_ = false;
        }
    });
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
    connect(interval_, &QDoubleSpinBox::valueChanged, this, [this](double seconds) {
        readTimer_->setInterval(static_cast<int>(std::lround(seconds * 1000)));
    });
    readTimer_->setInterval(static_cast<int>(std::lround(interval_->value() * 1000)));
    connect(savePicture, &QPushButton::clicked, this, &TrendWindow::savePictureAs);
    connect(saveData, &QPushButton::clicked, this, &TrendWindow::saveDataAs);
    connect(clear, &QPushButton::clicked, this, &TrendWindow::clearReadings);

    setPortOpen(false);
    showStats();
    follow();
}

TrendWindow::~TrendWindow() = default;

void TrendWindow::addShownText(const QString& text) {
    bool ok = false;
    const double value = QLocale().toDouble(text, &ok);
    if (ok && std::isfinite(value)) {
        addReading(deps_.now(), value);
    }
}

void TrendWindow::addReading(const QDateTime& time, double value) {
    if (runEnded_ || runs_.isEmpty()) {
        startRun(time);
    }
    runs_.last()->append(static_cast<qreal>(time.toMSecsSinceEpoch()), value);
    ++total_;
    sum_ += value;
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
    chart_->addSeries(series);
    series->attachAxis(axisX_);
    series->attachAxis(axisY_);
    runs_.append(series);
}

void TrendWindow::dropOldest() {
    int drop = total_ - deps_.maxPoints + std::max(1, deps_.maxPoints / 10);
    while (drop > 0 && !runs_.isEmpty()) {
        QLineSeries* oldest = runs_.first();
        const int n = std::min(drop, static_cast<int>(oldest->count()));
        oldest->removePoints(0, n);
        drop -= n;
        // The newest run stays even when empty: readings go on into it.
        if (oldest->count() == 0 && runs_.size() > 1) {
            chart_->removeSeries(oldest);
            runs_.removeFirst();
            delete oldest;
        }
    }
    recomputeStats();
}

void TrendWindow::recomputeStats() {
    stats_ = Stats{};
    sum_ = 0;
    total_ = 0;
    for (const QLineSeries* s : runs_) {
        for (int i = 0; i < s->count(); ++i) {
            const double v = s->at(i).y();
            if (total_ == 0) {
                stats_.minimum = stats_.maximum = v;
            }
            ++total_;
            sum_ += v;
            stats_.minimum = std::min(stats_.minimum, v);
            stats_.maximum = std::max(stats_.maximum, v);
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
    settingRange_ = true;
    axisX_->setRange(QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(fromMs)),
                     QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(toMs)));
    settingRange_ = false;
}

void TrendWindow::follow() {
    if (!following_) {
        return;
    }
    if (total_ == 0) {
        const auto now = static_cast<double>(deps_.now().toMSecsSinceEpoch());
        setRange(now, now + kFollowSpanMs);
        settingRange_ = true;
        axisY_->setRange(0, 100);
        settingRange_ = false;
        return;
    }
    const double first = runs_.first()->at(0).x();
    double last = first;
    for (const QLineSeries* s : runs_) {
        if (s->count() > 0) {
            last = std::max(last, s->at(s->count() - 1).x());
        }
    }
    // The line grows from the left until it fills the span, then the axis scrolls with it.
    const double to = std::max(last, first + kFollowSpanMs);
    const double from = to - kFollowSpanMs;
    setRange(from, to);
    fitValues(from, to);
}

void TrendWindow::fitValues(double fromMs, double toMs) {
    double lo = std::numeric_limits<double>::infinity();
    double hi = -lo;
    for (const QLineSeries* s : runs_) {
        // Newest first: only the points in view are looked at.
        for (int i = s->count() - 1; i >= 0; --i) {
            const QPointF p = s->at(i);
            if (p.x() < fromMs) {
                break;
            }
            if (p.x() <= toMs) {
                lo = std::min(lo, p.y());
                hi = std::max(hi, p.y());
            }
        }
    }
    if (!std::isfinite(lo)) {
        return;
    }
    const double pad = std::max(0.5, (hi - lo) * 0.1);
    settingRange_ = true;
    axisY_->setRange(lo - pad, hi + pad);
    axisY_->applyNiceNumbers();
    settingRange_ = false;
}

void TrendWindow::resetZoom() {
    settingRange_ = true;
    chart_->zoomReset();
    settingRange_ = false;
    following_ = true;
    follow();
}

void TrendWindow::setPortOpen(bool open) {
    if (portOpen_ && !open) {
        runEnded_ = true;
    }
    portOpen_ = open;
    if (!open) {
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
    const QPointer<TrendWindow> self(this);
    emit readRequested();
    if (self) {
        pressing_ = false;
    }
}

QString TrendWindow::csvText() const {
    QString out = QStringLiteral("time,run,temperature (°C)\n");
    for (int r = 0; r < runs_.size(); ++r) {
        const QLineSeries* s = runs_[r];
        for (int i = 0; i < s->count(); ++i) {
            const QPointF p = s->at(i);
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
    if (suffix != QLatin1String("png") && suffix != QLatin1String("svg")) {
        if (error != nullptr) {
            *error = QStringLiteral("只能保存为 PNG 或 SVG 图片");
        }
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error != nullptr) {
            *error = file.errorString();
        }
        return false;
    }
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
            painter.fillRect(box, Qt::white);
            view_->scene()->render(&painter, QRectF(box), view_->mapToScene(box).boundingRect());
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
    QString path = deps_.saveFileName(this, suggestedPath(QStringLiteral("png")),
                                      QStringLiteral("PNG 图片 (*.png);;SVG 图片 (*.svg)"));
    if (!self || path.isEmpty()) {
        return;
    }
    const QString suffix = QFileInfo(path).suffix().toLower();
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
    QString path = deps_.saveFileName(this, suggestedPath(QStringLiteral("csv")),
                                      QStringLiteral("CSV 文件 (*.csv);;所有文件 (*)"));
    if (!self || path.isEmpty()) {
        return;
    }
    QString error;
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
    runEnded_ = true;
    recomputeStats();
    showStats();
    resetZoom();
}

void TrendWindow::closeEvent(QCloseEvent* event) {
    // Hidden, the window would go on pressing the read button unseen.
    autoRead_->setChecked(false);
    event->accept();
}
