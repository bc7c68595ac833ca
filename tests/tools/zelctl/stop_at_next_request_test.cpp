// Once a stop is asked for, a device operation ends at its next request: the request on its way
// is answered as it would be, the next one is never sent, and the operation ends as cancelled
// with what was written before it acknowledged. Until then the channel is the one it wraps.
#include "stop_at_next_request.h"

#include <gtest/gtest.h>

#include "device/device_operations.h"
#include "support/fake_device_channel.h"

namespace {

// A meter whose stop comes while request `stopAt` (from 0) is on its way, as a Ctrl-C would.
class MeterStoppedAt : public FakeDeviceChannel {
public:
    MeterStoppedAt(const platform::CancelSignal& stop, int stopAt) : stop_(stop), stopAt_(stopAt) {
        registers = {{0, 1}, {1, 0}, {4, 1}, {5, 1832}};
    }
    void Transact(XCDeviceTransaction& transaction, bool waitResponse) override {
        if (static_cast<int>(requests.size()) == stopAt_) {
            stop_.Trigger();
        }
        seenExtraTimeout = extraTimeout;
        seenReplyTimeout = Timing().replyTimeoutMs;
        FakeDeviceChannel::Transact(transaction, waitResponse);
    }
    int seenExtraTimeout = -1;
    int seenReplyTimeout = -1;

private:
    const platform::CancelSignal& stop_;
    int stopAt_;
};

struct Wrapped {
    Wrapped(int stopAt) {
        auto inner = std::make_unique<MeterStoppedAt>(stop, stopAt);
        meter = inner.get();
        channel = std::make_unique<StopAtNextRequest>(std::move(inner), stop);
    }
    platform::CancelSignal stop;
    MeterStoppedAt* meter = nullptr;
    std::unique_ptr<StopAtNextRequest> channel;
};

TEST(StopAtNextRequest, WithoutAStopIsTheChannelItWraps) {
    Wrapped wrapped(-1);
    ExchangeTiming timing;
    timing.replyTimeoutMs = 300;
    wrapped.channel->SetTiming(timing);
    DeviceInfo info;
    ASSERT_EQ(ReadDevice(info, 1, wrapped.channel.get()), DeviceResult::Ok);
    EXPECT_EQ(wrapped.meter->requests.size(), 9u);
    EXPECT_EQ(info.model, 67368);
    EXPECT_EQ(wrapped.meter->seenExtraTimeout, 1000) << "ReadDevice's margin reaches the link";
    EXPECT_EQ(wrapped.meter->seenReplyTimeout, 300) << "the timing reaches the link";
    EXPECT_FALSE(wrapped.channel->WasCancelled());
    EXPECT_FALSE(wrapped.channel->IsOpen()) << "closed at the operation's end";
}

TEST(StopAtNextRequest, LetsTheRequestOnItsWayEndAndSendsNoOther) {
    Wrapped wrapped(4);
    DeviceInfo info;
    EXPECT_EQ(ReadDevice(info, 1, wrapped.channel.get()), DeviceResult::Cancelled);
    EXPECT_EQ(wrapped.meter->requests.size(), 5u) << "the fifth request was on its way";
    EXPECT_TRUE(wrapped.channel->WasCancelled());
    EXPECT_EQ(wrapped.channel->LastFailure().kind, FailureKind::Cancelled);
    EXPECT_FALSE(wrapped.channel->IsOpen());
}

TEST(StopAtNextRequest, AWriteStoppedHalfWayLogsWhatTheMeterAcknowledged) {
    Wrapped wrapped(3);
    ElectricalParams params{};
    params[kParamModelCode] = 67368;
    params[kParamWorkingMode] = 1;
    WriteLog log;
    EXPECT_EQ(WriteElectricalParams(1, wrapped.channel.get(), params, &log),
              DeviceResult::Cancelled);
    EXPECT_EQ(wrapped.meter->requests.size(), 4u);
    EXPECT_EQ(log.size(), 4u) << "the request on its way was acknowledged and counts";
}

TEST(StopAtNextRequest, AfterAStopNoOperationOpensTheLink) {
    Wrapped wrapped(-1);
    wrapped.stop.Trigger();
    DeviceInfo info;
    EXPECT_EQ(ReadDevice(info, 1, wrapped.channel.get()), DeviceResult::Cancelled);
    EXPECT_EQ(wrapped.meter->openCalls, 0);
    EXPECT_TRUE(wrapped.meter->requests.empty());
}

TEST(StopAtNextRequest, TheWrappedChannelsOwnCancelStillEndsAWaitAtOnce) {
    Wrapped wrapped(-1);
    wrapped.meter->cancelledRequest = 2;
    DeviceInfo info;
    EXPECT_EQ(ReadDevice(info, 1, wrapped.channel.get()), DeviceResult::Cancelled);
    EXPECT_EQ(wrapped.meter->requests.size(), 3u);
    EXPECT_TRUE(wrapped.channel->WasCancelled());
}

TEST(StopAtNextRequest, KeepsTheFailureOfTheLinkBeneath) {
    Wrapped wrapped(-1);
    wrapped.meter->silentRequest = 0;
    DeviceInfo info;
    EXPECT_EQ(ReadDevice(info, 1, wrapped.channel.get()), DeviceResult::RequestFailed);
    EXPECT_EQ(wrapped.channel->Inner().LastFailure().kind, FailureKind::NoAnswer);
    EXPECT_FALSE(wrapped.channel->WasCancelled());
}

}  // namespace
