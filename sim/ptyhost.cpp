// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/ptyhost.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "protocol/codec.h"
#include "sim/ttyline.h"

// Bytes read from the line are cut into frames, each frame is put to the module and to any further
// modules on the bus, and the answers go into a time-ordered queue that a timer drains back onto
// the line. onReadable() and onGap() feed handleFrame(), enqueue() sorts the planned bursts into
// out_, and onOutTimer() passes them to send(). Auto-send frames use the same queue, and noise
// joins it while a frame is going out. The timers are single-shot, so code that changes the queue,
// the auto-send registers or the noise interval has to arm them again. A failing device can close
// the host in the middle of a call, hence the isOpen() tests after such calls.
std::string formatTraffic(const SimTraffic& t) {
    std::string s = t.kind == SimTraffic::Kind::Received ? "RX"
                    : t.kind == SimTraffic::Kind::Sent   ? "TX"
                                                         : "--";
    if (!t.bytes.empty()) {
        s += " " + GetHEXString(t.bytes);
    }
    if (!t.note.empty()) {
        s += (t.bytes.empty() ? " " : "  ") + t.note;
    }
    return s;
}

// The module is created at time 0, which is where clock_ starts, so its times and nowMs() share
// one scale. Precise timers are asked for because Qt's default coarse ones may be off by about 5
// percent, too much for gaps and bursts of a few milliseconds.
PtyHost::PtyHost(const ModuleConfig& config, QObject* parent)
    : QObject(parent), module_(config, 0) {
    clock_.start();
    for (QTimer* t : {&gapTimer_, &outTimer_, &autoTimer_, &noiseTimer_}) {
        t->setSingleShot(true);
        t->setTimerType(Qt::PreciseTimer);
    }
    connect(&gapTimer_, &QTimer::timeout, this, &PtyHost::onGap);
    connect(&outTimer_, &QTimer::timeout, this, &PtyHost::onOutTimer);
    connect(&autoTimer_, &QTimer::timeout, this, &PtyHost::onAutoSend);
    connect(&noiseTimer_, &QTimer::timeout, this, &PtyHost::onNoise);
}

PtyHost::~PtyHost() {
    close();
}

// Callers must leave errno as the failed call set it. The message is built before close(), whose
// own system calls could overwrite errno; close() leaves error_ alone, so the text survives for
// errorString().
bool PtyHost::fail(const QString& what) {
    error_ = what + ": " + QString::fromLocal8Bit(std::strerror(errno));
    close();
    return false;
}

bool PtyHost::openPty() {
    close();
    fd_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) {
        return fail(QStringLiteral("posix_openpt"));
    }
    char name[128] = {};
    if (grantpt(fd_) != 0 || unlockpt(fd_) != 0 || ptsname_r(fd_, name, sizeof name) != 0) {
        return fail(QStringLiteral("pseudo-terminal"));
    }
    slaveFd_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (slaveFd_ < 0) {
        return fail(QString::fromLocal8Bit(name));
    }
    // The slave is parked before its name is published in path_, so toolPresent() reads 50 Bd as
    // "nobody there" until a tool sets a rate of its own.
    SimLineSettings parked;
    parked.baud = kParkedBaud;
    if (!setTtyLine(slaveFd_, parked)) {
        return fail(QStringLiteral("setting the slave raw"));
    }
    // onReadable() reads until the system reports EAGAIN; with a blocking master that last read
    // would hang the event loop. The flags already set are read first and kept.
    if (fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK) != 0) {
        return fail(QStringLiteral("fcntl"));
    }
    pty_ = true;
    path_ = QString::fromLocal8Bit(name);
    return startServing();
}

bool PtyHost::openDevice(const QString& path) {
    close();
    fd_ = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
        return fail(path);
    }
    if (!isatty(fd_)) {
        // fail() takes its text from errno, so the reason is set explicitly here.
        errno = ENOTTY;
        return fail(path);
    }
    if (!setTtyLine(fd_, module_.activeLine())) {
        return fail(path);
    }
    pty_ = false;
    path_ = path;
    return startServing();
}

// Both open functions end here, with fd_ open and pty_ and path_ already set, because powerCycle()
// goes on to applyDeviceLine(), which depends on them.
bool PtyHost::startServing() {
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &PtyHost::onReadable);
    error_.clear();
    powerCycle();
    armNoise();
    return true;
}

// Can be called at any time, also when nothing is open: the descriptors are tested and set back to
// -1. The notifier goes before the descriptor it watches. Queued replies and a half-received frame
// are thrown away, so a later open starts with neither.
void PtyHost::close() {
    gapTimer_.stop();
    outTimer_.stop();
    autoTimer_.stop();
    noiseTimer_.stop();
    out_.clear();
    splitter_.flush();
    notifier_.reset();
    if (slaveFd_ >= 0) {
        ::close(slaveFd_);
        slaveFd_ = -1;
    }
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    path_.clear();
}

void PtyHost::setFaults(const Faults& faults) {
    // The noise timer is restarted only for a new interval; otherwise each unrelated fault command
    // would begin the wait for the next noise afresh.
    const bool noiseChanged = faults.noiseEveryMs != faults_.noiseEveryMs;
    faults_ = faults;
    if (noiseChanged) {
        armNoise();
    }
}

// Replies still queued die with the power. The line settings and the auto-send schedule are read
// from the module again afterwards, since the restart may have changed both.
void PtyHost::powerCycle() {
    out_.clear();
    outTimer_.stop();
    module_.powerCycle(nowMs());
    for (auto& m : more_) {
        m.powerCycle(nowMs());
    }
    applyDeviceLine();
    armAutoSend();
}

void PtyHost::addModule(const ModuleConfig& config) {
    more_.emplace_back(config, nowMs());
}

// The new module starts its life at the present time. Faults and the modules in more_ stay as they
// are; only the first place on the line changes hands.
void PtyHost::replaceModule(const ModuleConfig& config) {
    out_.clear();
    outTimer_.stop();
    module_ = VirtualModule(config, nowMs());
    applyDeviceLine();
    armAutoSend();
}

std::optional<SimLineSettings> PtyHost::toolLine() const {
    return toolLineFor(module_.activeLine());
}

// The settings are read through the slave end, which the host holds open itself. own is the
// setting to compare with: if parity cannot be told, a module at Even gets Even back and matches,
// while for a module at Odd the value read stands.
std::optional<SimLineSettings> PtyHost::toolLineFor(const SimLineSettings& own) const {
    if (!pty_ || slaveFd_ < 0) {
        return std::nullopt;
    }
    const auto t = readTtyLine(slaveFd_);
    if (!t) {
        return std::nullopt;
    }
    SimLineSettings line = t->line;
    // The pseudo-terminal cannot tell None from Even here: give the module the benefit of it.
    if (!t->parityKnown && own.parity != SimParity::Odd) {
        line.parity = own.parity;
    }
    return line;
}

bool PtyHost::toolPresent() const {
    if (!isOpen()) {
        return false;
    }
    // A served device gives no sign of who is at the far end, so it counts as having a tool
    // whenever it is open.
    if (!pty_) {
        return true;
    }
    const auto line = toolLine();
    return line && line->baud != kParkedBaud;
}

void PtyHost::applyDeviceLine() {
    if (pty_ || fd_ < 0) {
        return;
    }
    if (!setTtyLine(fd_, module_.activeLine())) {
        // The text is put together before close(), which clears path_ and may change errno.
        // lineLost goes out last, so its listeners find the host already closed.
        const QString why =
            QStringLiteral("cannot set %1 to %2: %3")
                .arg(path_, QString::fromStdString(describeLine(module_.activeLine())),
                     QString::fromLocal8Bit(std::strerror(errno)));
        log(SimTraffic::Kind::Note, {}, why.toStdString());
        close();
        emit lineLost(why);
    }
}

int PtyHost::gapMs() const {
    // 3.5 characters of silence end a frame; a few ms at least, as the event loop is not exact.
    const SimLineSettings line = module_.activeLine();
    // With 10 bits per character, 9600 Bd gives 3.65 ms, rounded up to 4 and raised to the minimum
    // of 10; 300 Bd gives 116.7 ms, so 117.
    const double ms = 3.5 * bitsPerChar(line) * 1000.0 / line.baud;
    return std::max(10, static_cast<int>(std::ceil(ms)));
}

void PtyHost::log(SimTraffic::Kind kind, const ByteArray& bytes, std::string note) {
    SimTraffic t;
    t.kind = kind;
    t.ms = nowMs();
    t.bytes = bytes;
    t.note = std::move(note);
    emit traffic(t);
}

void PtyHost::onReadable() {
    std::uint8_t buf[512];
    for (;;) {
        const ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n > 0) {
            for (const auto& frame : splitter_.feed(ByteArray(buf, buf + n))) {
                handleFrame(frame);
                // Handling a frame can close the line, if the device refuses new settings. fd_ is
                // then -1 and the frames left over have no line to be answered on.
                if (!isOpen()) {
                    return;
                }
            }
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        }
        // End of file or an error: only a served device does this (the slave is ours).
        const QString why = QStringLiteral("%1: %2").arg(
            path_,
            n == 0 ? QStringLiteral("end of file") : QString::fromLocal8Bit(std::strerror(errno)));
        log(SimTraffic::Kind::Note, {}, "line lost: " + why.toStdString());
        close();
        emit lineLost(why);
        return;
    }
    // An unfinished frame is given the gap time to go on. Each arrival of further bytes starts the
    // wait anew, so onGap() runs only after real silence.
    if (splitter_.pending()) {
        gapTimer_.start(gapMs());
    } else {
        gapTimer_.stop();
    }
}

// What is left after the silence is handled as a frame even though the splitter did not find it
// complete, so that it shows up in the log with the module's note.
void PtyHost::onGap() {
    const ByteArray frame = splitter_.flush();
    if (!frame.empty()) {
        handleFrame(frame);
    }
}

void PtyHost::handleFrame(const ByteArray& frame) {
    const std::int64_t now = nowMs();
    log(SimTraffic::Kind::Received, frame, {});
    // On a served device a wrong setting garbles the bytes by itself; on a pseudo-terminal the
    // module looks at what the tool set.
    SimLineSettings tool = module_.activeLine();
    if (pty_) {
        // If the tool's settings cannot be read, a rate of 0 stands in for them, which no working
        // line uses.
        SimLineSettings unreadable;
        unreadable.baud = 0;
        tool = toolLine().value_or(unreadable);
    }
    ModuleAnswer a;
    // An 8-byte frame with function 06 is a single register write, its register number in bytes 2
    // and 3, high byte first: 01 06 00 04 ... names 0x0004. A copy of the module answers it, so
    // the tool gets the usual reply while module_ keeps its old state.
    const bool stuck = faults_.stuckRegister >= 0 && frame.size() == 8 && frame[1] == 0x06 &&
                       ((frame[2] << 8) | frame[3]) == faults_.stuckRegister;
    if (stuck) {
        VirtualModule forgets = module_;
        a = forgets.handle(frame, tool, now);
        a.note += " (stuck register: not stored)";
    } else {
        a = module_.handle(frame, tool, now);
    }
    for (auto& m : more_) {
        ModuleAnswer b = m.handle(frame, tool, now);
        if (b.reply.empty()) {
            continue;
        }
        b.lineChanges = false;  // the served device follows the first module only
        if (a.reply.empty()) {
            a = std::move(b);
            continue;
        }
        // Two drivers on the line at once: a zero bit of either wins.
        a.reply.resize(std::max(a.reply.size(), b.reply.size()), 0xFF);
        for (std::size_t i = 0; i < b.reply.size(); ++i) {
            a.reply[i] &= b.reply[i];
        }
        a.note += "; collides with station " + std::to_string(m.activeAddress());
    }
    if (a.reply.empty()) {
        log(SimTraffic::Kind::Note, {}, a.note);
    } else {
        const auto bursts =
            planReply(a.reply, frame.size(), a.sentAt, faults_, lineTiming_ && pty_, rng_);
        if (bursts.empty()) {
            log(SimTraffic::Kind::Note, {}, a.note + " (not answered: no-reply fault)");
        }
        std::string note = a.note;
        for (const auto& [on, what] : {std::pair{faults_.badCrc, " (bad-crc fault)"},
                                       std::pair{faults_.noiseBefore, " (noise before it)"},
                                       std::pair{faults_.delayMs > 0, " (delayed)"}}) {
            if (on) {
                note += what;
            }
        }
        enqueue(bursts, now, a.sentAt, a.lineChanges, note);
        // Normally the last burst carries the change of settings. With no burst to carry it, the
        // module has changed all the same and the device must follow now.
        if (a.lineChanges && bursts.empty()) {
            applyDeviceLine();
        }
        if (faults_.followMs > 0 && !bursts.empty() && !a.lineChanges) {
            // The copy leaves once the reply has crossed and the pause has passed.
            Faults f = faults_;
            f.noReply = false;
            f.delayMs = 0;
            f.splitGapMs = -1;
            // The pause is drawn between one and three times the setting: follow 20 gives 20 to 60
            // ms, counted from the last burst of the reply. No copy follows a reply that changes
            // the line settings.
            const std::int64_t pause = std::uniform_int_distribution<std::int64_t>(
                faults_.followMs, 3 * static_cast<std::int64_t>(faults_.followMs))(rng_);
            const auto copy = planReply(a.reply, 0, a.sentAt, f, lineTiming_ && pty_, rng_);
            std::vector<Burst> later = copy;
            for (Burst& b : later) {
                b.atMs += bursts.back().atMs + pause;
            }
            enqueue(later, now, a.sentAt, false, "the reply once more (follow fault)");
        }
    }
    // The frame may have written the auto-send registers, so the timer is set from the module's
    // new state.
    armAutoSend();
}

// Bursts arrive with times relative to from. A continued burst is the beginning of a frame part:
// it is sent on its own but logged together with the burst that completes the part, and does not
// count as a part itself.
void PtyHost::enqueue(const std::vector<Burst>& bursts, std::int64_t from,
                      const SimLineSettings& line, bool reconfigure, const std::string& note) {
    std::size_t parts = 0;
    for (const auto& b : bursts) {
        parts += b.continued ? 0 : 1;
    }
    if (bursts.empty()) {
        return;
    }
    // The module has one transmitter: a frame due while another is going out follows it.
    const std::int64_t firstByte = from + bursts.front().atMs;
    const std::int64_t earliest = out_.empty() ? firstByte : lineFreeAt_ + lineTimeMs(1, line);
    // The whole frame moves by one amount, so the spacing inside it stays. With from 1000, a first
    // burst at 5, the line free at 1020 and 2 ms per character, the earliest start is 1022 and
    // from becomes 1017.
    from += std::max<std::int64_t>(0, earliest - firstByte);
    lineFreeAt_ = std::max(lineFreeAt_, from + bursts.back().atMs);
    ByteArray carried;  // bytes of continued bursts, shown with the one that ends the frame
    std::size_t part = 0;
    for (std::size_t i = 0; i < bursts.size(); ++i) {
        const bool last = i + 1 == bursts.size();
        const bool continued = bursts[i].continued;
        part += continued ? 0 : 1;
        Pending p{from + bursts[i].atMs,
                  seq_++,
                  bursts[i].bytes,
                  line,
                  true,
                  reconfigure && last,
                  parts > 1 ? note + " (part " + std::to_string(part) + ")" : note,
                  continued,
                  {}};
        if (continued) {
            carried.insert(carried.end(), bursts[i].bytes.begin(), bursts[i].bytes.end());
        } else {
            p.logPrefix = std::move(carried);
            // After the move the contents of carried are unspecified; clearing makes it empty for
            // the next part.
            carried.clear();
        }
        // Sorted by due time, then by sequence number, so bursts due in the same millisecond leave
        // in the order they were queued.
        const auto at =
            std::upper_bound(out_.begin(), out_.end(), p, [](const Pending& a, const Pending& b) {
                return a.due < b.due || (a.due == b.due && a.seq < b.seq);
            });
        out_.insert(at, std::move(p));
    }
    armOut();
}

void PtyHost::armOut() {
    if (out_.empty()) {
        outTimer_.stop();
        return;
    }
    const std::int64_t wait = std::max<std::int64_t>(0, out_.front().due - nowMs());
    // The wait is capped to fit the timer's int, at about 12 days. Waking too early does no harm:
    // onOutTimer() finds nothing due and arms again.
    outTimer_.start(static_cast<int>(std::min<std::int64_t>(wait, 1 << 30)));
}

void PtyHost::onOutTimer() {
    while (!out_.empty() && out_.front().due <= nowMs()) {
        const Pending p = std::move(out_.front());
        // Taken off the queue before it is sent, because send() can end in close(), which empties
        // out_.
        out_.erase(out_.begin());
        send(p);
        if (!isOpen()) {
            return;
        }
    }
    armOut();
}

void PtyHost::send(const Pending& p) {
    // Checked again at delivery, as the tool may have changed its settings since the request. The
    // comparison is with the settings the burst was sent at, which a restart may have replaced in
    // the module by now. A quiet burst is dropped without a word; its bytes appear with the burst
    // that ends the part.
    if (pty_ && p.checkLine) {
        const auto tool = toolLineFor(p.line);
        if (!tool || !(*tool == p.line)) {
            if (p.quiet) {
                return;
            }
            ByteArray shown = p.logPrefix;
            shown.insert(shown.end(), p.bytes.begin(), p.bytes.end());
            log(SimTraffic::Kind::Note, shown,
                "not delivered: the tool is now at " + (tool ? describeLine(*tool) : "?") +
                    ", the module sends at " + describeLine(p.line));
            return;
        }
    }
    std::size_t done = 0;
    while (done < p.bytes.size()) {
        // A write may take part of the bytes, so it is repeated from where it stopped. The log
        // below shows just the bytes that were taken.
        const ssize_t n = ::write(fd_, p.bytes.data() + done, p.bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;  // the tool does not read: a real line would drop the bytes as well
        }
    }
    if (!p.quiet) {
        ByteArray shown = p.logPrefix;
        shown.insert(shown.end(), p.bytes.begin(),
                     p.bytes.begin() + static_cast<std::ptrdiff_t>(done));
        log(SimTraffic::Kind::Sent, shown,
            done == p.bytes.size() ? p.note : p.note + " (output full, rest dropped)");
    }
    if (p.reconfigure && !pty_) {
        // The echo has to leave at the old settings, so this waits, blocking the event loop, until
        // the device has sent everything before it is switched.
        tcdrain(fd_);
        applyDeviceLine();
    }
}

void PtyHost::armAutoSend() {
    const auto next = module_.nextAutoSendMs();
    if (!next || !isOpen()) {
        autoTimer_.stop();
        return;
    }
    const std::int64_t wait = std::max<std::int64_t>(0, *next - nowMs());
    autoTimer_.start(static_cast<int>(std::min<std::int64_t>(wait, 1 << 30)));
}

void PtyHost::onAutoSend() {
    const std::int64_t now = nowMs();
    // The frame is taken from the module even when no tool is there; it is then dropped, and the
    // schedule moves on without piling up frames.
    if (const auto frame = module_.takeAutoSend(now)) {
        if (toolPresent()) {
            // Unasked: the faults of the line apply, those of answering do not.
            Faults f = faults_;
            f.noReply = false;
            f.delayMs = 0;
            const auto bursts =
                planReply(*frame, 0, module_.activeLine(), f, lineTiming_ && pty_, rng_);
            enqueue(bursts, now, module_.activeLine(), false, "auto-send");
        }
    }
    armAutoSend();
}

void PtyHost::armNoise() {
    if (faults_.noiseEveryMs <= 0 || !isOpen()) {
        noiseTimer_.stop();
        return;
    }
    // A new random gap is drawn for every burst, so the noise keeps no fixed rhythm.
    noiseTimer_.start(static_cast<int>(nextNoiseGapMs(faults_.noiseEveryMs, rng_)));
}

void PtyHost::onNoise() {
    if (toolPresent()) {
        // Stray bytes between the module's frames: one going out is spoilt by the bad-crc
        // fault, not here.
        const std::int64_t now = nowMs();
        // While a frame is going out the noise is put 1 ms behind its last burst; on a free line
        // it is sent at once, without the queue. It passes no settings check, so it reaches a tool
        // at any rate.
        const bool busy = !out_.empty() && lineFreeAt_ >= now;
        Pending p{busy ? lineFreeAt_ + 1 : now,
                  seq_++,
                  noiseBytes(noiseBurstSize(rng_), rng_),
                  module_.activeLine(),
                  false,
                  false,
                  "noise",
                  false,
                  {}};
        if (busy) {
            const auto at = std::upper_bound(
                out_.begin(), out_.end(), p, [](const Pending& a, const Pending& b) {
                    return a.due < b.due || (a.due == b.due && a.seq < b.seq);
                });
            out_.insert(at, std::move(p));
            armOut();
        } else {
            send(p);
        }
    }
    armNoise();
}
