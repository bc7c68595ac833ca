#include "ui/logic/main_window.h"

#include <climits>
#include <optional>
#include <string>

#include "app/device_texts.h"
#include "app/link_tuning.h"
#include "app/string_table.h"
#include "comm/make_connection.h"
#include "comm/port_config.h"
#include "config/utf.h"
#include "config/wide_integer.h"
#include "device/device_apply.h"
#include "device/device_operations.h"
#include "device/wide_text.h"
#include "layout/control_ids.h"
#include "layout/tool_control_ids.h"
#include "layout/window_layouts.h"
#include "platform/com_port.h"
#include "ui/logic/about_dlg.h"
#include "ui/logic/advanced_dlg.h"
#include "ui/logic/com_port_list.h"
#include "ui/logic/dialog_frame.h"
#include "ui/logic/field_checks.h"
#include "ui/logic/find_device_dlg.h"
#include "ui/logic/main_window_display.h"
#include "ui/logic/operation_progress.h"
#include "ui/logic/pelec_dlg.h"
#include "ui/logic/profile_commands.h"
#include "ui/logic/rs485_dlg.h"
#include "ui/logic/tool_texts.h"
#include "ui/logic/window_texts.h"

namespace {

// The About entry of the window's own menu; a fixed text of the program, not a translation.
constexpr const char16_t* kAboutMenuText = u"&Acerca de ...";
constexpr const char16_t* kVersionSuffix = u" 1.1";

// The connection types in list order; the item data is the ConnectionType code.
constexpr const char16_t* kConnectionTypeNames[] = {u"Serial", u"UDP", u"TCP", u"ModbusTCP"};

// The window's fields are read with room for this many characters.
constexpr std::size_t kFieldReadLength = 127;

// A device's TCP or UDP port.
constexpr std::uint32_t kHighestPort = 65535;

// A number field shows nothing for 0 or less: "not entered".
std::u16string OptionalNumberText(int value) {
    return value > 0 ? DecimalText(value) : std::u16string();
}

int SelectedItemData(const DialogHost& host, int id) {
    const int index = host.Selection(id);
    return index < 0 ? -1 : static_cast<int>(host.ItemData(id, index));
}

// A timer takes its period as unsigned: 0 runs at the shortest period a timer has, and a
// negative period (a huge unsigned one) at the longest.
int TimerPeriod(int periodMs) {
    constexpr int kShortestPeriodMs = 10;
    if (periodMs < 0) {
        return INT_MAX;
    }
    return periodMs < kShortestPeriodMs ? kShortestPeriodMs : periodMs;
}

// "COM" followed by the number in decimal.
std::u16string ComPortName(int number) {
    return u"COM" + DecimalText(number);
}

// What the COM port list shows about one port: the device file it resolves to, and whether
// that device exists right now.
struct ComPortDevice {
    std::u16string path;
    bool present = false;
};

ComPortDevice DescribeComPort(int number) {
    const platform::ResolvedComPort port = platform::ResolveComPort(number);
    return {Utf8ToWide(port.device.c_str()), port.present};
}

}  // namespace

CZELDlg::CZELDlg(Toolkit& toolkitRef)
    : toolkit(toolkitRef), monitor(toolkitRef, [this](const std::shared_ptr<FrameTap>& tap) {
          if (channel) {
              channel->SetFrameTap(tap, channelName);
          }
      }) {
    const LoadedSettings loaded = LoadSettings(document);
    settings = loaded.connection;
    productName = loaded.productName;
    refreshPeriodMs = loaded.refreshPeriodMs;
    windowIcon = WindowIconOf(toolkit, loaded.iconFile);
    FillDeviceTexts(deviceInfo);
}

DialogResult CZELDlg::DoModal() {
    return toolkit.RunModal(dialog_template::kMain, *this);
}

void CZELDlg::OnInitDialog(DialogHost& host) {
    host.AddSystemMenuEntry(kAboutMenuText, ctl::kAboutCommand);
    host.AddSystemMenuEntry(LoadText(tool_text::kFindDeviceMenu), ctl::kFindDeviceCommand,
                            u"Ctrl+F", false);
    host.AddSystemMenuEntry(LoadText(tool_text::kSaveConfigurationMenu),
                            ctl::kSaveConfigurationCommand, u"Ctrl+S", true);
    host.AddSystemMenuEntry(LoadText(tool_text::kApplyConfigurationMenu),
                            ctl::kApplyConfigurationCommand, u"Ctrl+O", false);
    host.AddSystemMenuEntry(LoadText(tool_text::kTrafficMonitorMenu), ctl::kTrafficMonitorCommand,
                            u"Ctrl+T", true);
    host.AddSystemMenuEntry(LoadText(tool_text::kAdvancedMenu), ctl::kAdvancedCommand, u"Ctrl+L",
                            false);
    host.SetWindowIcon(windowIcon);

    host.SetText(ctl::kConnectionGroup, LoadText(ui_text::kConnectionGroup));
    host.SetText(ctl::kComPortLabel, LoadText(ui_text::kComPort));
    host.SetText(ctl::kPortConfigLabel, LoadText(ui_text::kPortConfig));
    host.SetText(ctl::kStationNumberLabel, LoadText(ui_text::kStationNumber));
    ShowStateIcon(host, icon::kNotConnected);

    host.SetText(ctl::kUpdateButton, LoadText(ui_text::kUpdate));
    host.SetText(ctl::kInfoGroup, LoadText(ui_text::kInfoGroup));
    host.SetText(ctl::kHardwareVersionLabel, LoadText(ui_text::kHardwareVersion));
    host.SetText(ctl::kSoftwareVersionLabel, LoadText(ui_text::kSoftwareVersion));
    host.SetText(ctl::kModelLabel, LoadText(ui_text::kModel));
    host.SetText(ctl::kRs485Group, LoadText(ui_text::kRs485Title));
    host.SetText(ctl::kDevicePortConfigLabel, LoadText(ui_text::kPortConfig));
    host.SetText(ctl::kDeviceStationNumberLabel, LoadText(ui_text::kStationNumber));

    const std::u16string editCaption = u"  " + LoadText(ui_text::kEditButton);
    host.SetText(ctl::kRs485Button, editCaption);
    host.SetButtonIcon(ctl::kRs485Button, IconRef::Resource(icon::kEditRs485));
    // The two buttons read alike: each names the dialog it opens.
    host.SetToolTip(ctl::kRs485Button, LoadText(ui_text::kRs485Title));

    host.SetText(ctl::kElectricalGroup, LoadText(ui_text::kElectricalTitle));
    for (std::size_t i = 0; i < ctl::kColumnHeads.size(); ++i) {
        host.SetText(ctl::kColumnHeads[i], AsciiText(kColumnNames[i]));
    }
    const unsigned rowTexts[] = {ui_text::kRatio, ui_text::kMeasure, ui_text::kThreshold,
                                 ui_text::kDelay};
    for (std::size_t i = 0; i < ctl::kValueRowLabels.size(); ++i) {
        host.SetText(ctl::kValueRowLabels[i], LoadText(rowTexts[i]));
    }
    host.SetText(ctl::kWorkingModeLabel, LoadText(ui_text::kWorkingMode));
    host.SetText(ctl::kWorkingModeNote, LoadText(ui_text::kWorkingModeNote));

    host.SetText(ctl::kElectricalButton, editCaption);
    host.SetButtonIcon(ctl::kElectricalButton, IconRef::Resource(icon::kEditElectrical));
    host.SetToolTip(ctl::kElectricalButton, LoadText(ui_text::kElectricalTitle));
    host.SetToolTip(ctl::kStationNumber, RangeToolTip(kLowestStation, kHighestStation));
    host.SetToolTip(ctl::kSocket, RangeToolTip(1, kHighestPort));

    Layout(host);

    ShowStateIcon(host, icon::kNotConnected);
    EnableEditing(host, false);
    ClearDeviceDisplay(host);
    FillConnectionControls(host);

    host.SetTitle(productName + kVersionSuffix);
    StartRefreshTimer(host);
}

void CZELDlg::FillConnectionControls(DialogHost& host) {
    host.ClearItems(ctl::kConnectionType);
    for (std::size_t i = 0; i < std::size(kConnectionTypeNames); ++i) {
        host.AddItem(ctl::kConnectionType, kConnectionTypeNames[i], static_cast<int>(i));
    }
    host.SetSelection(ctl::kConnectionType, settings.comType);

    FillComPortList(host);
    host.SetSelection(ctl::kComPort, -1);
    for (int i = 0; i < host.ItemCount(ctl::kComPort); ++i) {
        if (host.ItemData(ctl::kComPort, i) == settings.port) {
            host.SetSelection(ctl::kComPort, i);
            break;
        }
    }

    host.ClearItems(ctl::kPortConfig);
    for (int i = 0; i < kPortConfigCount; ++i) {
        host.AddItem(ctl::kPortConfig, deviceInfo.portConfigTexts[i], i);
    }
    host.SetSelection(ctl::kPortConfig, settings.portConfig);

    // These writes raise text-change events; the initialising mark keeps them from counting
    // as the user's changes.
    host.SetText(ctl::kStationNumber, OptionalNumberText(settings.stNum));
    host.SetText(ctl::kAddress, settings.ipAddress);
    host.SetText(ctl::kSocket, OptionalNumberText(settings.ipSocket));

    initialising = false;
    UpdateConnectionControls(host);
    ApplyConnection(host);
}

void CZELDlg::FillComPortList(DialogHost& host) {
    host.ClearItems(ctl::kComPort);
    for (int number = 1; number <= platform::kHighestComPort; ++number) {
        host.AddItem(ctl::kComPort, ComPortName(number), number);
    }
}

void CZELDlg::DecorateComPortList(DialogHost& host) {
    for (int index = 0; index < host.ItemCount(ctl::kComPort); ++index) {
        const ComPortDevice device =
            DescribeComPort(static_cast<int>(host.ItemData(ctl::kComPort, index)));
        host.SetItemDecoration(ctl::kComPort, index, device.path, device.present);
    }
}

void CZELDlg::OnDropDown(DialogHost& host, int id) {
    // Adapters come and go: what the list tells is looked up as it opens, not at start.
    if (id == ctl::kComPort) {
        DecorateComPortList(host);
    }
}

void CZELDlg::UpdateConnectionControls(DialogHost& host) {
    const bool serial =
        SelectedItemData(host, ctl::kConnectionType) == static_cast<int>(ConnectionType::Serial);
    for (int id : {ctl::kComPortLabel, ctl::kComPort, ctl::kPortConfigLabel, ctl::kPortConfig}) {
        host.Enable(id, serial);
    }
    for (int id : {ctl::kAddressLabel, ctl::kAddress, ctl::kSocketLabel, ctl::kSocket}) {
        host.Enable(id, !serial);
    }
}

void CZELDlg::ApplyConnection(DialogHost& host) {
    if (channel) {
        channel->Close();
        channel.reset();
    }
    channel = CreateChannel(host);
    if (channel) {
        channelLink = LinkOfControls(host);
        channelName = LinkLabel(channelLink);
        channel->SetFrameTap(monitor.Tap(), channelName);
    }
    if (!channel) {
        // Only a missing link type or a serial link without its line settings builds none.
        const bool typed = host.Selection(ctl::kConnectionType) >= 0;
        host.SetText(ctl::kStatusText, WithReason(LoadText(ui_text::kNoLink),
                                                  LoadText(typed ? ui_text::kNoLinePortConfig
                                                                 : ui_text::kNoLinkType)));
        ClearDeviceDisplay(host);
        EnableEditing(host, false);
        ShowStateIcon(host, icon::kNotConnected);
        return;
    }
    ConnectionSettings fromControls;
    fromControls.comType = SelectedItemData(host, ctl::kConnectionType);
    fromControls.stNum = ParseWideInteger(host.GetText(ctl::kStationNumber));
    fromControls.portConfig = host.Selection(ctl::kPortConfig);
    fromControls.port = SelectedItemData(host, ctl::kComPort);
    fromControls.ipAddress = host.GetText(ctl::kAddress);
    fromControls.ipSocket = ParseWideInteger(host.GetText(ctl::kSocket));
    StoreSettings(document, fromControls, settings);
}

std::unique_ptr<XCConnection> CZELDlg::CreateChannel(const DialogHost& host) const {
    if (host.Selection(ctl::kConnectionType) < 0) {
        return nullptr;
    }
    return BuildChannel(LinkOfControls(host));
}

std::unique_ptr<XCConnection> CZELDlg::BuildChannel(const LinkDescription& link) const {
    const ChannelTuning tuning = StoredChannelTuning(document, link.type);
    LinkDescription tuned = link;
    tuned.adapter = tuning.adapter;
    std::unique_ptr<XCConnection> built = MakeConnection(tuned);
    if (built) {
        built->SetTiming(tuning.timing);
    }
    return built;
}

LinkDescription CZELDlg::LinkOfControls(const DialogHost& host) const {
    LinkDescription link;
    link.type = static_cast<ConnectionType>(SelectedItemData(host, ctl::kConnectionType));
    link.comPort = settings.port;
    link.portConfig = settings.portConfig;
    // Network links take address and socket from their fields as they stand.
    link.host = WideToUtf8(host.GetText(ctl::kAddress).substr(0, kFieldReadLength));
    link.port = ParseWideInteger(host.GetText(ctl::kSocket).substr(0, kFieldReadLength));
    return link;
}

void CZELDlg::OnCommand(DialogHost& host, int id) {
    switch (id) {
        case ctl::kUpdateButton:
            OnUpdate(host);
            break;
        case ctl::kRs485Button:
            OnRs485Parameters(host);
            break;
        case ctl::kElectricalButton:
            OnElectricalParameters(host);
            break;
        default:
            break;
    }
}

void CZELDlg::OnSelectionChanged(DialogHost& host, int id) {
    switch (id) {
        case ctl::kConnectionType:
            settings.comType = SelectedItemData(host, id);
            MarkModified(host);
            UpdateConnectionControls(host);
            break;
        case ctl::kComPort:
            settings.port = SelectedItemData(host, id);
            MarkModified(host);
            break;
        case ctl::kPortConfig:
            settings.portConfig = host.Selection(id);
            MarkModified(host);
            break;
        default:
            break;
    }
}

void CZELDlg::OnTextChanged(DialogHost& host, int id) {
    if (initialising) {
        return;
    }
    switch (id) {
        case ctl::kStationNumber:
            settings.stNum = ParseWideInteger(host.GetText(id));
            MarkModified(host);
            if (settings.stNum > kHighestStation) {
                host.MessageBox(LoadText(ui_text::kStationOutOfRange), MessageButtons::Ok);
                // Raises this handler again, which takes 255 as the station.
                host.SetText(id, DecimalText(kHighestStation));
                host.SetFocus(id);
            }
            break;
        case ctl::kAddress:
            settings.ipAddress = host.GetText(id).substr(0, kMaxAddressLength);
            MarkModified(host);
            break;
        case ctl::kSocket:
            settings.ipSocket = ParseWideInteger(host.GetText(id));
            MarkModified(host);
            break;
        default:
            break;
    }
}

void CZELDlg::OnSize(DialogHost& host) {
    Layout(host);
    if (host.HasControl(ctl::kStatusIcon)) {
        ShowStateIcon(host, stateIcon);
    }
}

void CZELDlg::OnSysCommand(DialogHost& host, int command) {
    // The low four bits of a menu command are the window system's own.
    switch (command & ~0xF) {
        case ctl::kAboutCommand:
            OnAbout();
            break;
        case ctl::kSaveConfigurationCommand:
            OnSaveConfiguration(host);
            break;
        case ctl::kApplyConfigurationCommand:
            OnApplyConfiguration(host);
            break;
        case ctl::kTrafficMonitorCommand:
            monitor.Open(host);
            break;
        case ctl::kAdvancedCommand:
            OnAdvanced();
            break;
        case ctl::kFindDeviceCommand:
            OnFindDevice(host);
            break;
        default:
            break;
    }
}

void CZELDlg::OnOk(DialogHost& host) {
    // Enter in a field reads the device with what was just typed, rather than closing the
    // window and losing it; Escape and the close box still close.
    OnUpdate(host);
}

void CZELDlg::OnUpdate(DialogHost& host) {
    // Station 0 is the broadcast address of an RS-485 bus: a gateway that answers it would let
    // the RS-485 dialog renumber every meter at once. Nothing is sent for a station that is
    // not one.
    if (!ParseStationField(host.GetText(ctl::kStationNumber))) {
        host.MessageBox(LoadText(ui_text::kStationOutOfRange), MessageButtons::Ok);
        host.SetFocus(ctl::kStationNumber);
        return;
    }
    host.SetText(ctl::kStatusText, LoadText(ui_text::kReading));
    if (modified) {
        ApplyConnection(host);
        modified = false;
    }
    RefreshDevice(host);
}

void CZELDlg::RefreshDevice(DialogHost& host) {
    DeviceResult result = DeviceResult::NoLink;
    XCConnection* const link = channel.get();
    const int station = settings.stNum;
    RunDeviceOperation(host, link, DeviceOperation::Read,
                       [&] { result = ReadDevice(deviceInfo, station, link); });
    lastRead = result;

    if (result == DeviceResult::BadStation) {
        host.MessageBox(ResultText(result), MessageButtons::Ok);
        return;
    }
    if (result != DeviceResult::Ok) {
        host.SetText(ctl::kStatusText, StatusText(result, link));
        ClearDeviceDisplay(host);
        EnableEditing(host, false);
        ShowStateIcon(host, icon::kNotConnected);
        return;
    }
    for (const DisplayField& field : DeviceDisplayFields(deviceInfo)) {
        host.SetText(field.id, field.text);
    }
    host.SetText(ctl::kStatusText, {});
    EnableEditing(host, true);
    ShowModelDependentPart(host, !IsOneLineModel(deviceInfo.model));
    Layout(host);
    ShowStateIcon(host, icon::kConnected);
}

void CZELDlg::ClearDeviceDisplay(DialogHost& host) {
    for (const DisplayField& field : EmptyDisplayFields()) {
        host.SetText(field.id, field.text);
    }
}

void CZELDlg::ShowModelDependentPart(DialogHost& host, bool visible) {
    for (int id : kThreeLineOnlyControls) {
        host.Enable(id, visible);
        host.Show(id, visible);
    }
}

void CZELDlg::MarkModified(DialogHost& host) {
    modified = true;
    EnableEditing(host, false);
}

void CZELDlg::EnableEditing(DialogHost& host, bool enabled) {
    host.Enable(ctl::kRs485Button, enabled);
    host.Enable(ctl::kElectricalButton, enabled);
}

void CZELDlg::ShowStateIcon(DialogHost& host, int resource) {
    stateIcon = resource;
    host.SetControlIcon(ctl::kStatusIcon, IconRef::Resource(resource));
}

void CZELDlg::StartRefreshTimer(DialogHost& host) {
    host.StartTimer(kRefreshTimerId, TimerPeriod(refreshPeriodMs));
}

void CZELDlg::Layout(DialogHost& host) {
    LayoutMainWindow(host, IsOneLineModel(deviceInfo.model));
}

// ---- Commands that open another window and wait for it.

void CZELDlg::OnRs485Parameters(DialogHost& host) {
    // The dialog borrows the channel; nothing may touch it meanwhile.
    host.StopTimer(kRefreshTimerId);
    ConnectionSettings lent;
    lent.port = settings.port;
    lent.portConfig = settings.portConfig;
    lent.stNum = settings.stNum;
    ZELRS485Dlg dialog(toolkit, lent, channel.get());
    if (dialog.DoModal() == DialogResult::Ok) {
        ClearDeviceDisplay(host);
        FollowMeter(host, lent.stNum, lent.portConfig);
        RefreshDevice(host);
    }
    StartRefreshTimer(host);
}

void CZELDlg::FollowMeter(DialogHost& host, int station, int portConfig) {
    settings.portConfig = portConfig;
    host.SetSelection(ctl::kPortConfig, portConfig);
    host.SetText(ctl::kStationNumber, DecimalText(station));
    ApplyConnection(host);
}

void CZELDlg::OnElectricalParameters(DialogHost& host) {
    host.StopTimer(kRefreshTimerId);
    ZELPELECDlg dialog(toolkit, settings.stNum, channel.get());
    if (dialog.DoModal() == DialogResult::Ok) {
        ClearDeviceDisplay(host);
        RefreshDevice(host);
    }
    StartRefreshTimer(host);
}

void CZELDlg::OnAbout() {
    CAboutDlg dialog(toolkit);
    dialog.DoModal();
}

void CZELDlg::OnAdvanced() {
    AdvancedDlg dialog(toolkit, document);
    if (dialog.DoModal() != DialogResult::Ok || !channel) {
        return;
    }
    // The channel in use is built again for the same link with the new settings; the
    // connection controls and their modified mark are left as they are.
    channel->Close();
    channel = BuildChannel(channelLink);
    if (channel) {
        channel->SetFrameTap(monitor.Tap(), channelName);
    }
}

// ---- A whole configuration to and from a file.

bool CZELDlg::ReadForCommand(DialogHost& host) {
    lastRead = DeviceResult::NoLink;
    OnUpdate(host);
    return lastRead == DeviceResult::Ok;
}

void CZELDlg::OnSaveConfiguration(DialogHost& host) {
    if (ReadForCommand(host)) {
        SaveProfileToFile(host, deviceInfo);
    }
}

void CZELDlg::OnApplyConfiguration(DialogHost& host) {
    const std::optional<DeviceProfile> profile = LoadProfileFromFile(host);
    if (!profile || !ReadForCommand(host) || !ConfirmProfile(host, *profile, deviceInfo)) {
        return;
    }
    // The write goes to the meter as just read; after new RS-485 settings the sequence wants
    // the channel that reaches the meter at its new address. A serial line takes the new port
    // configuration; a gateway's line is its own, so the channel stays. The window itself
    // follows the meter once the write has returned.
    const DeviceInfo held = deviceInfo;
    const int station = settings.stNum;
    const LinkDescription link = LinkOfControls(host);
    XCConnection* const current = channel.get();
    std::unique_ptr<XCConnection> followed;
    // Cancellable like every device operation, its progress line counted against the writes
    // it makes.
    int requests = 0;
    int limitMs = 0;
    for (const DeviceOperation operation : ProfileWriteOperations(*profile, held)) {
        requests += RequestCount(operation);
        limitMs += current != nullptr ? OperationLimitMs(*current, operation) : 0;
    }
    ApplyReport report;
    RunChannelOperation(host, current, limitMs, [&] {
        report = WriteProfile(*profile, held, station, current,
                              [&](int, int newPortConfig) -> XCConnection* {
                                  if (link.type != ConnectionType::Serial) {
                                      return current;
                                  }
                                  LinkDescription moved = link;
                                  moved.portConfig = newPortConfig;
                                  followed = BuildChannel(moved);
                                  return followed.get();
                              });
    });
    followed.reset();

    ClearDeviceDisplay(host);
    if (report.result == DeviceResult::Cancelled) {
        // The user stopped it: no read follows, and the display holds nothing it cannot vouch
        // for; the message says which writes the meter confirmed.
        host.SetText(ctl::kStatusText, ResultText(report.result));
        EnableEditing(host, false);
        ShowStateIcon(host, icon::kNotConnected);
        ReportApplied(host, report, requests, channel.get(), DeviceResult::Cancelled, {});
        return;
    }
    const bool moved =
        report.outcome == ApplyOutcome::Applied &&
        (held.stationNumber != profile->stationNumber || held.portConfig != profile->portConfig);
    if (moved) {
        FollowMeter(host, profile->stationNumber, profile->portConfig);
    }
    // Read again, so that the window shows what the meter holds now.
    lastRead = DeviceResult::NoLink;
    RefreshDevice(host);
    std::vector<ProfileDifference> stillDiffering;
    if (lastRead == DeviceResult::Ok) {
        stillDiffering = ProfileDifferences(*profile, deviceInfo);
    }
    ReportApplied(host, report, requests, channel.get(), lastRead, stillDiffering);
}

// ---- Finding a meter.

void CZELDlg::OnFindDevice(DialogHost& host) {
    LinkDescription start = LinkOfControls(host);
    if (host.Selection(ctl::kConnectionType) < 0) {
        start.type = ConnectionType::Serial;
    }
    // The sweep's channels hand their frames to the monitor when it is open.
    FindDeviceDlg dialog(toolkit, start, document,
                         [tap = monitor.Tap()](XCConnection& sweep, const std::string& name) {
                             if (tap) {
                                 sweep.SetFrameTap(tap, name);
                             }
                         });
    host.StopTimer(kRefreshTimerId);
    if (dialog.DoModal() == DialogResult::Ok) {
        AdoptMeter(host, dialog.ChosenLink(), dialog.Chosen().station);
    }
    StartRefreshTimer(host);
}

void CZELDlg::AdoptMeter(DialogHost& host, const LinkDescription& link, int station) {
    settings.comType = static_cast<int>(link.type);
    host.SetSelection(ctl::kConnectionType, settings.comType);
    UpdateConnectionControls(host);
    if (link.type == ConnectionType::Serial) {
        settings.port = link.comPort;
        SelectComPort(host, ctl::kComPort, link.comPort);
        settings.portConfig = link.portConfig;
        host.SetSelection(ctl::kPortConfig, link.portConfig);
    } else {
        host.SetText(ctl::kAddress, Utf8ToWide(link.host.c_str()));
        host.SetText(ctl::kSocket, DecimalText(link.port));
    }
    host.SetText(ctl::kStationNumber, DecimalText(station));
    MarkModified(host);
    OnUpdate(host);
}
