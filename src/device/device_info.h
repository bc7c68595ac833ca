// What the analyser holds, as read from it, and the lists that turn its codes into texts.
#pragma once

#include <array>
#include <string>

#include "device/device_model.h"

// The values of one device. Every numeric field starts at 0, so a record that was never read
// (or only partly read) shows zeros rather than garbage.
struct DeviceInfo {
    // Fills the fixed lists (port configurations, working modes). The measure texts come from
    // the string table and are filled by the application (FillDeviceTexts); until then they
    // are empty.
    DeviceInfo();

    double model = 0;  // model code from registers 4 and 5, unsigned 32 bits
    std::u16string hwVersion;
    std::u16string swVersion;
    int stationNumber = 0;
    int portConfig = 0;   // index into portConfigTexts
    int modelCode = 0;    // model as an int
    int workingMode = 0;  // index into workingModeTexts
    std::array<int, kRatioCount> ratio{};
    std::array<int, kThresholdLineCount> measure{};
    std::array<int, kThresholdLineCount> threshold{};  // device units, the register's 32 bits
    std::array<int, kThresholdLineCount> delay{};

    std::array<std::u16string, 6> portConfigTexts;
    std::array<std::u16string, kWorkingModeCount> workingModeTexts;
    std::array<std::u16string, kLineMeasureCount> lineMeasureTexts;
    std::array<std::u16string, kTotalMeasureCount> totalMeasureTexts;
    std::u16string unknownMeasureText;  // for a measure code outside its list
};

// The 17 values of an electrical write, by position.
using ElectricalParams = std::array<int, 17>;
inline constexpr int kParamModelCode = 0;
inline constexpr int kParamWorkingMode = 1;
inline constexpr int kParamRatio = 2;      // 2, 3, 4: L1, L2, L3
inline constexpr int kParamMeasure = 5;    // 5 to 8: L1, L2, L3, III
inline constexpr int kParamThreshold = 9;  // 9 to 12, device units
inline constexpr int kParamDelay = 13;     // 13 to 16

// The electrical values `info` holds, laid out for WriteElectricalParams.
ElectricalParams ElectricalParamsOf(const DeviceInfo& info);

// Text of a line's (L1 to L3) threshold measure code 1 to 17; the unknown-measure text
// otherwise.
std::u16string LineMeasureText(const DeviceInfo& info, int code);

// Text of the total's (III) threshold measure code 1 to 13; the unknown-measure text otherwise.
std::u16string TotalMeasureText(const DeviceInfo& info, int code);

// LineMeasureText for columns 0 to 2 (L1 to L3), TotalMeasureText for column 3 (III).
std::u16string MeasureText(const DeviceInfo& info, int column, int code);

// A code as the windows' lists show it beside its text: "4 (9600, 8, N, 1)"; the code alone
// when there is no text for it (no string table, or a code outside its list without one).
std::u16string CodeText(int code, const std::u16string& text);

// A version register (version x 10) as its text with one decimal: 123 gives "12.3".
std::u16string VersionText(unsigned registerValue);
