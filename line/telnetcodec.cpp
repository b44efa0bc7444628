// SPDX-License-Identifier: GPL-3.0-or-later
#include "line/telnetcodec.h"

#include <cctype>

namespace rfc2217 {

// Splits a Telnet byte stream into serial data, option negotiation and COM port commands, builds
// the same for sending, and parses and prints network port addresses. Bytes from the peer go
// through receive(), whose parse state persists between calls, so a chunk may end inside any
// sequence. It hands verbs to onVerb() and finished subnegotiations to onSubnegotiation(), which
// queues them in messages_. start() makes the opening offers, while encode() and comPort() frame
// outgoing bytes. The option states in local_ and remote_ tie both directions together: their
// BINARY entries decide how a CR is sent and read.
ByteArray baudPayload(std::uint32_t baud) {
    // Most significant byte first: 115200 is 0x0001C200 and gives 00 01 C2 00.
    return {static_cast<std::uint8_t>(baud >> 24), static_cast<std::uint8_t>(baud >> 16),
            static_cast<std::uint8_t>(baud >> 8), static_cast<std::uint8_t>(baud)};
}

std::optional<std::uint32_t> baudOf(const ByteArray& payload) {
    if (payload.size() != 4) {
        return std::nullopt;
    }
    // Each byte is widened to unsigned 32 bits before the shift; as a promoted int, a first byte
    // of 0x80 or more would be shifted into the sign bit.
    return (std::uint32_t{payload[0]} << 24) | (std::uint32_t{payload[1]} << 16) |
           (std::uint32_t{payload[2]} << 8) | std::uint32_t{payload[3]};
}

}  // namespace rfc2217

namespace {
constexpr std::uint8_t CR = 0x0D;
constexpr std::uint8_t NUL = 0x00;
}  // namespace

TelnetCodec::TelnetCodec(Role role) : role_(role) {
    local_.fill(State::No);
    remote_.fill(State::No);
}

// Options this end agrees to perform when the peer sends DO. COM_PORT is performed by the client
// only, so a server answers DO COM_PORT with WONT.
bool TelnetCodec::acceptsLocal(std::uint8_t o) const {
    return o == telnet::BINARY || o == telnet::SGA ||
           (role_ == Role::Client && o == telnet::COM_PORT);
}

bool TelnetCodec::acceptsRemote(std::uint8_t o) const {
    // Never the other end's echo: it would send our own frames back to us.
    return o == telnet::BINARY || o == telnet::SGA ||
           (role_ == Role::Server && o == telnet::COM_PORT);
}

// The client announces COM_PORT with WILL and the server agrees with DO, so the same agreement is
// kept in local_ on the client and in remote_ on the server.
TelnetCodec::State TelnetCodec::comPort() const {
    return role_ == Role::Client ? local_[telnet::COM_PORT] : remote_[telnet::COM_PORT];
}

void TelnetCodec::send(ByteArray& out, std::uint8_t verb, std::uint8_t option) {
    out.insert(out.end(), {telnet::IAC, verb, option});
}

// WantYes is recorded with each request so that onVerb() takes the peer's answer as an answer and
// sends nothing back. Options not in state No are skipped, so a second call does not repeat
// pending or agreed requests. A client produces five requests (15 bytes); a server produces four,
// as it waits for the client to offer COM_PORT.
ByteArray TelnetCodec::start() {
    ByteArray out;
    auto offer = [&](std::uint8_t o) {
        if (local_[o] == State::No) {
            local_[o] = State::WantYes;
            send(out, telnet::WILL, o);
        }
    };
    auto ask = [&](std::uint8_t o) {
        if (remote_[o] == State::No) {
            remote_[o] = State::WantYes;
            send(out, telnet::DO, o);
        }
    };
    if (role_ == Role::Client) {
        offer(telnet::COM_PORT);
    }
    offer(telnet::BINARY);
    ask(telnet::BINARY);
    offer(telnet::SGA);
    ask(telnet::SGA);
    return out;
}

// Answers as RFC 1143 does without its queue: a reply only when the state changes, so two
// ends that both insist cannot loop.
void TelnetCodec::onVerb(std::uint8_t verb, std::uint8_t option, ByteArray& reply) {
    // WILL and WONT speak of the peer's options (remote_), DO and DONT of ours (local_). For
    // example, DO BINARY after our WILL BINARY moves WantYes to Yes silently, while DO for an
    // option we don't accept is answered WONT and stays at No.
    const bool theirs = verb == telnet::WILL || verb == telnet::WONT;
    const bool on = verb == telnet::WILL || verb == telnet::DO;
    State& s = theirs ? remote_[option] : local_[option];
    const std::uint8_t yes = theirs ? telnet::DO : telnet::WILL;
    const std::uint8_t no = theirs ? telnet::DONT : telnet::WONT;
    if (on) {
        switch (s) {
            case State::No:
                if (theirs ? acceptsRemote(option) : acceptsLocal(option)) {
                    s = State::Yes;
                    send(reply, yes, option);
                } else {
                    send(reply, no, option);
                }
                break;
            case State::WantYes:
                s = State::Yes;
                break;
            case State::WantNo:
                s = State::No;
                break;
            case State::Yes:
                break;
        }
    } else {
        switch (s) {
            case State::Yes:
                s = State::No;
                send(reply, no, option);
                break;
            // The peer declines what we asked for; this is already the answer, so confirming it
            // would be one message too many.
            case State::WantYes:
            case State::WantNo:
                s = State::No;
                break;
            case State::No:
                break;
        }
    }
}

void TelnetCodec::onSubnegotiation() {
    // The first byte is the command, so an empty subnegotiation has nothing to report. Those of
    // other options are dropped.
    if (sbOption_ == telnet::COM_PORT && !sb_.empty()) {
        ComPortMessage m;
        m.command = sb_[0];
        m.payload.assign(sb_.begin() + 1, sb_.end());
        messages_.push_back(std::move(m));
    }
    sb_.clear();
}

// Appends to data and reply without clearing them; reply holds the negotiation answers to be sent
// to the peer.
void TelnetCodec::receive(const std::uint8_t* bytes, std::size_t n, ByteArray& data,
                          ByteArray& reply) {
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t b = bytes[i];
        switch (parse_) {
            case Parse::Cr:
                parse_ = Parse::Data;
                if (b == NUL) {
                    break;  // CR NUL stands for a lone CR
                }
                // Anything but NUL after a CR is ordinary input: CR LF keeps both bytes, and an
                // IAC here still starts a command.
                [[fallthrough]];
            case Parse::Data:
                if (b == telnet::IAC) {
                    parse_ = Parse::Iac;
                } else {
                    data.push_back(b);
                    // The CR is delivered at once and only a following NUL is swallowed, so a CR
                    // ending a chunk is not held back. Once the peer sends binary, a NUL after CR
                    // is real data.
                    if (b == CR && remote_[telnet::BINARY] != State::Yes) {
                        parse_ = Parse::Cr;
                    }
                }
                break;
            case Parse::Iac:
                if (b == telnet::IAC) {
                    data.push_back(b);
                    parse_ = Parse::Data;
                } else if (b >= telnet::WILL) {
                    verb_ = b;
                    parse_ = Parse::Verb;
                } else if (b == telnet::SB) {
                    parse_ = Parse::SbOption;
                } else {
                    parse_ = Parse::Data;  // NOP, GA, AYT and the like carry nothing for us
                }
                break;
            case Parse::Verb:
                onVerb(verb_, b, reply);
                parse_ = Parse::Data;
                break;
            case Parse::SbOption:
                sbOption_ = b;
                sb_.clear();
                parse_ = Parse::SbData;
                break;
            case Parse::SbData:
                if (b == telnet::IAC) {
                    parse_ = Parse::SbIac;
                } else if (sb_.size() < kMaxSubnegotiation) {
                    sb_.push_back(b);
                }
                break;
            case Parse::SbIac:
                if (b == telnet::IAC) {
                    if (sb_.size() < kMaxSubnegotiation) {
                        sb_.push_back(b);
                    }
                    parse_ = Parse::SbData;
                } else if (b == telnet::SE) {
                    onSubnegotiation();
                    parse_ = Parse::Data;
                } else {
                    // A command inside a subnegotiation ends it; the command still counts.
                    onSubnegotiation();
                    parse_ = Parse::Iac;
                    // Steps back so the loop reads this byte again in state Iac. At i == 0 the
                    // unsigned index wraps and the loop's ++i brings it back to 0.
                    --i;
                }
                break;
        }
    }
}

ByteArray TelnetCodec::encode(const std::uint8_t* bytes, std::size_t n) const {
    // Binary only once agreed: until the answer comes the other end reads us as NVT.
    const bool nvt = local_[telnet::BINARY] != State::Yes;
    ByteArray out;
    out.reserve(n + n / 8 + 2);
    for (std::size_t i = 0; i < n; ++i) {
        out.push_back(bytes[i]);
        if (bytes[i] == telnet::IAC) {
            out.push_back(telnet::IAC);
        } else if (nvt && bytes[i] == CR) {
            // In NVT mode a CR travels as CR NUL, which receive() at the other end turns back into
            // a lone CR.
            out.push_back(NUL);
        }
    }
    return out;
}

ByteArray TelnetCodec::comPort(std::uint8_t command, const ByteArray& payload) {
    ByteArray out{telnet::IAC, telnet::SB, telnet::COM_PORT, command};
    if (command == telnet::IAC) {
        out.push_back(telnet::IAC);
    }
    // An IAC in the payload is doubled, or the peer would read it as the end: a rate of 255 (00 00
    // 00 FF) goes out as 00 00 00 FF FF.
    for (std::uint8_t b : payload) {
        out.push_back(b);
        if (b == telnet::IAC) {
            out.push_back(telnet::IAC);
        }
    }
    out.insert(out.end(), {telnet::IAC, telnet::SE});
    return out;
}

std::string NetAddress::url() const {
    std::string s = kind == Kind::Rfc2217 ? "rfc2217://" : "tcp://";
    s += host.find(':') != std::string::npos ? "[" + host + "]" : host;
    return s + ":" + std::to_string(port);
}

namespace {

// Only text is lowered, so prefix must be given in lower case.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) {
            return false;
        }
    }
    return true;
}

bool hostChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '.' || c == '-' || c == '_';
}

}  // namespace

// Looks at the scheme alone; parseNetAddress() may still refuse the rest.
bool looksLikeNetAddress(std::string_view text) {
    return startsWithNoCase(text, "rfc2217://") || startsWithNoCase(text, "tcp://");
}

std::optional<NetAddress> parseNetAddress(std::string_view text, bool forListening) {
    NetAddress a;
    std::string_view rest;
    if (startsWithNoCase(text, "rfc2217://")) {
        a.kind = NetAddress::Kind::Rfc2217;
        rest = text.substr(10);
    } else if (startsWithNoCase(text, "tcp://")) {
        a.kind = NetAddress::Kind::RawTcp;
        rest = text.substr(6);
    } else {
        return std::nullopt;
    }
    std::string_view host;
    std::string_view port;
    if (!rest.empty() && rest.front() == '[') {
        const std::size_t close = rest.find(']');
        // The bounds test comes before rest[close + 1] is read. "[::1]:" passes here and is
        // refused below for its empty port.
        if (close == std::string_view::npos || close + 1 >= rest.size() || rest[close + 1] != ':') {
            return std::nullopt;
        }
        host = rest.substr(1, close - 1);
        port = rest.substr(close + 2);
        for (char c : host) {
            if (std::isxdigit(static_cast<unsigned char>(c)) == 0 && c != ':' && c != '.') {
                return std::nullopt;
            }
        }
        if (host.find(':') == std::string_view::npos) {
            return std::nullopt;  // brackets are for IPv6 only
        }
    } else {
        // Splits at the first colon, so an IPv6 address without brackets leaves a colon in the
        // port part and is refused there.
        const std::size_t colon = rest.find(':');
        if (colon == std::string_view::npos) {
            return std::nullopt;
        }
        host = rest.substr(0, colon);
        port = rest.substr(colon + 1);
        for (char c : host) {
            if (!hostChar(c)) {
                return std::nullopt;
            }
        }
    }
    if (host.empty() && !forListening) {
        return std::nullopt;
    }
    // Five digits at most keep p at 99999 or less, so the sum below cannot overflow; the range
    // check then makes the 16-bit cast exact.
    if (port.empty() || port.size() > 5) {
        return std::nullopt;
    }
    std::uint32_t p = 0;
    for (char c : port) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        p = p * 10 + static_cast<std::uint32_t>(c - '0');
    }
    if (p > 65535 || (p == 0 && !forListening)) {
        return std::nullopt;
    }
    a.host = std::string(host);
    a.port = static_cast<std::uint16_t>(p);
    return a;
}
