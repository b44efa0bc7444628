// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/modules.h"

#include <unistd.h>

std::vector<std::string> modulePaths(const std::string& file) {
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) {
        return {};
    }
    const std::string path(buf, static_cast<std::size_t>(n));
    const std::string dir = path.substr(0, path.rfind('/'));
    return {dir + "/" + file, dir + "/" TM60E_MODULE_DIR "/" + file};
}
