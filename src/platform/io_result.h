// What one read with a time limit brought, on a serial port or a socket.
#pragma once

namespace platform {

enum class IoStatus {
    Data,       // `count` bytes (on a datagram socket one datagram, which may be empty)
    TimedOut,   // nothing arrived in time
    Closed,     // the device hung up, or the stream's peer closed the connection
    Failed,     // no port or socket to read, or the read failed
    Cancelled,  // the cancel signal ended the wait
};

struct IoResult {
    IoStatus status = IoStatus::TimedOut;
    int count = 0;
};

}  // namespace platform
