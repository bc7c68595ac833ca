#include "fleet_schedule.h"

#include <algorithm>
#include <atomic>
#include <thread>

void RunBuses(const std::vector<std::vector<std::size_t>>& buses, int jobs,
              const std::function<void(std::size_t)>& runRow, const std::function<bool()>& stop) {
    std::atomic<std::size_t> nextBus{0};
    auto work = [&] {
        for (std::size_t bus = nextBus++; bus < buses.size(); bus = nextBus++) {
            for (std::size_t row : buses[bus]) {
                if (stop()) {
                    return;
                }
                runRow(row);
            }
        }
    };
    const std::size_t threads =
        std::min<std::size_t>(static_cast<std::size_t>(std::max(jobs, 1)), buses.size());
    std::vector<std::thread> workers;
    for (std::size_t i = 1; i < threads; ++i) {
        workers.emplace_back(work);
    }
    // The calling thread works one bus queue too.
    if (threads > 0) {
        work();
    }
    for (auto& worker : workers) {
        worker.join();
    }
}
