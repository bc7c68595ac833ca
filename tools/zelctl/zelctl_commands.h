// The device commands of zelctl. Each returns the program's exit status: 0 success, 1 no
// channel or the link failed to open, 2 a request failed, 3 the device reports a station
// number outside 1 to 255 (apply: 2), 5 apply's read-back differs from the profile, 64 input
// that does not fit the device, 73 save cannot write its file. After SIGINT or SIGTERM
// (zelctl_interrupt.h) a write command lists on stderr what the meter acknowledged and returns
// 128 + the signal; a read ended by one says so and returns the same.
#pragma once

#include <string>

#include "comm/connection.h"
#include "device/device_apply.h"
#include "zelctl_options.h"

inline constexpr int kExitOk = 0;
inline constexpr int kExitNoLink = 1;
inline constexpr int kExitRequestFailed = 2;
inline constexpr int kExitBadStation = 3;
inline constexpr int kExitReadBackDiffers = 5;
inline constexpr int kExitUsage = 64;
inline constexpr int kExitInterrupted = 130;  // 128 + SIGINT, as a shell reports it
inline constexpr int kExitCannotWrite = 73;

// Reads the device and prints it: JSON with `json`, else a table. `tableOpen` tells whether
// measure texts are available; without them the table shows codes alone and a warning goes
// to stderr.
int RunRead(XCConnection& channel, int station, bool json, bool tableOpen,
            const std::string& linkName);

// Writes the new station number and port configuration.
int RunWriteRs485(XCConnection& channel, int station, int newStation, int newConfig,
                  const std::string& linkName);

// Reads the device to learn its model and values, applies `changes` on top and writes through
// WriteElectricalParams, unless every value already equals the device's.
int RunWriteElectrical(XCConnection& channel, int station, const ElectricalChanges& changes,
                       const std::string& linkName);

// Reads the device and writes its profile (ProfileJson) to `outputFile`, replaced atomically,
// or to stdout when it is empty.
int RunSave(XCConnection& channel, int station, const std::string& outputFile,
            const std::string& linkName);

// What apply was doing at `step`, for messages: "writing the RS-485 settings".
const char* ApplyStepText(ApplyStep step);

// Applies `profile` (ApplyProfile) and prints the differences, one line per value ("field: old
// -> new"), or with `json` one object {changed, written, verified, differences}. Exit 0 applied
// or nothing to do (also a dry run), 1 link, 2 the meter did not answer correctly, 5 the
// read-back differs, 64 the profile does not fit the meter (nothing written).
int RunApply(XCConnection& channel, int station, const DeviceProfile& profile,
             const ApplyOptions& options, bool json, const FollowMeter& follow,
             const std::string& linkName);
