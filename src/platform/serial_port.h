// A serial port set up for Modbus RTU: exclusive, raw 8-bit, no flow control.
#pragma once

#include <cstdint>
#include <string>

#include "platform/io_result.h"
#include "platform/sys_error.h"

namespace platform {

// Line settings in the codes the channel keeps: parity 0 none, 1 odd, 2 even, 3 mark, 4 space;
// stop bits 0 one, 1 one and a half, 2 two.
struct SerialLineSettings {
    int baudRate = 9600;
    int parity = 0;
    int byteSize = 8;
    int stopBits = 0;
};

class CancelSignal;

// What `path` is when it cannot be a serial port, judged from its type alone without opening it
// ("a regular file", "a device that is not a terminal", ...), as SerialPort::Open refuses it;
// nullptr when it may be one (a serial device, the slave side of a pseudo-terminal) or when it
// cannot be looked at.
const char* NotSerialPortKind(const std::string& path);

class SerialPort {
public:
    SerialPort() = default;
    ~SerialPort();  // closes the port
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Opens the terminal device `path` for this process alone (no controlling terminal, no
    // second opener), applies `settings` raw (no echo, no translation, no flow control) as far
    // as the device takes them (a pty has no parity), turns RTS on and DTR off where the device
    // has modem lines, and discards both queues.
    // A path that is not a serial port (a regular file, a folder, a FIFO, a device that is not
    // a terminal, the controlling terminal, a console) is refused with NotSerialPort before
    // anything of any device is changed; NotSerialReason() then says what it is instead.
    // Returns None when the port is open afterwards. On failure the port is closed and the
    // reason returned: NoDevice, Busy, PermissionDenied, NotSerialPort, Unsupported (settings
    // the system has no code for) or Other. An open port is closed first.
    SysError Open(const std::string& path, const SerialLineSettings& settings);
    // After Open refused a path with NotSerialPort: what the path is ("a regular file").
    const char* NotSerialReason() const { return notSerialReason_; }
    void Close();
    bool IsOpen() const { return fd_ >= 0; }

    // Switches the open port into the kernel's RS-485 mode: RTS asserted while sending and
    // released afterwards, so a half-duplex adapter drives the bus only then. Returns None, or
    // Unsupported when the port's driver has no RS-485 mode (a pty, many USB adapters), or why
    // the driver refused; the port keeps its mode then. Close gives the port back the mode it
    // had before.
    SysError EnableRs485();

    // Throws away every byte received and not yet read.
    void DiscardInput();

    // Writes `length` bytes. Returns Data with `count` == `length` when all went out; else how
    // many did, with Failed (the port failed or is closed), TimedOut (it took nothing for two
    // seconds) or Cancelled (`cancel` was triggered while waiting for room).
    IoResult Write(const std::uint8_t* data, int length, const CancelSignal* cancel = nullptr);

    // Waits at most `timeoutMs` for input, then reads up to `capacity` bytes of what has arrived
    // (never waits for more to come once something is there). Data, TimedOut, Closed (the
    // device hung up), Failed (no port, or the read failed) or Cancelled.
    IoResult Read(std::uint8_t* data, int capacity, int timeoutMs,
                  const CancelSignal* cancel = nullptr);

private:
    // Puts back the RS-485 settings found before EnableRs485 changed them.
    void RestoreRs485();

    int fd_ = -1;
    const char* notSerialReason_ = "";
    bool rs485Changed_ = false;
    // The driver's RS-485 settings before EnableRs485 (a struct serial_rs485).
    struct Rs485Settings {
        std::uint32_t words[8] = {};
    } rs485Before_;
};

}  // namespace platform
