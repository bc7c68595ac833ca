#include "sim_state_file.h"

#include <sstream>

#include "platform/atomic_file.h"
#include "platform/files.h"

namespace {

constexpr long long kMax16 = 0xFFFF;
constexpr long long kMax32 = 0xFFFFFFFFLL;

// What became of one line.
struct LineResult {
    bool understood = true;
    std::string outOfRange;  // the value and its range, when one lies outside it
};

// Reads one number of `key` that must lie in 0 to `high`. A non-number leaves `result`
// not understood; a number outside the range is named in `result`.
template <typename T>
bool ReadNumber(std::istringstream& in, const std::string& key, long long high, T& value,
                LineResult& result) {
    long long number = 0;
    if (!(in >> number)) {
        result.understood = false;
        return false;
    }
    if (number < 0 || number > high) {
        result.outOfRange =
            key + " " + std::to_string(number) + " outside 0 to " + std::to_string(high);
        return false;
    }
    value = static_cast<T>(number);
    return true;
}

template <typename T, size_t N>
void ReadArray(std::istringstream& in, const std::string& key, long long high,
               std::array<T, N>& values, LineResult& result) {
    for (auto& value : values) {
        if (!ReadNumber(in, key, high, value, result)) {
            return;
        }
    }
}

// Applies one line to `s`; "meter N" is handled by the caller.
LineResult ReadLine(std::istringstream& in, const std::string& key, SimDeviceState& s) {
    LineResult result;
    if (key == "model") {
        ReadNumber(in, key, kMax32, s.modelCode, result);
    } else if (key == "station") {
        ReadNumber(in, key, kMax16, s.station, result);
    } else if (key == "portConfig") {
        ReadNumber(in, key, kMax16, s.portConfig, result);
    } else if (key == "hwVersion") {
        ReadNumber(in, key, kMax16, s.hwVersion, result);
    } else if (key == "swVersion") {
        ReadNumber(in, key, kMax16, s.swVersion, result);
    } else if (key == "workingMode") {
        ReadNumber(in, key, kMax16, s.workingMode, result);
    } else if (key == "ratio") {
        ReadArray(in, key, kMax16, s.ratio, result);
    } else if (key == "measure") {
        ReadArray(in, key, kMax16, s.measure, result);
    } else if (key == "threshold") {
        ReadArray(in, key, kMax32, s.threshold, result);
    } else if (key == "delay") {
        ReadArray(in, key, kMax16, s.delay, result);
    } else {
        result.understood = false;
    }
    std::string rest;
    if (result.outOfRange.empty() && in >> rest) {
        result.understood = false;
    }
    return result;
}

template <typename T, size_t N>
void WriteArray(std::ostream& out, const char* key, const std::array<T, N>& values) {
    out << key;
    for (const auto& value : values) {
        out << ' ' << value;
    }
    out << '\n';
}

void WriteState(std::ostream& out, const SimDeviceState& s) {
    out << "model " << s.modelCode << '\n'
        << "station " << s.station << '\n'
        << "portConfig " << s.portConfig << '\n'
        << "hwVersion " << s.hwVersion << '\n'
        << "swVersion " << s.swVersion << '\n'
        << "workingMode " << s.workingMode << '\n';
    WriteArray(out, "ratio", s.ratio);
    WriteArray(out, "measure", s.measure);
    WriteArray(out, "threshold", s.threshold);
    WriteArray(out, "delay", s.delay);
}

}  // namespace

StateFileResult LoadStateFile(const std::string& path, std::vector<SimDeviceState>& states,
                              std::string& error) {
    std::string content;
    switch (const platform::FileReadStatus status = platform::ReadRegularFile(path, content)) {
        case platform::FileReadStatus::Ok:
            break;
        case platform::FileReadStatus::Missing:
            return StateFileResult::Missing;
        default:
            error = path + ": " + platform::FileReadStatusText(status);
            return StateFileResult::Malformed;
    }
    std::istringstream file(content);
    std::vector<SimDeviceState> loaded = states;
    size_t meter = 0;
    std::string line;
    int number = 0;
    while (std::getline(file, line)) {
        ++number;
        const std::string where = path + ":" + std::to_string(number) + ": ";
        std::istringstream in(line);
        std::string key;
        if (!(in >> key)) {
            continue;  // blank line
        }
        if (key == "meter") {
            long long chosen = 0;
            std::string rest;
            if (!(in >> chosen) || in >> rest) {
                error = where + "not understood: " + line;
                return StateFileResult::Malformed;
            }
            if (chosen < 1 || chosen > static_cast<long long>(loaded.size())) {
                error = where + "meter " + std::to_string(chosen) + " outside 1 to " +
                        std::to_string(loaded.size());
                return StateFileResult::Malformed;
            }
            meter = static_cast<size_t>(chosen - 1);
            continue;
        }
        const LineResult result = ReadLine(in, key, loaded[meter]);
        if (!result.understood) {
            error = where + "not understood: " + line;
            return StateFileResult::Malformed;
        }
        // The states handed in are sound, so a value outside a device's range shows on the
        // line that brought it.
        const std::string outOfRange =
            result.outOfRange.empty() ? loaded[meter].OutOfRange() : result.outOfRange;
        if (!outOfRange.empty()) {
            error = where + outOfRange;
            return StateFileResult::Malformed;
        }
    }
    states = std::move(loaded);
    return StateFileResult::Loaded;
}

bool SaveStateFile(const std::string& path, const std::vector<SimDeviceState>& states) {
    std::ostringstream out;
    for (size_t k = 0; k < states.size(); ++k) {
        if (states.size() > 1) {
            out << "meter " << k + 1 << '\n';
        }
        WriteState(out, states[k]);
    }
    return platform::ReplaceFileContents(path, out.str()) == platform::FileWriteResult::Ok;
}
