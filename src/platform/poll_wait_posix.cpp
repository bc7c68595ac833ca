#include "platform/poll_wait.h"

#include <poll.h>
#include <cerrno>

#include "platform/cancel_signal.h"
#include "platform/tick.h"

namespace platform {

namespace {

// Waits for `events` on `fd` (or only for time to pass when `fd` is -1 and `wantFd` false).
WaitResult WaitFor(int fd, short events, bool wantFd, int timeoutMs, const CancelSignal* cancel) {
    if (wantFd && fd < 0) {
        // Nothing to wait on; a cancel still says why the caller should stop.
        return cancel != nullptr && cancel->IsTriggered() ? WaitResult::Cancelled
                                                          : WaitResult::Failed;
    }
    Deadline deadline(static_cast<std::uint32_t>(timeoutMs < 0 ? 0 : timeoutMs));
    int cancelFd = cancel != nullptr ? cancel->Descriptor() : -1;
    for (;;) {
        pollfd entries[2];
        nfds_t count = 0;
        if (cancelFd >= 0) {
            entries[count++] = {cancelFd, POLLIN, 0};
        }
        const nfds_t fdEntry = count;
        if (wantFd) {
            entries[count++] = {fd, events, 0};
        }
        int ready = poll(count > 0 ? entries : nullptr, count, deadline.Remaining());
        if (ready > 0) {
            if (cancelFd >= 0 && (entries[0].revents & POLLIN) != 0) {
                return WaitResult::Cancelled;
            }
            if (cancelFd >= 0 && entries[0].revents != 0) {
                cancelFd = -1;  // a signal whose descriptor went bad can no longer cancel
            }
            if (wantFd && entries[fdEntry].revents != 0) {
                return (entries[fdEntry].revents & POLLNVAL) != 0 ? WaitResult::Failed
                                                                  : WaitResult::Ready;
            }
            continue;
        }
        if (ready == 0) {
            return WaitResult::TimedOut;
        }
        if (errno != EINTR) {
            return WaitResult::Failed;
        }
    }
}

}  // namespace

WaitResult WaitReadable(int fd, int timeoutMs, const CancelSignal* cancel) {
    return WaitFor(fd, POLLIN, true, timeoutMs, cancel);
}

WaitResult WaitWritable(int fd, int timeoutMs, const CancelSignal* cancel) {
    return WaitFor(fd, POLLOUT, true, timeoutMs, cancel);
}

WaitResult Pause(int ms, const CancelSignal* cancel) {
    if (ms <= 0) {
        return cancel != nullptr && cancel->IsTriggered() ? WaitResult::Cancelled
                                                          : WaitResult::TimedOut;
    }
    return WaitFor(-1, 0, false, ms, cancel);
}

}  // namespace platform
