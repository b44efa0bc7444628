// SPDX-License-Identifier: GPL-3.0-or-later
// The real check of why a device does not open, on a pseudo-terminal: its mode taken away
// (with root's privileges dropped in a child), or held open by another process.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "ui/portaccess.h"

namespace {

class PtyDevice : public ::testing::Test {
  protected:
    void SetUp() override {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master_, 0);
        ASSERT_EQ(::grantpt(master_), 0);
        ASSERT_EQ(::unlockpt(master_), 0);
        slave_ = ::ptsname(master_);
    }
    void TearDown() override {
        if (holder_ > 0) {
            ::kill(holder_, SIGKILL);
            ::waitpid(holder_, nullptr, 0);
        }
        ::close(master_);
    }
    // The check as run by an unprivileged user: in a child, which drops root's privileges.
    PortAccess::State checkedByAUser() {
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
                ::_exit(100);
            }
            ::_exit(static_cast<int>(checkPortAccess(slave_).state));
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_NE(WEXITSTATUS(status), 100) << "could not drop privileges";
        return static_cast<PortAccess::State>(WEXITSTATUS(status));
    }
    int master_ = -1;
    std::string slave_;
    pid_t holder_ = -1;
};

TEST_F(PtyDevice, FreeDeviceHasNothingToExplain) {
    EXPECT_EQ(checkPortAccess(slave_).state, PortAccess::State::Unknown);
}

TEST_F(PtyDevice, DeviceWithoutPermissionIsReportedSo) {
    ASSERT_EQ(::chmod(slave_.c_str(), 0), 0);
    EXPECT_EQ(checkedByAUser(), PortAccess::State::PermissionDenied);
}

TEST_F(PtyDevice, DeviceHeldByAnotherProcessNamesIt) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    holder_ = ::fork();
    if (holder_ == 0) {
        const int fd = ::open(slave_.c_str(), O_RDWR | O_NOCTTY);
        const char c = fd >= 0 ? 'y' : 'n';
        (void)!::write(ready[1], &c, 1);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(c, 'y');
    const PortAccess a = checkPortAccess(slave_);
    EXPECT_EQ(a.state, PortAccess::State::Busy);
    EXPECT_FALSE(a.holder.empty());
}

// A lock file names its holder only when it belongs to the user the named process runs as:
// in a folder anyone may write to, anyone could name any process.
class LockFile : public PtyDevice {
  protected:
    void SetUp() override {
        PtyDevice::SetUp();
        if (::getuid() != 0) {
            GTEST_SKIP() << "giving a file to another user needs root";
        }
        // Our own pseudo-terminal: nobody else locks its number while we hold the master.
        lock_ = "/tmp/LCK.." + slave_.substr(slave_.rfind('/') + 1);
        sleeper_ = ::fork();
        if (sleeper_ == 0) {
            ::pause();
            ::_exit(0);
        }
        const std::string content = std::to_string(sleeper_) + "\n";
        const int fd = ::open(lock_.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, content.data(), content.size()),
                  static_cast<ssize_t>(content.size()));
        ::close(fd);
    }
    void TearDown() override {
        if (!lock_.empty()) {
            ::unlink(lock_.c_str());
        }
        if (sleeper_ > 0) {
            ::kill(sleeper_, SIGKILL);
            ::waitpid(sleeper_, nullptr, 0);
        }
        PtyDevice::TearDown();
    }
    std::string lock_;
    pid_t sleeper_ = -1;
};

TEST_F(LockFile, OfTheProcesssOwnUserNamesIt) {
    const PortAccess a = checkPortAccess(slave_);
    EXPECT_EQ(a.state, PortAccess::State::Busy);
    EXPECT_FALSE(a.holder.empty());
}

TEST_F(LockFile, OfAnotherUserNamesNobody) {
    ASSERT_EQ(::chown(lock_.c_str(), 65534, 65534), 0);
    const PortAccess a = checkPortAccess(slave_);
    EXPECT_EQ(a.state, PortAccess::State::Unknown);
    EXPECT_TRUE(a.holder.empty());
}

TEST(PortAccessCheck, MissingDeviceOrNetworkAddressHasNothingToExplain) {
    EXPECT_EQ(checkPortAccess("/dev/no-such-tty").state, PortAccess::State::Unknown);
    EXPECT_EQ(checkPortAccess("").state, PortAccess::State::Unknown);
    EXPECT_EQ(checkPortAccess("rfc2217://host:2217").state, PortAccess::State::Unknown);
}

}  // namespace
