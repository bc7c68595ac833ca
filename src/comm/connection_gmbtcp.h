// Modbus TCP: each request behind the MBAP header, the reply judged without a CRC.
#pragma once

#include <cstdint>
#include <string>

#include "comm/connection.h"
#include "comm/reply_loop.h"
#include "comm/stream_link.h"
#include "modbus/modbus_tcp_frame.h"

class XCConnectionGMBTCP : public XCConnection, private ReplyLink {
public:
    // A channel that is not connected, with its own copy of `address` (a dotted IPv4 address or
    // a host name).
    XCConnectionGMBTCP(std::string address, int port);
    ~XCConnectionGMBTCP() override;  // closes the connection

    bool IsOpen() const override { return link.IsOpen(); }
    // One Modbus TCP exchange under the next transaction identifier, waiting up to
    // extraTimeout + 30000 ms (the transaction's own time-out and send delay do not apply).
    // ACKNOWLEDGE keeps the wait going; SERVER DEVICE BUSY sends the request again 100 ms later
    // under a new identifier. `status` is 2 while this runs and 5 afterwards.
    void Transact(XCDeviceTransaction& transaction, bool waitResponse) override;
    // Does nothing: Modbus TCP has no unframed exchange.
    void RawExchange(XCRawRequest& request) override;
    // Connects (a live connection is kept); looking the name up and connecting take at most
    // 10 s together. Identifiers count from 1 again on every new connection. On failure
    // LastError() says why.
    bool Open() override;
    void Close() override;
    ConnectionType GetType() const override { return ConnectionType::ModbusTcp; }

private:
    // Frames the transaction's request and sends it under the next identifier: Running when it
    // went out whole.
    ExchangeEnd SendRequest(XCDeviceTransaction& transaction);
    // Sends the request framed by SendRequest again under the next identifier. The transaction's
    // buffer cannot serve here: by now it holds the busy reply, not the request.
    ExchangeEnd ResendRequest();
    ExchangeEnd SendFramed();
    std::uint16_t NextTransactionId();
    platform::IoResult ReadReply(std::uint8_t* into, int capacity, int wanted, int waitMs) override;
    LossAction OnLoss() override;
    // Judges the piece as Modbus TCP and answers SERVER DEVICE BUSY with the resend.
    ExchangeEnd TakeReply(XCDeviceTransaction& transaction, const std::uint8_t* bytes,
                          int count) override;

    StreamLink link;
    std::uint16_t transactionId = 0;
    std::uint8_t framed[kMaxModbusTcpRequestLength] = {};
    int framedLength = 0;
};
