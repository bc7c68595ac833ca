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
        WordingCase{"Cancelled", {FailureKind::Cancelled}, "cancelled"}),
    CaseName());

}  // namespace
