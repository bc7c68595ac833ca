#include "app/link_tuning.h"

#include <gtest/gtest.h>

#include "comm/make_connection.h"
#include "support/named_case.h"
#include "support/scripted_links.h"
#include "support/temp_folder.h"

namespace {

struct TuningCase {
    const char* name;
    LinkTuning stored;
    ChannelTuning channel;
};

class ChannelTuningFromSettings : public testing::TestWithParam<TuningCase> {};

TEST_P(ChannelTuningFromSettings, KeepsTheBuiltInTimesForUnsetValues) {
    EXPECT_EQ(ChannelTuningOf(GetParam().stored), GetParam().channel);
}

INSTANTIATE_TEST_SUITE_P(
    Values, ChannelTuningFromSettings,
    testing::Values(TuningCase{"NothingStored", {}, {{0, -1}, {false, false}}},
                    TuningCase{"Times", {2500, 10}, {{2500, 10}, {false, false}}},
                    TuningCase{"NoSilence", {0, 0}, {{0, 0}, {false, false}}},
                    TuningCase{"Adapter", {0, -1, true, true}, {{0, -1}, {true, true}}}),
    CaseName());

// The settings file, as the window keeps it, makes the channel: the stored echo and RS-485 mode
// reach the serial channel (a pty has no RS-485 mode), the stored time-out its wait.
TEST(StoredChannelTuning, MakesTheChannelTheSettingsDescribe) {
    TempFolder folder;
    const std::string path = folder / "default.xcfg";
    WriteFile(path,
              "<config><serialReplyTimeout>300</serialReplyTimeout><serialSilence>0"
              "</serialSilence><serialRs485>1</serialRs485><serialEcho>1</serialEcho>"
              "<tcpReplyTimeout>1200</tcpReplyTimeout></config>");
    XmlDocument document;
    ASSERT_TRUE(document.Load(path));
    EXPECT_EQ(StoredChannelTuning(document, ConnectionType::Tcp),
              (ChannelTuning{{1200, -1}, {false, false}}));
    EXPECT_EQ(StoredChannelTuning(document, ConnectionType::Udp), ChannelTuning{});

    const ChannelTuning serial = StoredChannelTuning(document, ConnectionType::Serial);
    PtyPair pty;
    LinkDescription link;
    link.devicePath = pty.slavePath;
    link.adapter = serial.adapter;
    std::unique_ptr<XCConnection> channel = MakeConnection(link);
    ASSERT_NE(channel, nullptr);
    channel->SetTiming(serial.timing);
    EXPECT_FALSE(channel->Open());
    EXPECT_EQ(channel->LastError(),
              pty.slavePath + ": the port's driver has no RS-485 mode (TIOCSRS485)");

    // Without RS-485 mode: the echo is expected within the stored 300 ms.
    link.adapter.rs485 = false;
    channel = MakeConnection(link);
    channel->SetTiming(serial.timing);
    ASSERT_TRUE(channel->Open()) << channel->LastError();
    XCModBusTransaction read;
    read.BuildReadRequest(1, 0, 12, 3);
    const auto start = Clock::now();
    channel->Transact(read, true);
    const double waited = MsSince(start);
    EXPECT_EQ(DescribeFailure(channel->LastFailure()), "no echo of the request within 300 ms");
    EXPECT_GE(waited, 300.0);
    EXPECT_LT(waited, 550.0);
}

}  // namespace
