#include "ui/logic/value_changes.h"

#include <cstdint>

#include "app/string_table.h"
#include "config/utf.h"
#include "device/device_registers.h"
#include "device/wide_text.h"
#include "ui/logic/window_texts.h"

namespace reg = device_registers;

namespace {

constexpr const char16_t* kArrow = u" \u2192 ";

// A row caption with its column: "Transformer ratio L1".
std::u16string Labelled(unsigned text, int column) {
    return LoadText(text) + u" " + AsciiText(kColumnNames[column]);
}

std::u16string Line(const std::u16string& label, const std::u16string& from,
                    const std::u16string& to) {
    return label + u": " + from + kArrow + to;
}

std::u16string ModeText(const DeviceInfo& texts, int mode) {
    return IsWorkingMode(mode) ? texts.workingModeTexts[mode] : DecimalText(mode);
}

std::u16string RegisterText(int value) {
    return DecimalText(static_cast<std::uint16_t>(value));
}

std::u16string ThresholdText(const ElectricalParams& params, int column) {
    return DeviceValueText(static_cast<std::uint32_t>(params[kParamThreshold + column]),
                           IsHeldInTenths(column, params[kParamMeasure + column]));
}

}  // namespace

std::vector<std::u16string> Rs485Changes(const DeviceInfo& texts, int oldPortConfig, int oldStation,
                                         int newPortConfig, int newStation) {
    auto configText = [&](int code) {
        return code >= 0 && code < static_cast<int>(texts.portConfigTexts.size())
                   ? texts.portConfigTexts[code]
                   : LoadText(ui_text::kNotRead);
    };
    std::vector<std::u16string> lines;
    if (newStation != oldStation) {
        lines.push_back(Line(LoadText(ui_text::kStationNumber), DecimalText(oldStation),
                             DecimalText(newStation)));
    }
    if (newPortConfig != oldPortConfig) {
        lines.push_back(Line(LoadText(ui_text::kPortConfig), configText(oldPortConfig),
                             configText(newPortConfig)));
    }
    return lines;
}

std::vector<std::u16string> ElectricalChanges(const DeviceInfo& texts,
                                              const ElectricalParams& shown,
                                              const ElectricalParams& entered, bool oneLine,
                                              bool shownKnown) {
    std::vector<std::u16string> lines;
    const std::u16string unknown = LoadText(ui_text::kNotRead);
    auto add = [&](int position, const std::u16string& label, const std::u16string& from,
                   const std::u16string& to) {
        if (!shownKnown || shown[position] != entered[position]) {
            lines.push_back(Line(label, shownKnown ? from : unknown, to));
        }
    };
    if (oneLine) {
        add(kParamRatio, Labelled(ui_text::kRatio, 0), RegisterText(shown[kParamRatio]),
            RegisterText(entered[kParamRatio]));
        return lines;
    }
    add(kParamWorkingMode, LoadText(ui_text::kWorkingMode),
        ModeText(texts, shown[kParamWorkingMode]), ModeText(texts, entered[kParamWorkingMode]));
    for (int i = 0; i < kRatioCount; ++i) {
        add(kParamRatio + i, Labelled(ui_text::kRatio, i), RegisterText(shown[kParamRatio + i]),
            RegisterText(entered[kParamRatio + i]));
    }
    for (int i = 0; i < kThresholdLineCount; ++i) {
        add(kParamMeasure + i, Labelled(ui_text::kMeasure, i),
            MeasureText(texts, i, shown[kParamMeasure + i]),
            MeasureText(texts, i, entered[kParamMeasure + i]));
    }
    for (int i = 0; i < kThresholdLineCount; ++i) {
        // The same register value reads differently under another measure: a changed measure
        // shows the threshold in the units of each side.
        const bool differs = shown[kParamThreshold + i] != entered[kParamThreshold + i] ||
                             IsHeldInTenths(i, shown[kParamMeasure + i]) !=
                                 IsHeldInTenths(i, entered[kParamMeasure + i]);
        if (!shownKnown || differs) {
            lines.push_back(Line(Labelled(ui_text::kThreshold, i),
                                 shownKnown ? ThresholdText(shown, i) : unknown,
                                 ThresholdText(entered, i)));
        }
    }
    for (int i = 0; i < kThresholdLineCount; ++i) {
        add(kParamDelay + i, Labelled(ui_text::kDelay, i), RegisterText(shown[kParamDelay + i]),
            RegisterText(entered[kParamDelay + i]));
    }
    return lines;
}

std::u16string ConfirmationText(const std::vector<std::u16string>& changes) {
    std::u16string text = LoadText(ui_text::kConfirmWrite);
    if (!changes.empty()) {
        text += u"\n";
    }
    for (const std::u16string& line : changes) {
        text += u"\n" + line;
    }
    return text;
}

std::u16string WrittenText(const WriteLog& log, int requests) {
    if (log.empty()) {
        return LoadText(ui_text::kConfirmedNone);
    }
    std::u16string text =
        FormatText(LoadText(ui_text::kConfirmedSome),
                   {DecimalText(static_cast<long long>(log.size())), DecimalText(requests)});
    for (const WrittenRequest& request : log) {
        text += u"\n" + WrittenRequestText(request);
    }
    return text;
}

std::u16string WrittenRequestText(const WrittenRequest& request) {
    const int first = request.firstRegister;
    if (first == reg::kStationNumber) {
        return LoadText(ui_text::kStationNumber) + u", " + LoadText(ui_text::kPortConfig);
    }
    if (first == reg::kWorkingMode) {
        return LoadText(ui_text::kWorkingMode);
    }
    for (int i = 0; i < kRatioCount; ++i) {
        if (first == reg::kRatio[i]) {
            return Labelled(ui_text::kRatio, i);
        }
    }
    for (int i = 0; i < kThresholdLineCount; ++i) {
        if (first == reg::kThresholdBase[i] + reg::kMeasureOffset) {
            return Labelled(ui_text::kMeasure, i) + u", " + Labelled(ui_text::kThreshold, i);
        }
        if (first == reg::kThresholdBase[i] + reg::kDelayOffset) {
            return Labelled(ui_text::kDelay, i);
        }
    }
    return Utf8ToWide(DescribeWrittenRequest(request).c_str());
}
