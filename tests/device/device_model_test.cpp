// The model rules: which code is the one-line model, the measure and working mode lists, and the
// thresholds held in tenths as the windows show them and read them back.
#include "device/device_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "support/named_case.h"

namespace {

TEST(Models, OnlyTheExactOneLineCodeIsTheOneLineModel) {
    EXPECT_TRUE(IsOneLineModel(67367));
    EXPECT_TRUE(IsOneLineModel(67367.0));
    EXPECT_STREQ(ModelName(67367), "ZEL One");
    for (const double other : {0.0, 67366.0, 67368.0, 67367.5, 4294967295.0, std::nan("")}) {
        EXPECT_FALSE(IsOneLineModel(other)) << other;
        EXPECT_STREQ(ModelName(other), "ZEL Three") << other;
    }
}

TEST(Stations, OneTo255) {
    EXPECT_FALSE(IsStationNumber(0));
    EXPECT_TRUE(IsStationNumber(1));
    EXPECT_TRUE(IsStationNumber(255));
    EXPECT_FALSE(IsStationNumber(256));
    EXPECT_FALSE(IsStationNumber(-1));
}

struct CodeCase {
    const char* name;
    int column;
    int code;
    bool inList;
};

class MeasureCodes : public ::testing::TestWithParam<CodeCase> {};

TEST_P(MeasureCodes, LinesOffer17AndTheTotal13) {
    EXPECT_EQ(IsMeasureCode(GetParam().column, GetParam().code), GetParam().inList);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MeasureCodes,
    ::testing::Values(CodeCase{"L1Zero", 0, 0, false}, CodeCase{"L1First", 0, 1, true},
                      CodeCase{"L2Last", 1, 17, true}, CodeCase{"L3BeyondList", 2, 18, false},
                      CodeCase{"TotalFirst", 3, 1, true}, CodeCase{"TotalLast", 3, 13, true},
                      CodeCase{"TotalBeyondList", 3, 14, false}, CodeCase{"TotalZero", 3, 0, false},
                      CodeCase{"Negative", 0, -1, false}),
    CaseName());

TEST(WorkingModes, ZeroToThree) {
    EXPECT_FALSE(IsWorkingMode(-1));
    EXPECT_TRUE(IsWorkingMode(0));
    EXPECT_TRUE(IsWorkingMode(3));
    EXPECT_FALSE(IsWorkingMode(4));
}

TEST(Tenths, OnlyALineWatchingMeasureOne) {
    for (int column = 0; column < 3; ++column) {
        EXPECT_TRUE(IsHeldInTenths(column, 1)) << column;
        EXPECT_FALSE(IsHeldInTenths(column, 2)) << column;
        EXPECT_FALSE(IsHeldInTenths(column, 0)) << column;
    }
    EXPECT_FALSE(IsHeldInTenths(3, 1));
}

struct TextCase {
    const char* name;
    std::uint32_t value;
    bool tenths;
    const char16_t* text;
};

class ValueText : public ::testing::TestWithParam<TextCase> {};

TEST_P(ValueText, ShowsTheRegisterValue) {
    EXPECT_EQ(DeviceValueText(GetParam().value, GetParam().tenths), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ValueText,
    ::testing::Values(TextCase{"Whole", 1234, false, u"1234"},
                      TextCase{"WholeZero", 0, false, u"0"},
                      TextCase{"WholeAbove2To31", 3000000000u, false, u"3000000000"},
                      TextCase{"WholeLimit", 0xFFFFFFFFu, false, u"4294967295"},
                      TextCase{"Tenths", 2305, true, u"230.5"},
                      TextCase{"TenthsBelowOne", 7, true, u"0.7"},
                      TextCase{"TenthsZero", 0, true, u"0.0"},
                      TextCase{"TenthsAbove2To31", 3000000005u, true, u"300000000.5"},
                      TextCase{"TenthsLimit", 0xFFFFFFFFu, true, u"429496729.5"}),
    CaseName());

struct ParseCase {
    const char* name;
    const char16_t* text;
    bool tenths;
    std::uint32_t max;
    std::optional<std::uint32_t> value;
};

class ValueParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ValueParse, TakesWhatTheFieldShowsOrNothing) {
    EXPECT_EQ(ParseDeviceValue(GetParam().text, GetParam().tenths, GetParam().max),
              GetParam().value);
}

constexpr std::uint32_t k16 = 0xFFFF;
constexpr std::uint32_t k32 = 0xFFFFFFFF;

INSTANTIATE_TEST_SUITE_P(
    Cases, ValueParse,
    ::testing::Values(ParseCase{"Whole", u"15", false, k32, 15},
                      ParseCase{"WholeInTenths", u"15", true, k32, 150},
                      ParseCase{"DecimalPoint", u"12.3", true, k32, 123},
                      ParseCase{"DecimalComma", u"12,3", true, k32, 123},
                      ParseCase{"TenthsLimit", u"429496729.5", true, k32, k32},
                      ParseCase{"TenthsBeyondLimit", u"429496729.6", true, k32, std::nullopt},
                      ParseCase{"WholeLimit", u"4294967295", false, k32, k32},
                      ParseCase{"WholeBeyondLimit", u"4294967296", false, k32, std::nullopt},
                      ParseCase{"RegisterLimit", u"65535", false, k16, 65535},
                      ParseCase{"RegisterBeyondLimit", u"65536", false, k16, std::nullopt},
                      ParseCase{"ManyDigits", u"99999999999999999999", false, k32, std::nullopt},
                      ParseCase{"Zero", u"0", false, k16, 0},
                      ParseCase{"Empty", u"", false, k16, std::nullopt},
                      ParseCase{"DecimalOnWholeValue", u"1.5", false, k32, std::nullopt},
                      ParseCase{"TwoDecimals", u"12.34", true, k32, std::nullopt},
                      ParseCase{"BarePoint", u"12.", true, k32, std::nullopt},
                      ParseCase{"NoWholePart", u".5", true, k32, std::nullopt},
                      ParseCase{"Sign", u"-1", false, k32, std::nullopt},
                      ParseCase{"Blank", u"1 0", false, k32, std::nullopt},
                      ParseCase{"TrailingNewline", u"40\n", false, k32, std::nullopt}),
    CaseName());

// What the windows show, typed back, gives the same register value.
TEST(Tenths, ShownValuesReadBackUnchanged) {
    for (const std::uint32_t value : {0u, 7u, 123u, 2305u, 65535u, 3000000005u, 0xFFFFFFFFu}) {
        for (const bool tenths : {false, true}) {
            EXPECT_EQ(ParseDeviceValue(DeviceValueText(value, tenths), tenths, k32), value)
                << value << (tenths ? " in tenths" : "");
        }
    }
}

}  // namespace
