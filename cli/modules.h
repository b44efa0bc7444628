// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <string>
#include <vector>

// Where tm60e-cli looks for a module of its own (file "tm60e-x.so"): next to the program, as
// in the build tree, then in the library folder the package puts it in. The program's folder
// comes from the kernel rather than from argv or the environment: nothing from outside
// chooses the code that is loaded.
std::vector<std::string> modulePaths(const std::string& file);

// The first module of modulePaths(file) that loads and whose entry `symbol` accept() takes;
// it stays loaded for the rest of the run. Otherwise why it could not be had, from the last
// place tried.
struct ModuleLoad {
    void* entry = nullptr;
    enum class Failure { NotInstalled, LoadError, OtherVersion } failure = Failure::NotInstalled;
    std::string detail;  // LoadError: the loader's reason; OtherVersion: the module's path
};
ModuleLoad loadModule(const std::string& file, const char* symbol,
                      const std::function<bool(void* entry)>& accept);
