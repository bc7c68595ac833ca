#include "comm/reply_loop.h"

#include <algorithm>

#include "comm/raw_reply.h"
#include "platform/tick.h"

namespace {

using platform::IoStatus;

ExchangeEnd EndOfLoss(ReplyLink& link) {
    switch (link.OnLoss()) {
        case LossAction::Fail:
            return ExchangeEnd::LinkLost;
        case LossAction::GiveUp:
            return ExchangeEnd::TimedOut;
        case LossAction::WaitOn:
            break;
    }
    return ExchangeEnd::Running;
}

}  // namespace

ExchangeEnd ReceiveFramedReply(XCDeviceTransaction& transaction, std::uint32_t limitMs,
                               ReplyLink& link) {
    platform::Deadline deadline(limitMs);
    std::uint8_t scratch[kReplyScratchSize];
    while (!deadline.Expired()) {
        const platform::IoResult piece = link.ReadReply(
            scratch, kReplyScratchSize, transaction.GetRemaining(), deadline.Remaining());
        ExchangeEnd end = ExchangeEnd::Running;
        switch (piece.status) {
            case IoStatus::TimedOut:
                return ExchangeEnd::TimedOut;
            case IoStatus::Closed:
            case IoStatus::Failed:
                end = EndOfLoss(link);
                break;
            case IoStatus::Cancelled:
                return ExchangeEnd::Cancelled;
            case IoStatus::Data:
                // An empty datagram holds no part of a frame.
                if (piece.count > 0) {
                    end = link.TakeReply(transaction, scratch, piece.count);
                    if (end == ExchangeEnd::Running &&
                        transaction.GetState() != TransactionState::Pending) {
                        end = ExchangeEnd::Judged;
                    }
                }
                break;
        }
        if (end != ExchangeEnd::Running) {
            return end;
        }
    }
    return ExchangeEnd::TimedOut;
}

ExchangeEnd ReceiveRawReply(XCRawRequest& request, std::uint32_t limitMs, int gapMs,
                            ReplyLink& link) {
    request.receivedLength = 0;
    bool anyReceived = false;
    platform::Deadline deadline(limitMs);
    std::uint8_t scratch[kReplyScratchSize];
    while (!deadline.Expired()) {
        const int wait = anyReceived ? std::min(deadline.Remaining(), gapMs) : deadline.Remaining();
        const platform::IoResult piece =
            link.ReadReply(scratch, kReplyScratchSize, kReplyScratchSize, wait);
        switch (piece.status) {
            case IoStatus::TimedOut:
                if (anyReceived) {
                    return ExchangeEnd::Judged;
                }
                continue;
            case IoStatus::Closed:
            case IoStatus::Failed:
                if (anyReceived) {
                    return ExchangeEnd::Judged;
                }
                if (const ExchangeEnd end = EndOfLoss(link); end != ExchangeEnd::Running) {
                    return end;
                }
                continue;
            case IoStatus::Cancelled:
                return ExchangeEnd::Cancelled;
            case IoStatus::Data:
                // Raw replies have no frame to judge by: an empty datagram is a (blank) reply.
                StoreRawReply(request, scratch, piece.count);
                anyReceived = true;
                continue;
        }
    }
    // A device that keeps talking until the time is up has not given a reply.
    return ExchangeEnd::TimedOut;
}
