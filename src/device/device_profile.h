// A meter's whole configuration as one JSON document (a "profile"): what `zelctl save` writes
// and `zelctl apply` takes, and what the windows save and apply. Reading a profile checks
// everything that can be checked without a meter; what depends on the meter (its model, the
// codes it already holds) is checked against it before anything is written (device_apply.h).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "device/device_info.h"
#include "device/device_model.h"

inline constexpr const char* kProfileFormat = "zel-profile";
inline constexpr int kProfileVersion = 1;

// The values of a profile, in device units. For the one-line model only the RS-485 settings and
// ratio[0] count; the other electrical fields stay 0 and are neither written nor compared.
struct DeviceProfile {
    std::uint32_t model = 0;  // the model code the profile was saved from
    // For information only: never compared nor written. UTF-8, as in the document.
    std::string modelName;
    std::string hwVersion;
    std::string swVersion;

    int stationNumber = kLowestStation;
    int portConfig = 0;

    int workingMode = 0;
    std::array<int, kRatioCount> ratio{};
    std::array<int, kThresholdLineCount> measure{};
    std::array<int, kThresholdLineCount> threshold{};  // the register's 32 bits
    std::array<int, kThresholdLineCount> delay{};

    bool operator==(const DeviceProfile&) const = default;
};

// The profile of a meter as read: every value it holds, codes outside their lists included.
DeviceProfile ProfileOf(const DeviceInfo& info);

// The document: "format", "version", "model", "modelName", "hwVersion", "swVersion",
// "rs485" {"stationNumber", "portConfig"} and "electrical" with the fields `zelctl read --json`
// prints ("workingMode", "ratio", "measure", "threshold" in device units, "delay"; the
// one-line model "ratio" alone, with one value). Indented for people who edit it; ends with a
// newline.
std::string ProfileJson(const DeviceProfile& profile);

// Reads a document as ProfileJson writes it into `profile`. Returns an empty string on success,
// else one line naming what is wrong: not JSON, another format or version, an unknown or
// missing name, a wrong type, a value its register cannot hold, a station outside 1 to 255 or a
// port configuration outside 0 to 5. The informational names may be left out. A working mode
// or measure code outside its list is taken here (a meter may hold one and its saved profile
// must apply unchanged); ProfileRefusal judges it against the meter. `profile` is left
// untouched on failure.
std::string ReadProfile(const std::string& text, DeviceProfile& profile);

// The electrical values of `profile` laid out for WriteElectricalParams, addressed to a meter
// whose model code is `modelCode` (the code heads the parameters, as the editing dialog does).
ElectricalParams ProfileParams(const DeviceProfile& profile, int modelCode);
