// The advanced link settings: for each link type the whole wait for a reply and the silence
// before each request, and for the serial link what its RS-485 adapter needs (the kernel's
// RS-485 mode, an echo of what is sent). An empty field keeps the built-in time. They are kept
// in the settings file as extra elements, which older copies leave alone.
#pragma once

#include <array>

#include "config/settings.h"
#include "config/xml_document.h"
#include "ui/logic/dialog_host.h"

class AdvancedDlg : public DialogHandler {
public:
    // Keeps `document` (the main window's settings document, which it saves) for its life.
    AdvancedDlg(Toolkit& toolkit, XmlDocument& document);

    // Ok when the user confirmed values that are all within their ranges; they are stored by
    // then (each link type whose values changed). Cancel leaves the file as it was.
    DialogResult DoModal();

    void OnInitDialog(DialogHost& host) override;
    void OnOk(DialogHost& host) override;
    void OnSize(DialogHost& host) override;

private:
    Toolkit& toolkit_;
    XmlDocument& document_;
    IconRef windowIcon_;
    std::array<LinkTuning, 4> shown_;  // what the file held when the dialog opened
};
