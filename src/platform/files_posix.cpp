#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {
namespace {

FileReadStatus StatusOfErrno(int err) {
    return err == ENOENT || err == ENOTDIR ? FileReadStatus::Missing : FileReadStatus::Failed;
}

FileReadStatus StatusOfInfo(const struct stat& info, std::uint64_t cap) {
    if (!S_ISREG(info.st_mode)) {
        return FileReadStatus::NotRegularFile;
    }
    return static_cast<std::uint64_t>(info.st_size) > cap ? FileReadStatus::TooLarge
                                                          : FileReadStatus::Ok;
}

// Opens `path` for reading when it is a regular file within `cap`. The type is checked before
// the open, so a FIFO is never opened (which would wait for a writer) nor a device (which may
// act on being opened), and again on the open descriptor, in case the name was replaced in
// between.
FileReadStatus OpenRegular(const std::string& path, std::uint64_t cap, int& fd) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        return StatusOfErrno(errno);
    }
    if (FileReadStatus status = StatusOfInfo(info, cap); status != FileReadStatus::Ok) {
        return status;
    }
    fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        return StatusOfErrno(errno);
    }
    FileReadStatus status =
        fstat(fd, &info) == 0 ? StatusOfInfo(info, cap) : FileReadStatus::Failed;
    if (status == FileReadStatus::Ok && fcntl(fd, F_SETFL, 0) != 0) {
        status = FileReadStatus::Failed;
    }
    if (status != FileReadStatus::Ok) {
        close(fd);
        fd = -1;
    }
    return status;
}

}  // namespace

const char* FileReadStatusText(FileReadStatus status) {
    switch (status) {
        case FileReadStatus::Ok:
            return "ok";
        case FileReadStatus::Missing:
            return "no such file";
        case FileReadStatus::NotRegularFile:
            return "not a regular file";
        case FileReadStatus::TooLarge:
            return "larger than 16 MiB";
        case FileReadStatus::Failed:
            break;
    }
    return "cannot be read";
}

FileReadStatus CheckRegularFile(const std::string& path, std::uint64_t cap) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        return StatusOfErrno(errno);
    }
    return StatusOfInfo(info, cap);
}

FileReadStatus ReadRegularFile(const std::string& path, std::string& content, std::uint64_t cap) {
    int fd = -1;
    if (FileReadStatus status = OpenRegular(path, cap, fd); status != FileReadStatus::Ok) {
        return status;
    }
    struct stat info {};
    std::string bytes;
    if (fstat(fd, &info) == 0) {
        bytes.reserve(static_cast<std::size_t>(info.st_size));
    }
    // The file may grow while it is read: never past the cap.
    FileReadStatus status = FileReadStatus::Ok;
    char buffer[65536];
    for (;;) {
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got > 0) {
            bytes.append(buffer, static_cast<std::size_t>(got));
            if (bytes.size() > cap) {
                status = FileReadStatus::TooLarge;
                break;
            }
        } else if (got == 0) {
            break;
        } else if (errno != EINTR) {
            status = FileReadStatus::Failed;
            break;
        }
    }
    close(fd);
    if (status == FileReadStatus::Ok) {
        content = std::move(bytes);
    }
    return status;
}

ReadOnlyFile::~ReadOnlyFile() {
    Close();
}

FileReadStatus ReadOnlyFile::Open(const std::string& path, std::uint64_t cap) {
    Close();
    return OpenRegular(path, cap, fd_);
}

void ReadOnlyFile::Close() {
    if (fd_ >= 0) {
        close(fd_);
    }
    fd_ = -1;
}

bool ReadOnlyFile::ReadAt(std::uint64_t offset, void* buffer, std::size_t count) const {
    if (fd_ < 0) {
        return false;
    }
    auto* bytes = static_cast<unsigned char*>(buffer);
    while (count > 0) {
        ssize_t got = pread(fd_, bytes, count, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return false;
        }
        bytes += got;
        count -= static_cast<std::size_t>(got);
        offset += static_cast<std::uint64_t>(got);
    }
    return true;
}

bool PathExists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

bool IsRegularFile(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool RenameFile(const std::string& from, const std::string& to) {
    return rename(from.c_str(), to.c_str()) == 0;
}

bool MakeFolder(const std::string& folder, unsigned mode) {
    return mkdir(folder.c_str(), static_cast<mode_t>(mode)) == 0;
}

bool FolderWritable(const std::string& folder) {
    struct stat info {};
    if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return false;
    }
    // Creating a file needs write and search permission on the folder.
    return faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

}  // namespace platform
