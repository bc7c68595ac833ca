// zel-sim: a ZEL One or ZEL Three analyser, or a bus of them, on every link the configuration
// tool speaks, for tests, demonstrations and training.
#include <cstdio>
#include <iostream>

#include "sim_bus_file.h"
#include "sim_options.h"
#include "sim_server.h"
#include "sim_state_file.h"
#include "zel_version.h"

namespace {

constexpr int kExitUsage = 64;
constexpr int kExitSetup = 1;

}  // namespace

int main(int argc, char** argv) {
    SimOptions options;
    if (const std::string error = ParseSimOptions(argc - 1, argv + 1, options); !error.empty()) {
        std::cerr << "zel-sim: " << error << "\n" << kSimUsage;
        return kExitUsage;
    }
    if (options.help) {
        std::cout << kSimUsage << "\n" << kSimHelp;
        return 0;
    }
    if (options.version) {
        std::cout << "zel-sim " << kZelVersion << "\n";
        return 0;
    }
    std::vector<SimDeviceState> states;
    std::string error;
    if (!options.busFile.empty()) {
        if (!LoadBusFile(options.busFile, states, error)) {
            std::cerr << "zel-sim: --bus " << error << "\n";
            return kExitUsage;
        }
    } else {
        states.push_back(SimDeviceState::ForModel(options.oneLine));
        if (options.station) {
            states[0].station = *options.station;
        }
    }
    // The file holds what earlier runs were told to change; it wins over the defaults and the
    // bus file. A file no device could have written is refused before anything listens.
    if (!options.stateFile.empty() &&
        LoadStateFile(options.stateFile, states, error) == StateFileResult::Malformed) {
        std::cerr << "zel-sim: " << error << "\n";
        return kExitUsage;
    }

    std::vector<SimDevice> meters(states.begin(), states.end());
    auto keep = [&] {
        if (options.stateFile.empty()) {
            return true;
        }
        std::vector<SimDeviceState> now;
        for (const SimDevice& meter : meters) {
            now.push_back(meter.State());
        }
        if (!SaveStateFile(options.stateFile, now)) {
            std::cerr << "zel-sim: cannot write " << options.stateFile << "\n";
            return false;
        }
        return true;
    };
    SimResponder responder(meters, options.fault, keep);
    SimServer server(responder, {options.maxConnections,
                                 static_cast<std::uint32_t>(options.idleTimeoutSeconds) * 1000u});

    std::string announcement;
    const std::string& address = options.bindAddress;
    const bool ready =
        (!options.modbusTcpPort ||
         server.ListenModbusTcp(address, *options.modbusTcpPort, announcement, error)) &&
        (!options.tcpPort || server.ListenRtuTcp(address, *options.tcpPort, announcement, error)) &&
        (!options.udpPort || server.ListenRtuUdp(address, *options.udpPort, announcement, error)) &&
        (options.ptyLink.empty() || server.OpenPty(options.ptyLink, announcement, error));
    if (!ready) {
        std::cerr << "zel-sim: " << error << "\n";
        return kExitSetup;
    }
    std::fputs(announcement.c_str(), stdout);
    std::fflush(stdout);
    return server.Run();
}
