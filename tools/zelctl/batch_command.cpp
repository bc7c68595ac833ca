#include "batch_command.h"

#include <chrono>
#include <cmath>
#include <iostream>
#include <limits>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "app/device_texts.h"
#include "comm/make_connection.h"
#include "comm/port_config.h"
#include "config/utf.h"
#include "csv_text.h"
#include "device/device_apply.h"
#include "fleet_plan.h"
#include "fleet_schedule.h"
#include "modbus/modbus_exception.h"
#include "platform/atomic_file.h"
#include "platform/cancel_signal.h"
#include "platform/files.h"
#include "platform/poll_wait.h"
#include "zelctl_commands.h"
#include "zelctl_interrupt.h"
#include "zelctl_link.h"

namespace {

using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

// A plan with more faults than this shows the first ones: they are usually one mistake repeated.
constexpr size_t kFaultsShown = 20;

struct RowResult {
    bool ended = false;  // the row ran (or was found not to start)
    std::string result;  // "applied", "unchanged", "would-apply", "failed"
    std::optional<bool> verified;
    std::string error;  // empty: none
    double seconds = 0;
    std::optional<int> stationAfter;
    bool identified = false;  // the meter's identification was read: the fields below hold
    std::uint32_t model = 0;
    std::string hwVersion;
    std::string swVersion;
    std::vector<ProfileDifference> differences;

    bool Good() const {
        return result == "would-apply" ||
               ((result == "applied" || result == "unchanged") && verified.value_or(false));
    }
};

std::string Text(const std::u16string& text) {
    return WideToUtf8(text);
}

std::string Name(const PlanRow& row) {
    return "row " + std::to_string(row.number) + " (" + row.link + " " + row.address +
           ", station " + std::to_string(row.station) + ")";
}

std::string Seconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", seconds);
    return text;
}

// Everything a row needs to reach its meter: a channel per line setting it is reached at, each
// with the interrupt signals attached, so that a first SIGINT or SIGTERM ends its operation at
// the next request and a second one its waits at once.
class RowLink {
public:
    XCConnection* Build(const LinkOptions& reach) {
        std::unique_ptr<XCConnection> channel = MakeConnection(LinkOf(reach));
        if (!channel) {
            return nullptr;
        }
        AttachInterrupts(*channel);
        channels_.push_back(std::move(channel));
        return channels_.back().get();
    }

private:
    std::vector<std::unique_ptr<XCConnection>> channels_;
};

void TakeIdentification(const DeviceInfo& info, RowResult& out) {
    out.identified = true;
    out.model = static_cast<std::uint32_t>(info.model);
    out.hwVersion = Text(info.hwVersion);
    out.swVersion = Text(info.swVersion);
}

// Why `report` (which Failed) failed, in one line.
std::string FailureText(const ApplyReport& report, const PlanRow& row) {
    std::string text = ApplyStepText(report.step);
    const XCConnection* channel = report.channel;
    switch (report.result) {
        case DeviceResult::NoLink:
            if (report.step == ApplyStep::Follow) {
                text += ": no channel to the meter's new settings";
            } else {
                const std::string why = channel != nullptr ? channel->LastError() : "";
                text += ": cannot open " + DescribeLink(LinkOf(row.reach)) +
                        (why.empty() ? "" : ": " + why);
            }
            break;
        case DeviceResult::RequestFailed: {
            const std::string why =
                channel != nullptr ? DescribeFailure(channel->LastFailure()) : "";
            text += ": no correct reply from station " + std::to_string(report.station) +
                    (why.empty() ? "" : " (" + why + ")");
            break;
        }
        case DeviceResult::BadStation:
            text += ": the meter reports a station number outside 1 to " +
                    std::to_string(kHighestStation);
            break;
        case DeviceResult::Cancelled:
            text += ": stopped by a signal";
            break;
        case DeviceResult::Ok:
            break;
    }
    if (report.step == ApplyStep::WriteElectrical) {
        text += "; the electrical parameters may be written in part";
    } else if (report.step == ApplyStep::WriteRS485) {
        text += "; the meter may answer at station " + std::to_string(row.profile.stationNumber) +
                " with port configuration " + std::to_string(row.profile.portConfig) + " now";
    } else if (report.written) {
        text += "; what was written before stays in the meter";
    }
    return text;
}

// True when the read that opened `report` found nobody at all at its station: silence, or a
// gateway saying that no device responded.
bool NobodyAnswered(const ApplyReport& report, const DeviceInfo& held) {
    if (report.outcome != ApplyOutcome::Failed || report.step != ApplyStep::Read ||
        report.result != DeviceResult::RequestFailed || held.stationNumber != 0) {
        return false;
    }
    const ExchangeFailure& why = report.channel->LastFailure();
    return why.kind == FailureKind::NoAnswer ||
           (why.kind == FailureKind::Exception &&
            (why.value == kExceptionGatewayPathUnavailable ||
             why.value == kExceptionGatewayTargetFailedToRespond));
}

// A meter that is not at its row's station may be where an earlier run of the plan left it.
// There it counts as done only when it holds the whole profile already; anything else is
// written by no one, since that meter may not be the row's.
void LookWhereARunLeavesIt(const PlanRow& row, const DeviceInfo& blank, RowLink& link,
                           RowResult& out) {
    XCConnection* there = link.Build(DoneReach(row));
    DeviceInfo found = blank;
    const int station = row.profile.stationNumber;
    const ApplyReport look =
        ApplyProfile(row.profile, station, there, {}, {/*dryRun=*/true, /*verify=*/true}, found);
    const std::string here = "no answer at station " + std::to_string(row.station);
    const std::string atNew = " at station " + std::to_string(station) + " (its new station)";
    switch (look.outcome) {
        case ApplyOutcome::NothingToDo:
            TakeIdentification(found, out);
            out.result = "unchanged";
            out.verified = true;
            out.error.clear();
            out.stationAfter = station;
            return;
        case ApplyOutcome::DryRun:
            TakeIdentification(found, out);
            out.result = "failed";
            out.error = here + "; the meter" + atNew + " does not hold the profile (" +
                        std::to_string(look.differences.size()) +
                        " values differ): nothing written";
            out.differences = look.differences;
            return;
        case ApplyOutcome::Refused:
            TakeIdentification(found, out);
            out.result = "failed";
            out.error = here + ";" + atNew + ": " + look.refusal + ": nothing written";
            return;
        default:
            out.error += " (nor" + atNew + ")";
            return;
    }
}

// One row: an apply with a read-back of its profile, or a dry run.
RowResult Commission(const PlanRow& row, bool dryRun, const DeviceInfo& blank) {
    RowResult out;
    RowLink link;
    XCConnection* channel = link.Build(row.reach);
    const FollowMeter follow = [&](int, int newConfig) -> XCConnection* {
        // A gateway's own line settings do not change with the meter's.
        if (row.reach.kind != LinkKind::Serial) {
            return channel;
        }
        LinkOptions next = row.reach;
        next.portConfig = newConfig;
        return link.Build(next);
    };
    DeviceInfo held = blank;
    const ApplyReport report =
        ApplyProfile(row.profile, row.station, channel, follow, {dryRun, /*verify=*/true}, held);
    out.differences = report.differences;
    if (held.stationNumber != 0) {
        TakeIdentification(held, out);
    }
    out.verified = report.verified;
    switch (report.outcome) {
        case ApplyOutcome::Applied:
            out.result = "applied";
            out.stationAfter = report.station;
            return out;
        case ApplyOutcome::NothingToDo:
            out.result = "unchanged";
            out.stationAfter = row.station;
            return out;
        case ApplyOutcome::DryRun:
            out.result = "would-apply";
            out.stationAfter = row.station;
            return out;
        case ApplyOutcome::Refused:
            out.result = "failed";
            out.error = report.refusal + ": nothing written";
            out.stationAfter = row.station;
            return out;
        case ApplyOutcome::ReadBackDiffers: {
            out.result = "failed";
            out.error = "the meter acknowledged the writes but does not hold the profile:";
            for (const auto& difference : report.readBack) {
                out.error += " " + difference.field + ": " + Text(difference.from) + " -> " +
                             Text(difference.to) + ";";
            }
            out.error.pop_back();
            out.stationAfter = report.station;
            return out;
        }
        case ApplyOutcome::Failed:
            break;
    }
    out.result = "failed";
    out.error = FailureText(report, row);
    switch (report.step) {
        case ApplyStep::Read:
            break;
        case ApplyStep::WriteElectrical:
            out.stationAfter = row.station;
            break;
        case ApplyStep::WriteRS485:
            break;
        case ApplyStep::Follow:
        case ApplyStep::Verify:
            out.stationAfter = row.profile.stationNumber;
            break;
    }
    const bool moves =
        row.profile.stationNumber != row.station ||
        (row.reach.kind == LinkKind::Serial && row.profile.portConfig != row.reach.portConfig);
    if (moves && NobodyAnswered(report, held) && !InterruptStopSignal().IsTriggered()) {
        LookWhereARunLeavesIt(row, blank, link, out);
    }
    return out;
}

Json ResultJson(const PlanRow& row, const RowResult& out) {
    Json json;
    json["row"] = row.number;
    json["link"] = row.link;
    json["address"] = row.address;
    json["station"] = row.station;
    json["result"] = out.result;
    json["verified"] = out.verified ? Json(*out.verified) : Json(nullptr);
    json["error"] = out.error.empty() ? Json(nullptr) : Json(out.error);
    json["seconds"] = std::round(out.seconds * 1000) / 1000;
    json["stationAfter"] = out.stationAfter ? Json(*out.stationAfter) : Json(nullptr);
    json["model"] = out.identified ? Json(out.model) : Json(nullptr);
    json["modelName"] = out.identified ? Json(ModelName(out.model)) : Json(nullptr);
    json["hwVersion"] = out.identified ? Json(out.hwVersion) : Json(nullptr);
    json["swVersion"] = out.identified ? Json(out.swVersion) : Json(nullptr);
    json["differences"] = Json::array();
    for (const auto& difference : out.differences) {
        json["differences"].push_back({{"field", difference.field},
                                       {"from", Text(difference.from)},
                                       {"to", Text(difference.to)}});
    }
    return json;
}

std::string ReportCsv(const Plan& plan, const std::vector<RowResult>& results) {
    std::string csv =
        CsvLine({"row", "link", "address", "station_before", "station_after", "model", "model_name",
                 "hw_version", "sw_version", "result", "verified", "error", "seconds"});
    for (size_t i = 0; i < plan.rows.size(); ++i) {
        const PlanRow& row = plan.rows[i];
        const RowResult& out = results[i];
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.3f", out.seconds);
        csv += CsvLine(
            {std::to_string(row.number), row.link, row.address, std::to_string(row.station),
             out.stationAfter ? std::to_string(*out.stationAfter) : "",
             out.identified ? std::to_string(out.model) : "",
             out.identified ? ModelName(out.model) : "", out.hwVersion, out.swVersion, out.result,
             out.verified ? (*out.verified ? "true" : "false") : "", out.error, seconds});
    }
    return csv;
}

// Why the report cannot be written where asked, before anything is sent; empty when it can.
std::string ReportPlaceFault(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : path.substr(0, slash);
    if (!platform::PathExists(folder)) {
        return "its folder does not exist";
    }
    if (platform::PathExists(path) && !platform::IsRegularFile(path)) {
        return "not a regular file";
    }
    if (!platform::FolderWritable(folder)) {
        return "its folder is not writable";
    }
    return {};
}

}  // namespace

int RunBatch(const BatchOptions& options) {
    Plan plan;
    if (const std::vector<std::string> faults = ReadPlan(options.planFile, plan); !faults.empty()) {
        for (size_t i = 0; i < faults.size() && i < kFaultsShown; ++i) {
            std::cerr << "zelctl: " << faults[i] << "\n";
        }
        if (faults.size() > kFaultsShown) {
            std::cerr << "zelctl: ... and " << faults.size() - kFaultsShown << " more\n";
        }
        std::cerr << "zelctl: nothing sent\n";
        return kExitUsage;
    }
    if (!options.reportFile.empty()) {
        if (const std::string fault = ReportPlaceFault(options.reportFile); !fault.empty()) {
            std::cerr << "zelctl: cannot write " << options.reportFile << ": " << fault
                      << "; nothing sent\n";
            return kExitCannotWrite;
        }
    }

    // zelctl's interrupt handlers, installed before this runs, trigger it at the first signal.
    const platform::CancelSignal& stop = InterruptStopSignal();
    // The texts every row's differences are shown with, taken once before the threads start.
    DeviceInfo blank;
    FillDeviceTexts(blank);

    const size_t jobs = std::min(static_cast<size_t>(options.jobs), plan.buses.size());
    std::cerr << "batch: " << plan.rows.size() << (plan.rows.size() == 1 ? " row" : " rows")
              << " on " << plan.buses.size() << (plan.buses.size() == 1 ? " bus" : " buses") << ", "
              << jobs << " at once" << (options.dryRun ? "; dry run, nothing written" : "") << "\n";

    const auto start = Clock::now();
    std::vector<RowResult> results(plan.rows.size());
    std::mutex sink;  // the one thing the bus threads share: the results and the output
    size_t ended = 0;
    // Says at once what a first stop does, while the rows run on.
    platform::CancelSignal done;
    std::thread watcher([&] {
        if (platform::WaitReadable(done.Descriptor(), std::numeric_limits<int>::max(), &stop) ==
            platform::WaitResult::Cancelled) {
            std::lock_guard<std::mutex> lock(sink);
            std::cerr << "batch: stopping: no further row starts, and each running row ends at "
                         "its next request (a second Ctrl-C ends them at once)\n";
        }
    });
    RunBuses(
        plan.buses, options.jobs,
        [&](size_t index) {
            const PlanRow& row = plan.rows[index];
            {
                std::lock_guard<std::mutex> lock(sink);
                std::cerr << "batch: " << Name(row) << ": started\n";
            }
            const auto began = Clock::now();
            RowResult out = Commission(row, options.dryRun, blank);
            out.seconds = std::chrono::duration<double>(Clock::now() - began).count();
            out.ended = true;
            std::lock_guard<std::mutex> lock(sink);
            results[index] = out;
            ++ended;
            std::cout << ResultJson(row, out).dump() << std::endl;
            std::cerr << "batch: " << Name(row) << ": " << out.result
                      << (out.verified.value_or(false) ? ", verified" : "")
                      << (out.result != "failed" && out.stationAfter &&
                                  *out.stationAfter != row.station
                              ? ", at station " + std::to_string(*out.stationAfter)
                              : "")
                      << (out.error.empty() ? "" : ": " + out.error) << " (" << Seconds(out.seconds)
                      << ") [" << ended << "/" << plan.rows.size() << "]\n";
        },
        [&] { return stop.IsTriggered(); });
    done.Trigger();
    watcher.join();

    const bool stopped = stop.IsTriggered();
    size_t notStarted = 0;
    for (size_t i = 0; i < plan.rows.size(); ++i) {
        if (!results[i].ended) {
            ++notStarted;
            results[i].result = "failed";
            results[i].error = "not started: stopped by a signal";
            std::cout << ResultJson(plan.rows[i], results[i]).dump() << "\n";
        }
    }
    std::cout.flush();
    size_t counts[4] = {0, 0, 0, 0};
    bool good = true;
    for (const auto& out : results) {
        good = good && out.Good();
        counts[out.result == "applied"       ? 0
               : out.result == "unchanged"   ? 1
               : out.result == "would-apply" ? 2
                                             : 3]++;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::cerr << "batch: " << plan.rows.size() << " rows in " << Seconds(seconds) << ": "
              << (options.dryRun ? std::to_string(counts[2]) + " would apply, "
                                 : std::to_string(counts[0]) + " applied, ")
              << counts[1] << " unchanged, " << counts[3] << " failed"
              << (notStarted > 0 ? " (" + std::to_string(notStarted) + " not started)" : "")
              << "\n";

    int status = stopped ? kExitInterrupted : good ? kExitOk : kExitRequestFailed;
    if (!options.reportFile.empty()) {
        if (platform::ReplaceFileContents(options.reportFile, ReportCsv(plan, results)) !=
            platform::FileWriteResult::Ok) {
            std::cerr << "zelctl: cannot write " << options.reportFile << "\n";
            status = status == kExitOk ? kExitCannotWrite : status;
        } else {
            std::cerr << "batch: report in " << options.reportFile << "\n";
        }
    }
    return status;
}
