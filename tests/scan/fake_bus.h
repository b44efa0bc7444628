// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A multi-drop line on the fake transport for the scanner's tests: virtual modules that answer
// only at their own settings, with the timing of a real line, plus what else a line carries
// (noise, another master's traffic, modules that garble their replies).

#include <algorithm>
#include <cstdint>
#include <deque>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "line/linesettings.h"
#include "line/transport.h"
#include "platform/clock.h"
#include "protocol/codec.h"
#include "protocol/module.h"
#include "sim/virtualmodule.h"
#include "tests/support/fake_transport.h"
#include "tests/support/module_responder.h"

namespace scantest {

namespace mod = tm60e::module;

using tm60e::frame::withCrc;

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
    // > 0: auto-send on with this interval in 0.1 s (registers 0x000E, 0x000F).
    int autoSendTenths = 0;
    // >= 0: each reply stops for this long after its first half (a device server or radio
    // link that holds bytes back).
    int pauseMs = -1;
};

// The modules on one FakeTransport: each write reaches every module, and those at the
// settings the transport is at answer, with the timing of a real line.
class FakeBus {
  public:
    explicit FakeBus(FakeTransport& link) : link_(link) {
        link_.responder = [this](const ByteArray& written) { return respond(written); };
    }
    FakeBus(const FakeBus&) = delete;
    FakeBus& operator=(const FakeBus&) = delete;

    std::vector<BusModule> modules;
    int turnaroundMs = 2;

    // Unasked bytes: three random bytes every `everyMs`, for `forMs`, at any setting.
    void addNoise(int everyMs, std::int64_t forMs, std::uint32_t seed = 7) {
        std::mt19937 rng(seed);
        std::uniform_int_distribution<int> byte(0, 255);
        std::vector<FakeTransport::Delivery> d;
        for (std::int64_t t = everyMs; t < forMs; t += everyMs) {
            ByteArray b(3);
            for (auto& x : b) {
                x = static_cast<std::uint8_t>(byte(rng));
            }
            d.push_back({t, b});
        }
        link_.deliver(d);
    }
    // The temperature frames a module sends by itself, every `everyMs` from `firstMs`, for
    // `forMs`, delivered whole whatever the setting (a test keeps to the module's).
    void addAutoSend(const BusModule& m, int firstMs, int everyMs, std::int64_t forMs) {
        const auto st = static_cast<std::uint8_t>(m.station);
        const ByteArray frame =
            withCrc({st, 0x03, 0x02, static_cast<std::uint8_t>(m.temperature >> 8),
                     static_cast<std::uint8_t>(m.temperature & 0xFF)});
        std::vector<FakeTransport::Delivery> d;
        for (std::int64_t t = firstMs; t < forMs; t += everyMs) {
            d.push_back({t, frame});
        }
        link_.deliver(d);
    }
    // Another master's frames, one every `everyMs`, for `forMs`.
    void addForeignTraffic(const std::vector<ByteArray>& frames, int everyMs, std::int64_t forMs) {
        std::vector<FakeTransport::Delivery> d;
        std::size_t i = 0;
        for (std::int64_t t = everyMs; t < forMs; t += everyMs) {
            d.push_back({t, frames[i++ % frames.size()]});
        }
        link_.deliver(d);
    }

  private:
    std::vector<FakeTransport::Delivery> respond(const ByteArray& written) {
        const LineSettings& line = link_.settings;
        const std::int64_t heard = wireMs(line, written.size()) + turnaroundMs;
        std::vector<ByteArray> replies;
        int pauseMs = -1;
        for (const auto& m : modules) {
            if (auto r = answer(m, written)) {
                if (m.line == line) {
                    replies.push_back(*r);
                    pauseMs = std::max(pauseMs, m.pauseMs);
                } else if (m.garblesOtherFraming && m.line.baud == line.baud) {
                    replies.push_back(garble(*r));
                }
            }
        }
        if (replies.empty()) {
            return {};
        }
        ByteArray bytes = replies.front();
        for (std::size_t i = 1; i < replies.size(); ++i) {
            // Two drivers at once: the line carries neither frame.
            bytes.resize(std::max(bytes.size(), replies[i].size()), 0xFF);
            for (std::size_t k = 0; k < replies[i].size(); ++k) {
                bytes[k] &= replies[i][k];
            }
        }
        if (pauseMs >= 0 && bytes.size() >= 4) {
            const auto half = static_cast<std::ptrdiff_t>(bytes.size() / 2);
            return {{heard + wireMs(line, 1), ByteArray(bytes.begin(), bytes.begin() + 1)},
                    {heard + wireMs(line, bytes.size() / 2),
                     ByteArray(bytes.begin() + 1, bytes.begin() + half)},
                    {heard + wireMs(line, bytes.size()) + pauseMs,
                     ByteArray(bytes.begin() + half, bytes.end())}};
        }
        // The first byte as soon as it has crossed, the rest when the frame has.
        return {{heard + wireMs(line, 1), ByteArray(bytes.begin(), bytes.begin() + 1)},
                {heard + wireMs(line, bytes.size()), ByteArray(bytes.begin() + 1, bytes.end())}};
    }

    static ByteArray garble(ByteArray b) {
        for (auto& x : b) {
            x = static_cast<std::uint8_t>((x << 1) | 1);
        }
        return b;
    }

    // The virtual module as the bus module describes it, asked at its own settings.
    static std::optional<ByteArray> answer(const BusModule& m, const ByteArray& req) {
        const auto st = static_cast<std::uint8_t>(m.station);
        if (m.exceptions) {
            if (req.size() != 8 || !CheckCRC(req, 8) || req[1] != mod::fn::Read ||
                (req[0] != 0 && req[0] != st)) {
                return std::nullopt;
            }
            return withCrc({st, mod::fn::Read | mod::fn::ExceptionBit, mod::exc::IllegalAddress});
        }
        VirtualModule module(configOf(m), 0);
        if (m.pendingAddress) {
            module.handle(tm60e::frame::writeRequest(st, mod::reg::Address,
                                                     static_cast<std::uint16_t>(*m.pendingAddress)),
                          0);
        }
        ByteArray out = module.handle(req, 0).reply;
        if (out.empty()) {
            return std::nullopt;
        }
        if (m.badCrc) {
            out.back() ^= 0xFF;
        }
        return out;
    }

    static ModuleConfig configOf(const BusModule& m) {
        ModuleConfig c;
        c.address = static_cast<std::uint8_t>(m.station);
        // A bus carries the module's own rates only.
        c.baudIndex = moduleRateIndex(static_cast<std::uint32_t>(m.line.baud)).value_or(5);
        const SimLineSettings line = simLine(m.line);
        c.parity = line.parity;
        c.stop = line.stop;
        c.hardwareId = m.id;
        c.temperature = m.temperature / 10.0;
        c.drift = 0;
        c.autoSend = m.autoSendTenths > 0;
        c.autoSendInterval =
            static_cast<std::uint16_t>(m.autoSendTenths > 0 ? m.autoSendTenths : 10);
        return c;
    }

    FakeTransport& link_;
};

inline LineSettings at(std::int32_t baud, Parity p = Parity::None, int stop = 1) {
    LineSettings s;
    s.baud = baud;
    s.parity = p;
    s.stopBits = stop;
    return s;
}

}  // namespace scantest
