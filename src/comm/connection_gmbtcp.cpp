#include "comm/connection_gmbtcp.h"

#include <utility>

#include "comm/channel_timing.h"
#include "modbus/modbus_exception.h"
#include "modbus/modbus_tcp_frame.h"
#include "platform/poll_wait.h"

namespace {

constexpr int kStatusRunning = 2;
constexpr int kStatusFinished = 5;

}  // namespace

XCConnectionGMBTCP::XCConnectionGMBTCP(std::string peerAddress, int peerPort)
    : link(std::move(peerAddress), peerPort) {}

XCConnectionGMBTCP::~XCConnectionGMBTCP() {
    link.Close(nullptr);  // the cancel signal may be gone by now
}

bool XCConnectionGMBTCP::Open() {
    BeginExchange();
    const platform::SysError error = link.Open(Cancel());
    lastError = link.Reason();
    if (error == platform::SysError::Cancelled) {
        NoteCancelled();
    }
    return error == platform::SysError::None;
}

void XCConnectionGMBTCP::Close() {
    link.Close(Cancel());
}

void XCConnectionGMBTCP::RawExchange(XCRawRequest& request) {
    (void)request;
}

std::uint16_t XCConnectionGMBTCP::NextTransactionId() {
    if (link.TakeNewConnection()) {
        transactionId = 0;  // the first request on a connection carries 1
    }
    return ++transactionId;
}

ExchangeEnd XCConnectionGMBTCP::SendRequest(XCDeviceTransaction& transaction) {
    const platform::SysError ready = link.ReadyToSend(Cancel());
    if (ready != platform::SysError::None) {
        return ready == platform::SysError::Cancelled ? ExchangeEnd::Cancelled
                                                      : ExchangeEnd::LinkLost;
    }
    framedLength = BuildModbusTcpRequest(NextTransactionId(), transaction.GetBuffer(),
                                         transaction.GetRequestLength(), framed, sizeof framed);
    return framedLength > 0 ? SendFramed() : ExchangeEnd::LinkLost;
}

ExchangeEnd XCConnectionGMBTCP::ResendRequest() {
    const std::uint16_t id = NextTransactionId();
    framed[0] = static_cast<std::uint8_t>(id >> 8);
    framed[1] = static_cast<std::uint8_t>(id & 0xFF);
    return SendFramed();
}

ExchangeEnd XCConnectionGMBTCP::SendFramed() {
    const int sent = link.Send(framed, framedLength, Cancel());
    NoteSent(framed, sent);
    return sent == framedLength ? ExchangeEnd::Running : ExchangeEnd::LinkLost;
}

platform::IoResult XCConnectionGMBTCP::ReadReply(std::uint8_t* into, int capacity, int,
                                                 int waitMs) {
    return TraceReceived(link.Receive(into, capacity, waitMs, Cancel()), into);
}

LossAction XCConnectionGMBTCP::OnLoss() {
    return link.RenewOnce(Cancel());
}

ExchangeEnd XCConnectionGMBTCP::TakeReply(XCDeviceTransaction& transaction,
                                          const std::uint8_t* bytes, int count) {
    if (transaction.OnTcpData(transactionId, bytes, count) != kExceptionServerDeviceBusy) {
        return ExchangeEnd::Running;
    }
    if (platform::Pause(kBusyResendDelayMs, Cancel()) == platform::WaitResult::Cancelled) {
        return ExchangeEnd::Cancelled;
    }
    return ResendRequest();
}

void XCConnectionGMBTCP::Transact(XCDeviceTransaction& transaction, bool waitResponse) {
    BeginExchange();
    if (transaction.GetState() == TransactionState::Idle) {
        return;
    }
    status = kStatusRunning;
    // No silence is kept on Modbus TCP; a cancel already given still stops the request.
    ExchangeEnd end = CancelRequested() ? ExchangeEnd::Cancelled : SendRequest(transaction);
    const std::uint32_t limit = ReplyLimit(kModbusTcpWaitMs);
    if (end == ExchangeEnd::Running && waitResponse) {
        end = ReceiveFramedReply(transaction, limit, *this);
    }
    EndExchange(transaction, end, limit);
    status = kStatusFinished;
}
