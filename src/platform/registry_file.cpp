#include "platform/registry.h"

#include <cstdio>
#include <deque>
#include <optional>

#include "platform/atomic_file.h"
#include "platform/files.h"
#include "platform/user_paths.h"

namespace platform {
namespace {

constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";
constexpr std::string_view kRootPrefix = "HKEY_CURRENT_USER\\";

// One value line of a section: "name"=data (or @=data), as the file has it.
struct Entry {
    std::string name;       // UTF-8; empty for the key's default value ("@")
    std::string_view data;  // the text after the '=', read only when the value is asked for
    std::size_t begin = 0;  // where the line starts in the file
    std::size_t end = 0;    // where it ends, before its line break
};

struct Section {
    std::string key;  // the full key as written between the brackets
    std::vector<Entry> entries;
    std::size_t insertAt = 0;      // just past the last line of the section
    bool lineBreakBefore = false;  // the last line has no line break of its own (end of file)
};

// The file as read, kept whole: a change edits its bytes in place, so comments, other keys,
// lines this reader does not understand and deletion sections stay exactly as they stood.
struct Document {
    std::string content;
    std::vector<Section> sections;        // deletion sections ([-...]) are not among them
    std::string lineBreak = "\n";         // "\r\n" when the file's first line ends so
    std::deque<std::string> joinedLines;  // lines that ran on over line breaks, joined
};

char AsciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (AsciiLower(a[i]) != AsciiLower(b[i])) {
            return false;
        }
    }
    return true;
}

// UTF-8 <-> UTF-16 for names and quoted strings; the registry holds UTF-16 and the file UTF-8.
std::string ToUtf8(const std::u16string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::uint32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00u);
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Strict decoding: nothing when the bytes are not well-formed UTF-8 of scalar values.
std::optional<std::u16string> FromUtf8(std::string_view bytes) {
    std::u16string out;
    for (std::size_t i = 0; i < bytes.size();) {
        auto lead = static_cast<unsigned char>(bytes[i++]);
        std::uint32_t c;
        int follow;
        std::uint32_t minimum;
        if (lead < 0x80) {
            out += static_cast<char16_t>(lead);
            continue;
        } else if (lead >= 0xC2 && lead < 0xE0) {
            c = lead & 0x1F, follow = 1, minimum = 0x80;
        } else if (lead >= 0xE0 && lead < 0xF0) {
            c = lead & 0x0F, follow = 2, minimum = 0x800;
        } else if (lead >= 0xF0 && lead < 0xF5) {
            c = lead & 0x07, follow = 3, minimum = 0x10000;
        } else {
            return std::nullopt;
        }
        for (int k = 0; k < follow; ++k) {
            if (i >= bytes.size() || (static_cast<unsigned char>(bytes[i]) & 0xC0) != 0x80) {
                return std::nullopt;
            }
            c = (c << 6) | (static_cast<unsigned char>(bytes[i++]) & 0x3F);
        }
        if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            return std::nullopt;
        }
        if (c >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

std::string Quote(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out + "\"";
}

// Reads a quoted string at the start of `text` (\" and \\ escaped); moves `text` past it.
std::optional<std::string> Unquote(std::string_view& text) {
    if (text.empty() || text.front() != '"') {
        return std::nullopt;
    }
    std::string out;
    for (std::size_t i = 1; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\\' && i + 1 < text.size() && (text[i + 1] == '"' || text[i + 1] == '\\')) {
            out += text[++i];
        } else if (c == '"') {
            text.remove_prefix(i + 1);
            return out;
        } else {
            out += c;
        }
    }
    return std::nullopt;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    c = AsciiLower(c);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

std::optional<std::uint32_t> ParseHexNumber(std::string_view text, std::size_t maxDigits) {
    if (text.empty() || text.size() > maxDigits) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    for (char c : text) {
        int digit = HexDigit(c);
        if (digit < 0) {
            return std::nullopt;
        }
        value = value << 4 | static_cast<std::uint32_t>(digit);
    }
    return value;
}

std::string_view TrimSpaces(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

std::optional<std::vector<std::uint8_t>> ParseHexBytes(std::string_view text) {
    std::vector<std::uint8_t> bytes;
    text = TrimSpaces(text);
    while (!text.empty()) {
        std::size_t comma = text.find(',');
        auto byte = ParseHexNumber(TrimSpaces(text.substr(0, comma)), 2);
        if (!byte) {
            return std::nullopt;
        }
        bytes.push_back(static_cast<std::uint8_t>(*byte));
        if (comma == std::string_view::npos) {
            break;
        }
        text = TrimSpaces(text.substr(comma + 1));
    }
    return bytes;
}

// One value after its "=": "text", dword:, hex:, hex(N):. Nothing for a deletion ("-") or a
// form this file cannot hold.
std::optional<RegistryValue> ParseValue(std::string_view text) {
    text = TrimSpaces(text);
    RegistryValue value;
    if (!text.empty() && text.front() == '"') {
        auto quoted = Unquote(text);
        if (!quoted || !TrimSpaces(text).empty()) {
            return std::nullopt;
        }
        auto wide = FromUtf8(*quoted);
        if (!wide) {
            return std::nullopt;
        }
        value.type = kRegSz;
        value.data = RegistryStringData(*wide);
        return value;
    }
    if (text.starts_with("dword:")) {
        auto number = ParseHexNumber(text.substr(6), 8);
        if (!number) {
            return std::nullopt;
        }
        value.type = kRegDword;
        for (int shift = 0; shift < 32; shift += 8) {
            value.data.push_back(static_cast<std::uint8_t>(*number >> shift));
        }
        return value;
    }
    std::string_view bytes;
    if (text.starts_with("hex:")) {
        value.type = kRegBinary;
        bytes = text.substr(4);
    } else if (text.starts_with("hex(")) {
        std::size_t close = text.find("):");
        auto type = close == std::string_view::npos ? std::nullopt
                                                    : ParseHexNumber(text.substr(4, close - 4), 8);
        if (!type) {
            return std::nullopt;
        }
        value.type = *type;
        bytes = text.substr(close + 2);
    } else {
        return std::nullopt;
    }
    auto data = ParseHexBytes(bytes);
    if (!data) {
        return std::nullopt;
    }
    value.data = std::move(*data);
    return value;
}

// The text of REG_SZ data when the quoted form carries it exactly: one terminating zero at
// the end, no zero or line break before it, well-formed UTF-16.
std::optional<std::string> QuotableString(const RegistryValue& value) {
    const auto& data = value.data;
    if (value.type != kRegSz || data.size() < 2 || data.size() % 2 != 0 ||
        data[data.size() - 2] != 0 || data[data.size() - 1] != 0) {
        return std::nullopt;
    }
    std::u16string text;
    for (std::size_t i = 0; i + 2 < data.size(); i += 2) {
        auto unit = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
        if (unit == 0 || unit == u'\n' || unit == u'\r') {
            return std::nullopt;
        }
        text += unit;
    }
    std::string utf8 = ToUtf8(text);
    auto back = FromUtf8(utf8);
    if (!back || *back != text) {
        return std::nullopt;  // a lone surrogate
    }
    return utf8;
}

std::string HexList(const std::vector<std::uint8_t>& data) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (i > 0) {
            out += ',';
        }
        out += kDigits[data[i] >> 4];
        out += kDigits[data[i] & 0x0F];
    }
    return out;
}

std::string FormatValue(const RegistryValue& value) {
    if (auto text = QuotableString(value)) {
        return Quote(*text);
    }
    if (value.type == kRegDword && value.data.size() == 4) {
        char digits[9];
        std::snprintf(
            digits, sizeof digits, "%08x",
            static_cast<unsigned>(value.data[0] | value.data[1] << 8 | value.data[2] << 16 |
                                  static_cast<std::uint32_t>(value.data[3]) << 24));
        return std::string("dword:") + digits;
    }
    if (value.type == kRegBinary) {
        return "hex:" + HexList(value.data);
    }
    char type[16];
    std::snprintf(type, sizeof type, "%x", static_cast<unsigned>(value.type));
    return std::string("hex(") + type + "):" + HexList(value.data);
}

// Parses the file's lines in one pass, keeping the value lines of the sections of `fullKey`
// only (none when it is empty). A logical line runs on over line breaks while it ends in a
// backslash after a comma or a colon (long hex lists).
void Parse(Document& document, std::string_view fullKey) {
    const std::string_view content = document.content;
    const std::size_t firstBreak = content.find('\n');
    if (firstBreak != std::string_view::npos && firstBreak > 0 && content[firstBreak - 1] == '\r') {
        document.lineBreak = "\r\n";
    }
    auto continues = [](std::string_view text) {
        return text.size() >= 2 && text.back() == '\\' &&
               (text[text.size() - 2] == ',' || text[text.size() - 2] == ':');
    };
    std::size_t offset = content.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    Section* section = nullptr;
    bool wanted = false;
    while (offset < content.size()) {
        const std::size_t begin = offset;
        std::size_t end;
        std::string_view line;
        std::string* joined = nullptr;
        for (;;) {
            std::size_t lineEnd = content.find('\n', offset);
            const bool broken = lineEnd != std::string_view::npos;
            lineEnd = broken ? lineEnd : content.size();
            end = lineEnd > offset && content[lineEnd - 1] == '\r' ? lineEnd - 1 : lineEnd;
            const std::string_view piece = TrimSpaces(content.substr(offset, lineEnd - offset));
            offset = broken ? lineEnd + 1 : lineEnd;
            if (joined != nullptr) {
                *joined += piece;
            }
            const std::string_view sofar = joined != nullptr ? std::string_view(*joined) : piece;
            if (!continues(sofar) || offset >= content.size()) {
                line = continues(sofar) ? sofar.substr(0, sofar.size() - 1) : sofar;
                break;
            }
            if (joined == nullptr) {
                joined = &document.joinedLines.emplace_back(piece);
            }
            joined->pop_back();
        }

        if (line.empty() || line.front() == ';' || line == kHeader) {
            continue;
        }
        if (line.front() == '[') {
            section = nullptr;
            if (line.back() != ']' || line.size() <= 2 || line[1] == '-') {
                continue;
            }
            document.sections.push_back(
                {std::string(line.substr(1, line.size() - 2)), {}, 0, false});
            section = &document.sections.back();
            wanted = !fullKey.empty() && SameName(section->key, fullKey);
        } else if (section == nullptr) {
            continue;
        }
        // Any line of a section, understood or not, keeps new values below it.
        section->insertAt = offset;
        section->lineBreakBefore = offset == end;
        if (line.front() == '[' || !wanted) {
            continue;
        }
        std::string_view rest = line;
        std::string name;
        if (rest.front() == '@') {
            rest.remove_prefix(1);
        } else {
            auto quoted = Unquote(rest);
            if (!quoted) {
                continue;
            }
            name = std::move(*quoted);
        }
        rest = TrimSpaces(rest);
        if (rest.empty() || rest.front() != '=') {
            continue;
        }
        section->entries.push_back({std::move(name), rest.substr(1), begin, end});
    }
}

// NotFound when there is no file yet. A file in UTF-16 (as the registry editor may export it)
// is not read: lines written into it in UTF-8 would spoil it. The value lines of `fullKey` are
// kept (none when it is empty).
RegistryStatus ReadDocument(const std::string& path, Document& document, std::string_view fullKey) {
    switch (ReadRegularFile(path, document.content)) {
        case FileReadStatus::Ok:
            break;
        case FileReadStatus::Missing:
            return RegistryStatus::NotFound;
        default:
            return RegistryStatus::Failed;
    }
    if (document.content.starts_with("\xFF\xFE") || document.content.starts_with("\xFE\xFF")) {
        return RegistryStatus::Failed;
    }
    Parse(document, fullKey);
    return RegistryStatus::Ok;
}

RegistryStatus WriteDocument(const std::string& path, const Document& document) {
    std::size_t slash = path.rfind('/');
    FileWriteResult result = ReplaceFileContents(path, document.content);
    if (result == FileWriteResult::FolderMissing && slash != std::string::npos &&
        MakeFolders(path.substr(0, slash), 0700)) {
        result = ReplaceFileContents(path, document.content);
    }
    return result == FileWriteResult::Ok ? RegistryStatus::Ok : RegistryStatus::Failed;
}

std::string FullKey(const std::u16string& key) {
    return std::string(kRootPrefix) + ToUtf8(key);
}

// The last section of `fullKey`: new values go there. Nullptr when the key has none.
Section* LastSection(Document& document, const std::string& fullKey) {
    Section* last = nullptr;
    for (Section& section : document.sections) {
        if (SameName(section.key, fullKey)) {
            last = &section;
        }
    }
    return last;
}

// The value line in force for `name` under `fullKey`: sections of one key add up, and a later
// line of the same name overrides an earlier one; lines whose data cannot be read (a deletion
// "=-" among them) are passed over. Nullptr when there is none; `value` is set otherwise.
const Entry* ValueInForce(const Document& document, const std::string& fullKey,
                          std::string_view name, RegistryValue* value) {
    const Entry* found = nullptr;
    for (const Section& section : document.sections) {
        if (!SameName(section.key, fullKey)) {
            continue;
        }
        for (const Entry& entry : section.entries) {
            if (!SameName(entry.name, name)) {
                continue;
            }
            if (auto parsed = ParseValue(entry.data)) {
                found = &entry;
                if (value != nullptr) {
                    *value = std::move(*parsed);
                }
            }
        }
    }
    return found;
}

// A key exists when it has a section of its own or one beneath it.
bool KeyExists(const Document& document, const std::string& fullKey) {
    for (const Section& section : document.sections) {
        if (SameName(section.key, fullKey) ||
            (section.key.size() > fullKey.size() && section.key[fullKey.size()] == '\\' &&
             SameName(std::string_view(section.key).substr(0, fullKey.size()), fullKey))) {
            return true;
        }
    }
    return false;
}

// Reads the file for a change; a missing file is an empty registry.
RegistryStatus ReadForChange(const std::string& path, Document& document,
                             std::string_view fullKey) {
    RegistryStatus status = ReadDocument(path, document, fullKey);
    return status == RegistryStatus::NotFound ? RegistryStatus::Ok : status;
}

// Appends a section for `fullKey` holding `lines` (each with its line break) at the end of the
// file, after a blank line; a new file starts with the header.
void AppendSection(Document& document, const std::string& fullKey, const std::string& lines) {
    std::string& content = document.content;
    const std::string& lineBreak = document.lineBreak;
    if (content.empty()) {
        content = std::string(kHeader) + lineBreak + lineBreak;
    } else {
        if (content.back() != '\n') {
            content += lineBreak;
        }
        if (!content.ends_with(lineBreak + lineBreak)) {
            content += lineBreak;
        }
    }
    content += "[" + fullKey + "]" + lineBreak + lines + lineBreak;
}

}  // namespace

std::string UserRegistryPath() {
    return UserConfigDir() + "/user.reg";
}

std::vector<std::uint8_t> RegistryStringData(const std::u16string& text) {
    std::vector<std::uint8_t> data;
    data.reserve(text.size() * 2 + 2);
    for (char16_t unit : text) {
        data.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        data.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    data.push_back(0);
    data.push_back(0);
    return data;
}

RegistryStatus RegistryFile::OpenKey(const std::u16string& key) const {
    Document document;
    RegistryStatus status = ReadDocument(path_, document, {});
    if (status != RegistryStatus::Ok) {
        return status;
    }
    return KeyExists(document, FullKey(key)) ? RegistryStatus::Ok : RegistryStatus::NotFound;
}

RegistryStatus RegistryFile::QueryValue(const std::u16string& key, const std::u16string& name,
                                        RegistryValue& value, std::size_t capacity) const {
    const std::string fullKey = FullKey(key);
    Document document;
    RegistryStatus status = ReadDocument(path_, document, fullKey);
    if (status != RegistryStatus::Ok) {
        return status;
    }
    RegistryValue found;
    if (ValueInForce(document, fullKey, ToUtf8(name), &found) == nullptr) {
        return RegistryStatus::NotFound;
    }
    if (found.data.size() > capacity) {
        return RegistryStatus::TooLarge;
    }
    value = std::move(found);
    return RegistryStatus::Ok;
}

RegistryStatus RegistryFile::CreateKey(const std::u16string& key) const {
    const std::string fullKey = FullKey(key);
    Document document;
    RegistryStatus status = ReadForChange(path_, document, {});
    if (status != RegistryStatus::Ok) {
        return status;
    }
    if (LastSection(document, fullKey) == nullptr) {
        AppendSection(document, fullKey, {});
    }
    return WriteDocument(path_, document);
}

RegistryStatus RegistryFile::SetValue(const std::u16string& key, const std::u16string& name,
                                      const RegistryValue& value) const {
    const std::string fullKey = FullKey(key);
    Document document;
    RegistryStatus status = ReadForChange(path_, document, fullKey);
    if (status != RegistryStatus::Ok) {
        return status;
    }
    const std::string entryName = ToUtf8(name);
    const std::string data = "=" + FormatValue(value);
    std::string& content = document.content;
    if (const Entry* entry = ValueInForce(document, fullKey, entryName, nullptr)) {
        // The name keeps the spelling the file gave it.
        const std::string line =
            (entry->name.empty() ? std::string("@") : Quote(entry->name)) + data;
        content.replace(entry->begin, entry->end - entry->begin, line);
    } else {
        const std::string line = (entryName.empty() ? std::string("@") : Quote(entryName)) + data;
        if (const Section* section = LastSection(document, fullKey)) {
            const std::string& lineBreak = document.lineBreak;
            content.insert(section->insertAt,
                           (section->lineBreakBefore ? lineBreak : std::string()) + line +
                               (section->lineBreakBefore ? std::string() : lineBreak));
        } else {
            AppendSection(document, fullKey, line + document.lineBreak);
        }
    }
    return WriteDocument(path_, document);
}

}  // namespace platform
