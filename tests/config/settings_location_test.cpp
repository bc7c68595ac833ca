// Where default.xcfg lives: beside the programs while their folder is writable, otherwise (an
// installed copy) in $XDG_CONFIG_HOME/Tarvolin/ZEL, first filled from the program folder's own
// default.xcfg. Run as an unprivileged user, so that a folder of mode 0555 is read-only also
// when the tests run as root.
#include "config/settings_location.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ostream>
#include <string>

#include "config/settings.h"
#include "platform/atomic_file.h"
#include "support/non_regular_files.h"
#include "support/temp_folder.h"
#include "support/unprivileged.h"

namespace {

enum class Seed { None, Regular, Fifo };

struct LocationCase {
    const char* name;
    bool programFolderWritable;
    Seed seed;                   // a default.xcfg in the program folder
    const char* userFileBefore;  // nullptr: none
    bool fromWorkingFolder;      // ask with an empty program folder, from inside it
    bool expectUserFolder;
    const char* expectUserFile;  // nullptr: none
};

void PrintTo(const LocationCase& row, std::ostream* out) {
    *out << row.name;
}

const char* const kSeed = "<config><port>3</port></config>";

class SettingsLocation : public testing::TestWithParam<LocationCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(HandToUnprivileged(temp.Path()));
        ASSERT_EQ(chmod(temp.Path().c_str(), 0755), 0);
        ASSERT_EQ(mkdir(programs.c_str(), 0755), 0);
        ASSERT_EQ(mkdir(home.c_str(), 0755), 0);
        ASSERT_TRUE(HandToUnprivileged(home));
    }

    TempFolder temp;
    const std::string programs = temp / "programs";
    const std::string home = temp / "config";
    const std::string userFolder = home + "/Tarvolin/ZEL";
};

TEST_P(SettingsLocation, ProgramFolderWhileWritableElseTheUsersFolder) {
    const LocationCase& c = GetParam();
    if (c.seed == Seed::Regular) {
        WriteFile(programs + "/default.xcfg", kSeed);
    } else if (c.seed == Seed::Fifo) {
        ASSERT_TRUE(MakeSpecialFile(programs + "/default.xcfg", SpecialFile::Fifo));
    }
    if (c.userFileBefore != nullptr) {
        ASSERT_TRUE(platform::MakeFolders(userFolder, 0700));
        WriteFile(userFolder + "/default.xcfg", c.userFileBefore);
        for (const std::string& path :
             {home + "/Tarvolin", userFolder, userFolder + "/default.xcfg"}) {
            ASSERT_TRUE(HandToUnprivileged(path));
        }
    }
    ASSERT_TRUE(HandToUnprivileged(programs));
    ASSERT_EQ(chmod(programs.c_str(), c.programFolderWritable ? 0755 : 0555), 0);

    const std::string expected = c.programFolderWritable
                                     ? (c.fromWorkingFolder ? std::string() : programs + "/")
                                     : userFolder + "/";
    EXPECT_EQ(RunUnprivileged([&]() -> std::string {
                  setenv("XDG_CONFIG_HOME", home.c_str(), 1);
                  std::string asked = programs + "/";
                  if (c.fromWorkingFolder) {
                      if (chdir(programs.c_str()) != 0) {
                          return "cannot enter the program folder";
                      }
                      asked.clear();
                  }
                  const std::string folder = SettingsFolder(asked);
                  if (folder != expected) {
                      return "settings folder " + folder + ", expected " + expected;
                  }
                  if (SettingsFilePath(asked) != expected + "default.xcfg") {
                      return "settings file " + SettingsFilePath(asked);
                  }
                  return {};
              }),
              "");

    struct stat info {};
    const bool userFolderMade = stat(userFolder.c_str(), &info) == 0;
    EXPECT_EQ(userFolderMade, c.expectUserFolder);
    if (userFolderMade && c.userFileBefore == nullptr) {
        EXPECT_EQ(info.st_mode & 0777, 0700u);
    }
    const std::string userFile = ReadFile(userFolder + "/default.xcfg");
    EXPECT_EQ(userFile, c.expectUserFile != nullptr ? c.expectUserFile : "<missing>");
}

INSTANTIATE_TEST_SUITE_P(
    Config, SettingsLocation,
    testing::Values(LocationCase{"WritableProgramFolderKeepsTheFile", true, Seed::Regular, nullptr,
                                 false, false, nullptr},
                    LocationCase{"WritableWorkingFolderKeepsTheBareName", true, Seed::None, nullptr,
                                 true, false, nullptr},
                    LocationCase{"ReadOnlyProgramFolderGivesTheInitialContents", false,
                                 Seed::Regular, nullptr, false, true, kSeed},
                    LocationCase{"ReadOnlyWorkingFolderLikewise", false, Seed::Regular, nullptr,
                                 true, true, kSeed},
                    LocationCase{"ReadOnlyWithoutAFileMakesTheFolderOnly", false, Seed::None,
                                 nullptr, false, true, nullptr},
                    LocationCase{"UsersOwnFileIsNeverOverwritten", false, Seed::Regular, "<mine/>",
                                 false, true, "<mine/>"},
                    LocationCase{"FifoInTheProgramFolderIsNotCopied", false, Seed::Fifo, nullptr,
                                 false, true, nullptr}),
    [](const testing::TestParamInfo<LocationCase>& row) { return std::string(row.param.name); });

// The windows load their settings through the default path: with a read-only program folder
// as the working folder (as start-up makes it), the file written is the user's.
TEST(SettingsLocationDefault, WindowsUseTheUsersFolderWhenInstalled) {
    TempFolder temp;
    const std::string programs = temp / "programs";
    const std::string home = temp / "config";
    ASSERT_TRUE(HandToUnprivileged(temp.Path()));
    ASSERT_EQ(chmod(temp.Path().c_str(), 0755), 0);
    ASSERT_EQ(mkdir(home.c_str(), 0755), 0);
    ASSERT_TRUE(HandToUnprivileged(home));
    ASSERT_EQ(mkdir(programs.c_str(), 0755), 0);
    WriteFile(programs + "/default.xcfg", kSeed);
    ASSERT_EQ(chmod(programs.c_str(), 0555), 0);

    EXPECT_EQ(RunUnprivileged([&]() -> std::string {
                  setenv("XDG_CONFIG_HOME", home.c_str(), 1);
                  if (chdir(programs.c_str()) != 0) {
                      return "cannot enter the program folder";
                  }
                  XmlDocument document;
                  const LoadedSettings loaded = LoadSettings(document);
                  if (loaded.connection.port != 3) {
                      return "the initial contents were not read";
                  }
                  ConnectionSettings settings;
                  if (!StoreSettings(document, {3, 4, 0, 1, u"host", 502}, settings)) {
                      return "the settings could not be stored";
                  }
                  if (ReadWindowIdentity().productName != u"ZEL Software") {
                      return "the dialogs read another file";
                  }
                  return {};
              }),
              "");
    EXPECT_EQ(ReadFile(programs + "/default.xcfg"), kSeed);
    const std::string stored = ReadFile(home + "/Tarvolin/ZEL/default.xcfg");
    EXPECT_NE(stored.find("<port>4</port>"), std::string::npos) << stored;
}

}  // namespace
