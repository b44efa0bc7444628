// SPDX-License-Identifier: GPL-3.0-or-later
// Register commands and reply handling of the main window: one routine runs any row of the
// command table, and replies are applied from the pure decoder's result.
#include <QComboBox>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <algorithm>
#include <utility>

#include "protocol/codec.h"
#include "protocol/commands.h"
#include "protocol/module.h"
#include "protocol/replydecode.h"
#include "serial/baudtable.h"
#include "serial/ccomm.h"
#include "ui/frmMain.h"
#include "ui/layout.h"
#include "ui/replypick.h"

namespace {

// The bt list holds the module's rates in the order of their codes.
constexpr int kBt43000 = mod::kRateCode43000;
constexpr int kBt9600 = mod::kRateCode9600;
// The usart_stop entry "1.5".
constexpr int kStop15 = 1;

// "新站地址 300 超出范围：必须是 0 到 255 之间的整数": the field, what was typed, and what the
// field takes.
QString refusedText(const QString& what, NumberProblem problem, const QString& typed,
                    const QString& range, bool whole) {
    // An empty field has nothing to quote, so only the other texts repeat what was typed;
    // OutOfRange leaves the switch for the return below it.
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
    // For this source the limits are whole numbers of tenths, so tenthsText turns them into the
    // locale's decimal form for the message.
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

// Wires each table row to the button of the same name and skips rows whose button the window does
// not have. The handler keeps a pointer to the row, not a copy.
void frmMain::connectCommands() {
    for (const CommandRow& row : commandTable()) {
        auto* button = ctl<QPushButton>(row.button);
        if (button == nullptr) {
            continue;
        }
        const CommandRow* r = &row;  // the table lives for the whole run
        connect(button, &QPushButton::clicked, this, [this, r] { runCommand(*r); });
    }
    if (auto* sensor = ctl<QComboBox>("sensor_type")) {
        connect(sensor, &QComboBox::currentIndexChanged, this, &frmMain::updateResistanceTip);
    }
    // Focus-out reaches applyBtRule through the window's event filter.
    if (auto* bt = ctl<QComboBox>("bt")) {
        connect(bt, &QComboBox::currentIndexChanged, this, &frmMain::applyBtRule);
        connect(bt, &QComboBox::activated, this, &frmMain::applyBtRule);
    }
}

// Choosing the 43000 entry moves the list to 9600. setCurrentIndex raises currentIndexChanged,
// which is connected to this same method, so btRuleBusy_ makes the nested call return at once.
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

namespace {

// Beyond the wire time of the request and its reply, what a module may take to begin its
// answer, and the poll that finds its first bytes.
constexpr int kReplyAllowanceMs = 1000;
constexpr int kRequestBytes = 8;
constexpr int kLongestReplyBytes = 8;

// The size is tested first, so the bytes behind it are read only from a frame that has them; f[2]
// is the count of data bytes.
bool isOneRegisterRead(const ByteArray& f) {
    return f.size() == mod::kOneRegisterReplyLength && f[1] == mod::fn::Read &&
           f[2] == mod::kOneRegisterReplyLength - mod::kReadReplyOverhead;
}

// Joins the data bytes high byte first and reads them as signed: 01 2C gives 300, FF 9C gives
// -100. The frame must hold at least five bytes, which callers ensure by checking its form
// beforehand.
std::int32_t signedWordOf(const ByteArray& f) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>((f[3] << 8) | f[4]));
}

bool isTemperatureCode(std::int32_t code) {
    return code == kTemperatureCmd;
}

// A read of one register other than the temperature: its reply can be mistaken for the
// module's own frames.
bool isOtherRead(std::int32_t code) {
    return !isTemperatureCode(code) && expectedForm(code) == ReplyForm::Read;
}

constexpr std::uint8_t kBusyException = 0x04;

}  // namespace

// Returns an empty string when the command needs no confirmation. Only two buttons can bring a
// warning: the one for stop bits and the one for the module's rate, where a rate that GetBaudIndex
// cannot find would leave this program unable to follow the module.
QString frmMain::unfollowableText(const CommandRow& row, int chosenIndex) const {
    const QLatin1String button(row.button);
    if (button == QLatin1String("Command64") && chosenIndex == kStop15) {
        return QStringLiteral(
            "本机串口不支持 1.5 位停止位：模块改用 1.5 位后，本软件可能无法再与它通信。\n"
            "仍要设置吗？");
    }
    if (button == QLatin1String("Command6")) {
        const auto* bt = ctl<QComboBox>("bt");
        const QString rate = bt != nullptr ? bt->itemText(chosenIndex) : QString();
        InitBaudTables();
        if (!rate.isEmpty() && GetBaudIndex(rate.toInt()) < 0) {
            return QStringLiteral(
                       "本机串口不能以 %1 波特打开：模块改用该波特率后，本软件无法再与它通信。\n"
                       "仍要设置吗？")
                .arg(rate);
        }
    }
    return {};
}

void frmMain::runCommand(const CommandRow& row) {
    submitCommand(row, Origin::User);
}

// Returns false only when the command was refused before it was queued or started; the callback
// has then not been run and the caller must end its own request. True does not mean that the
// module answered: a send that fails inside startRequest still returns true here and reports
// through the callback.
bool frmMain::submitCommand(const CommandRow& row, Origin origin, Done done) {
    CommandInput input;
    input.station = ctl<QLineEdit>("Slaveaddr")->text();
    if (row.valueControl != nullptr) {
        // The control is tried as a list first and as a text box second, so a row's value comes
        // either as an index or as text, never both.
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
            return false;
        case PreparedCommand::Status::BadStation:
            deps_.boxes->show(stationText(prepared), MsgIcon::Warning);
            return false;
        case PreparedCommand::Status::BadValue:
            deps_.boxes->show(badValueText(row, prepared, locale), MsgIcon::Warning);
            return false;
        case PreparedCommand::Status::Ready:
            break;
    }
    if (origin == Origin::User) {
        const QString warning = unfollowableText(row, input.chosenIndex);
        if (!warning.isEmpty()) {
            // The confirmation box runs a nested event loop in which the window may be destroyed
            // or unloaded, so both are checked before any member is used again.
            const QPointer<frmMain> self(this);
            const bool go = deps_.boxes->confirm(warning, MsgIcon::Warning, QStringLiteral("警告"));
            if (!self || !go || unloaded_) {
                return false;
            }
        }
    }

    Request r;
    r.row = &row;
    r.text = prepared.text;
    // The station this command addresses; its reply must come from there.
    r.station = parseStation(input.station).value_or(0);
    r.origin = origin;
    r.done = std::move(done);
    // Requests that are not presses are limited to one per origin, in flight or queued, so a
    // repeating one cannot pile up behind a slow module. Presses are all kept.
    if (origin != Origin::User) {
        const auto mine = [origin](const Request& q) { return q.origin == origin; };
        if ((inFlight_ && mine(*inFlight_)) || std::any_of(queue_.begin(), queue_.end(), mine)) {
            return true;  // one of its kind is already on its way
        }
    }
    // A request starts directly only when nothing is in flight, waiting or held back by an open
    // box; otherwise it would overtake the others or mix its reply with theirs.
    if (!inFlight_ && queue_.empty() && holding_ == 0) {
        startRequest(std::move(r));
        return true;
    }
    if (origin == Origin::User) {
        // A timed read never goes before a press.
        const auto firstTimed = std::find_if(queue_.begin(), queue_.end(), [](const Request& q) {
            return q.origin != Origin::User;
        });
        // Presses keep their order among themselves and go ahead of the rest: with press A and
        // timed read T queued, a new press B gives A, B, T.
        queue_.insert(firstTimed, std::move(r));
    } else {
        queue_.push_back(std::move(r));
    }
    return true;
}

void frmMain::startRequest(Request r) {
    // Bytes that came before this request belong to the command before it: polled now, so
    // that what has reached the port so far is counted with them.
    if (oComm_ && oComm_->PortOpen() && PendingCmd != pending::Scan) {
        // While holding_ is above zero sendNext does nothing, so handling these older bytes cannot
        // start a queued request in the middle of this one.
        ++holding_;
        const QPointer<frmMain> self(this);
        emit timerPCComm_->tick();
        const ByteArray before = oComm_->GetData();
        if (self && before.size() >= 2) {
            RecvBuf = before;
            processFetch(before);
        }
        if (!self) {
            return;
        }
        --holding_;
        // The poll may have started the countdown for bytes that have just been handled; the new
        // reply starts its own.
        timer1_->setEnabled(false);
    }
    lateReply_ = false;
    spoilt_ = false;
    candidates_.clear();
    // A second try keeps suspect_, because processFetch compares the new value with it; a first
    // try must not inherit one from another command.
    if (r.tries == 0) {
        suspect_.reset();
    }
    const CommandRow& row = *r.row;
    // Set only now, since the older bytes above had to be decoded under the previous command's
    // code.
    PendingCmd = row.pendingCmd;
    replyStation_ = r.station;
    // The target control is cleared before sending, so a command that gets no answer does not
    // leave an old value looking like a new one.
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
    // The request and its start time are stored before sending, because a failed send shows a box
    // whose nested loop can run other handlers. One of them may drop the request, which is why
    // inFlight_ is tested again afterwards.
    inFlight_ = std::move(r);
    sentAt_ = deps_.ticks->now();
    const QPointer<frmMain> self(this);
    const bool sent = SendHexCommand(inFlight_->text);
    if (!self) {
        return;
    }
    if (!sent && inFlight_) {
        // Nothing went out (the port is closed, the write failed): a box has said so.
        finishRequest(endRequest(), {});
    }
}

void frmMain::sendNext() {
    if (inFlight_ || holding_ > 0 || queue_.empty() || unloaded_) {
        return;
    }
    Request r = std::move(queue_.front());
    queue_.pop_front();
    startRequest(std::move(r));
}

// Needs a request in flight. It is moved out before the reset, so its callback and text outlive
// the member; the candidates go with it, and anyone who still needs them must read them first.
frmMain::Request frmMain::endRequest() {
    Request r = std::move(*inFlight_);
    inFlight_.reset();
    candidates_.clear();
    return r;
}

// The callback runs before the next request is sent. It may destroy the window, hence the check,
// or submit a request of its own; if that one starts at once, sendNext finds it in flight and
// leaves the queue alone.
void frmMain::finishRequest(Request r, const Outcome& outcome) {
    if (r.done) {
        const QPointer<frmMain> self(this);
        r.done(outcome);
        if (!self) {
            return;
        }
    }
    sendNext();
}

void frmMain::abandonRequests() {
    inFlight_.reset();
    queue_.clear();
    candidates_.clear();
    suspect_.reset();
    lateReply_ = false;
}

// Adds the wire time of both frames to the allowance, each rounded up to a whole millisecond. At
// 9600 baud and 10 bits a character, 8 bytes are 80 bits, 8.33 ms, counted as 9, so the window is
// 1018 ms. The lower limit of 1 on the rate prevents a division by zero.
int frmMain::replyWindowMs() const {
    const auto wire = [this](int bytes) {
        const int baud = std::max(lineBaud_, 1);
        return (bytes * lineBitsPerChar_ * 1000 + baud - 1) / baud;
    };
    return kReplyAllowanceMs + wire(kRequestBytes) + wire(kLongestReplyBytes);
}

bool frmMain::replyWindowOver() const {
    return inFlight_ &&
           ticksSince(sentAt_, deps_.ticks->now()) > static_cast<std::uint32_t>(replyWindowMs());
}

void frmMain::checkReplyWindow() {
    // With holding_ above zero a box or an earlier reply is still being dealt with, and ending the
    // request now would cut into that handling.
    if (!inFlight_ || holding_ > 0 || PendingCmd == pending::Scan || !oComm_ ||
        !replyWindowOver()) {
        return;
    }
    // Bytes on their way are handed over first; that hand-over decides.
    if (timer1_->enabled() || !oComm_->recvIdle()) {
        return;
    }
    // Even a single byte goes through HandleReply, which passes on an empty fetch when there are
    // fewer than two, so the window's end is still acted on.
    if (oComm_->DataLen() > 0) {
        HandleReply();
        return;
    }
    replyWindowEnded();
}

// An empty fetch takes the same path as a reply: candidates collected so far are judged with the
// window over, and the request is then filled, tried again or given up.
void frmMain::replyWindowEnded() {
    processFetch({});
}

void frmMain::say(const QString& chinese, const QString& english) {
    if (AllowMonitor) {
        AddMonitorLine(QLocale().language() == QLocale::English ? english : chinese);
    }
}

// Remembers a frame that was not the answer as the module's own temperature frame. Only
// one-register reads count, and only from the addressed station, where a replyStation_ of 0
// accepts any. From then on reads are judged cautiously and compared with this word.
void frmMain::noteAutoSend(const ByteArray& frame) {
    if (!isOneRegisterRead(frame) ||
        (replyStation_ != 0 && frame[0] != static_cast<std::uint8_t>(replyStation_))) {
        return;
    }
    autoSendSeen_ = true;
    temperatureWord_ = signedWordOf(frame);
}

// Takes the bytes as hex text without the check value, which is appended here; true means that the
// port accepted the frame, not that the module replied.
bool frmMain::SendHexCommand(const QString& hexCommand) {
    ByteArray bytes = GetByteArrForHexString(hexCommand.toStdString(), " ");
    if (bytes.empty()) {
        return false;
    }
    const ByteArray frame = tm60e::frame::withCrc(std::move(bytes));
    if (oComm_ && oComm_->PortOpen()) {
        if (!oComm_->SendData(frame)) {
            deps_.boxes->show(QStringLiteral("发送失败!"), MsgIcon::Warning);
            return false;
        }
        if (AllowMonitor) {
            AddMonitorLine(QStringLiteral("发送: \r\n") +
                           QString::fromStdString(GetHEXString(frame)));
        }
        return true;
    }
    deps_.boxes->show(QStringLiteral("串口未打开!"), MsgIcon::Information);
    return false;
}

// Each arrival restarts the countdown, so a reply that comes in pieces is fetched once the
// arrivals have paused for the timer's interval. During a scan the timer is left to the scanner.
void frmMain::oComm_OnComm() {
    if (PendingCmd == pending::Scan) {
        return;
    }
    // Off and on again: the countdown restarts at the interval the timer has now.
    timer1_->setEnabled(false);
    timer1_->setEnabled(true);
}

void frmMain::Timer1_Timer() {
    // Stopped before the handling, so that it does not fire again in the nested loop of a box
    // shown there.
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
        if (inFlight_) {
            // Less than two bytes cannot be a frame, yet processFetch is still called for a
            // waiting request, since only it decides what happens when the window has ended.
            processFetch({});  // the window may have passed meanwhile
        }
        return;
    }
    processFetch(RecvBuf);
}

// Decodes the fetched frames under the pending code, decides whether one of them answers the
// request in flight, fills the control, ends the request, and only then shows boxes and writes the
// log. An empty fetch is meaningful only while a request waits. Since boxes and callbacks can
// re-enter this method or destroy the window, the state needed later is copied to locals and
// members are checked again after each of them.
void frmMain::processFetch(const ByteArray& fetched) {
    const bool waiting = inFlight_.has_value();
    if (fetched.empty() && !waiting) {
        return;
    }
    // A box below runs a nested loop that may fetch and handle another reply; this handling
    // keeps to its own frames, in locals.
    const std::vector<ByteArray> frames =
        fetched.empty() ? std::vector<ByteArray>{} : validFrames(fetched);
    // Counts the bytes that belong to valid frames to see what is left: 10 bytes holding one
    // 7-byte frame leave 3, which counts as failed bytes, while a single stray byte is ignored.
    std::size_t framed = 0;
    for (const ByteArray& f : frames) {
        framed += f.size();
    }
    // Bytes that make no valid frame: the tail of a frame that began before the request, or
    // a frame of the module's own that the line spoilt.
    const bool failedBytes = fetched.size() - framed >= 2;

    const std::int32_t code = PendingCmd;
    const QLocale locale;
    const int station = replyStation_;
    const bool windowOver = waiting && replyWindowOver();
    const bool isWrite = waiting && inFlight_->row->function == mod::fn::Write;
    ByteArray sentFrame;
    // The sent frame is built again, check value included, because a write is also taken as
    // answered when the very same frame comes back.
    if (isWrite) {
        sentFrame =
            tm60e::frame::withCrc(GetByteArrForHexString(inFlight_->text.toStdString(), " "));
    }

    std::vector<ReplyChange> changes;
    // One change is made per frame in the same order, so changes[i] and frames[i] belong together
    // in all the loops below.
    changes.reserve(frames.size());
    for (const ByteArray& f : frames) {
        changes.push_back(decodeReply(code, f, station, locale));
    }
    std::optional<ReplyChange> fill;
    std::optional<ReplyChange> refusal;
    std::uint8_t refusalCode = 0;
    for (std::size_t i = 0; i < changes.size(); ++i) {
        // A refusal from the station is said under any code, the first of a fetch.
        if (changes[i].kind == ReplyChange::Kind::ShowException && !refusal) {
            refusal = changes[i];
            refusalCode = exceptionOf(frames[i])->code;
        }
    }
    bool answered = false;
    bool ambiguous = false;

    if (isTemperatureCode(code)) {
        // Every temperature frame is a reading, and the newest stands.
        int readings = 0;
        for (std::size_t i = 0; i < changes.size(); ++i) {
            if (changes[i].answers && changes[i].kind == ReplyChange::Kind::SetText) {
                fill = changes[i];
                temperatureWord_ = signedWordOf(frames[i]);
                ++readings;
            }
        }
        // One reading is accounted for by the request in flight, if there is one. Two readings
        // while waiting, or a single one with nothing asked, show that the module sends by itself.
        if (readings > (waiting ? 1 : 0)) {
            autoSendSeen_ = true;
        }
        answered = waiting && (fill || refusal);
    } else if (isOtherRead(code) && (waiting || lateReply_)) {
        // Candidates are pooled over all the fetches of one request, since the module's own frame
        // may arrive before or after the real reply; they are weighed together, not first come
        // first served.
        std::vector<Candidate> fresh;
        for (std::size_t i = 0; i < changes.size(); ++i) {
            if (changes[i].answers && changes[i].kind != ReplyChange::Kind::ShowException) {
                fresh.push_back({signedWordOf(frames[i]), frames[i]});
            }
        }
        std::vector<Candidate>& seen = candidates_;
        if (!waiting) {
            seen.clear();  // a late reply: this fetch alone
        }
        seen.insert(seen.end(), fresh.begin(), fresh.end());
        // A refusal settles the read without weighing the values: the exception is shown and no
        // candidate is filled in.
        if (refusal) {
            answered = waiting || lateReply_;
        } else {
            std::vector<std::int32_t> values;
            values.reserve(seen.size());
            for (const Candidate& c : seen) {
                values.push_back(c.value);
            }
            // Bytes that failed their check may have been another frame of the same form.
            spoilt_ = spoilt_ || (waiting && failedBytes);
            // spoilt_ lasts for the whole request but is set only while waiting, so the last term
            // matters for a late reply, where failed bytes beside a fresh frame call for the same
            // caution.
            const bool cautious = autoSendSeen_ || spoilt_ || (failedBytes && !fresh.empty());
            replypick::Pick p = replypick::pick(values, temperatureWord_, cautious, windowOver);
            // The second try brought the same lone value as the first: it is the reply.
            if (p.kind != replypick::Kind::Answer && waiting && windowOver &&
                inFlight_->tries > 0 && values.size() == 1 && suspect_ == values[0]) {
                p = {replypick::Kind::Answer, 0};
            }
            if (p.kind == replypick::Kind::Answer) {
                // Decoded again from the stored frame, because the chosen candidate may have come
                // in an earlier fetch and then has no entry in changes.
                fill = decodeReply(code, seen[p.index].frame, station, locale);
                answered = true;
                // Once the reply is known, the remaining candidates must be the module's own
                // frames, and the last of them leaves its temperature word for later comparisons.
                for (std::size_t i = 0; i < seen.size(); ++i) {
                    if (i != p.index) {
                        noteAutoSend(seen[i].frame);
                    }
                }
            } else if (p.kind == replypick::Kind::Ambiguous && waiting) {
                ambiguous = true;
            } else if (!waiting) {
                for (const Candidate& c : fresh) {
                    noteAutoSend(c.frame);
                }
            }
        }
        if (!waiting) {
            seen.clear();
        }
    } else {
        // Writes, resets and frames that no read is waiting for end up here; nothing has to be
        // told apart, so each frame is judged alone.
        for (std::size_t i = 0; i < changes.size(); ++i) {
            if (changes[i].kind == ReplyChange::Kind::ShowResetBox && changes[i].answers) {
                fill = changes[i];
            }
            if (isWrite && frames[i] == sentFrame) {
                answered = true;
            }
            if (!changes[i].answers) {
                noteAutoSend(frames[i]);  // a read reply nobody asked for
            }
        }
        answered = answered || (isWrite && (fill || refusal));
    }

    QString shown;
    if (fill) {
        applyChange(*fill, &shown);
    }
    std::optional<Request> ended;
    if (answered) {
        // A temperature code stays pending after its answer, so further temperature frames keep
        // updating the display.
        if (isOtherRead(code)) {
            // Answered once: later frames are only logged.
            PendingCmd = pending::Nothing;
        }
        lateReply_ = false;
        // Filling the control raises signals whose handlers may have dropped the request, so it is
        // tested again before being moved out.
        if (waiting && inFlight_) {
            ended = endRequest();
        }
    }

    // Boxes last, from locals: their nested loops may handle further replies meanwhile, and
    // nothing is sent before this reply's log lines.
    ++holding_;
    const QPointer<frmMain> self(this);
    if (fill && fill->kind == ReplyChange::Kind::ShowResetBox) {
        deps_.boxes->show(QStringLiteral("复位成功"), MsgIcon::None);
        if (!self) {
            return;  // the window went away while the box was open
        }
    }
    if (refusal) {
        QString text = refusal->text;
        // This one exception after a communication reset gets an added hint to press the restart
        // button first.
        if (code == pending::ResetComm && refusalCode == kBusyException) {
            text += QStringLiteral("（请先按 重启模块）");
        }
        deps_.boxes->show(text, MsgIcon::Warning, QStringLiteral("警告"));
        if (!self) {
            return;
        }
    }
    for (const ByteArray& f : frames) {
        logReceived(f);
    }
    // Lowered only when the window still exists; the early returns above leave without touching
    // its members.
    --holding_;

    if (ended) {
        finishRequest(std::move(*ended), {true, shown});
        return;
    }
    // Nothing was waiting, or the request was dropped during a box; either way the queue, held
    // back until now, may move on.
    if (!waiting || !inFlight_) {
        sendNext();
        return;
    }
    if (ambiguous) {
        // Read before endRequest, which clears the candidates. Only a lone value can be confirmed
        // by a second try: if the first brought just 300 and the second brings just 300 again, it
        // is accepted.
        const std::optional<std::int32_t> lone =
            candidates_.size() == 1 ? std::optional<std::int32_t>(candidates_[0].value)
                                    : std::nullopt;
        Request r = endRequest();
        if (r.tries == 0) {
            // Read once more: the press is not lost.
            suspect_ = lone;
            // The count limits the repeat to one and tells startRequest to keep suspect_. The
            // retry is started directly, ahead of anything queued.
            ++r.tries;
            startRequest(std::move(r));
            return;
        }
        // After a second undecided try later frames are only logged, as none of them could be
        // trusted to be the reply.
        PendingCmd = pending::Nothing;
        say(QStringLiteral("无法区分应答与模块自动发送的数据：未填入"),
            QStringLiteral("The reply could not be told from the module's own frames: nothing "
                           "filled"));
        finishRequest(std::move(r), {});
        return;
    }
    if (windowOver) {
        Request r = endRequest();
        // PendingCmd is left as it is and this flag set, so an answer that comes after the window
        // can still fill the control until the next request starts.
        lateReply_ = true;
        say(QStringLiteral("无应答：请检查串口、波特率、校验位、停止位和站地址"),
            QStringLiteral("No reply: check the port, baud rate, parity, stop bits and station "
                           "address"));
        finishRequest(std::move(r), {});
    }
}

// Writes the text to shown only when a text box really took it; the caller passes it on as the
// outcome's text.
void frmMain::applyChange(const ReplyChange& change, QString* shown) {
    const QByteArray control = change.control.toLatin1();
    switch (change.kind) {
        case ReplyChange::Kind::SetText:
            if (auto* box = ctl<QLineEdit>(control.constData())) {
                box->setText(change.text);
                *shown = change.text;
                if (change.control == QLatin1String("TESDATA")) {
                    updateResistanceTip();
                } else if (change.control == QLatin1String("TC")) {
                    emit temperatureShown(change.text);
                } else if (change.control == QLatin1String("tadjust")) {
                    emit offsetShown(change.text);
                }
            }
            break;
        case ReplyChange::Kind::ChooseEntry:
            if (auto* list = ctl<QComboBox>(control.constData());
                list != nullptr && change.index < list->count()) {
                // Any negative index clears the selection, while one past the end was ruled out
                // above: in a list of 4 entries, index 4 changes nothing.
                list->setCurrentIndex(change.index < 0 ? -1 : change.index);
                if (change.control == QLatin1String("bt")) {
                    applyBtRule();
                }
            }
            break;
        case ReplyChange::Kind::SetColour:
            if (auto* shape = ctl<OvalShape>(control.constData())) {
                shape->setFillColor(change.colour);
            }
            break;
        case ReplyChange::Kind::ShowResetBox:
        case ReplyChange::Kind::ShowException:
        case ReplyChange::Kind::Nothing:
            break;
    }
}

void frmMain::updateResistanceTip() {
    auto* box = ctl<QLineEdit>("TESDATA");
    const auto* sensor = ctl<QComboBox>("sensor_type");
    if (box == nullptr || sensor == nullptr) {
        return;
    }
    // The box keeps the register's raw number; what it means depends on the sensor type.
    QString tip = QStringLiteral("热电偶冷端温度");
    bool ok = false;
    // Text that is not a whole number up to 65535 leaves only the heading in the tip.
    const uint raw = box->text().trimmed().toUInt(&ok);
    if (ok && raw <= 0xFFFF) {
        const int index = sensor->currentIndex();
        if (index < 0) {
            tip += QStringLiteral("\n传感器类型未选择：原始值 %1").arg(raw);
        } else {
            std::uint8_t code = 0;
            ListIndex_to_type(static_cast<std::uint8_t>(index), code);
            const QString type = sensor->itemText(index);
            const auto word = static_cast<std::uint16_t>(raw);
            // The same word scales by sensor. For types other than platinum it is signed tenths of
            // a degree: 235 is 23.5 °C, 65526 is -1.0 °C. For platinum it is unsigned ohms, in
            // tenths for Pt1000 and hundredths otherwise: 10000 is 1000.0 Ω or 100.00 Ω. The
            // open-sensor word is checked before scaling, or it would be shown as a resistance.
            if (!mod::sensor::isPlatinum(code)) {
                tip += QStringLiteral("\n按 %1：冷端温度 %2 °C")
                           .arg(type,
                                QLocale().toString(static_cast<std::int16_t>(word) / 10.0, 'f', 1));
            } else if (word == mod::OpenSensor) {
                tip += QStringLiteral("\n按 %1：传感器开路").arg(type);
            } else {
                const bool tenths = code == mod::sensor::Pt1000;
                tip += QStringLiteral("\n按 %1：%2 Ω")
                           .arg(type, QLocale().toString(word / (tenths ? 10.0 : 100.0), 'f',
                                                         tenths ? 1 : 2));
            }
        }
    }
    box->setToolTip(tip);
}

void frmMain::logReceived(const ByteArray& frame) {
    if (AllowMonitor) {
        AddMonitorLine(QStringLiteral("接收: \r\n") + QString::fromStdString(GetHEXString(frame)));
    }
}
