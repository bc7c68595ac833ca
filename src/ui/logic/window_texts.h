// The string-table texts the windows show, named once, and the one place where the result of a
// device operation becomes the text that reports it.
#pragma once

#include <initializer_list>
#include <string>

#include "comm/connection.h"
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

// What the windows add to the texts above.
inline constexpr unsigned kCancelled = 100;         // the user cancelled a device operation
inline constexpr unsigned kReason = 101;            // "Reason: %1", after text 3 or 4
inline constexpr unsigned kWaiting = 102;           // the progress line: %1 s of at most %2 s
inline constexpr unsigned kNoLinkType = 103;        // reason: no link type chosen
inline constexpr unsigned kNoLinePortConfig = 104;  // reason: a serial link without line settings
inline constexpr unsigned kConfirmedSome = 105;     // %1 of %2 write requests confirmed, then...
inline constexpr unsigned kConfirmedNone = 106;     // no write request confirmed
inline constexpr unsigned kNotRead = 107;           // an old value the dialog could not read
inline constexpr unsigned kRange = 108;             // a field's range: %1 to %2
inline constexpr unsigned kRangeTenths = 109;       // the same, with one decimal
}  // namespace ui_text

// What the windows show for `result`: empty for Ok, text 3 for NoLink, text 4 for
// RequestFailed, text 34 for BadStation, text 100 for Cancelled.
std::u16string ResultText(DeviceResult result);

// ResultText followed by why, as `channel` tells it: after text 3 the reason the link did not
// open (LastError), after text 4 what happened to the request (DescribeFailure of
// LastFailure), each as text 101. Without a channel, or when it has no reason, ResultText alone.
std::u16string StatusText(DeviceResult result, const XCConnection* channel);

// `text` followed by text 101 with `reason`; `text` alone for an empty reason.
std::u16string WithReason(const std::u16string& text, const std::u16string& reason);

// `pattern` with each %1 to %9 replaced by that argument; a marker without one stays.
std::u16string FormatText(const std::u16string& pattern,
                          std::initializer_list<std::u16string> arguments);
