// SPDX-License-Identifier: GPL-3.0-or-later
// The quick read's parsing of what comes from outside: a settings file read without Qt gives
// only plain keys and values, sorted and each once, or leaves the file to Qt; arguments and
// saved settings taken make a read the program would make (a module rate, 1 or 2 stop bits,
// a timeout and retries in range, a port and parameters named).
#include <fuzzer/FuzzedDataProvider.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/plainsettings.h"
#include "cli/quickread.h"
#include "protocol/module.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

// A settings folder of this process's own, empty of everything but what an input writes,
// and gone at exit.
char folder[] = "/tmp/fuzz_quickread.XXXXXX";

void removeFolder() {
    const std::string d = folder;
    std::remove((d + "/tm60e-cli.conf").c_str());
    std::remove((d + "/tm60e.conf").c_str());
    ::rmdir(folder);
}

const char* configDir() {
    static const char* dir = [] {
        const char* made = ::mkdtemp(folder);
        FUZZ_CHECK(made != nullptr);
        ::setenv("XDG_CONFIG_HOME", made, 1);
        ::setenv("XDG_CONFIG_DIRS", made, 1);
        ::setenv("LANG", "C", 1);
        ::unsetenv("LANGUAGE");
        ::unsetenv("LC_ALL");
        ::unsetenv("LC_MESSAGES");
        std::atexit(removeFolder);
        return made;
    }();
    return dir;
}

void write(const std::string& path, const std::string& text) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    FUZZ_CHECK(f != nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

bool plain(const std::string& s, const char* extra) {
    return std::all_of(s.begin(), s.end(), [extra](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               std::string(extra).find(c) != std::string::npos;
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    FuzzedDataProvider in(bytes, size);
    const std::string dir = configDir();
    const std::string cliFile = dir + "/tm60e-cli.conf";
    const std::string portsFile = dir + "/tm60e.conf";
    write(cliFile, in.ConsumeRandomLengthString(400));
    write(portsFile, in.ConsumeRandomLengthString(200));

    for (const auto& [file, section] : {std::pair{cliFile, "Connection"}, {portsFile, "Ports"}}) {
        if (const auto entries = plainSection(file, section)) {
            FUZZ_CHECK(std::is_sorted(entries->begin(), entries->end()));
            for (std::size_t i = 0; i < entries->size(); ++i) {
                const auto& [key, value] = (*entries)[i];
                FUZZ_CHECK(!key.empty() && plain(key, "_-."));
                FUZZ_CHECK(plain(value, "_-./:+~"));
                FUZZ_CHECK(i == 0 || (*entries)[i - 1].first != key);
            }
        }
    }

    std::vector<std::string> args{"tm60e-cli"};
    const std::size_t n = in.ConsumeIntegralInRange<std::size_t>(0, 10);
    for (std::size_t i = 0; i < n; ++i) {
        args.push_back(in.ConsumeRandomLengthString(24));
    }
    std::vector<const char*> argv;
    for (const std::string& a : args) {
        argv.push_back(a.c_str());
    }
    if (const auto q = quickReadOf(static_cast<int>(argv.size()), argv.data())) {
        FUZZ_CHECK(!q->port.empty());
        FUZZ_CHECK(!q->params.empty());
        FUZZ_CHECK(q->line.baud > 0 &&
                   tm60e::module::rateCode(static_cast<std::uint32_t>(q->line.baud)).has_value());
        FUZZ_CHECK(q->line.stopBits == 1 || q->line.stopBits == 2);
        FUZZ_CHECK(q->timeoutMs >= 0 && q->timeoutMs <= 600000);
        FUZZ_CHECK(q->retries >= 0 && q->retries <= 100);
        FUZZ_CHECK(std::find(args.begin(), args.end(), "read") != args.end());
    }
    return 0;
}
