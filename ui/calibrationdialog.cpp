// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/calibrationdialog.h"

#include <QCloseEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

#include "protocol/replydecode.h"

namespace {

// Offset reads without an answer before giving up.
constexpr int kOffsetTries = 3;

std::optional<double> number(const QString& text) {
    const QString t = text.trimmed();
    bool ok = false;
    double v = QLocale().toDouble(t, &ok);
    if (!ok) {
        v = t.toDouble(&ok);
    }
    if (!ok || !std::isfinite(v)) {
        return std::nullopt;
    }
    return v;
}

QString degrees(double v, int decimals = 2) {
    return QLocale().toString(v, 'f', decimals) + QStringLiteral(" °C");
}

QString signedDegrees(double v, int decimals = 2) {
    // A value that would round to zero becomes exactly zero, so that no "-0.00" appears. With two
    // decimals the limit is 0.005, and -0.004 is shown as "+0.00 °C".
    if (std::fabs(v) < 0.5 * std::pow(10, -decimals)) {
        v = 0;
    }
    return (v >= 0 ? QStringLiteral("+") : QString()) + degrees(v, decimals);
}

// Offsets are kept as whole tenths of a degree: -15 is shown as "-1.5 °C".
QString signedTenths(int t) {
    return signedDegrees(t / 10.0, 1);
}

}  // namespace

// The dialog does not touch the port: it asks by signals, and the answers come in through
// offsetShown, temperatureShown and requestEnded. A full run goes ReadingOffset, Before, Planned,
// then after the button Writing, After and Finished, with the timer repeating the requests.
CalibrationDialog::CalibrationDialog(const TimerFactory& timers, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("calibrationDialog"));
    setWindowTitle(QStringLiteral("校准"));
    timer_ = timers(this);
    timer_->setInterval(intervalMs);
    connect(timer_, &MessageTimer::tick, this, &CalibrationDialog::tick);

    reference_ = new QLineEdit(this);
    reference_->setObjectName(QStringLiteral("calReference"));
    reference_->setToolTip(QStringLiteral("恒温槽或校准器的温度"));
    start_ = new QPushButton(QStringLiteral("开始"), this);
    start_->setObjectName(QStringLiteral("calStart"));
    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("calProgress"));
    progress_->setRange(0, rule.samples);
    progress_->setValue(0);
    progress_->setFormat(QStringLiteral("%v/%m"));
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("calStatus"));
    status_->setWordWrap(true);
    offset_ = new QLabel(QStringLiteral("-"), this);
    offset_->setObjectName(QStringLiteral("calOffset"));
    write_ = new QPushButton(QStringLiteral("写入偏移值"), this);
    write_->setObjectName(QStringLiteral("calWrite"));
    write_->setEnabled(false);
    auto* close = new QPushButton(QStringLiteral("关闭"), this);
    close->setObjectName(QStringLiteral("calClose"));

    auto* refRow = new QHBoxLayout;
    refRow->addWidget(reference_, 1);
    refRow->addWidget(new QLabel(QStringLiteral("°C"), this));
    refRow->addWidget(start_);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("参考温度"), refRow);
    form->addRow(QStringLiteral("读数"), progress_);
    form->addRow(QStringLiteral("偏移值"), offset_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(write_);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(status_);
    layout->addLayout(buttons);
    setMinimumWidth(360);

    connect(start_, &QPushButton::clicked, this, &CalibrationDialog::start);
    connect(reference_, &QLineEdit::returnPressed, this, &CalibrationDialog::start);
    connect(write_, &QPushButton::clicked, this, &CalibrationDialog::writeOffset);
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    status_->setText(QStringLiteral("输入参考温度，然后按“开始”。"));
}

// Idle and Finished have no run to stop. Planned is stopped as well, although nothing is being
// asked then, so a plan does not outlive the connection it was measured on.
void CalibrationDialog::setPortOpen(bool open) {
    portOpen_ = open;
    if (!open) {
        awaiting_ = false;  // the window drops what was on its way
    }
    if (!open && state_ != State::Idle && state_ != State::Finished) {
        finish(QStringLiteral("串口已关闭：校准中止。"), false);
    }
}

// Refused input returns before anything is changed, so an earlier plan stays usable. A start is
// also allowed in Planned and then drops that plan.
void CalibrationDialog::start() {
    const auto ref = number(reference_->text());
    if (!ref || *ref < -300 || *ref > 2000) {
        status_->setText(
            QStringLiteral("参考温度 “%1” 不是 -300 到 2000 之间的数。").arg(reference_->text()));
        return;
    }
    if (!portOpen_) {
        status_->setText(QStringLiteral("串口未打开：请先打开串口。"));
        return;
    }
    // Kept as a number, because the field can be edited again in Planned. The plan and the
    // residual check both use the value the run began with.
    referenceValue_ = *ref;
    plan_.reset();
    offset_->setText(QStringLiteral("-"));
    window_ = SteadyWindow(rule);
    progress_->setRange(0, rule.samples);
    timer_->setInterval(intervalMs);
    enter(State::ReadingOffset);
    status_->setText(QStringLiteral("读取当前偏移值..."));
    // Enabled before asking: if the request ends the run before ask() returns, the timer is
    // stopped there, and enabling it afterwards would start it again.
    timer_->setEnabled(true);
    ask(&CalibrationDialog::readOffsetRequested);
}

void CalibrationDialog::ask(void (CalibrationDialog::*request)()) {
    // Set first: the answer may come back before the signal returns.
    awaiting_ = true;
    emit(this->*request)();
}

// Only the two states that read the offset give up after kOffsetTries. Failed temperature reads
// are simply repeated until tick finds the time used up. An answer does not reset the count, only
// enter does, so the failures need not follow one another.
void CalibrationDialog::requestEnded(bool answered) {
    awaiting_ = false;
    if (answered) {
        return;
    }
    ++failures_;
    if ((state_ == State::ReadingOffset || state_ == State::Writing) && failures_ >= kOffsetTries) {
        finish(state_ == State::Writing ? QStringLiteral("回读偏移值无应答：请用“读取”检查偏移值。")
                                        : QStringLiteral("读取偏移值无应答。"),
               false);
    }
}

// Every change of state goes through here, so tick and failure counts start from zero in each one.
// Planned does not count as busy: the user may write or start over.
void CalibrationDialog::enter(State s) {
    state_ = s;
    ticks_ = 0;
    failures_ = 0;
    const bool busy = s != State::Idle && s != State::Finished && s != State::Planned;
    start_->setEnabled(!busy);
    reference_->setEnabled(!busy);
    // plan_ must be set before Planned is entered, or the button stays disabled. It is tested
    // first because an empty optional may not be dereferenced.
    write_->setEnabled(s == State::Planned && plan_ && plan_->inRange());
    // Each phase fills its own window, so readings from before the write never enter the residual.
    // showProgress picks its wording from state_, which is why that is set above.
    if (s == State::Before || s == State::After) {
        window_ = SteadyWindow(rule);
        showProgress();
    }
    if (s == State::Planned || s == State::Finished || s == State::Idle) {
        timer_->setEnabled(false);
    }
}

// Callers build the text from window_ before the call, so emptying the window here does not change
// the spread they report. After a good end the bar stays full.
void CalibrationDialog::finish(const QString& text, bool good) {
    status_->setText(text);
    if (!good) {
        // The next start counts afresh.
        window_ = SteadyWindow(rule);
        progress_->setValue(0);
    }
    status_->setStyleSheet(good ? QStringLiteral("color: #146c32;")
                                : QStringLiteral("color: #b41e1e;"));
    enter(State::Finished);
}

void CalibrationDialog::showProgress() {
    progress_->setValue(window_.count());
    status_->setStyleSheet(QString());
    const QString phase =
        state_ == State::After ? QStringLiteral("写入后") : QStringLiteral("写入前");
    status_->setText(QStringLiteral("%1等待读数稳定：%2/%3 个读数，离散 %4（须不超过 %5）")
                         .arg(phase)
                         .arg(window_.count())
                         .arg(rule.samples)
                         .arg(degrees(window_.spread(), 1), degrees(rule.steady, 1)));
}

void CalibrationDialog::tick() {
    ++ticks_;
    switch (state_) {
        case State::ReadingOffset:
        case State::Writing:
            // At most one request is under way. A slow answer makes the tick pass without asking,
            // so requests do not pile up.
            if (!awaiting_) {
                ask(&CalibrationDialog::readOffsetRequested);
            }
            return;
        case State::Before:
        case State::After:
            // Time is counted in ticks since the phase began, and checked before awaiting_, so a
            // missing answer cannot hold it up. With an interval of 1000 and a limit of 60000,
            // tick 61 would be the one that gives up. The product is made in 64 bits so that it
            // cannot overflow an int.
            if (static_cast<long long>(ticks_) * intervalMs > maxWaitMs) {
                const QString phase =
                    state_ == State::After ? QStringLiteral("写入后") : QStringLiteral("写入前");
                finish(QStringLiteral("%1读数在 %2 秒内未稳定：离散 %3（须不超过 %4）%5")
                           .arg(phase)
                           .arg(maxWaitMs / 1000)
                           .arg(degrees(window_.spread(), 1), degrees(rule.steady, 1),
                                state_ == State::After ? QStringLiteral("；偏移值已写入")
                                                       : QStringLiteral("；未写入任何内容")),
                       false);
                return;
            }
            if (!awaiting_) {
                ask(&CalibrationDialog::readTemperatureRequested);
            }
            return;
        case State::Idle:
        case State::Planned:
        case State::Finished:
            timer_->setEnabled(false);
            return;
    }
}

// Readings that arrive in any other state are ignored.
void CalibrationDialog::temperatureShown(const QString& text) {
    if (state_ != State::Before && state_ != State::After) {
        return;
    }
    const auto v = number(text);
    if (!v) {
        return;  // a sensor error or a field being cleared
    }
    window_.add(*v);
    showProgress();
    if (!window_.steady()) {
        return;
    }
    if (state_ == State::Before) {
        // The mean was measured with offsetBefore_ in force, so the plan needs both; that is why
        // the offset is read before the temperatures.
        plan_ = planOffset(offsetBefore_, window_.mean(), referenceValue_);
        const QString planned = signedTenths(plan_->newTenths);
        if (!plan_->inRange()) {
            offset_->setText(planned);
            finish(QStringLiteral("参考温度 %1 需要偏移值 %2，超出模块范围 -12.8 到 12.7：不写入。")
                       .arg(degrees(referenceValue_, 1), planned),
                   false);
            return;
        }
        offset_->setText(QStringLiteral("%1（当前 %2）").arg(planned, signedTenths(offsetBefore_)));
        status_->setText(QStringLiteral("读数已稳定：平均 %1，离散 %2。按“写入偏移值”写入 %3。")
                             .arg(degrees(window_.mean()), degrees(window_.spread(), 1), planned));
        enter(State::Planned);
        return;
    }
    // Positive means the module still reads high: a mean of 25.3 at a reference of 25.0 leaves
    // +0.3. The small margin lets a residual right on the limit pass, as such differences are
    // rarely exact in binary.
    const double residual = window_.mean() - referenceValue_;
    const bool good = std::fabs(residual) <= residualLimit + 1e-6;
    finish(good ? QStringLiteral("校准完成：平均 %1，残差 %2。")
                      .arg(degrees(window_.mean()), signedDegrees(residual))
                : QStringLiteral("偏移值已写入，但残差为 %1（限值 %2）。")
                      .arg(signedDegrees(residual), degrees(residualLimit, 1)),
           good);
}

// Serves both the first read and the read-back after writing; the state decides which one it is.
void CalibrationDialog::offsetShown(const QString& text) {
    if (state_ != State::ReadingOffset && state_ != State::Writing) {
        return;
    }
    const auto v = number(text);
    if (!v) {
        return;
    }
    // Rounded and not cut off: a product a hair below a whole number would otherwise lose a tenth.
    // As integers, the value read back and the planned one can be compared exactly.
    const int tenths = static_cast<int>(std::lround(*v * 10));
    if (state_ == State::ReadingOffset) {
        offsetBefore_ = tenths;
        enter(State::Before);
        return;
    }
    if (plan_ && tenths != plan_->newTenths) {
        finish(QStringLiteral("写入偏移值 %1，但回读为 %2。")
                   .arg(signedTenths(plan_->newTenths), signedTenths(tenths)),
               false);
        return;
    }
    // The offset in force now.
    offset_->setText(
        QStringLiteral("%1（当前 %2）").arg(signedTenths(tenths), signedTenths(tenths)));
    enter(State::After);
}

void CalibrationDialog::writeOffset() {
    if (state_ != State::Planned || !plan_ || !plan_->inRange()) {
        return;
    }
    if (!portOpen_) {
        finish(QStringLiteral("串口未打开：未写入。"), false);
        return;
    }
    // Entering Writing disables the button, so a second click cannot write again.
    enter(State::Writing);
    status_->setText(QStringLiteral("写入偏移值 %1，回读...").arg(signedTenths(plan_->newTenths)));
    timer_->setEnabled(true);
    // Set by hand because ask() takes only signals without arguments. While it is set, tick sends
    // no read-back; once requestEnded clears it, the next tick asks for the offset.
    awaiting_ = true;
    emit writeOffsetRequested(tenthsText(plan_->newTenths, QLocale()));
}

void CalibrationDialog::closeEvent(QCloseEvent* event) {
    // Closing stops it; nothing is written that the button did not write.
    timer_->setEnabled(false);
    // A finished run keeps its state and result text for the next time the dialog is shown. Any
    // other goes back to Idle, which enables the start button again.
    if (state_ != State::Finished) {
        enter(State::Idle);
    }
    QDialog::closeEvent(event);
}
