#include "comm/connection_gtcp.h"

#include <utility>

#include "comm/channel_timing.h"
#include "comm/raw_reply.h"

XCConnectionGTCP::XCConnectionGTCP(std::string peerAddress, int peerPort)
    : link(std::move(peerAddress), peerPort) {}

XCConnectionGTCP::~XCConnectionGTCP() {
    link.Close(nullptr);  // the cancel signal may be gone by now
}

bool XCConnectionGTCP::Open() {
    BeginExchange();
    const platform::SysError error = link.Open(Cancel());
    lastError = link.Reason();
    if (error == platform::SysError::Cancelled) {
        NoteCancelled();
    }
    return error == platform::SysError::None;
}

void XCConnectionGTCP::Close() {
    link.Close(Cancel());
}

ExchangeEnd XCConnectionGTCP::SendRequest(const std::uint8_t* bytes, int length) {
    const platform::SysError ready = link.ReadyToSend(Cancel());
    if (ready != platform::SysError::None) {
        return ready == platform::SysError::Cancelled ? ExchangeEnd::Cancelled
                                                      : ExchangeEnd::LinkLost;
    }
    const int sent = link.Send(bytes, length, Cancel());
    NoteSent(bytes, sent);
    return sent == length ? ExchangeEnd::Running : ExchangeEnd::LinkLost;
}

platform::IoResult XCConnectionGTCP::ReadReply(std::uint8_t* into, int capacity, int, int waitMs) {
    return TraceReceived(link.Receive(into, capacity, waitMs, Cancel()), into);
}

LossAction XCConnectionGTCP::OnLoss() {
    return link.RenewOnce(Cancel());
}

void XCConnectionGTCP::Transact(XCDeviceTransaction& transaction, bool waitResponse) {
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

void XCConnectionGTCP::RawExchange(XCRawRequest& request) {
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
