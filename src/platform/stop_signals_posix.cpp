#include "platform/stop_signals.h"

#include <signal.h>

#include <atomic>

#include "platform/cancel_signal.h"

namespace platform {

namespace {

// A handler sees only what fits in a lock-free atomic: the two signals and how many stops came.
std::atomic<const CancelSignal*> firstSignal{nullptr};
std::atomic<const CancelSignal*> againSignal{nullptr};
std::atomic<int> stopsSeen{0};

void OnStop(int) {
    const int seen = stopsSeen.fetch_add(1) + 1;
    if (const CancelSignal* first = firstSignal.load(); first != nullptr) {
        first->Trigger();
    }
    if (seen < 2) {
        return;
    }
    if (const CancelSignal* again = againSignal.load(); again != nullptr) {
        again->Trigger();
    }
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
}

}  // namespace

bool RouteStopSignals(const CancelSignal& first, const CancelSignal& again) {
    static_assert(std::atomic<const CancelSignal*>::is_always_lock_free);
    firstSignal.store(&first);
    againSignal.store(&again);
    stopsSeen.store(0);
    struct sigaction action {};
    action.sa_handler = OnStop;
    sigemptyset(&action.sa_mask);
    // Waits resume by themselves after a signal; the cancel signal is what ends them.
    action.sa_flags = SA_RESTART;
    return sigaction(SIGINT, &action, nullptr) == 0 && sigaction(SIGTERM, &action, nullptr) == 0;
}

}  // namespace platform
