// A scratch folder for one test, removed with everything in it at the end.
#pragma once

#include <ftw.h>
#include <stdlib.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

class TempFolder {
public:
    TempFolder() {
        char pattern[] = "/tmp/zel-test-XXXXXX";
        const char* made = mkdtemp(pattern);
        path_ = made != nullptr ? made : "";
    }
    ~TempFolder() {
        if (!path_.empty()) {
            nftw(path_.c_str(), Remove, 16, FTW_DEPTH | FTW_PHYS);
        }
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    static int Remove(const char* path, const struct stat*, int, struct FTW*) {
        std::remove(path);
        return 0;
    }
    std::string path_;
};

inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// The file's bytes, or "<missing>" when it cannot be read.
inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return "<missing>";
    }
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A scratch folder that is the working folder while the object lives: the windows and programs
// under test read and write their settings there, never in the source or build tree. The
// previous working folder comes back, and the scratch folder goes, at the end.
class ScratchWorkingFolder {
public:
    ScratchWorkingFolder() {
        char previous[PATH_MAX];
        if (getcwd(previous, sizeof previous) != nullptr && !folder_.Path().empty() &&
            chdir(folder_.Path().c_str()) == 0) {
            previous_ = previous;
        }
    }
    ~ScratchWorkingFolder() {
        if (!previous_.empty() && chdir(previous_.c_str()) != 0) {
            std::perror("ScratchWorkingFolder: back to the previous folder");
        }
    }
    ScratchWorkingFolder(const ScratchWorkingFolder&) = delete;
    ScratchWorkingFolder& operator=(const ScratchWorkingFolder&) = delete;

    // False when the folder could not be made or entered.
    bool Entered() const { return !previous_.empty(); }
    const std::string& Path() const { return folder_.Path(); }

private:
    TempFolder folder_;
    std::string previous_;
};
