#include "device/device_apply.h"

#include "comm/port_config.h"
#include "device/wide_text.h"

namespace {

std::string Indexed(const char* name, int index) {
    return std::string(name) + "[" + std::to_string(index) + "]";
}

class Differences {
public:
    explicit Differences(std::vector<ProfileDifference>& list) : list_(list) {}

    void Add(std::string field, bool differs, std::u16string from, std::u16string to) {
        if (differs) {
            list_.push_back({std::move(field), std::move(from), std::move(to)});
        }
    }
    void Number(std::string field, int from, int to) {
        Add(std::move(field), from != to, DecimalText(from), DecimalText(to));
    }

private:
    std::vector<ProfileDifference>& list_;
};

std::u16string WorkingModeText(const DeviceInfo& held, int code) {
    return CodeText(code, IsWorkingMode(code) ? held.workingModeTexts[code] : u"");
}

std::u16string PortConfigText(const DeviceInfo& held, int code) {
    return CodeText(code, FindPortConfig(code) ? held.portConfigTexts[code] : u"");
}

// A threshold as the windows show it: in tenths where its own side's measure code says so.
std::u16string ThresholdText(int column, int measure, int threshold) {
    return DeviceValueText(static_cast<std::uint32_t>(threshold), IsHeldInTenths(column, measure));
}

void ElectricalDifferences(const DeviceProfile& profile, const DeviceInfo& held,
                           std::vector<ProfileDifference>& list) {
    Differences add(list);
    if (IsOneLineModel(held.modelCode)) {
        add.Number("ratio[0]", held.ratio[0], profile.ratio[0]);
        return;
    }
    add.Add("workingMode", held.workingMode != profile.workingMode,
            WorkingModeText(held, held.workingMode), WorkingModeText(held, profile.workingMode));
    for (int i = 0; i < kRatioCount; ++i) {
        add.Number(Indexed("ratio", i), held.ratio[i], profile.ratio[i]);
    }
    for (int i = 0; i < kThresholdLineCount; ++i) {
        add.Add(Indexed("measure", i), held.measure[i] != profile.measure[i],
                CodeText(held.measure[i], MeasureText(held, i, held.measure[i])),
                CodeText(profile.measure[i], MeasureText(held, i, profile.measure[i])));
    }
    // Compared in device units: a changed measure alone does not make a threshold differ.
    for (int i = 0; i < kThresholdLineCount; ++i) {
        add.Add(Indexed("threshold", i), held.threshold[i] != profile.threshold[i],
                ThresholdText(i, held.measure[i], held.threshold[i]),
                ThresholdText(i, profile.measure[i], profile.threshold[i]));
    }
    for (int i = 0; i < kThresholdLineCount; ++i) {
        add.Number(Indexed("delay", i), held.delay[i], profile.delay[i]);
    }
}

void Rs485Differences(const DeviceProfile& profile, const DeviceInfo& held,
                      std::vector<ProfileDifference>& list) {
    Differences add(list);
    add.Number("rs485.stationNumber", held.stationNumber, profile.stationNumber);
    add.Add("rs485.portConfig", held.portConfig != profile.portConfig,
            PortConfigText(held, held.portConfig), PortConfigText(held, profile.portConfig));
}

ApplyReport Failure(ApplyReport report, ApplyStep step, DeviceResult result) {
    report.outcome = ApplyOutcome::Failed;
    report.step = step;
    report.result = result;
    return report;
}

}  // namespace

std::vector<ProfileDifference> ProfileDifferences(const DeviceProfile& profile,
                                                  const DeviceInfo& held) {
    std::vector<ProfileDifference> list;
    ElectricalDifferences(profile, held, list);
    Rs485Differences(profile, held, list);
    return list;
}

std::string RefusedCode(const ElectricalParams& wanted, const ElectricalParams& held) {
    const int mode = wanted[kParamWorkingMode];
    if (!IsWorkingMode(mode) && mode != held[kParamWorkingMode]) {
        return "working mode " + std::to_string(mode) + " is not one of 0 to " +
               std::to_string(kWorkingModeCount - 1);
    }
    for (int i = 0; i < kThresholdLineCount; ++i) {
        const int code = wanted[kParamMeasure + i];
        if (!IsMeasureCode(i, code) && code != held[kParamMeasure + i]) {
            return std::string("measure code ") + std::to_string(code) + " of " + kColumnNames[i] +
                   " is not one of 1 to " + std::to_string(MeasureCount(i));
        }
    }
    return {};
}

std::string ProfileRefusal(const DeviceProfile& profile, const DeviceInfo& held) {
    const bool oneLine = IsOneLineModel(held.modelCode);
    if (IsOneLineModel(profile.model) != oneLine) {
        return std::string("the profile is of a ") + ModelName(profile.model) + " (model " +
               std::to_string(profile.model) + "), the meter a " + ModelName(held.modelCode) +
               " (model " + std::to_string(static_cast<std::uint32_t>(held.modelCode)) + ")";
    }
    if (oneLine) {
        return {};
    }
    return RefusedCode(ProfileParams(profile, held.modelCode), ElectricalParamsOf(held));
}

ApplyReport WriteProfile(const DeviceProfile& profile, const DeviceInfo& held, int station,
                         XCConnection* channel, const FollowMeter& follow) {
    ApplyReport report;
    report.station = station;
    report.channel = channel;
    std::vector<ProfileDifference> electrical;
    std::vector<ProfileDifference> rs485;
    ElectricalDifferences(profile, held, electrical);
    Rs485Differences(profile, held, rs485);
    if (electrical.empty() && rs485.empty()) {
        report.outcome = ApplyOutcome::NothingToDo;
        return report;
    }
    if (!electrical.empty()) {
        const DeviceResult result = WriteElectricalParams(
            station, channel, ProfileParams(profile, held.modelCode), &report.writes);
        if (result != DeviceResult::Ok) {
            return Failure(report, ApplyStep::WriteElectrical, result);
        }
        report.written = true;
    }
    // Last, because the meter stops answering at the address the other writes went to.
    if (!rs485.empty()) {
        const DeviceResult result = WriteRS485Params(station, channel, profile.stationNumber,
                                                     profile.portConfig, &report.writes);
        if (result != DeviceResult::Ok) {
            return Failure(report, ApplyStep::WriteRS485, result);
        }
        report.written = true;
        XCConnection* next = follow ? follow(profile.stationNumber, profile.portConfig) : nullptr;
        if (next == nullptr) {
            return Failure(report, ApplyStep::Follow, DeviceResult::NoLink);
        }
        report.station = profile.stationNumber;
        report.channel = next;
    }
    report.outcome = ApplyOutcome::Applied;
    return report;
}

DeviceResult VerifyProfile(const DeviceProfile& profile, int station, XCConnection* channel,
                           DeviceInfo& readBack, std::vector<ProfileDifference>& remaining) {
    const DeviceResult result = ReadDevice(readBack, station, channel);
    if (result == DeviceResult::Ok) {
        remaining = ProfileDifferences(profile, readBack);
    }
    return result;
}

ApplyReport ApplyProfile(const DeviceProfile& profile, int station, XCConnection* channel,
                         const FollowMeter& follow, const ApplyOptions& options, DeviceInfo& held) {
    ApplyReport report;
    report.station = station;
    report.channel = channel;
    if (const DeviceResult read = ReadDevice(held, station, channel); read != DeviceResult::Ok) {
        return Failure(report, ApplyStep::Read, read);
    }
    report.refusal = ProfileRefusal(profile, held);
    if (!report.refusal.empty()) {
        report.outcome = ApplyOutcome::Refused;
        return report;
    }
    report.differences = ProfileDifferences(profile, held);
    if (report.differences.empty()) {
        report.outcome = ApplyOutcome::NothingToDo;
        if (options.verify) {
            report.verified = true;
        }
        return report;
    }
    if (options.dryRun) {
        report.outcome = ApplyOutcome::DryRun;
        return report;
    }
    ApplyReport written = WriteProfile(profile, held, station, channel, follow);
    written.differences = std::move(report.differences);
    if (written.outcome == ApplyOutcome::Failed || !options.verify) {
        return written;
    }
    DeviceInfo readBack = held;
    const DeviceResult read =
        VerifyProfile(profile, written.station, written.channel, readBack, written.readBack);
    if (read != DeviceResult::Ok) {
        return Failure(written, ApplyStep::Verify, read);
    }
    written.verified = written.readBack.empty();
    written.outcome = *written.verified ? ApplyOutcome::Applied : ApplyOutcome::ReadBackDiffers;
    return written;
}
