// The text catalog that string tables are built from: UTF-8, one entry per line, the text
// number, a tab, then the text with \n, \t, \r and \\ escaped. Blank lines and lines starting
// with '#' are skipped.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Entries by number. On failure returns false and puts "line N: reason" into `error`; a text
// holding a zero byte (where a table's text would end) is refused so. A catalog of more than
// kMaxStringTableTexts texts, or whose texts together are too long for a table's 32-bit
// offsets, is refused with a reason of its own.
bool ParseCatalog(const std::string& content, std::map<std::uint16_t, std::string>& entries,
                  std::string& error);

// One catalog line (without its line end) for a text.
std::string CatalogLine(unsigned number, const std::string& text);

// The string-table file holding `entries` (as ParseCatalog accepts them): count, sorted index,
// check value, texts.
std::vector<std::uint8_t> BuildStringTable(const std::map<std::uint16_t, std::string>& entries);
