#include "zelctl_ports.h"

#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/com_port.h"

namespace {

std::string ComNames(const std::vector<int>& comPorts) {
    std::string names;
    for (const int comPort : comPorts) {
        names += (names.empty() ? "COM" : ", COM") + std::to_string(comPort);
    }
    return names.empty() ? "-" : names;
}

// What keeps this user out, and the remedy: membership of the device's group (dialout on
// Debian), which takes effect at the next login.
std::string AccessHint(const platform::SerialDevice& device) {
    if (device.group.empty()) {
        return "this user may not open it";
    }
    return "this user may not open it: join group " + device.group + " (sudo usermod -aG " +
           device.group + " \"$USER\"), then log in again";
}

}  // namespace

int RunPorts(bool json) {
    const std::vector<platform::SerialDevice> devices = platform::ListSerialDevices();
    const std::vector<platform::MissingComPort> missing = platform::ListMissingComPorts();
    if (json) {
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const platform::SerialDevice& device : devices) {
            nlohmann::ordered_json entry;
            entry["device"] = device.device;
            entry["exists"] = true;
            entry["com"] = nlohmann::ordered_json::array();
            for (const int comPort : device.comPorts) {
                entry["com"].push_back("COM" + std::to_string(comPort));
            }
            entry["byId"] = device.byId;
            entry["canOpen"] = device.canOpen;
            entry["group"] = device.group;
            if (!device.canOpen) {
                entry["hint"] = AccessHint(device);
            }
            list.push_back(entry);
        }
        for (const platform::MissingComPort& alias : missing) {
            list.push_back({{"device", alias.target},
                            {"exists", false},
                            {"com", {"COM" + std::to_string(alias.comPort)}},
                            {"byId", nlohmann::ordered_json::array()},
                            {"canOpen", false},
                            {"group", ""}});
        }
        std::cout << list.dump() << "\n";
        return 0;
    }
    if (devices.empty() && missing.empty()) {
        std::cout << "no serial device found\n";
        return 0;
    }
    for (const platform::SerialDevice& device : devices) {
        std::cout << device.device << "  " << ComNames(device.comPorts) << "  "
                  << (device.canOpen ? "can open" : AccessHint(device)) << "\n";
        for (const std::string& link : device.byId) {
            std::cout << "    " << link << "\n";
        }
    }
    for (const platform::MissingComPort& alias : missing) {
        std::cout << "COM" << alias.comPort << " -> " << alias.target
                  << "  missing (an adapter that is not plugged in?)\n";
    }
    return 0;
}
