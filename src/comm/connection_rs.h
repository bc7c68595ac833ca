// Modbus RTU over an RS-485 bus reached through a serial port.
#pragma once

#include <string>

#include "comm/connection.h"
#include "comm/reply_loop.h"
#include "platform/serial_port.h"

namespace platform {
class Deadline;
}

// What the RS-485 adapter behind the serial port needs. Both off: the port as it is.
struct SerialAdapterOptions {
    // The kernel's RS-485 mode: RTS asserted while sending (TIOCSRS485). Open fails, saying so,
    // when the port's driver has none.
    bool rs485 = false;
    // The adapter echoes what is sent: the request is read back and compared before the reply
    // is judged.
    bool echo = false;

    friend bool operator==(const SerialAdapterOptions&, const SerialAdapterOptions&) = default;
};

class XCConnectionRS : public XCConnection, private ReplyLink {
public:
    // A closed channel on COM`comPort` (see platform/com_port.h for where that leads). `parity`
    // and `stopBits` take the codes of the port configurations (parity 0 none, 2 even; stop bits
    // 0 one, 2 two).
    XCConnectionRS(int comPort, int baudRate, int parity, int byteSize, int stopBits);
    // A closed channel on the device `devicePath` itself (/dev/ttyUSB0), for callers that name
    // the device rather than a COM number.
    XCConnectionRS(std::string devicePath, int baudRate, int parity, int byteSize, int stopBits);
    ~XCConnectionRS() override;  // closes the port

    bool IsOpen() const override { return port.IsOpen(); }
    // Sends the request and collects the reply: whatever has arrived is handed to the
    // transaction at once, and the wait ends as soon as the transaction is no longer Pending.
    // Failed when the request cannot be written or the device hangs up; TimedOut when no
    // complete reply came within the transaction's time-out plus extraTimeout. With an echoing
    // adapter, when a reply is waited for, the echo is read back first, within the same wait:
    // TimedOut (NoEcho) when it does not come whole, Failed (EchoMismatch) at its first byte that
    // differs from the request.
    void Transact(XCDeviceTransaction& transaction, bool waitResponse) override;
    // Sends the request's bytes and stores what comes back, up to receiveCapacity; the reply is
    // over once the line stays quiet for a few milliseconds after a byte. An echo is read back
    // and judged first, as in Transact.
    void RawExchange(XCRawRequest& request) override;
    // Opens and sets up the port, in RS-485 mode when the adapter options ask for it; true if
    // it is open afterwards (also when it already was). A path that is not a serial port is
    // refused before anything is changed. On failure LastError() says why ("COM3 (/dev/ttyS2):
    // permission denied - ...", "/dev/pts/3: the port's driver has no RS-485 mode").
    bool Open() override;
    void Close() override;
    ConnectionType GetType() const override { return ConnectionType::Serial; }

    // Takes effect at the next Open (rs485) and the next exchange (echo).
    void SetAdapter(const SerialAdapterOptions& options) { adapter = options; }
    const SerialAdapterOptions& Adapter() const { return adapter; }

private:
    std::string DevicePath() const;
    // The name shown to the user: "COM3 (/dev/ttyS2)" or the device path.
    std::string PortName() const;
    // Drops unread input, writes `bytes` and traces what went out: Running when all of it did.
    ExchangeEnd SendRequest(const std::uint8_t* bytes, int length);
    // Never more than `wanted`, so the bytes of a next frame stay queued; a hang-up or a read
    // error is a lost link.
    platform::IoResult ReadReply(std::uint8_t* into, int capacity, int wanted, int waitMs) override;
    // Reads back the adapter's echo of the `length` bytes just sent within `deadline`: Running
    // when it came whole and unchanged, EchoFailed (with the reason noted) when it did not,
    // LinkLost or Cancelled as a read reports. Reads no byte beyond the echo.
    ExchangeEnd TakeEcho(const std::uint8_t* sent, int length, const platform::Deadline& deadline,
                         std::uint32_t limitMs);

    int comPort = 0;
    std::string devicePath;
    platform::SerialLineSettings line;
    SerialAdapterOptions adapter;
    platform::SerialPort port;
};
