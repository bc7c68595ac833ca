#include "sim_framing.h"

#include "modbus/modbus_crc.h"

std::optional<int> RtuRequestLength(const std::uint8_t* bytes, std::size_t size) {
    if (size < 2) {
        return std::nullopt;
    }
    switch (bytes[1]) {
        case 3:
        case 4:
        case 6:
            return 8;
        case 16:
            if (size < 7) {
                return std::nullopt;
            }
            return 9 + bytes[6];
        default:
            break;
    }
    // Only the bytes so far can end in the CRC; no request is longer than this.
    constexpr std::size_t kLongestOther = 256;
    if (size >= 4 && size <= kLongestOther) {
        const int length = static_cast<int>(size);
        const std::uint16_t crc = ModbusCrc16(bytes, length - 2);
        if (bytes[size - 2] == static_cast<std::uint8_t>(crc) &&
            bytes[size - 1] == static_cast<std::uint8_t>(crc >> 8)) {
            return length;
        }
    }
    return std::nullopt;
}

std::optional<int> ModbusTcpMessageLength(const std::uint8_t* bytes, std::size_t size) {
    if (size < 6) {
        return std::nullopt;
    }
    return 6 + (bytes[4] << 8 | bytes[5]);
}
