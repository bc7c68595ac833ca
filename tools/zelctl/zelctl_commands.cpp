#include "zelctl_commands.h"

#include <cstdio>
#include <iostream>
#include <sstream>

#include "app/device_texts.h"
#include "comm/port_config.h"
#include "config/utf.h"
#include "device/device_operations.h"
#include "electrical_json.h"

namespace {

int ReportFailure(DeviceResult result, XCConnection& channel, int station,
                  const std::string& linkName, const DeviceInfo* info) {
    switch (result) {
        case DeviceResult::NoLink:
            std::cerr << "zelctl: cannot open " << linkName
                      << (channel.LastError().empty() ? "" : ": " + channel.LastError()) << "\n";
            return kExitNoLink;
        case DeviceResult::RequestFailed:
            std::cerr << "zelctl: no correct reply from station " << station << " over " << linkName
                      << "\n";
            return kExitRequestFailed;
        case DeviceResult::BadStation:
            std::cerr << "zelctl: the device reports station number "
                      << (info ? info->stationNumber : 0) << ", outside 1 to 255\n";
            return kExitBadStation;
        case DeviceResult::Ok:
            break;
    }
    return kExitOk;
}

// A working mode or measure code outside its list is never written to a device; one that the
// device holds already (a file saved from it, restored) is kept as it stands. Returns what is
// refused, or an empty string.
std::string CheckCodeLists(const ElectricalParams& wanted, const ElectricalParams& current) {
    const int mode = wanted[kParamWorkingMode];
    if (!IsWorkingMode(mode) && mode != current[kParamWorkingMode]) {
        return "working mode " + std::to_string(mode) + " is not one of 0 to " +
               std::to_string(kWorkingModeCount - 1);
    }
    for (int i = 0; i < kThresholdLineCount; ++i) {
        const int code = wanted[kParamMeasure + i];
        if (!IsMeasureCode(i, code) && code != current[kParamMeasure + i]) {
            return std::string("measure code ") + std::to_string(code) + " of " + kColumnNames[i] +
                   " is not one of 1 to " + std::to_string(MeasureCount(i));
        }
    }
    return {};
}

std::string Text(const std::u16string& text) {
    return WideToUtf8(text);
}

// "3 (name)", or "3" alone when there is no text for the code.
std::string CodeAndText(int code, const std::u16string& text) {
    return text.empty() ? std::to_string(code) : std::to_string(code) + " (" + Text(text) + ")";
}

std::string Table(const DeviceInfo& info) {
    std::ostringstream out;
    const bool oneLine = IsOneLineModel(info.modelCode);
    auto row = [&](const char* label, const std::string& value) {
        char head[32];
        std::snprintf(head, sizeof head, "%-20s", label);
        out << head << value << "\n";
    };
    row("Model", std::string(ModelName(info.modelCode)) + " (" +
                     std::to_string(static_cast<std::uint32_t>(info.model)) + ")");
    row("Hardware version", Text(info.hwVersion));
    row("Software version", Text(info.swVersion));
    row("Station number", std::to_string(info.stationNumber));
    const bool knownConfig = info.portConfig >= 0 && info.portConfig < kPortConfigCount;
    row("Port configuration",
        CodeAndText(info.portConfig, knownConfig ? info.portConfigTexts[info.portConfig] : u""));
    if (oneLine) {
        row("Transformer ratio", std::to_string(info.ratio[0]));
        return out.str();
    }
    row("Working mode", CodeAndText(info.workingMode, IsWorkingMode(info.workingMode)
                                                          ? info.workingModeTexts[info.workingMode]
                                                          : u""));
    out << "\nLine  Ratio   Threshold   Delay  Measure\n";
    for (int i = 0; i < kThresholdLineCount; ++i) {
        const int measure = info.measure[i];
        const std::u16string text = MeasureText(info, i, measure);
        char line[96];
        std::snprintf(line, sizeof line, "%-5s %-7s %-11u %-6d ", kColumnNames[i],
                      IsLine(i) ? std::to_string(info.ratio[i]).c_str() : "-",
                      static_cast<unsigned>(info.threshold[i]), info.delay[i]);
        out << line << CodeAndText(measure, text) << "\n";
    }
    out << "(thresholds in device units: tenths for a line whose measure code is 1)\n";
    return out.str();
}

}  // namespace

int RunRead(XCConnection& channel, int station, bool json, bool tableOpen,
            const std::string& linkName) {
    DeviceInfo info;
    FillDeviceTexts(info);
    const DeviceResult result = ReadDevice(info, station, &channel);
    if (result != DeviceResult::Ok) {
        return ReportFailure(result, channel, station, linkName, &info);
    }
    if (!tableOpen && !IsOneLineModel(info.modelCode)) {
        std::cerr << "zelctl: warning: no string table open; measures are shown as codes\n";
    }
    std::cout << (json ? DeviceInfoJson(info) : Table(info));
    return kExitOk;
}

int RunWriteRs485(XCConnection& channel, int station, int newStation, int newConfig,
                  const std::string& linkName) {
    const DeviceResult result = WriteRS485Params(station, &channel, newStation, newConfig);
    if (result != DeviceResult::Ok) {
        return ReportFailure(result, channel, station, linkName, nullptr);
    }
    std::cout << "written: the device now answers at station " << newStation
              << " with port configuration " << newConfig << " (" << kPortConfigs[newConfig].text
              << ")\n";
    return kExitOk;
}

int RunWriteElectrical(XCConnection& channel, int station, const ElectricalChanges& changes,
                       const std::string& linkName) {
    DeviceInfo info;
    const DeviceResult read = ReadDevice(info, station, &channel);
    if (read != DeviceResult::Ok) {
        return ReportFailure(read, channel, station, linkName, &info);
    }
    const ElectricalParams current = ElectricalParamsOf(info);
    ElectricalParams wanted = current;
    if (changes.workingMode) {
        wanted[kParamWorkingMode] = *changes.workingMode;
    }
    for (size_t i = 0; i < changes.ratios.size(); ++i) {
        wanted[kParamRatio + static_cast<int>(i)] = changes.ratios[i];
    }
    for (int i = 0; i < kThresholdLineCount; ++i) {
        if (changes.measures) {
            wanted[kParamMeasure + i] = (*changes.measures)[i];
        }
        if (changes.thresholds) {
            wanted[kParamThreshold + i] = (*changes.thresholds)[i];
        }
        if (changes.delays) {
            wanted[kParamDelay + i] = (*changes.delays)[i];
        }
    }
    // The one-line model has only the L1 ratio: nothing else may be asked of it.
    if (IsOneLineModel(info.modelCode)) {
        if (changes.workingMode || changes.ratios.size() > 1 || changes.measures ||
            changes.thresholds || changes.delays) {
            std::cerr << "zelctl: the device is a ZEL One: only the L1 ratio can be written\n";
            return kExitUsage;
        }
    } else if (const std::string refused = CheckCodeLists(wanted, current); !refused.empty()) {
        std::cerr << "zelctl: " << refused
                  << ", and the device does not hold it: nothing written\n";
        return kExitUsage;
    }
    if (wanted == current) {
        std::cout << "nothing to write: the device already holds these values\n";
        return kExitOk;
    }
    const DeviceResult result = WriteElectricalParams(station, &channel, wanted);
    if (result != DeviceResult::Ok) {
        return ReportFailure(result, channel, station, linkName, nullptr);
    }
    std::cout << "written: electrical parameters of station " << station << "\n";
    return kExitOk;
}
