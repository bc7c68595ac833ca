#include "app/string_table.h"

#include "config/utf.h"
#include "modbus/modbus_crc.h"

namespace {

std::uint16_t BigEndian16(const std::uint8_t* bytes) {
    return static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1]);
}

std::uint32_t BigEndian32(const std::uint8_t* bytes) {
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
           (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
}

}  // namespace

XCStringTableFile::~XCStringTableFile() {
    Close();
}

void XCStringTableFile::Close() {
    file_.Close();
    index_.clear();
}

bool XCStringTableFile::Open(const std::string& fileName) {
    Close();
    lastOpenStatus_ = file_.Open(fileName);
    if (lastOpenStatus_ != platform::FileReadStatus::Ok) {
        return false;
    }
    std::uint8_t countBytes[2];
    if (!file_.ReadAt(0, countBytes, 2)) {
        file_.Close();
        return false;
    }
    std::size_t count = BigEndian16(countBytes);
    if (count == 0) {
        file_.Close();
        return true;
    }
    // The index and its check value in one read; at most 512 KiB.
    std::vector<std::uint8_t> bytes(2 + 8 * count + 2);
    bytes[0] = countBytes[0];
    bytes[1] = countBytes[1];
    if (!file_.ReadAt(2, bytes.data() + 2, bytes.size() - 2)) {
        file_.Close();
        return false;
    }
    int checked = static_cast<int>(2 + 8 * count);
    std::uint16_t crc = ModbusCrc16(bytes.data(), checked);
    if (bytes[checked] != (crc & 0xFF) || bytes[checked + 1] != (crc >> 8)) {
        file_.Close();
        return false;
    }
    index_.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* entry = bytes.data() + 2 + 8 * i;
        index_[i] = {BigEndian16(entry), BigEndian16(entry + 6), BigEndian32(entry + 2)};
    }
    return true;
}

std::u16string& XCStringTableFile::GetString(unsigned number, std::u16string& text) const {
    if (!file_.IsOpen()) {
        return text;
    }
    // Binary search over the index as written: a file with duplicate or unsorted numbers
    // finds what this exact search finds.
    long low = 0;
    long high = static_cast<long>(index_.size()) - 1;
    const IndexEntry* match = nullptr;
    while (low <= high) {
        long middle = (low + high) / 2;
        unsigned current = index_[static_cast<std::size_t>(middle)].number;
        if (current > number) {
            high = middle - 1;
        } else if (current < number) {
            low = middle + 1;
        } else {
            match = &index_[static_cast<std::size_t>(middle)];
            break;
        }
    }
    if (match == nullptr) {
        return text;
    }
    std::vector<std::uint8_t> buffer(std::size_t{match->length} + 2);
    if (!file_.ReadAt(match->offset, buffer.data(), match->length)) {
        return text;
    }
    buffer[match->length] = 0;
    text = Utf8ToWide(reinterpret_cast<const char*>(buffer.data()));
    return text;
}

XCStringTableFile& StringTable() {
    static XCStringTableFile table;
    return table;
}

std::u16string LoadText(unsigned number) {
    std::u16string text;
    return StringTable().GetString(number, text);
}
