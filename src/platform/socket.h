// IPv4 sockets as the channels use them: name look-up and connect with a time limit, sends
// that never raise SIGPIPE, receives that wait in poll() for at most the time that remains.
// Every wait also ends at once when a given cancel signal is triggered.
#pragma once

#include <cstdint>
#include <string>

#include "platform/io_result.h"
#include "platform/sys_error.h"

namespace platform {

class CancelSignal;

inline constexpr int kInvalidSocket = -1;

// An IPv4 address and port, both in host byte order.
struct Ipv4Endpoint {
    std::uint32_t address = 0;
    std::uint16_t port = 0;
};

// Parses a dotted IPv4 address ("192.168.1.20"); nothing else is accepted. False on other text.
bool ParseDottedIpv4(const std::string& text, std::uint32_t& address);

// The first IPv4 address of `host`, a dotted address or a host name, waiting at most
// `timeoutMs` for it. A dotted address needs no name service. A name is looked up on a thread
// of its own, which is left to finish by itself when the time runs out or `cancel` is
// triggered first (the system's look-up cannot be interrupted). Returns None, HostNotFound when
// the name does not resolve, TimedOut or Cancelled; `address` is untouched on failure.
SysError ResolveIpv4(const std::string& host, std::uint32_t& address, int timeoutMs,
                     const CancelSignal* cancel = nullptr);

// What looks a name up, blocking, as the system's name service does for ResolveIpv4.
using HostLookup = SysError (*)(const std::string& host, std::uint32_t& address);
// ResolveIpv4 with `lookup` in place of the system's name service (tests give one that hangs).
SysError ResolveIpv4With(HostLookup lookup, const std::string& host, std::uint32_t& address,
                         int timeoutMs, const CancelSignal* cancel = nullptr);

// A new stream socket connected to `peer`, waiting at most `timeoutMs` for the handshake. The
// socket is blocking afterwards. Returns None and sets `fd`, or the reason (Refused,
// Unreachable, TimedOut, Cancelled, ...) with `fd` left kInvalidSocket.
SysError ConnectStream(const Ipv4Endpoint& peer, int& fd, int timeoutMs,
                       const CancelSignal* cancel = nullptr);

// A new datagram socket bound to any local address and a port the system picks, with address
// reuse allowed. Returns None and sets `fd`, or the reason with `fd` left kInvalidSocket.
SysError OpenDatagram(int& fd);

// True while `fd` is a connected stream socket (its peer address can be had).
bool HasPeer(int fd);

// Ends a stream connection politely: shuts down sending, gives the peer up to `lingerMs` to
// answer (nothing is read; `cancel` ends that at once), and closes. `fd` becomes
// kInvalidSocket. Invalid sockets are left alone.
void ShutdownAndClose(int& fd, int lingerMs, const CancelSignal* cancel = nullptr);

// Closes `fd` and makes it kInvalidSocket; invalid sockets are left alone.
void CloseSocket(int& fd);

enum class DrainResult {
    Empty,       // nothing (more) waiting
    PeerClosed,  // the stream's peer has closed its side
    Failed,      // the socket reported an error
};

// Reads and throws away whatever is waiting, without blocking.
DrainResult DiscardWaiting(int fd);

// Sends `length` bytes in one call (one datagram to `peer` with SendTo). Returns the number of
// bytes sent, or -1 on failure with `error` set.
int Send(int fd, const std::uint8_t* data, int length, SysError& error);
int SendTo(int fd, const Ipv4Endpoint& peer, const std::uint8_t* data, int length, SysError& error);

// Waits at most `timeoutMs` for input, then receives up to `capacity` bytes from any sender:
// Data (one datagram on a datagram socket, which may be empty), TimedOut, Closed (the stream's
// peer closed the connection), Failed (no socket, or it reported an error) or Cancelled.
IoResult Receive(int fd, std::uint8_t* data, int capacity, int timeoutMs,
                 const CancelSignal* cancel = nullptr);

}  // namespace platform
