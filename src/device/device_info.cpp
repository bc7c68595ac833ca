#include "device/device_info.h"

#include <cstdio>

#include "comm/port_config.h"
#include "device/wide_text.h"

DeviceInfo::DeviceInfo() {
    for (int i = 0; i < kPortConfigCount; ++i) {
        portConfigTexts[i] = AsciiText(kPortConfigs[i].text);
    }
    for (int i = 0; i < kWorkingModeCount; ++i) {
        workingModeTexts[i] = kWorkingModeTexts[i];
    }
}

ElectricalParams ElectricalParamsOf(const DeviceInfo& info) {
    ElectricalParams params{};
    params[kParamModelCode] = info.modelCode;
    params[kParamWorkingMode] = info.workingMode;
    for (int i = 0; i < kRatioCount; ++i) {
        params[kParamRatio + i] = info.ratio[i];
    }
    for (int i = 0; i < kThresholdLineCount; ++i) {
        params[kParamMeasure + i] = info.measure[i];
        params[kParamThreshold + i] = info.threshold[i];
        params[kParamDelay + i] = info.delay[i];
    }
    return params;
}

std::u16string LineMeasureText(const DeviceInfo& info, int code) {
    return MeasureText(info, 0, code);
}

std::u16string TotalMeasureText(const DeviceInfo& info, int code) {
    return MeasureText(info, kThresholdLineCount - 1, code);
}

std::u16string MeasureText(const DeviceInfo& info, int column, int code) {
    if (!IsMeasureCode(column, code)) {
        return info.unknownMeasureText;
    }
    return IsLine(column) ? info.lineMeasureTexts[code - 1] : info.totalMeasureTexts[code - 1];
}

std::u16string CodeText(int code, const std::u16string& text) {
    return text.empty() ? DecimalText(code) : DecimalText(code) + u" (" + text + u')';
}

std::u16string VersionText(unsigned registerValue) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", registerValue / 10.0);
    return AsciiText(text);
}
