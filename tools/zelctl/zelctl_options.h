// The command line of zelctl, checked whole before anything is sent.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "device/device_profile.h"

enum class LinkKind { None, Serial, Udp, Tcp, ModbusTcp };

struct LinkOptions {
    LinkKind kind = LinkKind::None;
    int comPort = 0;         // Serial: COMn, or 0 when a device path was given
    std::string devicePath;  // Serial: the path when not COMn
    int portConfig = 0;      // Serial: line settings code 0 to 5
    std::string host;        // sockets
    int port = 0;
    bool rs485 = false;  // Serial: the kernel's RS-485 mode (--rs485)
    bool echo = false;   // Serial: the adapter echoes what is sent (--echo)
};

// Electrical values to change; what is not given keeps the device's value.
struct ElectricalChanges {
    std::optional<int> workingMode;
    std::vector<int> ratios;  // empty, L1 only, or L1 to L3
    std::optional<std::array<int, 4>> measures;
    std::optional<std::array<int, 4>> thresholds;  // device units, 32-bit
    std::optional<std::array<int, 4>> delays;

    bool Empty() const {
        return !workingMode && ratios.empty() && !measures && !thresholds && !delays;
    }
};

enum class Command { Read, WriteRs485, WriteElectrical, Save, Apply, Scan, Ports, Batch, Assign };

// The output forms of scan.
enum class ScanFormat { Table, JsonLines, Csv };

struct ZelctlOptions {
    Command command = Command::Read;
    LinkOptions link;
    int station = 1;
    bool json = false;
    bool trace = false;
    int newStation = 0;
    int newConfig = 0;
    ElectricalChanges changes;
    std::string outputFile;   // save -o; empty: stdout
    std::string profileFile;  // apply FILE ("-" is stdin)
    DeviceProfile profile;    // apply: read from profileFile and checked
    bool dryRun = false;
    bool verify = false;
    // Every command that talks to a meter: --timeout (above 0: the whole wait for a reply) and
    // --silence (0 or above: the quiet time before each request on the RTU links); unset they
    // keep the built-in times (for scan, its own).
    int timeoutMs = 0;
    int silenceMs = -1;
    // scan: empty lists mean the defaults (stations 1 to 247, all six port configurations).
    std::vector<int> stations;
    std::vector<int> portConfigs;
    bool first = false;
    ScanFormat scanFormat = ScanFormat::Table;
    std::string logFile;          // --log: every frame as a JSON line; empty: no log
    std::string planFile;         // batch PLAN.csv
    int jobs = 4;                 // batch --jobs: buses worked on at once
    std::string reportFile;       // batch --report; empty: none
    int fromStation = 0;          // assign --from
    std::vector<int> toStations;  // assign --to, in the order given
};

inline constexpr const char* kZelctlUsage =
    "usage: zelctl read [LINK] [--station N] [--json] [--trace]\n"
    "       zelctl write-rs485 [LINK] [--station N] --new-station M --new-config C [--trace]\n"
    "       zelctl write-electrical [LINK] [--station N] [--trace] (--from-json FILE |\n"
    "              [--mode M] [--ratios A[,B,C]] [--measures M1,M2,M3,M4]\n"
    "              [--thresholds T1,T2,T3,T4] [--delays D1,D2,D3,D4])\n"
    "       zelctl save [LINK] [--station N] [-o FILE] [--trace]\n"
    "       zelctl apply FILE [LINK] [--station N] [--dry-run] [--verify] [--json] [--trace]\n"
    "       zelctl scan LINK [--stations LIST] [--configs LIST|all] [--timeout MS] [--first]\n"
    "              [--json | --csv] [--trace]\n"
    "       zelctl ports [--json]\n"
    "       zelctl batch PLAN.csv [--jobs N] [--report FILE.csv] [--dry-run]\n"
    "       zelctl assign [LINK] --from STATION --to LIST [--trace]\n"
    "       zelctl config show | get NAME | set NAME VALUE [--dir DIR]\n"
    "       zelctl --help | --version\n"
    "LINK:  --serial COMn|DEVICE [--config C] | --udp HOST:PORT | --tcp HOST:PORT |\n"
    "       --modbus-tcp HOST:PORT   (none: the connection saved in default.xcfg; scan needs one)\n"
    "       a serial link also takes --rs485 (RTS while sending) and --echo (the adapter\n"
    "       echoes what is sent)\n"
    "Every command that talks to a meter also takes --timeout MS (the whole wait for a reply),\n"
    "--silence MS (the quiet time before each request on the RTU links) and --log FILE (each\n"
    "frame as a JSON line).\n"
    "LIST:  numbers and ranges, such as 1-20,100,200-210\n";

// Fills `options` from the words after the program name (the command first). Returns an
// empty string on success, else a one-line message naming the bad argument. Reads the file of
// --from-json, and the profile of apply, and checks their contents.
std::string ParseZelctlArguments(const std::vector<std::string>& args, ZelctlOptions& options);

// What a number list does with a number given twice: scan probes it once, at its first place
// ("17,1-40" probes 17 first); assign refuses it.
enum class Repeats { Skip, Refuse };

// A list of numbers and ranges within low..high ("1-20,100,200-210"), in the order given.
// Returns an empty string, or a message that begins with `flag`.
std::string ParseNumberList(const std::string& flag, const std::string& text, long long low,
                            long long high, Repeats repeats, std::vector<int>& values);

// A link's address, as the link flags and a batch plan take it: HOST:PORT for the network
// links (sets host and port), COMn (1 to 256) or a device path for a serial link (sets comPort or
// devicePath). Returns an empty string, or a message that begins with `flag`.
std::string HostPort(const std::string& flag, const std::string& text, LinkOptions& link);
std::string SerialPort(const std::string& text, LinkOptions& link,
                       const std::string& flag = "--serial");

// Number parsing shared with the JSON reader: decimal digits only, within low..high.
bool ParseDecimal(const std::string& text, long long low, long long high, long long& value);
