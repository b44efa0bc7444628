// SPDX-License-Identifier: GPL-3.0-or-later
// The Telnet / RFC 2217 codec on byte strings: no sockets.
#include "line/telnetcodec.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace {

using telnet::BINARY;
using telnet::COM_PORT;
using telnet::DO;
using telnet::DONT;
using telnet::ECHO_OPTION;
using telnet::IAC;
using telnet::SB;
using telnet::SE;
using telnet::SGA;
using telnet::WILL;
using telnet::WONT;
using State = TelnetCodec::State;

// Joins the pieces in the order given, so that a case can set whole notifications between the
// bytes of a module's reply.
ByteArray cat(std::initializer_list<ByteArray> parts) {
    ByteArray out;
    for (const ByteArray& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// What a client codec makes of a stream after the usual agreement (the server took binary
// both ways), fed in pieces cut at the given places.
struct Fed {
    ByteArray data;
    // Everything the codec wanted to send back, its answers to the agreement included.
    ByteArray reply;
    std::deque<TelnetCodec::ComPortMessage> messages;
};

// One answer to each of the five requests that start() makes, and nothing else. Because all of
// them were asked for, a started client takes them without replying.
ByteArray agreed() {
    return {IAC, DO, COM_PORT, IAC, DO, BINARY, IAC, WILL, BINARY, IAC, DO, SGA, IAC, WILL, SGA};
}

// A cutEvery of 0 hands the stream over in one call; any other value is the size of the pieces.
// start() has to come before the agreement: to a client that has asked for nothing, each DO or
// WILL would be a new request and would put an answer into f.reply.
Fed feed(const ByteArray& stream, std::size_t cutEvery = 0) {
    TelnetCodec c(TelnetCodec::Role::Client);
    c.start();
    Fed f;
    ByteArray ignored;
    c.receive(agreed(), ignored, f.reply);
    if (cutEvery == 0) {
        c.receive(stream, f.data, f.reply);
    } else {
        for (std::size_t i = 0; i < stream.size(); i += cutEvery) {
            // The last piece may be shorter: the 10 bytes of kFrameWithFFOnWire with a cut of 3 go
            // in as 3, 3, 3 and 1.
            const std::size_t n = std::min(cutEvery, stream.size() - i);
            c.receive(stream.data() + i, n, f.data, f.reply);
        }
    }
    // The codec is local to this call, so its queued messages are copied out before it goes.
    f.messages = c.comPortMessages();
    return f;
}

// A write of offset -24.1 and its echo: 0xFF in the data and in the CRC.
const ByteArray kFrameWithFF = {0x01, 0x06, 0x00, 0x04, 0xFF, 0x0F, 0xC9, 0xFF};
// The same frame as it travels: both 0xFF are doubled, so 8 bytes become 10.
const ByteArray kFrameWithFFOnWire = {0x01, 0x06, 0x00, 0x04, 0xFF, 0xFF, 0x0F, 0xC9, 0xFF, 0xFF};

TEST(TelnetCodec, EncodeDoublesEveryFFAndNothingElse) {
    TelnetCodec c(TelnetCodec::Role::Client);
    c.start();
    ByteArray ignored;
    // Binary has to be agreed first, or encode() would put a NUL after the CR in the plain bytes
    // below. One buffer serves for data and reply because neither is looked at.
    c.receive(agreed(), ignored, ignored);
    EXPECT_EQ(c.encode(kFrameWithFF), kFrameWithFFOnWire);
    // Two 0xFF side by side are two data bytes, not a pair that is already escaped, so four go
    // out.
    EXPECT_EQ(c.encode(ByteArray{0xFF, 0xFF}), (ByteArray{0xFF, 0xFF, 0xFF, 0xFF}));
    const ByteArray plain = {0x01, 0x03, 0x0D, 0x00, 0xFE, 0xF0};
    EXPECT_EQ(c.encode(plain), plain);  // CR NUL and SE stay what they are in binary
}

// Received streams, each fed whole, byte by byte and in pieces of three: a command or a
// subnegotiation cut anywhere must come out the same.
struct Stream {
    const char* name;
    // The bytes as received, with doubled 0xFF, commands and subnegotiations still in them.
    ByteArray wire;
    ByteArray data;
    // The expected command and payload of each message in order of arrival, the payload with its
    // 0xFF single again.
    std::vector<std::pair<std::uint8_t, ByteArray>> messages;
    // GoogleTest finds this by argument-dependent lookup and prints the case's name instead of a
    // dump of its bytes.
    friend void PrintTo(const Stream& s, std::ostream* os) { *os << s.name; }
};

// The second parameter is the piece size that feed() takes as cutEvery.
class ReceivedStream : public ::testing::TestWithParam<std::tuple<Stream, std::size_t>> {};

TEST_P(ReceivedStream, DataAndMessagesComeApart) {
    const auto& [s, cut] = GetParam();
    const Fed f = feed(s.wire, cut);
    EXPECT_EQ(f.data, s.data);
    // Stops the test on a mismatch, since the loop below indexes both lists by the expected count.
    ASSERT_EQ(f.messages.size(), s.messages.size());
    for (std::size_t i = 0; i < s.messages.size(); ++i) {
        EXPECT_EQ(f.messages[i].command, s.messages[i].first) << i;
        EXPECT_EQ(f.messages[i].payload, s.messages[i].second) << i;
    }
    // Holds even for the stream with a WILL SGA in it: that option is already on, so hearing it
    // again calls for no answer.
    EXPECT_TRUE(f.reply.empty());
}

// Complete notifications with one payload byte each. IAC SB COM_PORT and IAC SE are framing, so
// this one must come out as command 107 with the payload 0x30.
const ByteArray kModemState = {IAC, SB, COM_PORT, 107, 0x30, IAC, SE};
const ByteArray kLineState = {IAC, SB, COM_PORT, 106, 0x60, IAC, SE};

// Six streams by three piece sizes make 18 tests. The cuts matter most at a doubled 0xFF: in
// pieces of three, kFrameWithFFOnWire arrives as 01 06 00, 04 FF FF, 0F C9 FF and FF, so the codec
// must remember across calls that the last 0xFF was only half of a pair.
INSTANTIATE_TEST_SUITE_P(
    Codec, ReceivedStream,
    ::testing::Combine(
        ::testing::Values(
            Stream{"FFInDataAndCrc", kFrameWithFFOnWire, kFrameWithFF, {}},
            Stream{"NotificationsMidFrame",
                   cat({{0x01, 0x03}, kModemState, {0x02, 0x00}, kLineState, {0xEA, 0x39, 0xCB}}),
                   {0x01, 0x03, 0x02, 0x00, 0xEA, 0x39, 0xCB},
                   {{107, {0x30}}, {106, {0x60}}}},
            Stream{"NotificationBetweenDoubledFF",
                   cat({{0x01, 0xFF, 0xFF}, kModemState, {0xFF, 0xFF, 0x02}}),
                   {0x01, 0xFF, 0xFF, 0x02},
                   {{107, {0x30}}}},
            // A rate of 0x0001C2FF: the 0xFF inside the subnegotiation is doubled too.
            Stream{"FFInsideSubnegotiation",
                   {0x11, IAC, SB, COM_PORT, 101, 0x00, 0x01, 0xC2, 0xFF, 0xFF, IAC, SE, 0x22},
                   {0x11, 0x22},
                   {{101, {0x00, 0x01, 0xC2, 0xFF}}}},
            // Commands that carry nothing, and subnegotiations of other options, vanish.
            Stream{"NopGoAheadAndOtherSubnegotiation",
                   {0x01, IAC, 241, 0x02, IAC, 249, IAC, SB, 24, 1, IAC, SE, 0x03},
                   {0x01, 0x02, 0x03},
                   {}},
            // A command inside a subnegotiation ends it and is still obeyed.
            Stream{"UnterminatedSubnegotiation",
                   {IAC, SB, COM_PORT, 107, 0x10, IAC, WILL, SGA, 0x05},
                   {0x05},
                   {{107, {0x10}}}}),
        ::testing::Values(std::size_t{0}, std::size_t{1}, std::size_t{3})),
    [](const auto& tc) {
        // Gives names such as FFInDataAndCrc_cut3. Without the cut, the three runs of a stream
        // would share one name, and GoogleTest requires the names in a suite to be unique.
        return std::string(std::get<0>(tc.param).name) + "_cut" +
               std::to_string(std::get<1>(tc.param));
    });

TEST(TelnetCodec, ClientOffersComPortBinaryAndGoAheadSuppression) {
    TelnetCodec c(TelnetCodec::Role::Client);
    // start() returns the bytes to send instead of sending them. COM_PORT is offered with WILL
    // alone, while binary and SGA are requested in each direction, WILL for our side and DO for
    // the peer's.
    EXPECT_EQ(c.start(), (ByteArray{IAC, WILL, COM_PORT, IAC, WILL, BINARY, IAC, DO, BINARY, IAC,
                                    WILL, SGA, IAC, DO, SGA}));
    // An offer alone does not turn the option on; it waits in WantYes until the peer answers.
    EXPECT_EQ(c.comPort(), State::WantYes);
    EXPECT_TRUE(c.start().empty());  // asked once
}

// ser2net's opening, byte for byte: its echo is refused, everything else was asked for and is
// taken without a reply, so the agreement ends after one answer.
TEST(TelnetCodec, AgreesWithTheGreetingOfSer2net) {
    TelnetCodec c(TelnetCodec::Role::Client);
    c.start();
    const ByteArray greeting = {IAC,    WILL,        SGA,  IAC,    DO,          SGA, IAC,
                                WILL,   ECHO_OPTION, IAC,  DONT,   ECHO_OPTION, IAC, DO,
                                BINARY, IAC,         WILL, BINARY, IAC,         DO,  COM_PORT};
    ByteArray data;
    ByteArray reply;
    c.receive(greeting, data, reply);
    // Only WILL ECHO needs an answer. DONT ECHO asks for something off that is off already, and
    // the rest confirms what start() requested.
    EXPECT_EQ(reply, (ByteArray{IAC, DONT, ECHO_OPTION}));
    EXPECT_TRUE(data.empty());
    EXPECT_EQ(c.comPort(), State::Yes);
    EXPECT_EQ(c.local(BINARY), State::Yes);
    EXPECT_EQ(c.remote(BINARY), State::Yes);
    EXPECT_EQ(c.remote(ECHO_OPTION), State::No);
    // The same requests again change nothing; only the refusal is repeated: no negotiation
    // loop.
    reply.clear();
    // receive() appends to its output buffers, so the reply is emptied first; otherwise the
    // earlier refusal would be counted again.
    c.receive(greeting, data, reply);
    EXPECT_EQ(reply, (ByteArray{IAC, DONT, ECHO_OPTION}));
    EXPECT_EQ(c.comPort(), State::Yes);
}

struct Negotiation {
    const char* name;
    TelnetCodec::Role role;
    // Whether start() ran before the input arrives. It decides if a DO or WILL is the answer to
    // our request or a request of the peer's own.
    bool started;
    ByteArray in;
    ByteArray reply;
    // The state of COM_PORT once the whole input has been taken.
    State comPort;
    friend void PrintTo(const Negotiation& n, std::ostream* os) { *os << n.name; }
};

class Negotiates : public ::testing::TestWithParam<Negotiation> {};

TEST_P(Negotiates, Answers) {
    const Negotiation& n = GetParam();
    TelnetCodec c(n.role);
    if (n.started) {
        // The opening requests are dropped here, so the expected reply holds only the answers to
        // the input.
        c.start();
    }
    ByteArray data;
    ByteArray reply;
    c.receive(n.in, data, reply);
    EXPECT_EQ(reply, n.reply);
    EXPECT_EQ(c.comPort(), n.comPort);
    EXPECT_TRUE(data.empty());
}

// A client's COM_PORT goes on with the peer's DO, a server's with the peer's WILL; a server asked
// by DO to provide it itself answers WONT and stays at No. The two ways to No differ: a DONT that
// turns down a pending offer gets no answer, while a WONT for an option that was on is
// acknowledged with DONT.
INSTANTIATE_TEST_SUITE_P(Codec, Negotiates,
                         ::testing::Values(Negotiation{"ServerRefusesComPort",
                                                       TelnetCodec::Role::Client,
                                                       true,
                                                       {IAC, DONT, COM_PORT},
                                                       {},
                                                       State::No},
                                           Negotiation{"UnknownOptionsRefused",
                                                       TelnetCodec::Role::Client,
                                                       true,
                                                       {IAC, WILL, 24, IAC, DO, 31},
                                                       {IAC, DONT, 24, IAC, WONT, 31},
                                                       State::WantYes},
                                           Negotiation{"ServerAsksBeforeClientOffers",
                                                       TelnetCodec::Role::Client,
                                                       false,
                                                       {IAC, DO, COM_PORT},
                                                       {IAC, WILL, COM_PORT},
                                                       State::Yes},
                                           Negotiation{"ServerTakesClientsComPort",
                                                       TelnetCodec::Role::Server,
                                                       true,
                                                       {IAC, WILL, COM_PORT},
                                                       {IAC, DO, COM_PORT},
                                                       State::Yes},
                                           Negotiation{"ServerDoesNotOfferComPortItself",
                                                       TelnetCodec::Role::Server,
                                                       false,
                                                       {IAC, DO, COM_PORT},
                                                       {IAC, WONT, COM_PORT},
                                                       State::No},
                                           Negotiation{"OptionTakenBackIsAcknowledged",
                                                       TelnetCodec::Role::Server,
                                                       false,
                                                       {IAC, WILL, COM_PORT, IAC, WONT, COM_PORT},
                                                       {IAC, DO, COM_PORT, IAC, DONT, COM_PORT},
                                                       State::No}),
                         [](const auto& tc) { return std::string(tc.param.name); });

// A peer that refuses binary gets the network virtual terminal's CR NUL both ways.
TEST(TelnetCodec, WithoutBinaryCrTravelsAsCrNul) {
    TelnetCodec c(TelnetCodec::Role::Client);
    c.start();
    ByteArray data;
    ByteArray reply;
    c.receive(ByteArray{IAC, DONT, BINARY, IAC, WONT, BINARY}, data, reply);
    // The NUL after CR comes on top of the doubling of 0xFF, which applies with or without binary.
    EXPECT_EQ(c.encode(ByteArray{0x0D, 0x01, 0xFF}), (ByteArray{0x0D, 0x00, 0x01, 0xFF, 0xFF}));
    // CR NUL gives a bare CR and CR LF stays as it is. The CR at the end is left without its
    // second byte, so the NUL that opens the next read must still be recognised as its partner and
    // dropped.
    c.receive(ByteArray{0x0D, 0x00, 0x0D, 0x0A, 0x0D}, data, reply);
    c.receive(ByteArray{0x00, 0x07}, data, reply);  // CR and NUL in two reads
    EXPECT_EQ(data, (ByteArray{0x0D, 0x0D, 0x0A, 0x0D, 0x07}));
}

TEST(TelnetCodec, ComPortCommandsAreFramedAndEscaped) {
    // The rate travels as four bytes, high byte first: 9600 is 0x2580, hence 00 00 25 80.
    EXPECT_EQ(TelnetCodec::comPort(rfc2217::SET_BAUDRATE, rfc2217::baudPayload(9600)),
              (ByteArray{IAC, SB, COM_PORT, 1, 0x00, 0x00, 0x25, 0x80, IAC, SE}));
    // The 0xFF in the rate is doubled, so its four bytes take five on the wire and cannot be
    // mistaken for the closing IAC.
    EXPECT_EQ(TelnetCodec::comPort(rfc2217::SET_BAUDRATE, rfc2217::baudPayload(0x0001C2FF)),
              (ByteArray{IAC, SB, COM_PORT, 1, 0x00, 0x01, 0xC2, 0xFF, 0xFF, IAC, SE}));
    EXPECT_EQ(rfc2217::baudOf({0x00, 0x01, 0xC2, 0x00}), 115200u);
    // A payload too short for a rate gives no value, rather than a number made from the bytes that
    // are there.
    EXPECT_EQ(rfc2217::baudOf({0x00, 0x25}), std::nullopt);
}

// Binary holds in a direction only once both ends agreed it there: before the answer, and
// after the peer takes it back, CR travels as CR NUL (RFC 856: binary starts on the answer).
TEST(TelnetCodec, BinaryOnlyOnceAgreedInEachDirection) {
    // These bytes show which mode is in force: in binary they pass unchanged, otherwise sending
    // adds a NUL after the CR and receiving removes the one that is there.
    const ByteArray crNul = {0x0D, 0x00, 0x07};
    struct Step {
        const char* name;
        ByteArray in;       // from the server, before the data
        ByteArray encoded;  // what 0D 00 07 of ours becomes
        ByteArray decoded;  // what the server's 0D 00 07 becomes
    };
    // The steps build on one another in a single codec, so their order matters: each withdrawal
    // needs the agreement of the second step. The third turns binary off for what we send and must
    // leave the receiving direction as it was.
    const Step steps[] = {
        {"asked, not answered", {}, {0x0D, 0x00, 0x00, 0x07}, {0x0D, 0x07}},
        {"agreed both ways", {IAC, DO, BINARY, IAC, WILL, BINARY}, crNul, crNul},
        {"taken back for our data", {IAC, DONT, BINARY}, {0x0D, 0x00, 0x00, 0x07}, crNul},
        {"taken back for theirs", {IAC, WONT, BINARY}, {0x0D, 0x00, 0x00, 0x07}, {0x0D, 0x07}},
    };
    TelnetCodec c(TelnetCodec::Role::Client);
    c.start();
    for (const Step& s : steps) {
        // Fresh buffers for each step, because receive() appends and the comparison is with this
        // step's bytes alone.
        ByteArray data;
        ByteArray reply;
        c.receive(s.in, data, reply);
        EXPECT_EQ(c.encode(crNul), s.encoded) << s.name;
        c.receive(crNul, data, reply);
        EXPECT_EQ(data, s.decoded) << s.name;
    }
}

// A server that never ends a subnegotiation cannot make the codec hold more than its bound.
TEST(TelnetCodec, EndlessSubnegotiationIsBounded) {
    TelnetCodec c(TelnetCodec::Role::Client);
    ByteArray data;
    ByteArray reply;
    // Neither start() nor an agreement came before, and the COM_PORT message is collected all the
    // same.
    c.receive(ByteArray{IAC, SB, COM_PORT, 100}, data, reply);
    // The filler contains no 0xFF, so nothing in it can end the subnegotiation. The 64 chunks come
    // to 262144 bytes.
    const ByteArray chunk(4096, 'x');
    for (int i = 0; i < 64; ++i) {
        c.receive(chunk, data, reply);
    }
    c.receive(ByteArray{IAC, SE, 0x42}, data, reply);
    ASSERT_EQ(c.comPortMessages().size(), 1u);
    // The message is cut, not discarded: it is delivered with a payload one byte short of the
    // bound, and the surplus is dropped.
    EXPECT_EQ(c.comPortMessages().front().payload.size(), TelnetCodec::kMaxSubnegotiation - 1);
    // The surplus does not spill into the data either, and the first byte after IAC SE is data
    // again.
    EXPECT_EQ(data, ByteArray{0x42});
}

struct AddressCase {
    const char* text;
    // True for an address to listen on, where the host may be empty and the port may be 0; both
    // are refused in an address to connect to.
    bool listening;
    std::optional<std::string> url;  // as written back; nullopt: refused
};

class ParsesAddress : public ::testing::TestWithParam<AddressCase> {};

TEST_P(ParsesAddress, OrRefusesIt) {
    const AddressCase& c = GetParam();
    const auto a = parseNetAddress(c.text, c.listening);
    // Acceptance and refusal must match before the text is compared, since *c.url may only be read
    // when it holds a value.
    ASSERT_EQ(a.has_value(), c.url.has_value()) << c.text;
    if (a) {
        EXPECT_EQ(a->url(), *c.url);
    }
    // Each address that parses must also be recognised by looksLikeNetAddress(). For refused texts
    // either answer passes, as some of them still start like an address.
    EXPECT_TRUE(looksLikeNetAddress(c.text) || !c.url) << c.text;
}

// The scheme is written back in lower case, while the host keeps its capitals. Ports are plain
// digits up to 65535, so 12x and +12 are refused. Brackets belong to IPv6 addresses and are
// required there: in ::1:80 nothing tells the port from the last group of the address, and [h]
// holds no such address.
INSTANTIATE_TEST_SUITE_P(
    Codec, ParsesAddress,
    ::testing::Values(AddressCase{"rfc2217://10.0.0.5:2001", false, "rfc2217://10.0.0.5:2001"},
                      AddressCase{"RFC2217://Server-1.plant:4000", false,
                                  "rfc2217://Server-1.plant:4000"},
                      AddressCase{"tcp://[::1]:4001", false, "tcp://[::1]:4001"},
                      AddressCase{"tcp://host:65535", false, "tcp://host:65535"},
                      AddressCase{"rfc2217://:4000", true, "rfc2217://:4000"},
                      AddressCase{"rfc2217://127.0.0.1:0", true, "rfc2217://127.0.0.1:0"},
                      AddressCase{"rfc2217://:4000", false, std::nullopt},
                      AddressCase{"rfc2217://h:0", false, std::nullopt},
                      AddressCase{"tcp://h:65536", false, std::nullopt},
                      AddressCase{"tcp://h:", false, std::nullopt},
                      AddressCase{"tcp://h", false, std::nullopt},
                      AddressCase{"tcp://h:12x", false, std::nullopt},
                      AddressCase{"tcp://h:+12", false, std::nullopt},
                      AddressCase{"tcp://h:80/path", false, std::nullopt},
                      AddressCase{"tcp://user@h:80", false, std::nullopt},
                      AddressCase{"tcp://::1:80", false, std::nullopt},
                      AddressCase{"tcp://[h]:80", false, std::nullopt},
                      AddressCase{"telnet://h:23", false, std::nullopt},
                      AddressCase{"/dev/ttyUSB0", false, std::nullopt}));

}  // namespace
