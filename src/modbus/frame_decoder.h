// One frame in words, for people reading the traffic: the traffic monitor and zelctl --log show
// exactly this text. Pure frame code: no I/O, no state.
#pragma once

#include <cstdint>
#include <span>
#include <string>

enum class FrameDirection : std::uint8_t {
    Request,  // from the client (this tool) to the device
    Reply,    // from the device back
};

enum class FrameFraming : std::uint8_t {
    Rtu,        // station, function, data, CRC (serial line, RTU in TCP or UDP)
    ModbusTcp,  // MBAP header (transaction, protocol, length), unit, function, data; no CRC
};

// One line that says what `frame` means: who it is for or from, the function by name and code,
// first register and count, the values (a read reply's per register, a write's as written), an
// exception with its standard name, whether the CRC is good (RTU) and the transaction
// identifier (Modbus TCP). Bytes that do not make a whole frame say so ("station 1: read
// holding registers (3), 3 of 29 bytes, incomplete"; "1 byte, incomplete"), and bytes behind a
// whole frame are counted. Never fails: any bytes give some honest text.
//
// For a reply, `request` may hold the frame it answers (same framing, as sent); its register
// numbers then label a read reply's values, and a reply that does not fit it (another station,
// transaction, function, first register or count) says so. Functions 3, 4, 6 and 16 are decoded
// in full; other functions are named where the standard names them, their data shown in hex.
//
// Examples:
//   "station 1: read holding registers (3) from 0, count 12; CRC good"
//   "station 1: read holding registers (3) values 0=1 1=263; CRC good"
//   "station 1: write multiple registers (16) from 12, count 1, values 12=2; CRC bad (27 5D
//    expected)"
//   "transaction 7, unit 1: read input registers (4) exception 2 (ILLEGAL DATA ADDRESS)"
std::string DecodeFrame(std::span<const std::uint8_t> frame, FrameDirection direction,
                        FrameFraming framing, std::span<const std::uint8_t> request = {});

// The standard name of Modbus function `code` ("read holding registers"), or an empty string
// for a code the standard does not name.
const char* ModbusFunctionName(int code);

// The bytes as a protocol analyser shows them: "01 03 00 00 00 0C 45 CF".
std::string FrameHex(std::span<const std::uint8_t> bytes);
