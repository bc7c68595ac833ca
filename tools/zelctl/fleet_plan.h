// A batch plan: the meters to commission, one CSV row each, with the link and station that
// reach the meter now and the profile it is to hold. Reading a plan checks all of it before
// anything is sent: every field, every profile, and that no two meters of one bus would ever
// answer at the same station.
//
//   link,address,config,station,profile,new_station,new_config
//   tcp,10.0.0.5:4001,,1,feeder.json,11,
//   serial,COM3,0,1,incomer.json,,4
//
// A bus is known by its link and address: rows with the same two reach the same RS-485 bus and
// run one after another, in plan order.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "device/device_profile.h"
#include "zelctl_options.h"

// The header names; new_station and new_config may be left out.
inline constexpr const char* kPlanColumns[] = {"link",    "address",     "config",    "station",
                                               "profile", "new_station", "new_config"};

struct PlanRow {
    int number = 0;       // from 1: the first row after the header
    int line = 0;         // where it starts in the file
    std::string link;     // "serial", "udp", "tcp" or "modbus-tcp", as written
    std::string address;  // as written
    LinkOptions reach;    // the link to the meter as it answers now (serial: at `config`)
    int station = kLowestStation;
    std::string profileFile;  // resolved against the plan's folder
    // The profile, its RS-485 settings replaced by new_station and new_config where given: where
    // the meter answers once its row is done.
    DeviceProfile profile;
    std::string bus;  // rows with the same bus share one master
};

struct Plan {
    std::vector<PlanRow> rows;
    // Each bus's rows (indexes into `rows`) in plan order; the buses in the order of their
    // first row.
    std::vector<std::vector<std::size_t>> buses;
};

// Reads the profile at `path` into `profile`; returns an empty string or what is wrong.
using ProfileLoader = std::function<std::string(const std::string& path, DeviceProfile& profile)>;

// Reads the plan `text`, whose relative profile paths are relative to `folder` (empty: the
// working folder), loading each profile file once through `load`. Returns every fault found,
// each naming the row and the column ("row 3 (line 4), column station: expected a number from
// 1 to 255: 0"); `plan` is complete only when none is returned.
std::vector<std::string> ParsePlan(const std::string& text, const std::string& folder,
                                   const ProfileLoader& load, Plan& plan);

// Reads the plan file `path` (a regular file of at most 16 MiB) and its profiles (ReadProfile)
// as ParsePlan does, relative to the plan's own folder.
std::vector<std::string> ReadPlan(const std::string& path, Plan& plan);

// The link that reaches `row`'s meter once its row is done: on a serial link at the profile's
// port configuration (a gateway's line settings are its own).
LinkOptions DoneReach(const PlanRow& row);
