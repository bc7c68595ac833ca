// Why an exchange did not end Done, as a small value the windows and zelctl can put into words
// behind their own "no correct reply" text.
#pragma once

#include <cstdint>
#include <string>

enum class FailureKind : std::uint8_t {
    None,           // the exchange ended Done, or none has run
    NoAnswer,       // no complete reply within `value` ms
    Exception,      // the device answered exception `value`
    ChecksumError,  // the reply's CRC did not match
    OtherStation,   // the reply came from station `value`, not from `expected`
    WrongSize,      // the reply had `value` bytes where `expected` were due
    Mismatch,       // the reply answers another request: function, byte count, register or count
    LinkLost,       // no link, the request could not be sent, or the link failed while waiting
    Cancelled,      // a cancel ended the exchange
    // The serial adapter's echo of the request (where it echoes what is sent):
    NoEcho,        // not whole within `value` ms; `expected` bytes of it came
    EchoMismatch,  // differs from the request at byte `value` (counted from 1)
};

struct ExchangeFailure {
    FailureKind kind = FailureKind::None;
    int value = 0;
    int expected = 0;

    friend bool operator==(const ExchangeFailure&, const ExchangeFailure&) = default;
};

// The failure in a few English words: "no answer within 1750 ms", "exception 6 (SERVER DEVICE
// BUSY)", "checksum error", "answer from station 2 instead of 1", "reply of 11 bytes where 33
// were expected", "reply to another request", "link lost", "cancelled", "no echo of the request
// within 1750 ms (3 bytes came)", "echo of the request differs at byte 2"; empty for None.
std::string DescribeFailure(const ExchangeFailure& failure);
