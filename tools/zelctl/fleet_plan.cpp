#include "fleet_plan.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>

#include "comm/port_config.h"
#include "csv_text.h"
#include "platform/files.h"
#include "platform/socket.h"

namespace {

enum Column { kLink, kAddress, kConfig, kStation, kProfile, kNewStation, kNewConfig, kColumnCount };

constexpr bool kRequired[kColumnCount] = {true, true, true, true, true, false, false};

std::string Where(const PlanRow& row) {
    return "row " + std::to_string(row.number) + " (line " + std::to_string(row.line) + ")";
}

std::string At(const PlanRow& row, Column column) {
    return Where(row) + ", column " + kPlanColumns[column];
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::optional<LinkKind> KindOf(const std::string& link) {
    if (link == "serial") {
        return LinkKind::Serial;
    }
    if (link == "udp") {
        return LinkKind::Udp;
    }
    if (link == "tcp") {
        return LinkKind::Tcp;
    }
    if (link == "modbus-tcp") {
        return LinkKind::ModbusTcp;
    }
    return std::nullopt;
}

// One name for one bus however the address was written: COM3 and com3, a host name in any case.
std::string BusKey(const PlanRow& row) {
    const LinkOptions& reach = row.reach;
    if (reach.kind == LinkKind::Serial) {
        return row.link + " " +
               (reach.comPort > 0 ? "COM" + std::to_string(reach.comPort) : reach.devicePath);
    }
    return row.link + " " + Lower(reach.host) + ":" + std::to_string(reach.port);
}

std::string Number(const std::string& text, int low, int high, int& value) {
    long long number = 0;
    if (!ParseDecimal(text, low, high, number)) {
        return "expected a number from " + std::to_string(low) + " to " + std::to_string(high) +
               ": " + (text.empty() ? "(empty)" : text);
    }
    value = static_cast<int>(number);
    return {};
}

bool IsAbsolute(const std::string& path) {
    return !path.empty() && path[0] == '/';
}

// The fields of one row into `row`; the faults into `faults`.
void ReadRow(const std::vector<std::string>& cells, const std::string& folder,
             const ProfileLoader& load, std::map<std::string, DeviceProfile>& loaded,
             std::map<std::string, std::string>& loadFaults, PlanRow& row,
             std::vector<std::string>& faults) {
    auto fault = [&](Column column, const std::string& what) {
        faults.push_back(At(row, column) + ": " + what);
    };
    row.link = cells[kLink];
    const std::optional<LinkKind> kind = KindOf(row.link);
    if (!kind) {
        fault(kLink, "expected serial, udp, tcp or modbus-tcp: " +
                         (row.link.empty() ? std::string("(empty)") : row.link));
    }
    row.address = cells[kAddress];
    if (kind) {
        row.reach.kind = *kind;
        const std::string error = *kind == LinkKind::Serial
                                      ? SerialPort(row.address, row.reach, "address")
                                      : HostPort("address", row.address, row.reach);
        std::uint32_t ipv4 = 0;
        if (!error.empty()) {
            fault(kAddress, error.substr(error.find(':') + 2));
        } else if (*kind == LinkKind::Udp && !platform::ParseDottedIpv4(row.reach.host, ipv4)) {
            fault(kAddress, "RTU over UDP takes a dotted IPv4 address: " + row.address);
        }
    }
    const std::string& config = cells[kConfig];
    if (kind == LinkKind::Serial && !config.empty()) {
        if (const std::string error = Number(config, 0, kPortConfigCount - 1, row.reach.portConfig);
            !error.empty()) {
            fault(kConfig, error);
        }
    } else if (kind && kind != LinkKind::Serial && !config.empty()) {
        fault(kConfig, "a port configuration goes with a serial link only; leave it empty");
    }
    if (const std::string error =
            Number(cells[kStation], kLowestStation, kHighestStation, row.station);
        !error.empty()) {
        fault(kStation, error);
    }

    const std::string& file = cells[kProfile];
    if (file.empty()) {
        fault(kProfile, "missing");
    } else {
        row.profileFile = IsAbsolute(file) || folder.empty() ? file : folder + "/" + file;
        if (!loaded.count(row.profileFile) && !loadFaults.count(row.profileFile)) {
            DeviceProfile profile;
            if (std::string error = load(row.profileFile, profile); error.empty()) {
                loaded[row.profileFile] = profile;
            } else {
                loadFaults[row.profileFile] = std::move(error);
            }
        }
        if (const auto failed = loadFaults.find(row.profileFile); failed != loadFaults.end()) {
            fault(kProfile, failed->second);
        } else {
            row.profile = loaded[row.profileFile];
        }
    }
    if (!cells[kNewStation].empty()) {
        if (const std::string error = Number(cells[kNewStation], kLowestStation, kHighestStation,
                                             row.profile.stationNumber);
            !error.empty()) {
            fault(kNewStation, error);
        }
    }
    if (!cells[kNewConfig].empty()) {
        if (const std::string error =
                Number(cells[kNewConfig], 0, kPortConfigCount - 1, row.profile.portConfig);
            !error.empty()) {
            fault(kNewConfig, error);
        }
    }
}

// Where a row's new station comes from, for messages.
Column NewStationColumn(const std::vector<std::string>& cells) {
    return cells[kNewStation].empty() ? kProfile : kNewStation;
}

// On one bus no two meters may ever answer at one station: neither where they answer now, nor
// where their rows leave them, nor a meter moved where another still waits for its row.
void CheckBus(const Plan& plan, const std::vector<size_t>& bus,
              const std::vector<std::vector<std::string>>& cells,
              std::vector<std::string>& faults) {
    std::map<int, size_t> now;   // station -> the row whose meter answers there now
    std::map<int, size_t> done;  // station -> the row that leaves its meter there
    for (size_t index : bus) {
        const PlanRow& row = plan.rows[index];
        if (const auto other = now.find(row.station); other != now.end()) {
            faults.push_back(At(row, kStation) + ": station " + std::to_string(row.station) +
                             " on " + row.bus + " is row " +
                             std::to_string(plan.rows[other->second].number) +
                             "'s meter too; one meter per station");
        } else {
            now[row.station] = index;
        }
        const int target = row.profile.stationNumber;
        const Column column = NewStationColumn(cells[index]);
        const std::string from =
            column == kProfile ? " (the profile's rs485.stationNumber)" : std::string();
        if (const auto other = done.find(target); other != done.end()) {
            faults.push_back(At(row, column) + ": station " + std::to_string(target) + from +
                             " is where row " + std::to_string(plan.rows[other->second].number) +
                             " leaves its meter too; give each meter its own new_station");
        } else {
            done[target] = index;
        }
    }
    // A meter moved onto a station whose own meter has not had its row yet meets it there.
    for (size_t i = 0; i < bus.size(); ++i) {
        const PlanRow& row = plan.rows[bus[i]];
        const int target = row.profile.stationNumber;
        if (target == row.station) {
            continue;
        }
        for (size_t j = i + 1; j < bus.size(); ++j) {
            const PlanRow& later = plan.rows[bus[j]];
            if (later.station == target) {
                faults.push_back(At(row, NewStationColumn(cells[bus[i]])) + ": station " +
                                 std::to_string(target) + " still holds row " +
                                 std::to_string(later.number) +
                                 "'s meter when this row runs; put row " +
                                 std::to_string(later.number) + " first");
            }
        }
    }
}

}  // namespace

std::vector<std::string> ParsePlan(const std::string& text, const std::string& folder,
                                   const ProfileLoader& load, Plan& plan) {
    plan = {};
    std::vector<std::string> faults;
    std::vector<CsvRecord> records;
    if (std::string error = SplitCsv(text, records); !error.empty()) {
        return {error};
    }
    if (records.empty()) {
        return {"no header: expected link,address,config,station,profile,new_station,new_config"};
    }
    // Where each column stands in the file; -1 for an optional one left out.
    int position[kColumnCount];
    std::fill(std::begin(position), std::end(position), -1);
    const CsvRecord& header = records[0];
    for (size_t i = 0; i < header.fields.size(); ++i) {
        const std::string& name = header.fields[i];
        const auto known = std::find_if(std::begin(kPlanColumns), std::end(kPlanColumns),
                                        [&](const char* column) { return name == column; });
        const std::string where = "line " + std::to_string(header.line) + ", header";
        if (known == std::end(kPlanColumns)) {
            faults.push_back(where + ": unknown column " + (name.empty() ? "(empty)" : name));
            continue;
        }
        const auto column = static_cast<size_t>(known - std::begin(kPlanColumns));
        if (position[column] >= 0) {
            faults.push_back(where + ": column " + name + " twice");
        }
        position[column] = static_cast<int>(i);
    }
    for (int column = 0; column < kColumnCount; ++column) {
        if (kRequired[column] && position[column] < 0) {
            faults.push_back("line " + std::to_string(header.line) + ", header: column " +
                             kPlanColumns[column] + " missing");
        }
    }
    if (!faults.empty()) {
        return faults;
    }
    if (records.size() == 1) {
        return {"no rows after the header"};
    }

    std::map<std::string, DeviceProfile> loaded;
    std::map<std::string, std::string> loadFaults;
    std::vector<std::vector<std::string>> cells;  // each row's fields in column order
    for (size_t r = 1; r < records.size(); ++r) {
        PlanRow row;
        row.number = static_cast<int>(r);
        row.line = records[r].line;
        if (records[r].fields.size() != header.fields.size()) {
            faults.push_back(Where(row) + ": " + std::to_string(records[r].fields.size()) +
                             " fields where the header has " +
                             std::to_string(header.fields.size()));
            continue;
        }
        std::vector<std::string> rowCells(kColumnCount);
        for (int column = 0; column < kColumnCount; ++column) {
            if (position[column] >= 0) {
                rowCells[column] = records[r].fields[static_cast<size_t>(position[column])];
            }
        }
        const size_t before = faults.size();
        ReadRow(rowCells, folder, load, loaded, loadFaults, row, faults);
        if (faults.size() == before) {
            row.bus = BusKey(row);
            plan.rows.push_back(std::move(row));
            cells.push_back(std::move(rowCells));
        }
    }
    if (!faults.empty()) {
        return faults;
    }
    std::map<std::string, size_t> busOf;
    for (size_t i = 0; i < plan.rows.size(); ++i) {
        const auto [at, added] = busOf.emplace(plan.rows[i].bus, plan.buses.size());
        if (added) {
            plan.buses.emplace_back();
        }
        plan.buses[at->second].push_back(i);
    }
    for (const auto& bus : plan.buses) {
        CheckBus(plan, bus, cells, faults);
    }
    return faults;
}

std::vector<std::string> ReadPlan(const std::string& path, Plan& plan) {
    std::string text;
    if (const platform::FileReadStatus status = platform::ReadRegularFile(path, text);
        status != platform::FileReadStatus::Ok) {
        return {"cannot read " + path + ": " + platform::FileReadStatusText(status)};
    }
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string()
                               : slash == 0               ? std::string("/")
                                                          : path.substr(0, slash);
    const ProfileLoader load = [](const std::string& file, DeviceProfile& profile) {
        std::string document;
        if (const platform::FileReadStatus status = platform::ReadRegularFile(file, document);
            status != platform::FileReadStatus::Ok) {
            return "cannot read " + file + ": " + platform::FileReadStatusText(status);
        }
        if (std::string error = ReadProfile(document, profile); !error.empty()) {
            return file + ": " + error;
        }
        return std::string();
    };
    std::vector<std::string> faults = ParsePlan(text, folder, load, plan);
    for (auto& fault : faults) {
        fault = path + ": " + fault;
    }
    return faults;
}

LinkOptions DoneReach(const PlanRow& row) {
    LinkOptions reach = row.reach;
    if (reach.kind == LinkKind::Serial) {
        reach.portConfig = row.profile.portConfig;
    }
    return reach;
}
