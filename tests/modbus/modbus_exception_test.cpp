#include "modbus/modbus_exception.h"

#include <gtest/gtest.h>

#include <string>

#include "support/named_case.h"

namespace {

struct NameCase {
    const char* name;
    int code;
    const char* text;
};

class ExceptionName : public testing::TestWithParam<NameCase> {};

TEST_P(ExceptionName, IsTheStandardOne) {
    EXPECT_EQ(std::string(ModbusExceptionName(GetParam().code)), GetParam().text);
}

// The names as the Modbus application protocol and the serial-line guide print them.
INSTANTIATE_TEST_SUITE_P(
    Codes, ExceptionName,
    testing::Values(
        NameCase{"Code1", 1, "ILLEGAL FUNCTION"}, NameCase{"Code2", 2, "ILLEGAL DATA ADDRESS"},
        NameCase{"Code3", 3, "ILLEGAL DATA VALUE"}, NameCase{"Code4", 4, "SERVER DEVICE FAILURE"},
        NameCase{"Code5", 5, "ACKNOWLEDGE"}, NameCase{"Code6", 6, "SERVER DEVICE BUSY"},
        NameCase{"Code7", 7, "NEGATIVE ACKNOWLEDGE"}, NameCase{"Code8", 8, "MEMORY PARITY ERROR"},
        NameCase{"Code9HasNoName", 9, ""}, NameCase{"Code10", 10, "GATEWAY PATH UNAVAILABLE"},
        NameCase{"Code11", 11, "GATEWAY TARGET DEVICE FAILED TO RESPOND"}, NameCase{"Zero", 0, ""},
        NameCase{"Twelve", 12, ""}, NameCase{"Negative", -6, ""}, NameCase{"HighByte", 0x86, ""}),
    CaseName());

}  // namespace
