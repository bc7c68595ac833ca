// The one interface through which device operations reach a device, whatever the link.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "modbus/modbus_transaction.h"
#include "platform/cancel_signal.h"
#include "platform/io_result.h"

// Connection type codes; also the "comType" values of the settings file.
enum class ConnectionType : int {
    Serial = 0,
    Udp = 1,
    Tcp = 2,
    ModbusTcp = 3,
};

// An exchange without Modbus framing.
struct XCRawRequest {
    const std::uint8_t* sendData = nullptr;
    int sendLength = 0;
    std::uint8_t* receiveData = nullptr;
    // On entry: must be non-zero or nothing is done. On return: reply bytes stored.
    int receivedLength = 0;
    int sendDelay = 0;
    int responseTimeout = 0;
    int state = 0;  // a TransactionState code
    bool waitResponse = true;
    // Size of receiveData; bytes beyond it are dropped instead of overrunning the caller.
    int receiveCapacity = 0;
};

enum class TraceDirection { Sent, Received };
// Called with every frame or piece of reply that crosses the link (zelctl --trace), on the
// thread of the exchange, as it happens.
using TraceFunction = std::function<void(TraceDirection, const std::uint8_t*, int)>;

class FrameTap;
class FrameFeed;

// Times that replace a link's built-in ones for slow gateways, half-duplex adapters and quick
// probes. Unset values keep the built-in times.
struct ExchangeTiming {
    // Above 0: the whole wait for a reply, in place of the transaction's time-out plus
    // extraTimeout (750 + 1000 ms when reading) on the RTU links and 30 s plus extraTimeout on
    // Modbus TCP.
    int replyTimeoutMs = 0;
    // 0 or above: the quiet time kept before each request on the RTU links, in place of the
    // transaction's 40 ms. Modbus TCP keeps none either way.
    int silenceMs = -1;

    friend bool operator==(const ExchangeTiming&, const ExchangeTiming&) = default;
};

// How an exchange ended as far as the channel is concerned.
enum class ExchangeEnd {
    Running,     // not ended yet
    Judged,      // the transaction judged the reply: its state says how
    TimedOut,    // no complete reply within the time allowed
    LinkLost,    // no link, the request could not be sent, or the link failed while waiting
    Cancelled,   // the cancel signal ended a wait
    EchoFailed,  // the adapter's echo of the request did not come back whole and unchanged
};

class XCConnection {
public:
    XCConnection();
    virtual ~XCConnection();
    virtual bool IsOpen() const = 0;
    virtual void RawExchange(XCRawRequest& request) = 0;
    // One exchange; the outcome is the transaction's state.
    virtual void Transact(XCDeviceTransaction& transaction, bool waitResponse) = 0;
    virtual bool Open() = 0;
    virtual void Close() = 0;
    virtual ConnectionType GetType() const = 0;

    // Why the last Open failed, in words a user can act on ("permission denied: ...");
    // empty after a successful Open.
    const std::string& LastError() const { return lastError; }
    void SetTrace(TraceFunction trace) { traceFunction = std::move(trace); }
    // Hands every frame sent and every reply, whole, to `tap` (see comm/frame_tap.h), named
    // `linkName` ("serial COM3"); nullptr stops it. The channel only copies each frame into the
    // tap, never waits for its reader. The trace and the tap work side by side.
    void SetFrameTap(std::shared_ptr<FrameTap> tap, std::string_view linkName);

    // Attaches `cancel` (not owned; it must outlive the channel or be detached with nullptr).
    // While it is triggered, every wait of the channel ends at once: the silence before a
    // request, the reply wait, the resend delay after SERVER DEVICE BUSY, name look-up and
    // connecting. A cancelled exchange ends Failed (nothing is sent once the signal is up) and
    // closes the link; a cancelled Open fails. Without a signal, or while it is not triggered,
    // every time limit is as it would be.
    void SetCancelSignal(const platform::CancelSignal* cancel) { cancelSignal = cancel; }
    // True when the last Open, Transact or RawExchange was ended by the cancel signal, so that
    // callers can tell a cancel from a time-out.
    bool WasCancelled() const { return cancelled; }

    // Attaches `stop` (not owned, as the cancel signal). It asks the operation using the channel
    // to end between two requests: while it is triggered, a device operation sends no further
    // request and ends as cancelled, yet the exchange under way runs to its end, its reply wait
    // included, so a write that went out is either acknowledged or has timed out. The channel's
    // own waits do not watch it; the cancel signal still ends them at once.
    void SetStopSignal(const platform::CancelSignal* stop) { stopSignal = stop; }
    // True while the stop signal is triggered.
    bool StopRequested() const { return stopSignal != nullptr && stopSignal->IsTriggered(); }

    // What happened when the last Transact did not end Done: no answer within the wait that
    // applied, an exception with its code, a checksum error, an answer from another station, a
    // reply of the wrong size or to another request, a lost link, a cancel. DescribeFailure
    // (modbus/exchange_failure.h) words it. Kind None after a Transact that ended Done.
    const ExchangeFailure& LastFailure() const { return lastFailure; }

    void SetTiming(const ExchangeTiming& newTiming) { timing = newTiming; }
    const ExchangeTiming& Timing() const { return timing; }

    int extraTimeout = 0;  // ms added to every response time-out
    int status = 0;        // Modbus TCP only: 2 while Transact runs, 5 afterwards

protected:
    const platform::CancelSignal* Cancel() const { return cancelSignal; }
    // True while the cancel signal is triggered.
    bool CancelRequested() const { return cancelSignal != nullptr && cancelSignal->IsTriggered(); }

    // Every byte that went out as a request: traced, and one frame for the tap (a reply still
    // gathered for the tap is handed over first).
    void NoteSent(const std::uint8_t* bytes, int count);
    // The reply wait of an exchange whose built-in wait is `baseMs` + extraTimeout, unless the
    // timing replaces it.
    std::uint32_t ReplyLimit(int baseMs) const;
    // The silence before a request whose own send delay is `sendDelayMs`, unless the timing
    // replaces it.
    int SilenceBefore(int sendDelayMs) const {
        return timing.silenceMs >= 0 ? timing.silenceMs : sendDelayMs;
    }

    // Traces the bytes of a piece of reply that came in and gathers them for the tap; returns
    // the piece.
    platform::IoResult TraceReceived(platform::IoResult piece, const std::uint8_t* bytes) {
        return TakeIn(piece, bytes, false);
    }
    // The same for a piece of the adapter's echo of the request.
    platform::IoResult TraceEcho(platform::IoResult piece, const std::uint8_t* bytes) {
        return TakeIn(piece, bytes, true);
    }

    // Every Open, Transact and RawExchange starts here: not cancelled, no failure (yet).
    void BeginExchange() {
        cancelled = false;
        lastFailure = {};
    }
    // Gives `transaction` the state the channel decides on: TimedOut (after waiting `waitMs`),
    // or Failed for a lost link or a cancel; a Judged exchange keeps the state the reply gave
    // it; EchoFailed gives the failure noted with NoteEchoFailure (TimedOut for NoEcho, else
    // Failed). Records LastFailure, hands the tap what it gathered. A cancel closes the link.
    void EndExchange(XCDeviceTransaction& transaction, ExchangeEnd end, std::uint32_t waitMs);
    // The same for a raw request.
    void EndRawExchange(XCRawRequest& request, ExchangeEnd end);
    // Notes that the cancel signal ended an Open.
    void NoteCancelled() { cancelled = true; }
    // Why the echo of the request failed, for an exchange that ends EchoFailed.
    void NoteEchoFailure(ExchangeFailure failure) { echoFailure = failure; }

    std::string lastError;

private:
    platform::IoResult TakeIn(platform::IoResult piece, const std::uint8_t* bytes, bool echo);
    void HandOverToTap();

    TraceFunction traceFunction;
    std::unique_ptr<FrameFeed> frameFeed;
    ExchangeFailure echoFailure;
    const platform::CancelSignal* cancelSignal = nullptr;
    const platform::CancelSignal* stopSignal = nullptr;
    bool cancelled = false;
    ExchangeFailure lastFailure;
    ExchangeTiming timing;
};
