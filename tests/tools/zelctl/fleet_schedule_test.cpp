// The rows of one bus run one after another in plan order, never two at once; different buses
// run at the same time, at most `jobs` of them; once a stop is asked for, no row starts.
#include "fleet_schedule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

#include "support/named_case.h"

namespace {

using Buses = std::vector<std::vector<size_t>>;

// Buses of `rowsEach` rows, numbered through.
Buses MakeBuses(size_t count, size_t rowsEach) {
    Buses buses(count);
    size_t row = 0;
    for (auto& bus : buses) {
        for (size_t i = 0; i < rowsEach; ++i) {
            bus.push_back(row++);
        }
    }
    return buses;
}

// Watches the rows as they run: which bus each belongs to, how many run at once.
class Watch {
public:
    explicit Watch(const Buses& buses) {
        for (size_t b = 0; b < buses.size(); ++b) {
            for (size_t row : buses[b]) {
                busOf_[row] = b;
            }
        }
        active_.assign(buses.size(), 0);
        order_.resize(buses.size());
    }

    // Runs one row: holds it until `together` rows run at once, or 2 s have passed, so that
    // rows that may overlap do.
    void Row(size_t row, size_t together) {
        std::unique_lock<std::mutex> lock(mutex_);
        const size_t bus = busOf_.at(row);
        order_[bus].push_back(row);
        ++active_[bus];
        maxOnBus_ = std::max(maxOnBus_, active_[bus]);
        ++running_;
        maxRunning_ = std::max(maxRunning_, running_);
        changed_.notify_all();
        changed_.wait_for(lock, std::chrono::seconds(2),
                          [&] { return running_ >= together || seenTogether_; });
        seenTogether_ = seenTogether_ || running_ >= together;
        --running_;
        --active_[bus];
        ++ran_;
    }

    size_t maxOnBus_ = 0;
    size_t maxRunning_ = 0;
    size_t ran_ = 0;
    std::vector<std::vector<size_t>> order_;

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<size_t, size_t> busOf_;
    std::vector<size_t> active_;
    size_t running_ = 0;
    bool seenTogether_ = false;
};

struct ScheduleCase {
    const char* name;
    size_t buses;
    size_t rowsEach;
    int jobs;
    size_t together;  // rows expected at once at the busiest moment
};

class Schedule : public testing::TestWithParam<ScheduleCase> {};

TEST_P(Schedule, RunsEachBusInOrderAndBusesSideBySide) {
    const ScheduleCase& c = GetParam();
    const Buses buses = MakeBuses(c.buses, c.rowsEach);
    Watch watch(buses);
    RunBuses(
        buses, c.jobs, [&](size_t row) { watch.Row(row, c.together); }, [] { return false; });
    EXPECT_EQ(watch.ran_, c.buses * c.rowsEach);
    EXPECT_EQ(watch.order_, buses) << "every row once, each bus in plan order";
    EXPECT_EQ(watch.maxOnBus_, 1u) << "two rows of one bus at once";
    EXPECT_EQ(watch.maxRunning_, c.together);
}

INSTANTIATE_TEST_SUITE_P(Cases, Schedule,
                         testing::Values(ScheduleCase{"OneJobRunsOneRowAtATime", 3, 2, 1, 1},
                                         ScheduleCase{"FourJobsOnFourBuses", 4, 3, 4, 4},
                                         ScheduleCase{"JobsBeyondTheBusesUseTheBuses", 2, 3, 8, 2},
                                         ScheduleCase{"MoreBusesThanJobs", 6, 2, 3, 3},
                                         ScheduleCase{"OneBusStaysInOneLine", 1, 5, 4, 1}),
                         CaseName());

TEST(Schedule, AfterAStopNoRowStartsAndRunningRowsEnd) {
    const Buses buses = MakeBuses(3, 4);
    std::mutex mutex;
    std::condition_variable begun;
    std::vector<size_t> ran;
    bool stop = false;
    RunBuses(
        buses, 3,
        [&](size_t row) {
            std::unique_lock<std::mutex> lock(mutex);
            ran.push_back(row);
            // The stop comes while all three first rows run; each of them still ends.
            stop = stop || ran.size() == 3;
            begun.notify_all();
            begun.wait_for(lock, std::chrono::seconds(2), [&] { return stop; });
        },
        [&] {
            std::lock_guard<std::mutex> lock(mutex);
            return stop;
        });
    std::sort(ran.begin(), ran.end());
    EXPECT_EQ(ran, (std::vector<size_t>{0, 4, 8})) << "only the first row of each bus ran";
}

TEST(Schedule, NoBusesRunsNothing) {
    size_t ran = 0;
    RunBuses(
        {}, 4, [&](size_t) { ++ran; }, [] { return false; });
    EXPECT_EQ(ran, 0u);
}

}  // namespace
