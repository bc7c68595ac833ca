// Finding a meter whose station or line settings are unknown: the user names the link (a serial
// port, or a gateway's address and socket, as the main window offers them), the stations and the
// port configurations to try; the sweep of the scan library probes each, with a progress bar, and
// lists the meters that answer. Choosing one hands it to the main window.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "comm/make_connection.h"
#include "config/xml_document.h"
#include "device/device_info.h"
#include "device/device_scan.h"
#include "ui/logic/dialog_host.h"

class FindDeviceDlg : public DialogHandler {
public:
    // Called with every channel the sweep builds, before it is opened, and the name of its link
    // in traffic records (the traffic monitor).
    using Prepare = std::function<void(XCConnection&, const std::string& linkName)>;

    // `start` is the link the main window names (its type, COM port, address and socket), which
    // the dialog offers first; `document` holds the advanced link settings, which the sweep
    // keeps.
    FindDeviceDlg(Toolkit& toolkit, const LinkDescription& start, const XmlDocument& document,
                  Prepare prepare);

    // Ok when the user chose a meter: Chosen() and ChosenLink() tell which and where.
    DialogResult DoModal();
    const FoundMeter& Chosen() const { return chosen_; }
    // The link the chosen meter answered on, its port configuration the meter's own.
    const LinkDescription& ChosenLink() const { return chosenLink_; }

    void OnInitDialog(DialogHost& host) override;
    void OnCommand(DialogHost& host, int id) override;
    void OnSelectionChanged(DialogHost& host, int id) override;
    void OnItemActivated(DialogHost& host, int id, int index) override;
    void OnSize(DialogHost& host) override;
    void OnOk(DialogHost& host) override;

private:
    void EnableLinkControls(DialogHost& host);
    void Search(DialogHost& host);
    void ShowMeter(DialogHost& host, const FoundMeter& meter);

    Toolkit& toolkit_;
    LinkDescription start_;
    const XmlDocument& document_;
    Prepare prepare_;
    IconRef windowIcon_;
    DeviceInfo texts_;  // the port configuration texts
    LinkDescription searched_;
    std::vector<FoundMeter> found_;
    FoundMeter chosen_;
    LinkDescription chosenLink_;
};
