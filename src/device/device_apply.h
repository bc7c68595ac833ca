// Making a meter hold a profile: what differs, whether the profile may be written to that meter,
// and the sequence that writes it through the device operations (electrical parameters first,
// RS-485 settings last, then the meter is followed to its new address), with an optional
// read-back. Used by zelctl and the windows alike; how a channel is built stays with them.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "comm/connection.h"
#include "device/device_operations.h"
#include "device/device_profile.h"

// One value a meter holds that a profile changes.
struct ProfileDifference {
    // "workingMode", "ratio[0]", "measure[3]", "threshold[1]", "delay[2]" (indexes as in the
    // document's arrays), "rs485.stationNumber" or "rs485.portConfig".
    std::string field;
    // The meter's value and the profile's, as the windows show them: thresholds held in tenths
    // with one decimal ("230.5"), each by its own side's measure code; codes followed by their
    // text in parentheses when there is one ("4 (9600, 8, N, 1)"; measure texts come from the
    // meter record's lists); everything else in plain decimal.
    std::u16string from;
    std::u16string to;

    bool operator==(const ProfileDifference&) const = default;
};

// The values of `profile` that the meter `held` (as read) does not hold, in the order they are
// written: working mode, ratios, measures, thresholds, delays, then station and port
// configuration. The one-line model compares its L1 ratio and the RS-485 settings alone.
std::vector<ProfileDifference> ProfileDifferences(const DeviceProfile& profile,
                                                  const DeviceInfo& held);

// A working mode or a measure code outside its list is never written to a meter; one the meter
// holds already in that place is written back as it stands. Returns what is refused ("working
// mode 9 is not one of 0 to 3", "measure code 14 of III is not one of 1 to 13"), or an empty
// string.
std::string RefusedCode(const ElectricalParams& wanted, const ElectricalParams& held);

// Why `profile` may not be written to the meter `held`: it was saved from the other model (the
// one-line model against the three-line one, as their model codes tell), or RefusedCode refuses
// one of its codes. Empty when it may.
std::string ProfileRefusal(const DeviceProfile& profile, const DeviceInfo& held);

// Gives the channel that reaches the meter after its RS-485 settings were written: it answers
// at `newStation` with the line settings of `newPortConfig` now. The caller builds and owns it
// (it may hand back the channel it had, where the line settings lie beyond a gateway); null
// when none can be built.
using FollowMeter = std::function<XCConnection*(int newStation, int newPortConfig)>;

struct ApplyOptions {
    bool dryRun = false;  // read and compare only
    bool verify = false;  // after writing, read the meter again and compare
};

enum class ApplyOutcome {
    Applied,          // written; with verify, the read-back holds the profile
    NothingToDo,      // the meter holds the profile already: nothing written
    DryRun,           // differences found, nothing written
    Refused,          // the profile does not fit this meter: nothing written
    Failed,           // `step` ended with `result`; writes made before it stay in the meter
    ReadBackDiffers,  // written, but the read-back does not hold the profile
};

enum class ApplyStep { Read, WriteElectrical, WriteRS485, Follow, Verify };

struct ApplyReport {
    ApplyOutcome outcome = ApplyOutcome::NothingToDo;
    ApplyStep step = ApplyStep::Read;            // with Failed: the step that failed
    DeviceResult result = DeviceResult::Ok;      // with Failed: how it failed (NoLink when Follow)
    std::string refusal;                         // with Refused: why
    std::vector<ProfileDifference> differences;  // the meter against the profile, before writing
    // A write operation (electrical or RS-485) completed. A failed one may have written part of
    // its registers: the electrical write is 12 requests on the three-line model.
    bool written = false;
    // Every write request the meter acknowledged, in order: what it holds of the profile when
    // the sequence stopped early (a failure, a stop or a cancel).
    WriteLog writes;
    std::optional<bool> verified;             // set when the read-back was judged
    std::vector<ProfileDifference> readBack;  // what the read-back still does not hold
    int station = 0;                          // where the meter answers at the end
    XCConnection* channel = nullptr;          // the channel that reaches it there
};

// Writes what differs between `profile` and the meter `held`, which was just read at `station`
// over `channel`: the electrical parameters through WriteElectricalParams when one of them
// differs, then the RS-485 settings through WriteRS485Params when one of them differs, after
// which `follow` gives the channel to the meter's new address. Writes nothing when nothing
// differs. Does not judge the profile: call ProfileRefusal first. Returns Applied,
// NothingToDo or Failed, with `written`, `station` and `channel` (`differences` left empty).
ApplyReport WriteProfile(const DeviceProfile& profile, const DeviceInfo& held, int station,
                         XCConnection* channel, const FollowMeter& follow);

// Reads the meter at `station` into `readBack` (whose text lists the caller fills) and puts in
// `remaining` the values of `profile` it does not hold. Returns the read's result; `remaining`
// is left empty unless it is Ok.
DeviceResult VerifyProfile(const DeviceProfile& profile, int station, XCConnection* channel,
                           DeviceInfo& readBack, std::vector<ProfileDifference>& remaining);

// The whole sequence: reads the meter at `station` into `held` (whose text lists the caller
// fills), refuses a profile that does not fit it, lists the differences, and unless that list
// is empty or `options.dryRun` is set, writes (WriteProfile) and, with `options.verify`, reads
// back at the meter's new address (VerifyProfile). With verify and nothing to write, the first
// read is the read-back. Requests: a read alone when nothing differs; then 12 electrical writes
// (1 on the one-line model) and 1 RS-485 write as needed, and a second read with verify.
ApplyReport ApplyProfile(const DeviceProfile& profile, int station, XCConnection* channel,
                         const FollowMeter& follow, const ApplyOptions& options, DeviceInfo& held);
