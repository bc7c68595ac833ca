#include "ui/logic/main_window_display.h"

#include <cstdint>
#include <string>

#include "device/wide_text.h"
#include "layout/control_ids.h"

const std::array<int, 25> kThreeLineOnlyControls = {
    ctl::kRatioL2,         ctl::kMeasureL2,    ctl::kThresholdL2,      ctl::kDelayL2,
    ctl::kRatioL3,         ctl::kMeasureL3,    ctl::kThresholdL3,      ctl::kDelayL3,
    ctl::kRatioTotal,      ctl::kMeasureTotal, ctl::kThresholdTotal,   ctl::kDelayTotal,
    ctl::kColumnL1,        ctl::kColumnL2,     ctl::kColumnL3,         ctl::kColumnTotal,
    ctl::kMeasureLabel,    ctl::kMeasureL1,    ctl::kThresholdLabel,   ctl::kThresholdL1,
    ctl::kDelayLabel,      ctl::kDelayL1,      ctl::kWorkingModeLabel, ctl::kWorkingMode,
    ctl::kWorkingModeNote,
};

namespace {

constexpr std::array<int, 4> kRatioCells = {ctl::kRatioL1, ctl::kRatioL2, ctl::kRatioL3,
                                            ctl::kRatioTotal};
constexpr std::array<int, 4> kMeasureCells = {ctl::kMeasureL1, ctl::kMeasureL2, ctl::kMeasureL3,
                                              ctl::kMeasureTotal};
constexpr std::array<int, 4> kThresholdCells = {ctl::kThresholdL1, ctl::kThresholdL2,
                                                ctl::kThresholdL3, ctl::kThresholdTotal};
constexpr std::array<int, 4> kDelayCells = {ctl::kDelayL1, ctl::kDelayL2, ctl::kDelayL3,
                                            ctl::kDelayTotal};

template <std::size_t N>
std::u16string TextAt(const std::array<std::u16string, N>& texts, int code) {
    if (code < 0 || code >= static_cast<int>(N)) {
        return {};
    }
    return texts[static_cast<std::size_t>(code)];
}

}  // namespace

std::vector<DisplayField> DeviceDisplayFields(const DeviceInfo& info) {
    std::vector<DisplayField> fields;
    fields.push_back({ctl::kModel, AsciiText(ModelName(info.model))});
    fields.push_back({ctl::kHardwareVersion, info.hwVersion});
    fields.push_back({ctl::kSoftwareVersion, info.swVersion});
    fields.push_back({ctl::kDeviceStationNumber, DecimalText(info.stationNumber)});
    fields.push_back({ctl::kDevicePortConfig, TextAt(info.portConfigTexts, info.portConfig)});
    for (int i = 0; i < kThresholdLineCount; ++i) {
        if (IsLine(i)) {
            fields.push_back({kRatioCells[i], DecimalText(info.ratio[i])});
        }
        fields.push_back({kMeasureCells[i], MeasureText(info, i, info.measure[i])});
        // The record keeps the threshold register's 32 bits in an int.
        const auto threshold = static_cast<std::uint32_t>(info.threshold[i]);
        fields.push_back(
            {kThresholdCells[i], DeviceValueText(threshold, IsHeldInTenths(i, info.measure[i]))});
        fields.push_back({kDelayCells[i], DecimalText(info.delay[i])});
    }
    fields.push_back({ctl::kWorkingMode, TextAt(info.workingModeTexts, info.workingMode)});
    return fields;
}

std::vector<DisplayField> EmptyDisplayFields() {
    const std::u16string dash = u"-";
    std::vector<DisplayField> fields = {
        {ctl::kModel, dash},
        {ctl::kHardwareVersion, dash},
        {ctl::kSoftwareVersion, dash},
        {ctl::kDevicePortConfig, dash},
        {ctl::kDeviceStationNumber, dash},
    };
    for (int i = 0; i < kThresholdLineCount; ++i) {
        fields.push_back({kRatioCells[i], IsLine(i) ? dash : std::u16string()});
        fields.push_back({kMeasureCells[i], dash});
        fields.push_back({kThresholdCells[i], dash});
        fields.push_back({kDelayCells[i], dash});
    }
    fields.push_back({ctl::kWorkingMode, dash});
    return fields;
}
