#include "meter_probe.h"

#include "device/device_operations.h"
#include "modbus/modbus_exception.h"

namespace {

// A Modbus TCP gateway answers for a station that does not respond with exception 10 or 11.
bool GatewayFoundNobody(const ExchangeFailure& failure) {
    return failure.kind == FailureKind::Exception &&
           (failure.value == kExceptionGatewayPathUnavailable ||
            failure.value == kExceptionGatewayTargetFailedToRespond);
}

}  // namespace

ProbeResult ProbeStation(XCConnection& channel, int station, bool quick, DeviceInfo& info,
                         std::string& failure) {
    const ExchangeTiming before = channel.Timing();
    if (quick) {
        ExchangeTiming timing = before;
        timing.replyTimeoutMs = kQuickProbeReplyMs;
        channel.SetTiming(timing);
    }
    info.stationNumber = 0;
    const DeviceResult result = ReadDevice(info, station, &channel);
    channel.SetTiming(before);
    failure.clear();
    switch (result) {
        case DeviceResult::Ok:
            return ProbeResult::Found;
        case DeviceResult::Cancelled:
            return ProbeResult::Cancelled;
        case DeviceResult::NoLink:
            failure = channel.LastError();
            return ProbeResult::NoLink;
        case DeviceResult::BadStation:
            failure = "the meter reports station " + std::to_string(info.stationNumber);
            return ProbeResult::Garbled;
        case DeviceResult::RequestFailed:
            break;
    }
    const ExchangeFailure& why = channel.LastFailure();
    // Silence at the first request is nobody; a meter that answered its identification and
    // then fell silent is there all the same.
    if (info.stationNumber == 0 && (why.kind == FailureKind::NoAnswer || GatewayFoundNobody(why))) {
        return ProbeResult::Absent;
    }
    failure = DescribeFailure(why);
    return ProbeResult::Garbled;
}
