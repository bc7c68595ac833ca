// A cancel signal triggered from another thread ends each kind of wait of each channel within a
// few milliseconds: the transaction is not Done, the channel says it was cancelled and has
// closed its link. Untriggered, it changes no time limit.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "comm/connection_gmbtcp.h"
#include "comm/connection_gtcp.h"
#include "platform/cancel_signal.h"
#include "support/full_listener.h"
#include "support/scripted_links.h"

namespace {

// Milliseconds from the trigger until `wait` returned, the trigger pulled `afterMs` into it.
double CancelDuring(const platform::CancelSignal& cancel, int afterMs,
                    const std::function<void()>& wait) {
    Clock::time_point triggered;
    std::jthread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(afterMs));
        triggered = Clock::now();
        cancel.Trigger();
    });
    wait();
    const Clock::time_point returned = Clock::now();
    canceller.join();
    return MsSince(triggered, returned);
}

// Far below every wait the tests cut short (seconds), with room for a loaded machine and the
// sanitizers; the measured lag is printed.
constexpr double kPromptMs = 25.0;

// A request that asks for a long silence before it goes out.
class SlowToSend : public XCModBusTransaction {
public:
    int GetSendDelay() const override { return 5000; }
};

class ChannelCancel : public testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        link = MakeLink(GetParam());
        ASSERT_TRUE(link->Channel().IsOpen()) << link->Channel().LastError();
        link->Channel().SetCancelSignal(&cancel);
    }

    void ExpectCancelled(const XCModBusTransaction& transaction) {
        EXPECT_EQ(transaction.GetState(), TransactionState::Failed);
        EXPECT_TRUE(link->Channel().WasCancelled());
        EXPECT_EQ(link->Channel().LastFailure().kind, FailureKind::Cancelled);
        EXPECT_FALSE(link->Channel().IsOpen()) << "the link stays open";
    }

    bool modbusTcp() const { return std::string(GetParam()) == "modbus-tcp"; }

    platform::CancelSignal cancel;
    std::unique_ptr<ScriptedLink> link;
};

TEST_P(ChannelCancel, EndsTheReplyWaitAtOnce) {
    XCModBusTransaction read;
    read.BuildReadRequest(1, 0, 12, 3);
    link->Channel().extraTimeout = 1000;
    const double lag = CancelDuring(cancel, 200, [&] { link->Channel().Transact(read, true); });
    ExpectCancelled(read);
    EXPECT_FALSE(link->Receive(modbusTcp() ? 12 : 8, 100).empty()) << "the request went out";
    EXPECT_LT(lag, kPromptMs);
    std::printf("[ measure  ] %s: reply wait, trigger to return %.3f ms\n", GetParam(), lag);
}

TEST_P(ChannelCancel, EndsTheSilenceBeforeTheRequestAndSendsNothing) {
    if (modbusTcp()) {
        GTEST_SKIP() << "Modbus TCP keeps no silence";
    }
    SlowToSend read;
    read.BuildReadRequest(1, 0, 12, 3);
    const double lag = CancelDuring(cancel, 100, [&] { link->Channel().Transact(read, true); });
    ExpectCancelled(read);
    EXPECT_TRUE(link->Receive(1, 100).empty()) << "sent although cancelled";
    EXPECT_LT(lag, kPromptMs);
    std::printf("[ measure  ] %s: silence before the request, trigger to return %.3f ms\n",
                GetParam(), lag);
}

TEST_P(ChannelCancel, SignalAlreadyUpSendsNothingAndKeepsEndingExchanges) {
    cancel.Trigger();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        XCModBusTransaction read;
        read.BuildReadRequest(1, 0, 12, 3);
        auto start = Clock::now();
        link->Channel().Transact(read, true);
        EXPECT_LT(MsSince(start), kPromptMs);
        ExpectCancelled(read);
    }
    EXPECT_TRUE(link->Receive(1, 100).empty()) << "sent although cancelled";
}

TEST_P(ChannelCancel, UntriggeredSignalKeepsEveryTimeLimit) {
    XCModBusTransaction read;
    read.BuildReadRequest(1, 0, 12, 3);
    // A shorter Modbus TCP wait that takes the same road (30 s + extraTimeout).
    link->Channel().extraTimeout = modbusTcp() ? -29250 : 0;
    auto start = Clock::now();
    link->Channel().Transact(read, true);
    const double elapsed = MsSince(start);
    EXPECT_EQ(read.GetState(), TransactionState::TimedOut);
    EXPECT_FALSE(link->Channel().WasCancelled());
    EXPECT_EQ(link->Channel().LastFailure().kind, FailureKind::NoAnswer);
    // 40 ms of silence and 750 ms of waiting; Modbus TCP waits 750 ms with no silence.
    const double expected = modbusTcp() ? 750.0 : 790.0;
    EXPECT_GE(elapsed, expected - 1.0);
    EXPECT_LE(elapsed, expected + 250.0);
}

INSTANTIATE_TEST_SUITE_P(Links, ChannelCancel,
                         testing::Values("serial", "tcp", "udp", "modbus-tcp"),
                         [](const testing::TestParamInfo<const char*>& row) {
                             std::string name = row.param;
                             return name == "modbus-tcp" ? std::string("modbus_tcp") : name;
                         });

TEST(ModbusTcpCancel, EndsTheResendDelayAfterServerDeviceBusy) {
    platform::CancelSignal cancel;
    TcpPeer peer;
    XCConnectionGMBTCP channel("127.0.0.1", peer.Port());
    ASSERT_TRUE(channel.Open());
    channel.SetCancelSignal(&cancel);
    XCModBusTransaction read;
    read.BuildReadRequest(1, 0, 12, 3);
    Clock::time_point triggered;
    Bytes again;
    std::jthread device([&] {
        const Bytes request = peer.Receive(12, 2000);
        peer.Send({request[0], request[1], 0, 0, 0, 3, 1, 0x83, 6});
        // Within the channel's 100 ms before it sends the request again.
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        triggered = Clock::now();
        cancel.Trigger();
        again = peer.Receive(12, 300);
    });
    channel.Transact(read, true);
    const Clock::time_point returned = Clock::now();
    device.join();
    EXPECT_EQ(read.GetState(), TransactionState::Failed);
    EXPECT_TRUE(channel.WasCancelled());
    EXPECT_FALSE(channel.IsOpen());
    EXPECT_TRUE(again.empty()) << "the request went out again although cancelled";
    const double lag = MsSince(triggered, returned);
    EXPECT_LT(lag, kPromptMs);
    std::printf("[ measure  ] modbus-tcp: busy resend delay, trigger to return %.3f ms\n", lag);
}

class ConnectCancel : public testing::TestWithParam<const char*> {};

TEST_P(ConnectCancel, EndsTheHandshakeWaitAtOnce) {
    FullListener peer;
    ASSERT_TRUE(peer.Full()) << "could not fill the accept queue";
    platform::CancelSignal cancel;
    std::unique_ptr<XCConnection> channel;
    if (std::string(GetParam()) == "tcp") {
        channel = std::make_unique<XCConnectionGTCP>("127.0.0.1", peer.Port());
    } else {
        channel = std::make_unique<XCConnectionGMBTCP>("127.0.0.1", peer.Port());
    }
    channel->SetCancelSignal(&cancel);
    bool opened = true;
    const double lag = CancelDuring(cancel, 100, [&] { opened = channel->Open(); });
    EXPECT_FALSE(opened);
    EXPECT_FALSE(channel->IsOpen());
    EXPECT_TRUE(channel->WasCancelled());
    EXPECT_EQ(channel->LastError(), "127.0.0.1:" + std::to_string(peer.Port()) + ": cancelled");
    EXPECT_LT(lag, kPromptMs);
    std::printf("[ measure  ] %s: connect, trigger to return %.3f ms\n", GetParam(), lag);
}

INSTANTIATE_TEST_SUITE_P(Links, ConnectCancel, testing::Values("tcp", "modbus_tcp"),
                         [](const testing::TestParamInfo<const char*>& row) {
                             return std::string(row.param);
                         });

}  // namespace
