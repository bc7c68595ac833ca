// ASCII texts and decimal numbers as the wide strings the user interface holds. The device's
// values and the program's fixed texts are all ASCII, so no decoding is involved.
#pragma once

#include <string>
#include <string_view>

// Each byte of `ascii` as one UTF-16 unit.
std::u16string AsciiText(std::string_view ascii);

// `value` in signed decimal, as "%lld" writes it.
std::u16string DecimalText(long long value);
