// Time rules shared by the channels.
#pragma once

#include <cstdint>

namespace platform {
class CancelSignal;
}

// Keeps the line quiet for `ms` milliseconds before a request, so the device sees the gap that
// separates two frames; no wait for 0 or less. False when `cancel` is or becomes triggered.
bool KeepSilent(int ms, const platform::CancelSignal* cancel);

// A wait of `baseMs` + `extraMs` as a deadline length; a negative sum counts as 0.
std::uint32_t ResponseLimit(int baseMs, int extraMs);

// Modbus TCP waits this long beyond extraTimeout; the transaction's own time-out is not used
// there because gateways may hold a request while they poll a slow bus.
inline constexpr int kModbusTcpWaitMs = 30000;

// After SERVER DEVICE BUSY the request goes out again this much later.
inline constexpr int kBusyResendDelayMs = 100;

// Looking a host name up and connecting to it take at most this long together, instead of the
// system's own limits (a name service that does not answer, a host that never completes the
// handshake: minutes).
inline constexpr std::uint32_t kConnectLimitMs = 10000;

// The serial channel reads at most this much at once.
inline constexpr int kSerialScratchSize = 512;

// Raw exchanges have no frame length to go by: a reply has ended once nothing more arrives for
// this long after its last byte (on the serial line, 5 ms plus one byte time; on sockets, one
// polling interval).
inline constexpr int kSerialRawGapMs = 6;
inline constexpr int kSocketRawGapMs = 5;
