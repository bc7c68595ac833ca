#include "modbus/exchange_failure.h"

#include <gtest/gtest.h>

#include "support/named_case.h"

namespace {

struct WordingCase {
    const char* name;
    ExchangeFailure failure;
    const char* text;
};

class FailureWording : public testing::TestWithParam<WordingCase> {};

TEST_P(FailureWording, SaysWhatHappenedInAFewWords) {
    EXPECT_EQ(DescribeFailure(GetParam().failure), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, FailureWording,
    testing::Values(
        WordingCase{"None", {}, ""},
        WordingCase{"NoAnswer", {FailureKind::NoAnswer, 1750}, "no answer within 1750 ms"},
        WordingCase{"Busy", {FailureKind::Exception, 6}, "exception 6 (SERVER DEVICE BUSY)"},
        WordingCase{
            "IllegalAddress", {FailureKind::Exception, 2}, "exception 2 (ILLEGAL DATA ADDRESS)"},
        WordingCase{"UnnamedException", {FailureKind::Exception, 42}, "exception 42"},
        WordingCase{"Checksum", {FailureKind::ChecksumError}, "checksum error"},
        WordingCase{"OtherStation",
                    {FailureKind::OtherStation, 2, 1},
                    "answer from station 2 instead of 1"},
        WordingCase{"WrongSize",
                    {FailureKind::WrongSize, 11, 33},
                    "reply of 11 bytes where 33 were expected"},
        WordingCase{"Mismatch", {FailureKind::Mismatch}, "reply to another request"},
        WordingCase{"LinkLost", {FailureKind::LinkLost}, "link lost"},
        WordingCase{"Cancelled", {FailureKind::Cancelled}, "cancelled"},
        WordingCase{"NoEcho", {FailureKind::NoEcho, 1750}, "no echo of the request within 1750 ms"},
        WordingCase{"EchoCutShort",
                    {FailureKind::NoEcho, 1750, 3},
                    "no echo of the request within 1750 ms (3 bytes came)"},
        WordingCase{"EchoOneByte",
                    {FailureKind::NoEcho, 20, 1},
                    "no echo of the request within 20 ms (1 byte came)"},
        WordingCase{"EchoMismatch",
                    {FailureKind::EchoMismatch, 3},
                    "echo of the request differs at byte 3"}),
    CaseName());

}  // namespace
