#include "comm/connection.h"

#include "comm/channel_timing.h"
#include "comm/frame_tap.h"

XCConnection::XCConnection() = default;

XCConnection::~XCConnection() = default;

void XCConnection::SetFrameTap(std::shared_ptr<FrameTap> tap, std::string_view linkName) {
    frameFeed = tap ? std::make_unique<FrameFeed>(std::move(tap), GetType(), linkName) : nullptr;
}

void XCConnection::NoteSent(const std::uint8_t* bytes, int count) {
    if (count <= 0) {
        return;
    }
    if (traceFunction) {
        traceFunction(TraceDirection::Sent, bytes, count);
    }
    if (frameFeed) {
        frameFeed->Sent(bytes, count);
    }
}

platform::IoResult XCConnection::TakeIn(platform::IoResult piece, const std::uint8_t* bytes,
                                        bool echo) {
    if (piece.status != platform::IoStatus::Data || piece.count <= 0) {
        return piece;
    }
    if (traceFunction) {
        traceFunction(TraceDirection::Received, bytes, piece.count);
    }
    if (frameFeed) {
        frameFeed->Received(bytes, piece.count, echo);
    }
    return piece;
}

void XCConnection::HandOverToTap() {
    if (frameFeed) {
        frameFeed->EndOfExchange();
    }
}

void XCConnection::EndExchange(XCDeviceTransaction& transaction, ExchangeEnd end,
                               std::uint32_t waitMs) {
    HandOverToTap();
    // A link lost while the signal is up went down with the cancel (a reconnect it ended).
    if (end == ExchangeEnd::LinkLost && CancelRequested()) {
        end = ExchangeEnd::Cancelled;
    }
    switch (end) {
        case ExchangeEnd::Running:
            break;
        case ExchangeEnd::Judged:
            if (transaction.GetState() != TransactionState::Done) {
                lastFailure = transaction.GetReplyFailure();
            }
            break;
        case ExchangeEnd::TimedOut:
            transaction.SetState(TransactionState::TimedOut);
            lastFailure = {FailureKind::NoAnswer, static_cast<int>(waitMs)};
            break;
        case ExchangeEnd::LinkLost:
            transaction.SetState(TransactionState::Failed);
            lastFailure = {FailureKind::LinkLost};
            break;
        case ExchangeEnd::Cancelled:
            transaction.SetState(TransactionState::Failed);
            lastFailure = {FailureKind::Cancelled};
            cancelled = true;
            Close();
            break;
        case ExchangeEnd::EchoFailed:
            transaction.SetState(echoFailure.kind == FailureKind::NoEcho
                                     ? TransactionState::TimedOut
                                     : TransactionState::Failed);
            lastFailure = echoFailure;
            break;
    }
}

void XCConnection::EndRawExchange(XCRawRequest& request, ExchangeEnd end) {
    HandOverToTap();
    if (end == ExchangeEnd::LinkLost && CancelRequested()) {
        end = ExchangeEnd::Cancelled;
    }
    switch (end) {
        case ExchangeEnd::Running:
        case ExchangeEnd::Judged:
            break;
        case ExchangeEnd::TimedOut:
            request.state = static_cast<int>(TransactionState::TimedOut);
            break;
        case ExchangeEnd::LinkLost:
            request.state = static_cast<int>(TransactionState::Failed);
            break;
        case ExchangeEnd::Cancelled:
            request.state = static_cast<int>(TransactionState::Failed);
            cancelled = true;
            Close();
            break;
        case ExchangeEnd::EchoFailed:
            request.state = static_cast<int>(echoFailure.kind == FailureKind::NoEcho
                                                 ? TransactionState::TimedOut
                                                 : TransactionState::Failed);
            break;
    }
}

std::uint32_t XCConnection::ReplyLimit(int baseMs) const {
    if (timing.replyTimeoutMs > 0) {
        return static_cast<std::uint32_t>(timing.replyTimeoutMs);
    }
    return ResponseLimit(baseMs, extraTimeout);
}
