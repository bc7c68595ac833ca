#include "modbus/frame_decoder.h"

#include <cstddef>

#include "modbus/modbus_crc.h"
#include "modbus/modbus_exception.h"
#include "modbus/modbus_tcp_frame.h"

namespace {

using Bytes = std::span<const std::uint8_t>;

constexpr int kExceptionFlag = 0x80;
constexpr std::size_t kCrcLength = 2;
constexpr std::size_t kRtuHeadLength = 2;  // station, function
constexpr std::size_t kMbapLength = kMbapHeaderLength;
constexpr std::size_t kTcpHeadLength = kMbapLength + 2;  // header, unit, function

enum FunctionCode : int {
    kReadCoils = 1,
    kReadDiscreteInputs = 2,
    kReadHoldingRegisters = 3,
    kReadInputRegisters = 4,
    kWriteSingleCoil = 5,
    kWriteSingleRegister = 6,
    kWriteMultipleCoils = 15,
    kWriteMultipleRegisters = 16,
    kReadWriteMultipleRegisters = 23,
};

// What PduDataLength says when the data alone cannot tell.
constexpr int kUnknownLength = -1;  // a function whose frame length we do not know
constexpr int kNeedMore = -2;       // too few bytes yet to read the length from

int HighFirst(Bytes bytes, std::size_t at) {
    return bytes[at] * 256 + bytes[at + 1];
}

std::string Count(std::size_t count, const char* unit) {
    return std::to_string(count) + " " + unit + (count == 1 ? "" : "s");
}

bool IsRead(int function) {
    return function >= kReadCoils && function <= kReadInputRegisters;
}

bool IsRegisterRead(int function) {
    return function == kReadHoldingRegisters || function == kReadInputRegisters;
}

// The length of the data between function code and CRC, read from the data that has arrived:
// fixed for most functions, else from the byte count the frame carries.
int PduDataLength(int function, FrameDirection direction, Bytes data) {
    const bool reply = direction == FrameDirection::Reply;
    if (reply && (function & kExceptionFlag) != 0) {
        return 1;  // the exception code
    }
    auto counted = [&](std::size_t at, int before) {
        return data.size() > at ? before + data[at] : kNeedMore;
    };
    switch (function) {
        case kReadCoils:
        case kReadDiscreteInputs:
        case kReadHoldingRegisters:
        case kReadInputRegisters:
            return reply ? counted(0, 1) : 4;
        case kWriteSingleCoil:
        case kWriteSingleRegister:
            return 4;
        case kWriteMultipleCoils:
        case kWriteMultipleRegisters:
            return reply ? 4 : counted(4, 5);
        case kReadWriteMultipleRegisters:
            return reply ? counted(0, 1) : counted(8, 9);
        default:
            return kUnknownLength;
    }
}

// What a reply is checked against: the request's addressee, function and register range.
struct RequestFacts {
    bool known = false;
    int station = 0;
    int transaction = -1;  // Modbus TCP only
    int function = 0;
    bool hasRange = false;
    int first = 0;
    int count = 0;  // for a single write: the value
};

RequestFacts FactsOf(Bytes request, FrameFraming framing) {
    RequestFacts facts;
    std::size_t head = 0;
    if (framing == FrameFraming::ModbusTcp) {
        if (request.size() < kTcpHeadLength) {
            return facts;
        }
        facts.transaction = HighFirst(request, 0);
        head = kMbapLength;
    } else if (request.size() < kRtuHeadLength) {
        return facts;
    }
    facts.known = true;
    facts.station = request[head];
    facts.function = request[head + 1];
    if (request.size() >= head + 6) {
        facts.hasRange = true;
        facts.first = HighFirst(request, head + 2);
        facts.count = HighFirst(request, head + 4);
    }
    return facts;
}

std::string FunctionText(int function) {
    const char* name = ModbusFunctionName(function);
    return *name != '\0' ? std::string(name) + " (" + std::to_string(function) + ")"
                         : "function " + std::to_string(function);
}

std::string DataText(Bytes data) {
    return data.empty() ? "no data" : "data " + FrameHex(data);
}

// "values 12=2 13=5" with register numbers from `first`, or "values 2 5" without (first < 0).
std::string Values(Bytes data, int first) {
    std::string text = "values";
    for (std::size_t at = 0; at + 1 < data.size(); at += 2) {
        text += ' ';
        if (first >= 0) {
            text += std::to_string(first + static_cast<int>(at / 2)) + "=";
        }
        text += std::to_string(HighFirst(data, at));
    }
    return text;
}

// The meaning of function `function` with exactly `data` behind it. Sets `misfit` when a reply
// does not answer the request of `facts`; its register numbers label a read reply's values only
// when the reply also comes from the station (and transaction) asked, `addressed`.
std::string DescribePdu(int function, Bytes data, FrameDirection direction,
                        const RequestFacts& facts, bool addressed, bool& misfit) {
    const bool reply = direction == FrameDirection::Reply;
    const bool checked = reply && facts.known;
    const int plain = reply ? function & ~kExceptionFlag : function;
    if (checked && plain != facts.function) {
        misfit = true;
    }
    if (reply && (function & kExceptionFlag) != 0) {
        std::string text = FunctionText(plain);
        if (data.size() != 1) {
            return text + " exception with " + DataText(data);
        }
        const char* name = ModbusExceptionName(data[0]);
        return text + " exception " + std::to_string(data[0]) +
               (*name != '\0' ? std::string(" (") + name + ")" : std::string());
    }
    const std::string name = FunctionText(function);
    const int expected = PduDataLength(function, direction, data);
    if (expected == kUnknownLength) {
        return name + ", " + DataText(data);
    }
    if (expected == kNeedMore || static_cast<std::size_t>(expected) != data.size()) {
        // Only a Modbus TCP length field can give a data part that does not fit its function.
        return name + ", " + Count(data.size(), "data byte") +
               (expected >= 0 ? " where " + std::to_string(expected) + " belong" : std::string());
    }
    const bool rangeFits = facts.hasRange && data.size() >= 4 &&
                           HighFirst(data, 0) == facts.first && HighFirst(data, 2) == facts.count;
    if (IsRead(function) && !reply) {
        return name + " from " + std::to_string(HighFirst(data, 0)) + ", count " +
               std::to_string(HighFirst(data, 2));
    }
    if (IsRead(function)) {
        const int byteCount = data[0];
        if (checked && facts.hasRange && IsRegisterRead(function) && byteCount != 2 * facts.count) {
            misfit = true;
        }
        if (!IsRegisterRead(function) || byteCount % 2 != 0) {
            return name + " byte count " + std::to_string(byteCount) + ", " +
                   DataText(data.subspan(1));
        }
        const int first = checked && addressed && facts.hasRange && !misfit ? facts.first : -1;
        return name + " " + Values(data.subspan(1), first);
    }
    if (function == kWriteSingleCoil || function == kWriteSingleRegister) {
        if (checked && !rangeFits) {
            misfit = true;
        }
        return name + " at " + std::to_string(HighFirst(data, 0)) + ", value " +
               std::to_string(HighFirst(data, 2));
    }
    if (function == kWriteMultipleCoils || function == kWriteMultipleRegisters) {
        const int first = HighFirst(data, 0);
        const int count = HighFirst(data, 2);
        std::string text =
            name + " from " + std::to_string(first) + ", count " + std::to_string(count);
        if (reply) {
            if (checked && !rangeFits) {
                misfit = true;
            }
            return text;
        }
        const int byteCount = data[4];
        if (function == kWriteMultipleRegisters && byteCount == 2 * count) {
            return text + ", " + Values(data.subspan(5), first);
        }
        return text + ", byte count " + std::to_string(byteCount) + ", " +
               DataText(data.subspan(5));
    }
    return name + ", " + DataText(data);
}

bool Addressed(const RequestFacts& facts, int station, int transaction) {
    return station == facts.station && (transaction < 0 || transaction == facts.transaction);
}

std::string Checks(bool misfit, const RequestFacts& facts, int station, int transaction) {
    std::string text;
    if (!facts.known) {
        return text;
    }
    if (transaction >= 0 && facts.transaction >= 0 && transaction != facts.transaction) {
        text += "; transaction " + std::to_string(facts.transaction) + " was asked";
    }
    if (station != facts.station) {
        text += "; station " + std::to_string(facts.station) + " was asked";
    } else if (misfit) {
        text += "; reply to another request";
    }
    return text;
}

// "3 of 29 bytes, incomplete", or "3 bytes, incomplete" while the length is not known (0).
std::string Incomplete(std::size_t have, std::size_t total) {
    return total > 0 ? std::to_string(have) + " of " + Count(total, "byte") + ", incomplete"
                     : Count(have, "byte") + ", incomplete";
}

// The function of a frame that is not whole yet, as the start of its text.
std::string NameBefore(int function, FrameDirection direction) {
    if (direction == FrameDirection::Reply && (function & kExceptionFlag) != 0) {
        return FunctionText(function & ~kExceptionFlag) + " exception, ";
    }
    return FunctionText(function) + ", ";
}

std::string After(std::size_t extra) {
    return extra > 0 ? "; " + Count(extra, "more byte") + " after the frame" : std::string();
}

std::string DecodeRtu(Bytes frame, FrameDirection direction, const RequestFacts& facts) {
    if (frame.empty()) {
        return "no bytes";
    }
    const std::string head = "station " + std::to_string(frame[0]) + ": ";
    if (frame.size() < kRtuHeadLength) {
        return head + Incomplete(frame.size(), 0);
    }
    const int function = frame[1];
    const int dataLength = PduDataLength(function, direction, frame.subspan(kRtuHeadLength));
    // A function of unknown length is taken to end with the bytes that came.
    std::size_t total = 0;  // not known yet
    if (dataLength >= 0) {
        total = static_cast<std::size_t>(kRtuHeadLength + dataLength + kCrcLength);
    } else if (dataLength == kUnknownLength && frame.size() >= kRtuHeadLength + kCrcLength) {
        total = frame.size();
    }
    if (total == 0 || frame.size() < total) {
        return head + NameBefore(function, direction) + Incomplete(frame.size(), total);
    }
    const std::size_t crcAt = total - kCrcLength;
    bool misfit = false;
    std::string text =
        head + DescribePdu(function, frame.subspan(kRtuHeadLength, crcAt - kRtuHeadLength),
                           direction, facts, Addressed(facts, frame[0], -1), misfit);
    const std::uint16_t crc = ModbusCrc16(frame.data(), static_cast<int>(crcAt));
    const std::uint8_t good[kCrcLength] = {static_cast<std::uint8_t>(crc & 0xFF),
                                           static_cast<std::uint8_t>(crc >> 8)};
    if (frame[crcAt] == good[0] && frame[crcAt + 1] == good[1]) {
        text += "; CRC good";
    } else {
        text += "; CRC bad (" + FrameHex(good) + " expected)";
    }
    return text + Checks(misfit, facts, frame[0], -1) + After(frame.size() - total);
}

std::string DecodeModbusTcp(Bytes frame, FrameDirection direction, const RequestFacts& facts) {
    if (frame.size() < 2) {
        return frame.empty() ? "no bytes" : Incomplete(frame.size(), 0);
    }
    const int transaction = HighFirst(frame, 0);
    std::string head = "transaction " + std::to_string(transaction);
    if (frame.size() < kMbapLength) {
        return head + ": " + Incomplete(frame.size(), 0);
    }
    const int protocol = HighFirst(frame, 2);
    const int length = HighFirst(frame, 4);
    const std::size_t total = kMbapLength + static_cast<std::size_t>(length);
    if (protocol != 0) {
        head += ", protocol " + std::to_string(protocol);
    }
    if (frame.size() > kMbapLength) {
        head += ", unit " + std::to_string(frame[kMbapLength]);
    }
    head += ": ";
    if (frame.size() < total) {
        return head +
               (frame.size() >= kTcpHeadLength ? NameBefore(frame[kMbapLength + 1], direction)
                                               : std::string()) +
               Incomplete(frame.size(), total);
    }
    if (length < 2) {
        return head + "length " + std::to_string(length) + ", no function" +
               After(frame.size() - total);
    }
    const int unit = frame[kMbapLength];
    bool misfit = false;
    const std::string text =
        head + DescribePdu(frame[kMbapLength + 1],
                           frame.subspan(kTcpHeadLength, static_cast<std::size_t>(length - 2)),
                           direction, facts, Addressed(facts, unit, transaction), misfit);
    return text + Checks(misfit, facts, unit, transaction) + After(frame.size() - total);
}

}  // namespace

std::string DecodeFrame(std::span<const std::uint8_t> frame, FrameDirection direction,
                        FrameFraming framing, std::span<const std::uint8_t> request) {
    RequestFacts facts;
    if (direction == FrameDirection::Reply) {
        facts = FactsOf(request, framing);
    }
    return framing == FrameFraming::ModbusTcp ? DecodeModbusTcp(frame, direction, facts)
                                              : DecodeRtu(frame, direction, facts);
}

const char* ModbusFunctionName(int code) {
    switch (code) {
        case kReadCoils:
            return "read coils";
        case kReadDiscreteInputs:
            return "read discrete inputs";
        case kReadHoldingRegisters:
            return "read holding registers";
        case kReadInputRegisters:
            return "read input registers";
        case kWriteSingleCoil:
            return "write single coil";
        case kWriteSingleRegister:
            return "write single register";
        case kWriteMultipleCoils:
            return "write multiple coils";
        case kWriteMultipleRegisters:
            return "write multiple registers";
        case kReadWriteMultipleRegisters:
            return "read/write multiple registers";
        default:
            return "";
    }
}

std::string FrameHex(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(bytes.size() * 3);
    for (std::uint8_t byte : bytes) {
        if (!text.empty()) {
            text += ' ';
        }
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0F];
    }
    return text;
}
