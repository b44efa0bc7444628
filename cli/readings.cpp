// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/readings.h"

#include <algorithm>
#include <optional>

#include "protocol/module.h"

namespace {

std::uint16_t registerOf(const Transaction& t, std::size_t index) {
    const std::size_t at = 3 + 2 * index;
    return static_cast<std::uint16_t>(t.reply[at] << 8 | t.reply[at + 1]);
}

// Where the parameters from `first` on stop fitting in one block: a register twice (each read
// is its own), or the span beyond the largest block.
std::size_t blockEnd(const std::vector<const Param*>& params, std::size_t first, std::uint16_t& lo,
                     std::uint16_t& hi) {
    lo = hi = params[first]->reg;
    std::size_t end = first + 1;
    for (; end < params.size(); ++end) {
        const std::uint16_t reg = params[end]->reg;
        const bool again = std::any_of(params.begin() + static_cast<std::ptrdiff_t>(first),
                                       params.begin() + static_cast<std::ptrdiff_t>(end),
                                       [reg](const Param* p) { return p->reg == reg; });
        const std::uint16_t newLo = std::min(lo, reg);
        const std::uint16_t newHi = std::max(hi, reg);
        if (again || newHi - newLo + 1 > kMaxBlockRegisters) {
            break;
        }
        lo = newLo;
        hi = newHi;
    }
    return end;
}

}  // namespace

int readParamsWith(const std::vector<const Param*>& params, std::vector<Reading>& done,
                   RegisterReader& reader) {
    struct Group {
        std::size_t first = 0;
        std::size_t end = 0;
        std::uint16_t lo = 0;
        std::uint16_t hi = 0;
    };
    std::vector<Group> groups;
    std::uint16_t size = 1;
    for (std::size_t first = 0; first < params.size();) {
        Group g;
        g.first = first;
        g.end = reader.blocks ? blockEnd(params, first, g.lo, g.hi) : first + 1;
        if (!reader.blocks) {
            g.lo = g.hi = params[first]->reg;
        }
        size = std::max(size, static_cast<std::uint16_t>(g.hi - g.lo + 1));
        groups.push_back(g);
        first = g.end;
    }
    // Every request of a run that reads blocks reads as many registers: a module that follows
    // each reply with a copy is watched for copies of the length it has shown, and no reply
    // has the form of the module's own one-register frames.
    const bool inBlocks = reader.blocks && size > 1;

    std::optional<std::uint16_t> sensor;
    std::optional<Transaction> unansweredBlock;
    std::vector<std::uint16_t> values;
    // Registers lo..hi in one block of `size`: 0 with values from lo on, an exit code, or
    // nullopt when the module takes no blocks (then read one at a time).
    auto readBlock = [&](std::uint16_t lo, const Param* p) -> std::optional<int> {
        const auto start = static_cast<std::uint16_t>(std::min<int>(lo, 0x10000 - size));
        const Transaction t = reader.read(start, size);
        if (t.ok()) {
            values.clear();
            for (std::size_t i = lo - start; i < size; ++i) {
                values.push_back(registerOf(t, i));
            }
            return 0;
        }
        if (t.status != Transaction::Status::Exception &&
            t.status != Transaction::Status::NoReply) {
            return reader.failure(t, p);
        }
        reader.blocks = false;
        if (t.status == Transaction::Status::Exception) {
            if (reader.singlesFromNow) {
                reader.singlesFromNow(t);
            }
        } else {
            unansweredBlock = t;
        }
        return std::nullopt;
    };
    auto readOne = [&](std::uint16_t reg, const Param* p, std::uint16_t& value) {
        const Transaction t = reader.read(reg, 1);
        if (!t.ok()) {
            return reader.failure(t, p);
        }
        // The module answers one register: the block it left unanswered was not for want of a
        // module.
        if (unansweredBlock) {
            if (reader.singlesFromNow) {
                reader.singlesFromNow(*unansweredBlock);
            }
            unansweredBlock.reset();
        }
        value = t.value();
        return 0;
    };
    auto readSensor = [&]() {
        if (inBlocks && reader.blocks) {
            if (const auto rc = readBlock(mod::reg::Sensor, nullptr)) {
                if (*rc == 0) {
                    sensor = values.front();
                }
                return *rc;
            }
        }
        std::uint16_t code = 0;
        const int rc = readOne(mod::reg::Sensor, nullptr, code);
        if (rc == 0) {
            sensor = code;
        }
        return rc;
    };
    auto take = [&](const Param* p, std::uint16_t raw) {
        if (p->encoding == Encoding::Resistance && !sensor) {
            if (const int rc = readSensor(); rc != 0) {
                return rc;
            }
        }
        if (p->reg == mod::reg::Sensor) {
            sensor = raw;
        }
        Reading r;
        r.param = p;
        r.raw = raw;
        r.value = decode(*p, raw, sensor);
        done.push_back(r);
        return 0;
    };

    for (const Group& g : groups) {
        if (inBlocks && reader.blocks) {
            const auto rc = readBlock(g.lo, params[g.first]);
            if (rc && *rc != 0) {
                return *rc;
            }
            if (rc) {
                const std::vector<std::uint16_t> block = values;
                // A sensor type in the block serves a resistance read later in the run.
                if (mod::reg::Sensor >= g.lo && mod::reg::Sensor <= g.hi && !sensor) {
                    sensor = block[mod::reg::Sensor - g.lo];
                }
                for (std::size_t i = g.first; i < g.end; ++i) {
                    if (const int r = take(params[i], block[params[i]->reg - g.lo]); r != 0) {
                        return r;
                    }
                }
                continue;
            }
        }
        for (std::size_t i = g.first; i < g.end; ++i) {
            const Param* p = params[i];
            if (p->encoding == Encoding::Resistance && !sensor) {
                if (const int rc = readSensor(); rc != 0) {
                    return rc;
                }
            }
            std::uint16_t raw = 0;
            if (const int rc = readOne(p->reg, p, raw); rc != 0) {
                return rc;
            }
            if (const int rc = take(p, raw); rc != 0) {
                return rc;
            }
        }
    }
    return 0;
}

const Reading* sensorFault(const std::vector<Reading>& readings) {
    for (const Reading& r : readings) {
        if (r.value.kind == Decoded::Kind::Error &&
            (r.value.error == "sensor error" || r.value.error == "open sensor")) {
            return &r;
        }
    }
    return nullptr;
}
