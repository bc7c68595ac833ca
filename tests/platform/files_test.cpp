// Input files are read only when they are regular files within the cap: a FIFO, a device, a
// folder or a huge file is refused at once, never waited on or read.
#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "support/non_regular_files.h"
#include "support/temp_folder.h"
#include "support/unprivileged.h"

namespace {

using platform::FileReadStatus;
using Clock = std::chrono::steady_clock;

// A refusal must come at once; a FIFO without a writer would otherwise block for ever.
constexpr auto kPromptly = std::chrono::seconds(2);

class RefusedInput : public testing::TestWithParam<SpecialFile> {};

TEST_P(RefusedInput, IsNeverReadNorWaitedOn) {
    TempFolder temp;
    const std::string path = temp / "input";
    ASSERT_TRUE(MakeSpecialFile(path, GetParam()));
    const FileReadStatus expected = GetParam() == SpecialFile::Oversized
                                        ? FileReadStatus::TooLarge
                                        : FileReadStatus::NotRegularFile;
    const auto start = Clock::now();
    std::string content = "untouched";
    EXPECT_EQ(platform::CheckRegularFile(path), expected);
    EXPECT_EQ(platform::ReadRegularFile(path, content), expected);
    EXPECT_EQ(content, "untouched");
    platform::ReadOnlyFile file;
    EXPECT_EQ(file.Open(path), expected);
    EXPECT_FALSE(file.IsOpen());
    char byte = 0;
    EXPECT_FALSE(file.ReadAt(0, &byte, 1));
    EXPECT_LT(Clock::now() - start, kPromptly);
    EXPECT_STREQ(platform::FileReadStatusText(expected), SpecialFileReason(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Platform, RefusedInput, testing::ValuesIn(kSpecialFiles),
                         [](const testing::TestParamInfo<SpecialFile>& row) {
                             return std::string(SpecialFileName(row.param));
                         });

TEST(ReadRegularFile, ReadsUpToTheCapAndNoFurther) {
    TempFolder temp;
    WriteFile(temp / "four", "1234");
    std::string content;
    EXPECT_EQ(platform::ReadRegularFile(temp / "four", content, 4), FileReadStatus::Ok);
    EXPECT_EQ(content, "1234");
    content = "kept";
    EXPECT_EQ(platform::ReadRegularFile(temp / "four", content, 3), FileReadStatus::TooLarge);
    EXPECT_EQ(content, "kept");

    WriteFile(temp / "empty", "");
    EXPECT_EQ(platform::ReadRegularFile(temp / "empty", content), FileReadStatus::Ok);
    EXPECT_EQ(content, "");

    // A link to a regular file is read through.
    ASSERT_EQ(symlink("four", (temp / "link").c_str()), 0);
    EXPECT_EQ(platform::ReadRegularFile(temp / "link", content), FileReadStatus::Ok);
    EXPECT_EQ(content, "1234");

    EXPECT_EQ(platform::ReadRegularFile(temp / "none", content), FileReadStatus::Missing);
    EXPECT_EQ(platform::ReadRegularFile(temp / "four/below", content), FileReadStatus::Missing);
    EXPECT_EQ(platform::ReadRegularFile(temp / "none/below", content), FileReadStatus::Missing);
}

TEST(ReadOnlyFile, ReadsAtOffsetsWithinTheFile) {
    TempFolder temp;
    WriteFile(temp / "table", "abcdef");
    platform::ReadOnlyFile file;
    ASSERT_EQ(file.Open(temp / "table"), FileReadStatus::Ok);
    char bytes[3] = {};
    ASSERT_TRUE(file.ReadAt(2, bytes, 3));
    EXPECT_EQ(std::string(bytes, 3), "cde");
    EXPECT_FALSE(file.ReadAt(4, bytes, 3));  // past the end
    EXPECT_EQ(file.Open(temp / "missing"), FileReadStatus::Missing);
    EXPECT_FALSE(file.IsOpen());
}

// Writability as the system judges it for the process: root may write a folder of mode 0555,
// an unprivileged user may not.
TEST(FolderWritable, FollowsTheSystemsRulesForTheUser) {
    TempFolder temp;
    ASSERT_TRUE(HandToUnprivileged(temp.Path()));
    ASSERT_EQ(chmod(temp.Path().c_str(), 0755), 0);
    const std::string open = temp / "open";
    const std::string readOnly = temp / "read-only";
    ASSERT_EQ(mkdir(open.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(readOnly.c_str(), 0555), 0);
    ASSERT_TRUE(HandToUnprivileged(open));
    ASSERT_TRUE(HandToUnprivileged(readOnly));
    WriteFile(temp / "file", "x");

    EXPECT_EQ(RunUnprivileged([&]() -> std::string {
                  if (!platform::FolderWritable(open)) {
                      return "a folder of ours with mode 0755 is writable";
                  }
                  if (platform::FolderWritable(readOnly)) {
                      return "a folder of mode 0555 is not writable";
                  }
                  // Proof that the answer is the system's: creating a file there fails.
                  if (platform::MakeFolder(readOnly + "/x", 0700)) {
                      return "the system let us write the 0555 folder";
                  }
                  return {};
              }),
              "");
    if (geteuid() == 0) {
        EXPECT_TRUE(platform::FolderWritable(readOnly));  // root passes permission bits
    }
    EXPECT_FALSE(platform::FolderWritable(temp / "file"));
    EXPECT_FALSE(platform::FolderWritable(temp / "missing"));
}

TEST(Files, ExistenceRenameAndFolders) {
    TempFolder temp;
    WriteFile(temp / "a", "x");
    EXPECT_TRUE(platform::PathExists(temp / "a"));
    EXPECT_TRUE(platform::IsRegularFile(temp / "a"));
    EXPECT_TRUE(platform::PathExists(temp.Path()));
    EXPECT_FALSE(platform::IsRegularFile(temp.Path()));
    EXPECT_FALSE(platform::PathExists(temp / "b"));
    EXPECT_TRUE(platform::RenameFile(temp / "a", temp / "b"));
    EXPECT_EQ(ReadFile(temp / "b"), "x");
    EXPECT_FALSE(platform::RenameFile(temp / "a", temp / "c"));
    EXPECT_TRUE(platform::MakeFolder(temp / "d", 0700));
    EXPECT_FALSE(platform::MakeFolder(temp / "d", 0700));  // exists already: not made now
    EXPECT_FALSE(platform::MakeFolder(temp / "e/f", 0700));
}

}  // namespace
