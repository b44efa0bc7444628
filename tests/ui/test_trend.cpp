// SPDX-License-Identifier: GPL-3.0-or-later
// The trend window: readings in, runs, statistics, the time axis and zoom, "定时读取", the saved
// picture and data; and its hooks in the main window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>
#include <QWheelEvent>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QDateTimeAxis>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>
#include <algorithm>
#include <csignal>
#include <memory>
#include <optional>

#include <sys/resource.h>

#include "tests/support/fakes.h"
#include "tests/uicommands/window_fixture.h"
#include "ui/trendwindow.h"

namespace {

// The start lies off the round time and has milliseconds, so a test can tell the axis tick
// 09:30:00 from the first reading, and can see whether a time was rounded in a tooltip or a saved
// file.
const QDateTime kStart(QDate(2026, 12, 31), QTime(9, 30, 15, 120));

// Fixture for a trend window that stands alone. The window gets its clock, timers, message boxes
// and file dialog from the members below, so a test steers it by changing `now` and `answer` and
// sees the effect in `boxes`, `requests` and the recorded dialog arguments. No real time passes: a
// reading is as old as the steps given to shown() make it.
class Trend : public ::testing::Test {
  protected:
    void SetUp() override {
        // The default locale belongs to the whole process and decides how shown texts are parsed.
        // It is pinned to C here so that "25.9" is a number on any machine, and put back in
        // TearDown for the tests that follow.
        savedLocale_ = QLocale();
        QLocale::setDefault(QLocale::c());
        make();
    }
    void TearDown() override {
        // The window goes first, while the locale it worked under is still set and the fakes its
        // callbacks point to still exist.
        trend.reset();
        QLocale::setDefault(savedLocale_);
    }
    // Builds the window, or replaces it when a test calls this again for a smaller bound. The port
    // counts as closed in the new window, so a test that wants runs by port calls
    // setPortOpen(true) afterwards.
    void make(int maxPoints = 200000) {
        TrendDeps d;
        d.timers = timers.factory();
        d.now = [this] { return now; };
        d.boxes = &boxes;
        // Stands in for the file dialog: it records what the window offered and returns `answer`
        // at once. An empty `answer` is a cancelled dialog.
        d.saveFileName = [this](QWidget*, const QString& title, const QString& s,
                                const QString& filter) {
            caption = title;
            suggested = s;
            offered = filter;
            return answer;
        };
        d.maxPoints = maxPoints;
        trend = std::make_unique<TrendWindow>(std::move(d));
        requests = 0;
        // This connection is made before any that a test adds, and Qt calls slots in the order of
        // connection, so `requests` already counts the current press when a test's own slot runs.
        QObject::connect(trend.get(), &TrendWindow::readRequested, [this] { ++requests; });
    }
    // A shown text `ms` after the previous one.
    void shown(const char* text, qint64 ms = 500) {
        // The clock moves before the text goes in, because the window stamps a reading with `now`.
        // With the default step the first reading is thus at 09:30:15.620; a step of 0 puts it
        // exactly at kStart, and a negative step sets the clock back.
        now = now.addMSecs(ms);
        trend->addShownText(QString::fromUtf8(text));
    }
    QString label(const char* name) const {
        return trend->findChild<QLabel*>(QString::fromLatin1(name))->text();
    }
    QDateTimeAxis* axisX() const {
        return qobject_cast<QDateTimeAxis*>(trend->chart()->axes(Qt::Horizontal).value(0));
    }
    QValueAxis* axisY() const {
        return qobject_cast<QValueAxis*>(trend->chart()->axes(Qt::Vertical).value(0));
    }
    QCheckBox* autoRead() const { return trend->findChild<QCheckBox*>(QStringLiteral("autoRead")); }
    QDoubleSpinBox* interval() const {
        return trend->findChild<QDoubleSpinBox*>(QStringLiteral("readInterval"));
    }
    // The cast holds because make() hands the window the fake factory. The timer is asked for anew
    // at each call, so it stays right after make() has replaced the window.
    FakeTimer* timer() const { return static_cast<FakeTimer*>(trend->readTimer()); }

    FakeTimerFactory timers;
    RecordingBoxes boxes;
    QDateTime now = kStart;
    QString answer;
    QString caption;
    QString suggested;
    QString offered;
    int requests = 0;
    std::unique_ptr<TrendWindow> trend;

  private:
    QLocale savedLocale_;
};

// ---- readings, runs and statistics ----

struct ShownCase {
    const char* locale;
    const char* text;
    std::optional<double> value;  // none: not a reading
};

// Each case runs in a fresh Trend fixture, so a reading from one case cannot count in the next.
class ShownTexts : public Trend, public ::testing::WithParamInterface<ShownCase> {};

TEST_P(ShownTexts, NumbersInTheLocaleAreReadingsAndNothingElseIs) {
    const ShownCase& c = GetParam();
    // Set after the window was built: the text must be read in the locale in force when it
    // arrives, not in one remembered from construction. Under de_DE "25,9" gives 25.9.
    QLocale::setDefault(QLocale(QString::fromLatin1(c.locale)));
    shown(c.text);
    if (c.value) {
        ASSERT_EQ(trend->runs().size(), 1);
        ASSERT_EQ(trend->readings(0).size(), 1u);
        EXPECT_DOUBLE_EQ(trend->readings(0).at(0).y(), *c.value);
        // The x of a point is the time in milliseconds since the epoch, which is also the scale in
        // which the axis limits are compared further down.
        EXPECT_EQ(trend->readings(0).at(0).x(), static_cast<qreal>(now.toMSecsSinceEpoch()));
    } else {
        EXPECT_EQ(trend->stats().count, 0);
        // A run begins with its first reading, so a text that is no number leaves no empty run
        // behind.
        EXPECT_TRUE(trend->runs().isEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ShownTexts,
    ::testing::Values(ShownCase{"C", "25", 25.0}, ShownCase{"C", "25.9", 25.9},
                      ShownCase{"C", "-0.5", -0.5}, ShownCase{"C", "-1614.3", -1614.3},
                      ShownCase{"de_DE", "25,9", 25.9}, ShownCase{"C", "错误", std::nullopt},
                      ShownCase{"C", "", std::nullopt}, ShownCase{"C", " ", std::nullopt}));

TEST_F(Trend, StatisticsFollowTheReadings) {
    EXPECT_EQ(label("trendCurrent"), QStringLiteral("当前：—"));
    EXPECT_EQ(label("trendCount"), QStringLiteral("点数：0"));
    shown("25");
    shown("25.9");
    shown("错误");
    shown("-0.5");
    const TrendWindow::Stats s = trend->stats();
    EXPECT_EQ(s.count, 3);
    EXPECT_DOUBLE_EQ(s.current, -0.5);
    EXPECT_DOUBLE_EQ(s.minimum, -0.5);
    EXPECT_DOUBLE_EQ(s.maximum, 25.9);
    // "错误" is skipped and not counted as zero: (25 + 25.9 - 0.5) / 3 = 50.4 / 3 = 16.8. The mean
    // is shown with two decimals, the other values as they were read.
    EXPECT_NEAR(s.mean, 50.4 / 3, 1e-9);
    EXPECT_EQ(label("trendCurrent"), QStringLiteral("当前：-0.5 °C"));
    EXPECT_EQ(label("trendMinimum"), QStringLiteral("最小：-0.5 °C"));
    EXPECT_EQ(label("trendMaximum"), QStringLiteral("最大：25.9 °C"));
    EXPECT_EQ(label("trendMean"), QStringLiteral("平均：16.80 °C"));
    EXPECT_EQ(label("trendCount"), QStringLiteral("点数：3"));
}

TEST_F(Trend, EachTimeThePortIsOpenIsARunOfItsOwn) {
    trend->setPortOpen(true);
    shown("20");
    shown("21");
    trend->setPortOpen(false);
    // The clock stands at 09:30:16.120 after two readings, so a minute later it is 09:31:16, the
    // time in the name of the second run.
    now = now.addSecs(60);
    trend->setPortOpen(true);
    shown("30");
    ASSERT_EQ(trend->runs().size(), 2);
    EXPECT_EQ(trend->readings(0).size(), 2u);
    EXPECT_EQ(trend->readings(1).size(), 1u);
    EXPECT_EQ(trend->runs()[0]->name(), QStringLiteral("第 1 次（09:30:15 起）"));
    EXPECT_EQ(trend->runs()[1]->name(), QStringLiteral("第 2 次（09:31:16 起）"));
    // The statistics span the runs.
    EXPECT_EQ(trend->stats().count, 3);
    EXPECT_DOUBLE_EQ(trend->stats().minimum, 20);
    EXPECT_DOUBLE_EQ(trend->stats().maximum, 30);
}

TEST_F(Trend, AClockSetBackKeepsTheRunInTimeOrder) {
    shown("20");
    shown("21", -60000);
    ASSERT_EQ(trend->readings(0).size(), 2u);
    // The second reading is stamped a minute before the first. It keeps its value but takes the
    // time of its predecessor, since the points of a run must not go backwards in x.
    EXPECT_EQ(trend->readings(0)[1].x(), trend->readings(0)[0].x());
    EXPECT_EQ(trend->readings(0)[1].y(), 21);
}

TEST_F(Trend, ClearingForgetsEverything) {
    shown("20");
    trend->findChild<QPushButton*>(QStringLiteral("clearTrend"))->click();
    EXPECT_TRUE(trend->runs().isEmpty());
    EXPECT_EQ(trend->stats().count, 0);
    EXPECT_EQ(label("trendCount"), QStringLiteral("点数：0"));
    shown("22");
    ASSERT_EQ(trend->runs().size(), 1);
    // The numbering starts again at 1, and the minimum below is 22 and not the forgotten 20.
    EXPECT_TRUE(trend->runs()[0]->name().startsWith(QStringLiteral("第 1 次")));
    EXPECT_DOUBLE_EQ(trend->stats().minimum, 22);
}

TEST_F(Trend, PastTheBoundTheOldestReadingsGo) {
    // With a bound of 10 a trim cuts down to 9 readings, so it happens on every second reading
    // from then on and not on each one.
    make(10);
    trend->setPortOpen(true);
    for (int i = 0; i < 6; ++i) {
        shown(std::to_string(i).c_str());
    }
    trend->setPortOpen(false);
    trend->setPortOpen(true);
    for (int i = 6; i < 11; ++i) {
        shown(std::to_string(i).c_str());
    }
    // 11 readings: the oldest go, down to nine tenths of the bound, the statistics with them.
    EXPECT_EQ(trend->stats().count, 9);
    // Readings 0 and 1 went, both from the first run, which leaves 2 to 10 with the mean 54 / 9 =
    // 6. Minimum and mean therefore have to be worked out again after a trim; a running minimum
    // would still say 0.
    EXPECT_DOUBLE_EQ(trend->stats().minimum, 2);
    EXPECT_NEAR(trend->stats().mean, 6.0, 1e-9);
    ASSERT_EQ(trend->runs().size(), 2);
    EXPECT_DOUBLE_EQ(trend->readings(0).at(0).y(), 2);
    // Reading 11 makes ten, which is allowed; 12 makes eleven and trims to 4..12. In the same way
    // 14 trims to 6..14, which empties the first run, and 16 trims to 8..16.
    for (int i = 11; i < 17; ++i) {
        shown(std::to_string(i).c_str());
    }
    // The first run (0 to 5) has gone whole.
    ASSERT_EQ(trend->runs().size(), 1);
    // The series has to leave the chart together with its run, or an empty line would stay behind.
    EXPECT_EQ(trend->chart()->series().size(), 1);
    EXPECT_EQ(trend->stats().count, 9);
    EXPECT_DOUBLE_EQ(trend->stats().minimum, 8);
}

TEST_F(Trend, HoveringTheLineShowsTheNearestReading) {
    trend->show();
    shown("25", 0);
    shown("25.9", 1000);
    shown("26", 1000);
    const double second = trend->readings(0)[1].x();
    // The signal is sent by hand, with a point on the line between two readings: 400 ms after the
    // second and 600 ms before the third. The tooltip must give the time and value of the second
    // reading, not the 25.95 under the pointer.
    emit trend->runs()[0]->hovered(QPointF(second + 400, 25.95), true);
    EXPECT_EQ(QToolTip::text(), QStringLiteral("09:30:16.120  25.9 °C"));
    emit trend->runs()[0]->hovered(QPointF(second + 400, 25.95), false);
    QApplication::processEvents();
    EXPECT_FALSE(QToolTip::isVisible());
}

// ---- the time axis and zoom ----

TEST_F(Trend, TheTimeAxisGrowsThenScrollsWithTheNewest) {
    const QDateTime tick(kStart.date(), QTime(9, 30, 0));  // the round time before the first
    shown("25", 0);
    EXPECT_EQ(axisX()->min(), tick);
    EXPECT_EQ(axisX()->max(), tick.addMSecs(TrendWindow::kFollowSpanMs));
    // 300 readings half a second apart are 150 seconds, more than the two minutes the view spans,
    // so the left edge has to move on from 09:30:00.
    for (int i = 0; i < 300; ++i) {
        shown(i % 2 == 0 ? "26" : "24.5");
    }
    // 09:32:45.120: the view ends at the next tick.
    EXPECT_EQ(axisX()->max(), QDateTime(kStart.date(), QTime(9, 33, 0)));
    EXPECT_EQ(axisX()->min(), QDateTime(kStart.date(), QTime(9, 31, 0)));
    EXPECT_LE(axisY()->min(), 24.5);
    EXPECT_GE(axisY()->max(), 26);
    // The value axis fits the readings closely; a scale that began at zero would fail here.
    EXPECT_LT(axisY()->max() - axisY()->min(), 10);
}

TEST_F(Trend, TheValueAxisFitsTheReadingsInView) {
    shown("100", 0);
    // The gap is longer than the whole view, so the 100 and the 25 cannot both be in it, wherever
    // the right edge is rounded to.
    shown("25", TrendWindow::kFollowSpanMs + 1000);
    shown("26");
    // The 100 has scrolled out of view.
    EXPECT_LT(axisY()->max(), 40);
    EXPECT_LE(axisY()->min(), 25);
}

// What a series holds of its run.
QList<QPointF> drawnPoints(const QLineSeries* s) {
    return s->points();
}

TEST_F(Trend, OnlyTheReadingsInViewAreDrawn) {
    trend->show();  // wide enough to draw each reading in view
    ASSERT_TRUE(QTest::qWaitForWindowExposed(trend.get()));
    // 400 readings cover 200 seconds against a view of two minutes, so a good part of them lies to
    // the left of the view.
    for (int i = 0; i < 400; ++i) {
        shown("25");
    }
    const QList<QPointF> drawn = drawnPoints(trend->runs()[0]);
    // The readings in view, and one beyond the left edge.
    const auto lo = static_cast<double>(axisX()->min().toMSecsSinceEpoch());
    const auto inView = std::count_if(trend->readings(0).begin(), trend->readings(0).end(),
                                      [lo](const QPointF& p) { return p.x() >= lo; });
    EXPECT_GT(inView, 200);
    // The extra point lets the line enter at the left edge instead of beginning at the first
    // reading inside. There is none on the right, where the newest reading is the last one.
    EXPECT_EQ(drawn.size(), inView + 1);
    EXPECT_LT(drawn.first().x(), static_cast<double>(axisX()->min().toMSecsSinceEpoch()));
    EXPECT_EQ(drawn.last(), trend->readings(0).back());
    // Only the series is cut down; the run keeps all its readings for the statistics, the saved
    // data and a later zoom.
    EXPECT_EQ(trend->readings(0).size(), 400u);
}

TEST_F(Trend, ManyReadingsInViewAreThinnedKeepingEveryPeak) {
    for (int i = 0; i < 3000; ++i) {
        // 3000 readings at 10 ms take 30 seconds and all stay in view. The two spikes are one
        // reading wide, so taking every n-th reading or an average would lose them.
        shown(i == 1501 ? "99" : i == 2250 ? "-5" : "25", 10);
    }
    const QList<QPointF> drawn = drawnPoints(trend->runs()[0]);
    const int columns = std::max(100, static_cast<int>(trend->chart()->plotArea().width()));
    // At most the lowest and the highest reading of each pixel column, and one point beyond each
    // edge. The floor of 100 columns covers a chart that has not been laid out, as the window is
    // not shown here.
    EXPECT_LE(drawn.size(), 2 * columns + 2);
    EXPECT_GT(drawn.size(), columns / 2);
    double lo = 1e9;
    double hi = -1e9;
    for (int i = 0; i < drawn.size(); ++i) {
        lo = std::min(lo, drawn[i].y());
        hi = std::max(hi, drawn[i].y());
        if (i > 0) {
            // Strictly increasing: a reading that is both lowest and highest of its column may be
            // put in only once, and the two of a column go in by time and not by value.
            EXPECT_LT(drawn[i - 1].x(), drawn[i].x());  // in time order
        }
    }
    EXPECT_EQ(hi, 99);
    EXPECT_EQ(lo, -5);
}

// Adds a window on screen with 20 seconds of readings, for tests that work with real mouse and
// wheel events. The window must be exposed first, because the plot area has no usable size before
// the chart is laid out.
class TrendZoom : public Trend {
  protected:
    void SetUp() override {
        Trend::SetUp();
        trend->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(trend.get()));
        for (int i = 0; i < 40; ++i) {
            shown(i % 2 == 0 ? "20" : "30");
        }
        QApplication::processEvents();
        // Taken once, after the pending events have run. Positions from inPlot() refer to this
        // layout, so a test works out its points before it changes the zoom.
        area = trend->chart()->plotArea();
        ASSERT_GT(area.width(), 100);
    }
    QWidget* viewport() const { return trend->chartView()->viewport(); }
    // Turns fractions of the plot area, counted from the left and from the top, into viewport
    // pixels: chart coordinates to scene, then scene to view. (0.5, 0.5) is the middle of the
    // plot.
    QPoint inPlot(double fx, double fy) const {
        const QPointF scene = trend->chart()->mapToScene(
            QPointF(area.left() + fx * area.width(), area.top() + fy * area.height()));
        return trend->chartView()->mapFromScene(scene);
    }
    // A delta of 120 is one notch of an ordinary wheel, positive for zooming in. The event goes to
    // the viewport, which is where a scroll area receives its mouse input.
    void wheel(int delta, QPoint at) {
        QWheelEvent e(at, viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport(), &e);
    }
    qint64 span() const { return axisX()->min().msecsTo(axisX()->max()); }
    QRectF area;
};

TEST_F(TrendZoom, TheWheelZoomsAroundThePointerAndDoubleClickGoesBack) {
    const auto before = static_cast<double>(span());
    const QPoint centre = inPlot(0.5, 0.5);
    const QDateTime middle = axisX()->min().addMSecs(span() / 2);
    wheel(120, centre);
    EXPECT_FALSE(trend->following());
    // One notch divides the span by 1.25, from 120 s to 96 s. The tolerance allows for the pointer
    // position being rounded to whole pixels.
    EXPECT_NEAR(static_cast<double>(span()), before / 1.25, before * 0.02);
    // The time under the pointer stays there.
    EXPECT_NEAR(static_cast<double>(axisX()->min().addMSecs(span() / 2).msecsTo(middle)), 0,
                before * 0.02);
    // New readings leave a zoomed view where it is.
    const QDateTime zoomedMin = axisX()->min();
    // The reading comes a whole view later, so a view that still followed would have to scroll.
    shown("25", TrendWindow::kFollowSpanMs);
    EXPECT_EQ(axisX()->min(), zoomedMin);

    QTest::mouseDClick(viewport(), Qt::LeftButton, Qt::NoModifier, centre);
    EXPECT_TRUE(trend->following());
    EXPECT_GE(axisX()->max(), now);
    // Back in following mode the right edge is the next tick after the newest time, less than one
    // step ahead of it.
    EXPECT_LT(now.msecsTo(axisX()->max()), TrendWindow::kFollowStepMs);
    EXPECT_EQ(span(), TrendWindow::kFollowSpanMs);
}

TEST_F(TrendZoom, WheelingBackZoomsOut) {
    const auto before = static_cast<double>(span());
    wheel(-240, inPlot(0.5, 0.5));
    // Two notches back: 1.25 * 1.25 = 1.5625, so 120 s become 187.5 s.
    EXPECT_NEAR(static_cast<double>(span()), before * 1.5625, before * 0.02);
}

TEST_F(TrendZoom, ASelectionZoomsIntoIt) {
    const auto before = static_cast<double>(span());
    const QPoint from = inPlot(0.25, 0.1);
    const QPoint to = inPlot(0.5, 0.9);
    QTest::mousePress(viewport(), Qt::LeftButton, Qt::NoModifier, from);
    // The move reports the left button as held, with no button as its cause, as a move within a
    // drag does.
    QMouseEvent move(QEvent::MouseMove, QPointF(to), viewport()->mapToGlobal(QPointF(to)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport(), &move);
    QTest::mouseRelease(viewport(), Qt::LeftButton, Qt::NoModifier, to);
    EXPECT_FALSE(trend->following());
    // From a quarter to half of the width is a quarter of the time: 30 s out of 120 s.
    EXPECT_NEAR(static_cast<double>(span()), before * 0.25, before * 0.03);
    // Once the loop turns, what is drawn is what lies in the selection, and one beyond each
    // edge.
    QApplication::processEvents();
    const QList<QPointF> drawn = drawnPoints(trend->runs()[0]);
    const auto lo = static_cast<double>(axisX()->min().toMSecsSinceEpoch());
    const auto hi = static_cast<double>(axisX()->max().toMSecsSinceEpoch());
    ASSERT_GE(drawn.size(), 3);
    EXPECT_LT(drawn.size(), 40);
    EXPECT_LT(drawn.first().x(), lo);
    // The readings end about five seconds into the selection, so there is usually none beyond the
    // right edge; the last point is then the newest reading.
    EXPECT_TRUE(drawn.last().x() > hi || drawn.last() == trend->readings(0).back());
    for (int i = 1; i + 1 < drawn.size(); ++i) {
        EXPECT_GE(drawn[i].x(), lo);
        EXPECT_LE(drawn[i].x(), hi);
    }
    QTest::mouseDClick(viewport(), Qt::LeftButton, Qt::NoModifier, inPlot(0.5, 0.5));
    EXPECT_TRUE(trend->following());
    EXPECT_EQ(span(), TrendWindow::kFollowSpanMs);
}

// ---- 定时读取 ----

TEST_F(Trend, TimedReadPressesOnlyWhileThePortIsOpen) {
    EXPECT_FALSE(autoRead()->isEnabled());
    EXPECT_EQ(autoRead()->text(), QStringLiteral("定时读取"));
    trend->setPortOpen(true);
    ASSERT_TRUE(autoRead()->isEnabled());
    autoRead()->click();
    // Ticking the box reads at once instead of waiting out the first interval.
    EXPECT_EQ(requests, 1);  // at once
    EXPECT_TRUE(timer()->enabled());
    EXPECT_EQ(timer()->interval(), 1000);
    EXPECT_TRUE(timer()->fire());
    EXPECT_EQ(requests, 2);
    trend->setPortOpen(false);
    EXPECT_FALSE(autoRead()->isChecked());
    EXPECT_FALSE(autoRead()->isEnabled());
    // Closing the port stopped the timer, so fire() reports that nothing ran.
    EXPECT_FALSE(timer()->fire());
    EXPECT_EQ(requests, 2);
}

TEST_F(Trend, TheIntervalIsHalfASecondOrMore) {
    // The spin box raises 0.2 to its minimum of 0.5. The timer takes the new interval in
    // milliseconds even while no timed read is on.
    interval()->setValue(0.2);
    EXPECT_DOUBLE_EQ(interval()->value(), 0.5);
    EXPECT_EQ(timer()->interval(), 500);
    interval()->setValue(2.5);
    EXPECT_EQ(timer()->interval(), 2500);
}

// Presses are counted from the click: it makes request 1 and the first tick request 2. The slot
// then fires the timer again within request 2, and without a guard that would make request 3
// inside it. The last tick shows that the guard is lifted afterwards.
TEST_F(Trend, APressThatRunsANestedLoopIsNotPressedAgainInIt) {
    trend->setPortOpen(true);
    QObject::connect(trend.get(), &TrendWindow::readRequested, [this] {
        if (requests == 2) {
            timer()->fire();  // a tick while the first tick's box is open
        }
    });
    autoRead()->click();
    timer()->fire();
    EXPECT_EQ(requests, 2);
    timer()->fire();
    EXPECT_EQ(requests, 3);
}

TEST_F(Trend, ClosingTheWindowStopsTheTimedRead) {
    trend->setPortOpen(true);
    trend->show();
    autoRead()->click();
    trend->close();
    // The port is still open here, so it is the closing of the window alone that clears the box.
    EXPECT_FALSE(autoRead()->isChecked());
    EXPECT_FALSE(timer()->enabled());
}

// ---- saved files ----

class TrendFiles : public Trend {
  protected:
    QTemporaryDir dir;
};

TEST_F(TrendFiles, TheDataIsCsvWithLocalTimesAndPlainNumbers) {
    trend->setPortOpen(true);
    shown("25", 0);
    // 1005 ms gives 16.125, a value that shows whether the milliseconds are kept in the file.
    shown("25.9", 1005);
    trend->setPortOpen(false);
    trend->setPortOpen(true);
    shown("-1614.3", 60000);
    answer = dir.filePath(QStringLiteral("trend.csv"));
    trend->findChild<QPushButton*>(QStringLiteral("saveTrendData"))->click();
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_EQ(caption, QStringLiteral("保存数据"));
    EXPECT_TRUE(offered.startsWith(QStringLiteral("CSV 文件 (*.csv)")));
    // Named by the time of saving.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^tm60e-trend-20261231-093116\\.csv$"))
                    .match(QFileInfo(suggested).fileName())
                    .hasMatch())
        << suggested.toStdString();
    QFile f(answer);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(f.readAll()),
              QStringLiteral("time,run,temperature (°C)\n"
                             "2026-12-31 09:30:15.120,1,25\n"
                             "2026-12-31 09:30:16.125,1,25.9\n"
                             "2026-12-31 09:31:16.125,2,-1614.3\n"));
}

TEST_F(TrendFiles, NumbersStayPlainInAnyLocale) {
    QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
    // Read as 1234.5 under de_DE, but written with a point: a decimal comma would split the value
    // into two CSV columns.
    shown("1234,5", 0);
    EXPECT_TRUE(trend->csvText().endsWith(QStringLiteral(",1,1234.5\n")))
        << trend->csvText().toStdString();
}

TEST_F(TrendFiles, PicturesArePngOrSvgByTheirName) {
    trend->show();
    shown("25");
    shown("26");
    const QString png = dir.filePath(QStringLiteral("t.png"));
    const QString svg = dir.filePath(QStringLiteral("t.svg"));
    ASSERT_TRUE(trend->savePicture(png));
    QImage image;
    ASSERT_TRUE(image.load(png, "PNG"));
    // The picture has device pixels, so on a scaled screen it is larger than the view's logical
    // size.
    EXPECT_EQ(image.size(), trend->chartView()->size() * trend->chartView()->devicePixelRatio());
    ASSERT_TRUE(trend->savePicture(svg));
    QFile f(svg);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("<svg"))) << text.left(200).toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("<title>温度曲线</title>")));
    EXPECT_TRUE(text.contains(QStringLiteral("<path")) ||
                text.contains(QStringLiteral("<polyline")));

    QString error;
    // A type that cannot be written is refused with an error text and leaves no file under that
    // name.
    EXPECT_FALSE(trend->savePicture(dir.filePath(QStringLiteral("t.bmp")), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("t.bmp"))));
}

TEST_F(TrendFiles, APictureNamedWithoutTypeIsPng) {
    answer = dir.filePath(QStringLiteral("curve"));
    trend->findChild<QPushButton*>(QStringLiteral("saveTrendPicture"))->click();
    EXPECT_EQ(caption, QStringLiteral("保存图片"));
    EXPECT_TRUE(offered.contains(QStringLiteral("*.svg")));
    // The name without an ending gets ".png" added, so the file is not at `answer` itself.
    EXPECT_TRUE(QImage(answer + QStringLiteral(".png")).width() > 0);
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(TrendFiles, CancelWritesNothingAndAFailureIsReported) {
    answer.clear();
    trend->findChild<QPushButton*>(QStringLiteral("saveTrendData"))->click();
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
    EXPECT_TRUE(boxes.shown.empty());

    // The folder does not exist, so the file cannot be opened. The failure must reach the user as
    // one warning with the path in the platform's notation.
    answer = dir.filePath(QStringLiteral("missing/trend.csv"));
    trend->findChild<QPushButton*>(QStringLiteral("saveTrendData"))->click();
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_TRUE(boxes.shown[0].text.startsWith(QStringLiteral("无法保存：") +
                                               QDir::toNativeSeparators(answer)));
    EXPECT_EQ(boxes.shown[0].icon, MsgIcon::Warning);
}

TEST_F(TrendFiles, AFailedSaveKeepsTheOldFile) {
    const QString path = dir.filePath(QStringLiteral("trend.csv"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old");
    }
    shown("25");
    shown("26");
    // A disk that fills up: files of this process may not grow past 16 bytes for a moment.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Writing past the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets
    // the write fail with an error that saveCsv can report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered, since an ordinary process may raise that again up to the
    // hard one. The CSV header alone is longer than 16 bytes.
    small.rlim_cur = 16;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    QString error;
    const bool ok = trend->saveCsv(path, &error);
    // Limit and handler are put back before any check, because the limit holds for every file of
    // the process, a test report included.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(error.isEmpty());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("old"));
    // The unfinished new file has to be gone too, not just kept apart from the old one.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("trend.csv")});
}

// ---- in the main window ----

class TrendInWindow : public CommandWindow {
  protected:
    // Opens the trend window as a user does, through the menu entry. findChild sees only actions
    // owned by the menu, so the loop also looks through those merely listed in it. The check is an
    // EXPECT because ASSERT cannot be used in a function that returns a value.
    TrendWindow* open() {
        const std::unique_ptr<QMenu> menu(win->temperatureContextMenu());
        QAction* show = menu->findChild<QAction*>(QStringLiteral("showTrend"));
        if (show == nullptr) {
            for (QAction* a : menu->actions()) {
                if (a->objectName() == QLatin1String("showTrend")) {
                    show = a;
                }
            }
        }
        EXPECT_NE(show, nullptr);
        if (show != nullptr) {
            show->trigger();
        }
        return win->trendWindow();
    }
    int points(TrendWindow* t) const {
        int n = 0;
        for (int r = 0; r < t->runs().size(); ++r) {
            n += static_cast<int>(t->readings(r).size());
        }
        return n;
    }
};

TEST_F(TrendInWindow, IsMadeOnlyWhenFirstOpened) {
    EXPECT_EQ(win->trendWindow(), nullptr);
    EXPECT_TRUE(win->findChildren<QChart*>().isEmpty());
    EXPECT_EQ(win->ctl<QWidget>("Frame3")->contextMenuPolicy(), Qt::CustomContextMenu);
    const std::unique_ptr<QMenu> menu(win->temperatureContextMenu());
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("温度曲线..."));
    EXPECT_EQ(menu->actions()[1]->text(), QStringLiteral("校准..."));
    EXPECT_EQ(menu->actions()[0]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_T));
    EXPECT_EQ(win->ctl<QWidget>("TC")->contextMenuPolicy(), Qt::CustomContextMenu);
    TrendWindow* t = open();
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(t->isVisible());
    EXPECT_EQ(t->windowTitle(), QStringLiteral("温度曲线"));
    // Opening it again brings back the same window, and its readings with it.
    EXPECT_EQ(open(), t);
}

TEST_F(TrendInWindow, TcKeepsItsEditingEntriesWithThePanelsBelow) {
    QLineEdit plain;
    const std::unique_ptr<QMenu> standard(plain.createStandardContextMenu());
    const std::unique_ptr<QMenu> menu(win->temperatureFieldMenu());
    QStringList expected;
    for (const QAction* a : standard->actions()) {
        expected << a->text();
    }
    // The empty text is the separator between the editing entries and the two added ones. The
    // comparison is with a plain line edit's menu, so it holds in whatever language Qt shows.
    expected << QString() << QStringLiteral("温度曲线...") << QStringLiteral("校准...");
    QStringList texts;
    for (const QAction* a : menu->actions()) {
        texts << a->text();
    }
    EXPECT_EQ(texts, expected);
    menu->actions().at(menu->actions().size() - 2)->trigger();
    ASSERT_NE(win->trendWindow(), nullptr);
}

TEST_F(TrendInWindow, TheShortcutOpensIt) {
    win->show();
    win->activateWindow();
    // A window shortcut works only while its window is active, so the key must wait for that.
    ASSERT_TRUE(QTest::qWaitForWindowActive(win.get()));
    QTest::keyClick(win.get(), Qt::Key_T, Qt::ControlModifier);
    ASSERT_NE(win->trendWindow(), nullptr);
    EXPECT_TRUE(win->trendWindow()->isVisible());
}

TEST_F(TrendInWindow, PlotsWhatTcShowsFromRepliesAndAutoSendFrames) {
    TrendWindow* t = open();
    press("Command8");
    // The two data bytes are tenths of a degree: 00 FA is 250, shown as 25, and 01 03 is 259,
    // shown as 25.9.
    deliver("01 03 02 00 FA 38 07");
    EXPECT_EQ(text("TC"), QStringLiteral("25"));
    deliver("01 03 02 01 03 F9 D5");  // an auto-send frame, unasked
    deliver("01 03 02 F8 00 FB 84");  // "错误": no reading
    EXPECT_EQ(text("TC"), QStringLiteral("错误"));
    press("Command11");  // the module's own temperature goes elsewhere
    deliver("01 03 02 00 FA 38 07");
    // Four replies arrived but only two are plotted: the error is no number, and the last frame,
    // though its bytes equal the first, answered Command11 and did not go to TC.
    ASSERT_EQ(points(t), 2);
    EXPECT_DOUBLE_EQ(t->readings(0).at(0).y(), 25);
    EXPECT_DOUBLE_EQ(t->readings(0).at(1).y(), 25.9);
}

TEST_F(TrendInWindow, TimedReadIsTheButtonsPathAndStopsWithThePort) {
    TrendWindow* t = open();
    auto* check = t->findChild<QCheckBox*>(QStringLiteral("autoRead"));
    ASSERT_TRUE(check->isEnabled());
    setText("TC", QStringLiteral("old"));
    check->click();
    // The timed read must do all that the button does: send the frame, note the pending command,
    // empty TC and write to the log.
    EXPECT_EQ(written(), "01 03 00 00 00 01 84 0A");
    EXPECT_EQ(win->PendingCmd, 2);
    EXPECT_EQ(text("TC"), QString());
    EXPECT_TRUE(newLog().startsWith(QStringLiteral("发送: \n01 03 00 00 00 01 84 0A\n")));
    deliver("01 03 02 00 FA 38 07");
    auto* tick = static_cast<FakeTimer*>(t->readTimer());
    // Forgets the first frame, so the next check sees only what the tick sends.
    resetTraffic();
    ASSERT_TRUE(tick->fire());
    EXPECT_EQ(written(), "01 03 00 00 00 01 84 0A");
    deliver("01 03 02 01 03 F9 D5");
    EXPECT_EQ(points(t), 2);

    win->cmdClosePort_Click();
    EXPECT_FALSE(check->isChecked());
    EXPECT_FALSE(check->isEnabled());
    resetTraffic();
    EXPECT_FALSE(tick->fire());
    EXPECT_EQ(written(), "");
    EXPECT_TRUE(boxes.shown.empty());

    // Open again: a new run.
    win->cmdOpenPort_Click();
    // The box can be used again but stays clear until the user ticks it, so the read that follows
    // comes from the button.
    EXPECT_TRUE(check->isEnabled());
    press("Command8");
    deliver("01 03 02 00 FA 38 07");
    EXPECT_EQ(t->runs().size(), 2);
}

TEST_F(TrendInWindow, UnloadingTheMainWindowClosesIt) {
    TrendWindow* t = open();
    t->findChild<QCheckBox*>(QStringLiteral("autoRead"))->click();
    win->Form_Unload();
    // The trend window is hidden and its timer stopped, but the object still exists, so `t` may be
    // used after the unload.
    EXPECT_FALSE(t->isVisible());
    EXPECT_FALSE(t->readTimer()->enabled());
}

}  // namespace
