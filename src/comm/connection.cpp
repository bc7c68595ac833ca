#include "comm/connection.h"

void XCConnection::EndExchange(XCDeviceTransaction& transaction, ExchangeEnd end) {
    // A link lost while the signal is up went down with the cancel (a reconnect it ended).
    if (end == ExchangeEnd::LinkLost && CancelRequested()) {
        end = ExchangeEnd::Cancelled;
    }
    switch (end) {
        case ExchangeEnd::Running:
        case ExchangeEnd::Judged:
            break;
        case ExchangeEnd::TimedOut:
            transaction.SetState(TransactionState::TimedOut);
            break;
        case ExchangeEnd::LinkLost:
            transaction.SetState(TransactionState::Failed);
            break;
        case ExchangeEnd::Cancelled:
            transaction.SetState(TransactionState::Failed);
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
