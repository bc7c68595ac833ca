#include "platform/com_port.h"

#include <dirent.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <tuple>

#include "platform/serial_port.h"
#include "platform/user_paths.h"

namespace platform {

namespace {

// The names in `folder`, sorted; none when it cannot be read.
std::vector<std::string> FolderEntries(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        return names;
    }
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

// The path with every link resolved; empty when it leads nowhere.
std::string RealPath(const std::string& path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

// A character device that a serial port may be: a terminal, and no console or pty master.
bool IsSerialDevice(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISCHR(info.st_mode) &&
           NotSerialPortKind(path) == nullptr;
}

// The families of serial devices by name, in the order a list shows them; kOther for the rest.
constexpr const char* kFamilies[] = {"ttyUSB", "ttyACM", "ttyS"};
constexpr int kOther = 3;
constexpr int kOnboard = 2;

// Which family `name` (a file name) belongs to, and its number; kOther unless the name is the
// family's prefix followed by digits alone.
std::pair<int, long> Family(const std::string& name) {
    for (int family = 0; family < kOther; ++family) {
        const std::string prefix = kFamilies[family];
        const std::string digits = name.substr(std::min(prefix.size(), name.size()));
        if (name.rfind(prefix, 0) == 0 && !digits.empty() && digits.size() < 9 &&
            digits.find_first_not_of("0123456789") == std::string::npos) {
            return {family, std::stol(digits)};
        }
    }
    return {kOther, 0};
}

std::string BaseName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// False when the kernel's serial driver reports no UART behind an onboard port (type 0); true
// when there is nothing to go by.
bool HasUart(const std::string& ttyClass, const std::string& name) {
    std::ifstream type(ttyClass + "/" + name + "/type");
    int code = -1;
    return !(type >> code) || code != 0;
}

std::string GroupName(gid_t gid) {
    group entry{};
    group* found = nullptr;
    char buffer[4096];
    if (getgrgid_r(gid, &entry, buffer, sizeof buffer, &found) != 0 || found == nullptr) {
        return std::to_string(gid);
    }
    return found->gr_name;
}

bool HasComAlias(int comPort) {
    struct stat info {};
    const std::string entry = ComPortsFolder() + "/COM" + std::to_string(comPort);
    return lstat(entry.c_str(), &info) == 0;
}

}  // namespace

std::string ComPortsFolder() {
    return UserConfigDir() + "/ports";
}

std::string ComPortDevicePath(int comPort) {
    if (comPort < 1 || comPort > kHighestComPort) {
        return {};
    }
    std::string entry = ComPortsFolder() + "/COM" + std::to_string(comPort);
    struct stat info {};
    // lstat: a link whose device is unplugged still names the port; opening it then reports the
    // missing device instead of silently reaching /dev/ttyS.
    if (lstat(entry.c_str(), &info) == 0) {
        return entry;
    }
    return "/dev/ttyS" + std::to_string(comPort - 1);
}

ResolvedComPort ResolveComPort(int comPort) {
    ResolvedComPort port;
    port.device = ComPortDevicePath(comPort);
    struct stat info {};
    port.present = !port.device.empty() && stat(port.device.c_str(), &info) == 0;
    // An alias in the ports folder says more by its target (/dev/ttyUSB0) than by its own name.
    char resolved[PATH_MAX];
    if (port.present && realpath(port.device.c_str(), resolved) != nullptr) {
        port.device = resolved;
    }
    return port;
}

std::vector<SerialDevice> ListSerialDevices(const SerialDeviceFolders& folders) {
    std::vector<SerialDevice> devices;
    std::vector<std::string> reals;  // the resolved path of each device, to match names against
    auto add = [&](const std::string& path, const std::string& real) -> SerialDevice& {
        SerialDevice device;
        device.device = path;
        devices.push_back(device);
        reals.push_back(real);
        return devices.back();
    };
    auto find = [&](const std::string& real) -> SerialDevice* {
        const auto at = std::find(reals.begin(), reals.end(), real);
        return at == reals.end() ? nullptr : &devices[static_cast<std::size_t>(at - reals.begin())];
    };

    for (const std::string& name : FolderEntries(folders.devices)) {
        const int family = Family(name).first;
        const std::string path = folders.devices + "/" + name;
        if (family == kOther || !IsSerialDevice(path) ||
            (family == kOnboard && !HasUart(folders.ttyClass, name))) {
            continue;
        }
        add(path, RealPath(path));
    }
    for (const std::string& name : FolderEntries(folders.byId)) {
        const std::string link = folders.byId + "/" + name;
        const std::string real = RealPath(link);
        if (real.empty() || !IsSerialDevice(real)) {
            continue;
        }
        SerialDevice* device = find(real);
        (device != nullptr ? *device : add(real, real)).byId.push_back(link);
    }
    for (int comPort = 1; comPort <= kHighestComPort; ++comPort) {
        const ResolvedComPort resolved = ResolveComPort(comPort);
        if (!resolved.present) {
            continue;
        }
        const std::string real = RealPath(resolved.device);
        SerialDevice* device = find(real);
        // Without an alias, COMn is /dev/ttyS<n-1>, listed above when it has a UART; only an
        // alias of the user's makes a device of its own.
        if (device == nullptr && HasComAlias(comPort) && IsSerialDevice(real)) {
            device = &add(real, real);
        }
        if (device != nullptr) {
            device->comPorts.push_back(comPort);
        }
    }

    for (SerialDevice& device : devices) {
        std::sort(device.byId.begin(), device.byId.end());
        device.canOpen = access(device.device.c_str(), R_OK | W_OK) == 0;
        struct stat info {};
        if (stat(device.device.c_str(), &info) == 0) {
            device.group = GroupName(info.st_gid);
        }
    }
    std::sort(devices.begin(), devices.end(), [](const SerialDevice& a, const SerialDevice& b) {
        const auto [familyA, numberA] = Family(BaseName(a.device));
        const auto [familyB, numberB] = Family(BaseName(b.device));
        return std::tie(familyA, numberA, a.device) < std::tie(familyB, numberB, b.device);
    });
    return devices;
}

std::vector<MissingComPort> ListMissingComPorts() {
    std::vector<MissingComPort> missing;
    for (int comPort = 1; comPort <= kHighestComPort; ++comPort) {
        if (!HasComAlias(comPort) || ResolveComPort(comPort).present) {
            continue;
        }
        const std::string entry = ComPortsFolder() + "/COM" + std::to_string(comPort);
        char target[PATH_MAX];
        const ssize_t length = readlink(entry.c_str(), target, sizeof target - 1);
        missing.push_back(
            {comPort, length > 0 ? std::string(target, static_cast<std::size_t>(length)) : entry});
    }
    return missing;
}

}  // namespace platform
