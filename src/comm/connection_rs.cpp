#include "comm/connection_rs.h"

#include <algorithm>
#include <utility>

#include "comm/channel_timing.h"
#include "comm/raw_reply.h"
#include "comm/reply_loop.h"
#include "platform/com_port.h"

namespace {

std::string OpenFailureText(platform::SysError error) {
    switch (error) {
        case platform::SysError::PermissionDenied:
            return "permission denied - is the user in the dialout group?";
        case platform::SysError::Busy:
            return "busy - another program is using the port";
        case platform::SysError::Unsupported:
            return "line settings not supported by this port";
        default:
            return platform::SysErrorText(error);
    }
}

}  // namespace

XCConnectionRS::XCConnectionRS(int comPortNumber, int baudRate, int parity, int byteSize,
                               int stopBits)
    : comPort(comPortNumber), line{baudRate, parity, byteSize, stopBits} {}

XCConnectionRS::XCConnectionRS(std::string path, int baudRate, int parity, int byteSize,
                               int stopBits)
    : devicePath(std::move(path)), line{baudRate, parity, byteSize, stopBits} {}

XCConnectionRS::~XCConnectionRS() {
    Close();
}

std::string XCConnectionRS::DevicePath() const {
    return devicePath.empty() ? platform::ComPortDevicePath(comPort) : devicePath;
}

std::string XCConnectionRS::PortName() const {
    if (!devicePath.empty()) {
        return devicePath;
    }
    std::string name = "COM" + std::to_string(comPort);
    std::string path = DevicePath();
    return path.empty() ? name : name + " (" + path + ")";
}

bool XCConnectionRS::Open() {
    BeginExchange();
    if (port.IsOpen()) {
        return true;
    }
    std::string path = DevicePath();
    if (path.empty()) {
        lastError = PortName() + ": no such port (COM1 to COM" +
                    std::to_string(platform::kHighestComPort) + ")";
        return false;
    }
    platform::SysError error = port.Open(path, line);
    if (error != platform::SysError::None) {
        lastError = PortName() + ": " + OpenFailureText(error);
        if (error == platform::SysError::NotSerialPort) {
            lastError += std::string(" (") + port.NotSerialReason() + ")";
        }
        return false;
    }
    lastError.clear();
    return true;
}

void XCConnectionRS::Close() {
    port.Close();
}

ExchangeEnd XCConnectionRS::SendRequest(const std::uint8_t* bytes, int length) {
    port.DiscardInput();  // a stale byte must not pass for the start of the reply
    const platform::IoResult written = port.Write(bytes, length, Cancel());
    Trace(TraceDirection::Sent, bytes, written.count);
    switch (written.status) {
        case platform::IoStatus::Data:
            return ExchangeEnd::Running;
        case platform::IoStatus::Cancelled:
            return ExchangeEnd::Cancelled;
        default:
            return ExchangeEnd::LinkLost;
    }
}

platform::IoResult XCConnectionRS::ReadReply(std::uint8_t* into, int capacity, int wanted,
                                             int waitMs) {
    const int asked = std::clamp(wanted, 1, std::min(capacity, kSerialScratchSize));
    return TraceReceived(port.Read(into, asked, waitMs, Cancel()), into);
}

void XCConnectionRS::Transact(XCDeviceTransaction& transaction, bool waitResponse) {
    BeginExchange();
    if (transaction.GetState() == TransactionState::Idle) {
        return;
    }
    ExchangeEnd end = KeepSilent(SilenceBefore(transaction.GetSendDelay()), Cancel())
                          ? SendRequest(transaction.GetBuffer(), transaction.GetRequestLength())
                          : ExchangeEnd::Cancelled;
    const std::uint32_t limit = ReplyLimit(transaction.GetResponseTimeout());
    if (end == ExchangeEnd::Running && waitResponse) {
        end = ReceiveFramedReply(transaction, limit, *this);
    }
    EndExchange(transaction, end, limit);
}

void XCConnectionRS::RawExchange(XCRawRequest& request) {
    BeginExchange();
    if (!RawRequestRunnable(request)) {
        return;
    }
    ExchangeEnd end = KeepSilent(SilenceBefore(request.sendDelay), Cancel())
                          ? SendRequest(request.sendData, request.sendLength)
                          : ExchangeEnd::Cancelled;
    if (end == ExchangeEnd::Running && request.waitResponse) {
        end = ReceiveRawReply(request, ReplyLimit(request.responseTimeout), kSerialRawGapMs, *this);
    }
    EndRawExchange(request, end);
}
