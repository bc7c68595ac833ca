#include "ui/logic/advanced_dlg.h"

#include <optional>
#include <string>

#include "app/string_table.h"
#include "comm/connection.h"
#include "device/wide_text.h"
#include "layout/control_ids.h"
#include "layout/tool_control_ids.h"
#include "layout/tool_window_layouts.h"
#include "ui/logic/dialog_frame.h"
#include "ui/logic/tool_texts.h"

namespace {

constexpr int kSerial = static_cast<int>(ConnectionType::Serial);
constexpr int kModbusTcp = static_cast<int>(ConnectionType::ModbusTcp);

// A field as a stored value: empty is unset; otherwise digits within low..high. Anything else,
// however long, is refused rather than cut.
std::optional<int> FieldValue(const std::u16string& text, int low, int high, int unset) {
    if (text.empty()) {
        return unset;
    }
    long long value = 0;
    for (const char16_t c : text) {
        if (c < u'0' || c > u'9') {
            return std::nullopt;
        }
        value = value * 10 + (c - u'0');
        if (value > high) {
            return std::nullopt;
        }
    }
    if (value < low) {
        return std::nullopt;
    }
    return static_cast<int>(value);
}

std::u16string FieldText(int value, bool set) {
    return set ? DecimalText(value) : std::u16string();
}

}  // namespace

AdvancedDlg::AdvancedDlg(Toolkit& toolkit, XmlDocument& document)
    : toolkit_(toolkit), document_(document), windowIcon_(LoadWindowIcon(toolkit)) {}

DialogResult AdvancedDlg::DoModal() {
    return toolkit_.RunModal(dialog_template::kAdvanced, *this);
}

void AdvancedDlg::OnInitDialog(DialogHost& host) {
    ShowEditingFrame(host, windowIcon_, tool_text::kAdvancedTitle);
    host.SetText(ctl::kAdvTimeoutHead, LoadText(tool_text::kReplyTimeoutHead));
    host.SetText(ctl::kAdvSilenceHead, LoadText(tool_text::kSilenceHead));
    host.SetText(ctl::kAdvRs485Mode, LoadText(tool_text::kRs485Mode));
    host.SetText(ctl::kAdvEcho, LoadText(tool_text::kAdapterEcho));
    host.SetText(ctl::kAdvNote, LoadText(tool_text::kAdvancedNote));
    for (int type = 0; type < static_cast<int>(shown_.size()); ++type) {
        shown_[type] = ReadLinkTuning(document_, type);
        host.SetText(ctl::kAdvTimeouts[type],
                     FieldText(shown_[type].replyTimeoutMs, shown_[type].replyTimeoutMs > 0));
        host.SetText(ctl::kAdvSilences[type],
                     FieldText(shown_[type].silenceMs, shown_[type].silenceMs >= 0));
    }
    // Modbus TCP keeps no silence before a request, whatever is stored.
    host.SetText(ctl::kAdvSilences[kModbusTcp], {});
    host.Enable(ctl::kAdvSilences[kModbusTcp], false);
    host.SetCheck(ctl::kAdvRs485Mode, shown_[kSerial].rs485);
    host.SetCheck(ctl::kAdvEcho, shown_[kSerial].echo);
    LayoutAdvancedDialog(host);
}

void AdvancedDlg::OnSize(DialogHost& host) {
    LayoutAdvancedDialog(host);
}

void AdvancedDlg::OnOk(DialogHost& host) {
    std::array<LinkTuning, 4> entered = shown_;
    for (int type = 0; type < static_cast<int>(entered.size()); ++type) {
        const std::optional<int> timeout =
            FieldValue(host.GetText(ctl::kAdvTimeouts[type]), 1, kMaxStoredReplyTimeoutMs, 0);
        if (!timeout) {
            host.MessageBox(LoadText(tool_text::kBadReplyTimeout), MessageButtons::Ok);
            host.SetFocus(ctl::kAdvTimeouts[type]);
            return;
        }
        entered[type].replyTimeoutMs = *timeout;
        if (type == kModbusTcp) {
            continue;  // its field is off: what is stored stays
        }
        const std::optional<int> silence =
            FieldValue(host.GetText(ctl::kAdvSilences[type]), 0, kMaxStoredSilenceMs, -1);
        if (!silence) {
            host.MessageBox(LoadText(tool_text::kBadSilence), MessageButtons::Ok);
            host.SetFocus(ctl::kAdvSilences[type]);
            return;
        }
        entered[type].silenceMs = *silence;
    }
    entered[kSerial].rs485 = host.IsChecked(ctl::kAdvRs485Mode);
    entered[kSerial].echo = host.IsChecked(ctl::kAdvEcho);
    // Only what changed is written, so a file whose settings were never touched stays as it is.
    for (int type = 0; type < static_cast<int>(entered.size()); ++type) {
        if (entered[type] != shown_[type]) {
            StoreLinkTuning(document_, type, entered[type]);
        }
    }
    host.EndDialog(DialogResult::Ok);
}
