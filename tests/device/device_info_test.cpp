// The device record: its starting values, its fixed lists and how measure codes find their texts.
#include "device/device_info.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>

namespace {

TEST(DeviceInfoRecord, NumericFieldsStartAtZeroWhateverTheMemoryHeld) {
    alignas(DeviceInfo) unsigned char storage[sizeof(DeviceInfo)];
    std::memset(storage, 0xAB, sizeof storage);
    auto* fresh = new (storage) DeviceInfo;
    EXPECT_EQ(fresh->model, 0.0);
    EXPECT_EQ(fresh->stationNumber, 0);
    EXPECT_EQ(fresh->portConfig, 0);
    EXPECT_EQ(fresh->modelCode, 0);
    EXPECT_EQ(fresh->workingMode, 0);
    for (int i = 0; i < kRatioCount; ++i) {
        EXPECT_EQ(fresh->ratio[i], 0) << i;
    }
    for (int i = 0; i < kThresholdLineCount; ++i) {
        EXPECT_EQ(fresh->measure[i], 0) << i;
        EXPECT_EQ(fresh->threshold[i], 0) << i;
        EXPECT_EQ(fresh->delay[i], 0) << i;
    }
    EXPECT_EQ(fresh->portConfigTexts[5], u"19200, 8, N, 1");
    EXPECT_EQ(fresh->workingModeTexts[3], u"L1(x3), L2(x3), L3(x3)");
    fresh->~DeviceInfo();
}

TEST(MeasureTexts, CodesIndexTheirListAndUnknownCodesGetTheUnknownText) {
    DeviceInfo info;
    info.unknownMeasureText = u"unknown";
    for (int i = 0; i < kLineMeasureCount; ++i) {
        info.lineMeasureTexts[i] = u"line " + std::u16string(1, static_cast<char16_t>(u'a' + i));
    }
    for (int i = 0; i < kTotalMeasureCount; ++i) {
        info.totalMeasureTexts[i] = u"total " + std::u16string(1, static_cast<char16_t>(u'a' + i));
    }
    EXPECT_EQ(LineMeasureText(info, 1), u"line a");
    EXPECT_EQ(LineMeasureText(info, 17), u"line q");
    EXPECT_EQ(TotalMeasureText(info, 1), u"total a");
    EXPECT_EQ(TotalMeasureText(info, 13), u"total m");
    for (int code : {0, 18, -1}) {
        EXPECT_EQ(LineMeasureText(info, code), u"unknown") << code;
    }
    for (int code : {0, 14}) {
        EXPECT_EQ(TotalMeasureText(info, code), u"unknown") << code;
    }
    // By column: L1 to L3 take the line list, III the total's.
    EXPECT_EQ(MeasureText(info, 2, 17), u"line q");
    EXPECT_EQ(MeasureText(info, 3, 13), u"total m");
    EXPECT_EQ(MeasureText(info, 3, 17), u"unknown");
}

}  // namespace
