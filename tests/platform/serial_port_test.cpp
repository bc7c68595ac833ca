// What the serial port refuses before it changes anything: paths that are no serial port, and
// the terminal the program itself runs in.
#include "platform/serial_port.h"

#include <pty.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "support/named_case.h"
#include "support/temp_folder.h"

namespace {

struct NotAPort {
    const char* name;
    // Makes the path in `folder` and returns it.
    std::function<std::string(const TempFolder& folder)> make;
    const char* reason;
};

class SerialPortRefuses : public testing::TestWithParam<NotAPort> {
protected:
    TempFolder folder;
};

TEST_P(SerialPortRefuses, NamesWhatThePathIsInstead) {
    const std::string path = GetParam().make(folder);
    platform::SerialPort port;
    EXPECT_EQ(port.Open(path, platform::SerialLineSettings{}), platform::SysError::NotSerialPort);
    EXPECT_STREQ(port.NotSerialReason(), GetParam().reason);
    EXPECT_FALSE(port.IsOpen());
}

std::string UnixSocket(const TempFolder& folder) {
    const std::string path = folder / "socket";
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    close(fd);  // the socket file stays
    return path;
}

INSTANTIATE_TEST_SUITE_P(
    Paths, SerialPortRefuses,
    testing::Values(NotAPort{"RegularFile",
                             [](const TempFolder& f) {
                                 WriteFile(f / "file", "x");
                                 return f / "file";
                             },
                             "a regular file"},
                    NotAPort{"AliasOfARegularFile",
                             [](const TempFolder& f) {
                                 WriteFile(f / "file", "x");
                                 symlink((f / "file").c_str(), (f / "COM3").c_str());
                                 return f / "COM3";
                             },
                             "a regular file"},
                    NotAPort{"Folder", [](const TempFolder& f) { return f.Path(); }, "a folder"},
                    NotAPort{"Fifo",
                             [](const TempFolder& f) {
                                 mkfifo((f / "fifo").c_str(), 0600);
                                 return f / "fifo";
                             },
                             "a FIFO"},
                    NotAPort{"Socket", UnixSocket, "a socket"},
                    NotAPort{"NullDevice",
                             [](const TempFolder&) { return std::string("/dev/null"); },
                             "a device that is not a terminal"},
                    NotAPort{"ZeroDevice",
                             [](const TempFolder&) { return std::string("/dev/zero"); },
                             "a device that is not a terminal"},
                    NotAPort{"PseudoTerminalMultiplexer",
                             [](const TempFolder&) { return std::string("/dev/ptmx"); },
                             "the pseudo-terminal multiplexer"},
                    NotAPort{"ControllingTerminalByName",
                             [](const TempFolder&) { return std::string("/dev/tty"); },
                             "the controlling terminal"}),
    CaseName());

// Runs in a child of its own: a new session whose controlling terminal is a fresh pty, as a
// shell's is. The port refuses the terminal under both its names and leaves its settings and
// its sharing as they were. Exits 0 when all holds, else prints what did not.
[[noreturn]] void OpenOwnTerminalInNewSession() {
    int master = -1;
    int slave = -1;
    char name[128] = {};
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0 || setsid() < 0 ||
        ioctl(slave, TIOCSCTTY, 0) != 0) {
        std::fprintf(stderr, "no terminal of our own\n");
        _exit(3);
    }
    termios before{};
    tcgetattr(slave, &before);
    int failures = 0;
    for (const std::string& path : {std::string("/dev/tty"), std::string(name)}) {
        platform::SerialPort port;
        const platform::SysError error =
            port.Open(path, platform::SerialLineSettings{19200, 2, 8, 2});
        if (error != platform::SysError::NotSerialPort ||
            std::strcmp(port.NotSerialReason(), "the controlling terminal") != 0) {
            std::fprintf(stderr, "%s: opened or refused for another reason (%s)\n", path.c_str(),
                         port.NotSerialReason());
            ++failures;
        }
    }
    termios after{};
    tcgetattr(slave, &after);
    if (std::memcmp(&before, &after, sizeof before) != 0) {
        std::fprintf(stderr, "the terminal's settings changed\n");
        ++failures;
    }
    // Not left exclusive to us.
    int exclusive = 0;
    if (ioctl(slave, TIOCGEXCL, &exclusive) != 0 || exclusive != 0) {
        std::fprintf(stderr, "the terminal was left exclusive\n");
        ++failures;
    }
    _exit(failures == 0 ? 0 : 1);
}

TEST(SerialPortDeathTest, ControllingTerminalIsRefusedAndLeftAsItWas) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(OpenOwnTerminalInNewSession(), testing::ExitedWithCode(0), "");
}

// A pty has no RS-485 mode: asking for it says so, and the port carries bytes as before.
TEST(SerialPortRs485, UnsupportedOnAPtyAndThePortStaysAsItWas) {
    int master = -1;
    int slave = -1;
    char name[128] = {};
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    platform::SerialPort port;
    EXPECT_EQ(port.EnableRs485(), platform::SysError::InvalidArgument) << "a closed port";
    ASSERT_EQ(port.Open(name, platform::SerialLineSettings{}), platform::SysError::None);
    EXPECT_EQ(port.EnableRs485(), platform::SysError::Unsupported);
    const std::uint8_t byte = 0x5A;
    ASSERT_EQ(port.Write(&byte, 1).status, platform::IoStatus::Data);
    std::uint8_t seen = 0;
    EXPECT_EQ(read(master, &seen, 1), 1);
    EXPECT_EQ(seen, byte);
    port.Close();
    close(slave);
    close(master);
}

}  // namespace
