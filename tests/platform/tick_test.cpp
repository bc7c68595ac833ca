#include "platform/tick.h"

#include <poll.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// A wait that polls for whatever the deadline says remains, the way every channel waits, and is
// woken part-way as by a first byte. Whole milliseconds taken at both ends could call the limit
// reached up to 1 ms early; over many starts at random phases of the millisecond some would.
TEST(Deadline, AWaitForWhatRemainsNeverEndsBeforeTheLimit) {
    constexpr std::uint32_t kLimitMs = 3;
    int endedEarly = 0;
    double shortest = 1e9;
    for (int run = 0; run < 300; ++run) {
        const auto start = Clock::now();
        const platform::Deadline deadline(kLimitMs);
        EXPECT_LE(deadline.Remaining(), static_cast<int>(kLimitMs));
        std::this_thread::sleep_for(std::chrono::microseconds(500));
        while (!deadline.Expired()) {
            poll(nullptr, 0, deadline.Remaining());
        }
        const double elapsed =
            std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        shortest = std::min(shortest, elapsed);
        endedEarly += elapsed < kLimitMs ? 1 : 0;
        EXPECT_GE(deadline.Elapsed(), kLimitMs);
        EXPECT_EQ(deadline.Remaining(), 0);
    }
    EXPECT_EQ(endedEarly, 0) << "shortest wait " << shortest << " ms";
}

TEST(Deadline, ReportsWholeMillisecondsPassedAndLeft) {
    const platform::Deadline deadline(1000);
    EXPECT_EQ(deadline.Elapsed(), 0u);
    EXPECT_EQ(deadline.Remaining(), 1000);
    EXPECT_FALSE(deadline.Expired());
    poll(nullptr, 0, 20);
    EXPECT_GE(deadline.Elapsed(), 20u);
    EXPECT_LE(deadline.Remaining(), 980);
    EXPECT_GT(deadline.Remaining(), 500);

    const platform::Deadline none(0);
    EXPECT_TRUE(none.Expired());
    EXPECT_EQ(none.Remaining(), 0);
}

}  // namespace
