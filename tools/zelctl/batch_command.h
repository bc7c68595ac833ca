// zelctl batch: commissions the meters of a plan (fleet_plan.h), each row an apply with a
// read-back of its profile, the rows of one bus one after another and different buses at once.
#pragma once

#include <string>

struct BatchOptions {
    std::string planFile;
    int jobs = 4;            // buses worked on at once
    std::string reportFile;  // the CSV commissioning report; empty: none
    bool dryRun = false;     // read and compare only
};

// Reads and checks the whole plan, then runs it: progress on stderr, one JSON object per row on
// stdout as each row ends (`row`, `link`, `address`, `station`, `result` "applied",
// "unchanged", "would-apply" (a dry run's rows that differ) or "failed", `verified`, `error`,
// `seconds`, then `stationAfter`, `model`, `modelName`, `hwVersion`, `swVersion`,
// `differences`), and the report when asked for. The first SIGINT or SIGTERM starts no further
// row and lets each running row end at its next request; a second one ends those requests at
// once. Exit 0 when every row ended applied or unchanged and verified (a dry run: read and
// judged), 2 when a row did not, 130 when stopped by a signal, 64 for a plan that does not
// validate (nothing sent), 73 when the report cannot be written.
int RunBatch(const BatchOptions& options);
