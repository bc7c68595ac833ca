#include "comm/connection.h"

void XCConnection::EndExchange(XCDeviceTransaction& transaction, ExchangeEnd end) {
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
    }
}

void XCConnection::EndRawExchange(XCRawRequest& request, ExchangeEnd end) {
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
    }
}
