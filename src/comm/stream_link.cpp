#include "comm/stream_link.h"

#include <utility>

#include "comm/channel_timing.h"
#include "platform/socket.h"
#include "platform/tick.h"

namespace {

constexpr int kCloseLingerMs = 5;

}  // namespace

StreamLink::StreamLink(std::string address, int port)
    : address_(std::move(address)), port_(port), socket_(platform::kInvalidSocket) {}

StreamLink::~StreamLink() {
    Close(nullptr);
}

bool StreamLink::IsOpen() const {
    return socket_ != platform::kInvalidSocket;
}

platform::SysError StreamLink::Open(const platform::CancelSignal* cancel) {
    if (platform::HasPeer(socket_)) {
        return platform::SysError::None;
    }
    Close(cancel);
    const std::string where = address_ + ":" + std::to_string(port_);
    if (port_ < 1 || port_ > 65535) {
        reason_ = where + ": no such port (1 to 65535)";
        return platform::SysError::InvalidArgument;
    }
    // The name service and the handshake share one time limit.
    platform::Deadline deadline(kConnectLimitMs);
    platform::Ipv4Endpoint peer;
    peer.port = static_cast<std::uint16_t>(port_);
    platform::SysError error =
        platform::ResolveIpv4(address_, peer.address, deadline.Remaining(), cancel);
    if (error == platform::SysError::None) {
        error = platform::ConnectStream(peer, socket_, deadline.Remaining(), cancel);
        if (error != platform::SysError::None) {
            reason_ = where + ": " + platform::SysErrorText(error);
        }
    } else if (address_.empty()) {
        reason_ = "no address given";
    } else if (error == platform::SysError::HostNotFound) {
        reason_ = address_ + ": host not found";
    } else {
        reason_ = address_ + ": name look-up " + platform::SysErrorText(error);
    }
    if (error != platform::SysError::None) {
        return error;
    }
    reason_.clear();
    newConnection_ = true;
    return platform::SysError::None;
}

void StreamLink::Close(const platform::CancelSignal* cancel) {
    platform::ShutdownAndClose(socket_, kCloseLingerMs, cancel);
}

platform::SysError StreamLink::Reconnect(const platform::CancelSignal* cancel) {
    Close(cancel);
    return Open(cancel);
}

platform::SysError StreamLink::ReadyToSend(const platform::CancelSignal* cancel) {
    renewed_ = false;
    if (!platform::HasPeer(socket_)) {
        if (const platform::SysError error = Reconnect(cancel); error != platform::SysError::None) {
            return error;
        }
    }
    if (platform::DiscardWaiting(socket_) == platform::DrainResult::Empty) {
        return platform::SysError::None;
    }
    if (const platform::SysError error = Reconnect(cancel); error != platform::SysError::None) {
        return error;
    }
    return platform::DiscardWaiting(socket_) == platform::DrainResult::Empty
               ? platform::SysError::None
               : platform::SysError::ConnectionLost;
}

int StreamLink::Send(const std::uint8_t* bytes, int length, const platform::CancelSignal* cancel) {
    platform::SysError error{};
    const int sent = platform::Send(socket_, bytes, length, error);
    if (sent < 0) {
        Reconnect(cancel);
    }
    return sent;
}

platform::IoResult StreamLink::Receive(std::uint8_t* into, int capacity, int waitMs,
                                       const platform::CancelSignal* cancel) {
    return platform::Receive(socket_, into, capacity, waitMs, cancel);
}

LossAction StreamLink::RenewOnce(const platform::CancelSignal* cancel) {
    if (!IsOpen()) {
        return LossAction::Fail;  // renewing already failed
    }
    if (renewed_) {
        return LossAction::GiveUp;
    }
    renewed_ = true;
    Reconnect(cancel);
    return LossAction::WaitOn;
}

bool StreamLink::TakeNewConnection() {
    return std::exchange(newConnection_, false);
}
