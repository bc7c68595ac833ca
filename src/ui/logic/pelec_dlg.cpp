#include "ui/logic/pelec_dlg.h"

#include <array>
#include <cstdint>
#include <string>

#include "app/device_texts.h"
#include "app/string_table.h"
#include "device/device_operations.h"
#include "device/device_registers.h"
#include "device/wide_text.h"
#include "layout/control_ids.h"
#include "layout/window_layouts.h"
#include "ui/logic/dialog_frame.h"
#include "ui/logic/field_checks.h"
#include "ui/logic/operation_progress.h"
#include "ui/logic/value_changes.h"
#include "ui/logic/window_texts.h"

namespace reg = device_registers;

namespace {

constexpr std::array<int, kRatioCount> kRatioFields = {ctl::kDlgRatioL1, ctl::kDlgRatioL2,
                                                       ctl::kDlgRatioL3};
constexpr std::array<int, kThresholdLineCount> kMeasureLists = {
    ctl::kDlgMeasureL1, ctl::kDlgMeasureL2, ctl::kDlgMeasureL3, ctl::kDlgMeasureTotal};
constexpr std::array<int, kThresholdLineCount> kThresholdFields = {
    ctl::kDlgThresholdL1, ctl::kDlgThresholdL2, ctl::kDlgThresholdL3, ctl::kDlgThresholdTotal};
constexpr std::array<int, kThresholdLineCount> kDelayFields = {
    ctl::kDlgDelayL1, ctl::kDlgDelayL2, ctl::kDlgDelayL3, ctl::kDlgDelayTotal};

// Everything the one-line model lacks; it keeps only the L1 ratio and the buttons.
constexpr int kThreeLineOnly[] = {
    ctl::kDlgRatioL2,        ctl::kDlgRatioL3,     ctl::kDlgRatioTotal,
    ctl::kDlgThresholdL1,    ctl::kDlgThresholdL2, ctl::kDlgThresholdL3,
    ctl::kDlgThresholdTotal, ctl::kDlgDelayL1,     ctl::kDlgDelayL2,
    ctl::kDlgDelayL3,        ctl::kDlgDelayTotal,  ctl::kDlgMeasureL1,
    ctl::kDlgMeasureL2,      ctl::kDlgMeasureL3,   ctl::kDlgMeasureTotal,
    ctl::kDlgWorkingMode,    ctl::kColumnL1,       ctl::kColumnL2,
    ctl::kColumnL3,          ctl::kColumnTotal,    ctl::kDlgMeasureLabel,
    ctl::kDlgThresholdLabel, ctl::kDlgDelayLabel,  ctl::kDlgWorkingModeLabel,
    ctl::kWorkingModeNote,
};

// The model code as the device reported it; 0 (a three-line code) when nothing was read.
int ModelCodeOf(const DeviceInfo& info) {
    return static_cast<int>(static_cast<std::uint32_t>(info.model));
}

// The column of a measure list; -1 for another control.
int MeasureColumn(int id) {
    for (int i = 0; i < kThresholdLineCount; ++i) {
        if (kMeasureLists[i] == id) {
            return i;
        }
    }
    return -1;
}

}  // namespace

ZELPELECDlg::ZELPELECDlg(Toolkit& toolkit, int station, XCConnection* channel)
    : toolkit_(toolkit),
      station_(station),
      channel_(channel),
      windowIcon_(LoadWindowIcon(toolkit)) {
    FillDeviceTexts(info_);
}

DialogResult ZELPELECDlg::DoModal() {
    return toolkit_.RunModal(dialog_template::kElectrical, *this);
}

void ZELPELECDlg::OnInitDialog(DialogHost& host) {
    ShowEditingFrame(host, windowIcon_, ui_text::kElectricalTitle);
    for (int i = 0; i < kThresholdLineCount; ++i) {
        host.SetText(ctl::kColumnHeads[i], AsciiText(kColumnNames[i]));
    }
    host.SetText(ctl::kDlgWorkingModeLabel, LoadText(ui_text::kWorkingMode));
    host.ClearItems(ctl::kDlgWorkingMode);
    for (int mode = 0; mode < kWorkingModeCount; ++mode) {
        host.AddItem(ctl::kDlgWorkingMode, info_.workingModeTexts[mode], mode);
    }
    host.SetText(ctl::kWorkingModeNote, LoadText(ui_text::kWorkingModeNote));
    host.SetText(ctl::kDlgRatioLabel, LoadText(ui_text::kRatio));
    host.SetText(ctl::kDlgMeasureLabel, LoadText(ui_text::kMeasure));
    for (int i = 0; i < kThresholdLineCount; ++i) {
        host.ClearItems(kMeasureLists[i]);
        for (int code = 1; code <= MeasureCount(i); ++code) {
            host.AddItem(kMeasureLists[i], MeasureText(info_, i, code), code);
        }
    }
    host.SetText(ctl::kDlgThresholdLabel, LoadText(ui_text::kThreshold));
    host.SetText(ctl::kDlgDelayLabel, LoadText(ui_text::kDelay));
    for (int i = 0; i < kRatioCount; ++i) {
        host.SetToolTip(kRatioFields[i], RangeToolTip(0, reg::kRegisterMax));
    }
    for (int i = 0; i < kThresholdLineCount; ++i) {
        host.SetToolTip(kDelayFields[i], RangeToolTip(0, reg::kRegisterMax));
        FitThresholdField(host, i);
    }
    // Laid out before the read as well: a slow read shows the dialog while it waits.
    LayoutElectricalDialog(host, false);

    DeviceResult result = DeviceResult::NoLink;
    RunDeviceOperation(host, channel_, DeviceOperation::Read,
                       [&] { result = ReadDevice(info_, station_, channel_); });
    // A device that reports a bad station number stops the read before the electrical values,
    // so there is nothing of them to show: zeros would pass for the device's settings.
    readOk_ = result == DeviceResult::Ok;
    if (readOk_) {
        FillFromDevice(host);
    }
    host.SetText(ctl::kStatusText, StatusText(result, channel_));

    // The model decides which values the OK handler reads, so the controls follow it even when
    // only the identification came through; an unread model counts as the three-line one.
    // The III column has no ratio on any model.
    host.Enable(ctl::kDlgRatioTotal, false);
    host.Show(ctl::kDlgRatioTotal, false);
    if (IsOneLineModel(ModelCodeOf(info_))) {
        for (const int id : kThreeLineOnly) {
            host.Enable(id, false);
            host.Show(id, false);
        }
    }
    LayoutElectricalDialog(host, IsOneLineModel(ModelCodeOf(info_)));
}

void ZELPELECDlg::OnSize(DialogHost& host) {
    LayoutElectricalDialog(host, IsOneLineModel(ModelCodeOf(info_)));
}

void ZELPELECDlg::OnSelectionChanged(DialogHost& host, int id) {
    if (const int column = MeasureColumn(id); column >= 0) {
        FitThresholdField(host, column);
    }
}

void ZELPELECDlg::FitThresholdField(DialogHost& host, int column) {
    // A threshold in whole units takes no decimal point; one in tenths takes one decimal.
    const bool tenths = IsHeldInTenths(column, host.Selection(kMeasureLists[column]) + 1);
    host.SetEditKind(kThresholdFields[column],
                     tenths ? ControlKind::DecimalEdit : ControlKind::DigitsEdit);
    host.SetToolTip(kThresholdFields[column], tenths ? TenthsRangeToolTip(0, reg::kThresholdMax)
                                                     : RangeToolTip(0, reg::kThresholdMax));
}

void ZELPELECDlg::FillFromDevice(DialogHost& host) {
    shown_ = ElectricalParamsOf(info_);
    shown_[kParamModelCode] = ModelCodeOf(info_);
    for (int i = 0; i < kThresholdLineCount; ++i) {
        if (IsLine(i)) {
            host.SetText(kRatioFields[i], DecimalText(static_cast<std::uint16_t>(info_.ratio[i])));
        }
        host.SetSelection(kMeasureLists[i], info_.measure[i] - 1);
        // The threshold's 32 bits are shown unsigned, as the device holds them.
        const auto threshold = static_cast<std::uint32_t>(info_.threshold[i]);
        host.SetText(kThresholdFields[i],
                     DeviceValueText(threshold, IsHeldInTenths(i, info_.measure[i])));
        host.SetText(kDelayFields[i], DecimalText(static_cast<std::uint16_t>(info_.delay[i])));
        FitThresholdField(host, i);
    }
    host.SetSelection(ctl::kDlgWorkingMode, info_.workingMode);
}

void ZELPELECDlg::OnOk(DialogHost& host) {
    const int modelCode = ModelCodeOf(info_);
    const bool oneLine = IsOneLineModel(modelCode);
    const int columns = oneLine ? 1 : kThresholdLineCount;

    if (!oneLine) {
        for (const int list : kMeasureLists) {
            if (host.Selection(list) < 0) {
                host.MessageBox(LoadText(ui_text::kNoMeasure), MessageButtons::Ok);
                host.SetFocus(list);
                return;
            }
        }
    }

    // Unread positions keep what was shown, so they never count as a change.
    ElectricalParams entered = shown_;
    entered[kParamModelCode] = modelCode;
    for (int i = 0; i < columns; ++i) {
        if (IsLine(i)) {
            const auto ratio =
                ParseDeviceValue(host.GetText(kRatioFields[i]), false, reg::kRegisterMax);
            if (!ratio) {
                host.MessageBox(LoadText(ui_text::kBadRatio), MessageButtons::Ok);
                host.SetFocus(kRatioFields[i]);
                return;
            }
            entered[kParamRatio + i] = static_cast<int>(*ratio);
        }
        if (oneLine) {
            break;
        }
        const int measureCode = host.Selection(kMeasureLists[i]) + 1;
        entered[kParamMeasure + i] = measureCode;
        const auto threshold = ParseDeviceValue(host.GetText(kThresholdFields[i]),
                                                IsHeldInTenths(i, measureCode), reg::kThresholdMax);
        if (!threshold) {
            host.MessageBox(LoadText(ui_text::kBadThreshold), MessageButtons::Ok);
            host.SetFocus(kThresholdFields[i]);
            return;
        }
        // Kept as the same 32 bits the device holds.
        entered[kParamThreshold + i] = static_cast<int>(*threshold);
        const auto delay =
            ParseDeviceValue(host.GetText(kDelayFields[i]), false, reg::kRegisterMax);
        if (!delay) {
            host.MessageBox(LoadText(ui_text::kBadDelay), MessageButtons::Ok);
            host.SetFocus(kDelayFields[i]);
            return;
        }
        entered[kParamDelay + i] = static_cast<int>(*delay);
    }

    if (!oneLine) {
        // A mode the list cannot show (the device reported a code beyond it) is written back
        // as the device reported it; without a read there is nothing to fall back on.
        const int mode = host.Selection(ctl::kDlgWorkingMode);
        if (mode >= 0) {
            entered[kParamWorkingMode] = mode;
        } else if (!readOk_) {
            host.MessageBox(LoadText(ui_text::kNoWorkingMode), MessageButtons::Ok);
            host.SetFocus(ctl::kDlgWorkingMode);
            return;
        }
    }

    // Without a read there is nothing to compare with, so every entry counts as new.
    const bool changed =
        !readOk_ || (oneLine ? entered[kParamRatio] != shown_[kParamRatio] : entered != shown_);
    if (!changed) {
        host.EndDialog(DialogResult::Ok);
        return;
    }
    const std::vector<std::u16string> changes =
        ElectricalChanges(info_, shown_, entered, oneLine, readOk_);
    if (host.MessageBox(ConfirmationText(changes), MessageButtons::OkCancel) != DialogResult::Ok) {
        return;
    }

    DeviceResult result = DeviceResult::NoLink;
    WriteLog written;
    const DeviceOperation operation =
        oneLine ? DeviceOperation::WriteElectricalOneLine : DeviceOperation::WriteElectrical;
    RunDeviceOperation(host, channel_, operation, [&] {
        result = WriteElectricalParams(station_, channel_, entered, &written);
    });
    if (result == DeviceResult::Ok) {
        host.EndDialog(DialogResult::Ok);
        return;
    }
    // Requests the device confirmed before it stopped hold their new values now.
    std::u16string message = StatusText(result, channel_);
    if (result == DeviceResult::RequestFailed || result == DeviceResult::Cancelled) {
        message += u"\n\n" + WrittenText(written, RequestCount(operation));
    }
    host.SetText(ctl::kStatusText, StatusText(result, channel_));
    host.MessageBox(message, MessageButtons::Ok);
}
