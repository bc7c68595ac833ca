// zelctl ports with a private ports folder: a COM alias leading to a pty, one whose adapter is
// missing, and whether the user running zelctl may open the pty.
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "support/child_process.h"
#include "support/unprivileged.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

class Ports : public testing::Test {
protected:
    void SetUp() override {
        char name[128];
        ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
        pty = fs::canonical(name);
        const fs::path ports = fs::path(folder.Path()) / "Tarvolin/ZEL/ports";
        fs::create_directories(ports);
        fs::create_symlink(name, ports / "COM7");
        fs::create_symlink("/nonexistent/usb-adapter", ports / "COM9");
        // Another user reads the aliases too.
        chmod(folder.Path().c_str(), 0755);
    }
    void TearDown() override {
        close(master);
        close(slave);
    }

    ProgramResult Zelctl(const std::vector<std::string>& args, bool unprivileged = false) const {
        std::vector<std::string> argv = {ProgramPath("zelctl")};
        argv.insert(argv.end(), args.begin(), args.end());
        return RunProgram(unprivileged ? Unprivileged(argv) : argv,
                          {"XDG_CONFIG_HOME=" + folder.Path()});
    }

    // The entry of `json` whose device is `device`; null when there is none.
    static Json Entry(const Json& json, const std::string& device) {
        for (const Json& entry : json) {
            if (entry["device"] == device) {
                return entry;
            }
        }
        return nullptr;
    }

    TempFolder folder;
    int master = -1;
    int slave = -1;
    std::string pty;
};

TEST_F(Ports, JsonNamesTheAliasesOfEachDeviceAndTheMissingOnes) {
    const ProgramResult run = Zelctl({"ports", "--json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Json list = Json::parse(run.out);
    const Json device = Entry(list, pty);
    ASSERT_FALSE(device.is_null()) << run.out;
    EXPECT_EQ(device["exists"], true);
    EXPECT_EQ(device["com"], Json::parse(R"(["COM7"])"));
    EXPECT_EQ(device["canOpen"], access(pty.c_str(), R_OK | W_OK) == 0);
    EXPECT_EQ(Entry(list, "/nonexistent/usb-adapter"),
              Json::parse(R"({"device": "/nonexistent/usb-adapter", "exists": false,
                              "com": ["COM9"], "byId": [], "canOpen": false, "group": ""})"));
}

TEST_F(Ports, TableShowsTheAliasesAndWhatIsMissing) {
    const ProgramResult run = Zelctl({"ports"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find(pty + "  COM7  "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("COM9 -> /nonexistent/usb-adapter  missing"), std::string::npos)
        << run.out;
}

// The pty is the test's own, mode 0620: another user may not open it, and is told which group
// would let it.
TEST_F(Ports, AUserWhoMayNotOpenADeviceGetsTheGroupHint) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "the pty is this user's own; another user is needed";
    }
    const ProgramResult run = Zelctl({"ports", "--json"}, true);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Json device = Entry(Json::parse(run.out), pty);
    ASSERT_FALSE(device.is_null()) << run.out;
    EXPECT_EQ(device["canOpen"], false);
    const std::string group = device["group"];
    EXPECT_FALSE(group.empty());
    EXPECT_NE(device["hint"].get<std::string>().find("usermod -aG " + group), std::string::npos)
        << device;

    const ProgramResult table = Zelctl({"ports"}, true);
    EXPECT_NE(table.out.find(pty + "  COM7  this user may not open it: join group " + group),
              std::string::npos)
        << table.out;
}

}  // namespace
