// zelctl --help and --version: in place of a command they answer on stdout and end with 0;
// anywhere else they stay unknown arguments.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/named_case.h"
#include "zel_version.h"
#include "zelctl_options.h"

namespace {

struct InfoCase {
    const char* name;
    std::vector<std::string> arguments;
    std::string out;  // what stdout starts with
};

class ZelctlInfo : public testing::TestWithParam<InfoCase> {};

TEST_P(ZelctlInfo, AnswersOnStdoutAndEndsWithZero) {
    std::vector<std::string> argv{ProgramPath("zelctl")};
    argv.insert(argv.end(), GetParam().arguments.begin(), GetParam().arguments.end());
    const ProgramResult run = RunProgram(argv);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out.rfind(GetParam().out, 0), 0u) << run.out;
    EXPECT_EQ(run.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, ZelctlInfo,
    testing::Values(InfoCase{"Help", {"--help"}, "zelctl: "},
                    InfoCase{"ShortHelp", {"-h"}, "zelctl: "},
                    InfoCase{"Version", {"--version"}, std::string("zelctl ") + kZelVersion + "\n"},
                    // Whatever follows is not looked at.
                    InfoCase{"HelpBeforeBadWords", {"--help", "--station", "0"}, "zelctl: "},
                    InfoCase{"VersionBeforeBadWords", {"--version", "nonsense"}, "zelctl "}),
    CaseName());

TEST(ZelctlHelp, ShowsTheUsageAndTheExitStatuses) {
    const ProgramResult run = RunProgram({ProgramPath("zelctl"), "--help"});
    EXPECT_NE(run.out.find(kZelctlUsage), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Exit status: 0 done; 1 no channel"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("64 bad arguments"), std::string::npos) << run.out;
}

TEST(ZelctlHelp, AfterACommandItIsAnUnknownArgument) {
    for (const char* word : {"--help", "--version"}) {
        const ProgramResult run = RunProgram({ProgramPath("zelctl"), "read", word});
        EXPECT_EQ(run.exitCode, 64) << word;
        EXPECT_EQ(run.out, "") << word;
        EXPECT_EQ(run.err.rfind(std::string("zelctl: ") + word + ": unknown argument for read", 0),
                  0u)
            << run.err;
    }
}

}  // namespace
