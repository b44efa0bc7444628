// SPDX-License-Identifier: GPL-3.0-or-later
// The Telnet codec: what a peer sends gives the same data, answers and com-port messages
// however the bytes are split into reads; its output stays bounded by its input; data sent
// through encode() comes out of the other end byte for byte, nothing lost or invented.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <vector>

#include "line/telnetcodec.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

struct Seen {
    ByteArray data;
    ByteArray reply;
    std::vector<TelnetCodec::ComPortMessage> messages;
};

void drain(TelnetCodec& c, Seen& s) {
    for (auto& m : c.comPortMessages()) {
        s.messages.push_back(m);
    }
    c.comPortMessages().clear();
}

// Both ends answer each other until neither has anything more to say.
void handshake(TelnetCodec& a, TelnetCodec& b) {
    ByteArray toB = a.start();
    ByteArray toA = b.start();
    for (int round = 0; round < 16 && (!toA.empty() || !toB.empty()); ++round) {
        ByteArray data, replyA, replyB;
        a.receive(toA, data, replyA);
        FUZZ_CHECK(data.empty());
        b.receive(toB, data, replyB);
        FUZZ_CHECK(data.empty());
        toB = replyA;
        toA = replyB;
    }
    a.comPortMessages().clear();
    b.comPortMessages().clear();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    FuzzedDataProvider in(bytes, size);
    const bool server = in.ConsumeBool();
    const bool agreed = in.ConsumeBool();
    const std::size_t pieces = in.ConsumeIntegralInRange<std::size_t>(1, 16);
    std::vector<std::size_t> cuts;
    for (std::size_t i = 1; i < pieces; ++i) {
        cuts.push_back(in.ConsumeIntegral<std::uint16_t>());
    }
    const ByteArray payload = in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange(0, 4096));
    const ByteArray wire = in.ConsumeRemainingBytes<std::uint8_t>();
    const auto role = server ? TelnetCodec::Role::Server : TelnetCodec::Role::Client;

    // Split invariance, and bounds, for whatever a peer sends.
    TelnetCodec whole(role);
    TelnetCodec split(role);
    Seen one, many;
    whole.receive(wire, one.data, one.reply);
    drain(whole, one);
    std::size_t at = 0;
    for (std::size_t cut : cuts) {
        const std::size_t end =
            wire.empty() ? 0 : std::min(wire.size(), at + cut % (wire.size() + 1));
        split.receive(wire.data() + at, end - at, many.data, many.reply);
        drain(split, many);
        at = end;
    }
    split.receive(wire.data() + at, wire.size() - at, many.data, many.reply);
    drain(split, many);
    FUZZ_CHECK(one.data == many.data);
    FUZZ_CHECK(one.reply == many.reply);
    FUZZ_CHECK(one.messages.size() == many.messages.size());
    for (std::size_t i = 0; i < one.messages.size(); ++i) {
        FUZZ_CHECK(one.messages[i].command == many.messages[i].command);
        FUZZ_CHECK(one.messages[i].payload == many.messages[i].payload);
        FUZZ_CHECK(one.messages[i].payload.size() <= TelnetCodec::kMaxSubnegotiation);
    }
    // Data is never more than what came; an answer is at most one 3-byte command per
    // 3-byte request.
    FUZZ_CHECK(one.data.size() <= wire.size());
    FUZZ_CHECK(one.reply.size() <= wire.size() + 3);

    // Round trip between two ends, before or after they agreed on their options.
    TelnetCodec sender(server ? TelnetCodec::Role::Server : TelnetCodec::Role::Client);
    TelnetCodec receiver(server ? TelnetCodec::Role::Client : TelnetCodec::Role::Server);
    if (agreed) {
        handshake(sender, receiver);
    }
    const ByteArray encoded = sender.encode(payload);
    FUZZ_CHECK(encoded.size() <= 2 * payload.size());
    ByteArray back, reply;
    receiver.receive(encoded, back, reply);
    FUZZ_CHECK(back == payload);
    FUZZ_CHECK(reply.empty());
    return 0;
}
