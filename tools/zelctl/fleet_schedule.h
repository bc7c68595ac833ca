// The order a batch runs in. One RS-485 bus carries one request at a time, so the rows of one
// bus run one after another in plan order; different buses run at the same time, each on a
// thread of its own, at most `jobs` at once.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

// Runs `runRow(row)` for the rows of every bus of `buses` (each a list of row indexes in the
// order they must run). At most `jobs` (at least 1) buses are worked on at once; a thread takes
// up the next bus, in the order of `buses`, when its bus is done. Before each row `stop()` is
// asked; once it says true, no further row starts. Returns when every row that started has
// ended. `runRow` and `stop` are called from several threads at once.
void RunBuses(const std::vector<std::vector<std::size_t>>& buses, int jobs,
              const std::function<void(std::size_t)>& runRow, const std::function<bool()>& stop);
