// The limit a device operation's progress line counts against, its text, and a run that the
// user cancels.
#include "ui/logic/operation_progress.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/string_table.h"
#include "comm/connection_gmbtcp.h"
#include "comm/make_connection.h"
#include "device/device_operations.h"
#include "support/headless_toolkit.h"
#include "support/named_case.h"
#include "ui/logic/dialogs_fixture.h"
#include "ui/logic/window_texts.h"

namespace {

struct LimitCase {
    const char* name;
    ConnectionType link;
    DeviceOperation operation;
    int extraTimeout;  // what the channel holds from an earlier operation
    ExchangeTiming timing;
    int expectedMs;
};

class OperationLimitTest : public ::testing::TestWithParam<LimitCase> {};

// Per request: 40 ms of silence and 750 ms + extraTimeout on the RTU links, 30 s +
// extraTimeout on Modbus TCP; 10 s to connect on the two TCP links; a read's extraTimeout is
// 1000 ms whatever the channel held.
TEST_P(OperationLimitTest, IsTheLongestTheOperationCanTake) {
    const LimitCase& c = GetParam();
    LinkDescription link;
    link.type = c.link;
    link.comPort = 1;
    link.host = "127.0.0.1";
    link.port = 502;
    std::unique_ptr<XCConnection> channel = MakeConnection(link);
    ASSERT_NE(channel, nullptr);
    channel->extraTimeout = c.extraTimeout;
    channel->SetTiming(c.timing);
    EXPECT_EQ(OperationLimitMs(*channel, c.operation), c.expectedMs);
}

constexpr ExchangeTiming kBuiltIn{};
constexpr ExchangeTiming kQuick{300, 5};

INSTANTIATE_TEST_SUITE_P(
    Links, OperationLimitTest,
    ::testing::Values(
        LimitCase{"SerialRead", ConnectionType::Serial, DeviceOperation::Read, 0, kBuiltIn,
                  9 * (40 + 750 + 1000)},
        LimitCase{"UdpRead", ConnectionType::Udp, DeviceOperation::Read, 0, kBuiltIn, 16110},
        LimitCase{"TcpRead", ConnectionType::Tcp, DeviceOperation::Read, 0, kBuiltIn,
                  10000 + 16110},
        LimitCase{"ModbusTcpRead", ConnectionType::ModbusTcp, DeviceOperation::Read, 0, kBuiltIn,
                  10000 + 9 * 31000},
        LimitCase{"SerialRs485WriteAfterNothing", ConnectionType::Serial,
                  DeviceOperation::WriteRs485, 0, kBuiltIn, 790},
        LimitCase{"SerialRs485WriteAfterARead", ConnectionType::Serial, DeviceOperation::WriteRs485,
                  1000, kBuiltIn, 1790},
        LimitCase{"UdpElectricalWrite", ConnectionType::Udp, DeviceOperation::WriteElectrical, 1000,
                  kBuiltIn, 12 * 1790},
        LimitCase{"ModbusTcpOneLineWrite", ConnectionType::ModbusTcp,
                  DeviceOperation::WriteElectricalOneLine, 1000, kBuiltIn, 10000 + 31000},
        // A channel timing replaces the reply wait and the silence; Modbus TCP keeps none.
        LimitCase{"SerialReadQuickTiming", ConnectionType::Serial, DeviceOperation::Read, 0, kQuick,
                  9 * 305},
        LimitCase{"ModbusTcpReadQuickTiming", ConnectionType::ModbusTcp, DeviceOperation::Read, 0,
                  kQuick, 10000 + 9 * 300}),
    CaseName());

class ProgressTest : public DialogTest {};

TEST_F(ProgressTest, TextCountsSecondsWithOneDecimalAndLongLimitsWhole) {
    ASSERT_EQ(LoadText(102), u"Waiting for the device: %1 s of at most %2 s");
    EXPECT_EQ(ProgressText(2500, 16110), u"Waiting for the device: 2.5 s of at most 16.1 s");
    EXPECT_EQ(ProgressText(0, 790), u"Waiting for the device: 0.0 s of at most 0.8 s");
    EXPECT_EQ(ProgressText(12345, 289000), u"Waiting for the device: 12.3 s of at most 289 s");
    EXPECT_EQ(ProgressText(61000, 60001), u"Waiting for the device: 61.0 s of at most 61 s");
}

// Runs `body` from a dialog's OnInitDialog, as the windows run their operations.
class OperationDialog : public DialogHandler {
public:
    explicit OperationDialog(std::function<void(DialogHost&)> body) : body_(std::move(body)) {}
    void OnInitDialog(DialogHost& host) override { body_(host); }

private:
    std::function<void(DialogHost&)> body_;
};

TEST_F(ProgressTest, CancelEndsASilentDevicesWaitAtOnceAndLeavesTheChannelFree) {
    RecordingModbusPeer peer;
    LoadAnalyser(peer, AnalyserImage{});
    peer.AnswerOnlyWrites(0);  // no answer to anything: a Modbus TCP wait of 31 s
    XCConnectionGMBTCP channel("127.0.0.1", peer.Port());
    HeadlessToolkit toolkit;
    std::u16string shown;
    bool cancelOffered = false;
    toolkit.WhileBlocking([&](HeadlessBlockingRun& run) {
        // The request is out and waited for before the user gives up.
        ASSERT_TRUE(HeadlessBlockingRun::WaitFor([&] { return !peer.Requests().empty(); }, 5000));
        shown = run.ProgressText(2500);
        cancelOffered = run.Cancel();
    });
    DeviceResult cancelled = DeviceResult::Ok;
    DeviceResult after = DeviceResult::Ok;
    std::chrono::steady_clock::duration took{};
    OperationDialog dialog([&](DialogHost& host) {
        DeviceInfo info;
        const auto start = std::chrono::steady_clock::now();
        RunDeviceOperation(host, &channel, DeviceOperation::Read,
                           [&] { cancelled = ReadDevice(info, 7, &channel); });
        took = std::chrono::steady_clock::now() - start;
        // The run's signal is gone with it: the next operation waits and reads as usual.
        peer.AnswerOnlyWrites(-1);
        after = ReadDevice(info, 7, &channel);
    });
    toolkit.RunModal(dialog_template::kRs485, dialog);

    EXPECT_TRUE(cancelOffered);
    EXPECT_EQ(cancelled, DeviceResult::Cancelled);
    EXPECT_LT(took, std::chrono::seconds(10)) << "the 31 s wait was not cut short";
    EXPECT_EQ(shown, u"Waiting for the device: 2.5 s of at most 289 s");
    EXPECT_EQ(after, DeviceResult::Ok);
    const HeadlessDialog* run = toolkit.LastDialog(dialog_template::kRs485);
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(run->LastBlockingOptions().cancelCaption, LoadText(23));
}

}  // namespace
