// How the windows run a device operation: on the dialog layer's RunBlocking, cancellable by the
// user, with a progress line that shows the time waited against the longest the operation can
// take on its channel.
#pragma once

#include <functional>
#include <string>

#include "comm/connection.h"
#include "ui/logic/dialog_host.h"

// The device operations of the windows, by the requests they send at most.
enum class DeviceOperation {
    Read,                    // ReadDevice: 9 requests on the three-line model, 2 on the other
    WriteRs485,              // WriteRS485Params: 1 request
    WriteElectricalOneLine,  // WriteElectricalParams on the one-line model: 1 request
    WriteElectrical,         // WriteElectricalParams on the three-line model: 12 requests
};

// How many requests `operation` sends when every one succeeds.
int RequestCount(DeviceOperation operation);

// The longest `operation` can take on `channel` as it stands: connecting (10 s on the TCP
// links) and, for each request, the silence kept before it and the whole wait for its reply
// (the channel's timing when it replaces them; otherwise 40 ms and 750 ms + extraTimeout on the
// RTU links, 30 s + extraTimeout on Modbus TCP, where a read's extraTimeout is 1000 ms).
int OperationLimitMs(const XCConnection& channel, DeviceOperation operation);

// The progress line's text after `elapsedMs` of an operation whose limit is `limitMs`:
// text 102 with the seconds, one decimal ("2.5 s of at most 16.1 s"; a limit of a minute or
// more in whole seconds).
std::u16string ProgressText(int elapsedMs, int limitMs);

// Runs `work`, which performs `operation` on `channel` (null when there is none), through
// host.RunBlocking: a cancel signal of its own is attached to the channel for the run, so the
// user's Cancel ends every wait at once, and the progress line counts against
// OperationLimitMs. The channel is left without a cancel signal afterwards.
void RunDeviceOperation(DialogHost& host, XCConnection* channel, DeviceOperation operation,
                        const std::function<void()>& work);

// The same for work whose longest time on `channel` the caller knows (`limitMs`, the sum of
// OperationLimitMs of the operations it runs, say).
void RunChannelOperation(DialogHost& host, XCConnection* channel, int limitMs,
                         const std::function<void()>& work);
