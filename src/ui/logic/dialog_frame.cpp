#include "ui/logic/dialog_frame.h"

#include "app/string_table.h"
#include "config/settings.h"
#include "config/utf.h"
#include "layout/control_ids.h"
#include "ui/logic/window_texts.h"

IconRef WindowIconOf(Toolkit& toolkit, const std::u16string& iconFile) {
    const IconRef icon = toolkit.LoadIconFile(WideToUtf8(iconFile));
    return icon.IsValid() ? icon : IconRef::Resource(icon::kApplication);
}

IconRef LoadWindowIcon(Toolkit& toolkit) {
    return WindowIconOf(toolkit, ReadWindowIdentity().iconFile);
}

void ShowEditingFrame(DialogHost& host, const IconRef& windowIcon, unsigned titleText) {
    host.SetWindowIcon(windowIcon);
    host.SetTitle(LoadText(titleText));
    host.SetText(ctl::kOk, LoadText(ui_text::kOk));
    host.SetButtonIcon(ctl::kOk, IconRef::Resource(icon::kOk));
    host.SetText(ctl::kCancel, LoadText(ui_text::kCancel));
    host.SetButtonIcon(ctl::kCancel, IconRef::Resource(icon::kCancel));
}
