// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "platform/types.h"

// Telnet as a serial device server speaks it (RFC 854 framing, RFC 856 binary, RFC 858
// suppress-go-ahead, RFC 2217 com-port control). Pure byte work: no sockets, no time.

namespace telnet {
inline constexpr std::uint8_t IAC = 255;
inline constexpr std::uint8_t DONT = 254;
inline constexpr std::uint8_t DO = 253;
inline constexpr std::uint8_t WONT = 252;
inline constexpr std::uint8_t WILL = 251;
inline constexpr std::uint8_t SB = 250;
inline constexpr std::uint8_t SE = 240;

inline constexpr std::uint8_t BINARY = 0;
inline constexpr std::uint8_t ECHO_OPTION = 1;  // not ECHO: a macro of <termios.h>
inline constexpr std::uint8_t SGA = 3;
inline constexpr std::uint8_t COM_PORT = 44;
}  // namespace telnet

// Commands of the com-port option, client to server; the server answers with the code + 100.
namespace rfc2217 {
inline constexpr std::uint8_t SIGNATURE = 0;
inline constexpr std::uint8_t SET_BAUDRATE = 1;
inline constexpr std::uint8_t SET_DATASIZE = 2;
inline constexpr std::uint8_t SET_PARITY = 3;
inline constexpr std::uint8_t SET_STOPSIZE = 4;
inline constexpr std::uint8_t SET_CONTROL = 5;
inline constexpr std::uint8_t NOTIFY_LINESTATE = 6;
inline constexpr std::uint8_t NOTIFY_MODEMSTATE = 7;
inline constexpr std::uint8_t FLOWCONTROL_SUSPEND = 8;
inline constexpr std::uint8_t FLOWCONTROL_RESUME = 9;
inline constexpr std::uint8_t SET_LINESTATE_MASK = 10;
inline constexpr std::uint8_t SET_MODEMSTATE_MASK = 11;
inline constexpr std::uint8_t PURGE_DATA = 12;
inline constexpr std::uint8_t SERVER = 100;

// Values of SET-PARITY, SET-STOPSIZE, SET-CONTROL and PURGE-DATA.
enum class Parity : std::uint8_t { Request = 0, None = 1, Odd = 2, Even = 3, Mark = 4, Space = 5 };
enum class StopSize : std::uint8_t { Request = 0, One = 1, Two = 2, OneAndHalf = 3 };
inline constexpr std::uint8_t CONTROL_NO_FLOW = 1;
inline constexpr std::uint8_t CONTROL_XON_XOFF = 2;
inline constexpr std::uint8_t CONTROL_HARDWARE = 3;
inline constexpr std::uint8_t CONTROL_DTR_ON = 8;
inline constexpr std::uint8_t CONTROL_DTR_OFF = 9;
inline constexpr std::uint8_t CONTROL_RTS_ON = 11;
inline constexpr std::uint8_t CONTROL_RTS_OFF = 12;
inline constexpr std::uint8_t PURGE_RECEIVE = 1;   // the server's buffer of bytes from its line
inline constexpr std::uint8_t PURGE_TRANSMIT = 2;  // the server's buffer of bytes for its line
inline constexpr std::uint8_t PURGE_BOTH = 3;

// What a serial line is asked to run at, in the option's own terms.
struct Line {
    std::uint32_t baud = 9600;
    std::uint8_t dataBits = 8;
    Parity parity = Parity::None;
    StopSize stop = StopSize::One;
    bool operator==(const Line&) const = default;
};

// The payload of SET-BAUDRATE (big-endian) and back; nullopt unless exactly four bytes.
ByteArray baudPayload(std::uint32_t baud);
std::optional<std::uint32_t> baudOf(const ByteArray& payload);
}  // namespace rfc2217

// One end of a Telnet connection. Bytes received go through receive(): data comes out with
// IAC IAC undone, option requests are answered (into `reply`), com-port subnegotiations are
// queued for the owner, anything else is dropped; a command or subnegotiation split across
// reads is completed by the next one. Data going out goes through encode().
class TelnetCodec {
  public:
    enum class Role { Client, Server };
    // Where an option stands on one side of the connection.
    enum class State : std::uint8_t { No, Yes, WantYes, WantNo };

    struct ComPortMessage {
        std::uint8_t command = 0;  // as received: a server's answers carry the code + 100
        ByteArray payload;         // with IAC IAC undone
    };

    explicit TelnetCodec(Role role);

    // What this end offers when the connection starts. A client offers the com-port option,
    // both ends offer binary and suppress-go-ahead in both directions.
    ByteArray start();

    void receive(const std::uint8_t* bytes, std::size_t n, ByteArray& data, ByteArray& reply);
    void receive(const ByteArray& bytes, ByteArray& data, ByteArray& reply) {
        receive(bytes.data(), bytes.size(), data, reply);
    }

    // Data for the wire: 0xFF doubled; CR followed by NUL while this end may not send binary.
    ByteArray encode(const std::uint8_t* bytes, std::size_t n) const;
    ByteArray encode(const ByteArray& bytes) const { return encode(bytes.data(), bytes.size()); }

    // IAC SB COM-PORT-OPTION command payload IAC SE, 0xFF in the payload doubled.
    static ByteArray comPort(std::uint8_t command, const ByteArray& payload);

    // Com-port subnegotiations received, oldest first; the caller pops what it handled.
    std::deque<ComPortMessage>& comPortMessages() { return messages_; }

    // This end doing option o (we WILL), and the other end doing it (they WILL).
    State local(std::uint8_t o) const { return local_[o]; }
    State remote(std::uint8_t o) const { return remote_[o]; }
    // The com-port option between the two: on the client's side, the client's own; on the
    // server's side, the client's (the server is asked to DO it).
    State comPort() const;

    // Longest subnegotiation kept; the rest of a longer one is dropped.
    static constexpr std::size_t kMaxSubnegotiation = 512;

  private:
    enum class Parse : std::uint8_t { Data, Cr, Iac, Verb, SbOption, SbData, SbIac };

    void onVerb(std::uint8_t verb, std::uint8_t option, ByteArray& reply);
    void onSubnegotiation();
    bool acceptsLocal(std::uint8_t o) const;
    bool acceptsRemote(std::uint8_t o) const;
    static void send(ByteArray& out, std::uint8_t verb, std::uint8_t option);

    Role role_;
    std::array<State, 256> local_{};
    std::array<State, 256> remote_{};
    Parse parse_ = Parse::Data;
    std::uint8_t verb_ = 0;
    std::uint8_t sbOption_ = 0;
    ByteArray sb_;
    std::deque<ComPortMessage> messages_;
};

// A network port as a user names it: rfc2217://HOST:PORT or tcp://HOST:PORT (scheme in any
// case; an IPv6 host in brackets).
struct NetAddress {
    enum class Kind { Rfc2217, RawTcp };
    Kind kind = Kind::Rfc2217;
    std::string host;  // without brackets
    std::uint16_t port = 0;

    // As written back: "rfc2217://10.0.0.5:2001", "tcp://[::1]:4000".
    std::string url() const;
};

// True when text starts like a network address, valid or not (so it is never taken as a path).
bool looksLikeNetAddress(std::string_view text);
// Nullopt unless text is a whole valid address. A listening end may leave the host out
// ("rfc2217://:4000") and ask for port 0 (any free one); a connecting end may not.
std::optional<NetAddress> parseNetAddress(std::string_view text, bool forListening = false);
