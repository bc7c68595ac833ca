// Building a channel from one description of the link: the one way the main window and zelctl
// make their channels.
#pragma once

#include <memory>
#include <string>

#include "comm/connection.h"
#include "comm/connection_rs.h"

// A link as the settings, the main window and zelctl name it.
struct LinkDescription {
    ConnectionType type = ConnectionType::Serial;
    // Serial: the port is `devicePath` when one is given (/dev/ttyUSB0), else COM`comPort`
    // (1 to 256; see platform/com_port.h for where that leads).
    int comPort = 0;
    std::string devicePath;
    // Serial: the port configuration code, 0 ("9600, 8, E, 1") to 5 ("19200, 8, N, 1").
    int portConfig = 0;
    // Serial: what the RS-485 adapter needs (its kernel mode, its echo). Other links ignore it.
    SerialAdapterOptions adapter;
    // UDP, TCP, Modbus TCP: the peer. UDP takes a dotted IPv4 address only; TCP and Modbus TCP
    // also a host name.
    std::string host;
    int port = 0;
};

// A new closed channel for `link`, or nullptr when none can be built: a type outside the four,
// or a serial link whose port configuration is not one of the six codes. Everything else (a COM
// number outside 1 to 256, an address that is no address, port 0) gives a channel whose Open
// fails with the reason in LastError().
std::unique_ptr<XCConnection> MakeConnection(const LinkDescription& link);

// The link in a few words for messages: "COM3 (9600, 8, E, 1)", "/dev/ttyUSB0 (19200, 8, N, 1)",
// "RTU over UDP 10.0.0.5:502", "RTU over TCP gateway:4001", "Modbus TCP 10.0.0.5:502".
std::string DescribeLink(const LinkDescription& link);

// The link's name in traffic records (zelctl --log, the traffic monitor): the kind of link and
// where it leads, without line settings: "serial COM3", "serial /dev/ttyUSB0",
// "rtu-udp 10.0.0.5:502", "rtu-tcp gateway:4001", "modbus-tcp 10.0.0.5:502".
std::string LinkLabel(const LinkDescription& link);
