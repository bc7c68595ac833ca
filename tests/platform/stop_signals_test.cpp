// Ctrl-C and SIGTERM reach a program in two steps: the first stop triggers one signal, the
// second the other, and a third finds the default action back; a route that ends puts back the
// actions it found.
#include "platform/stop_signals.h"

#include <signal.h>

#include <gtest/gtest.h>

#include "platform/cancel_signal.h"
#include "support/named_case.h"

namespace {

int ignoredStops = 0;

// While it lives, SIGINT and SIGTERM are counted and ignored, as a test's own handler would be.
struct CountingActions {
    CountingActions() {
        struct sigaction count {};
        count.sa_handler = [](int) { ++ignoredStops; };
        sigaction(SIGINT, &count, &savedInt);
        sigaction(SIGTERM, &count, &savedTerm);
    }
    ~CountingActions() {
        sigaction(SIGINT, &savedInt, nullptr);
        sigaction(SIGTERM, &savedTerm, nullptr);
    }
    struct sigaction savedInt {};
    struct sigaction savedTerm {};
};

bool IsDefault(int number) {
    struct sigaction now {};
    sigaction(number, nullptr, &now);
    return now.sa_handler == SIG_DFL;
}

struct StopCase {
    const char* name;
    int firstStop;
    int secondStop;
};

class StopSignals : public testing::TestWithParam<StopCase> {};

TEST_P(StopSignals, TheFirstStopTriggersOneSignalAndTheSecondBoth) {
    CountingActions outside;
    ignoredStops = 0;
    platform::CancelSignal first;
    platform::CancelSignal again;
    {
        platform::StopSignalRoute route(first, again);
        ASSERT_TRUE(route.Installed());
        EXPECT_FALSE(first.IsTriggered());
        raise(GetParam().firstStop);
        EXPECT_TRUE(first.IsTriggered());
        EXPECT_FALSE(again.IsTriggered());
        raise(GetParam().secondStop);
        EXPECT_TRUE(again.IsTriggered());
        // The default action is back for whatever comes next.
        EXPECT_TRUE(IsDefault(SIGINT));
        EXPECT_TRUE(IsDefault(SIGTERM));
    }
    EXPECT_EQ(ignoredStops, 0);
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignals,
                         testing::Values(StopCase{"CtrlCTwice", SIGINT, SIGINT},
                                         StopCase{"TermThenCtrlC", SIGTERM, SIGINT},
                                         StopCase{"CtrlCThenTerm", SIGINT, SIGTERM}),
                         CaseName());

TEST(StopSignals, AtItsEndTheActionsItFoundAreBack) {
    CountingActions outside;
    ignoredStops = 0;
    platform::CancelSignal first;
    platform::CancelSignal again;
    { platform::StopSignalRoute route(first, again); }
    raise(SIGINT);
    raise(SIGTERM);
    EXPECT_EQ(ignoredStops, 2);
    EXPECT_FALSE(first.IsTriggered());
}

TEST(StopSignals, ANewRouteStartsCountingAfresh) {
    CountingActions outside;
    platform::CancelSignal first;
    platform::CancelSignal again;
    {
        platform::StopSignalRoute route(first, again);
        raise(SIGINT);
    }
    platform::CancelSignal nextFirst;
    platform::CancelSignal nextAgain;
    platform::StopSignalRoute route(nextFirst, nextAgain);
    raise(SIGINT);
    EXPECT_TRUE(nextFirst.IsTriggered());
    EXPECT_FALSE(nextAgain.IsTriggered());
}

}  // namespace
