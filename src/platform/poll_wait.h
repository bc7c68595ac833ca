// Waiting on one descriptor: the only way the channels wait for input, for room to write, or
// for time to pass.
#pragma once

namespace platform {

class CancelSignal;

enum class WaitResult {
    Ready,      // input, end of input or an error is waiting: the next read will not block
    TimedOut,   // nothing within the time
    Failed,     // the wait itself failed (a closed descriptor, say)
    Cancelled,  // `cancel` was triggered (it wins over a descriptor that is ready too)
};

// Waits in poll() until `fd` becomes readable, for at most `timeoutMs` milliseconds (0 checks
// without waiting), or until `cancel` (when given) is triggered. A signal does not cut the wait
// short: it resumes with the time that remains.
WaitResult WaitReadable(int fd, int timeoutMs, const CancelSignal* cancel = nullptr);

// As WaitReadable, for room to write.
WaitResult WaitWritable(int fd, int timeoutMs, const CancelSignal* cancel = nullptr);

// Lets `ms` milliseconds pass, polling only `cancel` (when given). Returns TimedOut once the
// time has passed, Cancelled as soon as `cancel` is triggered.
WaitResult Pause(int ms, const CancelSignal* cancel = nullptr);

}  // namespace platform
