#include "zelctl_link.h"

#include "comm/make_connection.h"
#include "comm/port_config.h"
#include "config/settings.h"
#include "config/utf.h"
#include "platform/files.h"
#include "zelctl_interrupt.h"

LinkDescription LinkOf(const LinkOptions& options) {
    LinkDescription link;
    switch (options.kind) {
        case LinkKind::Serial:
        case LinkKind::None:
            link.type = ConnectionType::Serial;
            break;
        case LinkKind::Udp:
            link.type = ConnectionType::Udp;
            break;
        case LinkKind::Tcp:
            link.type = ConnectionType::Tcp;
            break;
        case LinkKind::ModbusTcp:
            link.type = ConnectionType::ModbusTcp;
            break;
    }
    link.comPort = options.comPort;
    link.devicePath = options.comPort > 0 ? std::string() : options.devicePath;
    link.portConfig = options.portConfig;
    link.host = options.host;
    link.port = options.port;
    link.adapter = {options.rs485, options.echo};
    return link;
}

namespace {

LinkChoice Choose(const LinkDescription& link, const ZelctlOptions& options) {
    LinkChoice choice;
    choice.channel = MakeConnection(link);
    choice.description = DescribeLink(link);
    choice.label = LinkLabel(link);
    if (choice.channel) {
        choice.channel->SetTiming({options.timeoutMs, options.silenceMs});
        AttachInterrupts(*choice.channel);
    }
    return choice;
}

}  // namespace

LinkChoice MakeLink(const ZelctlOptions& options, bool stationGiven,
                    const std::string& programDir) {
    if (options.link.kind != LinkKind::None) {
        LinkChoice choice = Choose(LinkOf(options.link), options);
        choice.station = options.station;
        return choice;
    }
    LinkChoice choice;
    const std::string file = programDir + kDefaultXmlFileName;
    if (const platform::FileReadStatus status = platform::CheckRegularFile(file);
        status != platform::FileReadStatus::Ok) {
        choice.error = status == platform::FileReadStatus::Missing
                           ? "no LINK given and no " + file
                           : file + ": " + platform::FileReadStatusText(status);
        return choice;
    }
    XmlDocument document;
    const ConnectionSettings saved = LoadSettings(document, file).connection;
    LinkDescription link;
    link.type = static_cast<ConnectionType>(saved.comType);
    link.host = WideToUtf8(saved.ipAddress);
    link.port = saved.ipSocket;
    link.comPort = saved.port;
    link.portConfig = saved.portConfig;
    link.adapter = {options.link.rs485, options.link.echo};
    switch (link.type) {
        case ConnectionType::Serial:
            if (saved.port < 1 || !FindPortConfig(saved.portConfig)) {
                choice.error = file + ": no COM port or port configuration saved";
                return choice;
            }
            break;
        case ConnectionType::Udp:
        case ConnectionType::Tcp:
        case ConnectionType::ModbusTcp:
            break;
        default:
            choice.error = file + ": unknown connection type " + std::to_string(saved.comType);
            return choice;
    }
    if (link.type != ConnectionType::Serial && (link.adapter.rs485 || link.adapter.echo)) {
        choice.error = std::string(link.adapter.rs485 ? "--rs485" : "--echo") +
                       ": only with a serial link; " + file + " saves " + DescribeLink(link);
        return choice;
    }
    choice = Choose(link, options);
    choice.station = stationGiven ? options.station : saved.stNum;
    if (choice.station < 1 || choice.station > 255) {
        choice.channel.reset();
        choice.error = file + ": no station number saved (1 to 255); give --station";
    }
    return choice;
}
