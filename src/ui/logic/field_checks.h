// The windows' rules for what their number fields take, and the tooltips that tell the user.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The station number as a field shows it: digits only, 1 to 255. Anything else (empty, signs,
// blanks, letters, values of any length beyond the range) gives nothing, so the device never
// gets a number the field did not show.
std::optional<int> ParseStationField(const std::u16string& text);

// A field's tooltip: text 108 with the lowest and highest value it takes ("Allowed values:
// 1 to 255").
std::u16string RangeToolTip(std::uint32_t low, std::uint32_t high);

// The same for a value held in tenths and typed with one decimal: text 109 with the range in
// the field's units ("0.0 to 429496729.5").
std::u16string TenthsRangeToolTip(std::uint32_t low, std::uint32_t high);
