// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/args.h"
#include "cli/output.h"
#include "client/moduleclient.h"
#include "line/linesettings.h"
#include "line/portmap.h"
#include "line/transport.h"
#include "platform/clock.h"

namespace CLI {
class App;
}
struct PortEntry;

// Exit codes of tm60e-cli; every command ends with one of these.
enum ExitCode : int {
    kExitOk = 0,         // done
    kExitUsage = 1,      // usage, or a value refused before sending: nothing was sent
    kExitPort = 2,       // the port cannot be opened (or went away)
    kExitNoReply = 3,    // no valid reply
    kExitException = 4,  // the module answered with an exception
    kExitDiffers = 5,    // the value read back differs from the one written
    kExitSensor = 6,     // the module reports a sensor error (open or shorted sensor)
    kExitOutput = 7,     // output failed (full disk, closed pipe): results may be incomplete
};

// The exit code list as --help shows it (translated).
QString exitCodesHelp();

// The options before (or after) the command that say how to reach the module. Kept as text
// and checked by Context::checkOptions, so every refusal is one clear line and exit 1.
struct ConnectionOptions {
    std::string port;  // -p: COMn, n, a device path; empty: the one port that can be opened
    std::string baud = "9600";
    std::string parity = "none";
    std::string stop = "1";
    std::string address = "1";
    std::string timeout;         // ms; empty: from the line's rate
    std::string timeoutSeconds;  // -o, as mbpoll takes it
    std::string retries = "1";
    std::string byteTimeout;  // ms; empty: the port's default
    bool verbose = false;
    bool json = false;
};

// Adds the connection options to the main command.
void addConnectionOptions(CLI::App& app, ConnectionOptions& options);

// Where a connection setting in force came from.
enum class SettingSource { Default, File, Environment, CommandLine };

// The saved connection defaults: ~/.config/tm60e-cli.conf ($XDG_CONFIG_HOME) section
// [Connection], then the environment, then the command line, each over the one before.
struct ConnectionDefaults {
    QString file;  // the config file's path
    SettingSource source[std::size(kSavedSettings)] = {};
    QStringList warnings;  // a file that cannot be read, ...
};
// The config file of the user: $XDG_CONFIG_HOME/tm60e-cli.conf (~/.config by default).
QString cliConfigPath();
// Fills the settings the command line left out from the environment (getenv) and the file.
ConnectionDefaults applyConnectionDefaults(const CLI::App& app, ConnectionOptions& options,
                                           const QString& file);
// The value of a saved setting by key ("baud").
std::string& savedSetting(ConnectionOptions& options, std::string_view key);

// What every command shares: the connection options, the port and the module client once
// connected, and the output.
class Context {
  public:
    explicit Context(Output& out);
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    ConnectionOptions options;
    Output& out() { return out_; }

    // The window's port numbering (all of it, or as far as it decides port `number`); what
    // the user should know of the settings and [Ports] is said on the way.
    PortMap portMap(int number = 0);

    // Where each saved setting came from (set by main after parsing).
    ConnectionDefaults defaults;

    // Where -a's value was given: "--address", "TM60E_ADDRESS" or the config file's line.
    QString addressLabel() const { return label("address"); }

    // Checks the connection options after parsing: kExitOk, or kExitUsage after a message
    // naming the option, variable or file line that holds the refused value.
    int checkOptions();
    // What the options ask for (valid after checkOptions).
    const LineSettings& requestedLine() const { return requestedLine_; }
    std::uint8_t requestedStation() const { return requestedStation_; }
    // Every station -a names ("1,5,9", "1-20"), in the order given; one for most commands.
    const std::vector<std::uint8_t>& requestedStations() const { return requestedStations_; }

    // Finds the port and opens it at the requested settings: kExitOk, or kExitPort after a
    // message. Does nothing once connected.
    int connect();
    // Waits ms on the clock: true, or false once interrupted.
    using Wait = std::function<bool(std::int64_t ms)>;
    // Uses this transport (not yet open) and clock instead of finding the port; for tests and
    // for callers that made their own link. Opens it like connect(). Waits between requests go
    // to `wait` (a clock of the caller's own moves there); without it they sleep.
    int connect(std::unique_ptr<Transport> transport, const Clock& clock, Wait wait = {});
    bool connected() const { return client_ != nullptr; }
    // Closes the port (the line put back, its lock gone); the destructor does it otherwise.
    void disconnect();
    Transport& transport() { return *transport_; }
    ModuleClient& client() { return *client_; }
    const Clock& clock() const { return *clockInUse_; }
    // Waits ms on clock() (watch's pace, a pause between probes): false once interrupted.
    bool sleep(std::int64_t ms);
    // The port as the user knows it: "COM3 (/dev/ttyUSB0)", "/dev/pts/4".
    QString portLabel() const { return portLabel_; }

    // The line and station talked to now; a restart at new settings moves them.
    const LineSettings& line() const { return line_; }
    std::uint8_t station() const { return station_; }
    // Moves the PC's side to other settings and station: kExitOk, or kExitPort after a message.
    int switchLine(const LineSettings& line, std::uint8_t station);

    // Exit code of a failed transaction, after a message naming what was asked for.
    int failure(const Transaction& t, const QString& what);
    // One register read at station(): kExitOk and value, or an exit code after a message.
    int readRegister(std::uint16_t reg, std::uint16_t& value, const QString& what);
    // One register written at station(), echo checked: kExitOk, or an exit code after a message.
    int writeRegister(std::uint16_t reg, std::uint16_t value, const QString& what);
    // Asks the module again and again at station() until it answers or waitMs pass (a module
    // starting up): true once it answered.
    bool awaitModule(std::int64_t waitMs);

  private:
    // "--baud", "TM60E_BAUD" or "FILE [Connection] baud": where the value of key was given.
    QString label(std::string_view key) const;

    Output& out_;
    SteadyClock clock_;
    const Clock* clockInUse_ = &clock_;
    Wait wait_;
    LineSettings requestedLine_;
    std::uint8_t requestedStation_ = 1;
    std::vector<std::uint8_t> requestedStations_{1};
    int timeoutMs_ = 0;
    int retries_ = 1;
    int byteTimeoutMs_ = 0;
    LineSettings line_;
    std::uint8_t station_ = 1;
    QString portLabel_;
    std::unique_ptr<Transport> transport_;
    std::unique_ptr<ModuleClient> client_;
};

// "free", "busy (held by minicom)", "permission denied (join the dialout group)", ...
QString portStateText(const PortEntry& entry);
// Modbus exception codes by name: "illegal data value".
QString exceptionName(std::uint8_t code);
// "9600 8N1, station 1"
QString describeLink(const LineSettings& line, std::uint8_t station);
