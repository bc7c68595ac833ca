#include "assign_command.h"

#include <iostream>
#include <nlohmann/json.hpp>

#include "config/utf.h"
#include "device/device_operations.h"
#include "meter_probe.h"
#include "platform/cancel_signal.h"
#include "platform/poll_wait.h"
#include "platform/tick.h"
#include "zelctl_commands.h"
#include "zelctl_interrupt.h"

namespace {

using Json = nlohmann::ordered_json;

// Looks at the factory station start this far apart: often enough that an installer never
// waits on the tool, seldom enough to leave a gateway's bus mostly quiet.
constexpr int kLookIntervalMs = 500;

std::string List(const std::vector<int>& stations) {
    std::string text;
    for (int station : stations) {
        text += (text.empty() ? "" : ", ") + std::to_string(station);
    }
    return text;
}

class Assigner {
public:
    Assigner(XCConnection& channel, std::string linkName, int from, const std::vector<int>& to,
             const platform::CancelSignal& stop, const platform::CancelSignal& hard)
        : channel_(channel),
          linkName_(std::move(linkName)),
          from_(from),
          to_(to),
          stop_(stop),
          hard_(hard) {
        // A first signal ends a wait for a meter at once, but lets a move under way finish with
        // its read-back: the cancel signal is switched for each, and no stop between requests.
        channel_.SetStopSignal(nullptr);
    }

    int Run() {
        std::cerr << "assign: waiting for a meter at station " << from_ << " (" << linkName_
                  << "; Ctrl-C ends)\n";
        while (!stop_.IsTriggered() && !ended_) {
            const platform::Deadline interval(kLookIntervalMs);
            channel_.SetCancelSignal(&stop_);
            DeviceInfo info;
            std::string why;
            const ProbeResult look = LookAtStation(channel_, from_, /*quick=*/true, info, why);
            switch (look) {
                case ProbeResult::Cancelled:
                    break;
                case ProbeResult::NoLink:
                    std::cerr << "zelctl: cannot open " << linkName_
                              << (why.empty() ? "" : ": " + why) << "\n";
                    status_ = kExitNoLink;
                    ended_ = true;
                    break;
                case ProbeResult::Absent:
                    if (waitForSilence_) {
                        waitForSilence_ = false;
                        std::cerr << "assign: station " << from_
                                  << " is silent again; waiting for the next meter\n";
                    }
                    noted_.clear();
                    break;
                case ProbeResult::Garbled:
                    Note("something answers at station " + std::to_string(from_) +
                         " but not correctly (" + why + "); two meters at once?");
                    break;
                case ProbeResult::Found:
                    if (!waitForSilence_) {
                        Place(info);
                        continue;  // straight on to the next look
                    }
                    Note("the meter that could not be moved still answers at station " +
                         std::to_string(from_) + "; take it away to go on");
                    break;
            }
            platform::Pause(interval.Remaining(), &stop_);
        }
        channel_.SetCancelSignal(nullptr);
        std::cerr << "assign: " << placed_.size()
                  << (placed_.size() == 1 ? " meter moved" : " meters moved")
                  << (placed_.empty()       ? ""
                      : placed_.size() == 1 ? " (station " + List(placed_) + ")"
                                            : " (stations " + List(placed_) + ")");
        if (failed_ > 0) {
            std::cerr << ", " << failed_ << " not";
        }
        std::cerr << "\n";
        return status_;
    }

private:
    // Says `text` once while it stays the same.
    void Note(const std::string& text) {
        if (text != noted_) {
            std::cerr << "assign: " << text << "\n";
            noted_ = text;
        }
    }

    // The next station of the list where nothing answers, looked at with the full reply wait:
    // a station taken for free would put two meters on one address. -1 when none is left or a
    // stop came.
    int FreeStation() {
        for (; next_ < to_.size(); ++next_) {
            const int station = to_[next_];
            DeviceInfo other;
            std::string why;
            switch (LookAtStation(channel_, station, /*quick=*/false, other, why)) {
                case ProbeResult::Absent:
                    return station;
                case ProbeResult::Found:
                    std::cerr << "assign: station " << station << " is taken (a "
                              << ModelName(other.model) << " answers there); trying the next\n";
                    break;
                case ProbeResult::Garbled:
                    std::cerr << "assign: station " << station
                              << " is taken (something answers: " << why << "); trying the next\n";
                    break;
                case ProbeResult::NoLink:
                    std::cerr << "zelctl: cannot open " << linkName_
                              << (why.empty() ? "" : ": " + why) << "\n";
                    status_ = kExitNoLink;
                    ended_ = true;
                    return -1;
                case ProbeResult::Cancelled:
                    return -1;
            }
        }
        return -1;
    }

    void Place(const DeviceInfo& info) {
        std::cerr << "assign: a " << ModelName(info.model) << " answers at station " << from_
                  << "\n";
        const int station = FreeStation();
        if (station < 0) {
            if (next_ >= to_.size()) {
                std::cerr << "assign: no station of the list is free for it\n";
                ++failed_;
                status_ = status_ == kExitOk ? kExitRequestFailed : status_;
                ended_ = true;
            }
            return;
        }
        // A move under way is finished even when a first stop comes.
        channel_.SetCancelSignal(&hard_);
        Json line;
        line["station"] = station;
        line["from"] = from_;
        line["portConfig"] = info.portConfig;
        line["model"] = static_cast<std::uint32_t>(info.model);
        line["modelName"] = ModelName(info.model);
        line["hwVersion"] = WideToUtf8(info.hwVersion);
        line["swVersion"] = WideToUtf8(info.swVersion);
        std::string error;
        const DeviceResult written = WriteRS485Params(from_, &channel_, station, info.portConfig);
        bool verified = false;
        if (written != DeviceResult::Ok) {
            error = "writing the RS-485 settings: " + Failure(written, from_);
        } else {
            DeviceInfo back;
            const DeviceResult read = ReadDevice(back, station, &channel_);
            verified = read == DeviceResult::Ok && back.stationNumber == station &&
                       back.portConfig == info.portConfig && back.model == info.model;
            if (read != DeviceResult::Ok) {
                error = "reading the meter back: " + Failure(read, station);
            } else if (!verified) {
                error = "reading the meter back: station " + std::to_string(station) +
                        " reports station " + std::to_string(back.stationNumber) +
                        " and port configuration " + std::to_string(back.portConfig);
            }
            // The station is spoken for either way: the meter acknowledged it.
            ++next_;
        }
        channel_.SetCancelSignal(&stop_);
        line["verified"] = verified;
        line["error"] = error.empty() ? Json(nullptr) : Json(error);
        std::cout << line.dump() << std::endl;
        if (verified) {
            placed_.push_back(station);
            std::cerr << "assign: moved to station " << station << " and read back there\n";
        } else {
            ++failed_;
            status_ = status_ == kExitOk ? kExitRequestFailed : status_;
            waitForSilence_ = true;
            std::cerr << "assign: " << error << "\n";
        }
        if (next_ >= to_.size()) {
            std::cerr << "assign: every station of the list is given out\n";
            ended_ = true;
        } else if (verified) {
            std::cerr << "assign: waiting for the next meter at station " << from_ << "\n";
        }
    }

    std::string Failure(DeviceResult result, int station) const {
        switch (result) {
            case DeviceResult::NoLink:
                return "cannot open " + linkName_ +
                       (channel_.LastError().empty() ? "" : ": " + channel_.LastError());
            case DeviceResult::Cancelled:
                return "stopped by a signal";
            default:
                break;
        }
        const std::string why = DescribeFailure(channel_.LastFailure());
        return "no correct reply from station " + std::to_string(station) +
               (why.empty() ? "" : " (" + why + ")");
    }

    XCConnection& channel_;
    const std::string linkName_;
    const int from_;
    const std::vector<int>& to_;
    const platform::CancelSignal& stop_;
    const platform::CancelSignal& hard_;
    size_t next_ = 0;  // the first station of `to_` not given out or found taken
    std::vector<int> placed_;
    int failed_ = 0;
    int status_ = kExitOk;
    bool ended_ = false;
    bool waitForSilence_ = false;
    std::string noted_;
};

}  // namespace

int RunAssign(XCConnection& channel, const std::string& linkName, int from,
              const std::vector<int>& to) {
    return Assigner(channel, linkName, from, to, InterruptStopSignal(), InterruptCancelSignal())
        .Run();
}
