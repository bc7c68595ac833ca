#include "comm/connection.h"

#include "comm/channel_timing.h"

void XCConnection::EndExchange(XCDeviceTransaction& transaction, ExchangeEnd end,
                               std::uint32_t waitMs) {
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
    }
}

void XCConnection::EndRawExchange(XCRawRequest& request, ExchangeEnd end) {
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
    }
}

std::uint32_t XCConnection::ReplyLimit(int baseMs) const {
    if (timing.replyTimeoutMs > 0) {
        return static_cast<std::uint32_t>(timing.replyTimeoutMs);
    }
    return ResponseLimit(baseMs, extraTimeout);
}
