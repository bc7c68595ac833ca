#include "ui/logic/window_texts.h"

#include "app/string_table.h"

std::u16string ResultText(DeviceResult result) {
    switch (result) {
        case DeviceResult::Ok:
            return {};
        case DeviceResult::NoLink:
            return LoadText(ui_text::kNoLink);
        case DeviceResult::RequestFailed:
        case DeviceResult::Cancelled:
            return LoadText(ui_text::kNoAnswer);
        case DeviceResult::BadStation:
            return LoadText(ui_text::kBadDeviceStation);
    }
    return LoadText(ui_text::kNoAnswer);
}
