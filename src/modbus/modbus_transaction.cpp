#include "modbus/modbus_transaction.h"

#include <cstring>

#include "modbus/modbus_exception.h"
#include "modbus/modbus_tcp_frame.h"

namespace {

constexpr std::uint8_t kExceptionFlag = 0x80;
constexpr int kShortestJudgedRtuReply = 5;  // station, function, code or count, CRC (2)
constexpr int kShortestJudgedTcpReply = 8;  // header, unit identifier, function
constexpr int kWriteFunction = 16;

void PutHighFirst(std::uint8_t* at, std::uint16_t value) {
    at[0] = static_cast<std::uint8_t>(value >> 8);
    at[1] = static_cast<std::uint8_t>(value & 0xFF);
}

int GetHighFirst(const std::uint8_t* at) {
    return at[0] * 256 + at[1];
}

// Appends the CRC of the first `length` bytes behind them, low byte first.
void PutCrc(std::uint8_t* frame, int length) {
    std::uint16_t crc = ModbusCrc16(frame, length);
    frame[length] = static_cast<std::uint8_t>(crc & 0xFF);
    frame[length + 1] = static_cast<std::uint8_t>(crc >> 8);
}

}  // namespace

void XCModBusTransaction::Append(const std::uint8_t* bytes, int length) {
    if (bytes == nullptr || length <= 0) {
        return;
    }
    int room = kBufferSize - receivedLength;
    int taken = length < room ? length : room;
    if (taken > 0) {
        std::memcpy(buffer + receivedLength, bytes, static_cast<std::size_t>(taken));
        receivedLength += taken;
    }
}

void XCModBusTransaction::BuildReadRequest(std::uint8_t newStation, std::uint16_t newFirstRegister,
                                           std::uint16_t newRegisterCount,
                                           std::uint8_t functionCode) {
    buffer[0] = newStation;
    buffer[1] = functionCode;
    PutHighFirst(buffer + 2, newFirstRegister);
    PutHighFirst(buffer + 4, newRegisterCount);
    PutCrc(buffer, 6);
    station = newStation;
    requestFunction = functionCode;
    firstRegister = newFirstRegister;
    registerCount = newRegisterCount;
    requestLength = 8;
    receivedLength = 0;
    expectedLength = 2 * newRegisterCount + 5;
    replyFailure = {};
    state = TransactionState::Pending;
}

void XCModBusTransaction::BuildWriteRequest(std::uint8_t newStation, std::uint16_t newFirstRegister,
                                            std::uint16_t newRegisterCount,
                                            const std::uint8_t* data) {
    int dataLength = 2 * newRegisterCount;
    // The byte count field is one byte and the frame must fit the buffer; anything larger
    // cannot be sent, so nothing is built and no earlier outcome may be mistaken for this one.
    if (dataLength > 255 || 9 + dataLength > kBufferSize || (data == nullptr && dataLength > 0)) {
        requestLength = 0;
        receivedLength = 0;
        replyFailure = {};
        state = TransactionState::Idle;
        return;
    }
    buffer[0] = newStation;
    buffer[1] = kWriteFunction;
    PutHighFirst(buffer + 2, newFirstRegister);
    PutHighFirst(buffer + 4, newRegisterCount);
    buffer[6] = static_cast<std::uint8_t>(dataLength);
    requestFunction = kWriteFunction;
    if (dataLength > 0) {
        std::memcpy(buffer + 7, data, static_cast<std::size_t>(dataLength));
    }
    PutCrc(buffer, 7 + dataLength);
    station = newStation;
    firstRegister = newFirstRegister;
    registerCount = newRegisterCount;
    requestLength = 9 + dataLength;
    expectedLength = 8;
    receivedLength = 0;
    replyFailure = {};
    state = TransactionState::Pending;
}

void XCModBusTransaction::Judge(TransactionState newState, ExchangeFailure failure) {
    state = newState;
    replyFailure = failure;
}

void XCModBusTransaction::OnRtuData(const std::uint8_t* bytes, int length) {
    Append(bytes, length);
    if (receivedLength < kShortestJudgedRtuReply) {
        return;
    }
    bool isException = (buffer[1] & kExceptionFlag) != 0;
    // An exception reply is shorter than any normal one, so it is judged as soon as it can be.
    if (receivedLength != expectedLength && !isException) {
        return;
    }
    if (buffer[0] != station) {
        Judge(TransactionState::Failed, {FailureKind::OtherStation, buffer[0], station});
        return;
    }
    std::uint16_t crc = ModbusCrc16(buffer, receivedLength - 2);
    if (buffer[receivedLength - 2] != (crc & 0xFF) || buffer[receivedLength - 1] != (crc >> 8)) {
        Judge(TransactionState::CrcError, {FailureKind::ChecksumError});
        return;
    }
    if (isException) {
        exceptionCode = buffer[2];
        Judge(TransactionState::Exception, {FailureKind::Exception, exceptionCode});
    } else {
        exceptionCode = 0;
        Judge(TransactionState::Done, {});
    }
}

int XCModBusTransaction::OnTcpData(std::uint16_t transactionId, const std::uint8_t* bytes,
                                   int length) {
    Append(bytes, length);
    if (receivedLength < kShortestJudgedTcpReply) {
        return 0;
    }
    if (GetHighFirst(buffer) != transactionId) {
        return 0;
    }
    if (receivedLength != GetHighFirst(buffer + 4) + kMbapHeaderLength) {
        return 0;
    }
    if (buffer[6] != station) {
        Judge(TransactionState::Failed, {FailureKind::OtherStation, buffer[6], station});
        return 0;
    }
    // A reply that does not answer this request must not pass for its answer: values missing
    // from a short read would otherwise come from whatever the buffer held.
    if (const ExchangeFailure misfit = TcpReplyFit(); misfit.kind != FailureKind::None) {
        Judge(TransactionState::Failed, misfit);
        return 0;
    }
    const bool isException = (buffer[7] & kExceptionFlag) != 0;
    if (isException &&
        (buffer[8] == kExceptionAcknowledge || buffer[8] == kExceptionServerDeviceBusy)) {
        int code = buffer[8];
        receivedLength = 0;
        return code;
    }
    receivedLength -= kMbapHeaderLength;
    std::memmove(buffer, buffer + kMbapHeaderLength, static_cast<std::size_t>(receivedLength));
    if (isException) {
        exceptionCode = buffer[2];
        Judge(TransactionState::Exception, {FailureKind::Exception, exceptionCode});
    } else {
        exceptionCode = 0;
        Judge(TransactionState::Done, {});
    }
    return 0;
}

ExchangeFailure XCModBusTransaction::TcpReplyFit() const {
    // The framed reply: header (6), unit identifier, function, then its data.
    const int dataLength = receivedLength - kMbapHeaderLength - 2;
    const std::uint8_t* data = buffer + kMbapHeaderLength + 2;
    const int function = buffer[kMbapHeaderLength + 1];
    const ExchangeFailure mismatch{FailureKind::Mismatch};
    auto sized = [&](int expectedDataLength) {
        return dataLength == expectedDataLength
                   ? ExchangeFailure{}
                   : ExchangeFailure{FailureKind::WrongSize, receivedLength,
                                     kMbapHeaderLength + 2 + expectedDataLength};
    };
    if ((function & ~kExceptionFlag) != requestFunction) {
        return mismatch;
    }
    if ((function & kExceptionFlag) != 0) {
        return sized(1);  // the exception code
    }
    if (requestFunction == kWriteFunction) {
        // The echo of first register and count.
        if (const ExchangeFailure size = sized(4); size.kind != FailureKind::None) {
            return size;
        }
        return GetHighFirst(data) == firstRegister && GetHighFirst(data + 2) == registerCount
                   ? ExchangeFailure{}
                   : mismatch;
    }
    // A read: byte count, then the registers asked for.
    if (const ExchangeFailure size = sized(1 + 2 * registerCount); size.kind != FailureKind::None) {
        return size;
    }
    return data[0] == 2 * registerCount ? ExchangeFailure{} : mismatch;
}

int XCModBusTransaction::GetRemaining() const {
    return receivedLength <= expectedLength ? expectedLength - receivedLength : 0;
}

std::uint16_t XCModBusTransaction::GetRegisterValue(int reg) const {
    int k = reg - firstRegister;
    if (k < 0 || k >= registerCount) {
        return 0;
    }
    int high = 3 + 2 * k;
    if (high + 1 >= kBufferSize) {
        return 0;
    }
    return static_cast<std::uint16_t>(GetHighFirst(buffer + high));
}
