// The TCP connection both stream channels keep, against peers on 127.0.0.1: why a connect
// fails, how long it may take, and a connection made again when it has died.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

#include "comm/connection_gmbtcp.h"
#include "comm/connection_gtcp.h"
#include "support/full_listener.h"
#include "support/scripted_links.h"

namespace {

const char* const kRtuReadReply =
    "01 03 18 03 14 25 36 47 58 69 7A 8B 9C AD BE CF E0 F1 02 13 24 35 46 57 68 79 8A FC 9A";

// A port on 127.0.0.1 where nothing listens.
int ClosedPort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    close(fd);
    return ntohs(address.sin_port);
}

XCModBusTransaction ReadTwelve() {
    XCModBusTransaction read;
    read.BuildReadRequest(1, 0, 12, 3);
    return read;
}

struct OpenFailure {
    const char* name;
    std::string address;
    bool closedPort;
    std::string reason;
};

void PrintTo(const OpenFailure& row, std::ostream* os) {
    *os << row.name;
}

class StreamOpenFailure : public testing::TestWithParam<OpenFailure> {};

TEST_P(StreamOpenFailure, LeavesChannelClosedAndSaysWhy) {
    int port = GetParam().closedPort ? ClosedPort() : 502;
    XCConnectionGTCP rtu(GetParam().address, port);
    XCConnectionGMBTCP modbus(GetParam().address, port);
    std::string where = GetParam().address + ":" + std::to_string(port) + ": ";
    for (XCConnection* channel :
         {static_cast<XCConnection*>(&rtu), static_cast<XCConnection*>(&modbus)}) {
        EXPECT_FALSE(channel->Open());
        EXPECT_FALSE(channel->IsOpen());
        EXPECT_EQ(channel->LastError(),
                  GetParam().closedPort ? where + GetParam().reason : GetParam().reason);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, StreamOpenFailure,
    testing::Values(OpenFailure{"UnresolvableHost", "no-such-host.invalid", false,
                                "no-such-host.invalid: host not found"},
                    OpenFailure{"NoAddress", "", false, "no address given"},
                    OpenFailure{"NothingListening", "127.0.0.1", true, "connection refused"}),
    [](const testing::TestParamInfo<OpenFailure>& row) { return std::string(row.param.name); });

// A host that never completes the handshake (here: a listener whose accept queue is full) is
// given up after 10 s, where the system alone waits about two minutes.
TEST(StreamConnect, HandshakeThatNeverCompletesIsGivenUpAfterTenSeconds) {
    FullListener peer;
    ASSERT_TRUE(peer.Full()) << "could not fill the accept queue";
    XCConnectionGMBTCP channel("127.0.0.1", peer.Port());
    auto start = Clock::now();
    EXPECT_FALSE(channel.Open());
    const double elapsed = MsSince(start);
    EXPECT_FALSE(channel.IsOpen());
    EXPECT_EQ(channel.LastError(), "127.0.0.1:" + std::to_string(peer.Port()) + ": timed out");
    EXPECT_GE(elapsed, 10000.0 - 1.0);
    EXPECT_LE(elapsed, 10000.0 + 300.0);
    std::printf("[ measure  ] connect to a full accept queue: gave up after %.0f ms\n", elapsed);
}

TEST(RtuOverTcp, DeadConnectionIsMadeAgainAtNextTransact) {
    TcpPeer peer;
    XCConnectionGTCP channel("127.0.0.1", peer.Port());
    ASSERT_TRUE(channel.Open());
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        XCModBusTransaction read = ReadTwelve();
        Bytes request;
        {
            std::jthread device([&] {
                request = peer.Receive(8, 2000);
                peer.Send(HexBytes(kRtuReadReply));
            });
            channel.Transact(read, true);
        }
        EXPECT_EQ(ToHex(request), "01 03 00 00 00 0C 45 CF");
        EXPECT_EQ(read.GetState(), TransactionState::Done);
        peer.Drop();
    }
    EXPECT_EQ(peer.Accepted(), 2);
}

TEST(RtuOverTcp, HostNamesAreLookedUp) {
    TcpPeer peer;
    XCConnectionGTCP channel("localhost", peer.Port());
    EXPECT_TRUE(channel.Open()) << channel.LastError();
    EXPECT_TRUE(channel.LastError().empty());
}

TEST(RtuOverTcp, ChannelWithoutConnectionConnectsBeforeSending) {
    TcpPeer peer;
    XCConnectionGTCP channel("127.0.0.1", peer.Port());
    XCModBusTransaction read = ReadTwelve();
    {
        std::jthread device([&] {
            peer.Receive(8, 2000);
            peer.Send(HexBytes(kRtuReadReply));
        });
        channel.Transact(read, true);
    }
    EXPECT_EQ(read.GetState(), TransactionState::Done);
    EXPECT_TRUE(channel.IsOpen());
}

TEST(RtuOverTcp, UnreachablePeerFailsTheTransaction) {
    XCConnectionGTCP channel("127.0.0.1", ClosedPort());
    XCModBusTransaction read = ReadTwelve();
    channel.Transact(read, true);
    EXPECT_EQ(read.GetState(), TransactionState::Failed);
    EXPECT_FALSE(channel.IsOpen());
}

}  // namespace
