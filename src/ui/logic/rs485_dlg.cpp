#include "ui/logic/rs485_dlg.h"

#include <optional>
#include <string>

#include "app/string_table.h"
#include "config/settings.h"
#include "device/device_operations.h"
#include "device/wide_text.h"
#include "layout/control_ids.h"
#include "layout/window_layouts.h"
#include "ui/logic/dialog_frame.h"
#include "ui/logic/field_checks.h"
#include "ui/logic/operation_progress.h"
#include "ui/logic/value_changes.h"
#include "ui/logic/window_texts.h"

ZELRS485Dlg::ZELRS485Dlg(Toolkit& toolkit, ConnectionSettings& settings, XCConnection* channel)
    : toolkit_(toolkit),
      settings_(settings),
      channel_(channel),
      windowIcon_(LoadWindowIcon(toolkit)) {}

DialogResult ZELRS485Dlg::DoModal() {
    return toolkit_.RunModal(dialog_template::kRs485, *this);
}

void ZELRS485Dlg::OnInitDialog(DialogHost& host) {
    ShowEditingFrame(host, windowIcon_, ui_text::kRs485Title);
    host.SetText(ctl::kDlgPortConfigLabel, LoadText(ui_text::kPortConfig));
    host.ClearItems(ctl::kDlgPortConfig);
    for (std::size_t i = 0; i < info_.portConfigTexts.size(); ++i) {
        host.AddItem(ctl::kDlgPortConfig, info_.portConfigTexts[i], static_cast<std::intptr_t>(i));
    }
    host.SetText(ctl::kDlgStationNumberLabel, LoadText(ui_text::kStationNumber));
    host.SetToolTip(ctl::kDlgStationNumber, RangeToolTip(kLowestStation, kHighestStation));
    LayoutRs485Dialog(host);

    // The read only proves that the device answers at the station the window uses; the
    // dialog shows the window's own values, which are the ones the user compares against.
    DeviceResult result = DeviceResult::NoLink;
    const int station = settings_.stNum;
    RunDeviceOperation(host, channel_, DeviceOperation::Read,
                       [&] { result = ReadDevice(info_, station, channel_); });
    if (result == DeviceResult::Ok || result == DeviceResult::BadStation) {
        host.SetSelection(ctl::kDlgPortConfig, settings_.portConfig);
        host.SetText(ctl::kDlgStationNumber, DecimalText(settings_.stNum));
    }
    host.SetText(ctl::kStatusText, StatusText(result, channel_));
}

void ZELRS485Dlg::OnSize(DialogHost& host) {
    LayoutRs485Dialog(host);
}

void ZELRS485Dlg::OnOk(DialogHost& host) {
    const int newPortConfig = host.Selection(ctl::kDlgPortConfig);
    if (newPortConfig < 0) {
        host.MessageBox(LoadText(ui_text::kNoPortConfig), MessageButtons::Ok);
        host.SetFocus(ctl::kDlgPortConfig);
        return;
    }
    const std::optional<int> newStation = ParseStationField(host.GetText(ctl::kDlgStationNumber));
    if (!newStation) {
        host.MessageBox(LoadText(ui_text::kStationOutOfRange), MessageButtons::Ok);
        host.SetFocus(ctl::kDlgStationNumber);
        return;
    }
    if (newPortConfig == settings_.portConfig && *newStation == settings_.stNum) {
        host.EndDialog(DialogResult::Ok);
        return;
    }
    const std::vector<std::u16string> changes =
        Rs485Changes(info_, settings_.portConfig, settings_.stNum, newPortConfig, *newStation);
    if (host.MessageBox(ConfirmationText(changes), MessageButtons::OkCancel) != DialogResult::Ok) {
        return;
    }

    // Addressed to the station the device answers at now; the record changes only once the
    // device has confirmed, so a failed write leaves the window's connection as it was.
    DeviceResult result = DeviceResult::NoLink;
    WriteLog written;
    const int oldStation = settings_.stNum;
    RunDeviceOperation(host, channel_, DeviceOperation::WriteRs485, [&] {
        result = WriteRS485Params(oldStation, channel_, *newStation, newPortConfig, &written);
    });
    if (result == DeviceResult::Ok) {
        settings_.portConfig = newPortConfig;
        settings_.stNum = *newStation;
        host.EndDialog(DialogResult::Ok);
        return;
    }
    std::u16string message = StatusText(result, channel_);
    if (result == DeviceResult::RequestFailed || result == DeviceResult::Cancelled) {
        message += u"\n\n" + WrittenText(written, RequestCount(DeviceOperation::WriteRs485));
    }
    host.SetText(ctl::kStatusText, StatusText(result, channel_));
    host.MessageBox(message, MessageButtons::Ok);
}
