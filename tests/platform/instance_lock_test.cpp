// The single-instance guard: one holder at a time, freed by the kernel whenever its holder
// ends, and never built on a folder that someone else controls.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>

#include "platform/instance_lock.h"

namespace fs = std::filesystem;
using platform::InstanceLock;
using platform::InstanceLockStatus;

namespace {

class InstanceLockTest : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/zel_lock_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string dir_;
};

TEST_F(InstanceLockTest, OneHolderAtATimeUntilReleased) {
    auto first = std::make_unique<InstanceLock>();
    EXPECT_EQ(first->Acquire("ZEL 1.1 Semaphore", dir_), InstanceLockStatus::Acquired);
    EXPECT_EQ(first->Path(), dir_ + "/ZEL 1.1 Semaphore.lock");
    EXPECT_EQ(first->Acquire("ZEL 1.1 Semaphore", dir_), InstanceLockStatus::Acquired);

    InstanceLock second;
    EXPECT_EQ(second.Acquire("ZEL 1.1 Semaphore", dir_), InstanceLockStatus::HeldElsewhere);
    EXPECT_FALSE(second.Held());
    InstanceLock other;
    EXPECT_EQ(other.Acquire("a/b", dir_), InstanceLockStatus::Acquired);
    EXPECT_EQ(other.Path(), dir_ + "/a_b.lock");

    first.reset();
    EXPECT_EQ(second.Acquire("ZEL 1.1 Semaphore", dir_), InstanceLockStatus::Acquired);
}

TEST_F(InstanceLockTest, KilledHolderFreesTheGuard) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t holder = fork();
    if (holder == 0) {
        InstanceLock lock;
        const char status = lock.Acquire("guard", dir_) == InstanceLockStatus::Acquired ? 'A' : 'x';
        (void)!write(ready[1], &status, 1);
        pause();
        _exit(0);
    }
    close(ready[1]);
    pollfd wait{ready[0], POLLIN, 0};
    ASSERT_EQ(poll(&wait, 1, 10000), 1);
    char status = 0;
    ASSERT_EQ(read(ready[0], &status, 1), 1);
    close(ready[0]);
    EXPECT_EQ(status, 'A');

    InstanceLock lock;
    EXPECT_EQ(lock.Acquire("guard", dir_), InstanceLockStatus::HeldElsewhere);
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    EXPECT_EQ(lock.Acquire("guard", dir_), InstanceLockStatus::Acquired);
}

struct FolderCase {
    const char* name;
    // Prepares `path` inside the scratch folder `scratch`; false when the system does not let
    // the test make it (another user's folder, for a test that is not root).
    bool (*make)(const std::string& path, const std::string& scratch);
    bool usable;
    const char* why;  // the reason given when not usable, after the folder's path
};

void PrintTo(const FolderCase& c, std::ostream* os) {
    *os << c.name;
}

class LockFolders : public InstanceLockTest, public testing::WithParamInterface<FolderCase> {};

TEST_P(LockFolders, OnlyAPrivateFolderOfOursHoldsTheGuard) {
    const FolderCase& c = GetParam();
    const std::string path = dir_ + "/locks";
    if (!c.make(path, dir_)) {
        GTEST_SKIP() << "only root can make this folder";
    }
    std::string why;
    EXPECT_EQ(platform::PrepareLockDir(path, &why), c.usable);
    InstanceLock lock;
    EXPECT_EQ(lock.Acquire("guard", path),
              c.usable ? InstanceLockStatus::Acquired : InstanceLockStatus::Unavailable);
    if (c.usable) {
        struct stat info {};
        ASSERT_EQ(lstat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        EXPECT_EQ(lock.Problem(), "");
    } else {
        EXPECT_EQ(why, path + " " + c.why);
        EXPECT_EQ(lock.Problem(), why);
        EXPECT_FALSE(fs::exists(path + "/guard.lock"));
        EXPECT_FALSE(fs::exists(dir_ + "/real/guard.lock"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Platform, LockFolders,
    testing::Values(
        FolderCase{"Missing", [](const std::string&, const std::string&) { return true; }, true,
                   ""},
        FolderCase{
            "PrivateAlready",
            [](const std::string& p, const std::string&) { return mkdir(p.c_str(), 0700) == 0; },
            true, ""},
        FolderCase{"OpenToOthers",
                   [](const std::string& p, const std::string&) {
                       return mkdir(p.c_str(), 0700) == 0 && chmod(p.c_str(), 0777) == 0;
                   },
                   false, "is open to other users (mode 0777, not 0700)"},
        FolderCase{"ReadableByTheGroup",
                   [](const std::string& p, const std::string&) {
                       return mkdir(p.c_str(), 0700) == 0 && chmod(p.c_str(), 0740) == 0;
                   },
                   false, "is open to other users (mode 0740, not 0700)"},
        FolderCase{"SymbolicLink",
                   [](const std::string& p, const std::string& scratch) {
                       return mkdir((scratch + "/real").c_str(), 0700) == 0 &&
                              symlink((scratch + "/real").c_str(), p.c_str()) == 0;
                   },
                   false, "is a symbolic link"},
        FolderCase{"PlainFile",
                   [](const std::string& p, const std::string&) {
                       const int fd = open(p.c_str(), O_CREAT | O_WRONLY, 0600);
                       return fd >= 0 && close(fd) == 0;
                   },
                   false, "is not a folder"},
        FolderCase{"AnotherUsersFolder",
                   [](const std::string& p, const std::string&) {
                       return geteuid() == 0 && mkdir(p.c_str(), 0700) == 0 &&
                              chown(p.c_str(), 64999, 64999) == 0;
                   },
                   false, "belongs to another user"}),
    [](const testing::TestParamInfo<FolderCase>& row) { return std::string(row.param.name); });

// Inside our own folder a lock file that is a symbolic link is not followed.
TEST_F(InstanceLockTest, LinkedLockFileIsNotFollowed) {
    ASSERT_EQ(chmod(dir_.c_str(), 0700), 0);
    ASSERT_EQ(symlink((dir_ + "/elsewhere").c_str(), (dir_ + "/guard.lock").c_str()), 0);
    InstanceLock lock;
    EXPECT_EQ(lock.Acquire("guard", dir_), InstanceLockStatus::Unavailable);
    EXPECT_NE(lock.Problem().find(dir_ + "/guard.lock: "), std::string::npos) << lock.Problem();
    EXPECT_FALSE(fs::exists(dir_ + "/elsewhere"));
}

// The doorbell: a second copy, a process of its own, rings; the holder's descriptor becomes
// readable and the ring is taken once.
TEST_F(InstanceLockTest, AnotherProcessRingsTheHoldersDoorbell) {
    EXPECT_FALSE(platform::RingRunningCopy("guard", dir_)) << "nobody holds the guard yet";
    InstanceLock holder;
    EXPECT_FALSE(holder.OpenDoorbell()) << "only the holder of the guard has a doorbell";
    ASSERT_EQ(holder.Acquire("guard", dir_), InstanceLockStatus::Acquired);
    ASSERT_TRUE(holder.OpenDoorbell()) << holder.Problem();
    ASSERT_GE(holder.DoorbellDescriptor(), 0);
    EXPECT_EQ(holder.TakeRings(), 0);

    const pid_t second = fork();
    if (second == 0) {
        InstanceLock lock;
        const bool refused = lock.Acquire("guard", dir_) == InstanceLockStatus::HeldElsewhere;
        _exit(refused && platform::RingRunningCopy("guard", dir_) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(second, &status, 0), second);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    pollfd ring{holder.DoorbellDescriptor(), POLLIN, 0};
    ASSERT_EQ(poll(&ring, 1, 10000), 1);
    EXPECT_EQ(holder.TakeRings(), 1);
    EXPECT_EQ(holder.TakeRings(), 0);
    ring.revents = 0;
    EXPECT_EQ(poll(&ring, 1, 0), 0) << "the ring was taken";
}

// Whatever a dead holder left under the doorbell's name is replaced; the doorbell goes with the
// guard, and without a holder nobody answers.
TEST_F(InstanceLockTest, DoorbellReplacesWhatADeadCopyLeftAndLeavesWithTheGuard) {
    ASSERT_EQ(chmod(dir_.c_str(), 0700), 0);
    const std::string bell = dir_ + "/guard.bell";
    const int stale = open(bell.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(stale, 0);
    close(stale);
    EXPECT_FALSE(platform::RingRunningCopy("guard", dir_));
    {
        InstanceLock holder;
        ASSERT_EQ(holder.Acquire("guard", dir_), InstanceLockStatus::Acquired);
        ASSERT_TRUE(holder.OpenDoorbell()) << holder.Problem();
        struct stat info {};
        ASSERT_EQ(lstat(bell.c_str(), &info), 0);
        EXPECT_TRUE(S_ISSOCK(info.st_mode));
        EXPECT_TRUE(platform::RingRunningCopy("guard", dir_));
        EXPECT_EQ(holder.TakeRings(), 1);
    }
    EXPECT_FALSE(fs::exists(bell));
    EXPECT_FALSE(platform::RingRunningCopy("guard", dir_));
}

// A folder another user could have made is not trusted with a ring either.
TEST_F(InstanceLockTest, NoRingIntoAFolderOpenToOthers) {
    InstanceLock holder;
    ASSERT_EQ(holder.Acquire("guard", dir_), InstanceLockStatus::Acquired);
    ASSERT_TRUE(holder.OpenDoorbell());
    ASSERT_EQ(chmod(dir_.c_str(), 0777), 0);
    EXPECT_FALSE(platform::RingRunningCopy("guard", dir_));
    EXPECT_EQ(holder.TakeRings(), 0);
    ASSERT_EQ(chmod(dir_.c_str(), 0700), 0);
}

TEST(InstanceLockDir, RuntimeFolderWhenAbsoluteElsePerUserTmp) {
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    const std::string restore = saved == nullptr ? "" : saved;
    const std::string fallback = "/tmp/zel-" + std::to_string(getuid());
    setenv("XDG_RUNTIME_DIR", "/run/user/1234/", 1);
    EXPECT_EQ(platform::InstanceLockDir(), "/run/user/1234");
    setenv("XDG_RUNTIME_DIR", "relative/dir", 1);
    EXPECT_EQ(platform::InstanceLockDir(), fallback);
    unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(platform::InstanceLockDir(), fallback);
    if (saved != nullptr) {
        setenv("XDG_RUNTIME_DIR", restore.c_str(), 1);
    }
}

}  // namespace
