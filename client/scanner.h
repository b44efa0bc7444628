// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "line/linesettings.h"
#include "line/transport.h"
#include "platform/clock.h"
#include "platform/types.h"
#include "protocol/module.h"

// Looks for modules whatever their rate, parity, stop bits and station: one probe per setting,
// a hit only for a valid frame that a second read at the station it names confirms.

// The module's rates that a PC can set (43000 is the module's own and no PC's).
inline constexpr std::array<std::int32_t, 11> kScanRates = {300,   600,   1200,  2400,  4800,  9600,
                                                            19200, 38400, 56000, 57600, 115200};

// The settings in the order they are tried: 9600 8N1 (the factory's) first, then the usual
// framings at the usual rates, the rates below 2400 last since each of their attempts costs
// the most: there every framing at 1200 before 600, and at 600 before 300. Duplicates are
// dropped; the order of the lists given does not matter.
std::vector<LineSettings> scanOrder(const std::vector<std::int32_t>& bauds,
                                    const std::vector<Parity>& parities,
                                    const std::vector<int>& stopBits);

// What one attempt saw.
struct ProbeResult {
    enum class Kind {
        Silent,       // nothing at all before the first byte was due
        Reply,        // a valid reply; frame holds it
        Exception,    // a valid exception frame; something Modbus is there
        Garbled,      // bytes that made no valid frame
        Traffic,      // valid frames, none of them an answer to this probe (another master)
        Lost,         // the link went away
        WriteFailed,  // the request could not be written
    };
    Kind kind = Kind::Silent;
    std::uint8_t station = 0;  // of frame, when Reply or Exception
    ByteArray frame;           // the valid frame
    ByteArray bytes;           // everything received during the attempt
    std::int64_t elapsedMs = 0;
    // Frames in the form of a one-register read reply that answered nothing (a module that
    // sends by itself): their stations and the clock times they were complete.
    std::vector<std::pair<std::uint8_t, std::int64_t>> unasked;

    // A frame that could have been the reply began in time and did not end before the wait
    // was over.
    bool cutShort = false;

    bool answered() const { return kind == Kind::Reply || kind == Kind::Exception; }
};

// The registers a probe reads: temperature and station address.
inline constexpr std::uint16_t kProbeRegister = tm60e::module::reg::Temperature;
inline constexpr std::uint16_t kProbeCount =
    tm60e::module::reg::Address - tm60e::module::reg::Temperature + 1;
inline constexpr std::uint16_t kIdRegister = tm60e::module::reg::Id;
// The auto-send switch and, next to it, its interval.
inline constexpr std::uint16_t kAutoSendRegister = tm60e::module::reg::AutoSend;
inline constexpr std::uint16_t kAutoSendCount =
    tm60e::module::reg::Interval - tm60e::module::reg::AutoSend + 1;
inline constexpr int kDefaultAllowanceMs = 30;
// The module's turnaround on top of what the link itself adds, and the least allowance.
inline constexpr int kTurnaroundMarginMs = 10;
inline constexpr int kMinAllowanceMs = 5;
// A setting that takes this long to fail is a link that waited for its server in vain.
inline constexpr std::int64_t kStalledSettingMs = 1000;
// How long a scan listens to a module it found sending by itself, to tell its interval.
inline constexpr std::int64_t kListenForIntervalMs = 2200;

// One read of count registers at station (0: whichever module is alone on the line) at the
// transport's current settings `line`. Waits the request's wire time, one character and the
// allowance for the first byte; once bytes come, the reply's wire time and the allowance more
// for the frame to complete. A frame that has begun by then gets, as a read does, its remaining
// bytes' wire time plus the byte timeout (0: the transport's default) after each byte that
// arrives, so a pause inside a reply does not lose it. A silent setting costs no more than the
// first wait.
ProbeResult probeOnce(Transport& transport, const Clock& clock, const LineSettings& line,
                      std::uint8_t station, std::uint16_t reg, std::uint16_t count, int allowanceMs,
                      int byteTimeoutMs = 0);

// Listens without sending for up to waitMs for frames a module at station sends by itself;
// stops once two have shown their interval. Their clock times, as in ProbeResult::unasked.
std::vector<std::int64_t> listenForUnasked(Transport& transport, const Clock& clock,
                                           std::uint8_t station, std::int64_t waitMs);
// The interval frames at these times show (the smallest gap, in the module's 0.1 s steps).
std::optional<std::int64_t> unaskedInterval(std::vector<std::int64_t> times);

// Cost of an attempt at these settings that gets no answer, in ms (the first wait above).
std::int64_t silentAttemptMs(const LineSettings& line, int allowanceMs);

// The latency timer of the USB serial adapter behind a local device, in ms, as Linux tells it
// (<ttyClass>/<name>/device/../latency_timer); none for a native UART or a pseudo-terminal.
std::optional<int> adapterLatencyMs(const std::string& device,
                                    const std::string& ttyClass = "/sys/class/tty");

// How long a probe waits beyond the wire time of request and reply, and why.
struct Allowance {
    enum class Source {
        Given,    // --allowance
        Line,     // a local line without an adapter's latency (a native UART, a pseudo-terminal)
        Adapter,  // a USB serial adapter: its latency timer
        Network,  // the round trip of the connection
    };
    Source source = Source::Line;
    int ms = kDefaultAllowanceMs;
    int linkMs = 0;  // the adapter's latency or the connection's round trip
};
// The allowance for a link that adds linkMs: that, the module's turnaround margin, at least
// kMinAllowanceMs.
Allowance allowanceFor(Allowance::Source source, int linkMs);

// A port to scan: what the user called it and the device it resolved to.
struct ScanPort {
    std::string name;    // "COM5", "/dev/ttyUSB0"
    std::string device;  // "/dev/ttyUSB0"
};

struct ScanOptions {
    std::vector<ScanPort> ports;
    std::vector<std::int32_t> bauds{kScanRates.begin(), kScanRates.end()};
    std::vector<Parity> parities{Parity::None, Parity::Even, Parity::Odd};
    std::vector<int> stopBits{1, 2};
    // Probed at every setting; 0 reaches the one module on the line.
    std::vector<int> stations{0};
    // On each setting where anything answered, every station 1..255 as well.
    bool allAddresses = false;
    // Stop at the first module confirmed.
    bool first = false;
    // Stop at the module with this ID.
    std::optional<std::uint16_t> stopAtId;
    // Given (--allowance): every port's. Otherwise each port's own from its link (allowanceFor):
    // a local device's adapter latency, a network port's round trip.
    std::optional<int> allowanceMs;
    std::string ttyClass = "/sys/class/tty";  // where a device's adapter latency is read
    // Longest pause inside a frame that has begun; 0: the link's default.
    int byteTimeoutMs = 0;
};

struct FoundModule {
    std::string port;
    std::string device;
    LineSettings line;  // the first setting it answered at, in scan order
    int address = 0;    // the station of its replies
    std::optional<std::uint16_t> id;
    // Further settings at which the same module (port, station, ID) answered as well.
    std::vector<LineSettings> alsoAt;
    // The link does not set line settings (a raw TCP server): `line` is only what was asked.
    bool lineFixed = false;
    // It sends by itself (auto-send); the interval when the scan saw two of its frames.
    bool autoSends = false;
    std::optional<std::int64_t> autoSendMs;
};

struct ScanHint {
    enum class Kind {
        Garbled,      // bytes without a valid frame at one setting
        Traffic,      // valid frames that answer nothing of ours
        Unconfirmed,  // one valid reply that a second read did not confirm
        Noise,        // bytes at most settings of a port: the line, not a module
    };
    Kind kind = Kind::Garbled;
    std::string port;
    LineSettings line;
    int station = 0;                     // Unconfirmed: the station the reply named, ...
    std::optional<int> addressRegister;  // ... its address register, if it was read
    bool exception = false;              // ... or whether it answered with an exception
    bool cutShort = false;               // Garbled: a reply began and did not end in time, ...
    int allowanceMs = 0;                 // ... within this allowance
    int settings = 1;                    // Noise: at how many of...
    int of = 1;                          // ... the settings tried
    ByteArray sample;                    // some of the bytes seen
    std::string text() const;
};

// The allowance a port's probes had.
struct PortAllowance {
    std::string port;
    Allowance allowance;
};

struct PortProblem {
    std::string port;
    std::string message;  // one line
    bool fatal = true;    // the port was given up; otherwise one setting was skipped
};

struct ScanProgress {
    const ScanPort* port = nullptr;
    LineSettings line;
    int station = 0;
    std::size_t attempt = 0;  // attempts made so far, this one not counted
    std::size_t planned = 0;  // attempts planned in all (grows with address searches)
    std::int64_t elapsedMs = 0;
    std::int64_t remainingMs = 0;  // if every attempt left stays silent
    std::size_t found = 0;
};

struct ScanReport {
    std::vector<FoundModule> modules;
    std::vector<ScanHint> hints;
    std::vector<PortProblem> problems;
    std::vector<PortAllowance> allowances;  // of each port opened, in scan order
    std::size_t attempts = 0;
    std::int64_t elapsedMs = 0;
    bool interrupted = false;  // the progress callback asked to stop
};

class Scanner {
  public:
    // Makes the transport of a port, not yet opened; null with error when the name is bad.
    using Opener = std::function<std::unique_ptr<Transport>(const ScanPort&, std::string& error)>;
    // Before every attempt; return false to stop the scan (Ctrl-C).
    using Progress = std::function<bool(const ScanProgress&)>;
    // Each module as soon as it is confirmed (the report lists it too).
    using Found = std::function<void(const FoundModule&)>;

    Scanner(const Clock& clock, Opener opener) : clock_(clock), opener_(std::move(opener)) {}

    void setProgress(Progress p) { progress_ = std::move(p); }
    void setFound(Found f) { found_ = std::move(f); }

    ScanReport run(const ScanOptions& options);

  private:
    const Clock& clock_;
    Opener opener_;
    Progress progress_;
    Found found_;
};
