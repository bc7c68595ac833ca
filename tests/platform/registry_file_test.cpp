#include "platform/registry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include "support/non_regular_files.h"
#include "support/temp_folder.h"

namespace {

using platform::RegistryFile;
using platform::RegistryStatus;
using platform::RegistryValue;

const std::u16string kKey = u"Software\\Tarvolin\\ZEL";

std::vector<std::uint8_t> Bytes(std::initializer_list<int> values) {
    std::vector<std::uint8_t> out;
    for (int v : values) {
        out.push_back(static_cast<std::uint8_t>(v));
    }
    return out;
}

struct ValueCase {
    const char* name;
    RegistryValue value;
    std::string line;  // how the value stands in the file
};

void PrintTo(const ValueCase& row, std::ostream* out) {
    *out << row.name;
}

class RegistryRoundTrip : public testing::TestWithParam<ValueCase> {};

TEST_P(RegistryRoundTrip, WrittenInRegistryEditorFormAndReadBackExactly) {
    TempFolder temp;
    RegistryFile registry(temp / "cfg/user.reg");
    ASSERT_EQ(registry.SetValue(kKey, u"V", GetParam().value), RegistryStatus::Ok);
    EXPECT_EQ(ReadFile(registry.Path()),
              "Windows Registry Editor Version 5.00\n\n"
              "[HKEY_CURRENT_USER\\Software\\Tarvolin\\ZEL]\n\"V\"=" +
                  GetParam().line + "\n\n");
    RegistryValue read;
    ASSERT_EQ(registry.QueryValue(kKey, u"v", read, 4096), RegistryStatus::Ok);
    EXPECT_EQ(read.type, GetParam().value.type);
    EXPECT_EQ(read.data, GetParam().value.data);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RegistryRoundTrip,
    testing::Values(
        ValueCase{"String", {platform::kRegSz, Bytes({'e', 0, 's', 0, 0, 0})}, "\"es\""},
        ValueCase{"StringWithQuoteAndBackslash",
                  {platform::kRegSz, Bytes({'"', 0, '\\', 0, 0xE9, 0, 0, 0})},
                  "\"\\\"\\\\\xC3\xA9\""},
        ValueCase{"EmptyString", {platform::kRegSz, Bytes({0, 0})}, "\"\""},
        ValueCase{"StringWithoutData", {platform::kRegSz, {}}, "hex(1):"},
        ValueCase{"StringOddSize", {platform::kRegSz, Bytes({'e', 0, 's'})}, "hex(1):65,00,73"},
        ValueCase{"StringWithoutTerminator",
                  {platform::kRegSz, Bytes({'e', 0, 's', 0})},
                  "hex(1):65,00,73,00"},
        ValueCase{"StringWithZeroInside",
                  {platform::kRegSz, Bytes({'a', 0, 0, 0, 'b', 0, 0, 0})},
                  "hex(1):61,00,00,00,62,00,00,00"},
        ValueCase{"StringWithLineBreak",
                  {platform::kRegSz, Bytes({'\n', 0, 0, 0})},
                  "hex(1):0a,00,00,00"},
        ValueCase{"StringWithLoneSurrogate",
                  {platform::kRegSz, Bytes({0x3D, 0xD8, 0, 0})},
                  "hex(1):3d,d8,00,00"},
        ValueCase{"ExpandString",
                  {platform::kRegExpandSz, Bytes({'%', 0, 'A', 0, 0, 0})},
                  "hex(2):25,00,41,00,00,00"},
        ValueCase{"Dword", {platform::kRegDword, Bytes({0x2A, 0x01, 0, 0x80})}, "dword:8000012a"},
        ValueCase{"DwordOfWrongSize", {platform::kRegDword, Bytes({1, 2})}, "hex(4):01,02"},
        ValueCase{"Binary", {platform::kRegBinary, Bytes({0, 0xFF, 0x10})}, "hex:00,ff,10"},
        ValueCase{"EmptyBinary", {platform::kRegBinary, {}}, "hex:"},
        ValueCase{"NoType", {platform::kRegNone, Bytes({7})}, "hex(0):07"},
        ValueCase{
            "Qword", {11, Bytes({1, 0, 0, 0, 0, 0, 0, 0})}, "hex(b):01,00,00,00,00,00,00,00"}),
    [](const testing::TestParamInfo<ValueCase>& row) { return row.param.name; });

// A file as the registry editor exports it: byte-order mark, CRLF, comments, a wrapped hex
// list, other keys, a value deletion. A change touches nothing else.
TEST(Registry, ReadsEditorFilesAndKeepsOtherKeys) {
    TempFolder temp;
    RegistryFile registry(temp / "user.reg");
    const std::string exported =
        "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n\r\n"
        "; exported\r\n"
        "[HKEY_CURRENT_USER\\Software\\Other]\r\n"
        "@=\"default\"\r\n\r\n"
        "[HKEY_CURRENT_USER\\SOFTWARE\\tarvolin\\zel]\r\n"
        "\"Path\"=hex(2):25,00,41,00,\\\r\n  00,00\r\n"
        "\"Gone\"=-\r\n";
    WriteFile(registry.Path(), exported);
    EXPECT_EQ(registry.OpenKey(kKey), RegistryStatus::Ok);
    EXPECT_EQ(registry.OpenKey(u"Software\\Tarvolin"), RegistryStatus::Ok);
    EXPECT_EQ(registry.OpenKey(u"Software\\Tarvo"), RegistryStatus::NotFound);
    RegistryValue value;
    ASSERT_EQ(registry.QueryValue(kKey, u"PATH", value, 128), RegistryStatus::Ok);
    EXPECT_EQ(value.type, platform::kRegExpandSz);
    EXPECT_EQ(value.data, Bytes({0x25, 0, 0x41, 0, 0, 0}));
    EXPECT_EQ(registry.QueryValue(kKey, u"Gone", value, 128), RegistryStatus::NotFound);
    EXPECT_EQ(registry.QueryValue(kKey, u"Path", value, 5), RegistryStatus::TooLarge);

    RegistryValue language{platform::kRegSz, platform::RegistryStringData(u"es")};
    ASSERT_EQ(registry.SetValue(kKey, u"Language", language), RegistryStatus::Ok);
    EXPECT_EQ(ReadFile(registry.Path()), exported + "\"Language\"=\"es\"\r\n");
    ASSERT_EQ(registry.CreateKey(kKey), RegistryStatus::Ok);
    EXPECT_EQ(ReadFile(registry.Path()), exported + "\"Language\"=\"es\"\r\n");
}

struct KeepCase {
    const char* name;
    std::string before;
    std::string after;  // once "Language" is set to "es"
};

void PrintTo(const KeepCase& row, std::ostream* out) {
    *out << row.name;
}

const std::string kHead = "Windows Registry Editor Version 5.00\n\n";
const std::string kZel = "[HKEY_CURRENT_USER\\Software\\Tarvolin\\ZEL]\n";
const std::string kEs = "\"Language\"=\"es\"\n";

class RegistryKeeps : public testing::TestWithParam<KeepCase> {};

// Writing the language changes its one line (or adds it) and leaves every other byte as it
// stood, whatever this reader makes of it; the value then reads back.
TEST_P(RegistryKeeps, EverythingButTheValueWritten) {
    TempFolder temp;
    RegistryFile registry(temp / "user.reg");
    WriteFile(registry.Path(), GetParam().before);
    RegistryValue language{platform::kRegSz, platform::RegistryStringData(u"es")};
    ASSERT_EQ(registry.SetValue(kKey, u"Language", language), RegistryStatus::Ok);
    EXPECT_EQ(ReadFile(registry.Path()), GetParam().after);
    RegistryValue read;
    ASSERT_EQ(registry.QueryValue(kKey, u"Language", read, 128), RegistryStatus::Ok);
    EXPECT_EQ(read.data, language.data);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RegistryKeeps,
    testing::Values(
        KeepCase{"CommentsAndOtherKeys",
                 kHead + "; mine\n[HKEY_CURRENT_USER\\Software\\A]\n\"x\"=dword:00000001\n\n" +
                     kZel + "; keep me\n\"Other\"=\"1\"\n\n[HKEY_CURRENT_USER\\Software\\B]\n",
                 kHead + "; mine\n[HKEY_CURRENT_USER\\Software\\A]\n\"x\"=dword:00000001\n\n" +
                     kZel + "; keep me\n\"Other\"=\"1\"\n" + kEs +
                     "\n[HKEY_CURRENT_USER\\Software\\B]\n"},
        KeepCase{"LinesItCannotParse",
                 kHead + kZel + "garbage line\n\"Broken\"=hex:zz\n\"Language\"=nonsense\n",
                 kHead + kZel + "garbage line\n\"Broken\"=hex:zz\n\"Language\"=nonsense\n" + kEs},
        KeepCase{
            "DeletionSections",
            kHead + "[-HKEY_CURRENT_USER\\Software\\Old]\n\n" + kZel + "\"Language\"=-\n",
            kHead + "[-HKEY_CURRENT_USER\\Software\\Old]\n\n" + kZel + "\"Language\"=-\n" + kEs},
        KeepCase{"ValueReplacedWhereItStands",
                 kHead + kZel + "\"A\"=\"1\"\n  \"Language\" = \"en\"\n\"B\"=\"2\"\n",
                 kHead + kZel + "\"A\"=\"1\"\n" + kEs + "\"B\"=\"2\"\n"},
        KeepCase{"NameKeepsItsSpelling", kHead + kZel + "\"LANGUAGE\"=\"en\"\n",
                 kHead + kZel + "\"LANGUAGE\"=\"es\"\n"},
        KeepCase{"WrappedValueReplacedWhole",
                 kHead + kZel + "\"Language\"=hex(1):65,00,\\\n  6e,00,00,00\n; after\n",
                 kHead + kZel + kEs + "; after\n"},
        KeepCase{"LaterLineIsTheOneInForce",
                 kHead + kZel + "\"Language\"=\"fr\"\n\n" + kZel + "\"Language\"=\"en\"\n",
                 kHead + kZel + "\"Language\"=\"fr\"\n\n" + kZel + kEs},
        KeepCase{"NewValueGoesToTheKeysLastSection",
                 kHead + kZel + "\"A\"=\"1\"\n\n[HKEY_CURRENT_USER\\Software\\B]\n\n" + kZel +
                     "\"B\"=\"2\"\n",
                 kHead + kZel + "\"A\"=\"1\"\n\n[HKEY_CURRENT_USER\\Software\\B]\n\n" + kZel +
                     "\"B\"=\"2\"\n" + kEs},
        KeepCase{"NoLineBreakAtTheEnd", kHead + kZel + "\"A\"=\"1\"",
                 kHead + kZel + "\"A\"=\"1\"\n\"Language\"=\"es\""},
        KeepCase{"KeyAddedAtTheEnd", kHead + "[HKEY_CURRENT_USER\\Software\\A]\n; c",
                 kHead + "[HKEY_CURRENT_USER\\Software\\A]\n; c\n\n" + kZel + kEs + "\n"},
        KeepCase{
            "CarriageReturnsFollowed",
            "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\A]\r\n",
            "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\A]\r\n"
            "\r\n[HKEY_CURRENT_USER\\Software\\Tarvolin\\ZEL]\r\n\"Language\"=\"es\"\r\n\r\n"}),
    [](const testing::TestParamInfo<KeepCase>& row) { return row.param.name; });

class RegistryRefuses : public testing::TestWithParam<SpecialFile> {};

// A registry file that is a FIFO, a device, a folder or huge is neither read (a FIFO would
// block, a device would fill memory) nor replaced.
TEST_P(RegistryRefuses, WhatIsNotARegularFileOfSaneSize) {
    TempFolder temp;
    RegistryFile registry(temp / "user.reg");
    ASSERT_TRUE(MakeSpecialFile(registry.Path(), GetParam()));
    const auto start = std::chrono::steady_clock::now();
    RegistryValue value{platform::kRegSz, platform::RegistryStringData(u"es")};
    EXPECT_EQ(registry.OpenKey(kKey), RegistryStatus::Failed);
    EXPECT_EQ(registry.QueryValue(kKey, u"Language", value, 128), RegistryStatus::Failed);
    EXPECT_EQ(registry.CreateKey(kKey), RegistryStatus::Failed);
    EXPECT_EQ(registry.SetValue(kKey, u"Language", value), RegistryStatus::Failed);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_TRUE(StillSpecialFile(registry.Path(), GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Platform, RegistryRefuses, testing::ValuesIn(kSpecialFiles),
                         [](const testing::TestParamInfo<SpecialFile>& row) {
                             return std::string(SpecialFileName(row.param));
                         });

// Lines written in UTF-8 would spoil a file the registry editor exported in UTF-16.
TEST(Registry, Utf16FileIsLeftAlone) {
    TempFolder temp;
    RegistryFile registry(temp / "user.reg");
    const std::string utf16(
        "\xFF\xFE"
        "W\0i\0n\0\r\0\n\0",
        12);
    WriteFile(registry.Path(), utf16);
    RegistryValue value{platform::kRegSz, platform::RegistryStringData(u"es")};
    EXPECT_EQ(registry.QueryValue(kKey, u"Language", value, 128), RegistryStatus::Failed);
    EXPECT_EQ(registry.SetValue(kKey, u"Language", value), RegistryStatus::Failed);
    EXPECT_EQ(ReadFile(registry.Path()), utf16);
}

#if defined(__SANITIZE_ADDRESS__)
constexpr double kLimitMs = 3000.0;
#else
constexpr double kLimitMs = 1000.0;
#endif

// 100,000 values: reading one, and writing one, take one pass over the file each.
TEST(Registry, HundredThousandValuesInLinearTime) {
    TempFolder temp;
    RegistryFile registry(temp / "user.reg");
    std::string file = kHead + "[HKEY_CURRENT_USER\\Software\\Many]\n";
    for (int i = 0; i < 50000; ++i) {
        file += "\"Value" + std::to_string(i) + "\"=dword:0000002a\n";
    }
    file += "\n" + kZel;
    for (int i = 0; i < 50000; ++i) {
        file += "\"Value" + std::to_string(i) + "\"=\"text " + std::to_string(i) + "\"\n";
    }
    file += "\"Language\"=\"es\"\n";
    WriteFile(registry.Path(), file);

    const auto start = std::chrono::steady_clock::now();
    RegistryValue value;
    ASSERT_EQ(registry.OpenKey(kKey), RegistryStatus::Ok);
    ASSERT_EQ(registry.QueryValue(kKey, u"Language", value, 128), RegistryStatus::Ok);
    ASSERT_EQ(registry.QueryValue(kKey, u"Language", value, 128), RegistryStatus::Ok);
    const auto loaded = std::chrono::steady_clock::now();
    ASSERT_EQ(registry.SetValue(kKey, u"Language", value), RegistryStatus::Ok);
    const auto stored = std::chrono::steady_clock::now();
    EXPECT_EQ(value.data, platform::RegistryStringData(u"es"));
    EXPECT_EQ(ReadFile(registry.Path()), file);

    using Ms = std::chrono::duration<double, std::milli>;
    const double loadMs = Ms(loaded - start).count();
    const double storeMs = Ms(stored - loaded).count();
    RecordProperty("load_ms", std::to_string(loadMs));
    RecordProperty("store_ms", std::to_string(storeMs));
    std::printf("user.reg with 100000 values: open key + 2 queries %.1f ms, one write %.1f ms\n",
                loadMs, storeMs);
    // Start-up reads the value this way: well under a second (some 40 ms in an optimised
    // build), also unoptimised on a busy machine; the sanitizers make every access slower.
    // Reading in quadratic time took half a minute.
    EXPECT_LT(loadMs, kLimitMs);
    EXPECT_LT(storeMs, kLimitMs);
}

TEST(Registry, MissingFileAndUnwritableFolder) {
    TempFolder temp;
    RegistryFile missing(temp / "none/user.reg");
    RegistryValue value;
    EXPECT_EQ(missing.OpenKey(kKey), RegistryStatus::NotFound);
    EXPECT_EQ(missing.QueryValue(kKey, u"Language", value, 128), RegistryStatus::NotFound);
    EXPECT_EQ(ReadFile(missing.Path()), "<missing>");

    WriteFile(temp / "plain", "a file where a folder should be");
    RegistryFile blocked(temp / "plain/cfg/user.reg");
    EXPECT_EQ(blocked.CreateKey(kKey), RegistryStatus::Failed);
    EXPECT_EQ(blocked.SetValue(kKey, u"Language", value), RegistryStatus::Failed);

    EXPECT_EQ(missing.CreateKey(kKey), RegistryStatus::Ok);
    EXPECT_EQ(ReadFile(missing.Path()),
              "Windows Registry Editor Version 5.00\n\n"
              "[HKEY_CURRENT_USER\\Software\\Tarvolin\\ZEL]\n\n");
}

}  // namespace
