#include "zelctl_commands.h"

#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "app/device_texts.h"
#include "comm/port_config.h"
#include "config/utf.h"
#include "device/device_apply.h"
#include "device/device_operations.h"
#include "electrical_json.h"
#include "modbus/exchange_failure.h"
#include "platform/atomic_file.h"
#include "zelctl_interrupt.h"

namespace {

// What went wrong with the last exchange, " (exception 2 (ILLEGAL DATA ADDRESS))", to follow a
// "no correct reply" line; empty when the channel knows nothing more.
std::string WhyInBrackets(const XCConnection& channel) {
    const std::string why = DescribeFailure(channel.LastFailure());
    return why.empty() ? std::string() : " (" + why + ")";
}

int ReportFailure(DeviceResult result, XCConnection& channel, int station,
                  const std::string& linkName, const DeviceInfo* info) {
    switch (result) {
        case DeviceResult::NoLink:
            std::cerr << "zelctl: cannot open " << linkName
                      << (channel.LastError().empty() ? "" : ": " + channel.LastError()) << "\n";
            return kExitNoLink;
        case DeviceResult::RequestFailed:
            std::cerr << "zelctl: no correct reply from station " << station << " over " << linkName
                      << WhyInBrackets(channel) << "\n";
            return kExitRequestFailed;
        case DeviceResult::BadStation:
            std::cerr << "zelctl: the device reports station number "
                      << (info ? info->stationNumber : 0) << ", outside 1 to 255\n";
            return kExitBadStation;
        case DeviceResult::Cancelled:
            if (InterruptSignal() == 0) {
                std::cerr << "zelctl: interrupted\n";
                return kExitInterrupted;
            }
            std::cerr << "zelctl: interrupted by " << InterruptName() << "\n";
            return InterruptExitStatus();
        case DeviceResult::Ok:
            break;
    }
    return kExitOk;
}

std::string Text(const std::u16string& text) {
    return WideToUtf8(text);
}

// The end of a write command: without a signal, `status`; after SIGINT or SIGTERM, what the
// meter acknowledged on stderr (`finished`: the command's last request was answered all the
// same) and 128 + the signal.
int Interrupted(const WriteLog& written, bool finished, int status) {
    if (InterruptSignal() == 0) {
        return status;
    }
    std::cerr << InterruptReport(written, finished);
    return InterruptExitStatus();
}

std::string CodeAndText(int code, const std::u16string& text) {
    return Text(CodeText(code, text));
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
    WriteLog written;
    const DeviceResult result =
        WriteRS485Params(station, &channel, newStation, newConfig, &written);
    if (result != DeviceResult::Ok && result != DeviceResult::Cancelled) {
        const int status = ReportFailure(result, channel, station, linkName, nullptr);
        return Interrupted(written, false, status);
    }
    if (result == DeviceResult::Ok) {
        std::cout << "written: the device now answers at station " << newStation
                  << " with port configuration " << newConfig << " ("
                  << kPortConfigs[newConfig].text << ")\n";
    }
    return Interrupted(written, result == DeviceResult::Ok, kExitOk);
}

int RunWriteElectrical(XCConnection& channel, int station, const ElectricalChanges& changes,
                       const std::string& linkName) {
    DeviceInfo info;
    const DeviceResult read = ReadDevice(info, station, &channel);
    if (read == DeviceResult::Cancelled) {
        return Interrupted({}, false, kExitInterrupted);
    }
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
    } else if (const std::string refused = RefusedCode(wanted, current); !refused.empty()) {
        std::cerr << "zelctl: " << refused
                  << ", and the device does not hold it: nothing written\n";
        return kExitUsage;
    }
    if (wanted == current) {
        std::cout << "nothing to write: the device already holds these values\n";
        return kExitOk;
    }
    WriteLog written;
    const DeviceResult result = WriteElectricalParams(station, &channel, wanted, &written);
    if (result != DeviceResult::Ok && result != DeviceResult::Cancelled) {
        const int status = ReportFailure(result, channel, station, linkName, nullptr);
        return Interrupted(written, false, status);
    }
    if (result == DeviceResult::Ok) {
        std::cout << "written: electrical parameters of station " << station << "\n";
    }
    return Interrupted(written, result == DeviceResult::Ok, kExitOk);
}

int RunSave(XCConnection& channel, int station, const std::string& outputFile,
            const std::string& linkName) {
    DeviceInfo info;
    const DeviceResult result = ReadDevice(info, station, &channel);
    if (result != DeviceResult::Ok) {
        return ReportFailure(result, channel, station, linkName, &info);
    }
    const std::string document = ProfileJson(ProfileOf(info));
    if (outputFile.empty()) {
        std::cout << document;
        return kExitOk;
    }
    switch (platform::ReplaceFileContents(outputFile, document)) {
        case platform::FileWriteResult::Ok:
            std::cout << "saved: the configuration of station " << station << " ("
                      << ModelName(info.modelCode) << ") in " << outputFile << "\n";
            return kExitOk;
        case platform::FileWriteResult::FolderMissing:
            std::cerr << "zelctl: cannot write " << outputFile << ": its folder does not exist\n";
            return kExitCannotWrite;
        case platform::FileWriteResult::NotRegularFile:
            std::cerr << "zelctl: cannot write " << outputFile << ": not a regular file\n";
            return kExitCannotWrite;
        case platform::FileWriteResult::Failed:
            break;
    }
    std::cerr << "zelctl: cannot write " << outputFile << "\n";
    return kExitCannotWrite;
}

const char* ApplyStepText(ApplyStep step) {
    switch (step) {
        case ApplyStep::Read:
            return "reading the meter";
        case ApplyStep::WriteElectrical:
            return "writing the electrical parameters";
        case ApplyStep::WriteRS485:
            return "writing the RS-485 settings";
        case ApplyStep::Follow:
            return "following the meter";
        case ApplyStep::Verify:
            return "reading the meter back";
    }
    return "";
}

namespace {

std::string DifferenceLine(const ProfileDifference& difference) {
    return difference.field + ": " + Text(difference.from) + " -> " + Text(difference.to);
}

std::string PortConfigName(int code) {
    return std::to_string(code) + " (" + kPortConfigs[code].text + ")";
}

// What failed, on stderr, and the exit status it gives. What had been written before stays in
// the meter, and the message says so.
int ReportApplyFailure(const ApplyReport& report, const DeviceProfile& profile,
                       XCConnection& channel, const std::string& linkName) {
    const char* step = ApplyStepText(report.step);
    if (report.step == ApplyStep::Follow) {
        // The follower has said why no channel could be built.
        std::cerr << "zelctl: " << step << ": the meter answers at station "
                  << profile.stationNumber << " with port configuration "
                  << PortConfigName(profile.portConfig) << " now, beyond reach of this link\n";
        return kExitNoLink;
    }
    XCConnection& used = report.channel != nullptr ? *report.channel : channel;
    if (report.result == DeviceResult::Cancelled) {
        return kExitInterrupted;  // the interrupt report says what the meter holds
    }
    switch (report.result) {
        case DeviceResult::NoLink:
            std::cerr << "zelctl: " << step << ": cannot open " << linkName
                      << (used.LastError().empty() ? "" : ": " + used.LastError()) << "\n";
            break;
        case DeviceResult::BadStation:
            std::cerr << "zelctl: " << step << ": the meter reports a station number outside 1 to "
                      << kHighestStation << "\n";
            break;
        default:
            std::cerr << "zelctl: " << step << ": no correct reply from station " << report.station
                      << " over " << linkName << WhyInBrackets(used) << "\n";
            break;
    }
    if (report.step == ApplyStep::WriteElectrical) {
        std::cerr << "zelctl: the electrical parameters may be written in part\n";
    } else if (report.step == ApplyStep::WriteRS485) {
        std::cerr << "zelctl: the meter may answer at station " << profile.stationNumber
                  << " with port configuration " << PortConfigName(profile.portConfig) << " now\n";
    } else if (report.written) {
        std::cerr << "zelctl: what was written before stays in the meter\n";
    }
    return report.result == DeviceResult::NoLink ? kExitNoLink : kExitRequestFailed;
}

int ApplyStatus(const ApplyReport& report, const DeviceProfile& profile, bool json,
                XCConnection& channel, const std::string& linkName) {
    if (report.outcome == ApplyOutcome::Refused) {
        std::cerr << "zelctl: " << report.refusal << ": nothing written\n";
        return kExitUsage;
    }
    if (report.outcome == ApplyOutcome::Failed && report.step == ApplyStep::Read) {
        return ReportApplyFailure(report, profile, channel, linkName);
    }
    if (json) {
        nlohmann::ordered_json out;
        out["changed"] = !report.differences.empty();
        out["written"] = report.written;
        out["verified"] = report.verified ? nlohmann::ordered_json(*report.verified) : nullptr;
        out["differences"] = nlohmann::ordered_json::array();
        for (const auto& difference : report.differences) {
            out["differences"].push_back({{"field", difference.field},
                                          {"from", Text(difference.from)},
                                          {"to", Text(difference.to)}});
        }
        std::cout << out.dump() << "\n";
    } else {
        for (const auto& difference : report.differences) {
            std::cout << DifferenceLine(difference) << "\n";
        }
    }
    switch (report.outcome) {
        case ApplyOutcome::NothingToDo:
            if (!json) {
                std::cout << "nothing to apply: the meter already holds this profile\n";
            }
            return kExitOk;
        case ApplyOutcome::DryRun:
            if (!json) {
                std::cout << "dry run: " << report.differences.size()
                          << (report.differences.size() == 1 ? " value differs" : " values differ")
                          << ", nothing written\n";
            }
            return kExitOk;
        case ApplyOutcome::Applied:
            if (!json) {
                std::cout << "applied: the meter answers at station " << report.station
                          << " with port configuration " << PortConfigName(profile.portConfig)
                          << (report.verified ? "; read back and verified" : "") << "\n";
            }
            return kExitOk;
        case ApplyOutcome::ReadBackDiffers:
            std::cerr
                << "zelctl: the meter acknowledged the writes but does not hold the profile:\n";
            for (const auto& difference : report.readBack) {
                std::cerr << "  " << DifferenceLine(difference) << "\n";
            }
            return kExitReadBackDiffers;
        case ApplyOutcome::Failed:
            return ReportApplyFailure(report, profile, channel, linkName);
        case ApplyOutcome::Refused:
            break;
    }
    return kExitUsage;
}

}  // namespace

int RunApply(XCConnection& channel, int station, const DeviceProfile& profile,
             const ApplyOptions& options, bool json, const FollowMeter& follow,
             const std::string& linkName) {
    DeviceInfo held;
    FillDeviceTexts(held);
    const ApplyReport report = ApplyProfile(profile, station, &channel, follow, options, held);
    const int status = ApplyStatus(report, profile, json, channel, linkName);
    return Interrupted(report.writes, report.outcome != ApplyOutcome::Failed, status);
}
