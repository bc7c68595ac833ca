#include "ui/logic/main_window_channel.h"

#include "comm/connection_gmbtcp.h"
#include "comm/connection_gtcp.h"
#include "comm/connection_gudp.h"
#include "comm/connection_rs.h"
#include "comm/port_config.h"
#include "config/utf.h"
#include "config/wide_integer.h"
#include "platform/com_port.h"

namespace {

// The window's fields are read with room for this many characters.
constexpr std::size_t kFieldReadLength = 127;

std::u16string Ascii(const std::string& text) {
    std::u16string wide;
    for (char c : text) {
        wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
    }
    return wide;
}

}  // namespace

std::u16string ComPortName(int number) {
    return u"COM" + Ascii(std::to_string(number));
}

ComPortDevice DescribeComPort(int number) {
    const platform::ResolvedComPort port = platform::ResolveComPort(number);
    return {Utf8ToWide(port.device.c_str()), port.present};
}

std::unique_ptr<XCConnection> CreateSerialChannel(int port, int portConfig) {
    const std::optional<PortConfig> line = FindPortConfig(portConfig);
    if (!line) {
        return nullptr;
    }
    return std::make_unique<XCConnectionRS>(port, line->baudRate, line->parity, line->byteSize,
                                            line->stopBits);
}

std::unique_ptr<XCConnection> CreateNetworkChannel(int type, const std::u16string& address,
                                                   const std::u16string& socket) {
    const std::string host = WideToUtf8(address.substr(0, kFieldReadLength));
    const int portNumber = ParseWideInteger(socket.substr(0, kFieldReadLength));
    switch (static_cast<ConnectionType>(type)) {
        case ConnectionType::Udp:
            return std::make_unique<XCConnectionGUDP>(host, portNumber);
        case ConnectionType::Tcp:
            return std::make_unique<XCConnectionGTCP>(host, portNumber);
        case ConnectionType::ModbusTcp:
            return std::make_unique<XCConnectionGMBTCP>(host, portNumber);
        default:
            return nullptr;
    }
}
