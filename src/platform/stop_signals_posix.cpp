#include "platform/stop_signals.h"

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

StopSignalRoute::StopSignalRoute(const CancelSignal& first, const CancelSignal& again) {
    static_assert(std::atomic<const CancelSignal*>::is_always_lock_free);
    firstSignal.store(&first);
    againSignal.store(&again);
    stopsSeen.store(0);
    struct sigaction action {};
    action.sa_handler = OnStop;
    sigemptyset(&action.sa_mask);
    // Waits resume by themselves after a signal; the cancel signal is what ends them.
    action.sa_flags = SA_RESTART;
    installed_ = sigaction(SIGINT, &action, &previousInt_) == 0 &&
                 sigaction(SIGTERM, &action, &previousTerm_) == 0;
}

StopSignalRoute::~StopSignalRoute() {
    // The handlers go first, so that none runs with the signals gone.
    sigaction(SIGINT, &previousInt_, nullptr);
    sigaction(SIGTERM, &previousTerm_, nullptr);
    firstSignal.store(nullptr);
    againSignal.store(nullptr);
}

}  // namespace platform
