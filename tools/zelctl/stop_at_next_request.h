// A channel that lets a device operation end at the next request once a stop is asked for: the
// request on its way is answered (or times out) as it would be, so nothing is cut off in the
// middle of a frame or its reply, and the next request is not sent. The operation then ends as
// cancelled (DeviceResult::Cancelled), with what was written before it still in the meter.
#pragma once

#include <memory>

#include "comm/connection.h"
#include "platform/cancel_signal.h"

class StopAtNextRequest : public XCConnection {
public:
    // Sends through `inner`, whose cancel signal (if any) still ends its waits at once. `stop`
    // is not owned; it must outlive this channel.
    StopAtNextRequest(std::unique_ptr<XCConnection> inner, const platform::CancelSignal& stop);

    bool IsOpen() const override { return inner_->IsOpen(); }
    void RawExchange(XCRawRequest& request) override;
    void Transact(XCDeviceTransaction& transaction, bool waitResponse) override;
    bool Open() override;
    void Close() override { inner_->Close(); }
    ConnectionType GetType() const override { return inner_->GetType(); }

    // The channel requests go through: its LastFailure tells why the last one failed.
    XCConnection& Inner() { return *inner_; }
    const XCConnection& Inner() const { return *inner_; }

private:
    // The settings the operations give this channel, handed on before each exchange.
    void HandOn();

    std::unique_ptr<XCConnection> inner_;
    const platform::CancelSignal& stop_;
};
