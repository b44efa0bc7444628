#pragma once

// A multi-drop line on a fake clock for the scanner's tests: modules that answer only at their
// own settings, with the timing of a real line, plus what else a line carries (noise, another
// master's traffic, modules that garble their replies).

#include <algorithm>
#include <cstdint>
#include <deque>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "client/clock.h"
#include "client/linesettings.h"
#include "client/transport.h"
#include "protocol/codec.h"

namespace scantest {

inline ByteArray withCrc(ByteArray f) {
    std::uint8_t lo = 0;
    std::uint8_t hi = 0;
    GetCRC(f, static_cast<int>(f.size()), lo, hi);
    f.push_back(lo);
    f.push_back(hi);
    return f;
}

inline std::int64_t wireMs(const LineSettings& s, std::size_t n) {
    return (wireTimeUs(s, n) + 999) / 1000;
}

class ManualClock final : public Clock {
  public:
    std::int64_t nowMs() const override { return now_; }
    void set(std::int64_t ms) { now_ = std::max(now_, ms); }
    void advance(std::int64_t ms) { now_ += ms; }

  private:
    std::int64_t now_ = 1000;
};

struct BusModule {
    int station = 1;
    LineSettings line;
    std::uint16_t id = 0x1000;
    std::int16_t temperature = 250;
    // At the module's rate but another framing its reply comes out as garbage, as on a real
    // line where the PC's UART takes the stop and parity bits wrongly.
    bool garblesOtherFraming = false;
    bool badCrc = false;
    // Answers exceptions only (a Modbus device of another kind).
    bool exceptions = false;
    // The address register holds a value that waits for a restart.
    std::optional<int> pendingAddress;
};

struct Delivery {
    std::int64_t atMs;
    ByteArray bytes;
    // Delivered as is only while the PC is at this setting; otherwise `elsewhere` is.
    std::optional<LineSettings> onlyAt;
    ByteArray elsewhere;
};

class FakeBus final : public Transport {
  public:
    explicit FakeBus(ManualClock& clock) : clock_(clock) {}

    std::vector<BusModule> modules;
    int turnaroundMs = 2;
    bool failOpen = false;
    std::vector<std::int32_t> refusedRates;  // setLineSettings fails at these
    std::optional<std::int64_t> loseAtMs;    // the link goes away at this time

    // Unasked bytes: random bytes every `everyMs`, at any setting.
    void addNoise(int everyMs, std::int64_t untilMs, std::uint32_t seed = 7) {
        std::mt19937 rng(seed);
        std::uniform_int_distribution<int> byte(0, 255);
        for (std::int64_t t = clock_.nowMs() + everyMs; t < untilMs; t += everyMs) {
            ByteArray b(3);
            for (auto& x : b) {
                x = static_cast<std::uint8_t>(byte(rng));
            }
            schedule({t, b, std::nullopt, {}});
        }
    }
    // Another master's request and its slave's reply, again and again, at `at`; at other
    // settings the same bytes arrive garbled.
    void addForeignTraffic(const LineSettings& at, const std::vector<ByteArray>& frames,
                           int everyMs, std::int64_t untilMs) {
        std::size_t i = 0;
        for (std::int64_t t = clock_.nowMs() + everyMs; t < untilMs; t += everyMs) {
            const ByteArray& f = frames[i++ % frames.size()];
            ByteArray junk = f;
            for (auto& x : junk) {
                x = static_cast<std::uint8_t>(x ^ 0x5A);
            }
            schedule({t, f, at, junk});
        }
    }

    std::vector<LineSettings> settingsSet;  // every setting the scanner chose, in order
    std::vector<ByteArray> written;

    bool open(const LineSettings& s, std::string& error) override {
        if (failOpen) {
            error = "busy";
            return false;
        }
        open_ = true;
        return setLineSettings(s, error);
    }
    void close() override { open_ = false; }
    bool isOpen() const override { return open_; }
    bool setLineSettings(const LineSettings& s, std::string& error) override {
        if (std::find(refusedRates.begin(), refusedRates.end(), s.baud) != refusedRates.end()) {
            error = "rate not supported";
            return false;
        }
        line_ = s;
        settingsSet.push_back(s);
        return true;
    }
    std::string name() const override { return "fake"; }

    bool write(const ByteArray& data) override {
        if (lost()) {
            return false;
        }
        written.push_back(data);
        const std::int64_t heard = clock_.nowMs() + wireMs(line_, data.size()) + turnaroundMs;
        std::vector<ByteArray> replies;
        for (const auto& m : modules) {
            if (auto r = answer(m, data)) {
                if (m.line == line_) {
                    replies.push_back(*r);
                } else if (m.garblesOtherFraming && m.line.baud == line_.baud) {
                    replies.push_back(garble(*r));
                }
            }
        }
        if (replies.empty()) {
            return true;
        }
        ByteArray bytes = replies.front();
        for (std::size_t i = 1; i < replies.size(); ++i) {
            // Two drivers at once: the line carries neither frame.
            bytes.resize(std::max(bytes.size(), replies[i].size()), 0xFF);
            for (std::size_t k = 0; k < replies[i].size(); ++k) {
                bytes[k] &= replies[i][k];
            }
        }
        // The first byte as soon as it has crossed, the rest when the frame has.
        schedule({heard + wireMs(line_, 1),
                  ByteArray(bytes.begin(), bytes.begin() + 1),
                  std::nullopt,
                  {}});
        schedule({heard + wireMs(line_, bytes.size()),
                  ByteArray(bytes.begin() + 1, bytes.end()),
                  std::nullopt,
                  {}});
        return true;
    }

    ReadStatus read(ByteArray& out, std::int64_t deadlineMs) override {
        if (lost()) {
            return ReadStatus::Lost;
        }
        const std::int64_t now = clock_.nowMs();
        auto due = [&](std::int64_t until) {
            bool any = false;
            while (!queue_.empty() && queue_.front().atMs <= until) {
                const Delivery d = queue_.front();
                queue_.pop_front();
                const ByteArray& b = !d.onlyAt || *d.onlyAt == line_ ? d.bytes : d.elsewhere;
                out.insert(out.end(), b.begin(), b.end());
                any = any || !b.empty();
            }
            return any;
        };
        if (due(now)) {
            return ReadStatus::Data;
        }
        while (!queue_.empty() && queue_.front().atMs <= deadlineMs) {
            if (loseAtMs && queue_.front().atMs >= *loseAtMs) {
                break;
            }
            const std::int64_t at = queue_.front().atMs;
            clock_.set(at);
            if (due(at)) {
                return ReadStatus::Data;
            }
        }
        if (loseAtMs && *loseAtMs <= deadlineMs) {
            clock_.set(*loseAtMs);
            return ReadStatus::Lost;
        }
        clock_.set(deadlineMs);
        return ReadStatus::Timeout;
    }

    void flushInput() override {
        const std::int64_t now = clock_.nowMs();
        while (!queue_.empty() && queue_.front().atMs <= now) {
            queue_.pop_front();
        }
    }

  private:
    bool lost() const { return loseAtMs && clock_.nowMs() >= *loseAtMs; }

    void schedule(Delivery d) {
        const auto at =
            std::upper_bound(queue_.begin(), queue_.end(), d.atMs,
                             [](std::int64_t t, const Delivery& x) { return t < x.atMs; });
        queue_.insert(at, std::move(d));
    }

    static ByteArray garble(ByteArray b) {
        for (auto& x : b) {
            x = static_cast<std::uint8_t>((x << 1) | 1);
        }
        return b;
    }

    static std::optional<ByteArray> answer(const BusModule& m, const ByteArray& req) {
        if (req.size() != 8 || !CheckCRC(req, 8) || req[1] != 0x03) {
            return std::nullopt;
        }
        if (req[0] != 0 && req[0] != m.station) {
            return std::nullopt;
        }
        const auto st = static_cast<std::uint8_t>(m.station);
        if (m.exceptions) {
            return withCrc({st, 0x83, 0x02});
        }
        const int reg = (req[2] << 8) | req[3];
        const int count = (req[4] << 8) | req[5];
        ByteArray f{st, 0x03, static_cast<std::uint8_t>(2 * count)};
        for (int r = reg; r < reg + count; ++r) {
            std::uint16_t v = 0;
            if (r == 0x0000) {
                v = static_cast<std::uint16_t>(m.temperature);
            } else if (r == 0x0001) {
                v = static_cast<std::uint16_t>(m.pendingAddress.value_or(m.station));
            } else if (r == 0x0021) {
                v = m.id;
            }
            f.push_back(static_cast<std::uint8_t>(v >> 8));
            f.push_back(static_cast<std::uint8_t>(v & 0xFF));
        }
        ByteArray out = withCrc(f);
        if (m.badCrc) {
            out.back() ^= 0xFF;
        }
        return out;
    }

    ManualClock& clock_;
    LineSettings line_;
    bool open_ = false;
    std::deque<Delivery> queue_;  // by time
};

inline LineSettings at(std::int32_t baud, Parity p = Parity::None, int stop = 1) {
    LineSettings s;
    s.baud = baud;
    s.parity = p;
    s.stopBits = stop;
    return s;
}

}  // namespace scantest
