#include "sim_device.h"

#include "device/device_registers.h"

#include <optional>
#include <string>

namespace {

using device_registers::kDelayOffset;
using device_registers::kIdentificationCount;
using device_registers::kRatio;
using device_registers::kThresholdBase;
using device_registers::kThresholdBlockCount;
using device_registers::kWorkingMode;
// Modbus limits on the registers one request may carry.
constexpr int kMaxReadCount = 125;
constexpr int kMaxWriteCount = 123;

std::uint16_t High(std::uint32_t value) {
    return static_cast<std::uint16_t>(value >> 16);
}
std::uint16_t Low(std::uint32_t value) {
    return static_cast<std::uint16_t>(value);
}

// Line index of the threshold block holding `address`, or -1; sets `offset` within the block.
int ThresholdLine(int address, int& offset) {
    for (int i = 0; i < 4; ++i) {
        if (address >= kThresholdBase[i] && address < kThresholdBase[i] + kThresholdBlockCount) {
            offset = address - kThresholdBase[i];
            return i;
        }
    }
    return -1;
}

int RatioLine(int address) {
    for (int i = 0; i < 3; ++i) {
        if (address == kRatio[i]) {
            return i;
        }
    }
    return -1;
}

std::uint16_t Unused(const SimDeviceState& s, int address) {
    const auto found = s.unused.find(address);
    return found == s.unused.end() ? 0 : found->second;
}

// Whether `address` is one of the registers the tool reads but never uses, on this model.
bool IsUnused(const SimDeviceState& s, int address) {
    if (address == 2 || address == 3 || address == 6 ||
        (address >= 9 && address < kIdentificationCount)) {
        return true;
    }
    int offset = 0;
    return !s.IsOneLine() && ThresholdLine(address, offset) >= 0 && offset > 2 &&
           offset < kDelayOffset;
}

// The value of `address` on this model, or nothing when the model has no such register.
std::optional<std::uint16_t> ReadRegister(const SimDeviceState& s, int address) {
    switch (address) {
        case 0:
            return static_cast<std::uint16_t>(s.station);
        case 1:
            return static_cast<std::uint16_t>(s.portConfig);
        case 4:
            return High(s.modelCode);
        case 5:
            return Low(s.modelCode);
        case 7:
            return static_cast<std::uint16_t>(s.hwVersion);
        case 8:
            return static_cast<std::uint16_t>(s.swVersion);
        default:
            break;
    }
    if (IsUnused(s, address)) {
        return Unused(s, address);
    }
    if (address == kRatio[0]) {
        return s.ratio[0];
    }
    if (s.IsOneLine()) {
        return std::nullopt;
    }
    if (address == kWorkingMode) {
        return static_cast<std::uint16_t>(s.workingMode);
    }
    if (int line = RatioLine(address); line >= 0) {
        return s.ratio[line];
    }
    int offset = 0;
    const int line = ThresholdLine(address, offset);
    if (line < 0) {
        return std::nullopt;
    }
    switch (offset) {
        case 0:
            return s.measure[line];
        case 1:
            return High(s.threshold[line]);
        case 2:
            return Low(s.threshold[line]);
        case kDelayOffset:
            return s.delay[line];
        default:
            return Unused(s, address);  // measured values
    }
}

// Stores `value` at `address` in `s`; false when the model has no such writable register.
bool WriteRegister(SimDeviceState& s, int address, std::uint16_t value) {
    if (address == 0) {
        s.station = value;
        return true;
    }
    if (address == 1) {
        s.portConfig = value;
        return true;
    }
    if (address == kRatio[0]) {
        s.ratio[0] = value;
        return true;
    }
    if (s.IsOneLine()) {
        return false;
    }
    if (address == kWorkingMode) {
        s.workingMode = value;
        return true;
    }
    if (int line = RatioLine(address); line >= 0) {
        s.ratio[line] = value;
        return true;
    }
    int offset = 0;
    const int line = ThresholdLine(address, offset);
    if (line < 0) {
        return false;
    }
    switch (offset) {
        case 0:
            s.measure[line] = value;
            return true;
        case 1:
            s.threshold[line] = (static_cast<std::uint32_t>(value) << 16) | Low(s.threshold[line]);
            return true;
        case 2:
            s.threshold[line] = (s.threshold[line] & 0xFFFF0000u) | value;
            return true;
        case kDelayOffset:
            s.delay[line] = value;
            return true;
        default:
            return false;
    }
}

// What the device refuses to keep from a write, whichever registers carried it.
bool Plausible(const SimDeviceState& s) {
    if (!s.OutOfRange().empty()) {
        return false;
    }
    if (s.IsOneLine()) {
        return true;
    }
    if (!IsWorkingMode(s.workingMode)) {
        return false;
    }
    for (int i = 0; i < kThresholdLineCount; ++i) {
        if (!IsMeasureCode(i, s.measure[i])) {
            return false;
        }
    }
    return true;
}

int Word(const std::uint8_t* bytes) {
    return bytes[0] << 8 | bytes[1];
}

}  // namespace

std::string SimDeviceState::OutOfRange() const {
    if (station < 1 || station > 255) {
        return "station " + std::to_string(station) + " outside 1 to 255";
    }
    if (portConfig < 0 || portConfig > 5) {
        return "portConfig " + std::to_string(portConfig) + " outside 0 to 5";
    }
    return {};
}

PresetResult PresetRegister(SimDeviceState& state, int address, std::uint16_t value) {
    switch (address) {
        case 0:
        case 1:
        case 4:
        case 5:
            return PresetResult::OwnSetting;
        case 7:
            state.hwVersion = value;
            return PresetResult::Set;
        case 8:
            state.swVersion = value;
            return PresetResult::Set;
        default:
            break;
    }
    if (IsUnused(state, address)) {
        state.unused[address] = value;
        return PresetResult::Set;
    }
    return WriteRegister(state, address, value) ? PresetResult::Set : PresetResult::NotOnModel;
}

SimDeviceState SimDeviceState::ForModel(bool oneLine) {
    SimDeviceState state;
    if (oneLine) {
        state.modelCode = kOneLineModelCode;
        state.hwVersion = 10;
        state.swVersion = 101;
    }
    return state;
}

Bytes ExceptionPdu(std::uint8_t function, std::uint8_t code) {
    return {static_cast<std::uint8_t>(function | 0x80), code};
}

Bytes SimDevice::AnswerPdu(const std::uint8_t* pdu, int length) {
    if (length < 1) {
        return {};
    }
    const std::uint8_t function = pdu[0];
    switch (function) {
        case 3:
        case 4:
            return Read(function, pdu, length);
        case 6:
            return WriteSingle(pdu, length);
        case 16:
            return Write(pdu, length);
        default:
            return ExceptionPdu(function, kExceptionIllegalFunction);
    }
}

Bytes SimDevice::Read(std::uint8_t function, const std::uint8_t* pdu, int length) const {
    if (length != 5) {
        return ExceptionPdu(function, kExceptionIllegalDataValue);
    }
    const int first = Word(pdu + 1);
    const int count = Word(pdu + 3);
    if (count < 1 || count > kMaxReadCount) {
        return ExceptionPdu(function, kExceptionIllegalDataValue);
    }
    Bytes reply = {function, static_cast<std::uint8_t>(2 * count)};
    for (int address = first; address < first + count; ++address) {
        const auto value = ReadRegister(state_, address);
        if (!value) {
            return ExceptionPdu(function, kExceptionIllegalDataAddress);
        }
        reply.push_back(static_cast<std::uint8_t>(*value >> 8));
        reply.push_back(static_cast<std::uint8_t>(*value));
    }
    return reply;
}

Bytes SimDevice::Write(const std::uint8_t* pdu, int length) {
    constexpr std::uint8_t function = 16;
    if (length < 6) {
        return ExceptionPdu(function, kExceptionIllegalDataValue);
    }
    const int first = Word(pdu + 1);
    const int count = Word(pdu + 3);
    const int byteCount = pdu[5];
    if (count < 1 || count > kMaxWriteCount || byteCount != 2 * count || length != 6 + byteCount) {
        return ExceptionPdu(function, kExceptionIllegalDataValue);
    }
    if (const std::uint8_t refused = Store(first, count, pdu + 6); refused != 0) {
        return ExceptionPdu(function, refused);
    }
    return Bytes(pdu, pdu + 5);
}

Bytes SimDevice::WriteSingle(const std::uint8_t* pdu, int length) {
    constexpr std::uint8_t function = 6;
    if (length != 5) {
        return ExceptionPdu(function, kExceptionIllegalDataValue);
    }
    if (const std::uint8_t refused = Store(Word(pdu + 1), 1, pdu + 3); refused != 0) {
        return ExceptionPdu(function, refused);
    }
    return Bytes(pdu, pdu + 5);
}

std::uint8_t SimDevice::Store(int first, int count, const std::uint8_t* data) {
    SimDeviceState staged = state_;
    for (int k = 0; k < count; ++k) {
        const auto value = static_cast<std::uint16_t>(Word(data + 2 * k));
        if (!WriteRegister(staged, first + k, value)) {
            return kExceptionIllegalDataAddress;
        }
    }
    if (!Plausible(staged)) {
        return kExceptionIllegalDataValue;
    }
    state_ = std::move(staged);
    ++revision_;
    return 0;
}
