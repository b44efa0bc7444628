// SPDX-License-Identifier: GPL-3.0-or-later
// The parameter map's parsing: a value it takes is within what the parameter accepts, and the
// value read back from that register is taken again as the same register value.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "protocol/parammap.h"
#include "tests/fuzz/fuzz_check.h"

// Picks one entry of the map, spends the rest of the input on the text, then runs encode, decode
// and encode again. Read-only entries and refused texts stop early, after a check of the error; an
// accepted value is checked by its encoding's own rule and rewritten as text from what decode
// returned.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    FuzzedDataProvider in(bytes, size);
    const auto params = paramMap();
    // The range is inclusive, hence the minus one; an empty map would make it wrap.
    const Param& p = params[in.ConsumeIntegralInRange<std::size_t>(0, params.size() - 1)];
    const std::string text = in.ConsumeRemainingBytesAsString();
    const Encoded e = encode(p, text);
    // Comes before the general error branch: even malformed text must be reported as ReadOnly
    // here.
    if (!p.writable) {
        FUZZ_CHECK(!e.ok() && e.error.kind == EncodeError::Kind::ReadOnly);
        return 0;
    }
    if (!e.ok()) {
        FUZZ_CHECK(e.error.kind != EncodeError::Kind::None);
        FUZZ_CHECK(!describeError(p, text, e.error).empty());
        return 0;
    }
    const std::uint16_t raw = *e.raw;
    const Decoded d = decode(p, raw);
    FUZZ_CHECK(d.kind != Decoded::Kind::Error);
    std::string again;
    switch (p.encoding) {
        case Encoding::Tenths: {
            // The limits are signed tenths: raw 0xFFFB is -5, which should come back as "-0.5".
            const auto v = static_cast<std::int16_t>(raw);
            FUZZ_CHECK(v >= p.min && v <= p.max);
            char buf[16];
            std::snprintf(buf, sizeof buf, "%.1f", d.number);
            again = buf;
            break;
        }
        case Encoding::Unsigned:
            FUZZ_CHECK(raw >= p.min && raw <= p.max);
            again = std::to_string(raw);
            break;
        case Encoding::OnOff:
            FUZZ_CHECK(raw <= 1);
            again = d.flag ? "on" : "off";
            break;
        case Encoding::Choice: {
            bool listed = false;
            for (const Choice& c : p.choices) {
                // A matching raw value is not enough; the choice must also be settable.
                listed = listed || (c.raw == raw && c.settable);
            }
            FUZZ_CHECK(listed);
            again = d.name;
            break;
        }
        case Encoding::Resistance:
            FUZZ_CHECK(false);  // read only
    }
    const Encoded back = encode(p, again);
    // Compares register values, not texts, since the input may have been spelled differently.
    FUZZ_CHECK(back.ok() && *back.raw == raw);
    return 0;
}
