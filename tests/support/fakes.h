// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/eventyield.h"
#include "platform/messageboxes.h"
#include "platform/settingsstore.h"
#include "platform/shellopen.h"
#include "platform/tickcounter.h"
#include "platform/timer.h"
#include "platform/types.h"
#include "serial/seriallib.h"
#include "tests/support/fake_clock.h"

// A timer that ticks only when a test says so.
class FakeTimer final : public MessageTimer {
    Q_OBJECT
  public:
    using MessageTimer::MessageTimer;
    bool enabled() const override { return enabled_; }
    void setEnabled(bool on) override {
        // Only the change from off to on counts as a start; enabling a running timer leaves starts
        // alone.
        if (on && !enabled_) {
            ++starts;
        }
        enabled_ = on;
    }
    int interval() const override { return interval_; }
    void setInterval(int ms) override {
        interval_ = ms;
        // Setting the interval of a running timer restarts its countdown, even when the value is
        // the same.
        if (enabled_) {
            ++starts;
        }
    }
    // A tick as the message loop would deliver it: only while on, at an interval above 0.
    bool fire() {
        if (!enabled_ || interval_ <= 0) {
            return false;
        }
        // The timer stays enabled after a tick, so it can fire again until something turns it off.
        emit tick();
        return true;
    }
    int starts = 0;  // how often the countdown was (re)started

  private:
    bool enabled_ = false;
    int interval_ = 0;
};

// Every timer a window makes, in order of making.
struct FakeTimerFactory {
    // Plain pointers that this struct never deletes; don't use one after its timer is destroyed.
    std::vector<FakeTimer*> made;
    TimerFactory factory() {
        // Captures this, so the struct must stay alive and in place as long as the returned
        // factory may be called.
        return [this](QObject* parent) -> MessageTimer* {
            auto* t = new FakeTimer(parent);
            made.push_back(t);
            return t;
        };
    }
};

// A yield that runs whatever the test put into it.
class FakeYield final : public EventYield {
  public:
    void yield() override {
        // Counted before the callback, so onYield already sees its own yield in count.
        ++count;
        if (onYield) {
            onYield();
        }
    }
    std::function<void()> onYield;
    int count = 0;
};

// Records message boxes instead of showing them. Each box is stored before whileOpen runs, so code
// called from there can already inspect it.
class RecordingBoxes final : public MessageBoxes {
  public:
    struct Box {
        QString text;
        MsgIcon icon;
        QString title;
    };
    void show(const QString& text, MsgIcon icon, const QString& title) override {
        shown.push_back({text, icon, title});
        // A real modal box runs a nested event loop; tests may pump events here.
        if (whileOpen) {
            whileOpen();
        }
    }
    // Questions are kept apart from the boxes shown, and answered with `answer`.
    bool confirm(const QString& text, MsgIcon icon, const QString& title) override {
        asked.push_back({text, icon, title});
        if (whileOpen) {
            whileOpen();
        }
        // Read after whileOpen has run, so that callback can still choose the answer.
        return answer;
    }
    std::vector<Box> shown;
    std::vector<Box> asked;
    bool answer = true;
    std::function<void()> whileOpen;
};

// Keeps the arguments of each open request and launches nothing.
class RecordingShell final : public ShellOpener {
  public:
    struct Call {
        QString file, dir;
        int show;
    };
    void open(const QString& file, const QString& dir, int showCode) override {
        calls.push_back({file, dir, showCode});
    }
    std::vector<Call> calls;
};

// Settings held in one flat map under "section/key", so a value set is readable at once, without
// sync().
class MemorySettings final : public SettingsStore {
  public:
    QString value(const QString& section, const QString& key,
                  const QString& defaultValue) const override {
        auto it = values.find(section + "/" + key);
        // The default stands in only for a missing key; a stored empty string is returned as it
        // is.
        return it == values.end() ? defaultValue : it.value();
    }
    void setValue(const QString& section, const QString& key, const QString& v) override {
        values[section + "/" + key] = v;
    }
    QStringList keys(const QString& section) const override {
        QStringList k;
        for (auto it = values.begin(); it != values.end(); ++it) {
            // The slash keeps section "Line" from also matching "Line2/Baud". For "Line/Baud" the
            // name starts at 4 + 1 = 5, giving "Baud". Names come out in the map's sorted order.
            if (it.key().startsWith(section + "/")) {
                k << it.key().mid(section.size() + 1);
            }
        }
        return k;
    }
    // Only counts the calls; there is nothing to write out.
    void sync() override { ++syncs; }
    QMap<QString, QString> values;
    int syncs = 0;
};

// A serial library with programmable ports; records every call as text, e.g.
// "sio_ioctl(1,12,27)".
class FakeSerialLib final : public SerialLib {
  public:
    // State of one port. Closing clears only the open flag, so rx, tx, the line codes and the
    // timeout survive a close and reopen.
    struct Port {
        bool present = true;       // sio_open succeeds
        bool refuseIoctl = false;  // sio_ioctl fails
        std::deque<std::uint8_t> rx;
        ByteArray tx;         // everything written
        int writeLimit = -1;  // at most this many bytes written per call (-1: all)
        bool open = false;
        // Both stay -1 until an sio_ioctl succeeds.
        int baudCode = -1, mode = -1;
        std::int32_t writeTimeout = 0;
        std::int32_t actualRate = -1;  // sio_getbaud override; -1: rate of baudCode
        std::string openError;         // what openError says of it
    };

    std::map<int, Port> ports;
    std::vector<std::string> calls;
    bool recordReads = false;  // sio_read is called every poll; left out of `calls` by default
    int readCalls = 0;
    // Called after every write with the port and the bytes, so a test can answer.
    std::function<void(int, const ByteArray&)> onWrite;

    void addPorts(std::initializer_list<int> numbers) {
        for (int n : numbers) {
            // Indexing creates a default port, present but closed; a port that already exists
            // keeps its state.
            ports[n];
        }
    }
    // Queues bytes for sio_read. The port need not be open, and an unknown number is created here,
    // so input can be laid in before sio_open.
    void feed(int port, const ByteArray& bytes) {
        auto& p = ports[port];
        p.rx.insert(p.rx.end(), bytes.begin(), bytes.end());
    }
    // Counts recorded calls that start with prefix. "sio_write(1" also matches a call on port 12;
    // "sio_write(1," matches port 1 alone.
    int count(const std::string& prefix) const {
        int c = 0;
        for (const auto& s : calls) {
            if (s.rfind(prefix, 0) == 0) {
                ++c;
            }
        }
        return c;
    }

    int sio_open(int port) override {
        log("sio_open", port);
        auto it = ports.find(port);
        // A port that is already open refuses a second open, as an unknown or absent one does.
        if (it == ports.end() || !it->second.present || it->second.open) {
            return -1;
        }
        it->second.open = true;
        return 0;
    }
    int sio_close(int port) override {
        log("sio_close", port);
        auto it = ports.find(port);
        if (it == ports.end() || !it->second.open) {
            return -1;
        }
        it->second.open = false;
        return 0;
    }
    int sio_ioctl(int port, int baud, int mode) override {
        log("sio_ioctl", port, baud, mode);
        Port* p = openPort(port);
        // A refusal leaves the earlier baudCode and mode in place, though the attempt is still
        // logged.
        if (!p || p->refuseIoctl) {
            return -1;
        }
        p->baudCode = baud;
        p->mode = mode;
        return 0;
    }
    int sio_flowctrl(int port, int mode) override {
        log("sio_flowctrl", port, mode);
        // The mode is kept only in the log; the result depends solely on the port being open.
        return openPort(port) ? 0 : -1;
    }
    int sio_DTR(int port, int mode) override {
        log("sio_DTR", port, mode);
        return openPort(port) ? 0 : -1;
    }
    int sio_RTS(int port, int mode) override {
        log("sio_RTS", port, mode);
        return openPort(port) ? 0 : -1;
    }
    std::int32_t sio_getbaud(int port) override;
    int sio_GetWriteTimeouts(int port, std::int32_t& ms) override {
        log("sio_GetWriteTimeouts", port);
        Port* p = openPort(port);
        // ms is set to 0 on failure too, so the caller's old value does not survive.
        ms = p ? p->writeTimeout : 0;
        return p ? 0 : -1;
    }
    int sio_SetWriteTimeouts(int port, std::int32_t ms) override {
        log("sio_SetWriteTimeouts", port, ms);
        Port* p = openPort(port);
        if (!p) {
            return -1;
        }
        p->writeTimeout = ms;
        return 0;
    }
    int sio_write(int port, const std::uint8_t* buf, int len) override {
        // Logs the length asked for, not the length taken: with writeLimit 3, a write of 8 bytes
        // to port 1 logs "sio_write(1,8)" and returns 3.
        log("sio_write", port, len);
        Port* p = openPort(port);
        if (!p) {
            return -1;
        }
        int n = (p->writeLimit >= 0 && p->writeLimit < len) ? p->writeLimit : len;
        ByteArray bytes(buf, buf + n);
        p->tx.insert(p->tx.end(), bytes.begin(), bytes.end());
        // Runs after tx is updated and gets only the accepted bytes. A reply it feeds is there for
        // the next sio_read.
        if (onWrite) {
            onWrite(port, bytes);
        }
        return n;
    }
    int sio_read(int port, std::uint8_t* buf, int len) override {
        ++readCalls;
        if (recordReads) {
            log("sio_read", port, len);
        }
        Port* p = openPort(port);
        if (!p) {
            return -1;
        }
        int n = 0;
        // Never waits: takes what is queued, up to len, and returns 0 when rx is empty. The rest
        // stays for the next call.
        while (n < len && !p->rx.empty()) {
            buf[n++] = p->rx.front();
            p->rx.pop_front();
        }
        return n;
    }
    std::string deviceOf(int port) const override {
        return ports.count(port) ? "/dev/fake" + std::to_string(port) : std::string();
    }
    std::string openError(int port) const override {
        const auto it = ports.find(port);
        return it == ports.end() ? std::string() : it->second.openError;
    }

  private:
    // The shared check behind the calls that need an open port: null for an unknown or closed one.
    // It uses find because indexing would add the port to the map. The pointer stays valid while
    // other ports are added.
    Port* openPort(int port) {
        auto it = ports.find(port);
        return (it != ports.end() && it->second.open) ? &it->second : nullptr;
    }
    // Builds the text kept in calls. The fold runs left to right and first drops the comma before
    // the first argument, so 1, 12, 27 become "(1,12,27)". Arguments must be numbers, as
    // std::to_string takes nothing else.
    template <class... A>
    void log(const char* name, A... args) {
        std::string s = name;
        s += '(';
        bool first = true;
        ((s += (first ? "" : ","), s += std::to_string(args), first = false), ...);
        s += ')';
        calls.push_back(s);
    }
};
