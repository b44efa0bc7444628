// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "protocol/codec.h"
#include "tests/support/fake_transport.h"

// Two modules on one line behind a FakeTransport, one frame at a time on the line (a frame due
// while another goes out follows it), every timing of theirs chosen by a source of choices (a
// random generator in a test, the input in a fuzz target): station 1 sends its temperature by
// itself, each reply comes after a delay of up to three reply timeouts, split into pieces with
// pauses inside, sometimes not at all; a station may follow every reply with a copy of it (an
// echoing gateway). Each register holds a value of its own, so a value taken from another request
// shows.
class ScriptedBus {
  public:
    // A choice in lo..hi.
    using Choose = std::function<std::int64_t(std::int64_t lo, std::int64_t hi)>;
    struct Knobs {
        std::int64_t timeoutMs = 216;  // the client's reply timeout at 9600
        std::int64_t wireMs = 16;      // request and reply on the wire at 9600
        bool late = true;              // replies up to three timeouts late, or all in time
        std::int64_t autoSendMs = 0;   // > 0: station 1 sends its temperature this often
        bool copies = true;            // each station may send every reply once more
        bool silences = true;          // requests sometimes not answered
    };

    static std::uint16_t valueOf(std::uint8_t station, std::uint16_t reg) {
        return reg == 0 ? static_cast<std::uint16_t>(250 + 5 * station)
                        : static_cast<std::uint16_t>(1000 * station + reg);
    }
    static ByteArray readReply(std::uint8_t station, std::uint16_t value) {
        return tm60e::frame::withCrc({station, 0x03, 0x02, static_cast<std::uint8_t>(value >> 8),
                                      static_cast<std::uint8_t>(value & 0xFF)});
    }

    ScriptedBus(FakeTransport& link, const FakeClock& clock, Choose choose, const Knobs& knobs)
        : link_(link), clock_(clock), choose_(std::move(choose)), knobs_(knobs) {
        link_.timedLine = true;
        copies_[0] = knobs_.copies && choose_(0, 1) == 1;
        copies_[1] = knobs_.copies && choose_(0, 1) == 1;
        if (knobs_.autoSendMs > 0) {
            std::vector<FakeTransport::Delivery> frames;
            const std::int64_t phase = choose_(0, knobs_.autoSendMs - 1);
            for (std::int64_t at = phase; at < kHorizonMs; at += knobs_.autoSendMs) {
                const std::int64_t end = place(clock_.nowMs() + at, knobs_.wireMs / 2);
                frames.push_back({end - clock_.nowMs(), readReply(1, valueOf(1, 0))});
            }
            link_.deliver(frames);
        }
        link_.responder = [this](const ByteArray& request) { return respond(request); };
    }

    static constexpr std::int64_t kHorizonMs = 600000;

  private:
    std::vector<FakeTransport::Delivery> respond(const ByteArray& request) {
        std::vector<FakeTransport::Delivery> out;
        const std::uint8_t station = request[0];
        if (request.size() != 8 || request[1] != 0x03 || (station != 1 && station != 2)) {
            return out;
        }
        if (knobs_.silences && choose_(0, 9) == 0) {
            return out;
        }
        const auto reg = static_cast<std::uint16_t>(request[2] << 8 | request[3]);
        const ByteArray reply = readReply(station, valueOf(station, reg));
        const std::int64_t delay =
            choose_(knobs_.wireMs + 1, knobs_.late ? 3 * knobs_.timeoutMs : knobs_.timeoutMs / 2);
        // Up to three pieces, the pauses between them well inside the byte timeout; the frame
        // waits for the line to be free.
        std::vector<std::size_t> cuts = {0};
        std::vector<std::int64_t> gaps = {0};
        const std::int64_t pieces = choose_(1, 3);
        for (std::int64_t p = 1; p < pieces && cuts.back() + 1 < reply.size(); ++p) {
            cuts.push_back(
                static_cast<std::size_t>(choose_(static_cast<std::int64_t>(cuts.back()) + 1,
                                                 static_cast<std::int64_t>(reply.size()) - 1)));
            gaps.push_back(choose_(0, 60));
        }
        cuts.push_back(reply.size());
        std::int64_t span = knobs_.wireMs / 2;
        for (const std::int64_t g : gaps) {
            span += g;
        }
        const std::int64_t now = clock_.nowMs();
        const std::int64_t end = place(now + delay + span, span);
        std::int64_t at = end - span - now;
        for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
            at += gaps[i];
            out.push_back({at + (i + 2 == cuts.size() ? knobs_.wireMs / 2 : 0),
                           ByteArray(reply.begin() + static_cast<std::ptrdiff_t>(cuts[i]),
                                     reply.begin() + static_cast<std::ptrdiff_t>(cuts[i + 1]))});
        }
        if (copies_[station - 1]) {
            const std::int64_t copyEnd = place(end + choose_(30, 100), knobs_.wireMs / 2);
            out.push_back({copyEnd - now, reply});
        }
        return out;
    }

    // The earliest end at or after wantedEndMs of a frame that takes spanMs on the line and
    // meets no other frame; the line is taken for it.
    std::int64_t place(std::int64_t wantedEndMs, std::int64_t spanMs) {
        std::int64_t end = wantedEndMs;
        for (bool moved = true; moved;) {
            moved = false;
            for (const auto& [from, to] : busy_) {
                if (end - spanMs <= to && end >= from) {
                    end = to + 1 + spanMs;
                    moved = true;
                }
            }
        }
        busy_.push_back({end - spanMs, end});
        return end;
    }

    FakeTransport& link_;
    const FakeClock& clock_;
    Choose choose_;
    Knobs knobs_;
    bool copies_[2] = {false, false};
    std::vector<std::pair<std::int64_t, std::int64_t>> busy_;  // the line's frames, from and to
};
