#include "ui/logic/window_texts.h"

#include <string>

#include "app/string_table.h"
#include "config/utf.h"
#include "modbus/exchange_failure.h"

std::u16string ResultText(DeviceResult result) {
    switch (result) {
        case DeviceResult::Ok:
            return {};
        case DeviceResult::NoLink:
            return LoadText(ui_text::kNoLink);
        case DeviceResult::RequestFailed:
            return LoadText(ui_text::kNoAnswer);
        case DeviceResult::Cancelled:
            return LoadText(ui_text::kCancelled);
        case DeviceResult::BadStation:
            return LoadText(ui_text::kBadDeviceStation);
    }
    return LoadText(ui_text::kNoAnswer);
}

std::u16string StatusText(DeviceResult result, const XCConnection* channel) {
    const std::u16string text = ResultText(result);
    if (channel == nullptr) {
        return text;
    }
    switch (result) {
        case DeviceResult::NoLink:
            return WithReason(text, Utf8ToWide(channel->LastError().c_str()));
        case DeviceResult::RequestFailed:
            return WithReason(text, Utf8ToWide(DescribeFailure(channel->LastFailure()).c_str()));
        default:
            return text;
    }
}

std::u16string WithReason(const std::u16string& text, const std::u16string& reason) {
    if (reason.empty()) {
        return text;
    }
    return text + u" " + FormatText(LoadText(ui_text::kReason), {reason});
}

std::u16string FormatText(const std::u16string& pattern,
                          std::initializer_list<std::u16string> arguments) {
    // One pass over the pattern, so that an argument holding "%2" stays as it is.
    std::u16string text;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char16_t next = i + 1 < pattern.size() ? pattern[i + 1] : u'\0';
        const std::size_t index = static_cast<std::size_t>(next - u'1');
        if (pattern[i] == u'%' && next >= u'1' && next <= u'9' && index < arguments.size()) {
            text += *(arguments.begin() + index);
            ++i;
        } else {
            text += pattern[i];
        }
    }
    return text;
}
