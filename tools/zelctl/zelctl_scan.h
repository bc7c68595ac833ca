// zelctl scan: finds the meters on a link (ScanLink, device/device_scan.h) and prints each as it
// is found, as a table, JSON Lines or CSV, with a progress bar on stderr when that is a terminal.
#pragma once

#include <memory>
#include <string>

#include "comm/connection.h"
#include "comm/frame_tap.h"
#include "device/device_scan.h"
#include "zelctl_options.h"

// The CSV header, and the names of the JSON fields in this order.
inline constexpr const char* kScanCsvHeader =
    "station,portConfig,model,modelName,hwVersion,swVersion";

// One meter as a JSON object on one line, or as a CSV record, without the line end.
std::string ScanJsonLine(const FoundMeter& meter);
std::string ScanCsvLine(const FoundMeter& meter);

// Sweeps the link of `options` with its stations, port configurations, times and --first, the
// interrupt handlers already installed (AtOnce). `trace` (may be empty) and `log` (may be null:
// the --log file's tap) go on every channel.
// Exit status: 0 at least one meter found, 2 none answered, 1 the link could not be opened (the
// meters found before stay printed), 130 or 143 after SIGINT or SIGTERM (with what was found).
int RunScan(const ZelctlOptions& options, const TraceFunction& trace,
            const std::shared_ptr<FrameTap>& log);
