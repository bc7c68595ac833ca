#include "device/device_profile.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "comm/port_config.h"
#include "device/device_registers.h"

namespace reg = device_registers;
using Json = nlohmann::ordered_json;

namespace {

// The version texts a meter reports are ASCII ("%.1f").
std::string Narrow(const std::u16string& text) {
    std::string narrow;
    for (const char16_t c : text) {
        narrow.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    }
    return narrow;
}

bool IsWhole(const Json& value, long long low, long long high) {
    if (!value.is_number_integer()) {
        return false;
    }
    if (value.is_number_unsigned()) {
        const auto number = value.get<unsigned long long>();
        return high >= 0 && number <= static_cast<unsigned long long>(high) &&
               static_cast<long long>(number) >= low;
    }
    const auto number = value.get<long long>();
    return number >= low && number <= high;
}

std::string Range(long long low, long long high) {
    return " from " + std::to_string(low) + " to " + std::to_string(high);
}

// One whole number within low..high; a 32-bit threshold keeps its bits in the int.
std::string Whole(const Json& value, const std::string& name, long long low, long long high,
                  int& to) {
    if (!IsWhole(value, low, high)) {
        return name + ": expected a whole number" + Range(low, high);
    }
    to = static_cast<int>(static_cast<std::uint32_t>(value.get<long long>()));
    return {};
}

// An array of exactly N whole numbers within 0..high.
template <std::size_t N>
std::string Numbers(const Json& value, const std::string& name, long long high,
                    std::array<int, N>& to, std::size_t count = N) {
    const std::string expected = name + ": expected an array of " + std::to_string(count) +
                                 (count == 1 ? " whole number" : " whole numbers") + Range(0, high);
    if (!value.is_array() || value.size() != count) {
        return expected;
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (!IsWhole(value[i], 0, high)) {
            return expected;
        }
        to[i] = static_cast<int>(static_cast<std::uint32_t>(value[i].get<long long>()));
    }
    return {};
}

// Every name of `object` must be one of `known`, and every one of `required` must be there.
std::string Names(const Json& object, const std::string& prefix,
                  std::initializer_list<const char*> known,
                  std::initializer_list<const char*> required) {
    for (const auto& item : object.items()) {
        if (std::none_of(known.begin(), known.end(),
                         [&](const char* name) { return item.key() == name; })) {
            return prefix + item.key() + ": unknown name";
        }
    }
    for (const char* name : required) {
        if (!object.contains(name)) {
            return prefix + name + ": missing";
        }
    }
    return {};
}

std::string ReadRs485(const Json& rs485, DeviceProfile& profile) {
    if (!rs485.is_object()) {
        return "rs485: expected an object";
    }
    if (std::string error = Names(rs485, "rs485.", {"stationNumber", "portConfig"},
                                  {"stationNumber", "portConfig"});
        !error.empty()) {
        return error;
    }
    if (std::string error = Whole(rs485["stationNumber"], "rs485.stationNumber", kLowestStation,
                                  kHighestStation, profile.stationNumber);
        !error.empty()) {
        return error;
    }
    return Whole(rs485["portConfig"], "rs485.portConfig", 0, kPortConfigCount - 1,
                 profile.portConfig);
}

std::string ReadElectrical(const Json& electrical, DeviceProfile& profile) {
    if (!electrical.is_object()) {
        return "electrical: expected an object";
    }
    if (IsOneLineModel(profile.model)) {
        if (std::string error = Names(electrical, "electrical.", {"ratio"}, {"ratio"});
            !error.empty()) {
            return error + " (a ZEL One holds the L1 ratio alone)";
        }
        return Numbers(electrical["ratio"], "electrical.ratio", reg::kRegisterMax, profile.ratio,
                       1);
    }
    static constexpr std::initializer_list<const char*> kFields = {"workingMode", "ratio",
                                                                   "measure", "threshold", "delay"};
    if (std::string error = Names(electrical, "electrical.", kFields, kFields); !error.empty()) {
        return error;
    }
    // A working mode or measure code outside its list is taken if its register holds it.
    std::string error = Whole(electrical["workingMode"], "electrical.workingMode", 0,
                              reg::kRegisterMax, profile.workingMode);
    if (error.empty()) {
        error = Numbers(electrical["ratio"], "electrical.ratio", reg::kRegisterMax, profile.ratio);
    }
    if (error.empty()) {
        error = Numbers(electrical["measure"], "electrical.measure", reg::kRegisterMax,
                        profile.measure);
    }
    if (error.empty()) {
        error = Numbers(electrical["threshold"], "electrical.threshold", reg::kThresholdMax,
                        profile.threshold);
    }
    if (error.empty()) {
        error = Numbers(electrical["delay"], "electrical.delay", reg::kRegisterMax, profile.delay);
    }
    return error;
}

}  // namespace

DeviceProfile ProfileOf(const DeviceInfo& info) {
    DeviceProfile profile;
    profile.model = static_cast<std::uint32_t>(info.model);
    profile.modelName = ModelName(profile.model);
    profile.hwVersion = Narrow(info.hwVersion);
    profile.swVersion = Narrow(info.swVersion);
    profile.stationNumber = info.stationNumber;
    profile.portConfig = info.portConfig;
    profile.ratio[0] = info.ratio[0];
    if (IsOneLineModel(profile.model)) {
        return profile;
    }
    profile.workingMode = info.workingMode;
    profile.ratio = info.ratio;
    profile.measure = info.measure;
    profile.threshold = info.threshold;
    profile.delay = info.delay;
    return profile;
}

std::string ProfileJson(const DeviceProfile& profile) {
    Json json;
    json["format"] = kProfileFormat;
    json["version"] = kProfileVersion;
    json["model"] = profile.model;
    json["modelName"] = profile.modelName;
    json["hwVersion"] = profile.hwVersion;
    json["swVersion"] = profile.swVersion;
    json["rs485"] = {{"stationNumber", profile.stationNumber}, {"portConfig", profile.portConfig}};
    Json electrical = Json::object();
    if (IsOneLineModel(profile.model)) {
        electrical["ratio"] = Json::array({profile.ratio[0]});
    } else {
        electrical["workingMode"] = profile.workingMode;
        electrical["ratio"] = profile.ratio;
        electrical["measure"] = profile.measure;
        // The meter holds thresholds as unsigned 32-bit values.
        Json thresholds = Json::array();
        for (const int value : profile.threshold) {
            thresholds.push_back(static_cast<std::uint32_t>(value));
        }
        electrical["threshold"] = thresholds;
        electrical["delay"] = profile.delay;
    }
    json["electrical"] = electrical;
    return json.dump(2) + "\n";
}

std::string ReadProfile(const std::string& text, DeviceProfile& profile) {
    const Json json = Json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        return "not a JSON object";
    }
    if (!json.contains("format") || json["format"] != kProfileFormat) {
        return std::string("format: expected \"") + kProfileFormat + "\"";
    }
    if (!json.contains("version") || !json["version"].is_number_integer()) {
        return "version: expected a whole number";
    }
    if (json["version"] != kProfileVersion) {
        return "version " + json["version"].dump() + " is not supported (only " +
               std::to_string(kProfileVersion) + ")";
    }
    if (std::string error = Names(json, "",
                                  {"format", "version", "model", "modelName", "hwVersion",
                                   "swVersion", "rs485", "electrical"},
                                  {"model", "rs485", "electrical"});
        !error.empty()) {
        return error;
    }
    DeviceProfile read;
    if (!IsWhole(json["model"], 0, reg::kThresholdMax)) {
        return "model: expected a whole number" + Range(0, reg::kThresholdMax);
    }
    read.model = json["model"].get<std::uint32_t>();
    for (const auto& [name, to] :
         {std::pair{"modelName", &read.modelName}, std::pair{"hwVersion", &read.hwVersion},
          std::pair{"swVersion", &read.swVersion}}) {
        if (json.contains(name)) {
            if (!json[name].is_string()) {
                return std::string(name) + ": expected a text";
            }
            *to = json[name].get<std::string>();
        }
    }
    if (std::string error = ReadRs485(json["rs485"], read); !error.empty()) {
        return error;
    }
    if (std::string error = ReadElectrical(json["electrical"], read); !error.empty()) {
        return error;
    }
    profile = read;
    return {};
}

ElectricalParams ProfileParams(const DeviceProfile& profile, int modelCode) {
    ElectricalParams params{};
    params[kParamModelCode] = modelCode;
    params[kParamWorkingMode] = profile.workingMode;
    for (int i = 0; i < kRatioCount; ++i) {
        params[kParamRatio + i] = profile.ratio[i];
    }
    for (int i = 0; i < kThresholdLineCount; ++i) {
        params[kParamMeasure + i] = profile.measure[i];
        params[kParamThreshold + i] = profile.threshold[i];
        params[kParamDelay + i] = profile.delay[i];
    }
    return params;
}
