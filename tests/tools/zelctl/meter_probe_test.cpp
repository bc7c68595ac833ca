// A look at a station tells a meter that answers from silence, from a gateway saying nobody
// responded, and from something that answers wrongly; a quick look waits less and leaves the
// channel's timing as it found it.
#include "meter_probe.h"

#include <gtest/gtest.h>

#include "modbus/modbus_crc.h"
#include "modbus/modbus_exception.h"
#include "support/fake_device_channel.h"
#include "support/named_case.h"

namespace {

// A meter, or the gateway in front of it answering request `exceptionAt` with `exception`.
class Station : public FakeDeviceChannel {
public:
    Station() { registers = {{0, 4}, {1, 2}, {4, 1}, {5, 7831}, {7, 12}, {8, 105}}; }
    void Transact(XCDeviceTransaction& transaction, bool waitResponse) override {
        seenReplyTimeout = Timing().replyTimeoutMs;
        if (static_cast<int>(requests.size()) != exceptionAt) {
            FakeDeviceChannel::Transact(transaction, waitResponse);
            return;
        }
        BeginExchange();
        const std::uint8_t* request = transaction.GetBuffer();
        requests.emplace_back(request, request + transaction.GetRequestLength());
        Frame reply = {request[0], static_cast<std::uint8_t>(request[1] | 0x80),
                       static_cast<std::uint8_t>(exception)};
        const std::uint16_t crc = ModbusCrc16(reply.data(), static_cast<int>(reply.size()));
        reply.push_back(static_cast<std::uint8_t>(crc));
        reply.push_back(static_cast<std::uint8_t>(crc >> 8));
        transaction.OnRtuData(reply.data(), static_cast<int>(reply.size()));
        EndExchange(transaction, ExchangeEnd::Judged, 0);
    }
    int exceptionAt = -1;
    int exception = 0;
    int seenReplyTimeout = -1;
};

struct ProbeCase {
    const char* name;
    int silentAt;
    int exceptionAt;
    int exception;
    ProbeResult result;
};

class Probe : public testing::TestWithParam<ProbeCase> {};

TEST_P(Probe, JudgesWhatAnswers) {
    Station station;
    station.silentRequest = GetParam().silentAt;
    station.exceptionAt = GetParam().exceptionAt;
    station.exception = GetParam().exception;
    DeviceInfo info;
    std::string failure;
    EXPECT_EQ(LookAtStation(station, 4, true, info, failure), GetParam().result);
    EXPECT_EQ(station.requests.size(), 1u) << "one identification read";
    EXPECT_FALSE(station.IsOpen()) << "the look closes the channel";
    if (GetParam().result == ProbeResult::Found) {
        EXPECT_EQ(info.stationNumber, 4);
        EXPECT_EQ(info.portConfig, 2);
        EXPECT_EQ(info.swVersion, u"10.5");
    }
    EXPECT_EQ(failure.empty(), GetParam().result != ProbeResult::Garbled) << failure;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Probe,
    testing::Values(ProbeCase{"AMeterAnswers", -1, -1, 0, ProbeResult::Found},
                    ProbeCase{"Silence", 0, -1, 0, ProbeResult::Absent},
                    ProbeCase{"GatewayTargetFailedToRespond", -1, 0,
                              kExceptionGatewayTargetFailedToRespond, ProbeResult::Absent},
                    ProbeCase{"GatewayPathUnavailable", -1, 0, kExceptionGatewayPathUnavailable,
                              ProbeResult::Absent},
                    ProbeCase{"AnExceptionFromAMeter", -1, 0, kExceptionIllegalDataAddress,
                              ProbeResult::Garbled},
                    // One identification read is the whole look: what would follow is not asked.
                    ProbeCase{"SilentAfterItsIdentification", 1, -1, 0, ProbeResult::Found}),
    CaseName());

TEST(Probe, AQuickLookWaitsLessAndLeavesTheTimingAsItWas) {
    Station station;
    ExchangeTiming timing;
    timing.silenceMs = 5;
    station.SetTiming(timing);
    DeviceInfo info;
    std::string failure;
    ASSERT_EQ(LookAtStation(station, 4, true, info, failure), ProbeResult::Found);
    EXPECT_EQ(station.seenReplyTimeout, kQuickProbeReplyMs);
    EXPECT_EQ(station.Timing().replyTimeoutMs, 0);
    EXPECT_EQ(station.Timing().silenceMs, 5);
    ASSERT_EQ(LookAtStation(station, 4, false, info, failure), ProbeResult::Found);
    EXPECT_EQ(station.seenReplyTimeout, 0) << "a full look keeps the channel's own waits";
}

TEST(Probe, ALinkThatDoesNotOpenIsNoLink) {
    Station station;
    station.openSucceeds = false;
    DeviceInfo info;
    std::string failure;
    EXPECT_EQ(LookAtStation(station, 4, true, info, failure), ProbeResult::NoLink);
}

}  // namespace
