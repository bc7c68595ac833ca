#include "modbus/frame_decoder.h"

#include <gtest/gtest.h>

#include <string>

#include "support/hex_bytes.h"
#include "support/named_case.h"

namespace {

// Every RTU frame's CRC below was computed with a bitwise CRC-16/MODBUS loop in python3; the
// texts are what the monitor and zelctl --log show.
struct DecodeCase {
    const char* name;
    FrameFraming framing;
    FrameDirection direction;
    const char* frame;
    const char* request;  // the request a reply answers; "" when not known
    const char* text;
};

constexpr FrameFraming kRtu = FrameFraming::Rtu;
constexpr FrameFraming kTcp = FrameFraming::ModbusTcp;
constexpr FrameDirection kRequest = FrameDirection::Request;
constexpr FrameDirection kReply = FrameDirection::Reply;

class Decode : public testing::TestWithParam<DecodeCase> {};

TEST_P(Decode, SaysWhatTheFrameMeans) {
    const DecodeCase& row = GetParam();
    const Bytes frame = HexBytes(row.frame);
    const Bytes request = HexBytes(row.request);
    EXPECT_EQ(DecodeFrame(frame, row.direction, row.framing, request), row.text);
}

INSTANTIATE_TEST_SUITE_P(
    Reads, Decode,
    testing::Values(
        DecodeCase{"HoldingRequest", kRtu, kRequest, "01 03 00 00 00 0C 45 CF", "",
                   "station 1: read holding registers (3) from 0, count 12; CRC good"},
        DecodeCase{"InputRequest", kRtu, kRequest, "11 04 01 00 00 02 72 A7", "",
                   "station 17: read input registers (4) from 256, count 2; CRC good"},
        DecodeCase{"HoldingReplyToItsRequest", kRtu, kReply, "01 03 04 00 01 01 07 EB A1",
                   "01 03 00 0A 00 02 E4 09",
                   "station 1: read holding registers (3) values 10=1 11=263; CRC good"},
        DecodeCase{"HoldingReplyAlone", kRtu, kReply, "01 03 04 00 01 01 07 EB A1", "",
                   "station 1: read holding registers (3) values 1 263; CRC good"},
        DecodeCase{"InputReplyToItsRequest", kRtu, kReply, "11 04 04 FF FF 80 00 8B A1",
                   "11 04 01 00 00 02 72 A7",
                   "station 17: read input registers (4) values 256=65535 257=32768; CRC good"},
        DecodeCase{"ReplyWithTooFewRegisters", kRtu, kReply, "01 03 04 00 01 01 07 EB A1",
                   "01 03 00 00 00 0C 45 CF",
                   "station 1: read holding registers (3) values 1 263; CRC good; reply to "
                   "another request"},
        DecodeCase{"ReplyFromAnotherStation", kRtu, kReply, "01 03 04 00 01 01 07 EB A1",
                   "02 03 00 0A 00 02 E4 3A",
                   "station 1: read holding registers (3) values 1 263; CRC good; station 2 was "
                   "asked"},
        DecodeCase{"ReplyToAnotherFunction", kRtu, kReply, "11 04 04 FF FF 80 00 8B A1",
                   "11 03 01 00 00 02 C7 67",
                   "station 17: read input registers (4) values 65535 32768; CRC good; reply to "
                   "another request"}),
    CaseName());

INSTANTIATE_TEST_SUITE_P(
    Writes, Decode,
    testing::Values(
        DecodeCase{"SingleRequest", kRtu, kRequest, "01 06 00 0C 00 02 C8 08", "",
                   "station 1: write single register (6) at 12, value 2; CRC good"},
        DecodeCase{"SingleReply", kRtu, kReply, "01 06 00 0C 00 02 C8 08",
                   "01 06 00 0C 00 02 C8 08",
                   "station 1: write single register (6) at 12, value 2; CRC good"},
        DecodeCase{"MultipleRequestOne", kRtu, kRequest, "01 10 00 0C 00 01 02 00 02 27 5D", "",
                   "station 1: write multiple registers (16) from 12, count 1, values 12=2; CRC "
                   "good"},
        DecodeCase{"MultipleRequestTwo", kRtu, kRequest, "01 10 00 0C 00 02 04 00 02 01 2C 52 77",
                   "",
                   "station 1: write multiple registers (16) from 12, count 2, values 12=2 "
                   "13=300; CRC good"},
        DecodeCase{"MultipleReply", kRtu, kReply, "01 10 00 0C 00 01 C1 CA",
                   "01 10 00 0C 00 01 02 00 02 27 5D",
                   "station 1: write multiple registers (16) from 12, count 1; CRC good"},
        DecodeCase{"MultipleReplyOfOtherCount", kRtu, kReply, "01 10 00 0C 00 02 81 CB",
                   "01 10 00 0C 00 01 02 00 02 27 5D",
                   "station 1: write multiple registers (16) from 12, count 2; CRC good; reply "
                   "to another request"}),
    CaseName());

// One row per standard exception code, and code 9, which has no name.
INSTANTIATE_TEST_SUITE_P(
    Exceptions, Decode,
    testing::Values(
        DecodeCase{"Code1", kRtu, kReply, "01 83 01 80 F0", "01 03 00 00 00 0C 45 CF",
                   "station 1: read holding registers (3) exception 1 (ILLEGAL FUNCTION); CRC "
                   "good"},
        DecodeCase{"Code2", kRtu, kReply, "01 83 02 C0 F1", "",
                   "station 1: read holding registers (3) exception 2 (ILLEGAL DATA ADDRESS); "
                   "CRC good"},
        DecodeCase{"Code3", kRtu, kReply, "01 83 03 01 31", "",
                   "station 1: read holding registers (3) exception 3 (ILLEGAL DATA VALUE); CRC "
                   "good"},
        DecodeCase{"Code4", kRtu, kReply, "01 83 04 40 F3", "",
                   "station 1: read holding registers (3) exception 4 (SERVER DEVICE FAILURE); "
                   "CRC good"},
        DecodeCase{"Code5", kRtu, kReply, "01 83 05 81 33", "",
                   "station 1: read holding registers (3) exception 5 (ACKNOWLEDGE); CRC good"},
        DecodeCase{"Code6", kRtu, kReply, "01 83 06 C1 32", "",
                   "station 1: read holding registers (3) exception 6 (SERVER DEVICE BUSY); CRC "
                   "good"},
        DecodeCase{"Code7", kRtu, kReply, "01 83 07 00 F2", "",
                   "station 1: read holding registers (3) exception 7 (NEGATIVE ACKNOWLEDGE); "
                   "CRC good"},
        DecodeCase{"Code8", kRtu, kReply, "01 83 08 40 F6", "",
                   "station 1: read holding registers (3) exception 8 (MEMORY PARITY ERROR); CRC "
                   "good"},
        DecodeCase{"Code9", kRtu, kReply, "01 83 09 81 36", "",
                   "station 1: read holding registers (3) exception 9; CRC good"},
        DecodeCase{"Code10", kRtu, kReply, "01 83 0A C1 37", "",
                   "station 1: read holding registers (3) exception 10 (GATEWAY PATH "
                   "UNAVAILABLE); CRC good"},
        DecodeCase{"Code11", kRtu, kReply, "01 83 0B 00 F7", "",
                   "station 1: read holding registers (3) exception 11 (GATEWAY TARGET DEVICE "
                   "FAILED TO RESPOND); CRC good"},
        DecodeCase{"ToAnotherFunction", kRtu, kReply, "01 84 02 C2 C1", "01 03 00 00 00 0C 45 CF",
                   "station 1: read input registers (4) exception 2 (ILLEGAL DATA ADDRESS); CRC "
                   "good; reply to another request"}),
    CaseName());

INSTANTIATE_TEST_SUITE_P(
    Checksums, Decode,
    testing::Values(
        DecodeCase{"RequestLowByteOff", kRtu, kRequest, "01 03 00 00 00 0C 45 CE", "",
                   "station 1: read holding registers (3) from 0, count 12; CRC bad (45 CF "
                   "expected)"},
        DecodeCase{"ReplyDataByteChanged", kRtu, kReply, "01 03 04 00 01 01 06 EB A1", "",
                   "station 1: read holding registers (3) values 1 262; CRC bad (2A 61 "
                   "expected)"},
        DecodeCase{"ExceptionCrcSwapped", kRtu, kReply, "01 83 02 F1 C0", "",
                   "station 1: read holding registers (3) exception 2 (ILLEGAL DATA ADDRESS); "
                   "CRC bad (C0 F1 expected)"}),
    CaseName());

INSTANTIATE_TEST_SUITE_P(
    ModbusTcp, Decode,
    testing::Values(
        DecodeCase{"ReadRequest", kTcp, kRequest, "00 07 00 00 00 06 01 03 00 00 00 0C", "",
                   "transaction 7, unit 1: read holding registers (3) from 0, count 12"},
        DecodeCase{"ReadReply", kTcp, kReply, "00 07 00 00 00 07 01 03 04 00 01 01 07",
                   "00 07 00 00 00 06 01 03 00 0A 00 02",
                   "transaction 7, unit 1: read holding registers (3) values 10=1 11=263"},
        DecodeCase{"WriteRequest", kTcp, kRequest, "01 00 00 00 00 09 05 10 00 0C 00 01 02 00 02",
                   "",
                   "transaction 256, unit 5: write multiple registers (16) from 12, count 1, "
                   "values 12=2"},
        DecodeCase{"WriteReply", kTcp, kReply, "01 00 00 00 00 06 05 10 00 0C 00 01",
                   "01 00 00 00 00 09 05 10 00 0C 00 01 02 00 02",
                   "transaction 256, unit 5: write multiple registers (16) from 12, count 1"},
        DecodeCase{"Exception", kTcp, kReply, "00 07 00 00 00 03 01 84 02", "",
                   "transaction 7, unit 1: read input registers (4) exception 2 (ILLEGAL DATA "
                   "ADDRESS)"},
        DecodeCase{"Busy", kTcp, kReply, "00 09 00 00 00 03 01 90 06",
                   "00 09 00 00 00 09 01 10 00 0C 00 01 02 00 02",
                   "transaction 9, unit 1: write multiple registers (16) exception 6 (SERVER "
                   "DEVICE BUSY)"},
        DecodeCase{"ReplyToAnotherTransaction", kTcp, kReply,
                   "00 08 00 00 00 07 01 03 04 00 01 01 07", "00 07 00 00 00 06 01 03 00 0A 00 02",
                   "transaction 8, unit 1: read holding registers (3) values 1 263; "
                   "transaction 7 was asked"},
        DecodeCase{"OtherProtocol", kTcp, kRequest, "00 07 00 05 00 06 01 03 00 00 00 0C", "",
                   "transaction 7, protocol 5, unit 1: read holding registers (3) from 0, count "
                   "12"},
        DecodeCase{"ByteCountBeyondData", kTcp, kReply, "00 07 00 00 00 05 01 03 04 00 01", "",
                   "transaction 7, unit 1: read holding registers (3), 3 data bytes where 5 "
                   "belong"},
        DecodeCase{"LengthWithoutFunction", kTcp, kReply, "00 07 00 00 00 01 01", "",
                   "transaction 7, unit 1: length 1, no function"}),
    CaseName());

// Pieces of replies as a channel may have them when the time is up, and bytes that make no
// frame.
INSTANTIATE_TEST_SUITE_P(
    Pieces, Decode,
    testing::Values(
        DecodeCase{"Nothing", kRtu, kReply, "", "", "no bytes"},
        DecodeCase{"StationOnly", kRtu, kReply, "01", "", "station 1: 1 byte, incomplete"},
        DecodeCase{"NoByteCountYet", kRtu, kReply, "01 03", "",
                   "station 1: read holding registers (3), 2 bytes, incomplete"},
        DecodeCase{"ThreeBytes", kRtu, kReply, "01 03 18", "01 03 00 00 00 0C 45 CF",
                   "station 1: read holding registers (3), 3 of 29 bytes, incomplete"},
        DecodeCase{"AllButTheLastByte", kRtu, kReply, "01 03 04 00 01 01 07 EB", "",
                   "station 1: read holding registers (3), 8 of 9 bytes, incomplete"},
        DecodeCase{"ExceptionCut", kRtu, kReply, "01 83 02", "",
                   "station 1: read holding registers (3) exception, 3 of 5 bytes, incomplete"},
        DecodeCase{"WriteRequestCut", kRtu, kRequest, "01 10 00 0C", "",
                   "station 1: write multiple registers (16), 4 bytes, incomplete"},
        DecodeCase{"BytesBehindTheFrame", kRtu, kReply, "01 03 04 00 01 01 07 EB A1 00 00", "",
                   "station 1: read holding registers (3) values 1 263; CRC good; 2 more bytes "
                   "after the frame"},
        DecodeCase{"GarbageTooShort", kRtu, kReply, "12 34 56", "",
                   "station 18: function 52, 3 bytes, incomplete"},
        DecodeCase{"GarbageWithItsOwnCrc", kRtu, kReply, "12 34 56 78 7B 10", "",
                   "station 18: function 52, data 56 78; CRC good"},
        DecodeCase{"Garbage", kRtu, kReply, "07 08 09 0A 0B", "",
                   "station 7: function 8, data 09; CRC bad (07 C7 expected)"},
        DecodeCase{"TcpHeaderCut", kTcp, kReply, "00 07 00 00 00", "",
                   "transaction 7: 5 bytes, incomplete"},
        DecodeCase{"TcpOneByte", kTcp, kReply, "00", "", "1 byte, incomplete"},
        DecodeCase{"TcpPduCut", kTcp, kReply, "00 07 00 00 00 07 01 03 04", "",
                   "transaction 7, unit 1: read holding registers (3), 9 of 13 bytes, "
                   "incomplete"},
        DecodeCase{"TcpBehindTheFrame", kTcp, kReply, "00 07 00 00 00 03 01 83 02 00 08", "",
                   "transaction 7, unit 1: read holding registers (3) exception 2 (ILLEGAL DATA "
                   "ADDRESS); 2 more bytes after the frame"}),
    CaseName());

// However a reply is cut once its byte count is in, every piece short of the whole says how
// much of it came, and none is taken for a frame.
TEST(DecodePieces, EveryPrefixOfAReplyIsIncomplete) {
    const Bytes reply = HexBytes(
        "01 03 18 03 14 25 36 47 58 69 7A 8B 9C AD BE CF E0 F1 02 13 24 35 46 57 68 79 8A FC 9A");
    for (std::size_t length = 3; length < reply.size(); ++length) {
        EXPECT_EQ(DecodeFrame(std::span(reply).first(length), kReply, kRtu),
                  "station 1: read holding registers (3), " + std::to_string(length) +
                      " of 29 bytes, incomplete");
    }
    EXPECT_EQ(DecodeFrame(reply, kReply, kRtu, HexBytes("01 03 00 00 00 0C 45 CF")),
              "station 1: read holding registers (3) values 0=788 1=9526 2=18264 3=27002 "
              "4=35740 5=44478 6=53216 7=61698 8=4900 9=13638 10=22376 11=31114; CRC good");
}

TEST(FrameHex, IsUpperCaseHexPairsSeparatedBySpaces) {
    EXPECT_EQ(FrameHex(HexBytes("01 03 00 0a ff")), "01 03 00 0A FF");
    EXPECT_EQ(FrameHex({}), "");
}

}  // namespace
