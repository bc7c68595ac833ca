// zelctl from a read-only program folder, as an installed copy is: its settings file lives in
// $XDG_CONFIG_HOME/Tarvolin/ZEL (the desktop tool's place too), first filled from the program
// folder's own default.xcfg; --dir still names any folder. Run as an unprivileged user, so the
// folder of mode 0555 is read-only also when the tests run as root.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "support/sim_fixture.h"
#include "support/unprivileged.h"

namespace {

namespace fs = std::filesystem;

class InstalledZelctl : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(HandToUnprivileged(temp.Path()));
        ASSERT_EQ(chmod(temp.Path().c_str(), 0755), 0);
        fs::create_directory(programs);
        fs::create_directory(config);
        ASSERT_TRUE(HandToUnprivileged(config));
        fs::copy_file(ProgramPath("zelctl"), programs + "/zelctl");
    }
    // Makes the program folder read-only, with `seed` as its default.xcfg when not empty.
    void Install(const std::string& seed) {
        if (!seed.empty()) {
            std::ofstream(programs + "/default.xcfg") << seed;
        }
        ASSERT_EQ(chmod(programs.c_str(), 0555), 0);
    }
    ProgramResult Zelctl(std::vector<std::string> args) {
        args.insert(args.begin(), programs + "/zelctl");
        return RunProgram(Unprivileged(args), {"XDG_CONFIG_HOME=" + config}, 20000);
    }

    TempFolder temp;
    const std::string programs = temp / "programs";
    const std::string config = temp / "config";
    const std::string userFile = config + "/Tarvolin/ZEL/default.xcfg";
};

TEST_F(InstalledZelctl, ReadsTheConnectionFromTheUsersSettings) {
    SimulatedDevice sim;
    ASSERT_TRUE(sim.Start("three", {"--station", "4"}));
    const std::string endpoint = sim.Link("modbus-tcp")[1];
    const std::string seed =
        "<config><comType>3</comType><stNum>4</stNum><ipAddress>127.0.0.1</ipAddress>"
        "<ipSocket>" +
        endpoint.substr(endpoint.find(':') + 1) + "</ipSocket></config>";
    Install(seed);

    const ProgramResult read = Zelctl({"read", "--json"});
    ASSERT_EQ(read.exitCode, 0) << read.err;
    EXPECT_EQ(nlohmann::json::parse(read.out)["stationNumber"], 4);
    // The copy was read and saved in the settings' own form; the program folder is untouched.
    const std::string stored = ReadFile(userFile);
    EXPECT_NE(stored.find("<ipAddress>127.0.0.1</ipAddress>"), std::string::npos) << stored;
    EXPECT_NE(stored.find("<productName>ZEL Software</productName>"), std::string::npos);
    EXPECT_EQ(ReadFile(programs + "/default.xcfg"), seed);
}

TEST_F(InstalledZelctl, ConfigEditsTheUsersFileAndDirStillNamesAnyFolder) {
    Install("<config><port>3</port></config>");
    const ProgramResult set = Zelctl({"config", "set", "port", "5"});
    ASSERT_EQ(set.exitCode, 0) << set.err;
    const ProgramResult show = Zelctl({"config", "show"});
    EXPECT_EQ(show.exitCode, 0) << show.err;
    EXPECT_EQ(show.out, "port=5\n");
    EXPECT_NE(ReadFile(userFile).find("<port>5</port>"), std::string::npos);

    const ProgramResult there = Zelctl({"config", "get", "port", "--dir", programs});
    EXPECT_EQ(there.exitCode, 0) << there.err;
    EXPECT_EQ(there.out, "3\n");
    EXPECT_EQ(ReadFile(programs + "/default.xcfg"), "<config><port>3</port></config>");
}

TEST_F(InstalledZelctl, WithoutSettingsNamesTheUsersFile) {
    Install("");
    const ProgramResult read = Zelctl({"read"});
    EXPECT_EQ(read.exitCode, 1);
    EXPECT_NE(read.err.find("no LINK given and no " + userFile), std::string::npos) << read.err;
    EXPECT_FALSE(fs::exists(programs + "/default.xcfg"));
}

// With a LINK the saved connection is not needed: the settings file is neither asked for nor
// made.
TEST_F(InstalledZelctl, ALinkLeavesTheSettingsAlone) {
    Install("<config><port>3</port></config>");
    const ProgramResult read = Zelctl({"read", "--modbus-tcp", "127.0.0.1:1"});
    EXPECT_EQ(read.exitCode, 1) << read.err;
    EXPECT_FALSE(fs::exists(userFile));
}

}  // namespace
