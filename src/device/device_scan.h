// Finding meters whose station or line settings are unknown: the probe (one identification read
// at one station) and the sweep of a link over lists of stations and, on a serial link, of port
// configurations, with the times each probe keeps. Used by zelctl scan, the window's search and
// the assignment of stations; each builds its links as it likes through the hooks.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "comm/connection.h"
#include "comm/make_connection.h"
#include "device/device_operations.h"

namespace platform {
class CancelSignal;
}

// A meter that answered a probe correctly.
struct FoundMeter {
    int station = 0;     // the station it answered at
    int portConfig = 0;  // its own port configuration, as it reports it (register 1)
    // Serial links: the port configuration the line had when it answered (a meter may also
    // answer at settings that differ from its own only in parity or stop bits); -1 elsewhere.
    int lineConfig = -1;
    std::uint32_t model = 0;   // the model code (registers 4 and 5)
    std::u16string hwVersion;  // "1.2"
    std::u16string swVersion;

    bool operator==(const FoundMeter&) const = default;
};

// ---- The probe.

// One identification read (holding registers 0 to 11, one request) at `station` over
// `channel`, which it opens when it is closed and leaves open for the next probe (the caller
// closes it). Ok with `found` filled (lineConfig left -1) when the reply is correct; else
// RequestFailed (silence, an exception, a damaged or foreign reply), NoLink (the channel does
// not open; its LastError says why) or Cancelled. Keeps the channel's timing as it is: a
// caller that probes on its own sets ProbeTiming first.
DeviceResult ProbeStation(XCConnection& channel, int station, FoundMeter& found);

// The line frames of a probe: the request (station, function, first register, count, CRC) and
// the reply carrying 12 registers.
inline constexpr int kProbeRequestBytes = 8;
inline constexpr int kProbeReplyBytes = 29;

// The time-out rule. A meter of this class starts its reply within 200 ms of a request's last
// byte (a response time energy analysers on RS-485 commonly state); the wait, which starts once
// the request is handed to the port, also covers the request's and the reply's time on the line
// and 20 ms for a USB adapter's buffering. Beyond a gateway the bus speed is unknown, so its frames
// are timed at the slowest settings a meter uses (9600 bit/s, 11-bit characters), and the
// network and the gateway get 50 ms more. That gives 263 ms at 9600 bit/s with parity or two
// stop bits, 259 ms at 9600 8N1, 242 and 240 ms at 19200 bit/s, 313 ms over a network.
inline constexpr int kMeterTurnaroundMs = 200;
inline constexpr int kAdapterAllowanceMs = 20;
inline constexpr int kGatewayAllowanceMs = 50;

// Milliseconds `characters` characters take on a line with port configuration `portConfig`
// (start bit, 8 data bits, the parity bit when used, the stop bits); the slowest settings, code
// 0, for a code outside 0 to 5.
double LineCharactersMs(double characters, int portConfig);

// The probe's times on a link of `type`: the reply wait (the time-out rule above, or
// `timeoutMs` when above 0) and the silence before each request. On a serial line the silence is
// 3.5 characters at the line's speed (what separates two RTU frames), rounded up to whole
// milliseconds, and `silenceMs` (when 0 or above) can only lengthen it; RTU in TCP or UDP keeps
// the same 3.5 characters at the slowest settings unless `silenceMs` replaces them; Modbus TCP
// keeps none.
ExchangeTiming ProbeTiming(ConnectionType type, int portConfig, int timeoutMs = 0,
                           int silenceMs = -1);

// ---- The sweep.

// Stations 1 to 247, the addresses Modbus gives single devices; meters accept 248 to 255 too,
// which a plan may list.
inline constexpr int kLastDefaultScanStation = 247;
std::vector<int> DefaultScanStations();
// Port configurations 0 to 5.
std::vector<int> AllPortConfigs();

struct ScanPlan {
    // The link. On a serial link its portConfig is replaced by each of `portConfigs` in turn.
    LinkDescription link;
    std::vector<int> stations = DefaultScanStations();  // probed in this order
    std::vector<int> portConfigs = AllPortConfigs();    // serial links only, in this order
    int timeoutMs = 0;   // above 0: the reply wait of every probe (see ProbeTiming)
    int silenceMs = -1;  // 0 or above: the silence before every probe (see ProbeTiming)
    bool first = false;  // stop at the first meter found
};

struct ScanProgress {
    int probesDone = 0;
    int probesTotal = 0;
    int station = 0;      // the station just probed
    int portConfig = -1;  // the line's port configuration; -1 on network links
    int metersFound = 0;
};

struct ScanHooks {
    // Called with each channel the sweep builds, before it is opened (a trace, a frame log).
    std::function<void(XCConnection&)> prepare;
    // Called after every probe.
    std::function<void(const ScanProgress&)> progress;
    // Called with each meter as it is found, before the sweep goes on.
    std::function<void(const FoundMeter&)> found;
    // Attached to every channel: triggered, it ends the probe under way at once and the sweep
    // with it. Not owned; it is not reset here.
    const platform::CancelSignal* cancel = nullptr;
};

enum class ScanEnd {
    Swept,           // every probe of the plan was made
    StoppedAtFirst,  // `first`, and a meter was found
    Cancelled,       // the cancel signal, or the channel's stop signal, ended it
    NoLink,          // a channel could not be built or opened
};

struct ScanOutcome {
    ScanEnd end = ScanEnd::Swept;
    // Each meter once, in the order found. A meter answering at several line settings (parity
    // or stop bits it does not check) is listed at the first.
    std::vector<FoundMeter> meters;
    int probes = 0;         // identification reads sent or started
    std::string linkError;  // with NoLink: why
};

// Sweeps the link of `plan`: on a serial link each port configuration in turn (the line set up
// once for it) with every station; on a network link every station. Each probe keeps
// ProbeTiming. Meters found before a cancel or a lost link stay in the outcome. Every channel
// is closed when it returns.
ScanOutcome ScanLink(const ScanPlan& plan, const ScanHooks& hooks = {});

// The most the sweep of `plan` may take by its own times, in milliseconds: per probe the reply
// wait, the silence and the request's time on the line (at the line's settings; none beyond a
// gateway).
double ScanBudgetMs(const ScanPlan& plan);
