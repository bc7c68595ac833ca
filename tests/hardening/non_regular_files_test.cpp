// Every file zelctl and zel-sim read, made a FIFO, a device that never ends, a folder or a file
// above the size cap: each program refuses it at once with the file's name and the reason,
// never hangs, never aborts, and leaves the file as it was. (zel-stc: tests/tools/zel-stc; the
// desktop tool: tests/ui/startup.)
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/non_regular_files.h"
#include "support/temp_folder.h"

namespace {

struct Use {
    const char* name;
    const char* file;  // the special file, in the scratch folder
    // The command line; FOLDER stands for the scratch folder, ZELCTL for a copy of zelctl in
    // it, FILE for the special file.
    std::vector<std::string> args;
    int exitCode;
    const char* before;  // what stands before "FILE: <reason>" in the message
};

struct FileCase {
    Use use;
    SpecialFile kind;
};

void PrintTo(const FileCase& row, std::ostream* out) {
    *out << row.use.name << "_" << row.kind;
}

const Use kUses[] = {
    {"ZelctlFromJson",
     "values.json",
     {"zelctl", "write-electrical", "--modbus-tcp", "127.0.0.1:9", "--from-json", "FILE"},
     64,
     "zelctl: --from-json: cannot read "},
    {"ZelctlConfigShow",
     "default.xcfg",
     {"zelctl", "config", "show", "--dir", "FOLDER"},
     1,
     "zelctl config: "},
    {"ZelctlConfigSet",
     "default.xcfg",
     {"zelctl", "config", "set", "port", "3", "--dir", "FOLDER"},
     1,
     "zelctl config: "},
    {"ZelctlSavedConnection", "default.xcfg", {"ZELCTL", "read"}, 1, "zelctl: no channel: "},
    {"ZelSimState",
     "state",
     {"zel-sim", "--model", "three", "--modbus-tcp", "0", "--state", "FILE"},
     64,
     "zel-sim: "},
};

class SpecialInputFile : public testing::TestWithParam<FileCase> {};

TEST_P(SpecialInputFile, RefusedAtOnceByNameAndReason) {
    const Use& use = GetParam().use;
    const SpecialFile kind = GetParam().kind;
    TempFolder temp;
    const std::string file = temp / use.file;
    ASSERT_TRUE(MakeSpecialFile(file, kind));
    std::vector<std::string> argv;
    for (const std::string& arg : use.args) {
        if (arg == "ZELCTL") {
            // A copy whose folder (writable) holds its settings file.
            std::filesystem::copy_file(ProgramPath("zelctl"), temp / "zelctl");
            argv.push_back(temp / "zelctl");
        } else if (arg == "zelctl" || arg == "zel-sim") {
            argv.push_back(ProgramPath(arg));
        } else {
            argv.push_back(arg == "FILE" ? file : arg == "FOLDER" ? temp.Path() : arg);
        }
    }
    const ProgramResult result = RunProgram(argv, {"XDG_CONFIG_HOME=" + (temp / "config")}, 10000);
    EXPECT_EQ(result.exitCode, use.exitCode) << result.err;
    EXPECT_NE(result.err.find(std::string(use.before) + file + ": " + SpecialFileReason(kind)),
              std::string::npos)
        << result.err;
    EXPECT_LT(result.seconds, 3.0);
    EXPECT_TRUE(StillSpecialFile(file, kind));
}

std::vector<FileCase> AllCases() {
    std::vector<FileCase> cases;
    for (const Use& use : kUses) {
        for (SpecialFile kind : kSpecialFiles) {
            cases.push_back({use, kind});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Hardening, SpecialInputFile, testing::ValuesIn(AllCases()),
                         [](const testing::TestParamInfo<FileCase>& row) {
                             return std::string(row.param.use.name) + "_" +
                                    SpecialFileName(row.param.kind);
                         });

}  // namespace
