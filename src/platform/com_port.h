// Where the COM port numbers of the settings lead on this system.
#pragma once

#include <string>

namespace platform {

inline constexpr int kHighestComPort = 256;

// The folder in which a user names ports: an entry "COM3" there (usually a symbolic link to
// /dev/serial/by-id/... or /dev/ttyUSB0) is what COM3 means. UserConfigDir() + "/ports".
std::string ComPortsFolder();

// The device path of COM`comPort`: the folder's entry named after it when one exists (the path of
// the entry itself, which open() follows), else /dev/ttyS<comPort - 1>. Empty for a number outside
// 1 to 256.
std::string ComPortDevicePath(int comPort);

// Where COM`comPort` leads right now, as the port lists show it.
struct ResolvedComPort {
    // The device file: for an entry of the ports folder the file its links end at
    // (/dev/ttyUSB0 rather than .../ports/COM3) while that exists, otherwise
    // ComPortDevicePath(comPort). Empty for a number outside 1 to 256.
    std::string device;
    bool present = false;  // the device exists now
};
ResolvedComPort ResolveComPort(int comPort);

}  // namespace platform
