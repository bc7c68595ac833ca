#include "modbus/exchange_failure.h"

#include "modbus/modbus_exception.h"

std::string DescribeFailure(const ExchangeFailure& failure) {
    const std::string value = std::to_string(failure.value);
    switch (failure.kind) {
        case FailureKind::None:
            return {};
        case FailureKind::NoAnswer:
            return "no answer within " + value + " ms";
        case FailureKind::Exception: {
            const std::string name = ModbusExceptionName(failure.value);
            return "exception " + value + (name.empty() ? "" : " (" + name + ")");
        }
        case FailureKind::ChecksumError:
            return "checksum error";
        case FailureKind::OtherStation:
            return "answer from station " + value + " instead of " +
                   std::to_string(failure.expected);
        case FailureKind::WrongSize:
            return "reply of " + value + " bytes where " + std::to_string(failure.expected) +
                   " were expected";
        case FailureKind::Mismatch:
            return "reply to another request";
        case FailureKind::LinkLost:
            return "link lost";
        case FailureKind::Cancelled:
            return "cancelled";
        case FailureKind::NoEcho:
            return "no echo of the request within " + value + " ms" +
                   (failure.expected > 0
                        ? " (" + std::to_string(failure.expected) +
                              (failure.expected == 1 ? " byte came)" : " bytes came)")
                        : "");
        case FailureKind::EchoMismatch:
            return "echo of the request differs at byte " + value;
    }
    return {};
}
