#include "sim_bus_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::json;

constexpr off_t kMaxBusFileBytes = 16 * 1024 * 1024;

// A whole number of `json` that fits `value`; false for anything else.
bool WholeNumber(const Json& json, long long low, long long high, long long& value) {
    if (json.is_number_unsigned()) {
        const auto number = json.get<unsigned long long>();
        if (number > static_cast<unsigned long long>(high)) {
            return false;
        }
        value = static_cast<long long>(number);
    } else if (json.is_number_integer()) {
        value = json.get<long long>();
    } else {
        return false;
    }
    return value >= low && value <= high;
}

// Fills `state` from one meter's entry; false with `error` (without the meter's name).
bool ParseMeter(const Json& entry, SimDeviceState& state, std::string& error) {
    if (!entry.is_object()) {
        error = "not an object";
        return false;
    }
    for (const auto& [key, value] : entry.items()) {
        if (key != "model" && key != "station" && key != "portConfig" && key != "values") {
            error = "unknown key \"" + key + "\"";
            return false;
        }
    }
    for (const char* key : {"model", "station", "portConfig"}) {
        if (!entry.contains(key)) {
            error = std::string(key) + ": missing";
            return false;
        }
    }
    const Json& model = entry["model"];
    long long code = 0;
    if (model == "one" || model == "three") {
        state = SimDeviceState::ForModel(model == "one");
    } else if (WholeNumber(model, 0, 0xFFFFFFFFLL, code)) {
        state = SimDeviceState::ForModel(code == kOneLineModelCode);
        state.modelCode = static_cast<std::uint32_t>(code);
    } else {
        error = "model: expected \"one\", \"three\" or a model code (0 to 4294967295)";
        return false;
    }
    long long number = 0;
    for (auto [key, field] :
         {std::pair{"station", &state.station}, std::pair{"portConfig", &state.portConfig}}) {
        if (!WholeNumber(entry[key], INT_MIN, INT_MAX, number)) {
            error = std::string(key) + ": not a whole number";
            return false;
        }
        *field = static_cast<int>(number);
    }
    if (std::string range = state.OutOfRange(); !range.empty()) {
        error = range;
        return false;
    }
    if (!entry.contains("values")) {
        return true;
    }
    const Json& values = entry["values"];
    if (!values.is_object()) {
        error = "values: expected an object of register address and value";
        return false;
    }
    for (const auto& [key, value] : values.items()) {
        const std::string where = "values: register \"" + key + "\": ";
        if (key.empty() || key.size() > 5 || key.find_first_not_of("0123456789") != key.npos) {
            error = where + "not a register address (0 to 65535)";
            return false;
        }
        const int address = std::stoi(key);
        if (!WholeNumber(value, 0, 0xFFFF, number)) {
            error = where + "not a register value (0 to 65535)";
            return false;
        }
        switch (PresetRegister(state, address, static_cast<std::uint16_t>(number))) {
            case PresetResult::Set:
                break;
            case PresetResult::NotOnModel:
                error = where + "not on this model";
                return false;
            case PresetResult::OwnSetting:
                error = where + "given by model, station or portConfig";
                return false;
        }
    }
    return true;
}

}  // namespace

bool ParseBus(const std::string& text, std::vector<SimDeviceState>& meters, std::string& error) {
    Json bus;
    try {
        bus = Json::parse(text);
    } catch (const Json::parse_error& e) {
        error = std::string("not JSON: ") + e.what();
        return false;
    }
    if (!bus.is_array() || bus.empty()) {
        error = "expected a list of meters";
        return false;
    }
    std::vector<SimDeviceState> parsed(bus.size());
    for (size_t k = 0; k < bus.size(); ++k) {
        const std::string meter = "meter " + std::to_string(k + 1) + ": ";
        if (!ParseMeter(bus[k], parsed[k], error)) {
            error = meter + error;
            return false;
        }
        for (size_t other = 0; other < k; ++other) {
            if (parsed[other].station == parsed[k].station) {
                error = meter + "station " + std::to_string(parsed[k].station) + " is meter " +
                        std::to_string(other + 1) + "'s";
                return false;
            }
        }
    }
    meters = std::move(parsed);
    return true;
}

bool LoadBusFile(const std::string& path, std::vector<SimDeviceState>& meters, std::string& error) {
    // Not blocking on open: a FIFO with no writer must not hang the start.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    struct stat info {};
    std::string text;
    bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= kMaxBusFileBytes;
    if (!ok) {
        error = path + ": not a regular file of at most 16 MiB";
    }
    char buffer[65536];
    while (ok) {
        const ssize_t count = read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0 || text.size() + static_cast<size_t>(count) > kMaxBusFileBytes) {
            error = path + ": cannot read";
            ok = false;
        } else if (count == 0) {
            break;
        } else {
            text.append(buffer, static_cast<size_t>(count));
        }
    }
    close(fd);
    if (ok && !ParseBus(text, meters, error)) {
        error = path + ": " + error;
        ok = false;
    }
    return ok;
}
