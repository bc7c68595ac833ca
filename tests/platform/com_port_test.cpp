#include "platform/com_port.h"

#include <grp.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "support/unprivileged.h"

namespace {

namespace fs = std::filesystem;

// A private XDG_CONFIG_HOME holding a ports folder with a live and a dangling entry.
class ComPortNames : public testing::Test {
protected:
    void SetUp() override {
        const char* saved = std::getenv("XDG_CONFIG_HOME");
        hadSaved = saved != nullptr;
        savedValue = hadSaved ? saved : "";
        home = fs::temp_directory_path() / ("zel-com-" + std::to_string(getpid()));
        ports = home / "Tarvolin/ZEL/ports";
        fs::create_directories(ports);
        fs::create_symlink("/dev/null", ports / "COM3");
        fs::create_symlink("/dev/no-such-adapter", ports / "COM4");
        setenv("XDG_CONFIG_HOME", home.c_str(), 1);
    }
    void TearDown() override {
        if (hadSaved) {
            setenv("XDG_CONFIG_HOME", savedValue.c_str(), 1);
        } else {
            unsetenv("XDG_CONFIG_HOME");
        }
        fs::remove_all(home);
    }

    fs::path home;
    fs::path ports;
    bool hadSaved = false;
    std::string savedValue;
};

TEST_F(ComPortNames, EntryInPortsFolderComesFirst) {
    EXPECT_EQ(platform::ComPortsFolder(), ports.string());
    EXPECT_EQ(platform::ComPortDevicePath(3), (ports / "COM3").string());
    // An unplugged adapter's link still names the port rather than falling back to /dev/ttyS3.
    EXPECT_EQ(platform::ComPortDevicePath(4), (ports / "COM4").string());
}

TEST_F(ComPortNames, OthersAreOnboardPortsCountedFromZero) {
    struct Row {
        int comPort;
        const char* path;
    };
    for (Row row : {Row{1, "/dev/ttyS0"}, Row{2, "/dev/ttyS1"}, Row{256, "/dev/ttyS255"},
                    Row{0, ""}, Row{257, ""}, Row{-3, ""}}) {
        EXPECT_EQ(platform::ComPortDevicePath(row.comPort), row.path) << "COM" << row.comPort;
    }
}

// What the port lists show: the device an alias ends at while it is there, else the alias.
TEST_F(ComPortNames, ResolvedToTheDeviceTheAliasLeadsTo) {
    const platform::ResolvedComPort live = platform::ResolveComPort(3);
    EXPECT_EQ(live.device, "/dev/null");
    EXPECT_TRUE(live.present);
    const platform::ResolvedComPort unplugged = platform::ResolveComPort(4);
    EXPECT_EQ(unplugged.device, (ports / "COM4").string());
    EXPECT_FALSE(unplugged.present);
    const platform::ResolvedComPort none = platform::ResolveComPort(257);
    EXPECT_EQ(none.device, "");
    EXPECT_FALSE(none.present);
}

// A private device folder of links to pseudo-terminals standing in for adapters, a by-id folder,
// a tty class folder and COM aliases, as the port list sees a system.
class SerialDeviceList : public ComPortNames {
protected:
    void SetUp() override {
        ComPortNames::SetUp();
        folders.devices = home / "dev";
        folders.byId = home / "by-id";
        folders.ttyClass = home / "class";
        for (const char* folder : {"dev", "by-id", "class/ttyS1", "class/ttyS2"}) {
            fs::create_directories(home / folder);
        }
        for (int i = 0; i < 7; ++i) {
            int master = -1;
            int slave = -1;
            char name[128];
            ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
            fds.push_back(master);
            fds.push_back(slave);
            pty.push_back(fs::canonical(name));
        }
        const fs::path dev = home / "dev";
        fs::create_symlink(pty[0], dev / "ttyUSB0");
        fs::create_symlink(pty[1], dev / "ttyACM3");
        fs::create_symlink(pty[2], dev / "ttyS1");    // no UART behind it: type 0
        fs::create_symlink(pty[3], dev / "ttyS2");    // a 16550A: type 4
        fs::create_symlink(pty[4], dev / "ttyS10");   // nothing to go by: kept
        fs::create_symlink(pty[5], dev / "ttyUSBx");  // not a port name
        std::ofstream(dev / "ttyUSB9") << "a regular file";
        std::ofstream(home / "class/ttyS1/type") << "0\n";
        std::ofstream(home / "class/ttyS2/type") << "4\n";
        fs::create_symlink("../dev/ttyUSB0", home / "by-id/usb-FTDI_RS485-if00-port0");
        fs::create_symlink(pty[5], home / "by-id/usb-Other-if00");
        fs::create_symlink(home / "by-id/usb-FTDI_RS485-if00-port0", ports / "COM5");
        fs::create_symlink(pty[6], ports / "COM12");
    }
    void TearDown() override {
        for (const int fd : fds) {
            close(fd);
        }
        ComPortNames::TearDown();
    }

    platform::SerialDeviceFolders folders;
    std::vector<fs::path> pty;
    std::vector<int> fds;
};

TEST_F(SerialDeviceList, ListsEachDeviceOnceWithEveryNameThatLeadsToIt) {
    const std::vector<platform::SerialDevice> devices = platform::ListSerialDevices(folders);
    std::vector<std::string> paths;
    for (const auto& device : devices) {
        paths.push_back(device.device);
    }
    // USB, ACM, onboard by number, then what only a link names, by path.
    std::vector<std::string> others = {pty[5], pty[6]};
    std::sort(others.begin(), others.end());
    const std::string dev = home / "dev";
    EXPECT_EQ(paths, (std::vector<std::string>{dev + "/ttyUSB0", dev + "/ttyACM3", dev + "/ttyS2",
                                               dev + "/ttyS10", others[0], others[1]}));
    ASSERT_EQ(devices.size(), 6u);
    EXPECT_EQ(devices[0].byId, std::vector<std::string>{home / "by-id/usb-FTDI_RS485-if00-port0"});
    EXPECT_EQ(devices[0].comPorts, std::vector<int>{5});
    const auto at = [&](const fs::path& path) {
        return *std::find_if(devices.begin(), devices.end(),
                             [&](const auto& device) { return device.device == path.string(); });
    };
    EXPECT_EQ(at(pty[5]).byId, std::vector<std::string>{home / "by-id/usb-Other-if00"});
    EXPECT_TRUE(at(pty[5]).comPorts.empty());
    EXPECT_EQ(at(pty[6]).comPorts, std::vector<int>{12});
    EXPECT_TRUE(devices[1].comPorts.empty() && devices[1].byId.empty());
    for (const auto& device : devices) {
        EXPECT_EQ(device.canOpen, access(device.device.c_str(), R_OK | W_OK) == 0) << device.device;
        struct stat info {};
        ASSERT_EQ(stat(device.device.c_str(), &info), 0);
        const group* owner = getgrgid(info.st_gid);
        EXPECT_EQ(device.group, owner != nullptr ? owner->gr_name : std::to_string(info.st_gid))
            << device.device;
    }
}

// A pty belongs to its opener, mode 0620: another user may not open it.
TEST_F(SerialDeviceList, SaysWhenThisUserMayNotOpenADevice) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "the ptys are this user's own; another user is needed";
    }
    EXPECT_EQ(RunUnprivileged([&]() -> std::string {
                  for (const auto& device : platform::ListSerialDevices(folders)) {
                      if (device.canOpen) {
                          return device.device + " may be opened";
                      }
                  }
                  return "";
              }),
              "");
}

TEST_F(SerialDeviceList, AliasesWhoseDeviceIsMissingAreListedApart) {
    const std::vector<platform::MissingComPort> missing = platform::ListMissingComPorts();
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_EQ(missing[0].comPort, 4);
    EXPECT_EQ(missing[0].target, "/dev/no-such-adapter");
}

}  // namespace
