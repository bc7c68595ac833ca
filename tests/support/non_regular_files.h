// Files that are not what a program expects to read: a FIFO (no writer ever comes), a folder,
// a character device that never ends, a regular file above the size cap. Each input file of
// every program must be refused at once, without hanging, exhausting memory or aborting.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <ostream>
#include <string>

#include "platform/files.h"

enum class SpecialFile { Fifo, Folder, ZeroDevice, Oversized };

inline const char* SpecialFileName(SpecialFile kind) {
    switch (kind) {
        case SpecialFile::Fifo:
            return "Fifo";
        case SpecialFile::Folder:
            return "Folder";
        case SpecialFile::ZeroDevice:
            return "ZeroDevice";
        case SpecialFile::Oversized:
            return "Oversized";
    }
    return "?";
}

inline std::ostream& operator<<(std::ostream& out, SpecialFile kind) {
    return out << SpecialFileName(kind);
}

// The reason the programs give for `kind`, as platform::FileReadStatusText words it.
inline const char* SpecialFileReason(SpecialFile kind) {
    return platform::FileReadStatusText(kind == SpecialFile::Oversized
                                            ? platform::FileReadStatus::TooLarge
                                            : platform::FileReadStatus::NotRegularFile);
}

// Makes `path` into the special file. The zero device is a node of its own in the scratch
// folder where the system allows it (so that a program that wrongly wrote there could harm
// nothing else), otherwise a symbolic link to /dev/zero. The oversized file is sparse: one
// byte above the cap costs no disk space. False when it could not be made.
inline bool MakeSpecialFile(const std::string& path, SpecialFile kind) {
    switch (kind) {
        case SpecialFile::Fifo:
            return mkfifo(path.c_str(), 0600) == 0;
        case SpecialFile::Folder:
            return mkdir(path.c_str(), 0700) == 0;
        case SpecialFile::ZeroDevice:
            return mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 5)) == 0 ||
                   symlink("/dev/zero", path.c_str()) == 0;
        case SpecialFile::Oversized: {
            const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (fd < 0) {
                return false;
            }
            const bool sized =
                ftruncate(fd, static_cast<off_t>(platform::kMaxInputFileSize + 1)) == 0;
            close(fd);
            return sized;
        }
    }
    return false;
}

// True while `path` is still the special file MakeSpecialFile made (nothing replaced it).
inline bool StillSpecialFile(const std::string& path, SpecialFile kind) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        return false;
    }
    switch (kind) {
        case SpecialFile::Fifo:
            return S_ISFIFO(info.st_mode);
        case SpecialFile::Folder:
            return S_ISDIR(info.st_mode);
        case SpecialFile::ZeroDevice:
            return S_ISCHR(info.st_mode);
        case SpecialFile::Oversized:
            return S_ISREG(info.st_mode) &&
                   static_cast<std::uint64_t>(info.st_size) == platform::kMaxInputFileSize + 1;
    }
    return false;
}

inline constexpr SpecialFile kSpecialFiles[] = {SpecialFile::Fifo, SpecialFile::Folder,
                                                SpecialFile::ZeroDevice, SpecialFile::Oversized};
