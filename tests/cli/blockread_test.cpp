// SPDX-License-Identifier: GPL-3.0-or-later
// read and dump reading neighbouring registers in blocks, in this process on the fake transport
// and clock: the requests the module hears, and results that are those of reads one register
// at a time, also from a module that takes no blocks and on the quick read's path.
#include <gtest/gtest.h>

#include <CLI/CLI.hpp>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <algorithm>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/context.h"
#include "cli/quickread.h"
#include "protocol/codec.h"
#include "tests/cli/inprocess.h"
#include "tests/support/module_responder.h"

namespace {

struct Outcome {
    int code = -1;
    std::string out;
    std::string err;
};

std::ostream& operator<<(std::ostream& o, const Outcome& r) {
    return o << "exit " << r.code << "\nstdout:\n" << r.out << "stderr:\n" << r.err;
}

// A request as heard: its first register and count.
struct Request {
    std::uint16_t reg = 0;
    std::uint16_t count = 0;
    bool operator==(const Request&) const = default;
};

std::ostream& operator<<(std::ostream& o, const Request& r) {
    return o << r.reg << "x" << r.count;
}

using Deliveries = ModuleResponder::Deliveries;

// How the module on the bench takes a read of several registers.
enum class Blocks { Taken, Exception, Silent };

class BlockReads : public ::testing::Test {
  protected:
    void bench(ModuleConfig config, Blocks blocks,
               std::function<void(const ByteArray&, Deliveries&)> extra = {}) {
        config.drift = 0;
        module = std::make_unique<ModuleResponder>(link, clock, config);
        module->script = [blocks, extra](const ByteArray& request, Deliveries& planned) {
            const bool block = request.size() == 8 && request[1] == 0x03 && request[5] > 1;
            if (block && blocks == Blocks::Exception) {
                planned = {{5, tm60e::frame::withCrc({request[0], 0x83, 0x02})}};
            } else if (block && blocks == Blocks::Silent) {
                planned.clear();
            }
            if (extra) {
                extra(request, planned);
            }
        };
    }

    std::vector<Request> heard() const {
        std::vector<Request> r;
        for (const ByteArray& f : module->heard) {
            if (f.size() == 8 && f[1] == 0x03) {
                r.push_back({static_cast<std::uint16_t>(f[2] << 8 | f[3]),
                             static_cast<std::uint16_t>(f[4] << 8 | f[5])});
            }
        }
        return r;
    }

    // tm60e-cli ARGS, the program's way, here.
    Outcome run(const std::string& line) {
        std::ostringstream out, err;
        const InProcessRun r = runInProcess(line, link, clock, *module, out, err);
        return {r.code, r.out, r.err};
    }

    // The quick read's path (no options of the program's own).
    Outcome quick(const std::string& line) {
        std::vector<std::string> args{"tm60e-cli", "-p", "/dev/bench"};
        std::istringstream words(line);
        for (std::string w; words >> w;) {
            args.push_back(w);
        }
        std::vector<const char*> argv;
        for (const std::string& a : args) {
            argv.push_back(a.c_str());
        }
        const auto q = quickReadOf(static_cast<int>(argv.size()), argv.data());
        if (!q) {
            ADD_FAILURE() << line << ": not taken by the quick read";
            return {};
        }
        const InProcessRun r = quickInProcess(*q, link, clock);
        return {r.code, r.out, r.err};
    }

    FakeClock clock;
    FakeTransport link{clock, "/dev/bench"};
    std::unique_ptr<ModuleResponder> module;
};

// The program reads neighbours together, every request of a run as long as the longest block;
// a module that refuses a block, or leaves it unanswered, is read one register at a time from
// then on, with the same results, and -v says so once.
TEST_F(BlockReads, GiveWhatReadsOfOneRegisterGive) {
    struct Case {
        const char* name;
        const char* args;
        std::vector<Request> requests;  // of a module that takes blocks
    };
    const Case cases[] = {
        {"every parameter",
         "read all",
         {{0x00, 5}, {0x05, 5}, {0x0E, 5}, {0x21, 5}, {0x27, 5}, {0x50, 5}}},
        {"neighbours and others",
         "read address offset id interval",
         {{0x01, 4}, {0x21, 4}, {0x0F, 4}}},
        {"out of register order", "read parity stop-bits sensor ambient", {{0x05, 5}}},
        {"a register twice", "read temperature address temperature", {{0x00, 2}, {0x00, 2}}},
        {"the resistance's sensor type read for it",
         "read led id resistance",
         {{0x27, 1}, {0x21, 1}, {0x07, 1}, {0x50, 1}}},
        {"a sensor type in an earlier block",
         "read ambient parity resistance",
         {{0x05, 5}, {0x50, 5}}},
        {"the settings of a profile",
         "dump",
         {{0x00, 5}, {0x07, 5}, {0x0E, 5}, {0x21, 5}, {0x27, 5}}},
        {"as JSON",
         "--json read all",
         {{0x00, 5}, {0x05, 5}, {0x0E, 5}, {0x21, 5}, {0x27, 5}, {0x50, 5}}},
    };
    ModuleConfig config;
    config.offset = 15;
    config.sensorCode = 0x10;  // a thermocouple: the resistance reads as cold junction
    for (const Case& c : cases) {
        bench(config, Blocks::Taken);
        const Outcome blocks = run(std::string("-p /dev/bench -v ") + c.args);
        const std::vector<Request> requests = heard();
        EXPECT_EQ(requests, c.requests) << c.name << "\n" << blocks;
        for (const Blocks refusing : {Blocks::Exception, Blocks::Silent}) {
            bench(config, refusing);
            const Outcome singles = run(std::string("-p /dev/bench -v ") + c.args);
            EXPECT_EQ(singles.code, blocks.code) << c.name << "\n" << singles;
            if (std::string(c.args).find("dump") != std::string::npos) {
                // The time of the dump differs.
                const auto settings = [](const Outcome& o) {
                    return QJsonDocument::fromJson(QByteArray::fromStdString(o.out))
                        .object()
                        .value(QStringLiteral("settings"))
                        .toObject();
                };
                EXPECT_EQ(settings(singles), settings(blocks)) << c.name << "\n" << singles;
                EXPECT_FALSE(settings(blocks).isEmpty()) << blocks;
            } else {
                EXPECT_EQ(singles.out, blocks.out) << c.name;
            }
            // The first block (and its retry) and then one register a request.
            const std::vector<Request> fellBack = heard();
            const bool anyBlock = std::any_of(c.requests.begin(), c.requests.end(),
                                              [](const Request& r) { return r.count > 1; });
            const auto firstSingle = std::find_if(fellBack.begin(), fellBack.end(),
                                                  [](const Request& r) { return r.count == 1; });
            EXPECT_EQ(firstSingle != fellBack.begin(), anyBlock) << c.name;
            EXPECT_TRUE(std::all_of(firstSingle, fellBack.end(), [](const Request& r) {
                return r.count == 1;
            })) << c.name;
            EXPECT_TRUE(std::all_of(fellBack.begin(), firstSingle, [&](const Request& r) {
                return r == c.requests.front();
            })) << c.name;
            const std::size_t said = [&] {
                std::size_t n = 0;
                for (std::size_t at = 0; (at = singles.err.find("reading one register at a time",
                                                                at)) != std::string::npos;
                     ++at) {
                    ++n;
                }
                return n;
            }();
            EXPECT_EQ(said, anyBlock ? 1U : 0U) << c.name << "\n" << singles;
        }
        EXPECT_EQ(blocks.code, 0) << c.name << "\n" << blocks;
        EXPECT_EQ(blocks.err.find("one register at a time"), std::string::npos) << blocks;
    }
}

// Without -v the fall back is silent; the messages and exit codes of failures are those of a
// read of one register, naming the parameter the block was read for.
TEST_F(BlockReads, FailuresSayWhatReadsOfOneRegisterSay) {
    struct Case {
        const char* name;
        Blocks blocks;
        std::function<void(const ByteArray&, Deliveries&)> extra;
        int code;
        const char* says;
    };
    const Case cases[] = {
        {"a silent module", Blocks::Taken,
         [](const ByteArray&, Deliveries& planned) { planned.clear(); }, 3,
         "no valid reply to the read of temperature from station 1"},
        {"blocks refused, then a register too", Blocks::Exception,
         [](const ByteArray& request, Deliveries& planned) {
             if (request[3] == 0x01) {
                 planned = {{5, tm60e::frame::withCrc({request[0], 0x83, 0x04})}};
             }
         },
         4, "the module refused the read of address: exception 04"},
        {"blocks unanswered, then a sensor fault",
         Blocks::Silent,
         {},
         6,
         "temperature: the module reports sensor error"},
    };
    for (const Case& c : cases) {
        ModuleConfig config;
        config.sensorFault = std::string(c.name).find("sensor") != std::string::npos;
        bench(config, c.blocks, c.extra);
        const Outcome r = run("-p /dev/bench read all");
        EXPECT_EQ(r.code, c.code) << c.name << "\n" << r;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.name << "\n" << r;
        EXPECT_EQ(r.err.find("one register at a time"), std::string::npos) << c.name << "\n" << r;
    }
}

// The quick read asks the same requests and prints the same results as the program, whether
// the module takes blocks or not.
TEST_F(BlockReads, TheQuickReadReadsAsTheProgramDoes) {
    for (const Blocks blocks : {Blocks::Taken, Blocks::Exception, Blocks::Silent}) {
        for (const char* args :
             {"read all", "read address offset id interval", "read resistance"}) {
            bench({}, blocks);
            const Outcome program = run(std::string("-p /dev/bench ") + args);
            const std::vector<Request> programHeard = heard();
            bench({}, blocks);
            const Outcome fast = quick(args);
            EXPECT_EQ(heard(), programHeard) << args;
            EXPECT_EQ(fast.out, program.out) << args;
            EXPECT_EQ(fast.err, program.err) << args;
            EXPECT_EQ(fast.code, program.code) << args;
        }
    }
}

// The module's own frames (7 bytes, the temperature) come before and after block replies:
// none is taken for a block, and none of the block's values is the temperature's.
TEST_F(BlockReads, TheModulesOwnFramesAreNoBlockReply) {
    ModuleConfig config;
    config.offset = 15;
    bench(config, Blocks::Taken);
    const Outcome expected = run("-p /dev/bench read all");
    for (const std::int64_t at : {std::int64_t{1}, std::int64_t{40}}) {
        bench(config, Blocks::Taken, [at](const ByteArray& request, Deliveries& planned) {
            const ByteArray own = tm60e::frame::withCrc({request[0], 0x03, 0x02, 0x01, 0x09});
            planned.insert(at < 5 ? planned.begin() : planned.end(), {at, own});
        });
        const Outcome r = run("-p /dev/bench read all");
        EXPECT_EQ(r.code, 0) << r;
        EXPECT_EQ(r.out, expected.out) << "own frame after " << at << " ms\n" << r;
    }
}

}  // namespace
