// One look at a station: does a meter answer there? The one place zelctl assign asks it.
#pragma once

#include <string>

#include "comm/connection.h"
#include "device/device_info.h"

enum class ProbeResult {
    Found,      // a meter answered correctly: `info` holds what it reports
    Absent,     // nothing answered (on Modbus TCP: the gateway says no device responded)
    Garbled,    // something answered, but not correctly: a meter is there (or two at once)
    NoLink,     // the link did not open
    Cancelled,  // the channel's cancel signal ended the look
};

// How long a quick look waits for a meter's first reply: a meter at 9600 bit/s answers the
// identification read within a few tens of milliseconds, a gateway adds its own delay. A look
// that misses a meter only costs another look; saying that a station is free is left to a look
// with the full reply wait.
inline constexpr int kQuickProbeReplyMs = 500;

// One identification read at `station` (IdentifyDevice, the probe scan makes too), the channel
// closed afterwards, and its outcome judged. With `quick`, the reply is awaited
// kQuickProbeReplyMs at most; otherwise the channel's own wait applies. The channel's timing is
// restored afterwards. `failure` says, for Garbled and NoLink, what went wrong.
ProbeResult LookAtStation(XCConnection& channel, int station, bool quick, DeviceInfo& info,
                          std::string& failure);
