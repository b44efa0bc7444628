// SPDX-License-Identifier: GPL-3.0-or-later
// tm60e-cli's modules on Windows: DLLs next to the program, found from the program's own path
// as the system knows it.
#include "cli/modules.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace {

// Passing -1 as the length makes both calls count the terminating null: "abc" gives n = 4, a
// buffer of 4, and the final resize leaves 3. A failed conversion gives n = 0, so the
// one-character buffer shrinks to an empty string.
std::wstring widen(const std::string& s) {
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n > 0 ? n : 1), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, out.data(), n);
    out.resize(out.size() - 1);
    return out;
}

// The reverse of widen, with the same terminator arithmetic and the same empty result on failure.
std::string narrow(const std::wstring& s) {
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, s.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n > 0 ? n : 1), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, s.c_str(), -1, out.data(), n, nullptr, nullptr);
    out.resize(out.size() - 1);
    return out;
}

std::string lastError() {
    wchar_t* text = nullptr;
    // Read before any other system call, which could overwrite the code.
    const DWORD code = ::GetLastError();
    ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    // text stays null when the system has no message for the code, and the bare number is reported
    // instead.
    std::string out = text != nullptr ? narrow(text) : "error " + std::to_string(code);
    ::LocalFree(text);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) {
        out.pop_back();
    }
    return out;
}

}  // namespace

std::vector<std::string> modulePaths(const std::string& file) {
    std::wstring path(32768, L'\0');
    const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    // A result equal to the buffer size means the path was cut off. The empty list then makes
    // loadModule try nothing.
    if (n == 0 || n >= path.size()) {
        return {};
    }
    path.resize(n);
    // C:\tools\a.exe gives C:\tools, without the trailing separator.
    const std::string dir = narrow(path.substr(0, path.find_last_of(L"\\/")));
    return {dir + "\\" + file};
}

ModuleLoad loadModule(const std::string& file, const char* symbol,
                      const std::function<bool(void* entry)>& accept) {
    ModuleLoad load;
    for (const std::string& path : modulePaths(file)) {
        const std::wstring wide = widen(path);
        // An absent file leaves load untouched, unlike one that is present but fails to load.
        if (::GetFileAttributesW(wide.c_str()) == INVALID_FILE_ATTRIBUTES) {
            continue;
        }
        // Only the folder of the module and the system's for what it imports.
        HMODULE handle =
            ::LoadLibraryExW(wide.c_str(), nullptr,
                             LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
        if (handle == nullptr) {
            load.failure = ModuleLoad::Failure::LoadError;
            load.detail = path + ": " + lastError();
            continue;
        }
        void* entry = reinterpret_cast<void*>(::GetProcAddress(handle, symbol));
        if (entry != nullptr && accept(entry)) {
            // The handle stays open on success, because entry points into the module and would
            // dangle after FreeLibrary.
            load.entry = entry;
            return load;
        }
        // Covers both a missing symbol and an entry that accept turned down.
        load.failure = ModuleLoad::Failure::OtherVersion;
        load.detail = path;
        ::FreeLibrary(handle);
    }
    return load;
}
