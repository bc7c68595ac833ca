#include "meter_probe.h"

#include "device/device_model.h"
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

ProbeResult LookAtStation(XCConnection& channel, int station, bool quick, DeviceInfo& info,
                          std::string& failure) {
    const ExchangeTiming before = channel.Timing();
    if (quick) {
        ExchangeTiming timing = before;
        timing.replyTimeoutMs = kQuickProbeReplyMs;
        channel.SetTiming(timing);
    }
    info.stationNumber = 0;
    const DeviceResult result = IdentifyDevice(info, station, &channel);
    channel.Close();
    channel.SetTiming(before);
    failure.clear();
    switch (result) {
        case DeviceResult::Ok:
            if (!IsStationNumber(info.stationNumber)) {
                failure = "the meter reports station " + std::to_string(info.stationNumber);
                return ProbeResult::Garbled;
            }
            return ProbeResult::Found;
        case DeviceResult::Cancelled:
            return ProbeResult::Cancelled;
        case DeviceResult::NoLink:
            failure = channel.LastError();
            return ProbeResult::NoLink;
        case DeviceResult::BadStation:
        case DeviceResult::RequestFailed:
            break;
    }
    const ExchangeFailure& why = channel.LastFailure();
    // Silence is nobody, as is a gateway saying that no device responded.
    if (why.kind == FailureKind::NoAnswer || GatewayFoundNobody(why)) {
        return ProbeResult::Absent;
    }
    failure = DescribeFailure(why);
    return ProbeResult::Garbled;
}
