// How the windows report the end of a device operation, and why it ended so.
#include "ui/logic/window_texts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/string_table.h"
#include "comm/connection_gmbtcp.h"
#include "device/device_info.h"
#include "support/fake_device_channel.h"
#include "support/named_case.h"
#include "ui/logic/dialogs_peer.h"
#include "ui/logic/main_window_fixture.h"

namespace {

class WindowTextsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const char* programDir = std::getenv("ZEL_PROGRAM_DIR");
        ASSERT_NE(programDir, nullptr);
        ASSERT_TRUE(StringTable().Open(std::string(programDir) + "/ZELSoftware.en.stc"));
    }
};

struct ResultCase {
    const char* name;
    DeviceResult result;
    unsigned text;  // 0: no text
};

class ResultTextTest : public WindowTextsTest, public ::testing::WithParamInterface<ResultCase> {};

TEST_P(ResultTextTest, NamesTheResult) {
    const ResultCase& c = GetParam();
    const std::u16string expected = c.text == 0 ? std::u16string() : LoadText(c.text);
    ASSERT_TRUE(c.text == 0 || !expected.empty()) << "text " << c.text << " missing";
    EXPECT_EQ(ResultText(c.result), expected);
    // Without a channel there is nobody to say why.
    EXPECT_EQ(StatusText(c.result, nullptr), expected);
}

INSTANTIATE_TEST_SUITE_P(Results, ResultTextTest,
                         ::testing::Values(ResultCase{"Ok", DeviceResult::Ok, 0},
                                           ResultCase{"NoLink", DeviceResult::NoLink, 3},
                                           ResultCase{"RequestFailed", DeviceResult::RequestFailed,
                                                      4},
                                           ResultCase{"BadStation", DeviceResult::BadStation, 34},
                                           ResultCase{"Cancelled", DeviceResult::Cancelled, 100}),
                         CaseName());

// Text 3 is followed by why the link did not open, in the channel's words.
TEST_F(WindowTextsTest, NoLinkSaysWhyTheLinkDidNotOpen) {
    // A port that was just free: nothing listens there.
    int port = 0;
    {
        RecordingModbusPeer taken;
        port = taken.Port();
    }
    XCConnectionGMBTCP channel("127.0.0.1", port);
    DeviceInfo info;
    ASSERT_EQ(ReadDevice(info, 1, &channel), DeviceResult::NoLink);
    ASSERT_FALSE(channel.LastError().empty());
    EXPECT_EQ(StatusText(DeviceResult::NoLink, &channel),
              LoadText(3) + u" Reason: " + Wide(channel.LastError()));
    EXPECT_NE(channel.LastError().find("connection refused"), std::string::npos)
        << channel.LastError();
}

// Text 4 is followed by what happened to the request; a failure the channel cannot explain
// leaves the text alone.
TEST_F(WindowTextsTest, RequestFailedSaysWhatHappenedToTheRequest) {
    FakeDeviceChannel silent;
    silent.silentRequest = 0;
    DeviceInfo info;
    ASSERT_EQ(ReadDevice(info, 1, &silent), DeviceResult::RequestFailed);
    EXPECT_EQ(StatusText(DeviceResult::RequestFailed, &silent),
              LoadText(4) + u" Reason: no answer within 1750 ms");

    FakeDeviceChannel closed;
    closed.openSucceeds = false;
    ASSERT_EQ(ReadDevice(info, 1, &closed), DeviceResult::NoLink);
    EXPECT_EQ(StatusText(DeviceResult::NoLink, &closed), LoadText(3));

    FakeDeviceChannel cancelled;
    cancelled.cancelledRequest = 0;
    ASSERT_EQ(ReadDevice(info, 1, &cancelled), DeviceResult::Cancelled);
    EXPECT_EQ(StatusText(DeviceResult::Cancelled, &cancelled), LoadText(100));
}

struct FormatCase {
    const char* name;
    std::u16string pattern;
    std::u16string first;
    std::u16string second;
    std::u16string expected;
};

class FormatTextTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatTextTest, PutsEachArgumentAtItsMarker) {
    const FormatCase& c = GetParam();
    EXPECT_EQ(FormatText(c.pattern, {c.first, c.second}), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, FormatTextTest,
    ::testing::Values(FormatCase{"InOrder", u"%1 s of %2 s", u"2.5", u"16.1", u"2.5 s of 16.1 s"},
                      // Spanish and other languages may put them the other way round.
                      FormatCase{"Reversed", u"%2 / %1", u"a", u"b", u"b / a"},
                      FormatCase{"Repeated", u"%1%1", u"a", u"b", u"aa"},
                      // An argument's own text is never read as a marker.
                      FormatCase{"ArgumentHoldsAMarker", u"%1 and %2", u"%2", u"b", u"%2 and b"},
                      FormatCase{"NoArgumentForIt", u"%3 stays", u"a", u"b", u"%3 stays"},
                      FormatCase{"LoneMarkAtTheEnd", u"100%", u"a", u"b", u"100%"}),
    CaseName());

}  // namespace
