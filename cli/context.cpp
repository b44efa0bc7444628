// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/context.h"

#include <CLI/CLI.hpp>
#include <QDateTime>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "cli/args.h"
#include "cli/interrupt.h"
#include "cli/messages.h"
#include "cli/tr.h"
#include "line/portmap.h"
#include "line/ports.h"
#include "protocol/module.h"
#include "protocol/parammap.h"

// Turns the connection options into an open line to the module and reports what goes wrong on it.
// Values come from the command line, the environment or a settings file; checkOptions then checks
// them and fills requestedLine_, the requested stations and the timeouts. After that connect opens
// a transport and sets up a client with those values. From then on line_ and station_ hold what is
// in use: switchLine changes them, and register reads and writes go to station_ through client_. A
// failed transaction goes through failure, which prints the message and returns the exit code.
QString exitCodesHelp() {
    return Cli::tr(
        "Exit codes:\n"
        "  0  done\n"
        "  1  usage, or a value refused before sending (nothing was sent)\n"
        "  2  the port cannot be opened (the reason is in the message)\n"
        "  3  no valid reply\n"
        "  4  the module answered with an exception\n"
        "  5  the value read back differs from the one written\n"
        "  6  the module reports a sensor error\n"
        "  7  output failed (full disk, closed pipe)");
}

// CLI11 stores into o while parsing, so o must outlive the app's parse. The values stay strings
// until checkOptions, which can then name the option and quote the text it refuses.
void addConnectionOptions(CLI::App& app, ConnectionOptions& o) {
    const std::string group = Cli::tr("Connection options").toStdString();
    app.add_option("-p,--port", o.port,
                   Cli::tr("COMn or n (the window's port numbers), or a device path; without it, "
                           "the one port that can be opened")
                       .toStdString())
        ->type_name("PORT")
        ->group(group);
    app.add_option("-b,--baud", o.baud, Cli::tr("the module's baud rate (9600)").toStdString())
        ->type_name("RATE")
        ->group(group);
    app.add_option("-P,--parity", o.parity, Cli::tr("none, odd or even (none)").toStdString())
        ->type_name("P")
        ->group(group);
    app.add_option("-s,--stop", o.stop, Cli::tr("stop bits, 1 or 2 (1)").toStdString())
        ->type_name("S")
        ->group(group);
    app.add_option("-a,--address", o.address,
                   Cli::tr("station address 0..255 (1); 0 reaches the one module on the line")
                       .toStdString())
        ->type_name("N")
        ->group(group);
    app.add_option("--timeout", o.timeout,
                   Cli::tr("response timeout in ms (default: from the line's rate)").toStdString())
        ->type_name("MS")
        ->group(group);
    app.add_option("--byte-timeout", o.byteTimeout,
                   Cli::tr("longest pause inside a reply in ms (default: 250, network ports 1000)")
                       .toStdString())
        ->type_name("MS")
        ->group(group);
    // A separate string from --timeout, so that checkOptions can see when both were given and
    // refuse the pair.
    app.add_option("-o", o.timeoutSeconds,
                   Cli::tr("response timeout in seconds, as mbpoll takes it (0.5)").toStdString())
        ->type_name("S")
        ->group(group);
    app.add_option("--retries", o.retries,
                   Cli::tr("repeats of a request that got no valid reply (1)").toStdString())
        ->type_name("N")
        ->group(group);
    app.add_flag(
           "-v,--verbose", o.verbose,
           Cli::tr("every frame in hex on stderr, with a millisecond time stamp").toStdString())
        ->group(group);
    app.add_flag("--json", o.json, Cli::tr("machine-readable output on stdout").toStdString())
        ->group(group);
}

QString cliConfigPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/tm60e-cli.conf");
}

// Returns a reference, so callers can read or replace the option in place. A key that is none of
// the four named here gets the address, so a new saved setting needs its own branch.
std::string& savedSetting(ConnectionOptions& o, std::string_view key) {
    if (key == "port") {
        return o.port;
    }
    if (key == "baud") {
        return o.baud;
    }
    if (key == "parity") {
        return o.parity;
    }
    if (key == "stop") {
        return o.stop;
    }
    return o.address;
}

// Fills in the saved settings that the command line left open: first the environment, then the
// file, then the built-in default. It runs after parsing, because count() has to know what was
// typed. The source of each value is recorded so that Context::label can name it in a message.
ConnectionDefaults applyConnectionDefaults(const CLI::App& app, ConnectionOptions& options,
                                           const QString& file) {
    ConnectionDefaults d;
    d.file = file;
    const QFileInfo info(file);
    std::unique_ptr<QSettings> settings;
    if (info.exists() && !info.isFile()) {
        // A FIFO or a device in its place would block or act when read.
        d.warnings << Cli::tr("%1 is not a regular file: ignored").arg(file);
    } else if (info.isFile()) {
        settings = std::make_unique<QSettings>(file, QSettings::IniFormat);
        if (settings->status() != QSettings::NoError) {
            d.warnings << Cli::tr("%1 cannot be read: ignored").arg(file);
            // Without a settings object the loop below skips the file step, so an unreadable file
            // costs a warning and not the run.
            settings.reset();
        }
    }
    for (std::size_t i = 0; i < std::size(kSavedSettings); ++i) {
        const std::string key = kSavedSettings[i];
        // CLI11 throws for an option name it does not know, so each key in kSavedSettings needs a
        // long option of the same name.
        if (app.get_option("--" + key)->count() > 0) {
            d.source[i] = SettingSource::CommandLine;
            continue;
        }
        const std::string env = savedSettingVariable(key);
        // A variable set to nothing counts as unset, and the file is still asked.
        if (const char* v = std::getenv(env.c_str()); v != nullptr && *v != '\0') {
            savedSetting(options, key) = v;
            d.source[i] = SettingSource::Environment;
            continue;
        }
        const QString name = QStringLiteral("Connection/") + qs(key);
        if (settings && settings->contains(name)) {
            // An unquoted list (1,5,9) reads as several values.
            savedSetting(options, key) =
                settings->value(name).toStringList().join(QLatin1Char(',')).trimmed().toStdString();
            d.source[i] = SettingSource::File;
        }
    }
    return d;
}

Context::Context(Output& out) : out_(out) {}

// Names the place a value came from, so that a message about a bad saved value points to the
// variable or the file section instead of an option nobody typed. Keys that are not saved
// settings, and values from the command line or the defaults, give the "--key" form.
QString Context::label(std::string_view key) const {
    for (std::size_t i = 0; i < std::size(kSavedSettings); ++i) {
        if (key != kSavedSettings[i]) {
            continue;
        }
        switch (defaults.source[i]) {
            case SettingSource::Environment:
                return qs(savedSettingVariable(key));
            case SettingSource::File:
                return QStringLiteral("%1 [Connection] %2").arg(defaults.file, qs(key));
            case SettingSource::Default:
            case SettingSource::CommandLine:
                break;
        }
    }
    return QStringLiteral("--") + qs(key);
}

Context::~Context() {
    disconnect();
}

// The order matters: finish() needs the open port, and the client works on *transport_, so it goes
// before the transport is closed. Calling this twice does no harm, as client_ is null and the port
// closed the second time.
void Context::disconnect() {
    if (client_ && transport_ && transport_->isOpen()) {
        client_->finish();
    }
    client_.reset();
    if (transport_ && transport_->isOpen()) {
        transport_->close();
    }
}

// Checks the options one by one and stops at the first bad one with a message and kExitUsage. It
// opens no port. Call it before connect(), which uses the values stored here.
int Context::checkOptions() {
    // Set first, so that the messages below already follow the output mode asked for.
    out_.json = options.json;
    out_.verbose = options.verbose;
    // Dereferenced without a test: the parameter table must hold an entry named "baud".
    const Param& baud = *findParam("baud");
    const Encoded rate = encode(baud, options.baud);
    if (!rate.ok()) {
        out_.message(Cli::tr("%1: '%2' is not a rate of the module (accepted: %3)")
                         .arg(label("baud"), qs(options.baud), qs(acceptedValues(baud))));
        return kExitUsage;
    }
    // The rate is encoded to the module's code and decoded again, which gives the number behind
    // the accepted text.
    requestedLine_.baud = static_cast<std::int32_t>(decode(baud, *rate.raw).number);
    // Lower-cased first, so "Even" and "EVEN" are accepted too.
    const auto parity = parseParity(lowerCase(options.parity));
    if (!parity) {
        out_.message(Cli::tr("%1: '%2' is not accepted (accepted: none odd even)")
                         .arg(label("parity"), qs(options.parity)));
        return kExitUsage;
    }
    requestedLine_.parity = *parity;
    if (options.stop == "1" || options.stop == "2") {
        requestedLine_.stopBits = options.stop == "1" ? 1 : 2;
    } else if (options.stop == "1.5") {
        out_.message(
            Cli::tr("%1: a PC cannot send 1.5 stop bits (accepted: 1 2)").arg(label("stop")));
        return kExitUsage;
    } else {
        out_.message(Cli::tr("%1: '%2' is not accepted (accepted: 1 2)")
                         .arg(label("stop"), qs(options.stop)));
        return kExitUsage;
    }
    const auto stations = parseStationList(options.address);
    if (!stations) {
        out_.message(Cli::tr("%1: '%2' is not accepted (accepted: 0..255, or a list such as "
                             "1,5,9 or 1-20)")
                         .arg(label("address"), qs(options.address)));
        return kExitUsage;
    }
    requestedStations_ = *stations;
    // The first station of the list is the one that single-station commands talk to.
    requestedStation_ = stations->front();
    // Empty means not given, and timeoutMs_ keeps the value it had.
    if (!options.timeout.empty()) {
        const auto ms = wholeNumber(options.timeout, 1, 600000);
        if (!ms) {
            out_.message(Cli::tr("--timeout: '%1' is not accepted (accepted: 1..600000 ms)")
                             .arg(qs(options.timeout)));
            return kExitUsage;
        }
        timeoutMs_ = static_cast<int>(*ms);
    }
    if (!options.byteTimeout.empty()) {
        const auto ms = wholeNumber(options.byteTimeout, 1, 60000);
        if (!ms) {
            out_.message(Cli::tr("--byte-timeout: '%1' is not accepted (accepted: 1..60000 ms)")
                             .arg(qs(options.byteTimeout)));
            return kExitUsage;
        }
        byteTimeoutMs_ = static_cast<int>(*ms);
    }
    // Has the last word on timeoutMs_, which is why giving --timeout as well is refused rather
    // than settled by order.
    if (!options.timeoutSeconds.empty()) {
        bool ok = false;
        const double s = qs(options.timeoutSeconds).toDouble(&ok);
        if (!options.timeout.empty()) {
            out_.message(Cli::tr("-o and --timeout: choose one (seconds or ms)"));
            return kExitUsage;
        }
        // The negated range also refuses "nan", for which both comparisons are false.
        if (!ok || !(s >= 0.001 && s <= 600)) {
            out_.message(Cli::tr("-o: '%1' is not accepted (accepted: 0.001..600 s)")
                             .arg(qs(options.timeoutSeconds)));
            return kExitUsage;
        }
        // Seconds to milliseconds, rounded: 0.5 gives 500. The lower bound of 0.001 s gives 1, so
        // the result cannot be 0.
        timeoutMs_ = static_cast<int>(std::llround(s * 1000));
    }
    const auto retries = wholeNumber(options.retries, 0, 100);
    if (!retries) {
        out_.message(
            Cli::tr("--retries: '%1' is not accepted (accepted: 0..100)").arg(qs(options.retries)));
        return kExitUsage;
    }
    retries_ = static_cast<int>(*retries);
    // Until connect() or switchLine() runs, the line and station in use are the requested ones.
    line_ = requestedLine_;
    station_ = requestedStation_;
    return kExitOk;
}

// Wraps cliPortMap to print its warnings as messages; the map is returned whether or not there
// were some.
PortMap Context::portMap(int number) {
    std::vector<std::string> warnings;
    PortMap map = cliPortMap(warnings, number);
    for (const std::string& w : warnings) {
        out().message(QString::fromStdString(w));
    }
    return map;
}

// Picks the port and opens its transport, then hands over to the other overload for the client. A
// second call while connected returns at once, so a command may call it without knowing whether
// the port is open.
int Context::connect() {
    if (connected()) {
        return kExitOk;
    }
    std::string name = options.port;
    // Building the numbering asks the system for its serial devices, which takes longer than a
    // whole transaction: only a port number needs it.
    const PortMap map = name.empty()              ? portMap()
                        : portNumberOf(name) != 0 ? portMap(portNumberOf(name))
                                                  : PortMap{};
    if (name.empty()) {
        const std::vector<PortEntry> ports = listPorts(map);
        std::vector<const PortEntry*> free;
        for (const PortEntry& p : ports) {
            if (p.state == PortEntry::State::Free) {
                free.push_back(&p);
            }
        }
        // A port is chosen without asking only when exactly one is free. With none or several the
        // list is printed with the state of each port, so that the user can name one.
        if (free.size() != 1) {
            out_.message(free.empty()
                             ? Cli::tr("no port given (-p) and none can be opened:")
                             : Cli::tr("no port given (-p) and %1 can be opened; name one:")
                                   .arg(free.size()));
            for (const PortEntry& p : ports) {
                out_.progress(QStringLiteral("  COM%1  %2  %3\n")
                                  .arg(p.number)
                                  .arg(qs(p.device), portStateText(p)));
            }
            if (ports.empty()) {
                out_.progress(Cli::tr("  (the system reports no serial ports)") + '\n');
            }
            return kExitPort;
        }
        // The number comes from the same map that openTransportFor gets, so it leads back to the
        // device just found.
        name = "COM" + std::to_string(free.front()->number);
        out_.message(Cli::tr("using COM%1 (%2), the one port that can be opened")
                         .arg(free.front()->number)
                         .arg(qs(free.front()->device)));
    }
    std::string error;
    std::unique_ptr<Transport> transport = openTransportFor(name, map, clock_, error);
    if (!transport) {
        // The port name is put in front only if the reason does not contain it, which avoids
        // naming it twice.
        out_.message(error.find(name) != std::string::npos
                         ? systemMessage(error)
                         : Cli::tr("port %1: %2").arg(qs(name), systemMessage(error)));
        return kExitPort;
    }
    return connect(std::move(transport), clock_);
}

// Takes over a ready transport, with the clock and the wait function to use. The clock is kept by
// pointer and must outlive this connection. If the open fails, transport_ and client_ stay as they
// were and the passed transport is destroyed on return.
int Context::connect(std::unique_ptr<Transport> transport, const Clock& clock, Wait wait) {
    if (connected()) {
        return kExitOk;
    }
    std::string error;
    clockInUse_ = &clock;
    // May be empty, in which case sleep() falls back to sleepFor.
    wait_ = std::move(wait);
    if (!transport->open(requestedLine_, error)) {
        // The transport's reasons usually name the device already.
        out_.message(
            error.find(transport->name()) != std::string::npos
                ? systemMessage(error)
                : Cli::tr("cannot open %1: %2").arg(qs(transport->name()), systemMessage(error)));
        return kExitPort;
    }
    portLabel_ = qs(transport->name());
    if (!transport->setsLineSettings()) {
        // Raw TCP: said once per run; the settings asked for are not claimed as set.
        out_.message(Cli::tr("%1: raw TCP, the line settings are the server's own: %2 was not set")
                         .arg(portLabel_, qs(describe(requestedLine_))));
    }
    // Moved into the member before the client is built, because the client gets a reference to
    // *transport_ and needs it to live as long as itself.
    transport_ = std::move(transport);
    client_ = std::make_unique<ModuleClient>(*transport_, clock);
    client_->setLineSettings(requestedLine_);
    client_->setTimeoutMs(timeoutMs_);
    client_->setRetries(retries_);
    client_->setByteTimeoutMs(byteTimeoutMs_);
    // The notices capture this, so the Context must stay at its address while client_ exists. An
    // interval of 5000 ms is printed as 5 s; without a value the other text is used.
    client_->setAutoSendNotice([this](std::optional<std::int64_t> intervalMs) {
        out_.message(intervalMs
                         ? Cli::tr("the module is sending by itself (auto-send) every %1 s; "
                                   "requests go between its frames")
                               .arg(QString::number(static_cast<double>(*intervalMs) / 1000.0))
                         : Cli::tr("the module is sending by itself (auto-send), less often "
                                   "than every 2 s; replies that could be its frames are asked "
                                   "for again"));
    });
    client_->setLateNotice([this](std::uint8_t station, std::int64_t afterMs, int timeoutMs) {
        // Shown with --verbose only; the client has dropped the reply either way.
        if (out_.verbose) {
            out_.message(Cli::tr("station %1 answered late (after %2 ms): the reply was dropped; "
                                 "its timeout is now %3 ms")
                             .arg(station)
                             .arg(afterMs)
                             .arg(timeoutMs));
        }
    });
    // The client stamps each frame on its clock: sent just before the write, received when the
    // read that completed it returned.
    const std::int64_t wallOffset = QDateTime::currentMSecsSinceEpoch() - clock.nowMs();
    client_->setTrafficLog(
        [this, wallOffset](ModuleClient::Direction d, const ByteArray& bytes, std::int64_t ms) {
            out_.traffic(d == ModuleClient::Direction::Tx, bytes, ms + wallOffset);
        });
    line_ = requestedLine_;
    station_ = requestedStation_;
    return kExitOk;
}

// Makes later requests go to the given station, and changes the port when the line differs. Needs
// a connection if the line changes, as transport_ and client_ are then used.
int Context::switchLine(const LineSettings& line, std::uint8_t station) {
    // Set before the line is compared, so a change of station alone takes effect without touching
    // the port. It also stays set if the switch below fails.
    station_ = station;
    if (line == line_) {
        return kExitOk;
    }
    std::string error;
    if (!transport_->setLineSettings(line, error)) {
        out_.message(
            Cli::tr("cannot switch %1 to %2: %3").arg(portLabel_, qs(describe(line)), qs(error)));
        return kExitPort;
    }
    // Recorded after the port has accepted the settings, so on failure line_ still tells what is
    // in use. The client is told as well, to keep its own settings in step with the port.
    line_ = line;
    client_->setLineSettings(line);
    return kExitOk;
}

// The one place that turns a transaction's status into a message and an exit code. The text in
// what names the request and is put into the sentence as it is, so callers pass it already
// translated.
int Context::failure(const Transaction& t, const QString& what) {
    switch (t.status) {
        case Transaction::Status::Ok:
            return kExitOk;
        case Transaction::Status::NoReply: {
            QString text = Cli::tr("no valid reply to %1 from %2 on %3")
                               .arg(what, describeLink(line_, station_), portLabel_);
            // The hints go from the most telling to the least: valid frames from one station, then
            // from several, then bytes that form no frame. Just one is added, since valid frames
            // show that the line settings fit.
            if (t.onlyUnaskedFrom.size() == 1) {
                // Valid frames of a station that sends by itself: the line settings are right.
                text += Cli::tr(" (only the frames station %1 sends by itself came)")
                            .arg(t.onlyUnaskedFrom.front());
            } else if (!t.onlyUnaskedFrom.empty()) {
                text += Cli::tr(" (only the frames stations %1 send by themselves came)")
                            .arg(qs(stationListText(t.onlyUnaskedFrom)));
            } else if (!t.garbage.empty()) {
                text += Cli::tr(" (%n byte(s) that make no valid frame: check the line settings)",
                                nullptr,
                                static_cast<int>(std::min<std::size_t>(t.garbageBytes, 1 << 30)));
            }
            out_.message(text);
            return kExitNoReply;
        }
        case Transaction::Status::Exception:
            out_.message(Cli::tr("the module refused %1: exception %2 (%3)")
                             .arg(what)
                             .arg(t.exceptionCode, 2, 16, QChar('0'))
                             .arg(exceptionName(t.exceptionCode)));
            return kExitException;
        case Transaction::Status::Lost:
            out_.message(Cli::tr("%1 went away during %2").arg(portLabel_, what));
            return kExitPort;
        case Transaction::Status::WriteFailed:
            out_.message(Cli::tr("cannot write %1 to %2").arg(what, portLabel_));
            return kExitPort;
    }
    // Reached only by a status outside the cases above; the function must return something there,
    // and no case should be added without its own exit code.
    return kExitNoReply;
}

// On failure the message is already printed and value is left unchanged, so the caller just
// returns the code.
int Context::readRegister(std::uint16_t reg, std::uint16_t& value, const QString& what) {
    const Transaction t = client_->readRegisters(station_, reg, 1);
    if (!t.ok()) {
        return failure(t, what);
    }
    value = t.value();
    return kExitOk;
}

// Writes one register and compares the value in the reply with the one sent. It does not read the
// register back.
int Context::writeRegister(std::uint16_t reg, std::uint16_t value, const QString& what) {
    const Transaction t = client_->writeRegister(station_, reg, value);
    if (!t.ok()) {
        return failure(t, what);
    }
    // In the reply, bytes 0 and 1 are station and function, 2 and 3 the register, 4 and 5 the
    // value with the high byte first: 0x01 and 0x2C give 0x012C, which is 300. A reply of under
    // six bytes has no value to compare, so the sent one stands in.
    const std::uint16_t echoed =
        t.reply.size() >= 6 ? static_cast<std::uint16_t>(t.reply[4] << 8 | t.reply[5]) : value;
    if (echoed != value) {
        out_.message(Cli::tr("the module echoed %1 for %2, not %3")
                         .arg(qs(hexWord(echoed)), what, qs(hexWord(value))));
        return kExitDiffers;
    }
    return kExitOk;
}

// Returns what the wait returns; callers such as the watch loop take false as a sign to stop. A
// wait function given to connect() replaces the real pause.
bool Context::sleep(std::int64_t ms) {
    return wait_ ? wait_(ms) : sleepFor(ms);
}

// Asks the module for its temperature again and again until it answers or waitMs is over. Needs a
// connection, since client_ and clockInUse_ are used at once. The deadline is tested between
// requests, so the last one may run past it by its own timeout.
bool Context::awaitModule(std::int64_t waitMs) {
    const Clock& clock = *clockInUse_;
    const std::int64_t end = clock.nowMs() + waitMs;
    // Repeats are left to this loop; retries inside the client would stretch each round and delay
    // the check of the deadline and of Ctrl-C.
    client_->setRetries(0);
    bool answered = false;
    while (!answered && !interrupted() && clock.nowMs() < end) {
        const std::int64_t start = clock.nowMs();
        const Transaction t = client_->readRegisters(station_, mod::reg::Temperature, 1);
        // An exception counts as an answer: the module is back and talking, even if it refuses
        // this register.
        answered = t.ok() || t.status == Transaction::Status::Exception;
        // With the port gone, further rounds cannot succeed. Leaving by break still reaches the
        // line that restores the retries.
        if (t.status == Transaction::Status::Lost) {
            break;
        }
        // A request that fails at once would make this loop spin, so a pause of 50 ms follows if
        // the round took less than that. A round that waited out a longer timeout goes on
        // directly.
        if (!answered && clock.nowMs() - start < 50) {
            sleep(50);
        }
    }
    // Puts back the value from the options, so later requests are repeated as the user asked.
    client_->setRetries(retries_);
    return answered;
}

// Busy and permission denied return their finished text from inside the switch. The other states
// fall through to the end, where a detail, if there is one, is added in brackets.
QString portStateText(const PortEntry& entry) {
    using S = PortEntry::State;
    QString text;
    switch (entry.state) {
        case S::Free:
            text = Cli::tr("free");
            break;
        case S::Busy:
            text = entry.detail.empty() ? Cli::tr("busy")
                                        : Cli::tr("busy (held by %1)").arg(qs(entry.detail));
            // Returns here because the holder is already in the text; going on would add the
            // detail a second time.
            return text;
        case S::PermissionDenied:
            return Cli::tr(
                "permission denied (join the dialout group: sudo usermod -aG dialout "
                "$USER, then log in again)");
        case S::Missing:
            text = Cli::tr("missing");
            break;
        case S::NotTerminal:
            text = Cli::tr("not a terminal");
            break;
        case S::Network:
            text = Cli::tr("network");
            break;
    }
    if (!entry.detail.empty()) {
        text += QStringLiteral(" (%1)").arg(qs(entry.detail));
    }
    return text;
}

// Codes without a case get a general text, and failure() prints the number beside it, so nothing
// is lost.
QString exceptionName(std::uint8_t code) {
    switch (code) {
        case mod::exc::IllegalFunction:
            return Cli::tr("illegal function");
        case mod::exc::IllegalAddress:
            return Cli::tr("illegal data address");
        case mod::exc::IllegalValue:
            return Cli::tr("illegal data value");
        case mod::exc::DeviceFailure:
            return Cli::tr("server device failure");
        case mod::exc::Acknowledge:
            return Cli::tr("acknowledge");
        case mod::exc::DeviceBusy:
            return Cli::tr("server device busy");
        default:
            return Cli::tr("unknown exception");
    }
}

// Takes the line and station as arguments instead of reading them from a Context, so it can
// describe a link that is not the current one.
QString describeLink(const LineSettings& line, std::uint8_t station) {
    return Cli::tr("station %1 at %2").arg(station).arg(qs(describe(line)));
}
