#include "stop_at_next_request.h"

StopAtNextRequest::StopAtNextRequest(std::unique_ptr<XCConnection> inner,
                                     const platform::CancelSignal& stop)
    : inner_(std::move(inner)), stop_(stop) {}

void StopAtNextRequest::HandOn() {
    inner_->extraTimeout = extraTimeout;
    inner_->SetTiming(Timing());
}

void StopAtNextRequest::Transact(XCDeviceTransaction& transaction, bool waitResponse) {
    BeginExchange();
    if (stop_.IsTriggered()) {
        EndExchange(transaction, ExchangeEnd::Cancelled, 0);
        return;
    }
    HandOn();
    inner_->Transact(transaction, waitResponse);
    status = inner_->status;
    if (inner_->WasCancelled()) {
        EndExchange(transaction, ExchangeEnd::Cancelled, 0);
    } else {
        // Keeps what the reply said (an exception, another station) as this channel's failure.
        EndExchange(transaction, ExchangeEnd::Judged, 0);
    }
}

void StopAtNextRequest::RawExchange(XCRawRequest& request) {
    BeginExchange();
    if (stop_.IsTriggered()) {
        EndRawExchange(request, ExchangeEnd::Cancelled);
        return;
    }
    HandOn();
    inner_->RawExchange(request);
    if (inner_->WasCancelled()) {
        EndRawExchange(request, ExchangeEnd::Cancelled);
    }
}

bool StopAtNextRequest::Open() {
    BeginExchange();
    if (stop_.IsTriggered()) {
        NoteCancelled();
        lastError = "stopped";
        return false;
    }
    const bool opened = inner_->Open();
    lastError = inner_->LastError();
    if (!opened && inner_->WasCancelled()) {
        NoteCancelled();
    }
    return opened;
}
