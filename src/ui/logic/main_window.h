// The main window: the connection settings and the channel built from them, the device
// display, and the commands that open the editing dialogs and the About box.
#pragma once

#include <memory>
#include <string>

#include "comm/connection.h"
#include "comm/make_connection.h"
#include "config/settings.h"
#include "config/xml_document.h"
#include "device/device_info.h"
#include "device/device_operations.h"
#include "ui/logic/dialog_host.h"
#include "ui/logic/traffic_monitor.h"

class CZELDlg : public DialogHandler {
public:
    // The refresh timer's id; nothing reacts to its ticks.
    static constexpr int kRefreshTimerId = 1;

    // Loads the settings from default.xcfg in the working folder (writing the file back with
    // its defaults filled in), the window icon the settings name and the measure texts of the
    // string table in force. No channel yet.
    explicit CZELDlg(Toolkit& toolkit);

    // Runs the window until the close box or Escape ends it. Nothing is saved then.
    DialogResult DoModal();

    void OnInitDialog(DialogHost& host) override;
    void OnCommand(DialogHost& host, int id) override;
    void OnSelectionChanged(DialogHost& host, int id) override;
    void OnTextChanged(DialogHost& host, int id) override;
    void OnSize(DialogHost& host) override;
    void OnSysCommand(DialogHost& host, int command) override;
    // Enter in a field: Update, as the button does.
    void OnOk(DialogHost& host) override;
    // The COM list, as it opens, tells where each port leads and which are there right now.
    void OnDropDown(DialogHost& host, int id) override;

    // Puts the settings into the connection controls, ends the initialising state, enables
    // the controls of the chosen link and builds the first channel.
    void FillConnectionControls(DialogHost& host);
    // Enables the COM port controls for a serial link, the address and socket controls for
    // every other link (and nothing selected counts as not serial).
    void UpdateConnectionControls(DialogHost& host);
    // Drops the channel and builds a new one from the controls. On success the settings are
    // taken from the controls and stored in default.xcfg; without a channel the status line
    // shows text 3 and why (no link type, or no port configuration for a serial link), the
    // display is cleared and the editing buttons are disabled, and nothing is stored.
    void ApplyConnection(DialogHost& host);
    // A new, closed channel for the chosen link, or nullptr when no link type is chosen or a
    // serial link has no valid port configuration. Network links take address and port from
    // their fields as they stand.
    std::unique_ptr<XCConnection> CreateChannel(const DialogHost& host) const;
    // Reads the device at the settings' station through the channel, cancellable by the user,
    // and shows the result: the filled display with the editing buttons enabled; or text 3 / 4
    // with the reason the channel gives, or text 100 after a cancel, with the display cleared;
    // or, for a station the device reports outside 1 to 255, text 34 in a message box with
    // everything else left as it was.
    void RefreshDevice(DialogHost& host);
    // "-" in every display field (the III ratio stays empty); nothing else changes.
    void ClearDeviceDisplay(DialogHost& host);

protected:
    // State that no control shows, for a subclass that watches the window.
    const ConnectionSettings& Settings() const { return settings; }
    XCConnection* Channel() const { return channel.get(); }
    bool IsModified() const { return modified; }

private:
    void OnUpdate(DialogHost& host);
    void OnRs485Parameters(DialogHost& host);
    void OnElectricalParameters(DialogHost& host);
    void OnAbout();
    // Save and apply a whole configuration: each reads the meter first, as Update does.
    void OnSaveConfiguration(DialogHost& host);
    void OnApplyConfiguration(DialogHost& host);
    // Update's work (the link applied when it was changed, then the read); true when the meter
    // was read and is shown.
    bool ReadForCommand(DialogHost& host);
    // The meter has taken a new station and port configuration: the connection controls and
    // the channel follow it there (the settings are stored), as after the RS-485 dialog.
    void FollowMeter(DialogHost& host, int station, int portConfig);
    // The link the controls name: the chosen type, the stored COM port and port configuration,
    // the address and socket fields as they stand.
    LinkDescription LinkOfControls(const DialogHost& host) const;
    // A new, closed channel for `link` with the advanced settings stored for its type (reply
    // time-out, silence, the serial adapter's options); nullptr when none can be built.
    std::unique_ptr<XCConnection> BuildChannel(const LinkDescription& link) const;
    // The advanced link settings; after OK the channel in use takes them at once.
    void OnAdvanced();
    // Finding a meter; the one the user chooses is read at once.
    void OnFindDevice(DialogHost& host);
    // The connection controls take `link` and `station` as if the user had chosen them (they
    // count as changed), and Update applies them and reads the meter there.
    void AdoptMeter(DialogHost& host, const LinkDescription& link, int station);
    // A user's change of a connection control: remembered, and the editing buttons go off
    // until the next successful read with the new settings.
    void MarkModified(DialogHost& host);
    void EnableEditing(DialogHost& host, bool enabled);
    void ShowStateIcon(DialogHost& host, int resource);
    void StartRefreshTimer(DialogHost& host);
    void FillComPortList(DialogHost& host);
    void DecorateComPortList(DialogHost& host);
    void ShowModelDependentPart(DialogHost& host, bool visible);
    void Layout(DialogHost& host);

    Toolkit& toolkit;
    XmlDocument document;
    ConnectionSettings settings;
    std::u16string productName;
    int refreshPeriodMs = 0;
    IconRef windowIcon;
    DeviceInfo deviceInfo;
    std::unique_ptr<XCConnection> channel;
    bool initialising = true;
    bool modified = false;
    int stateIcon = icon::kNotConnected;
    DeviceResult lastRead = DeviceResult::NoLink;  // how the latest RefreshDevice ended
    LinkDescription channelLink;                   // the link of the channel in use
    std::string channelName;                       // that link as the traffic monitor names it
    // Watches the channel, whichever it is at the time, while its window is open.
    TrafficMonitor monitor;
};
