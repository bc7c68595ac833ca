// The texts of a device record that come from the string table.
#pragma once

#include "device/device_info.h"

// Fills the measure names of `info` for the lines (17 codes) and for the total (13 codes), and
// the text for a measure code outside its list, from the process's string table. A text the
// table lacks, or every text when no table is open, is left empty.
void FillDeviceTexts(DeviceInfo& info);
