// SIGINT and SIGTERM while zelctl talks to a meter. The default action would end the process
// wherever it stands: a serial port would keep its exclusive mode (a pseudo-terminal stays
// "busy" for every later open while its other side lives) and a half-written meter would go
// unreported. Instead the signal ends the work through the channel's signals, the operation
// closes its channel as always, zelctl says what it did and exits with 128 + the signal.
#pragma once

#include <string>

#include "comm/connection.h"
#include "device/device_operations.h"

enum class InterruptMode {
    // Reads and scans: the first signal ends the wait under way at once.
    AtOnce,
    // Writes: the first signal lets the request under way run to its end (acknowledged or timed
    // out) and stops before the next, so the meter's state is known request by request; a
    // second signal ends the wait at once.
    AfterRequest,
};

// Installs the handlers for SIGINT and SIGTERM (with SA_RESTART: no other call is cut short).
// Call once, before a channel is opened.
void InstallInterruptHandlers(InterruptMode mode);

// Attaches the stop and cancel signals the handlers trigger to `channel`.
void AttachInterrupts(XCConnection& channel);

// The process-wide stop signal the handlers trigger at the first signal (AfterRequest: end at
// the next request), for work that checks it between steps of its own.
const platform::CancelSignal& InterruptStopSignal();

// The process-wide cancel signal the handlers trigger, for work that takes one directly.
const platform::CancelSignal& InterruptCancelSignal();

// The first of SIGINT and SIGTERM received since the handlers were installed; 0 for none.
int InterruptSignal();

// True when a signal ended a wait at once (AtOnce, or a second signal), rather than letting the
// request under way finish.
bool InterruptCutAWait();

// 128 + InterruptSignal(): 130 for SIGINT, 143 for SIGTERM, as a shell reports them.
int InterruptExitStatus();

// "SIGINT" or "SIGTERM".
std::string InterruptName();

// What a write command says on stderr when a signal stopped it: the signal, how it stopped, and
// the write requests the meter acknowledged (`written`), one a line, or that nothing was
// written. `finished` tells that the command's last request had been answered all the same.
std::string InterruptReport(const WriteLog& written, bool finished);
