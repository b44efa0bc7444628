// SPDX-License-Identifier: GPL-3.0-or-later
// The profile reader: whatever it accepts holds only writable parameters with values they
// take, and reads back the same after being written out as a dump writes it.
#include <QJsonDocument>
#include <cstdint>

#include "cli/profile.h"
#include "tests/fuzz/fuzz_check.h"

// Each setting of an accepted profile is checked against its own parameter, then the whole profile
// goes out through profileJson and in again through parseProfile. A refusal is good only with an
// error text.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    QString error;
    const auto profile =
        parseProfile(QByteArray(reinterpret_cast<const char*>(bytes), qsizetype(size)), error);
    if (!profile) {
        FUZZ_CHECK(!error.isEmpty());
        return 0;
    }
    std::vector<Reading> readings;
    for (const ProfileSetting& s : profile->settings) {
        FUZZ_CHECK(s.param != nullptr && s.param->writable);
        const Decoded d = decode(*s.param, s.raw);
        FUZZ_CHECK(d.kind != Decoded::Kind::Error);
        if (s.param->encoding == Encoding::Tenths) {
            // A tenths value is two's complement: raw 0xFF38 is -200 here, but would be 65336 if
            // compared unsigned and miss a range such as -500 to 500.
            const auto v = static_cast<std::int16_t>(s.raw);
            FUZZ_CHECK(v >= s.param->min && v <= s.param->max);
        } else if (s.param->encoding == Encoding::Unsigned) {
            FUZZ_CHECK(s.raw >= s.param->min && s.raw <= s.param->max);
        }
        readings.push_back({s.param, s.raw, d});
    }
    const QJsonObject json = profileJson(readings, profile->identity);
    const auto back = parseProfile(QJsonDocument(json).toJson(), error);
    FUZZ_CHECK(back.has_value());
    // Compared first, since the loop below indexes both lists by the second one's size; a setting
    // lost at the end would otherwise go unnoticed.
    FUZZ_CHECK(back->settings.size() == profile->settings.size());
    for (std::size_t i = 0; i < back->settings.size(); ++i) {
        FUZZ_CHECK(back->settings[i].param == profile->settings[i].param);
        FUZZ_CHECK(back->settings[i].raw == profile->settings[i].raw);
    }
    return 0;
}
