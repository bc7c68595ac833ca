#include "comm/make_connection.h"

#include <optional>

#include "comm/connection_gmbtcp.h"
#include "comm/connection_gtcp.h"
#include "comm/connection_gudp.h"
#include "comm/connection_rs.h"
#include "comm/port_config.h"

std::unique_ptr<XCConnection> MakeConnection(const LinkDescription& link) {
    switch (link.type) {
        case ConnectionType::Serial: {
            const std::optional<PortConfig> line = FindPortConfig(link.portConfig);
            if (!line) {
                return nullptr;
            }
            auto channel =
                link.devicePath.empty()
                    ? std::make_unique<XCConnectionRS>(link.comPort, line->baudRate, line->parity,
                                                       line->byteSize, line->stopBits)
                    : std::make_unique<XCConnectionRS>(link.devicePath, line->baudRate,
                                                       line->parity, line->byteSize,
                                                       line->stopBits);
            channel->SetAdapter(link.adapter);
            return channel;
        }
        case ConnectionType::Udp:
            return std::make_unique<XCConnectionGUDP>(link.host, link.port);
        case ConnectionType::Tcp:
            return std::make_unique<XCConnectionGTCP>(link.host, link.port);
        case ConnectionType::ModbusTcp:
            return std::make_unique<XCConnectionGMBTCP>(link.host, link.port);
    }
    return nullptr;
}

std::string DescribeLink(const LinkDescription& link) {
    const std::string endpoint = link.host + ":" + std::to_string(link.port);
    switch (link.type) {
        case ConnectionType::Serial: {
            const std::string port =
                link.devicePath.empty() ? "COM" + std::to_string(link.comPort) : link.devicePath;
            const std::optional<PortConfig> line = FindPortConfig(link.portConfig);
            return line ? port + " (" + line->text + ")" : port;
        }
        case ConnectionType::Udp:
            return "RTU over UDP " + endpoint;
        case ConnectionType::Tcp:
            return "RTU over TCP " + endpoint;
        case ConnectionType::ModbusTcp:
            return "Modbus TCP " + endpoint;
    }
    return "link type " + std::to_string(static_cast<int>(link.type));
}

std::string LinkLabel(const LinkDescription& link) {
    const std::string endpoint = link.host + ":" + std::to_string(link.port);
    switch (link.type) {
        case ConnectionType::Serial:
            return "serial " + (link.devicePath.empty() ? "COM" + std::to_string(link.comPort)
                                                        : link.devicePath);
        case ConnectionType::Udp:
            return "rtu-udp " + endpoint;
        case ConnectionType::Tcp:
            return "rtu-tcp " + endpoint;
        case ConnectionType::ModbusTcp:
            return "modbus-tcp " + endpoint;
    }
    return "link type " + std::to_string(static_cast<int>(link.type));
}
