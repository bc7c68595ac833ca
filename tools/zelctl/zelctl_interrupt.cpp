#include "zelctl_interrupt.h"

#include <signal.h>

#include "platform/cancel_signal.h"

namespace {

// Each an eventfd, made before the handlers are installed and never destroyed: a signal that
// comes while the program ends must not write to a descriptor number used for something else.
const platform::CancelSignal& StopSignal() {
    static const auto* stop = new platform::CancelSignal;
    return *stop;
}

const platform::CancelSignal& CancelNow() {
    static const auto* cancel = new platform::CancelSignal;
    return *cancel;
}

volatile sig_atomic_t gMode = static_cast<int>(InterruptMode::AtOnce);
volatile sig_atomic_t gFirstSignal = 0;
volatile sig_atomic_t gSignalCount = 0;
volatile sig_atomic_t gCutAWait = 0;
const platform::CancelSignal* gStop = nullptr;
const platform::CancelSignal* gCancel = nullptr;

// Async-signal-safe: plain stores and the signals' own write().
void OnSignal(int number) {
    if (gFirstSignal == 0) {
        gFirstSignal = number;
    }
    gSignalCount = gSignalCount + 1;
    gStop->Trigger();
    if (gMode == static_cast<int>(InterruptMode::AtOnce) || gSignalCount > 1) {
        gCutAWait = 1;
        gCancel->Trigger();
    }
}

}  // namespace

void InstallInterruptHandlers(InterruptMode mode) {
    gStop = &StopSignal();
    gCancel = &CancelNow();
    gMode = static_cast<int>(mode);
    struct sigaction action {};
    action.sa_handler = OnSignal;
    action.sa_flags = SA_RESTART;
    // One handler at a time: the count and the first signal stay consistent.
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

void AttachInterrupts(XCConnection& channel) {
    channel.SetStopSignal(&StopSignal());
    channel.SetCancelSignal(&CancelNow());
}

const platform::CancelSignal& InterruptStopSignal() {
    return StopSignal();
}

const platform::CancelSignal& InterruptCancelSignal() {
    return CancelNow();
}

int InterruptSignal() {
    return gFirstSignal;
}

bool InterruptCutAWait() {
    return gCutAWait != 0;
}

int InterruptExitStatus() {
    return 128 + InterruptSignal();
}

std::string InterruptName() {
    return InterruptSignal() == SIGTERM ? "SIGTERM" : "SIGINT";
}

std::string InterruptReport(const WriteLog& written, bool finished) {
    std::string text = "zelctl: interrupted by " + InterruptName();
    if (finished) {
        text += " after the last request: the command had finished\n";
    } else if (InterruptCutAWait()) {
        text +=
            ": the wait for the request under way was cut short; that request may have "
            "reached the meter\n";
    } else {
        text += ": stopped after the request under way\n";
    }
    if (written.empty()) {
        return text + "zelctl: the meter acknowledged no write\n";
    }
    text += "zelctl: the meter acknowledged these writes:\n";
    for (const WrittenRequest& request : written) {
        text += "  " + DescribeWrittenRequest(request) + "\n";
    }
    return text;
}
