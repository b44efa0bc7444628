// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/readings.h"

#include <optional>

#include "protocol/module.h"

int readParamsWith(const std::vector<const Param*>& params, std::vector<Reading>& done,
                   const RegisterRead& read) {
    std::optional<std::uint16_t> sensor;
    for (const Param* p : params) {
        if (p->reg == mod::reg::Sensor) {
            for (const Reading& r : done) {
                if (r.param == p) {
                    sensor = r.raw;
                }
            }
        }
        if (p->encoding == Encoding::Resistance && !sensor) {
            std::uint16_t code = 0;
            if (const int rc = read(mod::reg::Sensor, nullptr, code); rc != 0) {
                return rc;
            }
            sensor = code;
        }
        Reading r;
        r.param = p;
        if (const int rc = read(p->reg, p, r.raw); rc != 0) {
            return rc;
        }
        if (p->reg == mod::reg::Sensor) {
            sensor = r.raw;
        }
        r.value = decode(*p, r.raw, sensor);
        done.push_back(r);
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
