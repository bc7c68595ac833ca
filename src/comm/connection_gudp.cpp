#include "comm/connection_gudp.h"

#include <utility>

#include "comm/channel_timing.h"
#include "comm/raw_reply.h"

namespace {

constexpr std::uint32_t kBroadcastAddress = 0xFFFFFFFFu;

}  // namespace

XCConnectionGUDP::XCConnectionGUDP(std::string peerAddress, int peerPort)
    : address(std::move(peerAddress)), port(peerPort), socket(platform::kInvalidSocket) {}

XCConnectionGUDP::~XCConnectionGUDP() {
    Close();
}

bool XCConnectionGUDP::IsOpen() const {
    return socket != platform::kInvalidSocket;
}

bool XCConnectionGUDP::Open() {
    BeginExchange();
    if (IsOpen()) {
        return true;
    }
    if (address.empty()) {
        lastError = "no address given";
        return false;
    }
    std::uint32_t parsed = 0;
    if (!platform::ParseDottedIpv4(address, parsed)) {
        lastError = address + ": not a dotted IPv4 address (host names are not looked up)";
        return false;
    }
    if (parsed == kBroadcastAddress) {
        lastError = address + ": the broadcast address cannot be used";
        return false;
    }
    if (port < 1 || port > 65535) {
        lastError = address + ":" + std::to_string(port) + ": no such port (1 to 65535)";
        return false;
    }
    remote.address = parsed;
    remote.port = static_cast<std::uint16_t>(port);
    platform::SysError error = platform::OpenDatagram(socket);
    if (error != platform::SysError::None) {
        lastError = std::string("cannot create a UDP socket: ") + platform::SysErrorText(error);
        return false;
    }
    lastError.clear();
    return true;
}

void XCConnectionGUDP::Close() {
    platform::CloseSocket(socket);
}

ExchangeEnd XCConnectionGUDP::SendRequest(const std::uint8_t* bytes, int length) {
    if (!IsOpen()) {
        return ExchangeEnd::LinkLost;  // the channel does not reopen itself
    }
    // Late answers to an earlier request must not pass for this one's.
    (void)platform::DiscardWaiting(socket);
    platform::SysError error{};
    int sent = platform::SendTo(socket, remote, bytes, length, error);
    NoteSent(bytes, sent);
    return sent == length ? ExchangeEnd::Running : ExchangeEnd::LinkLost;
}

platform::IoResult XCConnectionGUDP::ReadReply(std::uint8_t* into, int capacity, int, int waitMs) {
    return TraceReceived(platform::Receive(socket, into, capacity, waitMs, Cancel()), into);
}

void XCConnectionGUDP::Transact(XCDeviceTransaction& transaction, bool waitResponse) {
    BeginExchange();
    if (transaction.GetState() == TransactionState::Idle) {
        return;
    }
    ExchangeEnd end = KeepSilent(SilenceBefore(transaction.GetSendDelay()), Cancel())
                          ? SendRequest(transaction.GetBuffer(), transaction.GetRequestLength())
                          : ExchangeEnd::Cancelled;
    const std::uint32_t limit = ReplyLimit(transaction.GetResponseTimeout());
    if (end == ExchangeEnd::Running && waitResponse) {
        end = ReceiveFramedReply(transaction, limit, *this);
    }
    EndExchange(transaction, end, limit);
}

void XCConnectionGUDP::RawExchange(XCRawRequest& request) {
    BeginExchange();
    if (!RawRequestRunnable(request)) {
        return;
    }
    ExchangeEnd end = KeepSilent(SilenceBefore(request.sendDelay), Cancel())
                          ? SendRequest(request.sendData, request.sendLength)
                          : ExchangeEnd::Cancelled;
    if (end == ExchangeEnd::Running && request.waitResponse) {
        end = ReceiveRawReply(request, ReplyLimit(request.responseTimeout), kSocketRawGapMs, *this);
    }
    EndRawExchange(request, end);
}
