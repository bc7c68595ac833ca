#include "app/device_texts.h"

#include "app/string_table.h"

void FillDeviceTexts(DeviceInfo& info) {
    for (int i = 0; i < kLineMeasureCount; ++i) {
        info.lineMeasureTexts[i] = LoadText(kLineMeasureTextNumbers[i]);
    }
    for (int i = 0; i < kTotalMeasureCount; ++i) {
        info.totalMeasureTexts[i] = LoadText(kTotalMeasureTextNumbers[i]);
    }
    info.unknownMeasureText = LoadText(kUnknownMeasureTextNumber);
}
