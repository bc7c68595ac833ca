// Reading the files the programs take as input, and the few questions asked of files and
// folders. Every input file is read through here: only a regular file of a sane size is read,
// so a FIFO, a device such as /dev/zero, a folder or a huge file is refused at once instead of
// hanging the program or exhausting its memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// The largest input file any program reads: far above every real settings file, registry file,
// string table, catalog, JSON or state file, far below what would strain memory.
inline constexpr std::uint64_t kMaxInputFileSize = 16u * 1024 * 1024;

enum class FileReadStatus {
    Ok,
    Missing,         // no such file (or a folder on its path is missing or not a folder)
    NotRegularFile,  // a folder, FIFO, socket or device
    TooLarge,        // larger than the cap
    Failed,          // it exists but cannot be opened or read (permissions, I/O error)
};

// A short lower-case reason for a status other than Ok ("not a regular file"); TooLarge names
// kMaxInputFileSize, the cap every program reads with.
const char* FileReadStatusText(FileReadStatus status);

// What reading `path` would meet, without opening it: Ok for a regular file (symbolic links
// followed) of at most `cap` bytes.
FileReadStatus CheckRegularFile(const std::string& path, std::uint64_t cap = kMaxInputFileSize);

// Reads the whole regular file `path` into `content`. Anything but a regular file of at most
// `cap` bytes is refused without reading from it (a FIFO is never waited on). `content` is
// left unchanged unless Ok.
FileReadStatus ReadRegularFile(const std::string& path, std::string& content,
                               std::uint64_t cap = kMaxInputFileSize);

// A regular file kept open for reads at given offsets (the string tables read each text when
// it is asked for). Reads never move a shared file position, so they may overlap.
class ReadOnlyFile {
public:
    ReadOnlyFile() = default;
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
    ~ReadOnlyFile();  // closes the file

    // Closes any file open before, then opens `path` under the rules of ReadRegularFile. The
    // file is open afterwards only when Ok. Close-on-exec.
    FileReadStatus Open(const std::string& path, std::uint64_t cap = kMaxInputFileSize);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }

    // Reads exactly `count` bytes at `offset` from the start. False when the file is not open,
    // ends first or the read fails.
    bool ReadAt(std::uint64_t offset, void* buffer, std::size_t count) const;

private:
    int fd_ = -1;
};

// True when something exists at `path` (symbolic links followed).
bool PathExists(const std::string& path);

// True when `path` leads to a regular file (symbolic links followed).
bool IsRegularFile(const std::string& path);

// Renames `from` to `to`, replacing what `to` names. False when it cannot.
bool RenameFile(const std::string& from, const std::string& to);

// Creates the one folder `folder` with `mode` (less the umask). True only when this call
// created it; an existing folder gives false.
bool MakeFolder(const std::string& folder, unsigned mode);

// True when this process may create files in `folder` now, by the same rules the system
// applies to its effective user: for root every folder on a writable file system is writable,
// whatever its permission bits say; a read-only file system is writable for nobody.
bool FolderWritable(const std::string& folder);

}  // namespace platform
