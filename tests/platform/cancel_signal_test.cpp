// A cancel signal ends the waits that poll it, from another thread or from a signal handler,
// and leaves waits without it as long as they were.
#include "platform/cancel_signal.h"

#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/poll_wait.h"

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

TEST(CancelSignal, StaysTriggeredUntilReset) {
    platform::CancelSignal cancel;
    ASSERT_TRUE(cancel.Usable());
    EXPECT_FALSE(cancel.IsTriggered());
    cancel.Trigger();
    cancel.Trigger();
    EXPECT_TRUE(cancel.IsTriggered());
    EXPECT_EQ(platform::Pause(1000, &cancel), platform::WaitResult::Cancelled);
    EXPECT_TRUE(cancel.IsTriggered()) << "a wait must not use the signal up";
    cancel.Reset();
    EXPECT_FALSE(cancel.IsTriggered());
    auto start = Clock::now();
    EXPECT_EQ(platform::Pause(50, &cancel), platform::WaitResult::TimedOut);
    EXPECT_GE(MsSince(start), 49.0);
}

class CancelledWait : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(pipe(ends), 0); }
    void TearDown() override {
        close(ends[0]);
        close(ends[1]);
    }
    int ends[2] = {-1, -1};
    platform::CancelSignal cancel;
};

TEST_F(CancelledWait, FromAnotherThreadEndsEachKindOfWaitAtOnce) {
    struct Row {
        const char* name;
        platform::WaitResult (*wait)(int fd, const platform::CancelSignal* cancel);
    };
    const Row rows[] = {
        {"Readable",
         [](int fd, const platform::CancelSignal* c) {
             return platform::WaitReadable(fd, 5000, c);
         }},
        {"Pause", [](int, const platform::CancelSignal* c) { return platform::Pause(5000, c); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        cancel.Reset();
        Clock::time_point triggered;
        std::jthread canceller([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            triggered = Clock::now();
            cancel.Trigger();
        });
        const platform::WaitResult result = row.wait(ends[0], &cancel);
        const Clock::time_point returned = Clock::now();
        canceller.join();
        EXPECT_EQ(result, platform::WaitResult::Cancelled);
        const double lag = std::chrono::duration<double, std::milli>(returned - triggered).count();
        EXPECT_LT(lag, 25.0);  // far below the wait it cuts short, room for a loaded machine
        std::printf("[ measure  ] %s: trigger to return %.3f ms\n", row.name, lag);
    }
}

TEST_F(CancelledWait, WinsOverInputThatIsReadyToo) {
    ASSERT_EQ(write(ends[1], "x", 1), 1);
    cancel.Trigger();
    EXPECT_EQ(platform::WaitReadable(ends[0], 1000, &cancel), platform::WaitResult::Cancelled);
    cancel.Reset();
    EXPECT_EQ(platform::WaitReadable(ends[0], 1000, &cancel), platform::WaitResult::Ready);
}

const platform::CancelSignal* handlerSignal = nullptr;
void TriggerFromHandler(int) {
    handlerSignal->Trigger();
}

TEST_F(CancelledWait, FromASignalHandler) {
    handlerSignal = &cancel;
    struct sigaction action {};
    action.sa_handler = TriggerFromHandler;
    struct sigaction previous {};
    sigaction(SIGALRM, &action, &previous);
    itimerval once{{0, 0}, {0, 50000}};
    setitimer(ITIMER_REAL, &once, nullptr);
    auto start = Clock::now();
    const platform::WaitResult result = platform::WaitReadable(ends[0], 5000, &cancel);
    const double elapsed = MsSince(start);
    sigaction(SIGALRM, &previous, nullptr);
    EXPECT_EQ(result, platform::WaitResult::Cancelled);
    EXPECT_GE(elapsed, 45.0);
    EXPECT_LT(elapsed, 50.0 + 50.0);
}

TEST_F(CancelledWait, WithoutTriggerTheWaitsKeepTheirTime) {
    auto start = Clock::now();
    EXPECT_EQ(platform::WaitReadable(ends[0], 120, &cancel), platform::WaitResult::TimedOut);
    EXPECT_GE(MsSince(start), 119.0);
    start = Clock::now();
    EXPECT_EQ(platform::Pause(120, &cancel), platform::WaitResult::TimedOut);
    EXPECT_GE(MsSince(start), 119.0);
    EXPECT_LT(MsSince(start), 120.0 + 60.0);
    start = Clock::now();
    EXPECT_EQ(platform::Pause(120), platform::WaitResult::TimedOut);
    EXPECT_GE(MsSince(start), 119.0);
    EXPECT_LT(MsSince(start), 120.0 + 60.0);
}

}  // namespace
