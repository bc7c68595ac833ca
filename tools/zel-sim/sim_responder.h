// Turns one request arriving on a link into the reply to send back: checks the address and the
// CRC as the devices do, asks the device addressed, frames the answer for the link and applies
// the configured fault. No I/O.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "sim_device.h"

struct SimFault {
    enum class Kind {
        None,
        Silent,        // never answers
        Exception,     // answers every request with exception `value`
        BadCrc,        // RTU replies carry a wrong CRC
        WrongStation,  // replies carry the next station number
        Split,         // every reply goes out in two pieces
        BusyOnce,      // Modbus TCP: the first request of a connection gets exception 6
        SilentAfter,   // answers the first `value` requests, then nothing
    };
    Kind kind = Kind::None;
    int value = 0;
};

// Parses "silent", "exception:N" (N 1 to 255), "bad-crc", "wrong-station", "split",
// "busy-once" or "silent-after:K" (K 0 or more). False for anything else.
bool ParseFault(const std::string& text, SimFault& fault);

// Whether a meter with port configuration `portConfig` hears a request: on a pseudo-terminal
// only at its own line settings. An empty filter: every meter hears every request.
using LineFilter = std::function<bool(int portConfig)>;

// Runs after a request changed a meter and before its reply is framed, to keep the change (save
// it). False: the change could not be kept.
using KeepChanges = std::function<bool()>;

class SimResponder {
public:
    // `meters` share one bus: each hears every request (subject to the line filter) and answers
    // only its own station. The fault applies to the bus as a whole. When `keep` fails, every
    // change the request made is undone and the device answers exception 4.
    SimResponder(std::span<SimDevice> meters, SimFault fault, KeepChanges keep = {})
        : meters_(meters), fault_(fault), keep_(std::move(keep)) {}
    SimResponder(SimDevice& device, SimFault fault) : SimResponder(std::span(&device, 1), fault) {}

    // A whole RTU request frame (address, PDU, CRC). Returns the reply in pieces to send one
    // after the other (two with the split fault); none when the bus stays silent: a bad CRC, no
    // meter at that station hears it, a broadcast (station 0: every meter that hears it applies
    // a write) or a silencing fault. Two meters at one station both act, and their replies
    // collide: the master gets a frame with a bad CRC.
    std::vector<Bytes> AnswerRtu(const std::uint8_t* frame, int length,
                                 const LineFilter& hears = {});

    // One whole Modbus TCP message (MBAP header and PDU). `firstOnConnection` is true for the
    // first request of a connection and is cleared here. The unit identifier picks the meter by
    // its station; units 0 and 255 reach the meter itself when the link serves only one. A
    // request that reaches no meter, or two at one station, gets exception 11, as a gateway
    // answers for a device that does not respond.
    std::vector<Bytes> AnswerModbusTcp(const std::uint8_t* message, int length,
                                       bool& firstOnConnection);

private:
    // False when a silencing fault swallows this request.
    bool Answers();
    // The meters at `station` that hear the request.
    std::vector<SimDevice*> Addressed(int station, const LineFilter& hears);
    // Each of `meters` answers the request PDU (or the exception fault answers for it, except
    // to a broadcast, which every meter acts on). When a write changed any of them and cannot
    // be kept, every change is undone and each answer becomes exception 4.
    std::vector<Bytes> Act(const std::vector<SimDevice*>& meters, const std::uint8_t* pdu,
                           int length, bool broadcast = false);
    std::vector<Bytes> Pieces(Bytes reply) const;

    std::span<SimDevice> meters_;
    SimFault fault_;
    KeepChanges keep_;
    int answered_ = 0;
};
