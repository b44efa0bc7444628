// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/types.h"
#include "sim/faults.h"
#include "sim/framesplitter.h"
#include "sim/virtualmodule.h"

class QSocketNotifier;

// One entry of the host's traffic log.
struct SimTraffic {
    enum class Kind { Received, Sent, Note };
    Kind kind = Kind::Note;
    std::int64_t ms = 0;  // the host's clock (PtyHost::nowMs)
    ByteArray bytes;
    std::string note;
};
// "RX 01 03 00 00 00 01 84 0A  read 0x0000", "TX ...", "-- note"; no time stamp.
std::string formatTraffic(const SimTraffic& t);

// Puts a VirtualModule on a serial device node: a new pseudo-terminal pair (the tool opens
// devicePath()), or an existing serial device (one end of a real adapter pair).
//
// On a pseudo-terminal the host keeps the slave end open itself: the master then never sees a
// hang-up when the tool closes the port, and the host can read the line settings the tool set.
// The module answers only while they equal its own. Between tools the slave rests at 50 Bd,
// which matches no setting of the module; a tool that closes the port restores that, so nothing
// piles up for the next one.
//
// Everything runs on the thread of the host's event loop; there is no worker thread.
class PtyHost : public QObject {
    Q_OBJECT
  public:
    explicit PtyHost(const ModuleConfig& config = {}, QObject* parent = nullptr);
    ~PtyHost() override;

    // Creates the pseudo-terminal pair and powers the module up. False, with errorString(),
    // when the system gives none.
    bool openPty();
    // Serves an existing serial device, set to the module's own line settings (a restart or
    // reset that changes them sets the device again); no line timing of its own.
    bool openDevice(const QString& path);
    // Closes the line; on a pseudo-terminal the tool's end then reads as hung up.
    void close();
    bool isOpen() const { return fd_ >= 0; }
    // The device the tool opens: the pseudo-terminal's slave, or the served device.
    QString devicePath() const { return path_; }
    QString errorString() const { return error_; }

    VirtualModule& module() { return module_; }
    const VirtualModule& module() const { return module_; }
    // More modules on the same line, as on a multi-drop bus. Each answers its own station; a
    // request to station 0 gets all of them at once, and replies sent together collide into
    // garbage. Faults and auto-send are the first module's only.
    void addModule(const ModuleConfig& config);
    const std::vector<VirtualModule>& moreModules() const { return more_; }
    // Another module takes the first one's place, powered up: one unplugged, the next plugged in.
    void replaceModule(const ModuleConfig& config);

    const Faults& faults() const { return faults_; }
    void setFaults(const Faults& faults);
    // Replies wait for their time on a real line at the module's rate (on by default).
    bool lineTiming() const { return lineTiming_; }
    void setLineTiming(bool on) { lineTiming_ = on; }
    // Seeds the noise, so a run can be repeated.
    void setSeed(std::uint32_t seed) { rng_.seed(seed); }

    // Power off and on: pending register settings take effect and the reset window opens again.
    void powerCycle();

    // Milliseconds since the host was made; the time stamps of traffic().
    std::int64_t nowMs() const { return clock_.elapsed(); }
    // What the tool has set on the pseudo-terminal, as the module sees it; none on a served
    // device or when closed. A pseudo-terminal keeps neither the parity-enable bit nor the
    // character size: data bits read 8, and a tool that set neither PARODD nor INPCK counts as
    // at the module's parity unless that is Odd (see readTtyLine).
    std::optional<SimLineSettings> toolLine() const;

    static constexpr std::uint32_t kParkedBaud = 50;

  signals:
    // Every frame received and sent, and why a frame got no answer. Direct, synchronous: a
    // listener must not destroy the host from here (deleteLater is fine).
    void traffic(const SimTraffic& event);
    // The served device failed (an adapter pulled out); the host has closed it.
    void lineLost(const QString& why);

  private:
    // Watches the line and powers the module up; true.
    bool startServing();
    struct Pending {
        std::int64_t due;
        std::uint64_t seq;
        ByteArray bytes;
        SimLineSettings line;  // the module's UART when it was sent
        bool checkLine;        // noise crosses any line setting; frames only the matching one
        bool reconfigure;      // the module's UART changes once this has gone out
        std::string note;
        bool quiet = false;   // the first bytes of a frame: logged with the rest
        ByteArray logPrefix;  // those first bytes, shown before these
    };

    void onReadable();
    void onGap();
    void onOutTimer();
    void onAutoSend();
    void onNoise();
    void handleFrame(const ByteArray& frame);
    void enqueue(const std::vector<Burst>& bursts, std::int64_t from, const SimLineSettings& line,
                 bool reconfigure, const std::string& note);
    void send(const Pending& p);
    void armOut();
    void armAutoSend();
    void armNoise();
    void applyDeviceLine();
    bool toolPresent() const;
    std::optional<SimLineSettings> toolLineFor(const SimLineSettings& own) const;
    int gapMs() const;
    void log(SimTraffic::Kind kind, const ByteArray& bytes, std::string note);
    bool fail(const QString& what);

    VirtualModule module_;
    std::vector<VirtualModule> more_;
    Faults faults_;
    bool lineTiming_ = true;
    std::mt19937 rng_{0x7E60};
    QElapsedTimer clock_;

    int fd_ = -1;       // master of the pair, or the served device
    int slaveFd_ = -1;  // kept open on a pseudo-terminal
    bool pty_ = false;
    QString path_;
    QString error_;
    std::unique_ptr<QSocketNotifier> notifier_;

    FrameSplitter splitter_;
    std::vector<Pending> out_;     // in order of due time
    std::int64_t lineFreeAt_ = 0;  // when the last byte queued so far is delivered
    std::uint64_t seq_ = 0;
    QTimer gapTimer_;
    QTimer outTimer_;
    QTimer autoTimer_;
    QTimer noiseTimer_;
};
