// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/quickread.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "cli/args.h"
#include "cli/cells.h"
#include "cli/plainsettings.h"
#include "cli/readings.h"
#include "client/moduleclient.h"
#include "line/portmap.h"
#include "line/ports.h"
#include "protocol/module.h"

namespace {

// The saved settings first, in the order of kSavedSettings.
enum Option { kPort, kBaud, kParity, kStop, kAddress, kTimeout, kRetries, kOptions };
// Ties the two lists together by count: kPort to kAddress are 0 to 4, so the table must hold five
// entries. applySaved uses one index for both. The check sees the count and not the order, so a
// reordering must be made in both places.
static_assert(std::size(kSavedSettings) == kAddress + 1);

// Matches the whole name exactly, with no abbreviations, and gives nullopt for an unknown one.
std::optional<Option> optionNamed(std::string_view name) {
    struct Name {
        const char* shortName;
        const char* longName;
        Option option;
    };
    static constexpr Name kNames[] = {
        {"-p", "--port", kPort},     {"-b", "--baud", kBaud},       {"-P", "--parity", kParity},
        {"-s", "--stop", kStop},     {"-a", "--address", kAddress}, {"", "--timeout", kTimeout},
        {"", "--retries", kRetries},
    };
    for (const Name& n : kNames) {
        // --timeout and --retries have an empty short name. Without the guard, an empty name would
        // match the first of them.
        if (name == n.longName || (*n.shortName != '\0' && name == n.shortName)) {
            return n.option;
        }
    }
    return std::nullopt;
}

// What the command line leaves out, from TM60E_<KEY> and then the config file's [Connection]
// ($XDG_CONFIG_HOME, else ~/.config, /tm60e-cli.conf), as the program takes them; false when
// only the program can tell.
bool applySaved(std::string (&values)[kOptions], const bool (&given)[kOptions]) {
    const std::string dir = userConfigDir();
    const auto file =
        dir.empty() ? std::nullopt : plainSection(dir + "/tm60e-cli.conf", "Connection");
    if (!file) {
        return false;
    }
    // Stops at kAddress: a timeout or retry count comes from the command line or stays at its
    // default.
    for (std::size_t i = 0; i < std::size(kSavedSettings); ++i) {
        if (given[i]) {
            continue;
        }
        const std::string variable = savedSettingVariable(kSavedSettings[i]);
        // A variable that is set but empty counts as not set, so the file's value still applies.
        if (const char* v = std::getenv(variable.c_str()); v != nullptr && *v != '\0') {
            values[i] = v;
            continue;
        }
        // There is no break, so when a key occurs twice the later entry wins. With no match the
        // built-in default stays.
        for (const auto& [key, value] : *file) {
            if (key == kSavedSettings[i]) {
                values[i] = value;
            }
        }
    }
    return true;
}

// The device or network address of a port number as the program finds it: [Ports] of the
// window's settings, then the system's devices. Empty when only the program can tell, or
// would say something on the way (entries it leaves out).
std::string deviceOfNumber(int number) {
    const std::string dir = userConfigDir();
    const auto ports = dir.empty() || systemSettingsMayApply("tm60e.conf")
                           ? std::nullopt
                           : plainSection(dir + "/tm60e.conf", "Ports");
    if (!ports) {
        return {};
    }
    std::vector<PortMap::Ignored> ignored;
    const PortMap map = PortMap::forNumber(*ports, number, &ignored);
    // One ignored entry is enough to give up the whole lookup, even if it concerns another port
    // number.
    return ignored.empty() ? map.deviceOf(number) : std::string();
}

std::string linkText(const LineSettings& line, std::uint8_t station) {
    return "station " + std::to_string(station) + " at " + describe(line);
}

// The message of a failed transaction and its exit code.
int failure(const Transaction& t, const std::string& what, const QuickRead& q,
            const std::string& port, std::string& text) {
    using S = Transaction::Status;
    switch (t.status) {
        case S::Ok:
            return 0;
        case S::NoReply:
            text = "no valid reply to " + what + " from " + linkText(q.line, q.station) + " on " +
                   port;
            // Unasked frames take precedence over garbage: the hint about line settings appears
            // when no station was heard sending by itself.
            if (t.onlyUnaskedFrom.size() == 1) {
                text += " (only the frames station " + std::to_string(t.onlyUnaskedFrom.front()) +
                        " sends by itself came)";
            } else if (!t.onlyUnaskedFrom.empty()) {
                text += " (only the frames stations " + stationListText(t.onlyUnaskedFrom) +
                        " send by themselves came)";
            } else if (!t.garbage.empty()) {
                text += " (" + std::to_string(std::min<std::size_t>(t.garbageBytes, 1 << 30)) +
                        " byte(s) that make no valid frame: check the line settings)";
            }
            return 3;
        case S::Exception: {
            char code[8];
            std::snprintf(code, sizeof code, "%02x", t.exceptionCode);
            const mod::ExceptionName* name = mod::exceptionName(t.exceptionCode);
            text = "the module refused " + what + ": exception " + code + " (" +
                   (name != nullptr ? name->english : "unknown exception") + ")";
            return 4;
        }
        case S::Lost:
            text = port + " went away during " + what;
            return 2;
        case S::WriteFailed:
            text = "cannot write " + what + " to " + port;
            return 2;
    }
    // Reached for a status outside the enumerators above; it shares the exit code of a missing
    // reply and leaves text as it was.
    return 3;
}

// The value as the program shows it in English.
std::string valueText(const Decoded& d) {
    // These two texts are the ones sensorFault looks for, so a change to either has to be made in
    // both places.
    if (d.kind == Decoded::Kind::Error && (d.error == "sensor error" || d.error == "open sensor")) {
        return d.error;
    }
    return d.text;
}

}  // namespace

// Collects the options and names first, then fills in saved settings, then checks the values and
// resolves the parameters. Giving up at any step returns nullopt, and nothing has been printed or
// opened by this code by then.
std::optional<QuickRead> quickReadOf(int argc, const char* const* argv) {
    if (mayWantTranslation()) {
        return std::nullopt;
    }
    // In the order of Option. The empty port ends in nullopt unless something fills it; the empty
    // timeout is never parsed, because given[kTimeout] is tested first.
    std::string values[kOptions] = {"", "9600", "none", "1", "1", "", "1"};
    bool given[kOptions] = {};
    bool command = false;
    std::vector<std::string> names;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg(argv[i]);
        // A lone "-" is too short to be an option and is taken as a bare word.
        if (arg.size() > 1 && arg[0] == '-') {
            std::string_view name = arg;
            std::optional<std::string_view> value;
            // Only the long form splits at '=': "--baud=19200" gives "--baud" and "19200".
            // "-b=19200" stays whole, matches no name and ends in nullopt.
            if (const std::size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != arg.npos) {
                name = arg.substr(0, eq);
                value = arg.substr(eq + 1);
            }
            const auto option = optionNamed(name);
            // An option given twice is not settled here by first or last; it ends the quick path.
            if (!option || given[*option]) {
                return std::nullopt;
            }
            if (!value) {
                if (i + 1 >= argc) {
                    return std::nullopt;
                }
                // Steps i past the value, so the loop does not take it for a bare word.
                value = argv[++i];
            }
            // Catches "--port=" with nothing after it, and "-p -b", where the next option would
            // otherwise be swallowed as the port.
            if (value->empty() || value->front() == '-') {
                return std::nullopt;
            }
            given[*option] = true;
            values[*option] = std::string(*value);
        } else if (!command) {
            // The first bare word has to be the command; the later ones are parameter names.
            // Options may stand before, between or after them.
            if (arg != "read") {
                return std::nullopt;
            }
            command = true;
        } else {
            names.emplace_back(arg);
        }
    }
    // applySaved comes last because it needs the finished given array, and the short circuit
    // spares the file when there is nothing to read.
    if (!command || names.empty() || !applySaved(values, given)) {
        return std::nullopt;
    }
    QuickRead q;
    if (const int number = portNumberOf(values[kPort]); number != 0) {
        q.port = deviceOfNumber(number);
    } else {
        q.port = values[kPort];  // a device path or a network address
    }
    if (q.port.empty()) {
        return std::nullopt;
    }
    const Param& baud = *findParam("baud");
    const Encoded rate = encode(baud, values[kBaud]);
    const auto parity = parseParity(lowerCase(values[kParity]));
    const auto stations = parseStationList(values[kAddress]);
    // A typed timeout runs from 1 to 600000, so a typed 0 is refused; 0 is kept for an option left
    // out.
    const auto timeout =
        given[kTimeout] ? wholeNumber(values[kTimeout], 1, 600000) : std::optional<long long>(0);
    const auto retries = wholeNumber(values[kRetries], 0, 100);
    // The address may parse as a list, but a read goes to one station, so "1-3" would be turned
    // away. The optionals are dereferenced below, which relies on this check.
    if (!rate.ok() || !parity || (values[kStop] != "1" && values[kStop] != "2") || !stations ||
        stations->size() != 1 || !timeout || !retries) {
        return std::nullopt;
    }
    // The rate goes through encode and back through decode, so the line gets the number the
    // parameter map holds and not the typed text.
    q.line.baud = static_cast<std::int32_t>(decode(baud, *rate.raw).number);
    q.line.parity = *parity;
    q.line.stopBits = values[kStop] == "1" ? 1 : 2;
    q.station = stations->front();
    q.timeoutMs = static_cast<int>(*timeout);
    q.retries = static_cast<int>(*retries);
    // Order and repeats are kept: "temperature all" reads temperature twice. The pointers refer
    // into the parameter map, which must outlive the QuickRead.
    for (const std::string& name : names) {
        if (name == "all") {
            for (const Param& p : paramMap()) {
                q.params.push_back(&p);
            }
        } else if (const Param* p = findParam(name)) {
            q.params.push_back(p);
        } else {
            return std::nullopt;
        }
    }
    return q;
}

// Reads everything first, then prints what was read, even after a failed read. A failed read's
// code beats a sensor fault's 6, and an output failure's 7 beats both.
int runQuickRead(const QuickRead& q, Transport& transport, const Clock& clock, std::ostream& out,
                 std::ostream& err) {
    auto message = [&err](const std::string& text) { err << "tm60e-cli: " << text << std::endl; };
    const std::string port = transport.name();
    ModuleClient client(transport, clock);
    client.setLineSettings(q.line);
    client.setTimeoutMs(q.timeoutMs);
    client.setRetries(q.retries);
    // The callback holds message by reference, so message has to be declared before client and
    // outlive it.
    client.setAutoSendNotice([&message](std::optional<std::int64_t> intervalMs) {
        if (intervalMs) {
            char seconds[32];
            // %g drops trailing zeros: 2500 ms shows as "2.5" and 3000 ms as "3".
            std::snprintf(seconds, sizeof seconds, "%g", static_cast<double>(*intervalMs) / 1000.0);
            message(std::string("the module is sending by itself (auto-send) every ") + seconds +
                    " s; requests go between its frames");
        } else {
            message(
                "the module is sending by itself (auto-send), less often than every 2 s; replies "
                "that could be its frames are asked for again");
        }
    });
    std::vector<Reading> done;
    // blocks keeps its default of true, so neighbouring registers share a request. singlesFromNow
    // stays empty; readParamsWith tests it before calling, and the change to single reads passes
    // without a message.
    RegisterReader reader;
    reader.read = [&](std::uint16_t reg, std::uint16_t count) {
        return client.readRegisters(q.station, reg, count);
    };
    reader.failure = [&](const Transaction& t, const Param* p) {
        std::string text;
        // p is null when the sensor type is being read on behalf of a resistance, hence the fixed
        // wording.
        const int code =
            failure(t, p != nullptr ? "the read of " + std::string(p->name) : "the read of sensor",
                    q, port, text);
        message(text);
        return code;
    };
    int rc = readParamsWith(q.params, done, reader);
    client.finish();
    // As the program writes results: each line flushed and checked; once one fails, the rest
    // are lost.
    std::string outputFailure;
    bool readerGone = false;  // a reader that went away took what it wanted: nothing to say
    for (const Reading& r : done) {
        // A successful write need not reset errno, so a stale value could be mistaken for the
        // cause of this line's failure.
        errno = 0;
        out << utf8Padded(std::string(r.param->name), 12) << ' '
            << utf8Padded(valueText(r.value), 24) << ' ' << hexWord(r.raw) << '\n';
        out.flush();
        if (!out.good()) {
            // Must be read straight after the flush, before another call can change errno.
            readerGone = errno == EPIPE;
            outputFailure = errno != 0 ? std::strerror(errno) : "write error";
            break;
        }
    }
    // Tested only after a complete run; a failed read has already given its own message.
    if (const Reading* bad = sensorFault(done); rc == 0 && bad) {
        message(std::string(bad->param->name) + ": the module reports " + valueText(bad->value));
        rc = 6;
    }
    if (!outputFailure.empty()) {
        if (!readerGone) {
            message("output failed: " + outputFailure);
        }
        // A reader that went away silences the message but not the exit code.
        return 7;
    }
    return rc;
}
