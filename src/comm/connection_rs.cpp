#include "comm/connection_rs.h"

#include <algorithm>
#include <utility>

#include "comm/channel_timing.h"
#include "comm/raw_reply.h"
#include "comm/reply_loop.h"
#include "platform/com_port.h"
#include "platform/tick.h"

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
    if (adapter.rs485) {
        // Without the mode asked for, a half-duplex adapter would hold the bus or never send:
        // better no link than a silent one.
        error = port.EnableRs485();
        if (error != platform::SysError::None) {
            port.Close();
            lastError = PortName() + (error == platform::SysError::Unsupported
                                          ? ": the port's driver has no RS-485 mode (TIOCSRS485)"
                                          : std::string(": cannot switch to RS-485 mode: ") +
                                                platform::SysErrorText(error));
            return false;
        }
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
    NoteSent(bytes, written.count);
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

ExchangeEnd XCConnectionRS::TakeEcho(const std::uint8_t* sent, int length,
                                     const platform::Deadline& deadline, std::uint32_t limitMs) {
    std::uint8_t scratch[kSerialScratchSize];
    int got = 0;
    while (got < length) {
        const int asked = std::min(length - got, kSerialScratchSize);
        const platform::IoResult piece =
            TraceEcho(port.Read(scratch, asked, deadline.Remaining(), Cancel()), scratch);
        switch (piece.status) {
            case platform::IoStatus::Data:
                break;
            case platform::IoStatus::TimedOut:
                NoteEchoFailure({FailureKind::NoEcho, static_cast<int>(limitMs), got});
                return ExchangeEnd::EchoFailed;
            case platform::IoStatus::Cancelled:
                return ExchangeEnd::Cancelled;
            case platform::IoStatus::Closed:
            case platform::IoStatus::Failed:
                return ExchangeEnd::LinkLost;
        }
        for (int i = 0; i < piece.count; ++i, ++got) {
            if (scratch[i] != sent[got]) {
                NoteEchoFailure({FailureKind::EchoMismatch, got + 1});
                return ExchangeEnd::EchoFailed;
            }
        }
    }
    return ExchangeEnd::Running;
}

void XCConnectionRS::Transact(XCDeviceTransaction& transaction, bool waitResponse) {
    BeginExchange();
    if (transaction.GetState() == TransactionState::Idle) {
        return;
    }
    ExchangeEnd end = KeepSilent(SilenceBefore(transaction.GetSendDelay()), Cancel())
                          ? SendRequest(transaction.GetBuffer(), transaction.GetRequestLength())
                          : ExchangeEnd::Cancelled;
    // The echo and the reply share the one wait.
    const std::uint32_t limit = ReplyLimit(transaction.GetResponseTimeout());
    const platform::Deadline deadline(limit);
    if (end == ExchangeEnd::Running && waitResponse && adapter.echo) {
        end = TakeEcho(transaction.GetBuffer(), transaction.GetRequestLength(), deadline, limit);
    }
    if (end == ExchangeEnd::Running && waitResponse) {
        end = ReceiveFramedReply(transaction, static_cast<std::uint32_t>(deadline.Remaining()),
                                 *this);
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
    const std::uint32_t limit = ReplyLimit(request.responseTimeout);
    const platform::Deadline deadline(limit);
    if (end == ExchangeEnd::Running && request.waitResponse && adapter.echo) {
        end = TakeEcho(request.sendData, request.sendLength, deadline, limit);
    }
    if (end == ExchangeEnd::Running && request.waitResponse) {
        end = ReceiveRawReply(request, static_cast<std::uint32_t>(deadline.Remaining()),
                              kSerialRawGapMs, *this);
    }
    EndRawExchange(request, end);
}
