// Start-up of the real desktop tool, run as a process on the offscreen platform from a scratch
// copy of the program folder: where its settings live when that folder is read-only, what it
// does with settings and registry files that cannot be read, and the single-instance guard's
// fallback folder under /tmp. The toolkit's test hook writes message boxes and opened windows
// into a FIFO the test waits on, or to standard output for a copy that runs to its end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/string_table.h"
#include "platform/tick.h"
#include "support/child_process.h"
#include "support/non_regular_files.h"
#include "support/temp_folder.h"
#include "support/unprivileged.h"

namespace {

namespace fs = std::filesystem;

constexpr int kStartLimitMs = 20000;  // generous: the test machine may be busy
const std::string kMainWindow = "dialog: 102";

bool Contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    return text;
}

class ZelProcess : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(chmod(temp.Path().c_str(), 0755), 0);
        for (const std::string& folder : {programs, config, run}) {
            fs::create_directory(folder);
        }
        ASSERT_EQ(chmod(run.c_str(), 0700), 0);
        for (const char* file :
             {"zel", "Tarvolin.ico", "ZELSoftware.en.stc", "ZELSoftware.es.stc"}) {
            fs::copy_file(ProgramPath(file), programs + "/" + file);
        }
    }

    // The folders the program writes become `uid`'s (when the test runs as root).
    bool HandFoldersTo(uid_t uid) {
        return HandToUnprivileged(temp.Path(), uid) && HandToUnprivileged(config, uid) &&
               HandToUnprivileged(run, uid);
    }

    std::vector<std::string> Environment(const std::string& runtime,
                                         const std::string& log = "/dev/stdout") const {
        return {"QT_QPA_PLATFORM=offscreen", "LANG=en_US.UTF-8",
                "HOME=" + temp.Path(),       "XDG_RUNTIME_DIR=" + runtime,
                "XDG_CONFIG_HOME=" + config, "ZEL_AUTOTEST_MESSAGES=" + log};
    }

    // Starts the copy and waits until its main window opens (true) or the limit passes. The
    // test hook writes into a FIFO that the test holds open, which any user may write and the
    // test waits on in poll().
    bool StartUntilWindow(BackgroundProgram& zel, const std::vector<std::string>& argv,
                          const std::string& runtime, uid_t uid) {
        const std::string log = temp / "log";
        if (mkfifo(log.c_str(), 0600) != 0 || !HandToUnprivileged(log, uid)) {
            return false;
        }
        const int fd = open(log.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0 || !zel.Start(argv, Environment(runtime, log), true)) {
            return false;
        }
        const platform::Deadline deadline(kStartLimitMs);
        std::string written;
        while (written.find(kMainWindow + "\n") == std::string::npos && !deadline.Expired()) {
            pollfd ready{fd, POLLIN, 0};
            if (poll(&ready, 1, deadline.Remaining()) == 1) {
                char buffer[1024];
                const ssize_t got = read(fd, buffer, sizeof buffer);
                written.append(buffer, got > 0 ? static_cast<std::size_t>(got) : 0);
            }
        }
        close(fd);
        return written.find(kMainWindow + "\n") != std::string::npos;
    }

    // Ends the copy and returns what it printed on standard output and error.
    static std::vector<std::string> StopAndCollect(BackgroundProgram& zel) {
        kill(zel.Pid(), SIGTERM);
        std::vector<std::string> lines = zel.ReadLines(1000, 5000);  // to the end of output
        zel.Stop();
        return lines;
    }

    static std::u16string EnglishText(unsigned number) {
        XCStringTableFile table;
        std::u16string text;
        if (table.Open(ProgramPath("ZELSoftware.en.stc"))) {
            table.GetString(number, text);
        }
        return text;
    }

    TempFolder temp;
    const std::string programs = temp / "programs";
    const std::string config = temp / "config";
    const std::string run = temp / "run";
};

// Installed: the program folder is read-only, so the settings go to the user's folder, first
// filled from the program folder's own default.xcfg.
TEST_F(ZelProcess, ReadOnlyProgramFolderKeepsTheSettingsInTheUsersFolder) {
    const std::string seed = "<config><productName>Seeded</productName><port>3</port></config>";
    WriteFile(programs + "/default.xcfg", seed);
    ASSERT_EQ(chmod(programs.c_str(), 0555), 0);
    ASSERT_TRUE(HandFoldersTo(kUnprivilegedId));

    BackgroundProgram zel;
    const bool opened =
        StartUntilWindow(zel, Unprivileged({programs + "/zel"}), run, kUnprivilegedId);
    const std::vector<std::string> lines = StopAndCollect(zel);
    ASSERT_TRUE(opened) << Joined(lines);
    const std::string stored = ReadFile(config + "/Tarvolin/ZEL/default.xcfg");
    EXPECT_NE(stored.find("<productName>Seeded</productName><port>3</port>"), std::string::npos)
        << stored;
    EXPECT_EQ(ReadFile(programs + "/default.xcfg"), seed);
    EXPECT_EQ(std::distance(fs::directory_iterator(programs), fs::directory_iterator()), 5);
}

class ZelSpecialSettings : public ZelProcess, public testing::WithParamInterface<SpecialFile> {};

// default.xcfg that cannot be read (today: a FIFO hangs before any window, /dev/zero aborts):
// the window opens on the defaults and standard error says why.
TEST_P(ZelSpecialSettings, WindowOpensOnTheDefaultsAndSaysWhy) {
    const std::string file = programs + "/default.xcfg";
    ASSERT_TRUE(MakeSpecialFile(file, GetParam()));
    BackgroundProgram zel;
    const bool opened = StartUntilWindow(zel, {programs + "/zel"}, run, geteuid());
    const std::vector<std::string> lines = StopAndCollect(zel);
    ASSERT_TRUE(opened) << Joined(lines);
    EXPECT_TRUE(Contains(lines, "zel: " + file + ": " + SpecialFileReason(GetParam()) +
                                    "; the default settings are used"))
        << Joined(lines);
    // A regular file, however large, is kept aside as one that does not load; the rest stay.
    EXPECT_TRUE(
        StillSpecialFile(GetParam() == SpecialFile::Oversized ? file + ".bad" : file, GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Startup, ZelSpecialSettings, testing::ValuesIn(kSpecialFiles),
                         [](const testing::TestParamInfo<SpecialFile>& row) {
                             return std::string(SpecialFileName(row.param));
                         });

class ZelSpecialRegistry : public ZelProcess, public testing::WithParamInterface<SpecialFile> {};

// user.reg that cannot be read: the language cannot be remembered, which start-up reports as a
// key that cannot be created (text 2, then the fixed message), at once, naming the file.
TEST_P(ZelSpecialRegistry, RefusedAtOnceNamingTheFile) {
    const std::string file = config + "/Tarvolin/ZEL/user.reg";
    fs::create_directories(config + "/Tarvolin/ZEL");
    ASSERT_TRUE(MakeSpecialFile(file, GetParam()));
    const ProgramResult result = RunProgram({programs + "/zel"}, Environment(run), kStartLimitMs);
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_NE(result.err.find("zel: " + file + ": " + SpecialFileReason(GetParam()) +
                              "; the language cannot be remembered"),
              std::string::npos)
        << result.err;
    std::string textTwo;
    for (char16_t unit : EnglishText(2)) {
        textTwo += static_cast<char>(unit);  // the English texts are ASCII
    }
    ASSERT_FALSE(textTwo.empty());
    EXPECT_EQ(result.out, "message: " + textTwo +
                              "\nmessage: Unable to load specific language libraries. Program "
                              "will exit.\n");
    EXPECT_TRUE(StillSpecialFile(file, GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Startup, ZelSpecialRegistry, testing::ValuesIn(kSpecialFiles),
                         [](const testing::TestParamInfo<SpecialFile>& row) {
                             return std::string(SpecialFileName(row.param));
                         });

// The guard's fallback folder /tmp/zel-<uid>, used without $XDG_RUNTIME_DIR. Another user can
// make that name first; then the copy runs without the guard and says so. Each case runs the
// copy as a user id of its own, so the test owns that name in /tmp (also while other cases run
// beside it); only root can start it so.
struct GuardCase {
    const char* name;
    uid_t uid;
    // Prepares `folder` (/tmp/zel-<uid>) for user `uid`; `scratch` is a private folder of the
    // test's.
    void (*make)(const std::string& folder, const std::string& scratch, uid_t uid);
    const char* problem;  // nullptr: the guard is taken
};

void PrintTo(const GuardCase& row, std::ostream* out) {
    *out << row.name;
}

class ZelGuardFallback : public ZelProcess, public testing::WithParamInterface<GuardCase> {
protected:
    void TearDown() override {
        if (!folder.empty()) {
            fs::remove_all(folder);
        }
    }
    std::string folder;
};

TEST_P(ZelGuardFallback, OnlyAPrivateFolderOfOursHoldsTheGuard) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root, to run the copy as a user whose /tmp folder the test owns";
    }
    const uid_t user = GetParam().uid;
    folder = "/tmp/zel-" + std::to_string(user);
    fs::remove_all(folder);
    const std::string scratch = temp / "scratch";
    fs::create_directory(scratch);
    GetParam().make(folder, scratch, user);
    ASSERT_TRUE(HandFoldersTo(user));

    // $XDG_RUNTIME_DIR relative: the guard falls back to /tmp, while Qt still finds its own
    // runtime folder (relative to where the copy starts) rather than making one in /tmp.
    BackgroundProgram zel;
    const bool opened = StartUntilWindow(zel, Unprivileged({programs + "/zel"}, user),
                                         fs::relative(run).string(), user);
    const bool lockFileThere = fs::exists(folder + "/ZEL 1.1 Semaphore.lock");
    const std::vector<std::string> lines = StopAndCollect(zel);
    ASSERT_TRUE(opened) << Joined(lines);
    const std::string lockFile = "ZEL 1.1 Semaphore.lock";
    if (GetParam().problem == nullptr) {
        EXPECT_TRUE(lockFileThere);
        for (const std::string& line : lines) {
            EXPECT_EQ(line.find("single-instance"), std::string::npos) << line;
        }
    } else {
        EXPECT_TRUE(Contains(lines, "zel: " + folder + " " + GetParam().problem +
                                        "; running without the single-instance guard"))
            << Joined(lines);
        EXPECT_FALSE(fs::exists(scratch + "/" + lockFile));
        EXPECT_FALSE(lockFileThere);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Startup, ZelGuardFallback,
    testing::Values(GuardCase{"MadeAtFirstStart", 64991,
                              [](const std::string&, const std::string&, uid_t) {}, nullptr},
                    GuardCase{"SymbolicLink", 64992,
                              [](const std::string& folder, const std::string& scratch, uid_t uid) {
                                  chmod(scratch.c_str(), 0700);
                                  (void)!chown(scratch.c_str(), uid, uid);
                                  fs::create_directory_symlink(scratch, folder);
                              },
                              "is a symbolic link"},
                    GuardCase{"AnotherUsersFolder", 64993,
                              [](const std::string& folder, const std::string&, uid_t) {
                                  mkdir(folder.c_str(), 0755);
                              },
                              "belongs to another user"},
                    GuardCase{"OpenToOthers", 64994,
                              [](const std::string& folder, const std::string&, uid_t uid) {
                                  mkdir(folder.c_str(), 0700);
                                  chmod(folder.c_str(), 0777);
                                  (void)!chown(folder.c_str(), uid, uid);
                              },
                              "is open to other users (mode 0777, not 0700)"}),
    [](const testing::TestParamInfo<GuardCase>& row) { return std::string(row.param.name); });

}  // namespace
