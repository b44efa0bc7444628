// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

// Where tm60e-cli looks for a module of its own (file "tm60e-x.so"): next to the program, as
// in the build tree, then in the library folder the package puts it in. The program's folder
// comes from the kernel rather than from argv or the environment: nothing from outside
// chooses the code that is loaded.
std::vector<std::string> modulePaths(const std::string& file);
