#include "device/wide_text.h"

std::u16string AsciiText(std::string_view ascii) {
    std::u16string wide;
    wide.reserve(ascii.size());
    for (const char c : ascii) {
        wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
    }
    return wide;
}

std::u16string DecimalText(long long value) {
    return AsciiText(std::to_string(value));
}
