// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "protocol/codec.h"
#include "tests/support/fake_transport.h"

// Two modules on one line behind a FakeTransport, every timing of theirs chosen by a source of
// choices (a random generator in a test, the input in a fuzz target): station 1 sends its
// temperature by itself, each reply comes after a delay of up to three reply timeouts, split
// into pieces with pauses inside, sometimes not at all; a station may follow every reply with a
// copy of it (an echoing gateway). Each register holds a value of its own, so a value taken from another
// request shows.
class ScriptedBus {
  public:
    // A choice in lo..hi.
    using Choose = std::function<std::int64_t(std::int64_t lo, std::int64_t hi)>;
    struct Knobs {
        std::int64_t timeoutMs = 216;  // the client's reply timeout at 9600
        std::int64_t wireMs = 16;      // request and reply on the wire at 9600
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

    ScriptedBus(FakeTransport& link, Choose choose, const Knobs& knobs)
        : link_(link), choose_(std::move(choose)), knobs_(knobs) {
        link_.timedLine = true;
        copies_[0] = knobs_.copies && choose_(0, 1) == 1;
        copies_[1] = knobs_.copies && choose_(0, 1) == 1;
        if (knobs_.autoSendMs > 0) {
            std::vector<FakeTransport::Delivery> frames;
            const std::int64_t phase = choose_(0, knobs_.autoSendMs - 1);
            for (std::int64_t at = phase; at < kHorizonMs; at += knobs_.autoSendMs) {
                frames.push_back({at, readReply(1, valueOf(1, 0))});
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
        const std::int64_t delay = choose_(knobs_.wireMs + 1, 3 * knobs_.timeoutMs);
        // Up to three pieces, the pauses between them well inside the byte timeout.
        std::size_t from = 0;
        std::int64_t at = delay;
        const std::int64_t pieces = choose_(1, 3);
        for (std::int64_t p = 1; p <= pieces && from < reply.size(); ++p) {
            const std::size_t to =
                p == pieces
                    ? reply.size()
                    : static_cast<std::size_t>(choose_(static_cast<std::int64_t>(from) + 1,
                                                       static_cast<std::int64_t>(reply.size())));
            out.push_back({at, ByteArray(reply.begin() + static_cast<std::ptrdiff_t>(from),
                                         reply.begin() + static_cast<std::ptrdiff_t>(to))});
            from = to;
            at += choose_(0, 60);
        }
        if (copies_[station - 1]) {
            out.push_back({at + choose_(30, 100), reply});
        }
        return out;
    }

    FakeTransport& link_;
    Choose choose_;
    Knobs knobs_;
    bool copies_[2] = {false, false};
};
