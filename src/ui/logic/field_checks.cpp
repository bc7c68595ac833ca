#include "ui/logic/field_checks.h"

#include "app/string_table.h"
#include "device/device_model.h"
#include "device/wide_text.h"
#include "ui/logic/window_texts.h"

std::optional<int> ParseStationField(const std::u16string& text) {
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

std::u16string RangeToolTip(std::uint32_t low, std::uint32_t high) {
    return FormatText(LoadText(ui_text::kRange), {DecimalText(low), DecimalText(high)});
}

std::u16string TenthsRangeToolTip(std::uint32_t low, std::uint32_t high) {
    return FormatText(LoadText(ui_text::kRangeTenths),
                      {DeviceValueText(low, true), DeviceValueText(high, true)});
}
