// How soon Transact returns once the last byte of the reply is written: the channel must take
// a reply the moment it arrives, not at its next polling tick.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "comm/frame_tap.h"
#include "support/scripted_links.h"

namespace {

const char* const kReadReply =
    "01 03 18 03 14 25 36 47 58 69 7A 8B 9C AD BE CF E0 F1 02 13 24 35 46 57 68 79 8A FC 9A";

// Runs 25 reads on `link` and returns the latencies from the last reply byte to Transact's
// return, sorted.
std::vector<double> Latencies(ScriptedLink& link) {
    Bytes reply = HexBytes(kReadReply);
    std::vector<double> latencies;
    for (int round = 0; round < 25; ++round) {
        XCModBusTransaction read;
        read.BuildReadRequest(1, 0, 12, 3);
        Clock::time_point lastByteSent;
        {
            std::jthread device([&] {
                link.Receive(8, 2000);
                link.Send(Bytes(reply.begin(), reply.end() - 1));
                // Timed from just before the last byte is written, so the figure includes its
                // way through the kernel: an upper bound on the channel's own delay.
                lastByteSent = Clock::now();
                link.Send(Bytes(reply.end() - 1, reply.end()));
            });
            link.Channel().Transact(read, true);
            auto returned = Clock::now();
            device.join();
            latencies.push_back(MsSince(lastByteSent, returned));
        }
        EXPECT_EQ(read.GetState(), TransactionState::Done);
    }
    std::sort(latencies.begin(), latencies.end());
    return latencies;
}

class ChannelLatency : public testing::TestWithParam<const char*> {};

TEST_P(ChannelLatency, ReturnsWithinAMillisecondOfTheLastByte) {
    auto link = MakeLink(GetParam());
    ASSERT_TRUE(link->Channel().IsOpen());
    const std::vector<double> latencies = Latencies(*link);
    double median = latencies[latencies.size() / 2];
    std::printf("[ measure  ] %s: last byte to return, median %.3f ms, max %.3f ms\n", GetParam(),
                median, latencies.back());
    EXPECT_LT(median, 1.0);
}

// A frame tap whose reader drains it on another thread all the while costs the exchange no
// more than the copy of its frames.
TEST_P(ChannelLatency, ReturnsJustAsSoonWithATapBeingRead) {
    auto link = MakeLink(GetParam());
    ASSERT_TRUE(link->Channel().IsOpen());
    auto tap = std::make_shared<FrameTap>();
    link->Channel().SetFrameTap(tap, GetParam());
    std::size_t taken = 0;
    std::vector<double> latencies;
    {
        std::jthread reader([&](std::stop_token stop) {
            std::vector<TappedFrame> frames;
            TappedFrameReader words;
            for (;;) {
                const bool last = stop.stop_requested();  // then one more Take empties the tap
                tap->Wait(std::chrono::milliseconds(20));
                tap->Take(frames);
                for (const TappedFrame& frame : frames) {
                    words.Decode(frame);  // the work a monitor or a log does per frame
                }
                taken += frames.size();
                if (last) {
                    break;
                }
            }
        });
        latencies = Latencies(*link);
    }
    double median = latencies[latencies.size() / 2];
    std::printf(
        "[ measure  ] %s: last byte to return with a tap read, median %.3f ms, max %.3f "
        "ms\n",
        GetParam(), median, latencies.back());
    EXPECT_LT(median, 1.0);
    EXPECT_EQ(taken + tap->Dropped(), 50u);
    EXPECT_EQ(tap->Dropped(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Links, ChannelLatency, testing::Values("serial", "tcp", "udp"),
                         [](const testing::TestParamInfo<const char*>& row) {
                             return std::string(row.param);
                         });

}  // namespace
