// SPDX-License-Identifier: GPL-3.0-or-later
// read PARAM... | read all | read REGISTER [--count N]

#include <CLI/CLI.hpp>
#include <QJsonArray>
#include <charconv>

#include "cli/command.h"
#include "cli/context.h"
#include "cli/paramio.h"
#include "cli/params_help.h"
#include "cli/scanargs.h"
#include "cli/tr.h"

namespace {

// "0x21", "0X0021", "33": a register number; nullopt for a name or anything else.
std::optional<std::uint16_t> registerNumber(const std::string& text) {
    // Without the prefix the number is decimal even with leading zeros: "010" is register 10. A
    // bare "0x" is too short for the prefix test, is read as decimal, stops at the x and is
    // refused.
    int base = 10;
    std::string_view digits(text);
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        base = 16;
        digits.remove_prefix(2);
    }
    unsigned value = 0;
    const char* end = digits.data() + digits.size();
    const auto [ptr, ec] = std::from_chars(digits.data(), end, value, base);
    // from_chars stops quietly at the first foreign character, so the end pointer must be checked
    // too: "33abc" parses as 33 but leaves ptr short of end. Numbers too large for unsigned show
    // up in ec, smaller ones above 65535 in the last test.
    if (digits.empty() || ec != std::errc() || ptr != end || value > 0xFFFF) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

// Decides by the first character alone whether an argument is a register or a name. So "33abc" is
// reported as a bad register number, and a parameter whose name began with a digit could not be
// reached.
bool looksNumeric(const std::string& text) {
    return !text.empty() && text[0] >= '0' && text[0] <= '9';
}

// One register as read by number, kept as the bare word; the signed view is worked out when it is
// printed.
struct RegisterValue {
    std::uint16_t reg = 0;
    std::uint16_t value = 0;
};

// The widths fit the longest values, 65535 and -32768, so the columns line up. The word 0xFFF6
// shows as unsigned 65526 and signed -10. The parameter name is added only where the register
// belongs to one.
QString registerLine(const RegisterValue& r) {
    QString line = QStringLiteral("%1  %2 %3  %4 %5  %6 %7")
                       .arg(qs(hexWord(r.reg)))
                       .arg(Cli::tr("unsigned"))
                       .arg(r.value, -5)
                       .arg(Cli::tr("signed"))
                       .arg(static_cast<std::int16_t>(r.value), -6)
                       .arg(Cli::tr("hex"))
                       .arg(qs(hexWord(r.value)));
    if (const Param* p = paramAtRegister(r.reg)) {
        line += QStringLiteral("  (%1)").arg(qs(p->name));
    }
    return line;
}

QJsonObject registerJson(const RegisterValue& r) {
    QJsonObject o{{QStringLiteral("register"), r.reg},
                  {QStringLiteral("unsigned"), r.value},
                  {QStringLiteral("signed"), static_cast<std::int16_t>(r.value)},
                  {QStringLiteral("hex"), qs(hexWord(r.value))}};
    if (const Param* p = paramAtRegister(r.reg)) {
        o.insert(QStringLiteral("parameter"), qs(p->name));
    }
    return o;
}

// Reads named parameters and numbered registers in one command. run first turns all arguments into
// items, so a mistake in the last one is found before the port is opened, then reads item by item.
// Text is printed as each item arrives; JSON is held back until everything has succeeded.
class ReadCommand final : public Command {
  public:
    void configure(CLI::App& sub) override {
        sub.add_option("PARAM", names_,
                       Cli::tr("parameter names (see below), all, or register numbers (0x21, 33)")
                           .toStdString())
            ->type_name("")
            ->required();
        sub.add_option(
               "--count", count_,
               Cli::tr("registers to read from each register number on (1..125)").toStdString())
            ->type_name("N");
        // Built only when the help is shown.
        sub.footer(
            std::function<std::string()>([] { return parameterHelp().toStdString() + "\n"; }));
    }

    int run(Context& ctx) override {
        // Each item is a run of names or one register number, read in the order given.
        struct Item {
            std::vector<const Param*> params;
            std::optional<std::uint16_t> reg;
        };
        // Successive names share an item so that they can be read together, while a register
        // number always stands alone. "id 0x21 temperature" makes three items, "id temperature
        // 0x21" two.
        std::vector<Item> items;
        int count = 1;
        if (!count_.empty()) {
            const auto n = parseWhole(count_, 1, 125);
            if (!n) {
                ctx.out().message(
                    Cli::tr("--count: '%1' is not accepted (accepted: 1..125)").arg(qs(count_)));
                return kExitUsage;
            }
            count = static_cast<int>(*n);
        }
        bool anyRegister = false;
        for (const std::string& name : names_) {
            if (looksNumeric(name)) {
                const auto reg = registerNumber(name);
                // The sum is done in int, so it does not wrap at 16 bits: 0xFFFF with a count of 1
                // is accepted, with a count of 2 it reaches 65536 and is refused.
                if (!reg || *reg + count - 1 > 0xFFFF) {
                    ctx.out().message(
                        Cli::tr("'%1' is no register number (accepted: 0..65535 or 0x0..0xFFFF, "
                                "and the last one read within them)")
                            .arg(qs(name)));
                    return kExitUsage;
                }
                items.push_back({{}, reg});
                anyRegister = true;
                continue;
            }
            const auto params = paramsByName(ctx, {name});
            if (!params) {
                return kExitUsage;
            }
            // A new run of names starts at the beginning or after a register item; otherwise the
            // names join the run already open.
            if (items.empty() || items.back().reg) {
                items.push_back({});
            }
            items.back().params.insert(items.back().params.end(), params->begin(), params->end());
        }
        // Refused only when no register number was given at all. In a mixed command the count
        // applies to the numbered items and the names ignore it.
        if (!count_.empty() && !anyRegister) {
            ctx.out().message(Cli::tr("--count is for register numbers (read 0x21 --count 4)"));
            return kExitUsage;
        }
        if (const int rc = ctx.connect(); rc != kExitOk) {
            return rc;
        }
        std::vector<Reading> done;
        std::vector<RegisterValue> registers;
        // One reader serves all runs of names; numbered registers bypass it and are requested
        // directly.
        RegisterReader reader = blockReader(ctx);
        int rc = kExitOk;
        for (const Item& item : items) {
            if (item.reg) {
                const Transaction t = ctx.client().readRegisters(ctx.station(), *item.reg,
                                                                 static_cast<std::uint16_t>(count));
                if (!t.ok()) {
                    rc = ctx.failure(
                        t, count == 1
                               ? Cli::tr("the read of register %1").arg(qs(hexWord(*item.reg)))
                               : Cli::tr("the read of registers %1..%2")
                                     .arg(qs(hexWord(*item.reg)))
                                     .arg(qs(hexWord(
                                         static_cast<std::uint16_t>(*item.reg + count - 1)))));
                    break;
                }
                // The data starts at offset 3, after station, function and byte count, with two
                // bytes for each register, high byte first. In 01 03 02 00 19 the first value
                // comes from offsets 3 and 4 and is 25. The size test keeps a short reply from
                // being read past its end.
                for (int i = 0; i < count && 4 + 2 * i < static_cast<int>(t.reply.size()); ++i) {
                    const RegisterValue r{
                        static_cast<std::uint16_t>(*item.reg + i),
                        static_cast<std::uint16_t>(t.reply[3 + 2 * i] << 8 | t.reply[4 + 2 * i])};
                    registers.push_back(r);
                    if (!ctx.out().json) {
                        ctx.out().result(registerLine(r));
                    }
                }
                continue;
            }
            const std::size_t before = done.size();
            std::vector<Reading> got;
            rc = readParamsWith(item.params, got, reader);
            // Whatever was read is stored and printed before rc is looked at, so a failure part
            // way does not hide the values that came before it.
            done.insert(done.end(), got.begin(), got.end());
            if (!ctx.out().json) {
                for (std::size_t i = before; i < done.size(); ++i) {
                    ctx.out().result(textLine(done[i]));
                }
            }
            if (rc != kExitOk) {
                break;
            }
        }
        // After a failure no JSON is written here, so a script does not mistake a partial object
        // for a complete one.
        if (ctx.out().json && rc == kExitOk) {
            QJsonObject o = jsonObject(done);
            if (!done.empty()) {
                QJsonObject raw;
                for (const Reading& r : done) {
                    // Insert replaces an existing key, so a parameter read twice appears once
                    // here, while the list of registers keeps its repeats.
                    raw.insert(qs(r.param->name), r.raw);
                }
                o.insert(QStringLiteral("raw"), raw);
            }
            if (!registers.empty()) {
                QJsonArray list;
                for (const RegisterValue& r : registers) {
                    list.append(registerJson(r));
                }
                o.insert(QStringLiteral("registers"), list);
            }
            ctx.out().resultJson(o);
        }
        // A script must tell a broken sensor from a good reading.
        if (const Reading* bad = sensorFault(done); rc == kExitOk && bad) {
            ctx.out().message(Cli::tr("%1: the module reports %2")
                                  .arg(qs(bad->param->name), displayText(bad->value)));
            rc = kExitSensor;
        }
        return rc;
    }

  private:
    std::vector<std::string> names_;
    // Stays empty when the option is not given, which is how run tells a missing count from an
    // explicit 1.
    std::string count_;
};

const bool registered = registerCommand(
    {"read", 20,
     [] {
         return Cli::tr(
             "read parameters: name, value with unit, raw register (read all: every one); or "
             "any register by number");
     },
     makeCommand<ReadCommand>});

}  // namespace
