// Where the COM port numbers of the settings lead on this system.
#pragma once

#include <string>
#include <vector>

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

// ---- The serial devices of this system, for a list of ports.

// Where the devices are looked for; the defaults are the system's folders (tests give their own).
struct SerialDeviceFolders {
    std::string devices = "/dev";             // ttyUSB*, ttyACM*, ttyS* in it
    std::string byId = "/dev/serial/by-id";   // udev's stable names of USB adapters
    std::string ttyClass = "/sys/class/tty";  // tells which ttyS have a UART behind them
};

// A serial device that exists, with the names that lead to it.
struct SerialDevice {
    std::string device;             // /dev/ttyUSB0; for a device only an alias names, its path
    std::vector<std::string> byId;  // the by-id links that lead to it, sorted
    std::vector<int> comPorts;      // the COM numbers ResolveComPort leads to it, ascending
    bool canOpen = false;           // this user may open it for reading and writing
    std::string group;              // the device's group ("dialout"); empty when unknown
};

// Every serial device that exists: the ttyUSB*, ttyACM* and ttyS* devices of `folders.devices`
// (a ttyS whose kernel driver found no UART, type 0 in `folders.ttyClass`, left out), and any
// other device a by-id link or a COM alias of the ports folder leads to (a pseudo-terminal of a
// simulator, say). Ordered USB, ACM, onboard, others, each by number.
std::vector<SerialDevice> ListSerialDevices(const SerialDeviceFolders& folders = {});

// A COM alias of the ports folder whose device is missing (an unplugged adapter).
struct MissingComPort {
    int comPort = 0;
    std::string target;  // what the alias names (its link's text)
};
std::vector<MissingComPort> ListMissingComPorts();

}  // namespace platform
