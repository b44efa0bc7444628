// SPDX-License-Identifier: GPL-3.0-or-later
// Register commands and reply handling of the main window: one routine runs any row of the
// command table, and replies are applied from the pure decoder's result.
#include <QComboBox>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <utility>

#include "protocol/codec.h"
#include "protocol/commands.h"
#include "protocol/module.h"
#include "protocol/replydecode.h"
#include "serial/ccomm.h"
#include "ui/frmMain.h"
#include "ui/layout.h"

namespace {

// The bt list holds the module's rates in the order of their codes.
constexpr int kBt43000 = mod::kRateCode43000;
constexpr int kBt9600 = mod::kRateCode9600;

// "新站地址 300 超出范围：必须是 0 到 255 之间的整数": the field, what was typed, and what the
// field takes.
QString refusedText(const QString& what, NumberProblem problem, const QString& typed,
                    const QString& range, bool whole) {
    switch (problem) {
        case NumberProblem::Empty:
            return QStringLiteral("%1为空：%2").arg(what, range);
        case NumberProblem::NotANumber:
            return QStringLiteral("%1 “%2” %3：%4")
                .arg(what, typed, whole ? QStringLiteral("不是整数") : QStringLiteral("不是数"),
                     range);
        case NumberProblem::OutOfRange:
        case NumberProblem::None:
            break;
    }
    return QStringLiteral("%1 %2 超出范围：%3").arg(what, typed, range);
}

QString wholeRange(std::int64_t lo, std::int64_t hi) {
    return QStringLiteral("必须是 %1 到 %2 之间的整数").arg(lo).arg(hi);
}

QString stationText(const PreparedCommand& p) {
    return refusedText(QStringLiteral("站地址"), p.problem, p.typed,
                       wholeRange(kStationMin, kStationMax), true);
}

QString badValueText(const CommandRow& row, const PreparedCommand& p, const QLocale& locale) {
    const QString control = QLatin1String(row.valueControl);
    if (row.source == ValueSource::TenthsText) {
        const auto lo = static_cast<std::int32_t>(row.minValue);
        const auto hi = static_cast<std::int32_t>(row.maxValue);
        return refusedText(QStringLiteral("偏移值"), p.problem, p.typed,
                           QStringLiteral("必须是 %1 到 %2 之间的数")
                               .arg(tenthsText(lo, locale), tenthsText(hi, locale)),
                           false);
    }
    const QString what = control == QLatin1String("fhGPRSaddr") ? QStringLiteral("新站地址")
                         : control == QLatin1String("SNEDTIME") ? QStringLiteral("自动发送时间间隔")
                                                                : control;
    return refusedText(what, p.problem, p.typed, wholeRange(row.minValue, row.maxValue), true);
}

}  // namespace

void frmMain::connectCommands() {
    for (const CommandRow& row : commandTable()) {
        auto* button = ctl<QPushButton>(row.button);
        if (button == nullptr) {
            continue;
        }
        const CommandRow* r = &row;  // the table lives for the whole run
        connect(button, &QPushButton::clicked, this, [this, r] { runCommand(*r); });
    }
    // Focus-out reaches applyBtRule through the window's event filter.
    if (auto* bt = ctl<QComboBox>("bt")) {
        connect(bt, &QComboBox::currentIndexChanged, this, &frmMain::applyBtRule);
        connect(bt, &QComboBox::activated, this, &frmMain::applyBtRule);
    }
}

void frmMain::applyBtRule() {
    auto* bt = ctl<QComboBox>("bt");
    if (bt == nullptr || btRuleBusy_) {
        return;
    }
    btRuleBusy_ = true;
    if (bt->currentIndex() == kBt43000) {
        bt->setCurrentIndex(kBt9600);
    }
    btRuleBusy_ = false;
}

void frmMain::runCommand(const CommandRow& row) {
    CommandInput input;
    input.station = ctl<QLineEdit>("Slaveaddr")->text();
    if (row.valueControl != nullptr) {
        if (auto* list = ctl<QComboBox>(row.valueControl)) {
            input.chosenIndex = list->currentIndex();
        } else if (auto* box = ctl<QLineEdit>(row.valueControl)) {
            input.valueText = box->text();
        }
    }
    const QLocale locale;
    const PreparedCommand prepared = prepareCommand(row, input, locale);
    // Every check comes before anything changes: a refused press leaves the window as it was.
    switch (prepared.status) {
        case PreparedCommand::Status::NoSelection:
            deps_.boxes->show(QStringLiteral("请先选择\r\n"), MsgIcon::None);
            return;
        case PreparedCommand::Status::BadStation:
            deps_.boxes->show(stationText(prepared), MsgIcon::Warning);
            return;
        case PreparedCommand::Status::BadValue:
            deps_.boxes->show(badValueText(row, prepared, locale), MsgIcon::Warning);
            return;
        case PreparedCommand::Status::Ready:
            break;
    }

    PendingCmd = row.pendingCmd;
    // The station this command addresses; its reply must come from there.
    replyStation_ = parseStation(input.station).value_or(0);
    if (row.clearControl != nullptr) {
        switch (row.clear) {
            case ClearKind::EmptyText:
                ctl<QLineEdit>(row.clearControl)->setText(QString());
                break;
            case ClearKind::SpaceText:
                ctl<QLineEdit>(row.clearControl)->setText(QStringLiteral(" "));
                break;
            case ClearKind::NoEntry:
                ctl<QComboBox>(row.clearControl)->setCurrentIndex(-1);
                break;
            case ClearKind::Nothing:
                break;
        }
    }
    SendHexCommand(prepared.text);
}

void frmMain::SendHexCommand(const QString& hexCommand) {
    ByteArray bytes = GetByteArrForHexString(hexCommand.toStdString(), " ");
    if (bytes.empty()) {
        return;
    }
    const ByteArray frame = tm60e::frame::withCrc(std::move(bytes));
    if (oComm_ && oComm_->PortOpen()) {
        if (!oComm_->SendData(frame)) {
            deps_.boxes->show(QStringLiteral("发送失败!"), MsgIcon::Warning);
            return;
        }
        if (AllowMonitor) {
            AddMonitorLine(QStringLiteral("发送: \r\n") +
                           QString::fromStdString(GetHEXString(frame)));
        }
    } else {
        deps_.boxes->show(QStringLiteral("串口未打开!"), MsgIcon::Information);
    }
}

void frmMain::oComm_OnComm() {
    if (PendingCmd == pending::Scan) {
        return;
    }
    // Off and on again: the countdown restarts at the interval the timer has now.
    timer1_->setEnabled(false);
    timer1_->setEnabled(true);
}

void frmMain::Timer1_Timer() {
    timer1_->setEnabled(false);
    if (PendingCmd != pending::Scan) {
        HandleReply();
    }
}

void frmMain::HandleReply() {
    if (PendingCmd == pending::Scan || !oComm_) {
        return;
    }
    RecvBuf = oComm_->GetData();
    if (RecvBuf.size() < 2) {
        return;
    }
    // A box below runs a nested loop that may fetch and handle another reply into RecvBuf;
    // this handling keeps to its own frames.
    const std::vector<ByteArray> frames = validFrames(RecvBuf);
    std::size_t framed = 0;
    for (const ByteArray& f : frames) {
        framed += f.size();
    }
    // Bytes that make no valid frame may have been the answer; one stray byte is none.
    const bool failedFrame = RecvBuf.size() - framed >= 2;

    const std::int32_t code = PendingCmd;
    const QLocale locale;
    std::vector<ReplyChange> changes;
    changes.reserve(frames.size());
    for (const ByteArray& f : frames) {
        changes.push_back(decodeReply(code, f, replyStation_, locale));
    }
    const ReplyChange* fill = nullptr;
    const ReplyChange* refusal = nullptr;
    int answers = 0;
    for (const ReplyChange& c : changes) {
        // A refusal from the station is said under any code, the first of a fetch.
        if (c.kind == ReplyChange::Kind::ShowException) {
            refusal = refusal != nullptr ? refusal : &c;
        } else if (c.answers) {
            fill = &c;  // the newest
        }
        answers += c.answers ? 1 : 0;
    }
    // A read other than the temperature is answered once: its field is filled only when the
    // fetch holds exactly one answer and nothing that might have been another (the module's
    // auto-send temperatures have the same form). Afterwards later frames are only logged.
    // Every temperature frame is a reading, and the newest stands.
    if (code != kTemperatureCmd && expectedForm(code) == ReplyForm::Read) {
        if (answers != 1 || refusal != nullptr || failedFrame) {
            fill = nullptr;
        }
        if (answers > 0 || failedFrame) {
            PendingCmd = pending::Nothing;
        }
    }

    if (fill != nullptr) {
        const QByteArray control = fill->control.toLatin1();
        switch (fill->kind) {
            case ReplyChange::Kind::SetText:
                if (auto* box = ctl<QLineEdit>(control.constData())) {
                    box->setText(fill->text);
                    if (fill->control == QLatin1String("TC")) {
                        emit temperatureShown(fill->text);
                    } else if (fill->control == QLatin1String("tadjust")) {
                        emit offsetShown(fill->text);
                    }
                }
                break;
            case ReplyChange::Kind::ChooseEntry:
                if (auto* list = ctl<QComboBox>(control.constData());
                    list != nullptr && fill->index < list->count()) {
                    list->setCurrentIndex(fill->index < 0 ? -1 : fill->index);
                    if (fill->control == QLatin1String("bt")) {
                        applyBtRule();
                    }
                }
                break;
            case ReplyChange::Kind::SetColour:
                if (auto* shape = ctl<OvalShape>(control.constData())) {
                    shape->setFillColor(fill->colour);
                }
                break;
            case ReplyChange::Kind::ShowResetBox:
            case ReplyChange::Kind::ShowException:
            case ReplyChange::Kind::Nothing:
                break;
        }
    }
    // Boxes last, from locals: their nested loops may handle further replies meanwhile.
    const QPointer<frmMain> self(this);
    if (fill != nullptr && fill->kind == ReplyChange::Kind::ShowResetBox) {
        deps_.boxes->show(QStringLiteral("复位成功"), MsgIcon::None);
        if (!self) {
            return;  // the window went away while the box was open
        }
    }
    if (refusal != nullptr) {
        deps_.boxes->show(refusal->text, MsgIcon::Warning, QStringLiteral("警告"));
        if (!self) {
            return;
        }
    }
    for (const ByteArray& f : frames) {
        logReceived(f);
    }
}

void frmMain::logReceived(const ByteArray& frame) {
    if (AllowMonitor) {
        AddMonitorLine(QStringLiteral("接收: \r\n") + QString::fromStdString(GetHEXString(frame)));
    }
}
