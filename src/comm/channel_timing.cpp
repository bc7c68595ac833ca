#include "comm/channel_timing.h"

#include "platform/poll_wait.h"

bool KeepSilent(int ms, const platform::CancelSignal* cancel) {
    return platform::Pause(ms, cancel) != platform::WaitResult::Cancelled;
}

std::uint32_t ResponseLimit(int baseMs, int extraMs) {
    long long sum = static_cast<long long>(baseMs) + extraMs;
    return sum > 0 ? static_cast<std::uint32_t>(sum) : 0u;
}
