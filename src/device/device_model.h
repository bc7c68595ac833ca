// The analyser's model rules, each in one place: which model a model code names, the station
// numbers a device answers at, the codes of the threshold measures and working modes, and which
// threshold values the device holds in tenths, with how such a value is shown and read back.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

// ---- Models.

// The one-line model ("ZEL One") reports this model code; every other code is the three-line
// model ("ZEL Three"). The one-line model has only the identification, the RS-485 settings and
// the transformer ratio of L1.
inline constexpr std::uint32_t kOneLineModelCode = 67367;

// True for the one-line model's code exactly. The model as read (a double holding an unsigned
// 32-bit code) is judged as it stands: a value that is not that whole number, NaN included, is
// the three-line model.
constexpr bool IsOneLineModel(double model) {
    return model == kOneLineModelCode;
}

// "ZEL One" or "ZEL Three".
const char* ModelName(double model);

// ---- Stations.

// A device answers at a station number from 1 to 255.
inline constexpr int kLowestStation = 1;
inline constexpr int kHighestStation = 255;

constexpr bool IsStationNumber(int station) {
    return station >= kLowestStation && station <= kHighestStation;
}

// ---- Lines.

// Columns 0 to 2 are the lines L1, L2, L3, which carry a transformer ratio; column 3 is the
// three-phase total III. All four carry a threshold.
inline constexpr int kRatioCount = 3;
inline constexpr int kThresholdLineCount = 4;
inline constexpr std::array<const char*, kThresholdLineCount> kColumnNames = {"L1", "L2", "L3",
                                                                              "III"};

constexpr bool IsLine(int column) {
    return column >= 0 && column < kRatioCount;
}

// ---- Threshold measures.

// Measure codes start at 1: 1 to 17 on a line, 1 to 13 on the total. The total has its own
// numbering: its list is the line list without texts 31, 32, 47 and 48, so the same measure has
// different codes on a line and on the total. In an editing list, position k stands for code
// k + 1.
inline constexpr int kLineMeasureCount = 17;
inline constexpr int kTotalMeasureCount = 13;

// String-table text number of each measure code, at code - 1.
inline constexpr std::array<unsigned, kLineMeasureCount> kLineMeasureTextNumbers = {
    31, 32, 33, 39, 41, 42, 44, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56};
inline constexpr std::array<unsigned, kTotalMeasureCount> kTotalMeasureTextNumbers = {
    33, 39, 41, 42, 44, 49, 50, 51, 52, 53, 54, 55, 56};
// String-table text shown for a code outside its list.
inline constexpr unsigned kUnknownMeasureTextNumber = 57;

// How many measure codes `column` offers: 17 on a line, 13 on the total.
constexpr int MeasureCount(int column) {
    return IsLine(column) ? kLineMeasureCount : kTotalMeasureCount;
}

// True when `code` is in the measure list of `column`.
constexpr bool IsMeasureCode(int column, int code) {
    return code >= 1 && code <= MeasureCount(column);
}

// ---- Working modes.

// Working mode codes 0 to 3 and their texts, which are fixed in the program.
inline constexpr int kWorkingModeCount = 4;
inline constexpr std::array<const char16_t*, kWorkingModeCount> kWorkingModeTexts = {
    u"L1, L2, L3", u"L1(x3), L2, L3", u"L1(x3), L2(x3), L3", u"L1(x3), L2(x3), L3(x3)"};

constexpr bool IsWorkingMode(int code) {
    return code >= 0 && code < kWorkingModeCount;
}

// ---- Thresholds held in tenths.

// A line (L1 to L3) whose threshold watches this measure code holds the threshold in tenths;
// every other threshold, and every threshold of the total, is held in whole units.
inline constexpr int kTenthsMeasureCode = 1;

constexpr bool IsHeldInTenths(int column, int measureCode) {
    return IsLine(column) && measureCode == kTenthsMeasureCode;
}

// A register value as the windows show it: in whole units, plain decimal ("3000000000"); in
// tenths, divided by ten with one decimal ("230.5" for 2305, "0.7" for 7).
std::u16string DeviceValueText(std::uint32_t value, bool tenths);

// A value typed into a field, in device units. Whole numbers are plain digits; in tenths, one
// decimal after '.' or ',' may follow and the value is scaled by ten ("12.3" and "12,3" give
// 123, "15" gives 150). Empty text, blanks, signs, letters and values above `max` (in device
// units) give nothing rather than a cut value, so the device never gets a number the field did
// not show.
std::optional<std::uint32_t> ParseDeviceValue(const std::u16string& text, bool tenths,
                                              std::uint32_t max);
