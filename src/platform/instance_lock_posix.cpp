#include "platform/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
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

// The guard's folder as Acquire and RingRunningCopy use it: `dir`, or InstanceLockDir().
// $XDG_RUNTIME_DIR is the user's own by definition; any other folder must pass the checks of
// OpenPrivateFolder. Returns an open descriptor of the folder, or -1 with `why`.
int OpenGuardFolder(const std::string& dir, std::string& folder, std::string& why) {
    folder = dir.empty() ? InstanceLockDir() : dir;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const bool userRuntime = dir.empty() && runtime != nullptr && runtime[0] == '/';
    if (!userRuntime) {
        return OpenPrivateFolder(folder, why);
    }
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        why = folder + ": " + std::strerror(errno);
    }
    return fd;
}

// "<name><suffix>" with every "/" of the name made "_", so that it names a file in the folder.
std::string GuardFileName(const std::string& name, const char* suffix) {
    std::string fileName = name + suffix;
    for (char& c : fileName) {
        c = c == '/' ? '_' : c;
    }
    return fileName;
}

// The socket address of `path`; false when the path does not fit one.
bool UnixAddress(const std::string& path, sockaddr_un& address) {
    address = {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

constexpr const char* kLockSuffix = ".lock";
constexpr const char* kBellSuffix = ".bell";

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
    CloseDoorbell();
    if (fd_ >= 0) {
        close(fd_);
    }
}

InstanceLockStatus InstanceLock::Acquire(const std::string& name, const std::string& dir) {
    if (fd_ >= 0) {
        return InstanceLockStatus::Acquired;
    }
    problem_.clear();
    std::string folder;
    const std::string fileName = GuardFileName(name, kLockSuffix);
    const int folderFd = OpenGuardFolder(dir, folder, problem_);
    path_ = folder + "/" + fileName;
    bellPath_ = folder + "/" + GuardFileName(name, kBellSuffix);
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

bool InstanceLock::OpenDoorbell() {
    if (bellFd_ >= 0) {
        return true;
    }
    if (fd_ < 0) {
        problem_ = "the guard is not held";
        return false;
    }
    sockaddr_un address;
    if (!UnixAddress(bellPath_, address)) {
        problem_ = bellPath_ + ": the path is too long for a socket";
        return false;
    }
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        problem_ = bellPath_ + ": " + std::strerror(errno);
        return false;
    }
    // Whatever bears the name was left by a copy that no longer holds the guard.
    unlink(bellPath_.c_str());
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd, 8) != 0) {
        problem_ = bellPath_ + ": " + std::strerror(errno);
        close(fd);
        return false;
    }
    bellFd_ = fd;
    return true;
}

int InstanceLock::TakeRings() {
    int rings = 0;
    while (bellFd_ >= 0) {
        const int caller = accept4(bellFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (caller < 0) {
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            break;  // EAGAIN: nothing more waits
        }
        ucred peer{};
        socklen_t length = sizeof peer;
        if (getsockopt(caller, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 &&
            peer.uid == geteuid()) {
            ++rings;
        }
        close(caller);
    }
    return rings;
}

void InstanceLock::CloseDoorbell() {
    if (bellFd_ >= 0) {
        close(bellFd_);
        bellFd_ = -1;
        unlink(bellPath_.c_str());
    }
}

bool RingRunningCopy(const std::string& name, const std::string& dir) {
    std::string folder;
    std::string why;
    const int folderFd = OpenGuardFolder(dir, folder, why);
    if (folderFd < 0) {
        return false;
    }
    close(folderFd);
    sockaddr_un address;
    if (!UnixAddress(folder + "/" + GuardFileName(name, kBellSuffix), address)) {
        return false;
    }
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    // A listening Unix socket takes the connection at once; a full queue (EAGAIN), a socket
    // nobody listens on (ECONNREFUSED) or none at all (ENOENT) mean no ring.
    int connected;
    do {
        connected = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (connected != 0 && errno == EINTR);
    close(fd);
    return connected == 0;
}

}  // namespace platform
