// What a write changes and what it wrote, in the window's language and as the window shows
// values: the lines under the question asked before a write, and the account of a write that
// stopped before its end.
#pragma once

#include <string>
#include <vector>

#include "device/device_info.h"
#include "device/device_operations.h"

// "Station number: 7 → 12" and "Port configuration: 19200, 8, N, 2 → 9600, 8, N, 1", for each
// that differs. An old port configuration outside the list shows as text 107.
std::vector<std::u16string> Rs485Changes(const DeviceInfo& texts, int oldPortConfig, int oldStation,
                                         int newPortConfig, int newStation);

// One line per value of `entered` that differs from `shown`, in the order they are written:
// working mode, ratios, measures, thresholds, delays ("Threshold value L1: 12.3 → 15.0"), each
// threshold in tenths or whole units by its own side's measure. The one-line model compares
// its L1 ratio alone. Without `shownKnown` (the dialog could not read the device) every value
// is listed, with text 107 as the old one.
std::vector<std::u16string> ElectricalChanges(const DeviceInfo& texts,
                                              const ElectricalParams& shown,
                                              const ElectricalParams& entered, bool oneLine,
                                              bool shownKnown);

// Text 19, then the changes one a line.
std::u16string ConfirmationText(const std::vector<std::u16string>& changes);

// What a write that stopped early left in the device: text 106 when it confirmed no request,
// else text 105 with the count out of `requests` and one line per confirmed request.
std::u16string WrittenText(const WriteLog& log, int requests);

// A write request in the window's words: "Station number, Port configuration", "Working
// mode", "Transformer ratio L2", "Threshold measure L1, Threshold value L1", "Threshold delay
// III"; the register numbers for any other.
std::u16string WrittenRequestText(const WrittenRequest& request);
