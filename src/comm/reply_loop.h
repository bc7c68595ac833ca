// The receive loops every channel shares. Each channel gives them one hook, its ReplyLink: how
// it reads a piece, what a lost link means for it and, on Modbus TCP, how a piece is taken. The
// loops keep the deadline, the end-of-reply gap and say how the exchange ended.
#pragma once

#include <cstdint>

#include "comm/connection.h"
#include "platform/io_result.h"

// What a channel makes of a link lost before its reply arrived.
enum class LossAction {
    Fail,    // no reply can come any more: the link is lost
    WaitOn,  // the link was renewed: wait on until the deadline
    GiveUp,  // stop waiting: time out
};

class ReplyLink {
public:
    // One read within `waitMs`: at most `capacity` bytes into `into`. `wanted` is what the reply
    // still lacks; a link that can leave the rest queued reads no more than that. Traces what
    // it read.
    virtual platform::IoResult ReadReply(std::uint8_t* into, int capacity, int wanted,
                                         int waitMs) = 0;
    // What a lost link means (a hang-up, an error, a peer that closed). By default no reply can
    // come any more.
    virtual LossAction OnLoss() { return LossAction::Fail; }
    // Hands a piece of a framed reply to `transaction`. Running to wait on (the loop then looks
    // at the state), anything else ends the exchange so. By default an RTU reply.
    virtual ExchangeEnd TakeReply(XCDeviceTransaction& transaction, const std::uint8_t* bytes,
                                  int count) {
        transaction.OnRtuData(bytes, count);
        return ExchangeEnd::Running;
    }

protected:
    ~ReplyLink() = default;
};

// A channel's scratch buffer: at most this much is taken from the link at once.
inline constexpr int kReplyScratchSize = 2048;

// Waits up to `limitMs` for a framed reply: Judged once the transaction is no longer Pending,
// TimedOut, LinkLost as the link decides, or Cancelled when a read reports the cancel. The
// transaction's state is left to the caller except where the reply set it.
ExchangeEnd ReceiveFramedReply(XCDeviceTransaction& transaction, std::uint32_t limitMs,
                               ReplyLink& link);

// Waits up to `limitMs` for a raw reply and stores it in `request`: the reply is over once
// nothing more comes for `gapMs` after a piece, or once the link fails after a piece (Judged,
// the request Done). TimedOut when no piece came in time, LinkLost when the link failed first,
// Cancelled when a read reports the cancel.
ExchangeEnd ReceiveRawReply(XCRawRequest& request, std::uint32_t limitMs, int gapMs,
                            ReplyLink& link);
