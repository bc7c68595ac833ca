#include "platform/serial_port.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/cancel_signal.h"
#include "platform/poll_wait.h"
#include "platform/tick.h"

namespace platform {

namespace {

// A port that accepts no byte for this long is stuck; the frame is then reported short.
constexpr int kWriteStallLimitMs = 2000;
// Bounds the discard of input so that a device that never stops talking cannot hold us here.
constexpr int kDiscardReadLimit = 64;

// The kernel's list of terminal drivers: name, device path, major number, minor range, type.
constexpr const char* kTerminalDrivers = "/proc/tty/drivers";

// Sets `type` to what the kernel calls the terminal driver of character device `device`
// ("serial", "pty:slave", "system:/dev/tty", "console", ...), or to "" when no terminal driver
// has it. False when the list cannot be read.
bool TerminalDriverType(dev_t device, std::string& type) {
    std::ifstream list(kTerminalDrivers);
    if (!list) {
        return false;
    }
    type.clear();
    std::string line;
    while (std::getline(list, line)) {
        std::istringstream fields(line);
        std::string name, path, minors, kind;
        unsigned majorNumber = 0;
        if (!(fields >> name >> path >> majorNumber >> minors >> kind)) {
            continue;
        }
        unsigned first = 0;
        unsigned last = 0;
        char dash = 0;
        std::istringstream range(minors);
        if (!(range >> first)) {
            continue;
        }
        last = (range >> dash >> last && dash == '-') ? last : first;
        if (majorNumber == major(device) && minor(device) >= first && minor(device) <= last) {
            type = kind;
            return true;
        }
    }
    return true;
}

// What `path` is when it cannot be a serial port, judged from its type alone (nothing is
// opened); nullptr when it may be one. A pseudo-terminal's slave side counts as a port: it is
// how a simulated device is reached.
const char* NonSerialKind(const struct stat& info) {
    if (S_ISREG(info.st_mode)) {
        return "a regular file";
    }
    if (S_ISDIR(info.st_mode)) {
        return "a folder";
    }
    if (S_ISFIFO(info.st_mode)) {
        return "a FIFO";
    }
    if (S_ISSOCK(info.st_mode)) {
        return "a socket";
    }
    if (S_ISBLK(info.st_mode)) {
        return "a block device";
    }
    if (!S_ISCHR(info.st_mode)) {
        return "not a device";
    }
    std::string type;
    if (!TerminalDriverType(info.st_rdev, type)) {
        return nullptr;  // no list to go by: the terminal checks after opening decide
    }
    if (type.empty()) {
        return "a device that is not a terminal";
    }
    if (type == "system:/dev/tty") {
        return "the controlling terminal";
    }
    if (type == "system") {
        return "the pseudo-terminal multiplexer";
    }
    if (type.rfind("system", 0) == 0 || type == "console") {
        return "a console";
    }
    if (type == "pty:master") {
        return "the master side of a pseudo-terminal";
    }
    return nullptr;
}

bool SpeedCode(int baudRate, speed_t& code) {
    static const struct {
        int rate;
        speed_t code;
    } kSpeeds[] = {{1200, B1200},     {2400, B2400},     {4800, B4800},    {9600, B9600},
                   {19200, B19200},   {38400, B38400},   {57600, B57600},  {115200, B115200},
                   {230400, B230400}, {460800, B460800}, {921600, B921600}};
    for (const auto& speed : kSpeeds) {
        if (speed.rate == baudRate) {
            code = speed.code;
            return true;
        }
    }
    return false;
}

SysError ApplyLineSettings(int fd, const SerialLineSettings& settings) {
    termios tio{};
    if (tcgetattr(fd, &tio) != 0) {
        return SysErrorFromErrno(errno);
    }
    cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS | CSIZE | CSTOPB | PARENB | PARODD | CMSPAR);
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | INPCK | IGNPAR | PARMRK);
    switch (settings.byteSize) {
        case 5:
            tio.c_cflag |= CS5;
            break;
        case 6:
            tio.c_cflag |= CS6;
            break;
        case 7:
            tio.c_cflag |= CS7;
            break;
        case 8:
            tio.c_cflag |= CS8;
            break;
        default:
            return SysError::Unsupported;
    }
    switch (settings.parity) {
        case 0:
            break;
        case 1:
            tio.c_cflag |= PARENB | PARODD;
            break;
        case 2:
            tio.c_cflag |= PARENB;
            break;
        case 3:
            tio.c_cflag |= PARENB | PARODD | CMSPAR;
            break;
        case 4:
            tio.c_cflag |= PARENB | CMSPAR;
            break;
        default:
            return SysError::Unsupported;
    }
    if (settings.parity != 0) {
        // A byte with a parity error still reaches the reply, so the CRC rejects the frame
        // instead of the frame coming up short and timing out.
        tio.c_iflag |= INPCK;
    }
    switch (settings.stopBits) {
        case 0:
            break;
        case 1:  // one and a half: the line uses it where it exists (5 data bits)
        case 2:
            tio.c_cflag |= CSTOPB;
            break;
        default:
            return SysError::Unsupported;
    }
    speed_t speed{};
    if (!SpeedCode(settings.baudRate, speed)) {
        return SysError::Unsupported;
    }
    cfsetispeed(&tio, speed);
    cfsetospeed(&tio, speed);
    // Reads return at once with what is there; poll() does the waiting.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    // Applied as far as the device allows: a pty has no parity and reports the request as
    // refused, yet carries the bytes all the same.
    (void)tcsetattr(fd, TCSANOW, &tio);
    return SysError::None;
}

// RTS on and DTR off as RS-485 adapters expect; devices without modem lines (a pty, many USB
// bridges) refuse the request, which does them no harm.
void SetModemLines(int fd) {
    int rts = TIOCM_RTS;
    int dtr = TIOCM_DTR;
    (void)ioctl(fd, TIOCMBIS, &rts);
    (void)ioctl(fd, TIOCMBIC, &dtr);
}

}  // namespace

const char* NotSerialPortKind(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? NonSerialKind(info) : nullptr;
}

SerialPort::~SerialPort() {
    Close();
}

SysError SerialPort::Open(const std::string& path, const SerialLineSettings& settings) {
    Close();
    notSerialReason_ = "";
    // Judged before opening: opening some devices already does something to them.
    struct stat before {};
    if (stat(path.c_str(), &before) != 0) {
        return SysErrorFromErrno(errno);
    }
    if (const char* kind = NonSerialKind(before)) {
        notSerialReason_ = kind;
        return SysError::NotSerialPort;
    }
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return SysErrorFromErrno(errno);
    }
    SysError error = SysError::None;
    struct stat opened {};
    if (fstat(fd, &opened) != 0 || !S_ISCHR(opened.st_mode) || opened.st_rdev != before.st_rdev) {
        notSerialReason_ = "replaced while being opened";
        error = SysError::NotSerialPort;
    } else if (!isatty(fd)) {
        notSerialReason_ = "a device that is not a terminal";
        error = SysError::NotSerialPort;
    } else if (tcgetsid(fd) >= 0) {
        // Only the terminal this program runs in tells its session: its settings belong to the
        // shell around us.
        notSerialReason_ = "the controlling terminal";
        error = SysError::NotSerialPort;
    } else if (ioctl(fd, TIOCEXCL) != 0 && errno != ENOTTY && errno != EINVAL) {
        error = SysErrorFromErrno(errno);
    } else if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Programs that lock ports with flock() rather than TIOCEXCL are kept out too.
        error = errno == EWOULDBLOCK ? SysError::Busy : SysErrorFromErrno(errno);
    } else {
        error = ApplyLineSettings(fd, settings);
    }
    if (error != SysError::None) {
        close(fd);
        return error;
    }
    SetModemLines(fd);
    tcflush(fd, TCIOFLUSH);
    fd_ = fd;
    return SysError::None;
}

SysError SerialPort::EnableRs485() {
    static_assert(sizeof(serial_rs485) <= sizeof(Rs485Settings));
    if (fd_ < 0) {
        return SysError::InvalidArgument;
    }
    // A driver without RS-485 support does not know the requests at all (ENOTTY); one that
    // has it may still refuse these settings (EINVAL: invalid argument).
    serial_rs485 before{};
    if (ioctl(fd_, TIOCGRS485, &before) != 0) {
        return errno == ENOTTY ? SysError::Unsupported : SysErrorFromErrno(errno);
    }
    serial_rs485 wanted = before;
    wanted.flags |= SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND;
    wanted.flags &= ~static_cast<__u32>(SER_RS485_RTS_AFTER_SEND);
    if (ioctl(fd_, TIOCSRS485, &wanted) != 0) {
        return errno == ENOTTY ? SysError::Unsupported : SysErrorFromErrno(errno);
    }
    std::memcpy(rs485Before_.words, &before, sizeof before);
    rs485Changed_ = true;
    // The driver hands back what it made of the request; one that cannot do RS-485 clears it.
    if ((wanted.flags & SER_RS485_ENABLED) == 0) {
        RestoreRs485();
        return SysError::Unsupported;
    }
    return SysError::None;
}

void SerialPort::RestoreRs485() {
    if (rs485Changed_ && fd_ >= 0) {
        serial_rs485 before{};
        std::memcpy(&before, rs485Before_.words, sizeof before);
        (void)ioctl(fd_, TIOCSRS485, &before);
    }
    rs485Changed_ = false;
}

void SerialPort::Close() {
    RestoreRs485();
    if (fd_ >= 0) {
        // Exclusivity belongs to the device, not the descriptor: give it up explicitly in case
        // another descriptor of the device stays open.
        (void)ioctl(fd_, TIOCNXCL);
        close(fd_);
        fd_ = -1;
    }
}

void SerialPort::DiscardInput() {
    if (fd_ < 0) {
        return;
    }
    tcflush(fd_, TCIFLUSH);
    // Bytes still on their way into the queue when it was flushed are taken out here.
    std::uint8_t scratch[512];
    for (int i = 0; i < kDiscardReadLimit; ++i) {
        if (read(fd_, scratch, sizeof scratch) <= 0) {
            break;
        }
    }
}

IoResult SerialPort::Write(const std::uint8_t* data, int length, const CancelSignal* cancel) {
    if (fd_ < 0 || data == nullptr) {
        return {IoStatus::Failed, 0};
    }
    int written = 0;
    while (written < length) {
        ssize_t n = write(fd_, data + written, static_cast<std::size_t>(length - written));
        if (n > 0) {
            written += static_cast<int>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            switch (WaitWritable(fd_, kWriteStallLimitMs, cancel)) {
                case WaitResult::Ready:
                    continue;
                case WaitResult::TimedOut:
                    return {IoStatus::TimedOut, written};
                case WaitResult::Cancelled:
                    return {IoStatus::Cancelled, written};
                case WaitResult::Failed:
                    return {IoStatus::Failed, written};
            }
        } else {
            return {IoStatus::Failed, written};
        }
    }
    return {IoStatus::Data, written};
}

IoResult SerialPort::Read(std::uint8_t* data, int capacity, int timeoutMs,
                          const CancelSignal* cancel) {
    if (fd_ < 0 || data == nullptr || capacity <= 0) {
        return {IoStatus::Failed, 0};
    }
    Deadline deadline(static_cast<std::uint32_t>(timeoutMs < 0 ? 0 : timeoutMs));
    for (;;) {
        switch (WaitReadable(fd_, deadline.Remaining(), cancel)) {
            case WaitResult::Ready:
                break;
            case WaitResult::TimedOut:
                return {IoStatus::TimedOut, 0};
            case WaitResult::Cancelled:
                return {IoStatus::Cancelled, 0};
            case WaitResult::Failed:
                return {IoStatus::Failed, 0};
        }
        ssize_t n = read(fd_, data, static_cast<std::size_t>(capacity));
        if (n > 0) {
            return {IoStatus::Data, static_cast<int>(n)};
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            if (deadline.Expired()) {
                return {IoStatus::TimedOut, 0};
            }
            continue;
        }
        // Readable yet nothing to read: the device hung up (a pty whose other side closed, an
        // unplugged adapter).
        return {n == 0 || errno == EIO ? IoStatus::Closed : IoStatus::Failed, 0};
    }
}

}  // namespace platform
