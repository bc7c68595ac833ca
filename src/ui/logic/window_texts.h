// The string-table texts the windows show, named once, and the one place where the result of a
// device operation becomes the text that reports it.
#pragma once

#include <string>

#include "device/device_operations.h"

// String-table text numbers of the windows.
namespace ui_text {
// Status texts: what the status lines and message boxes say about a device operation.
inline constexpr unsigned kNoLink = 3;             // the channel is missing or did not open
inline constexpr unsigned kNoAnswer = 4;           // the device did not answer correctly
inline constexpr unsigned kBadDeviceStation = 34;  // the device reports a station beyond 1-255
inline constexpr unsigned kReading = 61;           // the main window is reading the device

// Captions and labels.
inline constexpr unsigned kComPort = 5;
inline constexpr unsigned kPortConfig = 6;
inline constexpr unsigned kConnectionGroup = 7;
inline constexpr unsigned kStationNumber = 8;
inline constexpr unsigned kInfoGroup = 9;
inline constexpr unsigned kHardwareVersion = 10;
inline constexpr unsigned kSoftwareVersion = 11;
inline constexpr unsigned kWorkingMode = 12;
inline constexpr unsigned kModel = 13;
inline constexpr unsigned kEditButton = 17;
inline constexpr unsigned kRs485Title = 20;       // also the main window's RS-485 group
inline constexpr unsigned kElectricalTitle = 21;  // also the main window's electrical group
inline constexpr unsigned kOk = 22;
inline constexpr unsigned kCancel = 23;
inline constexpr unsigned kRatio = 27;
inline constexpr unsigned kMeasure = 28;
inline constexpr unsigned kThreshold = 29;
inline constexpr unsigned kDelay = 30;
inline constexpr unsigned kWorkingModeNote = 58;
inline constexpr unsigned kUpdate = 60;

// Questions and refusals.
inline constexpr unsigned kConfirmWrite = 19;
inline constexpr unsigned kNoPortConfig = 25;
inline constexpr unsigned kStationOutOfRange = 26;
inline constexpr unsigned kNoMeasure = 35;
inline constexpr unsigned kBadRatio = 36;
inline constexpr unsigned kBadThreshold = 37;
inline constexpr unsigned kBadDelay = 38;
inline constexpr unsigned kNoWorkingMode = 62;
}  // namespace ui_text

// What the windows show for `result`: empty for Ok, text 3 for NoLink, text 4 for
// RequestFailed, text 34 for BadStation.
std::u16string ResultText(DeviceResult result);
