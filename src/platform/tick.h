// Millisecond clock for every time limit of the channels.
#pragma once

#include <cstdint>

namespace platform {

// Milliseconds from a monotonic clock, wrapping at 2^32 like a 32-bit tick counter.
std::uint32_t TickCount();

// Milliseconds from `earlier` to `later`, taken modulo 2^32 so the wrap of the counter does no
// harm.
inline std::uint32_t TickDiff(std::uint32_t later, std::uint32_t earlier) {
    return later - earlier;
}

// Microseconds from the same monotonic clock, for limits that must not end early: two readings
// in whole milliseconds can differ by 1 when less than a millisecond has passed.
std::uint64_t TickMicros();

// Blocks the calling thread for `ms` milliseconds (0 yields the rest of the time slice).
void SleepMs(std::uint32_t ms);

// A time limit started at construction: start / expired / remaining.
class Deadline {
public:
    explicit Deadline(std::uint32_t limitMs)
        : start_(TickMicros()), limit_(std::uint64_t{limitMs} * 1000u) {}

    // Whole milliseconds passed, rounded down.
    std::uint32_t Elapsed() const { return static_cast<std::uint32_t>(ElapsedMicros() / 1000u); }
    bool Expired() const { return ElapsedMicros() >= limit_; }
    // Milliseconds left, rounded up so a wait never ends before the limit; 0 once expired; fits a
    // poll() timeout.
    int Remaining() const {
        const std::uint64_t elapsed = ElapsedMicros();
        return elapsed >= limit_ ? 0 : static_cast<int>((limit_ - elapsed + 999u) / 1000u);
    }

private:
    std::uint64_t ElapsedMicros() const { return TickMicros() - start_; }

    std::uint64_t start_;
    std::uint64_t limit_;
};

}  // namespace platform
