// zel-sim's links under load and abuse, as a master meets them: every pipelined request gets
// its whole reply, a confirmed write survives a SIGKILL, and idle connections are closed or make
// room for new ones.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "modbus/modbus_crc.h"
#include "support/fd_io.h"
#include "support/named_case.h"
#include "support/sim_process.h"

namespace {

using Clock = std::chrono::steady_clock;

// Registers 0 to 12 of a fresh ZEL Three: station 1, port configuration 0, model 67368, hardware
// 1.2, software 10.5, working mode 0.
constexpr std::uint16_t kRegisters[13] = {1, 0, 0, 0, 0x0001, 0x0728, 0, 12, 105, 0, 0, 0, 0};

std::uint8_t Hi(int value) {
    return static_cast<std::uint8_t>(value >> 8);
}
std::uint8_t Lo(int value) {
    return static_cast<std::uint8_t>(value);
}

Bytes WithCrc(Bytes frame) {
    const std::uint16_t crc = ModbusCrc16(frame.data(), static_cast<int>(frame.size()));
    frame.push_back(Lo(crc));
    frame.push_back(Hi(crc));
    return frame;
}

// A frame to or from station 1.
Bytes Rtu(const Bytes& pdu) {
    Bytes frame = {1};
    frame.insert(frame.end(), pdu.begin(), pdu.end());
    return WithCrc(frame);
}

Bytes Mbap(int transaction, const Bytes& pdu, std::uint8_t unit = 1) {
    const int following = static_cast<int>(pdu.size()) + 1;
    Bytes message = {Hi(transaction), Lo(transaction), 0, 0, Hi(following), Lo(following), unit};
    message.insert(message.end(), pdu.begin(), pdu.end());
    return message;
}

// Function 3 over the first `count` registers, and its reply.
Bytes ReadPdu(int count) {
    return {3, 0, 0, 0, Lo(count)};
}
Bytes ReadReplyPdu(int count) {
    Bytes pdu = {3, Lo(2 * count)};
    for (int k = 0; k < count; ++k) {
        pdu.push_back(Hi(kRegisters[k]));
        pdu.push_back(Lo(kRegisters[k]));
    }
    return pdu;
}

// Sends `out` as a pipelining master that reads late: all its requests first, until the
// simulator takes no more for 200 ms; then, after `lateMs` in which the replies pile up on the
// way back, it reads them while sending the rest. Stops when `expect` bytes arrived or nothing
// moved for `quietMs`.
Bytes Exchange(int fd, const Bytes& out, size_t expect, int lateMs, int quietMs) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    size_t sent = 0;
    auto sendSome = [&] {
        ssize_t n = send(fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == ENOTSOCK) {
            n = write(fd, out.data() + sent, out.size() - sent);
        }
        sent += n > 0 ? static_cast<size_t>(n) : 0;
        return n > 0;
    };
    while (sent < out.size()) {
        pollfd writable{fd, POLLOUT, 0};
        if (!sendSome() && poll(&writable, 1, 200) <= 0) {
            break;
        }
    }
    poll(nullptr, 0, lateMs);
    Bytes got;
    while (got.size() < expect) {
        pollfd ready{fd, static_cast<short>(POLLIN | (sent < out.size() ? POLLOUT : 0)), 0};
        if (poll(&ready, 1, quietMs) <= 0) {
            break;
        }
        if (ready.revents & POLLOUT) {
            sendSome();
        }
        std::uint8_t buffer[65536];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n == 0 || (n < 0 && errno != EAGAIN)) {
            break;
        }
        got.insert(got.end(), buffer, buffer + std::max<ssize_t>(n, 0));
    }
    return got;
}

// A TCP connection to `port` from a master with a small window: short segments and a small
// receive buffer, so that few replies fit on the way back while it does not read.
int ConnectSmallWindow(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int segment = 536;
    const int buffer = 4096;
    setsockopt(fd, IPPROTO_TCP, TCP_MAXSEG, &segment, sizeof segment);
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// The terminal side of the simulator's pty at 9600 bit/s, 8 bits, even parity, one stop bit
// (port configuration 0), raw.
int OpenPtyLine(const std::string& device) {
    const int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios line{};
    if (fd < 0 || tcgetattr(fd, &line) != 0) {
        return fd;
    }
    cfmakeraw(&line);
    line.c_cflag |= PARENB | CS8;
    line.c_cflag &= ~static_cast<tcflag_t>(CSTOPB);
    cfsetspeed(&line, B9600);
    tcsetattr(fd, TCSANOW, &line);
    return fd;
}

struct PipelineCase {
    const char* name;
    const char* link;  // modbus-tcp, tcp or pty
    int requests;
};

class Pipelined : public ::testing::TestWithParam<PipelineCase> {};

TEST_P(Pipelined, EveryRequestGetsItsWholeReplyInOrder) {
    const PipelineCase& c = GetParam();
    TempFolder folder;
    SimProcess sim(
        {"--model", "three", "--modbus-tcp", "0", "--tcp", "0", "--pty", folder / "ttyZEL"}, 3);
    ASSERT_TRUE(sim.Started());
    const bool modbusTcp = std::string(c.link) == "modbus-tcp";
    const int fd = std::string(c.link) == "pty" ? OpenPtyLine(sim.PtyDevice())
                                                : ConnectSmallWindow(sim.Port(c.link));
    ASSERT_GE(fd, 0);
    // Requests of 13, 12 and 11 registers in turn, so a lost, cut or repeated reply shows.
    Bytes requests;
    Bytes expected;
    for (int k = 0; k < c.requests; ++k) {
        const int count = 13 - k % 3;
        const Bytes request = modbusTcp ? Mbap(k & 0xFFFF, ReadPdu(count)) : Rtu(ReadPdu(count));
        const Bytes reply =
            modbusTcp ? Mbap(k & 0xFFFF, ReadReplyPdu(count)) : Rtu(ReadReplyPdu(count));
        requests.insert(requests.end(), request.begin(), request.end());
        expected.insert(expected.end(), reply.begin(), reply.end());
    }
    const auto start = Clock::now();
    const Bytes got = Exchange(fd, requests, expected.size(), 500, 3000);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    close(fd);
    ASSERT_EQ(got.size(), expected.size()) << c.requests << " requests in " << seconds << " s";
    const auto mismatch = std::mismatch(got.begin(), got.end(), expected.begin());
    EXPECT_TRUE(mismatch.first == got.end())
        << "first difference at byte " << (mismatch.first - got.begin());
}

INSTANTIATE_TEST_SUITE_P(Links, Pipelined,
                         ::testing::Values(PipelineCase{"ModbusTcp", "modbus-tcp", 50000},
                                           PipelineCase{"RtuInTcp", "tcp", 50000},
                                           PipelineCase{"Pty", "pty", 5000}),
                         CaseName());

// One Modbus TCP reply: its header, then as many bytes as the header announces.
Bytes ReadMbap(int fd) {
    Bytes reply = ReadFor(fd, 6, 2000);
    if (reply.size() == 6) {
        const Bytes rest = ReadFor(fd, static_cast<size_t>(reply[4] << 8 | reply[5]), 2000);
        reply.insert(reply.end(), rest.begin(), rest.end());
    }
    return reply;
}

// Writes `value` to register 50 over Modbus TCP, with function 6 or 16; the reply.
Bytes WriteRatio(int fd, int transaction, int value, bool single) {
    const Bytes pdu = single ? Bytes{6, 0, 50, Hi(value), Lo(value)}
                             : Bytes{16, 0, 50, 0, 1, 2, Hi(value), Lo(value)};
    WriteAll(fd, Mbap(transaction, pdu));
    return ReadMbap(fd);
}

// Register 50 read over Modbus TCP; -1 without a whole reply.
int ReadRatio(int fd) {
    WriteAll(fd, Mbap(9, {3, 0, 50, 0, 1}));
    const Bytes reply = ReadMbap(fd);
    return reply.size() == 11 ? reply[9] << 8 | reply[10] : -1;
}

TEST(ConfirmedWrites, SurviveASigkillRightAfterTheirReply) {
    TempFolder folder;
    const std::string state = folder / "device.state";
    int confirmed = 100;  // the device's default
    for (int round = 1; round <= 20; ++round) {
        SimProcess sim({"--model", "three", "--modbus-tcp", "0", "--state", state}, 1);
        ASSERT_TRUE(sim.Started()) << "round " << round;
        const int fd = sim.Connect("modbus-tcp");
        ASSERT_GE(fd, 0);
        EXPECT_EQ(ReadRatio(fd), confirmed) << "round " << round;
        for (int k = 0; k < 3; ++k) {
            const int value = round * 10 + k;
            const Bytes reply = WriteRatio(fd, k, value, false);
            ASSERT_EQ(reply.size(), 12u) << "round " << round;
            ASSERT_EQ(reply[7], 16) << "round " << round;
            confirmed = value;
        }
        kill(sim.Pid(), SIGKILL);
        close(fd);
    }
    SimProcess sim({"--model", "three", "--modbus-tcp", "0", "--state", state}, 1);
    ASSERT_TRUE(sim.Started());
    const int fd = sim.Connect("modbus-tcp");
    EXPECT_EQ(ReadRatio(fd), confirmed);
    close(fd);
}

TEST(ConfirmedWrites, AWriteThatCannotBeSavedIsRefusedWithException4) {
    TempFolder folder;
    const std::string place = folder / "state";
    std::filesystem::create_directory(place);
    SimProcess sim({"--model", "three", "--modbus-tcp", "0", "--state", place + "/device.state"},
                   1);
    ASSERT_TRUE(sim.Started());
    const int fd = sim.Connect("modbus-tcp");
    ASSERT_EQ(WriteRatio(fd, 1, 200, true).size(), 12u);
    std::filesystem::remove_all(place);
    for (bool single : {true, false}) {
        const Bytes refused = WriteRatio(fd, 2, 300, single);
        ASSERT_EQ(refused.size(), 9u);
        EXPECT_EQ(refused[7], (single ? 6 : 16) | 0x80);
        EXPECT_EQ(refused[8], 4);
    }
    EXPECT_EQ(ReadRatio(fd), 200);
    close(fd);
}

// True when the server closed `fd` within `limitMs`.
bool ClosedWithin(int fd, int limitMs) {
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, limitMs) <= 0) {
        return false;
    }
    std::uint8_t byte = 0;
    return recv(fd, &byte, 1, MSG_DONTWAIT) == 0;
}

TEST(Connections, AQuietConnectionIsClosedAfterTheIdleTimeOut) {
    SimProcess sim({"--model", "three", "--modbus-tcp", "0", "--tcp", "0", "--idle-timeout", "1"},
                   2);
    ASSERT_TRUE(sim.Started());
    for (const char* link : {"modbus-tcp", "tcp"}) {
        const int quiet = sim.Connect(link);
        const int busy = sim.Connect("modbus-tcp");
        ASSERT_GE(quiet, 0);
        const auto start = Clock::now();
        // The busy one keeps asking every 300 ms and stays.
        while (Clock::now() - start < std::chrono::milliseconds(1500)) {
            EXPECT_NE(ReadRatio(busy), -1) << link;
            pollfd none{quiet, POLLIN, 0};
            if (poll(&none, 1, 300) > 0) {
                break;
            }
        }
        EXPECT_TRUE(ClosedWithin(quiet, 1000)) << link;
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        EXPECT_GE(ms, 950) << link;
        EXPECT_LE(ms, 1800) << link;
        EXPECT_NE(ReadRatio(busy), -1) << link;
        close(quiet);
        close(busy);
    }
}

TEST(Connections, ANewConnectionBeyondTheCapClosesTheQuietest) {
    SimProcess sim({"--model", "three", "--modbus-tcp", "0", "--max-connections", "3"}, 1);
    ASSERT_TRUE(sim.Started());
    int clients[3];
    for (int& fd : clients) {
        fd = sim.Connect("modbus-tcp");
        ASSERT_NE(ReadRatio(fd), -1);
    }
    // The first one speaks last, so the second is now the quietest.
    ASSERT_NE(ReadRatio(clients[0]), -1);
    const int newcomer = sim.Connect("modbus-tcp");
    EXPECT_EQ(ReadRatio(newcomer), 100);
    EXPECT_TRUE(ClosedWithin(clients[1], 1000));
    EXPECT_EQ(ReadRatio(clients[0]), 100);
    EXPECT_EQ(ReadRatio(clients[2]), 100);
    for (int fd : clients) {
        close(fd);
    }
    close(newcomer);
}

}  // namespace
