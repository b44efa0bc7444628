// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/atomicfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <string>

#include "cli/tr.h"

namespace {

QString systemError(int err) {
    return QString::fromLocal8Bit(std::strerror(err));
}

// write may take fewer bytes than offered: if 4 of 10 go out, the next round offers the remaining
// 6. A call interrupted by a signal is repeated.
bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (n == 0) {
            // A return of zero sets no errno, so one is supplied for the caller's message.
            errno = ENOSPC;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

bool checkWritableFile(const QString& path, QString& error) {
    struct stat st {};
    const QByteArray native = QFile::encodeName(path);
    if (::stat(native.constData(), &st) != 0) {
        if (errno == ENOENT) {
            // A new file: its folder must take it.
            const QByteArray dir = QFile::encodeName(QFileInfo(path).absolutePath());
            // Creating a name in a folder needs both write and search permission on it.
            if (::access(dir.constData(), W_OK | X_OK) != 0) {
                error = Cli::tr("%1: %2").arg(path, systemError(errno));
                return false;
            }
            return true;
        }
        error = Cli::tr("%1: %2").arg(path, systemError(errno));
        return false;
    }
    // A device such as /dev/null is refused because the rename in writeFileAtomically would put an
    // ordinary file in its place.
    if (!S_ISREG(st.st_mode)) {
        error = Cli::tr("%1: not a regular file").arg(path);
        return false;
    }
    return true;
}

bool writeFileAtomically(const QString& path, const QByteArray& data, QString& error) {
    if (!checkWritableFile(path, error)) {
        return false;
    }
    const QFileInfo info(path);
    const std::string dir = QFile::encodeName(info.absolutePath()).toStdString();
    // The temporary file sits in the target's own folder because rename cannot cross file systems.
    std::string temp =
        dir + "/." + QFile::encodeName(info.fileName()).toStdString() + ".tmp-XXXXXX";
    // mkostemp fills in the X's within temp itself, so the later rename and unlink use the real
    // name.
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        error = Cli::tr("%1: %2").arg(path, systemError(errno));
        return false;
    }
    // The new file gets the old one's mode, or what a new file would get.
    struct stat st {};
    mode_t mode = 0;
    if (::stat(QFile::encodeName(path).constData(), &st) == 0) {
        mode = st.st_mode & 07777;
    } else {
        // umask can only be read by setting it, so it is put back at once. A mask of 022 gives
        // mode 0644.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    // The data is synced before the rename, so that a crash cannot leave the final name on a file
    // with missing contents.
    bool ok = ::fchmod(fd, mode) == 0 && writeAll(fd, data.constData(), std::size_t(data.size())) &&
              ::fsync(fd) == 0;
    // Saved now because close and unlink may overwrite errno.
    int err = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok && ::rename(temp.c_str(), QFile::encodeName(path).constData()) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        error = Cli::tr("%1: %2").arg(path, systemError(err));
        return false;
    }
    // The rename itself is on disk only once the folder is.
    const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        const bool synced = ::fsync(dirFd) == 0;
        err = errno;
        ::close(dirFd);
        // EINVAL means the file system cannot sync a folder, which is accepted. For other errors
        // the new file is already in place although false is returned.
        if (!synced && err != EINVAL) {
            error = Cli::tr("%1: %2").arg(path, systemError(err));
            return false;
        }
    }
    return true;
}
