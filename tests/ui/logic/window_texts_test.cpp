// How the windows report the end of a device operation.
#include "ui/logic/window_texts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/string_table.h"
#include "support/named_case.h"

namespace {

struct ResultCase {
    const char* name;
    DeviceResult result;
    unsigned text;  // 0: no text
};

class ResultTextTest : public ::testing::TestWithParam<ResultCase> {
protected:
    static void SetUpTestSuite() {
        const char* programDir = std::getenv("ZEL_PROGRAM_DIR");
        ASSERT_NE(programDir, nullptr);
        ASSERT_TRUE(StringTable().Open(std::string(programDir) + "/ZELSoftware.en.stc"));
    }
};

TEST_P(ResultTextTest, NamesTheResult) {
    const ResultCase& c = GetParam();
    const std::u16string expected = c.text == 0 ? std::u16string() : LoadText(c.text);
    ASSERT_TRUE(c.text == 0 || !expected.empty()) << "text " << c.text << " missing";
    EXPECT_EQ(ResultText(c.result), expected);
}

INSTANTIATE_TEST_SUITE_P(Results, ResultTextTest,
                         ::testing::Values(ResultCase{"Ok", DeviceResult::Ok, 0},
                                           ResultCase{"NoLink", DeviceResult::NoLink, 3},
                                           ResultCase{"RequestFailed", DeviceResult::RequestFailed,
                                                      4},
                                           ResultCase{"BadStation", DeviceResult::BadStation, 34}),
                         CaseName());

}  // namespace
