// The single-instance guard: an exclusive lock on a per-user lock file. The kernel drops the
// lock when the process ends in any way (crash and kill -9 included), so a dead copy never
// locks the user out. Beside the lock, the holder keeps a doorbell: a Unix socket in the same
// private folder on which a second copy rings to ask for the running copy's window.
#pragma once

#include <string>

namespace platform {

enum class InstanceLockStatus {
    Acquired,       // this process now holds the guard
    HeldElsewhere,  // another process holds it
    Unavailable,    // no safe lock file could be made; the caller runs without the guard
};

// The folder for lock files: $XDG_RUNTIME_DIR when it is an absolute path, otherwise
// /tmp/zel-<uid>. Ends without a separator.
std::string InstanceLockDir();

// Makes sure `dir` exists as a folder of this user that nobody else may enter (created with
// mode 0700 when missing). False, changing nothing, for a symbolic link, something that is not
// a folder, a folder of another user or one that others may read, write or enter; `why` (when
// given) then says which.
bool PrepareLockDir(const std::string& dir, std::string* why = nullptr);

class InstanceLock {
public:
    InstanceLock() = default;
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;
    // Releases the guard.
    ~InstanceLock();

    // Takes the guard named `name` ("/" in it becomes "_"): the file "<name>.lock" in `dir`
    // (InstanceLockDir() when empty), opened close-on-exec so that no child inherits it, locked
    // with flock without waiting. A guard already held by this object is kept: Acquired.
    // Every folder but $XDG_RUNTIME_DIR (the user's own by definition) must pass
    // PrepareLockDir; the lock file is then made inside the very folder that was checked, so
    // the name cannot be swapped for another folder in between. Unavailable when that fails;
    // Problem() says why.
    InstanceLockStatus Acquire(const std::string& name, const std::string& dir = {});

    bool Held() const { return fd_ >= 0; }
    // The lock file of the last Acquire; empty before it.
    const std::string& Path() const { return path_; }
    // Why the last Acquire gave Unavailable ("/tmp/zel-1000 is a symbolic link"); empty
    // otherwise.
    const std::string& Problem() const { return problem_; }

    // Opens the doorbell: a listening Unix socket "<name>.bell" beside the lock file, replacing
    // one a dead holder left behind (only the holder of the guard ever makes it). Only when the
    // guard is held; true when the doorbell is open (also when it was already). It lives in
    // the folder that Acquire checked, so only this user can ring. On failure the guard stays
    // held and Problem() says why.
    bool OpenDoorbell();
    // Readable while a ring waits to be taken; -1 without a doorbell.
    int DoorbellDescriptor() const { return bellFd_; }
    // Takes every ring waiting now without blocking; returns how many came from processes of
    // this user (rings of anyone else, should the folder's protection fail, are dropped).
    int TakeRings();

private:
    void CloseDoorbell();

    int fd_ = -1;
    int bellFd_ = -1;
    std::string path_;
    std::string bellPath_;
    std::string problem_;
};

// Rings the doorbell of the copy that holds the guard `name` in `dir` (InstanceLockDir() when
// empty), asking it to bring its window to the front. The folder is checked as Acquire checks
// it. Never waits: true when the running copy's doorbell took the ring, false when there is
// none (no running copy, one that has not opened it yet, or an unsafe folder).
bool RingRunningCopy(const std::string& name, const std::string& dir = {});

}  // namespace platform
