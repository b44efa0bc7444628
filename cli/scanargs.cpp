// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/scanargs.h"

#include <algorithm>

#include "cli/context.h"
#include "cli/tr.h"
#include "line/ports.h"
#include "protocol/parammap.h"

// Turns typed scan arguments into the lists, ports and line settings a scan works with, and
// refuses values outside what the module and a PC can share. Numbers pass through one strict digit
// parser, and rates are also checked against the parameter map, both for the option lists and for
// a line text such as "9600 8N2". Bad option lists produce an error text, while a bad number or
// line text gives just nullopt. Ports come either from the names typed or, with none, from the
// system's list filtered by state.
std::optional<long long> parseWhole(const std::string& text, long long lo, long long hi) {
    // Twelve digits reach at most 999999999999, so the sum below cannot overflow a long long.
    if (text.empty() || text.size() > 12) {
        return std::nullopt;
    }
    long long v = 0;
    for (const char c : text) {
        // Signs, spaces and decimal points are refused too; leading zeros pass, so "09600" is
        // 9600.
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        v = v * 10 + (c - '0');
    }
    if (v < lo || v > hi) {
        return std::nullopt;
    }
    return v;
}

namespace {

// The module's rates a PC can talk at, as the parameter map names them: not 43000, which
// the module offers but no PC line runs at.
std::vector<std::int32_t> moduleRates() {
    std::vector<std::int32_t> rates;
    // Without a baud parameter the list stays empty, and then every rate is refused.
    if (const Param* baud = findParam("baud")) {
        for (const Choice& c : baud->choices) {
            if (!c.settable) {
                continue;
            }
            // A choice whose name is not a plain number is passed over.
            if (const auto v = parseWhole(std::string(c.name), 1, 10000000)) {
                rates.push_back(static_cast<std::int32_t>(*v));
            }
        }
    }
    return rates;
}

QString refused(const char* option, const std::string& value, const QString& accepted) {
    // The three texts go in with one arg call, so a "%1" or "%3" typed by the user is shown as it
    // is and not replaced in turn.
    return Cli::tr("%1: '%2' is not accepted (accepted: %3)")
        .arg(QLatin1String(option), qs(value), accepted);
}

}  // namespace

// The lists are handled in turn and written straight into out. After false, out may be partly
// changed, for example with new rates but old stations, so it is to be used only after true.
bool parseScanLists(const std::vector<std::string>& bauds, const std::vector<std::string>& parities,
                    const std::vector<std::string>& stops,
                    const std::vector<std::string>& addresses, ScanOptions& out, QString& error) {
    if (!bauds.empty()) {
        const auto rates = moduleRates();
        QStringList names;
        for (const auto r : rates) {
            names << QString::number(r);
        }
        // The first typed value replaces the defaults instead of adding to them. Repeated rates,
        // parities and stop bits are kept as typed; only stations are made unique.
        out.bauds.clear();
        for (const auto& b : bauds) {
            const auto v = parseWhole(b, 1, 10000000);
            if (!v || std::find(rates.begin(), rates.end(), *v) == rates.end()) {
                error = refused("--bauds", b, names.join(QLatin1Char(' ')));
                return false;
            }
            out.bauds.push_back(static_cast<std::int32_t>(*v));
        }
    }
    if (!parities.empty()) {
        out.parities.clear();
        for (const auto& p : parities) {
            const auto v = parseParity(p);
            if (!v) {
                error = refused("--parity", p, QStringLiteral("none even odd"));
                return false;
            }
            out.parities.push_back(*v);
        }
    }
    if (!stops.empty()) {
        out.stopBits.clear();
        for (const auto& s : stops) {
            if (s != "1" && s != "2") {
                error = refused("--stop", s,
                                Cli::tr("1 2; a PC cannot set 1.5 stop bits with 8 data bits"));
                return false;
            }
            out.stopBits.push_back(s == "1" ? 1 : 2);
        }
    }
    if (!addresses.empty()) {
        out.stations.clear();
        for (const auto& a : addresses) {
            const auto dash = a.find('-');
            const auto first = parseWhole(a.substr(0, dash), 0, 255);
            // "1-20" splits into 1 and 20; "7" has no dash, so last equals first. "-5" and "5-"
            // leave an empty half, which parseWhole refuses, and "20-1" fails the order test.
            const auto last =
                dash == std::string::npos ? first : parseWhole(a.substr(dash + 1), 0, 255);
            if (!first || !last || *last < *first) {
                error = refused("--address", a, Cli::tr("0..255 or ranges such as 1-20"));
                return false;
            }
            for (long long s = *first; s <= *last; ++s) {
                // Overlaps collapse in order of first appearance: "1-3" and "2-5" give 1 2 3 4 5.
                if (std::find(out.stations.begin(), out.stations.end(), s) == out.stations.end()) {
                    out.stations.push_back(static_cast<int>(s));
                }
            }
        }
    }
    return true;
}

std::vector<ScanPort> scanPorts(const std::vector<std::string>& names, const PortMap& map,
                                std::vector<PortProblem>& skipped) {
    std::vector<ScanPort> out;
    auto add = [&](ScanPort p) {
        // Both name and device must match. A port typed once by number and once by device path has
        // two names, so it stays in the list twice.
        const bool known = std::any_of(out.begin(), out.end(), [&](const ScanPort& q) {
            return q.device == p.device && q.name == p.name;
        });
        if (!known) {
            out.push_back(std::move(p));
        }
    };
    if (names.empty()) {
        for (const PortEntry& e : listPorts(map)) {
            const std::string name = "COM" + std::to_string(e.number);
            switch (e.state) {
                case PortEntry::State::Free:
                case PortEntry::State::Network:
                    add({name, e.device});
                    break;
                case PortEntry::State::Busy:
                case PortEntry::State::PermissionDenied:
                    skipped.push_back(
                        {name + " (" + e.device + ")", portStateText(e).toStdString(), true});
                    break;
                // Nothing to open here, so these are dropped without an entry in skipped.
                case PortEntry::State::Missing:
                case PortEntry::State::NotTerminal:
                    break;
            }
        }
        return out;
    }
    for (const auto& n : names) {
        // Named ports are taken without looking at their state, and skipped is left alone. A
        // number goes through the map; other text serves as both name and device.
        if (const int number = portNumberOf(n); number > 0) {
            add({"COM" + std::to_string(number), map.deviceOf(number)});
        } else {
            add({n, n});
        }
    }
    return out;
}

std::optional<LineSettings> parseLineText(const std::string& text) {
    LineSettings s;
    const auto space = text.find(' ');
    // With no space, find gives npos and substr returns the whole text, so "9600" alone is a rate
    // with the default parity and stop bits.
    const auto rate = parseWhole(text.substr(0, space), 1, 10000000);
    const auto rates = moduleRates();
    if (!rate || std::find(rates.begin(), rates.end(), *rate) == rates.end()) {
        return std::nullopt;
    }
    s.baud = static_cast<std::int32_t>(*rate);
    if (space == std::string::npos) {
        return s;
    }
    const std::string frame = text.substr(space + 1);
    // "19200 8E1" leaves "8E1". A second space would make four characters and be refused, as would
    // data bits other than 8.
    if (frame.size() != 3 || frame[0] != '8') {
        return std::nullopt;
    }
    switch (frame[1]) {
        case 'N':
        case 'n':
            s.parity = Parity::None;
            break;
        case 'E':
        case 'e':
            s.parity = Parity::Even;
            break;
        case 'O':
        case 'o':
            s.parity = Parity::Odd;
            break;
        default:
            return std::nullopt;
    }
    if (frame[2] != '1' && frame[2] != '2') {
        return std::nullopt;
    }
    s.stopBits = frame[2] - '0';
    return s;
}
