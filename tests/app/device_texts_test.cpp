// A device record's texts taken from the string table in force.
#include "app/device_texts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/string_table.h"

namespace {

class DeviceTexts : public ::testing::Test {
protected:
    void TearDown() override { StringTable().Close(); }

    static void OpenEnglishTable() {
        const char* dir = std::getenv("ZEL_PROGRAM_DIR");
        ASSERT_NE(dir, nullptr);
        ASSERT_TRUE(StringTable().Open(std::string(dir) + "/ZELSoftware.en.stc"));
    }
};

// With the delivered English table open, the lists carry its texts: the same measure has
// different codes on a line and on the total.
TEST_F(DeviceTexts, ComeFromTheOpenStringTable) {
    OpenEnglishTable();
    DeviceInfo info;
    FillDeviceTexts(info);
    for (const std::u16string& text : info.lineMeasureTexts) {
        EXPECT_FALSE(text.empty());
    }
    for (const std::u16string& text : info.totalMeasureTexts) {
        EXPECT_FALSE(text.empty());
    }
    EXPECT_EQ(info.lineMeasureTexts[16], LoadText(56));
    EXPECT_EQ(info.unknownMeasureText, LoadText(57));
    EXPECT_FALSE(info.unknownMeasureText.empty());

    // The record keeps its texts once the table is closed.
    StringTable().Close();
    EXPECT_EQ(LineMeasureText(info, 1), u"Voltage");
    EXPECT_EQ(TotalMeasureText(info, 1), u"Active power");
    EXPECT_EQ(LineMeasureText(info, 3), u"Active power");
    EXPECT_EQ(info.totalMeasureTexts[12], info.lineMeasureTexts[16]);
    EXPECT_EQ(LineMeasureText(info, 18), info.unknownMeasureText);
    EXPECT_EQ(TotalMeasureText(info, 14), info.unknownMeasureText);
}

TEST_F(DeviceTexts, StayEmptyWithoutATable) {
    DeviceInfo info;
    FillDeviceTexts(info);
    for (const std::u16string& text : info.lineMeasureTexts) {
        EXPECT_EQ(text, u"");
    }
    EXPECT_EQ(TotalMeasureText(info, 1), u"");
    EXPECT_EQ(LineMeasureText(info, 18), u"");
    // The fixed lists do not come from the table.
    EXPECT_EQ(info.workingModeTexts[0], u"L1, L2, L3");
}

}  // namespace
