// The frame tap: whole frames from the channels to a reader on another thread, without making
// an exchange wait.
#include "comm/frame_tap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "modbus/frame_decoder.h"
#include "support/named_case.h"
#include "support/scripted_links.h"

namespace {

using namespace std::chrono_literals;

// CRCs of these frames were computed with a bitwise CRC-16/MODBUS loop in python3.
const char* const kReadRequest = "01 03 00 00 00 0C 45 CF";
const char* const kReadReply =
    "01 03 18 03 14 25 36 47 58 69 7A 8B 9C AD BE CF E0 F1 02 13 24 35 46 57 68 79 8A FC 9A";
const char* const kTcpReadRequest = "00 01 00 00 00 06 01 03 00 00 00 0C";
const char* const kTcpReadReply =
    "00 01 00 00 00 1B 01 03 18 03 14 25 36 47 58 69 7A 8B 9C AD BE CF E0 F1 02 13 24 35 46 57 "
    "68 79 8A";

std::string Hex(const TappedFrame& frame) {
    return ToHex(frame.Bytes().data(), static_cast<int>(frame.Bytes().size()));
}

TappedFrame Frame(TraceDirection direction, const std::string& hex, ConnectionType link,
                  bool echo = false) {
    TappedFrame frame;
    const Bytes bytes = HexBytes(hex);
    std::copy(bytes.begin(), bytes.end(), frame.bytes.begin());
    frame.length = bytes.size();
    frame.direction = direction;
    frame.link = link;
    frame.echo = echo;
    return frame;
}

// ---- The hand-over ----

TEST(FrameTap, HandsOverEveryFrameInOrderAndDropsTheNewestWhenFull) {
    FrameTap tap(2);
    for (const char* hex : {"01", "02", "03"}) {
        tap.Put(Frame(TraceDirection::Sent, hex, ConnectionType::Serial));
    }
    std::vector<TappedFrame> taken;
    ASSERT_EQ(tap.Take(taken), 2u);
    EXPECT_EQ(Hex(taken[0]), "01");
    EXPECT_EQ(Hex(taken[1]), "02");
    EXPECT_EQ(tap.Dropped(), 1u);
    // Taking makes room again.
    tap.Put(Frame(TraceDirection::Received, "04", ConnectionType::Serial));
    ASSERT_EQ(tap.Take(taken), 1u);
    EXPECT_EQ(Hex(taken[0]), "04");
    EXPECT_EQ(tap.Take(taken), 0u);
    EXPECT_TRUE(taken.empty());
}

TEST(FrameTap, WaitEndsWhenAFrameIsPutOrTheTapStops) {
    FrameTap tap;
    auto start = Clock::now();
    {
        std::jthread channel([&] {
            std::this_thread::sleep_for(50ms);
            tap.Put(Frame(TraceDirection::Sent, "01", ConnectionType::Serial));
        });
        tap.Wait(5000ms);
    }
    double waited = MsSince(start);
    EXPECT_GE(waited, 45.0);
    EXPECT_LT(waited, 1000.0);

    std::vector<TappedFrame> taken;
    tap.Take(taken);
    start = Clock::now();
    {
        std::jthread owner([&] {
            std::this_thread::sleep_for(50ms);
            tap.Stop();
        });
        tap.Wait(5000ms);
    }
    waited = MsSince(start);
    EXPECT_GE(waited, 45.0);
    EXPECT_LT(waited, 1000.0);
    EXPECT_TRUE(tap.Stopped());
    // A stopped tap no longer holds anybody up.
    start = Clock::now();
    tap.Wait(5000ms);
    EXPECT_LT(MsSince(start), 100.0);
}

TEST(FrameTap, ManyChannelsOneReaderLoseNothingAndKeepEachChannelsOrder) {
    constexpr int kChannels = 4;
    constexpr int kFrames = 2000;
    FrameTap tap(64);
    std::atomic<int> running{kChannels};
    std::vector<std::jthread> channels;
    for (int c = 0; c < kChannels; ++c) {
        channels.emplace_back([&, c] {
            for (int i = 0; i < kFrames; ++i) {
                TappedFrame frame;
                frame.bytes[0] = static_cast<std::uint8_t>(c);
                frame.bytes[1] = static_cast<std::uint8_t>(i >> 8);
                frame.bytes[2] = static_cast<std::uint8_t>(i & 0xFF);
                frame.length = 3;
                tap.Put(frame);
            }
            --running;
        });
    }
    std::vector<int> next(kChannels, 0);
    int received = 0;
    bool inOrder = true;
    std::vector<TappedFrame> taken;
    for (;;) {
        // Once every channel is done, one more Take gets all that is left.
        const bool last = running == 0;
        tap.Wait(10ms);
        tap.Take(taken);
        for (const TappedFrame& frame : taken) {
            const int c = frame.bytes[0];
            const int i = frame.bytes[1] << 8 | frame.bytes[2];
            inOrder = inOrder && i >= next[c];
            next[c] = i + 1;
            ++received;
        }
        if (last) {
            break;
        }
    }
    EXPECT_TRUE(inOrder);
    // A slow reader may cost frames, but each one is either taken or counted.
    EXPECT_EQ(received + static_cast<int>(tap.Dropped()), kChannels * kFrames);
}

// ---- Whole frames out of what a channel sends and receives ----

class Feed : public testing::Test {
protected:
    std::vector<TappedFrame> Taken() {
        std::vector<TappedFrame> frames;
        tap->Take(frames);
        return frames;
    }
    void Receive(FrameFeed& feed, const std::string& hex, bool echo = false) {
        const Bytes bytes = HexBytes(hex);
        feed.Received(bytes.data(), static_cast<int>(bytes.size()), echo);
    }
    void Send(FrameFeed& feed, const std::string& hex) {
        const Bytes bytes = HexBytes(hex);
        feed.Sent(bytes.data(), static_cast<int>(bytes.size()));
    }

    std::shared_ptr<FrameTap> tap = std::make_shared<FrameTap>();
};

TEST_F(Feed, RtuReplyPiecesMakeOneFrameAtTheEndOfTheExchange) {
    FrameFeed feed(tap, ConnectionType::Serial, "serial COM3");
    Send(feed, kReadRequest);
    const Bytes reply = HexBytes(kReadReply);
    feed.Received(reply.data(), 3, false);
    feed.Received(reply.data() + 3, static_cast<int>(reply.size()) - 3, false);
    ASSERT_EQ(Taken().size(), 1u) << "a reply went before the exchange ended";
    feed.EndOfExchange();
    const std::vector<TappedFrame> frames = Taken();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].direction, TraceDirection::Received);
    EXPECT_EQ(Hex(frames[0]), kReadReply);
    EXPECT_EQ(frames[0].LinkName(), "serial COM3");
    EXPECT_FALSE(frames[0].echo);
}

TEST_F(Feed, NextRequestHandsOverTheReplyGatheredBeforeIt) {
    FrameFeed feed(tap, ConnectionType::Udp, "rtu-udp 10.0.0.5:502");
    Send(feed, kReadRequest);
    Receive(feed, "01 03 18");
    Send(feed, kReadRequest);
    const std::vector<TappedFrame> frames = Taken();
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(Hex(frames[1]), "01 03 18");
    EXPECT_EQ(frames[2].direction, TraceDirection::Sent);
    EXPECT_LE(frames[0].time, frames[1].time);
    EXPECT_LE(frames[1].time, frames[2].time);
}

TEST_F(Feed, ModbusTcpRepliesEndWhereTheirHeaderSays) {
    FrameFeed feed(tap, ConnectionType::ModbusTcp, "modbus-tcp 127.0.0.1:502");
    // ACKNOWLEDGE and the reply in one piece, then a reply cut in two.
    Receive(feed, std::string("00 01 00 00 00 03 01 83 05 ") + kTcpReadReply);
    const Bytes reply = HexBytes(kTcpReadReply);
    feed.Received(reply.data(), 9, false);
    EXPECT_EQ(Taken().size(), 2u);
    feed.Received(reply.data() + 9, static_cast<int>(reply.size()) - 9, false);
    std::vector<TappedFrame> frames = Taken();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(Hex(frames[0]), kTcpReadReply);
    feed.EndOfExchange();
    EXPECT_TRUE(Taken().empty());
}

TEST_F(Feed, EchoIsAFrameOfItsOwnBeforeTheReply) {
    FrameFeed feed(tap, ConnectionType::Serial, "serial /dev/ttyUSB0");
    Send(feed, kReadRequest);
    Receive(feed, "01 03 00 00", true);
    Receive(feed, "00 0C 45 CF", true);
    Receive(feed, kReadReply);
    feed.EndOfExchange();
    const std::vector<TappedFrame> frames = Taken();
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_TRUE(frames[1].echo);
    EXPECT_EQ(Hex(frames[1]), kReadRequest);
    EXPECT_FALSE(frames[2].echo);
    EXPECT_EQ(Hex(frames[2]), kReadReply);
}

TEST_F(Feed, LongReplyKeepsItsLengthAndItsFirstBytes) {
    FrameFeed feed(tap, ConnectionType::Tcp, "rtu-tcp gateway:4001");
    Send(feed, kReadRequest);
    const Bytes noise(600, 0x55);
    feed.Received(noise.data(), 400, false);
    feed.Received(noise.data() + 400, 200, false);
    feed.EndOfExchange();
    const std::vector<TappedFrame> frames = Taken();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[1].length, 600u);
    EXPECT_EQ(frames[1].Bytes().size(), kTappedFrameBytes);
    TappedFrameReader reader;
    reader.Decode(frames[0]);
    EXPECT_TRUE(reader.Decode(frames[1]).ends_with("; 600 bytes, the first 512 kept"));
}

// ---- The text both the monitor and the log show ----

struct ReaderCase {
    const char* name;
    ConnectionType link;
    const char* request;
    const char* received;
    bool echo;
    const char* text;
};

class Reader : public testing::TestWithParam<ReaderCase> {};

TEST_P(Reader, ReadsEachReplyAgainstTheRequestBeforeIt) {
    const ReaderCase& row = GetParam();
    TappedFrameReader reader;
    EXPECT_EQ(reader.Decode(Frame(TraceDirection::Sent, row.request, row.link)),
              DecodeFrame(HexBytes(row.request), FrameDirection::Request,
                          row.link == ConnectionType::ModbusTcp ? FrameFraming::ModbusTcp
                                                                : FrameFraming::Rtu));
    EXPECT_EQ(reader.Decode(Frame(TraceDirection::Received, row.received, row.link, row.echo)),
              row.text);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, Reader,
    testing::Values(
        ReaderCase{"RtuReply", ConnectionType::Serial, "01 03 00 0A 00 02 E4 09",
                   "01 03 04 00 01 01 07 EB A1", false,
                   "station 1: read holding registers (3) values 10=1 11=263; CRC good"},
        ReaderCase{"ModbusTcpReply", ConnectionType::ModbusTcp,
                   "00 07 00 00 00 06 01 03 00 0A 00 02", "00 07 00 00 00 07 01 03 04 00 01 01 07",
                   false, "transaction 7, unit 1: read holding registers (3) values 10=1 11=263"},
        ReaderCase{"UdpExceptionCut", ConnectionType::Udp, kReadRequest, "01 83", false,
                   "station 1: read holding registers (3) exception, 2 of 5 bytes, incomplete"},
        ReaderCase{"Echo", ConnectionType::Serial, kReadRequest, kReadRequest, true,
                   "echo of the request"},
        ReaderCase{"EchoCutShort", ConnectionType::Serial, kReadRequest, "01 03 00", true,
                   "echo of the request, 3 of 8 bytes"},
        ReaderCase{"EchoThatDiffers", ConnectionType::Serial, kReadRequest, "01 03 18", true,
                   "echo that differs from the request at byte 3"}),
    CaseName());

// ---- The channels ----

class ChannelTap : public testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        link = MakeLink(GetParam());
        ASSERT_TRUE(link->Channel().IsOpen()) << link->Channel().LastError();
        link->Channel().SetFrameTap(tap, std::string("tapped ") + GetParam());
        link->Channel().SetTrace([this](TraceDirection direction, const std::uint8_t*, int) {
            ++(direction == TraceDirection::Sent ? tracedSent : tracedReceived);
        });
        modbusTcp = std::string(GetParam()) == "modbus-tcp";
        read.BuildReadRequest(1, 0, 12, 3);
    }

    // One read; the device answers with `pieces`, 30 ms apart.
    void ReadWithReply(const std::vector<Bytes>& pieces) {
        std::jthread device([&] {
            link->Receive(modbusTcp ? 12 : 8, 2000);
            for (std::size_t i = 0; i < pieces.size(); ++i) {
                if (i > 0) {
                    std::this_thread::sleep_for(30ms);
                }
                link->Send(pieces[i]);
            }
        });
        link->Channel().Transact(read, true);
    }

    std::vector<Bytes> Halves(const char* hex) {
        const Bytes whole = HexBytes(hex);
        return {Bytes(whole.begin(), whole.begin() + 3), Bytes(whole.begin() + 3, whole.end())};
    }

    std::unique_ptr<ScriptedLink> link;
    std::shared_ptr<FrameTap> tap = std::make_shared<FrameTap>();
    XCModBusTransaction read;
    bool modbusTcp = false;
    int tracedSent = 0;
    int tracedReceived = 0;
};

TEST_P(ChannelTap, HandsOverTheRequestAndTheWholeReplyWhileTheTraceSeesThePieces) {
    const auto start = std::chrono::steady_clock::now();
    ReadWithReply(Halves(modbusTcp ? kTcpReadReply : kReadReply));
    ASSERT_EQ(read.GetState(), TransactionState::Done);
    std::vector<TappedFrame> frames;
    ASSERT_EQ(tap->Take(frames), 2u);
    EXPECT_EQ(frames[0].direction, TraceDirection::Sent);
    EXPECT_EQ(Hex(frames[0]), modbusTcp ? kTcpReadRequest : kReadRequest);
    EXPECT_EQ(frames[1].direction, TraceDirection::Received);
    EXPECT_EQ(Hex(frames[1]), modbusTcp ? kTcpReadReply : kReadReply);
    for (const TappedFrame& frame : frames) {
        EXPECT_EQ(frame.link, link->Channel().GetType());
        EXPECT_EQ(frame.LinkName(), std::string("tapped ") + GetParam());
        EXPECT_GE(frame.time, start);
    }
    // The reply is stamped with its last piece, 30 ms after its first.
    EXPECT_GE(frames[1].time - frames[0].time, 25ms);
    EXPECT_EQ(tracedSent, 1);
    EXPECT_EQ(tracedReceived, 2);
}

TEST_P(ChannelTap, ReplyCutShortByTheTimeLimitIsHandedOverAsItCame) {
    link->Channel().SetTiming({200, 0});
    ReadWithReply({HexBytes(modbusTcp ? "00 01 00 00 00 1B 01 03" : "01 03 18")});
    EXPECT_EQ(read.GetState(), TransactionState::TimedOut);
    std::vector<TappedFrame> frames;
    ASSERT_EQ(tap->Take(frames), 2u);
    TappedFrameReader reader;
    reader.Decode(frames[0]);
    EXPECT_EQ(reader.Decode(frames[1]),
              modbusTcp ? "transaction 1, unit 1: read holding registers (3), 8 of 33 bytes, "
                          "incomplete"
                        : "station 1: read holding registers (3), 3 of 29 bytes, incomplete");
}

TEST_P(ChannelTap, FullTapCostsFramesNotTheExchange) {
    tap = std::make_shared<FrameTap>(1);
    link->Channel().SetFrameTap(tap, "full");
    ReadWithReply({HexBytes(modbusTcp ? kTcpReadReply : kReadReply)});
    EXPECT_EQ(read.GetState(), TransactionState::Done);
    EXPECT_EQ(tap->Dropped(), 1u);
    std::vector<TappedFrame> frames;
    EXPECT_EQ(tap->Take(frames), 1u);
    // A tap taken off gets nothing more.
    link->Channel().SetFrameTap(nullptr, "");
    read.BuildReadRequest(1, 0, 12, 3);
    ReadWithReply({HexBytes(modbusTcp ? std::string(kTcpReadReply).replace(0, 5, "00 02")
                                      : std::string(kReadReply))});
    EXPECT_EQ(read.GetState(), TransactionState::Done);
    EXPECT_EQ(tap->Take(frames), 0u);
}

INSTANTIATE_TEST_SUITE_P(Links, ChannelTap, testing::Values("serial", "tcp", "udp", "modbus-tcp"),
                         [](const testing::TestParamInfo<const char*>& row) {
                             std::string name = row.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// SERVER DEVICE BUSY makes the Modbus TCP channel send again under a new identifier: the tap
// shows both requests and both replies in order.
TEST(ModbusTcpTap, BusyReplyAndTheRepeatedRequestAreFramesOfTheirOwn) {
    auto link = MakeLink("modbus-tcp");
    ASSERT_TRUE(link->Channel().IsOpen());
    auto tap = std::make_shared<FrameTap>();
    link->Channel().SetFrameTap(tap, "modbus-tcp 127.0.0.1");
    XCModBusTransaction read;
    read.BuildReadRequest(1, 0, 12, 3);
    {
        std::jthread device([&] {
            link->Receive(12, 2000);
            link->Send(HexBytes("00 01 00 00 00 03 01 83 06"));
            link->Receive(12, 2000);
            link->Send(HexBytes(std::string(kTcpReadReply).replace(0, 5, "00 02")));
        });
        link->Channel().Transact(read, true);
    }
    ASSERT_EQ(read.GetState(), TransactionState::Done);
    std::vector<TappedFrame> frames;
    ASSERT_EQ(tap->Take(frames), 4u);
    TappedFrameReader reader;
    std::vector<std::string> texts;
    for (const TappedFrame& frame : frames) {
        texts.push_back(reader.Decode(frame));
    }
    EXPECT_EQ(texts[0], "transaction 1, unit 1: read holding registers (3) from 0, count 12");
    EXPECT_EQ(texts[1],
              "transaction 1, unit 1: read holding registers (3) exception 6 (SERVER DEVICE "
              "BUSY)");
    EXPECT_EQ(texts[2], "transaction 2, unit 1: read holding registers (3) from 0, count 12");
    EXPECT_EQ(texts[3].rfind("transaction 2, unit 1: read holding registers (3) values 0=788 ", 0),
              0u)
        << texts[3];
}

}  // namespace
