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
    Close();
}

bool XCConnectionGMBTCP::Open() {
    const bool open = link.Open(nullptr) == platform::SysError::None;
    lastError = link.Reason();
    return open;
}

void XCConnectionGMBTCP::Close() {
    link.Close(nullptr);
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

bool XCConnectionGMBTCP::SendRequest(XCDeviceTransaction& transaction) {
    if (link.ReadyToSend(nullptr) != platform::SysError::None) {
        return false;
    }
    framedLength = BuildModbusTcpRequest(NextTransactionId(), transaction.GetBuffer(),
                                         transaction.GetRequestLength(), framed, sizeof framed);
    return framedLength > 0 && SendFramed();
}

bool XCConnectionGMBTCP::ResendRequest() {
    const std::uint16_t id = NextTransactionId();
    framed[0] = static_cast<std::uint8_t>(id >> 8);
    framed[1] = static_cast<std::uint8_t>(id & 0xFF);
    return SendFramed();
}

bool XCConnectionGMBTCP::SendFramed() {
    const int sent = link.Send(framed, framedLength, nullptr);
    Trace(TraceDirection::Sent, framed, sent);
    return sent == framedLength;
}

platform::IoResult XCConnectionGMBTCP::ReadReply(std::uint8_t* into, int capacity, int,
                                                 int waitMs) {
    return TraceReceived(link.Receive(into, capacity, waitMs, nullptr), into);
}

LossAction XCConnectionGMBTCP::OnLoss() {
    return link.RenewOnce(nullptr);
}

ExchangeEnd XCConnectionGMBTCP::TakeReply(XCDeviceTransaction& transaction,
                                          const std::uint8_t* bytes, int count) {
    if (transaction.OnTcpData(transactionId, bytes, count) != kExceptionServerDeviceBusy) {
        return ExchangeEnd::Running;
    }
    platform::Pause(kBusyResendDelayMs, nullptr);
    return ResendRequest() ? ExchangeEnd::Running : ExchangeEnd::LinkLost;
}

void XCConnectionGMBTCP::Transact(XCDeviceTransaction& transaction, bool waitResponse) {
    if (transaction.GetState() == TransactionState::Idle) {
        return;
    }
    status = kStatusRunning;
    if (!SendRequest(transaction)) {
        EndExchange(transaction, ExchangeEnd::LinkLost);
    } else if (waitResponse) {
        EndExchange(
            transaction,
            ReceiveFramedReply(transaction, ResponseLimit(kModbusTcpWaitMs, extraTimeout), *this));
    }
    status = kStatusFinished;
}
