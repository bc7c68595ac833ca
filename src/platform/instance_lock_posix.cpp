#include "platform/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

std::string Octal(unsigned mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", mode & 07777);
    return text;
}

// Opens `dir` as a folder, made with mode 0700 when missing, when it is a folder of ours that
// nobody else may read, write or enter. Opened without following a symbolic link and checked
// on the open descriptor, so what was checked is what the lock file goes into. -1 and `why`
// otherwise.
int OpenPrivateFolder(const std::string& dir, std::string& why) {
    if (dir.empty()) {
        why = "no folder for the lock file";
        return -1;
    }
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        why = dir + " cannot be created: " + std::strerror(errno);
        return -1;
    }
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        struct stat info {};
        if (lstat(dir.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
            why = dir + " is a symbolic link";
        } else if (err == ENOTDIR) {
            why = dir + " is not a folder";
        } else {
            why = dir + ": " + std::strerror(err);
        }
        return -1;
    }
    // In a shared folder such as /tmp another user may have made the name first: only a real
    // folder of ours, closed to others, keeps them from taking or faking the guard.
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        why = dir + ": " + std::strerror(errno);
    } else if (info.st_uid != geteuid()) {
        why = dir + " belongs to another user";
    } else if ((info.st_mode & 077) != 0) {
        why = dir + " is open to other users (mode " + Octal(info.st_mode) + ", not 0700)";
    } else {
        return fd;
    }
    close(fd);
    return -1;
}

}  // namespace

std::string InstanceLockDir() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/') {
        std::string dir(runtime);
        while (dir.size() > 1 && dir.back() == '/') {
            dir.pop_back();
        }
        return dir;
    }
    return "/tmp/zel-" + std::to_string(getuid());
}

bool PrepareLockDir(const std::string& dir, std::string* why) {
    std::string reason;
    const int fd = OpenPrivateFolder(dir, reason);
    if (fd < 0) {
        if (why != nullptr) {
            *why = reason;
        }
        return false;
    }
    close(fd);
    return true;
}

InstanceLock::~InstanceLock() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

InstanceLockStatus InstanceLock::Acquire(const std::string& name, const std::string& dir) {
    if (fd_ >= 0) {
        return InstanceLockStatus::Acquired;
    }
    problem_.clear();
    const std::string folder = dir.empty() ? InstanceLockDir() : dir;
    std::string fileName = name + ".lock";
    for (char& c : fileName) {
        c = c == '/' ? '_' : c;
    }
    path_ = folder + "/" + fileName;
    // $XDG_RUNTIME_DIR is the user's own by definition; the fallback must be checked.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const bool userRuntime = dir.empty() && runtime != nullptr && runtime[0] == '/';
    int folderFd;
    if (userRuntime) {
        folderFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folderFd < 0) {
            problem_ = folder + ": " + std::strerror(errno);
        }
    } else {
        folderFd = OpenPrivateFolder(folder, problem_);
    }
    if (folderFd < 0) {
        return InstanceLockStatus::Unavailable;
    }
    const int fd =
        openat(folderFd, fileName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    const int openError = errno;
    close(folderFd);
    if (fd < 0) {
        problem_ = path_ + ": " + std::strerror(openError);
        return InstanceLockStatus::Unavailable;
    }
    int locked;
    do {
        locked = flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        const bool busy = errno == EWOULDBLOCK;
        if (!busy) {
            problem_ = path_ + ": " + std::strerror(errno);
        }
        close(fd);
        return busy ? InstanceLockStatus::HeldElsewhere : InstanceLockStatus::Unavailable;
    }
    fd_ = fd;
    return InstanceLockStatus::Acquired;
}

}  // namespace platform
