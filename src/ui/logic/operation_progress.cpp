#include "ui/logic/operation_progress.h"

#include <climits>
#include <cstdio>

#include "app/string_table.h"
#include "comm/channel_timing.h"
#include "config/utf.h"
#include "device/device_operations.h"
#include "modbus/modbus_transaction.h"
#include "platform/cancel_signal.h"
#include "ui/logic/window_texts.h"

namespace {

std::u16string Seconds(int ms, bool whole) {
    char text[32];
    if (whole) {
        std::snprintf(text, sizeof text, "%d", (ms + 999) / 1000);
    } else {
        std::snprintf(text, sizeof text, "%.1f", ms / 1000.0);
    }
    return Utf8ToWide(text);
}

}  // namespace

int RequestCount(DeviceOperation operation) {
    switch (operation) {
        case DeviceOperation::Read:
            return kReadRequestsThreeLine;
        case DeviceOperation::WriteRs485:
            return kWriteRs485Requests;
        case DeviceOperation::WriteElectricalOneLine:
            return kWriteElectricalRequestsOneLine;
        case DeviceOperation::WriteElectrical:
            return kWriteElectricalRequestsThreeLine;
    }
    return 1;
}

int OperationLimitMs(const XCConnection& channel, DeviceOperation operation) {
    const XCModBusTransaction transaction;  // its send delay and reply time are the defaults
    const bool modbusTcp = channel.GetType() == ConnectionType::ModbusTcp;
    const int extra =
        operation == DeviceOperation::Read ? kReadExtraTimeoutMs : channel.extraTimeout;
    const ExchangeTiming& timing = channel.Timing();
    const int silence =
        modbusTcp ? 0 : (timing.silenceMs >= 0 ? timing.silenceMs : transaction.GetSendDelay());
    const int reply =
        timing.replyTimeoutMs > 0
            ? timing.replyTimeoutMs
            : static_cast<int>(ResponseLimit(
                  modbusTcp ? kModbusTcpWaitMs : transaction.GetResponseTimeout(), extra));
    const bool connects = modbusTcp || channel.GetType() == ConnectionType::Tcp;
    const long long limit = (connects ? static_cast<long long>(kConnectLimitMs) : 0) +
                            static_cast<long long>(RequestCount(operation)) * (silence + reply);
    return limit > INT_MAX ? INT_MAX : static_cast<int>(limit);
}

std::u16string ProgressText(int elapsedMs, int limitMs) {
    constexpr int kWholeSecondsFromMs = 60000;
    return FormatText(
        LoadText(ui_text::kWaiting),
        {Seconds(elapsedMs, false), Seconds(limitMs, limitMs >= kWholeSecondsFromMs)});
}

void RunDeviceOperation(DialogHost& host, XCConnection* channel, DeviceOperation operation,
                        const std::function<void()>& work) {
    RunChannelOperation(host, channel,
                        channel != nullptr ? OperationLimitMs(*channel, operation) : 0, work);
}

void RunChannelOperation(DialogHost& host, XCConnection* channel, int limitMs,
                         const std::function<void()>& work) {
    const platform::CancelSignal cancel;
    BlockingOptions options;
    if (cancel.Usable()) {
        options.cancel = &cancel;
    }
    options.cancelCaption = LoadText(ui_text::kCancel);
    // The channel must not keep the signal beyond its life, whatever ends the run.
    struct Attached {
        XCConnection* channel;
        ~Attached() {
            if (channel != nullptr) {
                channel->SetCancelSignal(nullptr);
            }
        }
    } attached{channel};
    if (channel != nullptr) {
        options.progressText = [limitMs](int elapsedMs) {
            return ProgressText(elapsedMs, limitMs);
        };
        channel->SetCancelSignal(options.cancel);
    }
    host.RunBlocking(work, options);
}
