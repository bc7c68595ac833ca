#include "device/device_scan.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "comm/port_config.h"
#include "device/device_info.h"

namespace {

// RTU frames are told apart by 3.5 characters of quiet line.
constexpr double kFrameGapCharacters = 3.5;

// The slowest settings a meter uses: 9600 bit/s with a parity bit (or two stop bits).
constexpr int kSlowestPortConfig = 0;

int CharacterBits(const PortConfig& config) {
    const int parityBits = config.parity != 0 ? 1 : 0;
    const int stopBits = config.stopBits == 0 ? 1 : 2;
    return 1 + config.byteSize + parityBits + stopBits;
}

int WholeMs(double ms) {
    return static_cast<int>(std::ceil(ms));
}

// The time-out rule of ProbeTiming for a line at `portConfig`, before any gateway.
int LineTimeoutMs(int portConfig) {
    return WholeMs(LineCharactersMs(kProbeRequestBytes + kProbeReplyBytes, portConfig)) +
           kMeterTurnaroundMs + kAdapterAllowanceMs;
}

int FrameGapMs(int portConfig) {
    return WholeMs(LineCharactersMs(kFrameGapCharacters, portConfig));
}

bool Listed(const std::vector<FoundMeter>& meters, const FoundMeter& meter) {
    return std::any_of(meters.begin(), meters.end(), [&](const FoundMeter& known) {
        return known.station == meter.station && known.portConfig == meter.portConfig;
    });
}

}  // namespace

DeviceResult ProbeStation(XCConnection& channel, int station, FoundMeter& found) {
    DeviceInfo info;
    const DeviceResult result = IdentifyDevice(info, station, &channel);
    if (result != DeviceResult::Ok) {
        return result;
    }
    found = FoundMeter{};
    found.station = station;
    found.portConfig = info.portConfig;
    found.model = static_cast<std::uint32_t>(info.modelCode);
    found.hwVersion = info.hwVersion;
    found.swVersion = info.swVersion;
    return DeviceResult::Ok;
}

double LineCharactersMs(double characters, int portConfig) {
    const PortConfig config = FindPortConfig(portConfig).value_or(kPortConfigs[kSlowestPortConfig]);
    return characters * CharacterBits(config) * 1000.0 / config.baudRate;
}

ExchangeTiming ProbeTiming(ConnectionType type, int portConfig, int timeoutMs, int silenceMs) {
    ExchangeTiming timing;
    switch (type) {
        case ConnectionType::Serial:
            timing.replyTimeoutMs = LineTimeoutMs(portConfig);
            timing.silenceMs = std::max(FrameGapMs(portConfig), silenceMs);
            break;
        case ConnectionType::Udp:
        case ConnectionType::Tcp:
            timing.replyTimeoutMs = LineTimeoutMs(kSlowestPortConfig) + kGatewayAllowanceMs;
            timing.silenceMs = silenceMs >= 0 ? silenceMs : FrameGapMs(kSlowestPortConfig);
            break;
        case ConnectionType::ModbusTcp:
            timing.replyTimeoutMs = LineTimeoutMs(kSlowestPortConfig) + kGatewayAllowanceMs;
            timing.silenceMs = 0;
            break;
    }
    if (timeoutMs > 0) {
        timing.replyTimeoutMs = timeoutMs;
    }
    return timing;
}

std::vector<int> DefaultScanStations() {
    std::vector<int> stations;
    for (int station = 1; station <= kLastDefaultScanStation; ++station) {
        stations.push_back(station);
    }
    return stations;
}

std::vector<int> AllPortConfigs() {
    std::vector<int> configs;
    for (int config = 0; config < kPortConfigCount; ++config) {
        configs.push_back(config);
    }
    return configs;
}

ScanOutcome ScanLink(const ScanPlan& plan, const ScanHooks& hooks) {
    ScanOutcome outcome;
    const bool serial = plan.link.type == ConnectionType::Serial;
    // A network link has one pass; its line settings are the gateway's business.
    const std::vector<int> passes = serial ? plan.portConfigs : std::vector<int>{-1};
    ScanProgress progress;
    progress.probesTotal = static_cast<int>(passes.size() * plan.stations.size());
    for (const int config : passes) {
        LinkDescription link = plan.link;
        if (serial) {
            link.portConfig = config;
        }
        const std::unique_ptr<XCConnection> channel = MakeConnection(link);
        if (!channel) {
            outcome.end = ScanEnd::NoLink;
            outcome.linkError = DescribeLink(link) + ": no such link";
            return outcome;
        }
        if (hooks.prepare) {
            hooks.prepare(*channel);
        }
        channel->SetCancelSignal(hooks.cancel);
        channel->SetTiming(ProbeTiming(link.type, link.portConfig, plan.timeoutMs, plan.silenceMs));
        for (const int station : plan.stations) {
            FoundMeter meter;
            const DeviceResult result = ProbeStation(*channel, station, meter);
            if (result == DeviceResult::NoLink) {
                outcome.end = ScanEnd::NoLink;
                outcome.linkError = channel->LastError();
                return outcome;
            }
            ++outcome.probes;
            if (result == DeviceResult::Cancelled) {
                channel->Close();
                outcome.end = ScanEnd::Cancelled;
                return outcome;
            }
            if (result == DeviceResult::Ok) {
                meter.lineConfig = config;
                if (!Listed(outcome.meters, meter)) {
                    outcome.meters.push_back(meter);
                    if (hooks.found) {
                        hooks.found(meter);
                    }
                }
            }
            ++progress.probesDone;
            progress.station = station;
            progress.portConfig = config;
            progress.metersFound = static_cast<int>(outcome.meters.size());
            if (hooks.progress) {
                hooks.progress(progress);
            }
            if (plan.first && !outcome.meters.empty()) {
                channel->Close();
                outcome.end = ScanEnd::StoppedAtFirst;
                return outcome;
            }
        }
        channel->Close();
    }
    return outcome;
}

double ScanBudgetMs(const ScanPlan& plan) {
    const bool serial = plan.link.type == ConnectionType::Serial;
    const std::vector<int> passes = serial ? plan.portConfigs : std::vector<int>{-1};
    double total = 0;
    for (const int config : passes) {
        const ExchangeTiming timing =
            ProbeTiming(plan.link.type, config, plan.timeoutMs, plan.silenceMs);
        const double requestMs = serial ? LineCharactersMs(kProbeRequestBytes, config) : 0.0;
        total += static_cast<double>(plan.stations.size()) *
                 (timing.replyTimeoutMs + timing.silenceMs + requestMs);
    }
    return total;
}
