// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/plainsettings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace {

// Carriage returns count as blanks, so a file with CRLF line ends gives the same lines as one with
// LF. Text of blanks alone comes back empty.
std::string trimmed(const std::string& s) {
    const char* space = " \t\r";
    const std::size_t first = s.find_first_not_of(space);
    return first == std::string::npos ? std::string()
                                      : s.substr(first, s.find_last_not_of(space) - first + 1);
}

// The ranges are plain ASCII, whatever the locale. An empty string passes, so a caller that needs
// at least one character tests for that itself.
bool plainChars(const std::string& s, const char* extra) {
    return std::all_of(s.begin(), s.end(), [extra](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               std::string_view(extra).find(c) != std::string_view::npos;
    });
}

// The whole of a regular file of at most 1 MB; nullopt for anything else.
std::optional<std::string> readSmallFile(const std::string& path, bool& missing) {
    missing = false;
    // O_NONBLOCK keeps open() from waiting on a FIFO that has no writer, and O_NOCTTY keeps a
    // terminal from becoming the controlling one; the S_ISREG test then turns both away.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        // Only ENOENT means there is no file. Any other failure, such as a lack of permission,
        // leaves missing false, and plainSection() then answers nullopt instead of an empty
        // section.
        missing = errno == ENOENT;
        return std::nullopt;
    }
    struct stat st {};
    std::optional<std::string> text;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= (1 << 20)) {
        // Set before reading, so an empty file gives an empty string and not nullopt.
        text.emplace();
        char buf[8192];
        ssize_t n = 0;
        while ((n = ::read(fd, buf, sizeof buf)) > 0) {
            text->append(buf, static_cast<std::size_t>(n));
        }
        // A failed read drops the part already taken, so half a file never passes for the whole.
        if (n < 0) {
            text.reset();
        }
    }
    ::close(fd);
    return text;
}

}  // namespace

std::string userConfigDir() {
#ifdef _WIN32
    // Qt's GenericConfigLocation there, where the program keeps tm60e-cli.conf.
    const char* local = std::getenv("LOCALAPPDATA");
    return local != nullptr ? local : "";
#endif
    // A variable set to nothing counts as unset, and the search goes on to HOME.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && *xdg != '\0') {
        return xdg;
    }
    if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') {
        return std::string(home) + "/.config";
    }
    return {};
}

std::optional<PlainSection> plainSection(const std::string& path, const std::string& section) {
    bool missing = false;
    const std::optional<std::string> text = readSmallFile(path, missing);
    if (!text) {
        return missing ? std::optional<PlainSection>(PlainSection{}) : std::nullopt;
    }
    PlainSection out;
    bool inSection = false;
    bool seen = false;
    for (std::size_t at = 0; at < text->size();) {
        // Without a final newline find() gives npos, which min() turns into the text's size; at
        // then becomes size + 1 and the loop ends after this line.
        const std::size_t end = std::min(text->find('\n', at), text->size());
        const std::string line = trimmed(text->substr(at, end - at));
        at = end + 1;
        if (line.empty()) {
            continue;
        }
        // Tested before the section is looked at, so such a line anywhere in the file gives up the
        // whole reading.
        if (line.back() == '\\' || line.front() == ';' || line.front() == '#') {
            return std::nullopt;
        }
        if (line.front() == '[') {
            // For a lone "[" the length wraps round to npos and name is empty; the test for the
            // closing bracket then refuses the line.
            const std::string name = line.substr(1, line.size() - 2);
            if (line.back() != ']' || !plainChars(name, "_ -")) {
                return std::nullopt;
            }
            inSection = name == section;
            if (inSection && seen) {
                return std::nullopt;  // a section given twice is merged by Qt
            }
            seen = seen || inSection;
            continue;
        }
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos || std::count(line.begin(), line.end(), '"') % 2 != 0) {
            return std::nullopt;
        }
        if (!inSection) {
            continue;
        }
        std::string key = trimmed(line.substr(0, eq));
        std::string value = trimmed(line.substr(eq + 1));
        // The split is at the first '=', and a further one is refused here as part of the value,
        // as are commas, quotes and blanks inside it. "port = /dev/ttyUSB0" gives "port" and
        // "/dev/ttyUSB0"; an empty value is accepted.
        if (key.empty() || !plainChars(key, "_-.") || !plainChars(value, "_-./:+~")) {
            return std::nullopt;
        }
        for (const auto& kept : out) {
            if (kept.first == key) {
                return std::nullopt;
            }
        }
        out.emplace_back(std::move(key), std::move(value));
    }
    std::sort(out.begin(), out.end());
    return out;
}

bool systemSettingsMayApply(const std::string& name) {
    const char* dirs = std::getenv("XDG_CONFIG_DIRS");
    const std::string list = dirs != nullptr && *dirs != '\0' ? dirs : "/etc/xdg";
    for (std::size_t at = 0; at <= list.size();) {
        const std::size_t colon = std::min(list.find(':', at), list.size());
        const std::string dir = list.substr(at, colon - at);
        at = colon + 1;
        struct stat st {};
        // Any failure other than ENOENT counts as a file that may apply, since its absence is not
        // certain then. Empty entries in the list are skipped.
        if (!dir.empty() && (::stat((dir + "/" + name).c_str(), &st) == 0 || errno != ENOENT)) {
            return true;
        }
    }
    return false;
}
