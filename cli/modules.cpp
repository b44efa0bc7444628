// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/modules.h"

#include <dlfcn.h>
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

ModuleLoad loadModule(const std::string& file, const char* symbol,
                      const std::function<bool(void* entry)>& accept) {
    ModuleLoad load;
    for (const std::string& path : modulePaths(file)) {
        if (::access(path.c_str(), F_OK) != 0) {
            continue;
        }
        void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            load.failure = ModuleLoad::Failure::LoadError;
            load.detail = ::dlerror();
            continue;
        }
        void* entry = ::dlsym(handle, symbol);
        if (entry != nullptr && accept(entry)) {
            load.entry = entry;
            return load;
        }
        load.failure = ModuleLoad::Failure::OtherVersion;
        load.detail = path;
        ::dlclose(handle);
    }
    return load;
}
