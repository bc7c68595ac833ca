// Keeping the simulated devices' settings across runs in a small text file, one setting a line
// ("station 12", "ratio 100 100 100"); with several meters on a bus, each meter's settings follow
// a line "meter N".
#pragma once

#include <string>
#include <vector>

#include "sim_device.h"

enum class StateFileResult { Loaded, Missing, Malformed };

// Reads `path` into `states`, one entry per meter. A line "meter N" starts the settings of meter
// N (1 to the number of meters, in the order of the bus file); the lines before any such line
// belong to meter 1, so the file of a single device needs none. Settings the file leaves out keep
// their value in `states`. Missing leaves `states` as they were; Malformed names the line in
// `error` (not understood, a meter the bus does not have, or a value no device can hold: see
// SimDeviceState::OutOfRange and the width of each register) and leaves `states` as they were, as it does for a file
// that cannot be read, is not a regular file (a FIFO, a device, a folder) or is larger than
// 16 MiB, giving the reason.
StateFileResult LoadStateFile(const std::string& path, std::vector<SimDeviceState>& states,
                              std::string& error);

// Writes `states` to `path`, replacing the file atomically and flushing it to disk before it
// returns, so a write the device confirms survives any crash. A single device is written without
// a "meter" line. False when the file cannot be written.
bool SaveStateFile(const std::string& path, const std::vector<SimDeviceState>& states);
