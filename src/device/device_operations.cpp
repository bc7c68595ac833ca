#include "device/device_operations.h"

#include <cstdint>

#include "device/device_registers.h"
#include "platform/tick.h"

namespace reg = device_registers;

namespace {

// One transaction carries every request of an operation; each helper builds into it, lets the
// channel exchange it and tells whether it ended Done.
class Exchange {
public:
    Exchange(XCConnection& channel, int station, WriteLog* log = nullptr)
        : channel_(channel), station_(static_cast<std::uint8_t>(station)), log_(log) {}

    bool Read(std::uint16_t first, std::uint16_t count, std::uint8_t function) {
        transaction_.BuildReadRequest(station_, first, count, function);
        if (!Run()) {
            return false;
        }
        // Let other work run before the values are taken out, as every read has done.
        platform::SleepMs(0);
        return true;
    }

    bool Write(std::uint16_t first, std::uint16_t count, const std::uint8_t* data) {
        transaction_.BuildWriteRequest(station_, first, count, data);
        if (!Run()) {
            return false;
        }
        if (log_ != nullptr) {
            log_->push_back({first, count});
        }
        return true;
    }

    // One register, low 16 bits of `value`.
    bool WriteOne(std::uint16_t address, int value) {
        const std::uint8_t data[2] = {static_cast<std::uint8_t>(value >> 8),
                                      static_cast<std::uint8_t>(value)};
        return Write(address, 1, data);
    }

    std::uint16_t Value(int address) const { return transaction_.GetRegisterValue(address); }

    std::uint32_t Value32(int highAddress) const {
        return (static_cast<std::uint32_t>(Value(highAddress)) << 16) | Value(highAddress + 1);
    }

    // True when a stop asked for on the channel ended the operation before a request.
    bool Stopped() const { return stopped_; }

private:
    bool Run() {
        // Between two requests is the one place an operation may stop without leaving an
        // exchange half done.
        if (channel_.StopRequested()) {
            stopped_ = true;
            return false;
        }
        channel_.Transact(transaction_, true);
        return transaction_.GetState() == TransactionState::Done;
    }

    XCConnection& channel_;
    std::uint8_t station_;
    WriteLog* log_;
    XCModBusTransaction transaction_;
    bool stopped_ = false;
};

// A failed open or request: Cancelled when the channel's cancel signal ended it.
DeviceResult Failure(const XCConnection& channel, DeviceResult otherwise) {
    return channel.WasCancelled() ? DeviceResult::Cancelled : otherwise;
}

// A failed request: Cancelled when the stop or the cancel signal ended it.
DeviceResult Failure(const Exchange& exchange, const XCConnection& channel,
                     DeviceResult otherwise) {
    return exchange.Stopped() ? DeviceResult::Cancelled : Failure(channel, otherwise);
}

// Opens `channel` for an operation unless a stop is already asked for: Ok, NoLink or Cancelled.
DeviceResult OpenFor(XCConnection& channel) {
    if (channel.StopRequested()) {
        return DeviceResult::Cancelled;
    }
    return channel.Open() ? DeviceResult::Ok : Failure(channel, DeviceResult::NoLink);
}

// What the register map calls the registers from `first` on, for messages.
const char* RegisterRole(std::uint16_t first) {
    if (first == reg::kStationNumber) {
        return "station number and port configuration";
    }
    if (first == reg::kWorkingMode) {
        return "working mode";
    }
    for (int line = 0; line < kRatioCount; ++line) {
        if (first == reg::kRatio[line]) {
            static constexpr const char* kRatioRoles[kRatioCount] = {"L1 ratio", "L2 ratio",
                                                                     "L3 ratio"};
            return kRatioRoles[line];
        }
    }
    static constexpr const char* kThresholdRoles[kThresholdLineCount] = {
        "L1 threshold measure and value", "L2 threshold measure and value",
        "L3 threshold measure and value", "III threshold measure and value"};
    static constexpr const char* kDelayRoles[kThresholdLineCount] = {
        "L1 threshold delay", "L2 threshold delay", "L3 threshold delay", "III threshold delay"};
    for (int i = 0; i < kThresholdLineCount; ++i) {
        if (first == reg::kThresholdBase[i] + reg::kMeasureOffset) {
            return kThresholdRoles[i];
        }
        if (first == reg::kThresholdBase[i] + reg::kDelayOffset) {
            return kDelayRoles[i];
        }
    }
    return nullptr;
}

// The model code is an unsigned 32-bit number: wrap it into an int rather than let a code above
// INT_MAX overflow the conversion.
int ModelCodeOf(double model) {
    return static_cast<int>(static_cast<std::uint32_t>(model));
}

bool ReadIdentification(Exchange& exchange, DeviceInfo& info) {
    if (!exchange.Read(reg::kIdentificationFirst, reg::kIdentificationCount,
                       reg::kReadHoldingRegisters)) {
        return false;
    }
    info.stationNumber = exchange.Value(reg::kStationNumber);
    info.portConfig = exchange.Value(reg::kPortConfig);
    info.model = exchange.Value32(reg::kModelHigh);
    info.hwVersion = VersionText(exchange.Value(reg::kHardwareVersion));
    info.swVersion = VersionText(exchange.Value(reg::kSoftwareVersion));
    return true;
}

bool ReadRatio(Exchange& exchange, DeviceInfo& info, int line) {
    if (!exchange.Read(reg::kRatio[line], 1, reg::kReadHoldingRegisters)) {
        return false;
    }
    info.ratio[line] = exchange.Value(reg::kRatio[line]);
    return true;
}

bool ReadElectricalParams(Exchange& exchange, DeviceInfo& info) {
    if (!exchange.Read(reg::kWorkingMode, 1, reg::kReadHoldingRegisters)) {
        return false;
    }
    info.workingMode = exchange.Value(reg::kWorkingMode);
    for (int line = 0; line < kRatioCount; ++line) {
        if (!ReadRatio(exchange, info, line)) {
            return false;
        }
    }
    for (int i = 0; i < kThresholdLineCount; ++i) {
        const std::uint16_t base = reg::kThresholdBase[i];
        if (!exchange.Read(base, reg::kThresholdBlockCount, reg::kReadInputRegisters)) {
            return false;
        }
        info.measure[i] = exchange.Value(base + reg::kMeasureOffset);
        info.threshold[i] = static_cast<int>(exchange.Value32(base + reg::kThresholdHighOffset));
        info.delay[i] = exchange.Value(base + reg::kDelayOffset);
    }
    return true;
}

bool WriteThreeLineParams(Exchange& exchange, const ElectricalParams& params) {
    if (!exchange.WriteOne(reg::kWorkingMode, params[kParamWorkingMode])) {
        return false;
    }
    for (int line = 0; line < kRatioCount; ++line) {
        if (!exchange.WriteOne(reg::kRatio[line], params[kParamRatio + line])) {
            return false;
        }
    }
    for (int i = 0; i < kThresholdLineCount; ++i) {
        const int measure = params[kParamMeasure + i];
        const auto threshold = static_cast<std::uint32_t>(params[kParamThreshold + i]);
        const std::uint8_t data[6] = {
            static_cast<std::uint8_t>(measure >> 8),    static_cast<std::uint8_t>(measure),
            static_cast<std::uint8_t>(threshold >> 24), static_cast<std::uint8_t>(threshold >> 16),
            static_cast<std::uint8_t>(threshold >> 8),  static_cast<std::uint8_t>(threshold)};
        if (!exchange.Write(reg::kThresholdBase[i] + reg::kMeasureOffset, 3, data)) {
            return false;
        }
    }
    for (int i = 0; i < kThresholdLineCount; ++i) {
        if (!exchange.WriteOne(reg::kThresholdBase[i] + reg::kDelayOffset,
                               params[kParamDelay + i])) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::string DescribeWrittenRequest(const WrittenRequest& request) {
    std::string text = request.count == 1
                           ? "register " + std::to_string(request.firstRegister)
                           : "registers " + std::to_string(request.firstRegister) + "-" +
                                 std::to_string(request.firstRegister + request.count - 1);
    if (const char* role = RegisterRole(request.firstRegister)) {
        text += std::string(" (") + role + ")";
    }
    return text;
}

DeviceResult ReadDevice(DeviceInfo& info, int station, XCConnection* channel) {
    if (channel == nullptr) {
        return DeviceResult::NoLink;
    }
    channel->extraTimeout = kReadExtraTimeoutMs;
    if (const DeviceResult opened = OpenFor(*channel); opened != DeviceResult::Ok) {
        return opened;
    }
    Exchange exchange(*channel, station);
    DeviceResult result = DeviceResult::Ok;
    if (!ReadIdentification(exchange, info)) {
        result = Failure(exchange, *channel, DeviceResult::RequestFailed);
    } else if (!IsStationNumber(info.stationNumber)) {
        result = DeviceResult::BadStation;
    } else {
        info.modelCode = ModelCodeOf(info.model);
        const bool ok = IsOneLineModel(info.modelCode) ? ReadRatio(exchange, info, 0)
                                                       : ReadElectricalParams(exchange, info);
        result = ok ? DeviceResult::Ok : Failure(exchange, *channel, DeviceResult::RequestFailed);
    }
    channel->Close();
    return result;
}

DeviceResult IdentifyDevice(DeviceInfo& info, int station, XCConnection* channel) {
    if (channel == nullptr) {
        return DeviceResult::NoLink;
    }
    if (!channel->IsOpen()) {
        if (const DeviceResult opened = OpenFor(*channel); opened != DeviceResult::Ok) {
            return opened;
        }
    }
    Exchange exchange(*channel, station);
    if (!ReadIdentification(exchange, info)) {
        return Failure(exchange, *channel, DeviceResult::RequestFailed);
    }
    info.modelCode = ModelCodeOf(info.model);
    return DeviceResult::Ok;
}

DeviceResult WriteRS485Params(int station, XCConnection* channel, int newStation, int newPortConfig,
                              WriteLog* log) {
    if (channel == nullptr) {
        return DeviceResult::NoLink;
    }
    if (const DeviceResult opened = OpenFor(*channel); opened != DeviceResult::Ok) {
        return opened;
    }
    Exchange exchange(*channel, station, log);
    // Both registers go out as a zero high byte and the value's low byte.
    const std::uint8_t data[4] = {0, static_cast<std::uint8_t>(newStation), 0,
                                  static_cast<std::uint8_t>(newPortConfig)};
    const bool ok = exchange.Write(reg::kStationNumber, 2, data);
    channel->Close();
    return ok ? DeviceResult::Ok : Failure(exchange, *channel, DeviceResult::RequestFailed);
}

DeviceResult WriteElectricalParams(int station, XCConnection* channel,
                                   const ElectricalParams& params, WriteLog* log) {
    if (channel == nullptr) {
        return DeviceResult::NoLink;
    }
    if (const DeviceResult opened = OpenFor(*channel); opened != DeviceResult::Ok) {
        return opened;
    }
    Exchange exchange(*channel, station, log);
    const bool ok = IsOneLineModel(params[kParamModelCode])
                        ? exchange.WriteOne(reg::kRatio[0], params[kParamRatio])
                        : WriteThreeLineParams(exchange, params);
    channel->Close();
    return ok ? DeviceResult::Ok : Failure(exchange, *channel, DeviceResult::RequestFailed);
}
