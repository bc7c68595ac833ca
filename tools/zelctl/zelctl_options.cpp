#include "zelctl_options.h"

#include <algorithm>
#include <cctype>
#include <iostream>
#include <sstream>

#include "device/device_model.h"
#include "device/device_registers.h"
#include "electrical_json.h"
#include "platform/files.h"

namespace {

constexpr long long kMax16 = device_registers::kRegisterMax;
constexpr long long kMax32 = device_registers::kThresholdMax;

// The commands a flag goes with, as bits.
constexpr unsigned CommandBit(Command command) {
    return 1u << static_cast<unsigned>(command);
}
constexpr unsigned kRead = CommandBit(Command::Read);
constexpr unsigned kRs485 = CommandBit(Command::WriteRs485);
constexpr unsigned kElectrical = CommandBit(Command::WriteElectrical);
constexpr unsigned kSave = CommandBit(Command::Save);
constexpr unsigned kApply = CommandBit(Command::Apply);
constexpr unsigned kScan = CommandBit(Command::Scan);
constexpr unsigned kPorts = CommandBit(Command::Ports);
constexpr unsigned kBatch = CommandBit(Command::Batch);
constexpr unsigned kAssign = CommandBit(Command::Assign);
// The link, the station and the trace go with every command that reaches one meter.
constexpr unsigned kEveryDeviceCommand = kRead | kRs485 | kElectrical | kSave | kApply;
// The link, the trace and the times go with scan and assign too, which probe a link for meters
// (assign names its stations itself).
constexpr unsigned kEveryLinkCommand = kEveryDeviceCommand | kScan | kAssign;

// --timeout and --silence: up to ten minutes and one minute.
constexpr long long kMaxTimeoutMs = 600000;
constexpr long long kMaxSilenceMs = 60000;

// What a flag needs: whether a value follows and the commands that take it.
struct FlagSpec {
    const char* name;
    bool takesValue;
    unsigned commands;
};

constexpr FlagSpec kFlags[] = {
    {"--serial", true, kEveryLinkCommand},
    {"--config", true, kEveryDeviceCommand | kAssign},
    {"--udp", true, kEveryLinkCommand},
    {"--tcp", true, kEveryLinkCommand},
    {"--modbus-tcp", true, kEveryLinkCommand},
    {"--station", true, kEveryDeviceCommand},
    {"--trace", false, kEveryLinkCommand},
    {"--timeout", true, kEveryLinkCommand},
    {"--silence", true, kEveryLinkCommand},
    {"--log", true, kEveryLinkCommand},
    {"--rs485", false, kEveryLinkCommand},
    {"--echo", false, kEveryLinkCommand},
    {"--json", false, kRead | kApply | kScan | kPorts},
    {"--new-station", true, kRs485},
    {"--new-config", true, kRs485},
    {"--from-json", true, kElectrical},
    {"--mode", true, kElectrical},
    {"--ratios", true, kElectrical},
    {"--measures", true, kElectrical},
    {"--thresholds", true, kElectrical},
    {"--delays", true, kElectrical},
    {"-o", true, kSave},
    {"--dry-run", false, kApply | kBatch},
    {"--verify", false, kApply},
    {"--stations", true, kScan},
    {"--configs", true, kScan},
    {"--first", false, kScan},
    {"--csv", false, kScan},
    {"--jobs", true, kBatch},
    {"--report", true, kBatch},
    {"--from", true, kAssign},
    {"--to", true, kAssign},
};

const FlagSpec* FindFlag(const std::string& name) {
    for (const auto& flag : kFlags) {
        if (name == flag.name) {
            return &flag;
        }
    }
    return nullptr;
}

bool TakesFlag(const FlagSpec& flag, Command command) {
    return (flag.commands & CommandBit(command)) != 0;
}

std::string Number(const std::string& flag, const std::string& text, long long low, long long high,
                   int& value) {
    long long number = 0;
    if (!ParseDecimal(text, low, high, number)) {
        return flag + ": expected a number from " + std::to_string(low) + " to " +
               std::to_string(high) + ": " + text;
    }
    value = static_cast<int>(number);  // thresholds above INT_MAX keep their 32 bits
    return {};
}

// A comma-separated list of `minCount` to `maxCount` numbers within low..high.
std::string List(const std::string& flag, const std::string& text, size_t minCount, size_t maxCount,
                 long long low, long long high, std::vector<int>& values) {
    values.clear();
    std::stringstream items(text);
    std::string item;
    while (std::getline(items, item, ',')) {
        int value = 0;
        if (std::string error = Number(flag, item, low, high, value); !error.empty()) {
            return error;
        }
        values.push_back(value);
    }
    if (!text.empty() && text.back() == ',') {
        return flag + ": empty item in list: " + text;
    }
    if (values.size() < minCount || values.size() > maxCount) {
        return flag + ": expected " +
               (minCount == maxCount
                    ? std::to_string(minCount)
                    : std::to_string(minCount) + " or " + std::to_string(maxCount)) +
               " comma-separated values: " + text;
    }
    return {};
}

// Four measure codes, each within its column's list: 1 to 17 on L1 to L3, 1 to 13 on III.
std::string Measures(const std::string& flag, const std::string& text,
                     std::optional<std::array<int, 4>>& to) {
    std::vector<int> codes;
    if (std::string error = List(flag, text, 4, 4, 0, kMax16, codes); !error.empty()) {
        return error;
    }
    for (int i = 0; i < kThresholdLineCount; ++i) {
        if (!IsMeasureCode(i, codes[i])) {
            return flag + ": " + kColumnNames[i] + " takes a measure code from 1 to " +
                   std::to_string(MeasureCount(i)) + ": " + text;
        }
    }
    to = std::array<int, 4>{codes[0], codes[1], codes[2], codes[3]};
    return {};
}

}  // namespace

std::string ParseNumberList(const std::string& flag, const std::string& text, long long low,
                            long long high, Repeats repeats, std::vector<int>& values) {
    values.clear();
    const std::string expected = flag + ": expected numbers or ranges from " + std::to_string(low) +
                                 " to " + std::to_string(high) + " separated by commas: " + text;
    if (text.empty() || text.back() == ',') {
        return expected;
    }
    std::stringstream items(text);
    std::string item;
    while (std::getline(items, item, ',')) {
        const size_t dash = item.find('-');
        long long first = 0;
        long long last = 0;
        if (dash == std::string::npos) {
            if (!ParseDecimal(item, low, high, first)) {
                return expected;
            }
            last = first;
        } else if (!ParseDecimal(item.substr(0, dash), low, high, first) ||
                   !ParseDecimal(item.substr(dash + 1), low, high, last)) {
            return expected;
        }
        if (last < first) {
            return flag + ": a range must run upwards: " + item;
        }
        for (long long value = first; value <= last; ++value) {
            if (std::find(values.begin(), values.end(), value) == values.end()) {
                values.push_back(static_cast<int>(value));
            } else if (repeats == Repeats::Refuse) {
                return flag + ": " + std::to_string(value) + " given twice: " + text;
            }
        }
    }
    return {};
}

std::string HostPort(const std::string& flag, const std::string& text, LinkOptions& link) {
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) {
        return flag + ": expected HOST:PORT: " + text;
    }
    long long port = 0;
    if (!ParseDecimal(text.substr(colon + 1), 1, 65535, port)) {
        return flag + ": port must be a number from 1 to 65535: " + text;
    }
    link.host = text.substr(0, colon);
    link.port = static_cast<int>(port);
    return {};
}

std::string SerialPort(const std::string& text, LinkOptions& link, const std::string& flag) {
    if (text.empty()) {
        return flag + ": missing port";
    }
    const bool comName =
        text.size() > 3 && (text.compare(0, 3, "COM") == 0 || text.compare(0, 3, "com") == 0);
    if (comName && std::isdigit(static_cast<unsigned char>(text[3]))) {
        long long number = 0;
        if (!ParseDecimal(text.substr(3), 1, 256, number)) {
            return flag + ": COM port number must be 1 to 256: " + text;
        }
        link.comPort = static_cast<int>(number);
        return {};
    }
    link.devicePath = text;
    return {};
}

namespace {

std::string ReadJsonFile(const std::string& path, ElectricalChanges& changes) {
    std::string text;
    if (const platform::FileReadStatus status = platform::ReadRegularFile(path, text);
        status != platform::FileReadStatus::Ok) {
        return "--from-json: cannot read " + path + ": " + platform::FileReadStatusText(status);
    }
    if (std::string error = ReadElectricalJson(text, changes); !error.empty()) {
        return "--from-json " + path + ": " + error;
    }
    return {};
}

std::string ReadProfileFile(const std::string& path, DeviceProfile& profile) {
    std::string text;
    if (path == "-") {
        // Standard input gets the same cap as a file: a profile is a few hundred bytes.
        char buffer[4096];
        while (std::cin.read(buffer, sizeof buffer) || std::cin.gcount() > 0) {
            text.append(buffer, static_cast<std::size_t>(std::cin.gcount()));
            if (text.size() > platform::kMaxInputFileSize) {
                return "apply: standard input: " + std::string(platform::FileReadStatusText(
                                                       platform::FileReadStatus::TooLarge));
            }
        }
    } else if (const platform::FileReadStatus status = platform::ReadRegularFile(path, text);
               status != platform::FileReadStatus::Ok) {
        return "apply: cannot read " + path + ": " + platform::FileReadStatusText(status);
    }
    if (std::string error = ReadProfile(text, profile); !error.empty()) {
        return "apply " + path + ": " + error;
    }
    return {};
}

}  // namespace

bool ParseDecimal(const std::string& text, long long low, long long high, long long& value) {
    if (text.empty() || text.size() > 12 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    value = std::stoll(text);
    return value >= low && value <= high;
}

std::string ParseZelctlArguments(const std::vector<std::string>& args, ZelctlOptions& options) {
    if (args.empty()) {
        return "missing command (read, write-rs485, write-electrical, save, apply, scan, ports, "
               "batch, assign, config)";
    }
    const std::string& command = args[0];
    if (command == "read") {
        options.command = Command::Read;
    } else if (command == "write-rs485") {
        options.command = Command::WriteRs485;
    } else if (command == "write-electrical") {
        options.command = Command::WriteElectrical;
    } else if (command == "save") {
        options.command = Command::Save;
    } else if (command == "apply") {
        options.command = Command::Apply;
    } else if (command == "scan") {
        options.command = Command::Scan;
    } else if (command == "ports") {
        options.command = Command::Ports;
    } else if (command == "batch") {
        options.command = Command::Batch;
    } else if (command == "assign") {
        options.command = Command::Assign;
    } else {
        return command + ": unknown command";
    }

    bool configGiven = false, newStationGiven = false, newConfigGiven = false;
    bool configsGiven = false, jsonGiven = false, csvGiven = false;
    bool fromGiven = false, toGiven = false;
    std::string jsonFile;
    ElectricalChanges& changes = options.changes;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& name = args[i];
        // apply's profile: the one word that is not a flag, or "-" for stdin.
        if (options.command == Command::Apply && options.profileFile.empty() && !name.empty() &&
            (name[0] != '-' || name == "-")) {
            options.profileFile = name;
            continue;
        }
        // batch's plan: the one word that is not a flag.
        if (options.command == Command::Batch && options.planFile.empty() && !name.empty() &&
            name[0] != '-') {
            options.planFile = name;
            continue;
        }
        const FlagSpec* flag = FindFlag(name);
        if (flag == nullptr || !TakesFlag(*flag, options.command)) {
            return name + ": unknown argument for " + command;
        }
        std::string value;
        if (flag->takesValue) {
            if (i + 1 >= args.size()) {
                return name + ": missing value";
            }
            value = args[++i];
        }
        std::string error;
        std::vector<int> list;
        auto setLink = [&](LinkKind kind) {
            if (options.link.kind != LinkKind::None) {
                return name + ": only one link may be given";
            }
            options.link.kind = kind;
            return kind == LinkKind::Serial ? SerialPort(value, options.link)
                                            : HostPort(name, value, options.link);
        };
        auto four = [&](long long low, long long high, std::optional<std::array<int, 4>>& to) {
            error = List(name, value, 4, 4, low, high, list);
            if (error.empty()) {
                to = std::array<int, 4>{list[0], list[1], list[2], list[3]};
            }
        };
        if (name == "--serial") {
            error = setLink(LinkKind::Serial);
        } else if (name == "--udp") {
            error = setLink(LinkKind::Udp);
        } else if (name == "--tcp") {
            error = setLink(LinkKind::Tcp);
        } else if (name == "--modbus-tcp") {
            error = setLink(LinkKind::ModbusTcp);
        } else if (name == "--config") {
            error = Number(name, value, 0, 5, options.link.portConfig);
            configGiven = true;
        } else if (name == "--station") {
            error = Number(name, value, kLowestStation, kHighestStation, options.station);
        } else if (name == "--trace") {
            options.trace = true;
        } else if (name == "--log") {
            if (value.empty()) {
                error = "--log: missing file name";
            }
            options.logFile = value;
        } else if (name == "--rs485") {
            options.link.rs485 = true;
        } else if (name == "--echo") {
            options.link.echo = true;
        } else if (name == "--json") {
            options.json = true;
            jsonGiven = true;
        } else if (name == "--new-station") {
            error = Number(name, value, kLowestStation, kHighestStation, options.newStation);
            newStationGiven = true;
        } else if (name == "--new-config") {
            error = Number(name, value, 0, 5, options.newConfig);
            newConfigGiven = true;
        } else if (name == "--from-json") {
            jsonFile = value;
        } else if (name == "--mode") {
            int mode = 0;
            error = Number(name, value, 0, kWorkingModeCount - 1, mode);
            changes.workingMode = mode;
        } else if (name == "--ratios") {
            error = List(name, value, 1, 3, 0, kMax16, changes.ratios);
            if (error.empty() && changes.ratios.size() == 2) {
                error = "--ratios: expected 1 or 3 comma-separated values: " + value;
            }
        } else if (name == "--measures") {
            error = Measures(name, value, changes.measures);
        } else if (name == "--thresholds") {
            four(0, kMax32, changes.thresholds);
        } else if (name == "--delays") {
            four(0, kMax16, changes.delays);
        } else if (name == "-o") {
            if (value.empty()) {
                error = "-o: missing file name";
            }
            options.outputFile = value;
        } else if (name == "--dry-run") {
            options.dryRun = true;
        } else if (name == "--verify") {
            options.verify = true;
        } else if (name == "--timeout") {
            error = Number(name, value, 1, kMaxTimeoutMs, options.timeoutMs);
        } else if (name == "--silence") {
            error = Number(name, value, 0, kMaxSilenceMs, options.silenceMs);
        } else if (name == "--stations") {
            error = ParseNumberList(name, value, kLowestStation, kHighestStation, Repeats::Skip,
                                    options.stations);
        } else if (name == "--configs") {
            configsGiven = true;
            if (value == "all") {
                options.portConfigs = {0, 1, 2, 3, 4, 5};
            } else {
                error = ParseNumberList(name, value, 0, 5, Repeats::Skip, options.portConfigs);
            }
        } else if (name == "--first") {
            options.first = true;
        } else if (name == "--csv") {
            csvGiven = true;
        } else if (name == "--jobs") {
            error = Number(name, value, 1, 256, options.jobs);
        } else if (name == "--report") {
            if (value.empty()) {
                error = "--report: missing file name";
            }
            options.reportFile = value;
        } else if (name == "--from") {
            error = Number(name, value, kLowestStation, kHighestStation, options.fromStation);
            fromGiven = true;
        } else if (name == "--to") {
            error = ParseNumberList(name, value, kLowestStation, kHighestStation, Repeats::Refuse,
                                    options.toStations);
            toGiven = true;
        }
        if (!error.empty()) {
            return error;
        }
    }

    if (configGiven && options.link.kind != LinkKind::Serial) {
        return "--config: only with --serial";
    }
    if (options.command == Command::Scan) {
        if (options.link.kind == LinkKind::None) {
            return "scan: missing LINK (--serial, --udp, --tcp or --modbus-tcp)";
        }
        if (configsGiven && options.link.kind != LinkKind::Serial) {
            return "--configs: only with --serial (a gateway keeps its own line settings)";
        }
        if (jsonGiven && csvGiven) {
            return "--csv: cannot be combined with --json";
        }
        options.scanFormat = jsonGiven  ? ScanFormat::JsonLines
                             : csvGiven ? ScanFormat::Csv
                                        : ScanFormat::Table;
    }
    // Without a LINK the saved connection decides; MakeLink checks it is a serial one.
    const bool socketLink =
        options.link.kind != LinkKind::Serial && options.link.kind != LinkKind::None;
    if (socketLink && (options.link.rs485 || options.link.echo)) {
        return std::string(options.link.rs485 ? "--rs485" : "--echo") + ": only with a serial link";
    }
    if (options.command == Command::WriteRs485) {
        if (!newStationGiven) {
            return "--new-station: missing";
        }
        if (!newConfigGiven) {
            return "--new-config: missing";
        }
    }
    if (options.command == Command::WriteElectrical) {
        if (!jsonFile.empty()) {
            if (!changes.Empty()) {
                return "--from-json: cannot be combined with --mode, --ratios, --measures, "
                       "--thresholds or --delays";
            }
            if (std::string error = ReadJsonFile(jsonFile, changes); !error.empty()) {
                return error;
            }
        }
        if (changes.Empty()) {
            return "write-electrical: nothing to write (give --from-json or values)";
        }
    }
    if (options.command == Command::Batch && options.planFile.empty()) {
        return "batch: missing PLAN.csv";
    }
    if (options.command == Command::Assign) {
        if (!fromGiven) {
            return "--from: missing";
        }
        if (!toGiven) {
            return "--to: missing";
        }
        for (int station : options.toStations) {
            if (station == options.fromStation) {
                return "--to: holds the --from station " + std::to_string(station);
            }
        }
    }
    if (options.command == Command::Apply) {
        if (options.profileFile.empty()) {
            return "apply: missing FILE";
        }
        return ReadProfileFile(options.profileFile, options.profile);
    }
    return {};
}
