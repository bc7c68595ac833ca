// The TCP connection both stream channels keep: the peer's address and port, the socket, and
// how the connection is made, renewed, cleaned before a request and ended.
#pragma once

#include <cstdint>
#include <string>

#include "comm/reply_loop.h"
#include "platform/io_result.h"
#include "platform/sys_error.h"

namespace platform {
class CancelSignal;
}

class StreamLink {
public:
    // Not connected; keeps its own copy of `address` (a dotted IPv4 address or a host name).
    StreamLink(std::string address, int port);
    ~StreamLink();  // closes the connection
    StreamLink(const StreamLink&) = delete;
    StreamLink& operator=(const StreamLink&) = delete;

    bool IsOpen() const;  // the socket is valid

    // Keeps a live connection; otherwise connects a new socket (IPv4), the name looked up first
    // when it is not a dotted address. Returns None, or why not with Reason() in words
    // ("192.168.1.5:502: connection refused") and no socket.
    platform::SysError Open(const platform::CancelSignal* cancel);
    // Ends the connection: shut down for sending, the peer given 5 ms to take note, closed.
    void Close(const platform::CancelSignal* cancel);
    // Why the last connect failed; empty after one that succeeded.
    const std::string& Reason() const { return reason_; }

    // Gets the link ready for a request: connected, with nothing stale waiting. Connects again
    // when there is no peer, or when the peer closed its side while we were away (that shows up
    // as end of input). Also starts the lost-link rule of RenewOnce afresh. Returns None, or why
    // no clean connection could be had.
    platform::SysError ReadyToSend(const platform::CancelSignal* cancel);
    // Sends `length` bytes in one call. Returns how many went out, -1 when the call failed; a
    // failed call connects again, so the next request finds a fresh connection.
    int Send(const std::uint8_t* bytes, int length, const platform::CancelSignal* cancel);
    platform::IoResult Receive(std::uint8_t* into, int capacity, int waitMs,
                               const platform::CancelSignal* cancel);
    // The stream channels' rule for a link lost while waiting for a reply: the request is lost
    // with the connection, and a fresh connection serves the next request. A peer that drops
    // that one too gets no further tries (GiveUp); with no connection to be had, Fail.
    LossAction RenewOnce(const platform::CancelSignal* cancel);
    // True once after each new connection (Modbus TCP then counts its identifiers from 1 again).
    bool TakeNewConnection();

private:
    platform::SysError Reconnect(const platform::CancelSignal* cancel);

    std::string address_;
    int port_;
    int socket_;
    std::string reason_;
    bool renewed_ = false;
    bool newConnection_ = false;
};
