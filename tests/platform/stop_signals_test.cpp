// Ctrl-C and SIGTERM reach a program in two steps: the first stop triggers one signal, the
// second the other, and a third finds the default action back.
#include "platform/stop_signals.h"

#include <signal.h>

#include <gtest/gtest.h>

#include "platform/cancel_signal.h"

namespace {

struct DefaultActions {
    ~DefaultActions() {
        signal(SIGINT, SIG_DFL);
        signal(SIGTERM, SIG_DFL);
    }
};

struct StopCase {
    const char* name;
    int firstStop;
    int secondStop;
};

class StopSignals : public testing::TestWithParam<StopCase> {};

TEST_P(StopSignals, TheFirstStopTriggersOneSignalAndTheSecondBoth) {
    DefaultActions restore;
    platform::CancelSignal first;
    platform::CancelSignal again;
    ASSERT_TRUE(platform::RouteStopSignals(first, again));
    EXPECT_FALSE(first.IsTriggered());
    raise(GetParam().firstStop);
    EXPECT_TRUE(first.IsTriggered());
    EXPECT_FALSE(again.IsTriggered());
    raise(GetParam().secondStop);
    EXPECT_TRUE(again.IsTriggered());
    // The default action is back for whatever comes next.
    struct sigaction now {};
    sigaction(SIGINT, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
    sigaction(SIGTERM, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignals,
                         testing::Values(StopCase{"CtrlCTwice", SIGINT, SIGINT},
                                         StopCase{"TermThenCtrlC", SIGTERM, SIGINT},
                                         StopCase{"CtrlCThenTerm", SIGINT, SIGTERM}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(StopSignals, RoutingAgainStartsCountingAfresh) {
    DefaultActions restore;
    platform::CancelSignal first;
    platform::CancelSignal again;
    ASSERT_TRUE(platform::RouteStopSignals(first, again));
    raise(SIGINT);
    platform::CancelSignal nextFirst;
    platform::CancelSignal nextAgain;
    ASSERT_TRUE(platform::RouteStopSignals(nextFirst, nextAgain));
    raise(SIGINT);
    EXPECT_TRUE(nextFirst.IsTriggered());
    EXPECT_FALSE(nextAgain.IsTriggered());
}

}  // namespace
