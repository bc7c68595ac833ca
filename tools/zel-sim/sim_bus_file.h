// The meters of a simulated bus, from a JSON file (zel-sim --bus FILE): a list of meters, each
// with its model ("one", "three" or a model code), station, port configuration and, optionally,
// the values of registers by address:
//   [{"model": "three", "station": 1, "portConfig": 0, "values": {"50": 200, "632": 4}},
//    {"model": "one", "station": 2, "portConfig": 4}]
#pragma once

#include <string>
#include <vector>

#include "sim_device.h"

// Fills `meters` from the text of a bus file, in its order. Each meter starts from the defaults
// of its model; `values` sets any register of the model's map but 0, 1, 4 and 5 (named by their
// own keys), each 0 to 65535, a 32-bit threshold as its two registers. False with `error` naming
// the meter (from 1) and the key when the text is not such a list, a key is unknown, a value lies
// outside its range, or two meters share a station; `meters` is then left as it was.
bool ParseBus(const std::string& text, std::vector<SimDeviceState>& meters, std::string& error);

// Reads `path`, a regular file of at most 16 MiB, and parses it as ParseBus does.
bool LoadBusFile(const std::string& path, std::vector<SimDeviceState>& meters, std::string& error);
