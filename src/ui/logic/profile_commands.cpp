#include "ui/logic/profile_commands.h"

#include <array>
#include <utility>

#include "app/string_table.h"
#include "config/utf.h"
#include "device/device_model.h"
#include "device/wide_text.h"
#include "layout/control_ids.h"
#include "platform/atomic_file.h"
#include "platform/files.h"
#include "ui/logic/tool_texts.h"
#include "ui/logic/value_changes.h"
#include "ui/logic/window_texts.h"

namespace {

constexpr const char16_t* kArrow = u" \u2192 ";

// "threshold[1]" -> {"threshold", 1}; a field without an index gives -1.
std::pair<std::string, int> SplitField(const std::string& field) {
    const std::size_t open = field.find('[');
    if (open == std::string::npos || field.back() != ']') {
        return {field, -1};
    }
    const std::string digits = field.substr(open + 1, field.size() - open - 2);
    if (digits.size() != 1 || digits[0] < '0' || digits[0] > '9') {
        return {field, -1};
    }
    return {field.substr(0, open), digits[0] - '0'};
}

std::u16string Filter() {
    return LoadText(tool_text::kProfileFilter) + u";;" + LoadText(tool_text::kAllFilesFilter);
}

std::u16string PathText(const std::string& path) {
    return Utf8ToWide(path.c_str());
}

}  // namespace

std::u16string ProfileFieldLabel(const std::string& field) {
    static const std::array<std::pair<const char*, unsigned>, 7> kLabels = {{
        {"workingMode", ui_text::kWorkingMode},
        {"ratio", ui_text::kRatio},
        {"measure", ui_text::kMeasure},
        {"threshold", ui_text::kThreshold},
        {"delay", ui_text::kDelay},
        {"rs485.stationNumber", ui_text::kStationNumber},
        {"rs485.portConfig", ui_text::kPortConfig},
    }};
    const auto [name, column] = SplitField(field);
    for (const auto& [known, text] : kLabels) {
        if (name == known) {
            if (column < 0) {
                return LoadText(text);
            }
            if (column < kThresholdLineCount) {
                return LoadText(text) + u" " + AsciiText(kColumnNames[column]);
            }
        }
    }
    return AsciiText(field);
}

std::vector<std::u16string> DifferenceLines(const std::vector<ProfileDifference>& differences) {
    std::vector<std::u16string> lines;
    for (const ProfileDifference& difference : differences) {
        lines.push_back(ProfileFieldLabel(difference.field) + u": " + difference.from + kArrow +
                        difference.to);
    }
    return lines;
}

std::string SuggestedProfileName(const DeviceInfo& meter) {
    std::string name = ModelName(meter.model);
    for (char& c : name) {
        if (c == ' ') {
            c = '-';
        }
    }
    return name + "-" + std::to_string(meter.stationNumber) + ".json";
}

bool SaveProfileToFile(DialogHost& host, const DeviceInfo& meter) {
    const std::string path = host.AskSaveFileName(LoadText(tool_text::kSaveProfileTitle), Filter(),
                                                  SuggestedProfileName(meter));
    if (path.empty()) {
        return false;
    }
    const platform::FileWriteResult written =
        platform::ReplaceFileContents(path, ProfileJson(ProfileOf(meter)));
    if (written != platform::FileWriteResult::Ok) {
        host.MessageBox(LoadText(tool_text::kProfileNotSaved) + u"\n" + PathText(path) + u"\n" +
                            FileWriteFailureText(written),
                        MessageButtons::Ok);
        return false;
    }
    host.SetText(ctl::kStatusText,
                 FormatText(LoadText(tool_text::kProfileSaved), {PathText(path)}));
    return true;
}

std::optional<DeviceProfile> LoadProfileFromFile(DialogHost& host) {
    const std::string path =
        host.AskOpenFileName(LoadText(tool_text::kApplyProfileTitle), Filter());
    if (path.empty()) {
        return std::nullopt;
    }
    std::string text;
    std::u16string reason;
    DeviceProfile profile;
    if (const platform::FileReadStatus read = platform::ReadRegularFile(path, text);
        read != platform::FileReadStatus::Ok) {
        reason = FileReadFailureText(read);
    } else if (const std::string invalid = ReadProfile(text, profile); !invalid.empty()) {
        reason = Utf8ToWide(invalid.c_str());
    } else {
        return profile;
    }
    host.MessageBox(
        LoadText(tool_text::kProfileUnreadable) + u"\n" + PathText(path) + u"\n" + reason,
        MessageButtons::Ok);
    return std::nullopt;
}

bool ConfirmProfile(DialogHost& host, const DeviceProfile& profile, const DeviceInfo& held) {
    if (const std::string refusal = ProfileRefusal(profile, held); !refusal.empty()) {
        host.MessageBox(LoadText(tool_text::kProfileRefused) + u"\n" + Utf8ToWide(refusal.c_str()),
                        MessageButtons::Ok);
        return false;
    }
    const std::vector<ProfileDifference> differences = ProfileDifferences(profile, held);
    if (differences.empty()) {
        host.MessageBox(LoadText(tool_text::kNothingToApply), MessageButtons::Ok);
        return false;
    }
    // Asked as the editing dialogs ask: text 19, then the changes one a line.
    return host.MessageBox(ConfirmationText(DifferenceLines(differences)),
                           MessageButtons::OkCancel) == DialogResult::Ok;
}

std::vector<DeviceOperation> ProfileWriteOperations(const DeviceProfile& profile,
                                                    const DeviceInfo& held) {
    bool electrical = false;
    bool rs485 = false;
    for (const ProfileDifference& difference : ProfileDifferences(profile, held)) {
        if (difference.field.rfind("rs485.", 0) == 0) {
            rs485 = true;
        } else {
            electrical = true;
        }
    }
    std::vector<DeviceOperation> operations;
    if (electrical) {
        operations.push_back(IsOneLineModel(held.model) ? DeviceOperation::WriteElectricalOneLine
                                                        : DeviceOperation::WriteElectrical);
    }
    if (rs485) {
        operations.push_back(DeviceOperation::WriteRs485);
    }
    return operations;
}

void ReportApplied(DialogHost& host, const ApplyReport& report, int requests,
                   const XCConnection* channel, DeviceResult readBack,
                   const std::vector<ProfileDifference>& stillDiffering) {
    if (report.result == DeviceResult::Cancelled) {
        host.MessageBox(ResultText(report.result) + u"\n\n" + WrittenText(report.writes, requests),
                        MessageButtons::Ok);
    } else if (report.outcome == ApplyOutcome::Failed) {
        host.MessageBox(LoadText(tool_text::kApplyStopped) + u"\n" +
                            StatusText(report.result, channel) + u"\n\n" +
                            WrittenText(report.writes, requests),
                        MessageButtons::Ok);
    } else if (readBack != DeviceResult::Ok) {
        host.MessageBox(LoadText(tool_text::kNotReadBack) + u"\n" + StatusText(readBack, channel),
                        MessageButtons::Ok);
    } else if (!stillDiffering.empty()) {
        std::u16string lines;
        for (const std::u16string& line : DifferenceLines(stillDiffering)) {
            lines += u"\n" + line;
        }
        host.MessageBox(LoadText(tool_text::kStillDiffering) + u"\n" + lines, MessageButtons::Ok);
    } else {
        host.SetText(ctl::kStatusText, LoadText(tool_text::kProfileApplied));
    }
}
