#include "device/device_model.h"

#include "device/wide_text.h"

const char* ModelName(double model) {
    return IsOneLineModel(model) ? "ZEL One" : "ZEL Three";
}

std::u16string DeviceValueText(std::uint32_t value, bool tenths) {
    if (!tenths) {
        return DecimalText(value);
    }
    return DecimalText(value / 10) + u'.' + static_cast<char16_t>(u'0' + value % 10);
}

std::optional<std::uint32_t> ParseDeviceValue(const std::u16string& text, bool tenths,
                                              std::uint32_t max) {
    std::uint64_t value = 0;
    std::size_t pos = 0;
    while (pos < text.size() && text[pos] >= u'0' && text[pos] <= u'9') {
        value = value * 10 + static_cast<unsigned>(text[pos] - u'0');
        if (value > max) {
            return std::nullopt;
        }
        ++pos;
    }
    if (pos == 0) {
        return std::nullopt;
    }
    if (tenths) {
        value *= 10;
        if (pos < text.size() && (text[pos] == u'.' || text[pos] == u',')) {
            if (pos + 2 != text.size() || text[pos + 1] < u'0' || text[pos + 1] > u'9') {
                return std::nullopt;
            }
            value += static_cast<unsigned>(text[pos + 1] - u'0');
            pos += 2;
        }
    }
    if (pos != text.size() || value > max) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}
