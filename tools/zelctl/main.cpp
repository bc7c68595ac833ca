// zelctl: every device operation of the configuration tool from a shell.
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "app/language.h"
#include "assign_command.h"
#include "batch_command.h"
#include "config/settings_location.h"
#include "config_command.h"
#include "platform/program_dir.h"
#include "zel_version.h"
#include "zelctl_commands.h"
#include "zelctl_follow.h"
#include "zelctl_interrupt.h"
#include "zelctl_link.h"
#include "zelctl_log.h"
#include "zelctl_ports.h"
#include "zelctl_scan.h"

namespace {

// --trace: one line per frame or reply piece on stderr, timed from the program's start.
TraceFunction MakeTrace(std::chrono::steady_clock::time_point start) {
    return [start](TraceDirection direction, const std::uint8_t* bytes, int length) {
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now() - start)
                                 .count();
        std::string line = std::to_string(elapsed) + " ms " +
                           (direction == TraceDirection::Sent ? "send" : "recv");
        char hex[4];
        for (int i = 0; i < length; ++i) {
            std::snprintf(hex, sizeof hex, " %02X", bytes[i]);
            line += hex;
        }
        std::fprintf(stderr, "%s\n", line.c_str());
    };
}

constexpr const char* kHelpIntro =
    "zelctl: every device operation of the ZEL configuration tool from a shell.\n\n";

constexpr const char* kHelpEnd =
    "\nExit status: 0 done; 1 no channel, or the link did not open; 2 the device did not\n"
    "answer correctly (scan: no meter answered); 3 the device reports a station outside 1-255;\n"
    "64 bad arguments; 130 or 143 stopped by SIGINT or SIGTERM (a write stops after the request\n"
    "under way, a second signal cuts its wait short; zelctl lists what the meter acknowledged).\n"
    "batch: 0 every row applied or unchanged and verified; 2 a row was not; 130 stopped.\n";

// Writes stop between two requests, so the meter's state is known; everything else stops at
// once.
InterruptMode ModeOf(Command command) {
    switch (command) {
        case Command::WriteRs485:
        case Command::WriteElectrical:
        case Command::Apply:
        case Command::Batch:
        case Command::Assign:
            return InterruptMode::AfterRequest;
        default:
            return InterruptMode::AtOnce;
    }
}

// A read-only command that a signal reached after it had done its work still reports the
// signal.
int Finish(int status) {
    if (InterruptSignal() == 0) {
        return status;
    }
    if (status == kExitOk) {
        std::cerr << "zelctl: interrupted by " << InterruptName()
                  << " after the last request: the command had finished\n";
    }
    return InterruptExitStatus();
}

}  // namespace

int main(int argc, char** argv) {
    const auto start = std::chrono::steady_clock::now();
    const std::vector<std::string> args(argv + 1, argv + argc);
    // In place of a command: answers without looking at anything else.
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
        std::cout << kHelpIntro << kZelctlUsage << kHelpEnd;
        return kExitOk;
    }
    if (!args.empty() && args[0] == "--version") {
        std::cout << "zelctl " << kZelVersion << "\n";
        return kExitOk;
    }
    const std::string programDir = platform::ProgramDir();
    if (!args.empty() && args[0] == "config") {
        return RunConfigCommand(std::vector<std::string>(args.begin() + 1, args.end()),
                                SettingsFolder(programDir));
    }

    ZelctlOptions options;
    if (const std::string error = ParseZelctlArguments(args, options); !error.empty()) {
        std::cerr << "zelctl: " << error << "\n" << kZelctlUsage;
        return kExitUsage;
    }
    if (options.command == Command::Ports) {
        return RunPorts(options.json);
    }
    InstallInterruptHandlers(ModeOf(options.command));
    if (options.command == Command::Batch) {
        // Measure names in the differences come from the language's string table.
        LoadLanguageTable({}, StringTable(), programDir);
        return RunBatch({options.planFile, options.jobs, options.reportFile, options.dryRun});
    }
    // assign names its stations itself.
    bool stationGiven = options.command == Command::Assign;
    for (const auto& arg : args) {
        stationGiven = stationGiven || arg == "--station";
    }

    // The log is open before the link is made, so that it holds every frame of the run; it is
    // closed after the channels are gone.
    FrameLog log;
    if (!options.logFile.empty()) {
        if (const std::string error = log.Open(options.logFile, start); !error.empty()) {
            std::cerr << "zelctl: cannot write the log " << options.logFile << ": " << error
                      << "\n";
            return kExitCannotWrite;
        }
    }

    if (options.command == Command::Scan) {
        return RunScan(options, options.trace ? MakeTrace(start) : TraceFunction(), log.Tap());
    }

    // Without a LINK, the desktop tool's settings file: beside the programs, or for an
    // installed copy in the user's configuration folder (which asking makes, so only then).
    const std::string settingsDir =
        options.link.kind == LinkKind::None ? SettingsFolder(programDir) : std::string();
    LinkChoice link = MakeLink(options, stationGiven, settingsDir);
    if (!link.channel) {
        std::cerr << "zelctl: no channel"
                  << (link.error.empty() ? std::string() : ": " + link.error) << "\n";
        return kExitNoLink;
    }
    if (options.trace) {
        link.channel->SetTrace(MakeTrace(start));
    }
    if (log.Tap()) {
        link.channel->SetFrameTap(log.Tap(), link.label);
    }

    switch (options.command) {
        case Command::Read: {
            // Measure names come from the language's string table beside the program.
            const bool tableOpen = LoadLanguageTable({}, StringTable(), programDir);
            return Finish(
                RunRead(*link.channel, link.station, options.json, tableOpen, link.description));
        }
        case Command::WriteRs485:
            return RunWriteRs485(*link.channel, link.station, options.newStation, options.newConfig,
                                 link.description);
        case Command::WriteElectrical:
            return RunWriteElectrical(*link.channel, link.station, options.changes,
                                      link.description);
        case Command::Save:
            return Finish(
                RunSave(*link.channel, link.station, options.outputFile, link.description));
        case Command::Apply: {
            // Measure names in the differences come from the language's string table.
            LoadLanguageTable({}, StringTable(), programDir);
            MeterFollower follower(options, programDir,
                                   options.trace ? MakeTrace(start) : TraceFunction());
            follower.SetFrameTap(log.Tap());
            return RunApply(*link.channel, link.station, options.profile,
                            {options.dryRun, options.verify}, options.json, std::ref(follower),
                            link.description);
        }
        case Command::Assign:
            return RunAssign(*link.channel, link.description, options.fromStation,
                             options.toStations);
        case Command::Scan:
        case Command::Ports:
        case Command::Batch:
            break;
    }
    return kExitUsage;
}
