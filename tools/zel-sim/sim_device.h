// The simulated analyser: its settings and the Modbus functions it serves (3 and 4 read, 6 and
// 16 write) over one address space, without any framing or I/O.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "device/device_model.h"
#include "modbus/modbus_exception.h"

using Bytes = std::vector<std::uint8_t>;

// The code a fresh three-line device reports; any code but the one-line model's would do.
inline constexpr std::uint32_t kSimThreeLineModelCode = kOneLineModelCode + 1;

struct SimDeviceState {
    std::uint32_t modelCode = kSimThreeLineModelCode;
    int station = 1;
    int portConfig = 0;
    int hwVersion = 12;   // x 10
    int swVersion = 105;  // x 10
    int workingMode = 0;
    std::array<std::uint16_t, 3> ratio{100, 100, 100};
    // L1 watches measure 1, held in tenths (230.5); the total watches its own code 1.
    std::array<std::uint16_t, 4> measure{1, 2, 3, 1};
    std::array<std::uint32_t, 4> threshold{2305, 50, 400, 15};
    std::array<std::uint16_t, 4> delay{10, 10, 10, 30};
    // Registers the tool reads but never uses (2, 3, 6, 9 to 11, and the measured values B+3 to
    // B+6 of each threshold block), by address; an address not here reads as zero. No write
    // reaches them.
    std::map<int, std::uint16_t> unused;

    bool IsOneLine() const { return IsOneLineModel(modelCode); }
    // What no device can hold: a station outside 1 to 255, or a port configuration outside 0 to
    // 5, which names no line settings. A one-line message naming the value, or empty when the
    // state is sound. Measure codes and working modes outside their lists are held (the tool
    // must cope with such a device); only a write of them is refused.
    std::string OutOfRange() const;
    // Default settings of a fresh device of that model.
    static SimDeviceState ForModel(bool oneLine);
};

enum class PresetResult {
    Set,
    NotOnModel,  // the model has no such register
    OwnSetting,  // 0, 1, 4, 5: the station, port configuration and model are set by name
};

// Sets the register at `address` of `state` to `value` as a device leaving the factory would hold
// it: writable registers and versions (7, 8) alike, and the unused ones. Nothing is checked
// against the lists; `state.OutOfRange()` tells whether the result is sound.
PresetResult PresetRegister(SimDeviceState& state, int address, std::uint16_t value);

class SimDevice {
public:
    explicit SimDevice(const SimDeviceState& initial) : state_(initial) {}

    // Answers one request PDU (function code and data: no address, CRC or header) with the
    // reply PDU: the normal reply, or function | 0x80 and an exception code (1 unknown
    // function, 2 a register outside the model's map or not writable, 3 a malformed request or
    // a value the device refuses). A refused write changes nothing. Function 6 writes one
    // register under the same rules as 16 and echoes the request.
    Bytes AnswerPdu(const std::uint8_t* pdu, int length);

    const SimDeviceState& State() const { return state_; }
    // Counts every accepted write, so the owner knows when to save.
    unsigned Revision() const { return revision_; }

private:
    Bytes Read(std::uint8_t function, const std::uint8_t* pdu, int length) const;
    Bytes Write(const std::uint8_t* pdu, int length);
    Bytes WriteSingle(const std::uint8_t* pdu, int length);
    // Applies `count` values from `data` (two bytes each) at `first` to a copy of the state and
    // keeps the copy when the device accepts it; the exception code otherwise, or 0.
    std::uint8_t Store(int first, int count, const std::uint8_t* data);

    SimDeviceState state_;
    unsigned revision_ = 0;
};

// An exception reply PDU.
Bytes ExceptionPdu(std::uint8_t function, std::uint8_t code);
