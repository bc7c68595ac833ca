// The three operations on an analyser. Each opens the channel, runs its requests one after the
// other (every one must end Done, else the operation stops there), closes the channel and
// returns a result code. Writes made before a failing request stay written in the device.
// Each checks the channel's stop signal (XCConnection::SetStopSignal) before it opens the
// channel and before every request: once it is up, the operation sends nothing more and returns
// Cancelled, the request under way having run to its end. The cancel signal ends a wait at once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "comm/connection.h"
#include "device/device_info.h"

// How a device operation ended.
enum class DeviceResult : int {
    Ok = 0,
    NoLink = 1,         // no channel, or it failed to open
    RequestFailed = 2,  // a request did not end Done
    BadStation = 3,     // the device reports a station outside 1 to 255
    Cancelled = 4,      // the channel's cancel signal ended it (the channel is closed)
};

// One write request the device acknowledged: registers firstRegister to
// firstRegister + count - 1 now hold what was sent.
struct WrittenRequest {
    std::uint16_t firstRegister = 0;
    std::uint16_t count = 0;
    bool operator==(const WrittenRequest&) const = default;
};

// The write requests of one operation that the device acknowledged, in the order they went out.
// An operation that stops early (a failing request, a cancel) leaves these written in the
// device, so callers can say what it holds now.
using WriteLog = std::vector<WrittenRequest>;

// "register 12" or "registers 632-634", with what they hold when the register map names it
// ("register 12 (working mode)", "registers 632-634 (L1 threshold measure and value)").
std::string DescribeWrittenRequest(const WrittenRequest& request);

// A read lets each of its requests wait this much beyond the transaction's own time-out.
inline constexpr int kReadExtraTimeoutMs = 1000;

// The requests each operation sends when every one succeeds.
inline constexpr int kReadRequestsThreeLine = 9;  // identification, mode, 3 ratios, 4 blocks
inline constexpr int kReadRequestsOneLine = 2;    // identification, L1 ratio
inline constexpr int kWriteRs485Requests = 1;
inline constexpr int kWriteElectricalRequestsThreeLine = 12;  // mode, 3 ratios, 4 blocks, 4 delays
inline constexpr int kWriteElectricalRequestsOneLine = 1;     // L1 ratio

// Reads identification, RS-485 settings and electrical parameters of the device at `station`
// into `info`: 2 requests for the one-line model, 9 for the three-line model. Sets the
// channel's extraTimeout to 1000 ms. Values read before a failing request stay in `info`;
// fields the model lacks are left untouched. Returns Ok, NoLink (also for a null channel),
// RequestFailed or BadStation (identification already filled); Cancelled when the channel's
// cancel signal ended the open or a request.
DeviceResult ReadDevice(DeviceInfo& info, int station, XCConnection* channel);

// One request: the identification and RS-485 settings (holding registers 0 to 11) of the device
// at `station`, into `info`: model and modelCode, versions, station number and port
// configuration. Opens `channel` only when it is closed, and leaves it open, so that a run of
// such reads sets a serial line up once; the caller closes it. Returns Ok when the reply is
// correct (whatever station number it holds), NoLink (also for a null channel), RequestFailed or
// Cancelled. Uses the channel's timing as it stands.
DeviceResult IdentifyDevice(DeviceInfo& info, int station, XCConnection* channel);

// Writes registers 0 and 1 (new station number, new port configuration code) of the device
// that answers at `station` now, in one request. Returns Ok, NoLink (also for a null channel),
// RequestFailed or Cancelled. Each acknowledged request is appended to `log` when given.
DeviceResult WriteRS485Params(int station, XCConnection* channel, int newStation, int newPortConfig,
                              WriteLog* log = nullptr);

// Writes the electrical parameters: register 50 only for the one-line model (params[0] is its
// code), else 12 requests (working mode, three ratios, four threshold blocks, four delays).
// 16-bit registers take the low 16 bits of their value. Returns Ok, NoLink (also for a null
// channel), RequestFailed or Cancelled. Each acknowledged request is appended to `log` when
// given.
DeviceResult WriteElectricalParams(int station, XCConnection* channel,
                                   const ElectricalParams& params, WriteLog* log = nullptr);
