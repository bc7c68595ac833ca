#include "ui/logic/find_device_dlg.h"

#include <algorithm>
#include <climits>
#include <optional>
#include <string>
#include <utility>

#include "app/link_tuning.h"
#include "app/string_table.h"
#include "comm/port_config.h"
#include "config/utf.h"
#include "config/wide_integer.h"
#include "device/device_model.h"
#include "device/wide_text.h"
#include "layout/control_ids.h"
#include "layout/tool_control_ids.h"
#include "layout/tool_window_layouts.h"
#include "platform/cancel_signal.h"
#include "ui/logic/com_port_list.h"
#include "ui/logic/dialog_frame.h"
#include "ui/logic/operation_progress.h"
#include "ui/logic/tool_texts.h"
#include "ui/logic/window_texts.h"

namespace {

// The link types in the order of the main window's list; the item data is the type code.
constexpr const char16_t* kLinkTypeNames[] = {u"Serial", u"UDP", u"TCP", u"ModbusTCP"};

constexpr int kDefaultFirstStation = 1;

int SelectedData(const DialogHost& host, int id) {
    const int index = host.Selection(id);
    return index < 0 ? -1 : static_cast<int>(host.ItemData(id, index));
}

// A station field: 1 to 255, digits only; nothing for anything else.
std::optional<int> StationOf(const std::u16string& text) {
    if (text.empty() || text.size() > 3) {
        return std::nullopt;
    }
    const int value = ParseWideInteger(text);
    return IsStationNumber(value) ? std::optional<int>(value) : std::nullopt;
}

}  // namespace

FindDeviceDlg::FindDeviceDlg(Toolkit& toolkit, const LinkDescription& start,
                             const XmlDocument& document, Prepare prepare)
    : toolkit_(toolkit),
      start_(start),
      document_(document),
      prepare_(std::move(prepare)),
      windowIcon_(LoadWindowIcon(toolkit)) {}

DialogResult FindDeviceDlg::DoModal() {
    return toolkit_.RunModal(dialog_template::kFindDevice, *this);
}

void FindDeviceDlg::OnInitDialog(DialogHost& host) {
    ShowEditingFrame(host, windowIcon_, tool_text::kFindTitle);
    host.SetText(ctl::kOk, LoadText(tool_text::kUseMeter));
    host.SetText(ctl::kCancel, LoadText(tool_text::kClose));
    host.SetText(ctl::kFindLinkTypeLabel, LoadText(tool_text::kLinkLabel));
    host.SetText(ctl::kFindComPortLabel, LoadText(ui_text::kComPort));
    host.SetText(ctl::kFindStationsLabel, LoadText(tool_text::kStationsLabel));
    host.SetText(ctl::kFindToLabel, LoadText(tool_text::kStationsTo));
    host.SetText(ctl::kFindConfigsLabel, LoadText(tool_text::kPortConfigsLabel));
    host.SetText(ctl::kFindStart, LoadText(tool_text::kSearch));

    host.ClearItems(ctl::kFindLinkType);
    for (std::size_t i = 0; i < std::size(kLinkTypeNames); ++i) {
        host.AddItem(ctl::kFindLinkType, kLinkTypeNames[i], static_cast<std::intptr_t>(i));
    }
    host.SetSelection(ctl::kFindLinkType, static_cast<int>(start_.type));
    FillComPortList(host, ctl::kFindComPort);
    SelectComPort(host, ctl::kFindComPort, start_.comPort);
    host.SetText(ctl::kFindAddress, Utf8ToWide(start_.host.c_str()));
    host.SetText(ctl::kFindSocket, start_.port > 0 ? DecimalText(start_.port) : u"");
    host.SetText(ctl::kFindFirstStation, DecimalText(kDefaultFirstStation));
    host.SetText(ctl::kFindLastStation, DecimalText(kLastDefaultScanStation));
    for (std::size_t i = 0; i < ctl::kFindConfigs.size(); ++i) {
        host.SetText(ctl::kFindConfigs[i], texts_.portConfigTexts[i]);
        host.SetCheck(ctl::kFindConfigs[i], true);
    }

    host.SetListColumns(ctl::kFindResults,
                        {LoadText(ui_text::kStationNumber), LoadText(ui_text::kPortConfig),
                         LoadText(ui_text::kModel), LoadText(ui_text::kHardwareVersion),
                         LoadText(ui_text::kSoftwareVersion)});
    host.SetProgress(ctl::kFindProgress, 0, 1);
    host.Enable(ctl::kOk, false);
    EnableLinkControls(host);
    LayoutFindDeviceDialog(host);
    host.SetFocus(ctl::kFindStart);
}

void FindDeviceDlg::OnSize(DialogHost& host) {
    LayoutFindDeviceDialog(host);
}

void FindDeviceDlg::EnableLinkControls(DialogHost& host) {
    const bool serial =
        SelectedData(host, ctl::kFindLinkType) == static_cast<int>(ConnectionType::Serial);
    for (int id : {ctl::kFindComPortLabel, ctl::kFindComPort, ctl::kFindConfigsLabel}) {
        host.Enable(id, serial);
    }
    for (int id : ctl::kFindConfigs) {
        host.Enable(id, serial);
    }
    for (int id :
         {ctl::kFindAddressLabel, ctl::kFindAddress, ctl::kFindSocketLabel, ctl::kFindSocket}) {
        host.Enable(id, !serial);
    }
}

void FindDeviceDlg::OnSelectionChanged(DialogHost& host, int id) {
    if (id == ctl::kFindLinkType) {
        EnableLinkControls(host);
    } else if (id == ctl::kFindResults) {
        host.Enable(ctl::kOk, host.Selection(ctl::kFindResults) >= 0);
    }
}

void FindDeviceDlg::OnCommand(DialogHost& host, int id) {
    if (id == ctl::kFindStart) {
        Search(host);
    }
}

void FindDeviceDlg::OnItemActivated(DialogHost& host, int id, int index) {
    if (id == ctl::kFindResults && index >= 0) {
        host.SetSelection(ctl::kFindResults, index);
        OnOk(host);
    }
}

void FindDeviceDlg::OnOk(DialogHost& host) {
    const int row = host.Selection(ctl::kFindResults);
    if (row < 0 || row >= static_cast<int>(found_.size())) {
        return;
    }
    chosen_ = found_[row];
    chosenLink_ = searched_;
    chosenLink_.portConfig = chosen_.portConfig;
    host.EndDialog(DialogResult::Ok);
}

void FindDeviceDlg::ShowMeter(DialogHost& host, const FoundMeter& meter) {
    const std::u16string config = meter.portConfig >= 0 && meter.portConfig < kPortConfigCount
                                      ? texts_.portConfigTexts[meter.portConfig]
                                      : DecimalText(meter.portConfig);
    host.AddListRow(ctl::kFindResults,
                    {DecimalText(meter.station), config, AsciiText(ModelName(meter.model)),
                     meter.hwVersion, meter.swVersion},
                    meter.station);
}

void FindDeviceDlg::Search(DialogHost& host) {
    const std::optional<int> first = StationOf(host.GetText(ctl::kFindFirstStation));
    const std::optional<int> last = StationOf(host.GetText(ctl::kFindLastStation));
    if (!first || !last) {
        host.MessageBox(LoadText(ui_text::kStationOutOfRange), MessageButtons::Ok);
        host.SetFocus(!first ? ctl::kFindFirstStation : ctl::kFindLastStation);
        return;
    }
    ScanPlan plan;
    plan.link.type = static_cast<ConnectionType>(SelectedData(host, ctl::kFindLinkType));
    plan.link.comPort = SelectedData(host, ctl::kFindComPort);
    plan.link.host = WideToUtf8(host.GetText(ctl::kFindAddress));
    plan.link.port = ParseWideInteger(host.GetText(ctl::kFindSocket));
    plan.stations.clear();
    for (int station = std::min(*first, *last); station <= std::max(*first, *last); ++station) {
        plan.stations.push_back(station);
    }
    plan.portConfigs.clear();
    for (std::size_t i = 0; i < ctl::kFindConfigs.size(); ++i) {
        if (host.IsChecked(ctl::kFindConfigs[i])) {
            plan.portConfigs.push_back(static_cast<int>(i));
        }
    }
    if (plan.link.type == ConnectionType::Serial && plan.portConfigs.empty()) {
        host.MessageBox(LoadText(tool_text::kNoPortConfigChosen), MessageButtons::Ok);
        host.SetFocus(ctl::kFindConfigs[0]);
        return;
    }
    // The advanced settings of the link type hold: a longer wait for a slow gateway, the
    // adapter's options.
    const ChannelTuning tuning = StoredChannelTuning(document_, plan.link.type);
    plan.link.adapter = tuning.adapter;
    plan.timeoutMs = tuning.timing.replyTimeoutMs;
    plan.silenceMs = tuning.timing.silenceMs;

    found_.clear();
    host.ClearItems(ctl::kFindResults);
    host.Enable(ctl::kOk, false);
    const int total =
        static_cast<int>(plan.stations.size() *
                         (plan.link.type == ConnectionType::Serial ? plan.portConfigs.size() : 1));
    host.SetProgress(ctl::kFindProgress, 0, total);

    // The sweep runs as a device operation; what it finds is shown as it comes, through tasks
    // that carry copies of it to the window.
    ScanHooks hooks;
    hooks.prepare = [this, name = LinkLabel(plan.link)](XCConnection& channel) {
        if (prepare_) {
            prepare_(channel, name);
        }
    };
    hooks.progress = [this, &host](const ScanProgress& progress) {
        host.PostToWindow([this, &host, progress] {
            host.SetProgress(ctl::kFindProgress, progress.probesDone, progress.probesTotal);
            std::u16string status =
                FormatText(LoadText(tool_text::kProbing), {DecimalText(progress.station)});
            if (progress.portConfig >= 0 && progress.portConfig < kPortConfigCount) {
                status += u" (" + texts_.portConfigTexts[progress.portConfig] + u")";
            }
            status +=
                u", " + DecimalText(progress.probesDone) + u"/" +
                DecimalText(progress.probesTotal) + u"; " +
                FormatText(LoadText(tool_text::kMetersFound), {DecimalText(progress.metersFound)});
            host.SetText(ctl::kStatusText, status);
        });
    };
    hooks.found = [this, &host](const FoundMeter& meter) {
        host.PostToWindow([this, &host, meter] {
            found_.push_back(meter);
            ShowMeter(host, meter);
        });
    };
    // Cancellable as every device operation is: the progress line's Cancel (or Escape) ends
    // the probe under way at once, and the sweep with it; its time counts against the most
    // the sweep may take.
    const platform::CancelSignal cancel;
    hooks.cancel = cancel.Usable() ? &cancel : nullptr;
    BlockingOptions options;
    options.cancel = hooks.cancel;
    options.cancelCaption = LoadText(ui_text::kCancel);
    const int budgetMs = static_cast<int>(std::min<double>(ScanBudgetMs(plan), INT_MAX));
    options.progressText = [budgetMs](int elapsedMs) { return ProgressText(elapsedMs, budgetMs); };
    ScanOutcome outcome;
    host.RunBlocking([&] { outcome = ScanLink(plan, hooks); }, options);

    // The outcome is what counts: the list shows its meters in the order found.
    searched_ = plan.link;
    found_ = outcome.meters;
    host.ClearItems(ctl::kFindResults);
    for (const FoundMeter& meter : found_) {
        ShowMeter(host, meter);
    }
    const std::u16string count = DecimalText(static_cast<long long>(found_.size()));
    switch (outcome.end) {
        case ScanEnd::NoLink:
            host.SetText(ctl::kStatusText, WithReason(LoadText(ui_text::kNoLink),
                                                      Utf8ToWide(outcome.linkError.c_str())));
            break;
        case ScanEnd::Cancelled:
            host.SetText(ctl::kStatusText,
                         FormatText(LoadText(tool_text::kSearchCancelled), {count}));
            break;
        default:
            host.SetProgress(ctl::kFindProgress, total, total);
            host.SetText(ctl::kStatusText, FormatText(LoadText(tool_text::kSearchDone), {count}));
            break;
    }
    if (!found_.empty()) {
        host.SetSelection(ctl::kFindResults, 0);
        host.Enable(ctl::kOk, true);
        host.SetFocus(ctl::kFindResults);
    }
}
