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
#include "ui/logic/window_texts.h"

namespace {

// The station number field as the user sees it: digits only, 1 to 255. Anything else
// (empty, signs, blanks, letters, values of any length beyond the range) is refused, so the
// device never gets a number the field did not show.
std::optional<int> ParseStation(const std::u16string& text) {
    if (text.empty()) {
        return std::nullopt;
    }
    int value = 0;
    for (const char16_t c : text) {
        if (c < u'0' || c > u'9') {
            return std::nullopt;
        }
        value = value * 10 + (c - u'0');
        if (value > kHighestStation) {
            return std::nullopt;
        }
    }
    if (!IsStationNumber(value)) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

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
    LayoutRs485Dialog(host);

    // The read only proves that the device answers at the station the window uses; the
    // dialog shows the window's own values, which are the ones the user compares against.
    DeviceResult result = DeviceResult::NoLink;
    const int station = settings_.stNum;
    host.RunBlocking([&] { result = ReadDevice(info_, station, channel_); });
    if (result == DeviceResult::Ok || result == DeviceResult::BadStation) {
        host.SetSelection(ctl::kDlgPortConfig, settings_.portConfig);
        host.SetText(ctl::kDlgStationNumber, DecimalText(settings_.stNum));
    }
    host.SetText(ctl::kStatusText, ResultText(result));
}

void ZELRS485Dlg::OnOk(DialogHost& host) {
    const int newPortConfig = host.Selection(ctl::kDlgPortConfig);
    if (newPortConfig < 0) {
        host.MessageBox(LoadText(ui_text::kNoPortConfig), MessageButtons::Ok);
        host.SetFocus(ctl::kDlgPortConfig);
        return;
    }
    const std::optional<int> newStation = ParseStation(host.GetText(ctl::kDlgStationNumber));
    if (!newStation) {
        host.MessageBox(LoadText(ui_text::kStationOutOfRange), MessageButtons::Ok);
        host.SetFocus(ctl::kDlgStationNumber);
        return;
    }
    if (newPortConfig == settings_.portConfig && *newStation == settings_.stNum) {
        host.EndDialog(DialogResult::Ok);
        return;
    }
    if (host.MessageBox(LoadText(ui_text::kConfirmWrite), MessageButtons::OkCancel) !=
        DialogResult::Ok) {
        return;
    }

    // Addressed to the station the device answers at now; the record changes only once the
    // device has confirmed, so a failed write leaves the window's connection as it was.
    DeviceResult result = DeviceResult::NoLink;
    const int oldStation = settings_.stNum;
    host.RunBlocking(
        [&] { result = WriteRS485Params(oldStation, channel_, *newStation, newPortConfig); });
    if (result == DeviceResult::Ok) {
        settings_.portConfig = newPortConfig;
        settings_.stNum = *newStation;
        host.EndDialog(DialogResult::Ok);
        return;
    }
    host.MessageBox(ResultText(result), MessageButtons::Ok);
}
