// The window's side of saving a meter's whole configuration to a file and applying one from a
// file: the file dialogs, the file itself, and what the user is told and asked. Reading and
// writing the meter stay with the main window, which runs them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "device/device_apply.h"
#include "device/device_info.h"
#include "device/device_profile.h"
#include "ui/logic/dialog_host.h"
#include "ui/logic/operation_progress.h"

// The name of a profile field as the window labels it: "Threshold value L2" for "threshold[1]",
// "Station number" for "rs485.stationNumber". An unknown field keeps its own name.
std::u16string ProfileFieldLabel(const std::string& field);

// One line per difference, "label: from → to", in the window's language and units.
std::vector<std::u16string> DifferenceLines(const std::vector<ProfileDifference>& differences);

// What the save dialog offers as the file name: the model and station of the meter read,
// "ZEL-Three-3.json".
std::string SuggestedProfileName(const DeviceInfo& meter);

// Asks where to save the profile of `meter` (as just read) and writes it there, replacing the
// file atomically. Tells the user where it went, or why it could not be written. False when the
// user cancelled or the file was not written.
bool SaveProfileToFile(DialogHost& host, const DeviceInfo& meter);

// Asks for a profile file and reads it. A file that cannot be read or is no valid profile is
// reported in a message box; nothing (as when the user cancelled) is returned then.
std::optional<DeviceProfile> LoadProfileFromFile(DialogHost& host);

// Judges `profile` against the meter `held` as just read and asks the user: a profile that does
// not fit the meter, or one the meter already holds, is reported and gives false; otherwise the
// question before a write lists each value that will change. True when the user chose OK.
bool ConfirmProfile(DialogHost& host, const DeviceProfile& profile, const DeviceInfo& held);

// The write operations WriteProfile runs to make the meter `held` hold `profile`, in their
// order: the electrical write when an electrical value differs, the RS-485 write when the
// RS-485 settings differ.
std::vector<DeviceOperation> ProfileWriteOperations(const DeviceProfile& profile,
                                                    const DeviceInfo& held);

// After the write (`report`, of `requests` requests at most, over `channel`) and the read that
// follows it (`readBack`, and what the meter read still does not hold of the profile): that
// the user cancelled it, or why it stopped, with the writes the meter confirmed before; why the
// meter could not be read back; or which values it does not hold; in a message box. When the
// meter holds the profile, that it was applied, in the status line.
void ReportApplied(DialogHost& host, const ApplyReport& report, int requests,
                   const XCConnection* channel, DeviceResult readBack,
                   const std::vector<ProfileDifference>& stillDiffering);
