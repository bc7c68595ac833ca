#include "comm/connection_gtcp.h"

#include <utility>

#include "comm/channel_timing.h"
#include "comm/raw_reply.h"

XCConnectionGTCP::XCConnectionGTCP(std::string peerAddress, int peerPort)
    : link(std::move(peerAddress), peerPort) {}

XCConnectionGTCP::~XCConnectionGTCP() {
    Close();
}

bool XCConnectionGTCP::Open() {
    const bool open = link.Open(nullptr) == platform::SysError::None;
    lastError = link.Reason();
    return open;
}

void XCConnectionGTCP::Close() {
    link.Close(nullptr);
}

bool XCConnectionGTCP::SendRequest(const std::uint8_t* bytes, int length) {
    if (link.ReadyToSend(nullptr) != platform::SysError::None) {
        return false;
    }
    const int sent = link.Send(bytes, length, nullptr);
    Trace(TraceDirection::Sent, bytes, sent);
    return sent == length;
}

platform::IoResult XCConnectionGTCP::ReadReply(std::uint8_t* into, int capacity, int, int waitMs) {
    return TraceReceived(link.Receive(into, capacity, waitMs, nullptr), into);
}

LossAction XCConnectionGTCP::OnLoss() {
    return link.RenewOnce(nullptr);
}

void XCConnectionGTCP::Transact(XCDeviceTransaction& transaction, bool waitResponse) {
    if (transaction.GetState() == TransactionState::Idle) {
        return;
    }
    KeepSilent(transaction.GetSendDelay(), nullptr);
    if (!SendRequest(transaction.GetBuffer(), transaction.GetRequestLength())) {
        EndExchange(transaction, ExchangeEnd::LinkLost);
        return;
    }
    if (!waitResponse) {
        return;
    }
    EndExchange(
        transaction,
        ReceiveFramedReply(transaction,
                           ResponseLimit(transaction.GetResponseTimeout(), extraTimeout), *this));
}

void XCConnectionGTCP::RawExchange(XCRawRequest& request) {
    if (!RawRequestRunnable(request)) {
        return;
    }
    KeepSilent(request.sendDelay, nullptr);
    if (!SendRequest(request.sendData, request.sendLength)) {
        EndRawExchange(request, ExchangeEnd::LinkLost);
        return;
    }
    if (!request.waitResponse) {
        return;
    }
    EndRawExchange(request,
                   ReceiveRawReply(request, ResponseLimit(request.responseTimeout, extraTimeout),
                                   kSocketRawGapMs, *this));
}
