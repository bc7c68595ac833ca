// A channel with a scripted analyser behind it: it records every request frame and answers
// reads and writes from a register map, or leaves a chosen request unanswered.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "comm/connection.h"

using Frame = std::vector<std::uint8_t>;

class FakeDeviceChannel : public XCConnection {
public:
    // Holding and input registers share one address space on the analyser.
    std::map<int, std::uint16_t> registers;
    std::vector<Frame> requests;
    // Index (from 0) of the request that gets no reply and ends TimedOut; -1 answers all.
    int silentRequest = -1;
    // Index of the request whose wait the cancel signal ends, as a user's Cancel would; -1 none.
    int cancelledRequest = -1;
    // Acknowledges every write and keeps nothing, as a meter that drops its settings would.
    bool ignoreWrites = false;
    // Called with the index of each request once it has gone out, before its reply: a signal
    // raised here comes while the request is under way.
    std::function<void(int request)> whileWaiting;
    bool openSucceeds = true;
    int openCalls = 0;
    int closeCalls = 0;

    bool IsOpen() const override { return open_; }
    void RawExchange(XCRawRequest& request) override { request.state = 2; }
    void Transact(XCDeviceTransaction& transaction, bool waitResponse) override;
    bool Open() override {
        ++openCalls;
        open_ = openSucceeds;
        return open_;
    }
    void Close() override {
        ++closeCalls;
        open_ = false;
    }
    ConnectionType GetType() const override { return ConnectionType::Serial; }

private:
    bool open_ = false;
};
