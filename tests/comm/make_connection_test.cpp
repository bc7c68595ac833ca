// One link description makes the channel: its kind, its line settings, where it leads, and the
// words that name it in messages.
#include "comm/make_connection.h"

#include <gtest/gtest.h>

#include "support/named_case.h"
#include "support/scripted_links.h"

namespace {

struct LineCase {
    const char* name;
    int portConfig;
    int baudRate;
    int stopBits;
    const char* text;
};

class SerialLinkMade : public testing::TestWithParam<LineCase> {};

// Speed and stop bits read back from the port (a pty keeps them; parity it does not carry).
TEST_P(SerialLinkMade, SetsThePortToItsConfiguration) {
    PtyPair pty;
    LinkDescription link;
    link.type = ConnectionType::Serial;
    link.devicePath = pty.slavePath;
    link.portConfig = GetParam().portConfig;
    std::unique_ptr<XCConnection> channel = MakeConnection(link);
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(channel->GetType(), ConnectionType::Serial);
    ASSERT_TRUE(channel->Open()) << channel->LastError();
    channel->Close();
    const std::optional<LineSeen> line = LineSettingsOf(pty.slavePath);
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(line->baudRate, GetParam().baudRate);
    EXPECT_EQ(line->stopBits, GetParam().stopBits);
    EXPECT_EQ(line->byteSize, 8);
    EXPECT_EQ(DescribeLink(link), pty.slavePath + " (" + GetParam().text + ")");
}

INSTANTIATE_TEST_SUITE_P(PortConfigurations, SerialLinkMade,
                         testing::Values(LineCase{"Code0", 0, 9600, 0, "9600, 8, E, 1"},
                                         LineCase{"Code1", 1, 19200, 0, "19200, 8, E, 1"},
                                         LineCase{"Code2", 2, 9600, 2, "9600, 8, N, 2"},
                                         LineCase{"Code3", 3, 19200, 2, "19200, 8, N, 2"},
                                         LineCase{"Code4", 4, 9600, 0, "9600, 8, N, 1"},
                                         LineCase{"Code5", 5, 19200, 0, "19200, 8, N, 1"}),
                         CaseName());

struct NoChannelCase {
    const char* name;
    int type;
    int portConfig;
};

class NoChannel : public testing::TestWithParam<NoChannelCase> {};

TEST_P(NoChannel, IsMadeForAnUnknownTypeOrLine) {
    LinkDescription link;
    link.type = static_cast<ConnectionType>(GetParam().type);
    link.comPort = 3;
    link.portConfig = GetParam().portConfig;
    link.host = "127.0.0.1";
    link.port = 502;
    EXPECT_EQ(MakeConnection(link), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Links, NoChannel,
                         testing::Values(NoChannelCase{"SerialConfigSix", 0, 6},
                                         NoChannelCase{"SerialConfigNone", 0, -1},
                                         NoChannelCase{"TypeFour", 4, 0},
                                         NoChannelCase{"TypeNegative", -1, 0}),
                         CaseName());

TEST(NetworkLinkMade, ReachesItsPeerAsItsKind) {
    TcpPeer tcp;
    UdpPeer udp;
    struct Row {
        const char* name;
        ConnectionType type;
        int port;
        const char* description;
    };
    const Row rows[] = {
        {"Udp", ConnectionType::Udp, udp.Port(), "RTU over UDP"},
        {"Tcp", ConnectionType::Tcp, tcp.Port(), "RTU over TCP"},
        {"ModbusTcp", ConnectionType::ModbusTcp, tcp.Port(), "Modbus TCP"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LinkDescription link;
        link.type = row.type;
        link.host = "127.0.0.1";
        link.port = row.port;
        std::unique_ptr<XCConnection> channel = MakeConnection(link);
        ASSERT_NE(channel, nullptr);
        EXPECT_EQ(channel->GetType(), row.type);
        XCModBusTransaction read;
        read.BuildReadRequest(1, 0, 1, 3);
        ASSERT_TRUE(channel->Open()) << channel->LastError();
        channel->Transact(read, false);
        const Bytes sent =
            row.type == ConnectionType::Udp ? udp.Receive(2000) : tcp.Receive(1, 2000);
        EXPECT_FALSE(sent.empty()) << "the peer got nothing";
        EXPECT_EQ(DescribeLink(link),
                  std::string(row.description) + " 127.0.0.1:" + std::to_string(row.port));
    }
}

TEST(DescribeLink, NamesAComPortByItsNumber) {
    LinkDescription link;
    link.comPort = 3;
    link.portConfig = 0;
    EXPECT_EQ(DescribeLink(link), "COM3 (9600, 8, E, 1)");
}

TEST(LinkLabel, NamesTheKindOfLinkAndWhereItLeads) {
    LinkDescription link;
    link.comPort = 3;
    link.portConfig = 5;
    EXPECT_EQ(LinkLabel(link), "serial COM3");
    link.devicePath = "/dev/ttyUSB0";
    EXPECT_EQ(LinkLabel(link), "serial /dev/ttyUSB0");
    link.host = "10.0.0.5";
    link.port = 502;
    link.type = ConnectionType::Udp;
    EXPECT_EQ(LinkLabel(link), "rtu-udp 10.0.0.5:502");
    link.type = ConnectionType::Tcp;
    EXPECT_EQ(LinkLabel(link), "rtu-tcp 10.0.0.5:502");
    link.type = ConnectionType::ModbusTcp;
    EXPECT_EQ(LinkLabel(link), "modbus-tcp 10.0.0.5:502");
}

// The adapter's options reach the serial channel: RS-485 mode is asked of the port at Open, and
// a pty has none.
TEST(SerialLinkMade, TakesTheAdapterOptions) {
    PtyPair pty;
    LinkDescription link;
    link.devicePath = pty.slavePath;
    link.adapter.rs485 = true;
    std::unique_ptr<XCConnection> channel = MakeConnection(link);
    ASSERT_NE(channel, nullptr);
    EXPECT_FALSE(channel->Open());
    EXPECT_EQ(channel->LastError(),
              pty.slavePath + ": the port's driver has no RS-485 mode (TIOCSRS485)");
    link.adapter = {false, true};
    channel = MakeConnection(link);
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(dynamic_cast<XCConnectionRS&>(*channel).Adapter(), link.adapter);
    EXPECT_TRUE(channel->Open()) << channel->LastError();
}

}  // namespace
