// Modbus RTU frames, CRC included, carried unchanged in a TCP stream.
#pragma once

#include <cstdint>
#include <string>

#include "comm/connection.h"
#include "comm/reply_loop.h"
#include "comm/stream_link.h"

class XCConnectionGTCP : public XCConnection, private ReplyLink {
public:
    // A channel that is not connected, with its own copy of `address` (a dotted IPv4 address or
    // a host name).
    XCConnectionGTCP(std::string address, int port);
    ~XCConnectionGTCP() override;  // closes the connection

    bool IsOpen() const override { return link.IsOpen(); }
    // One RTU exchange. A connection found dead before sending is made again first; one that
    // dies while waiting is made again too, but the request is not repeated. Failed when no
    // connection can be had or the send fails; TimedOut when no complete reply came within the
    // transaction's time-out plus extraTimeout.
    void Transact(XCDeviceTransaction& transaction, bool waitResponse) override;
    // Sends the request's bytes and stores what comes back, up to receiveCapacity; the reply is
    // over once nothing more arrives for 5 ms after a piece.
    void RawExchange(XCRawRequest& request) override;
    // Connects (a live connection is kept); looking the name up and connecting take at most
    // 10 s together. On failure LastError() says why.
    bool Open() override;
    void Close() override;
    ConnectionType GetType() const override { return ConnectionType::Tcp; }

private:
    // Connected, nothing stale waiting, the request sent whole and traced: Running.
    ExchangeEnd SendRequest(const std::uint8_t* bytes, int length);
    platform::IoResult ReadReply(std::uint8_t* into, int capacity, int wanted, int waitMs) override;
    LossAction OnLoss() override;

    StreamLink link;
};
