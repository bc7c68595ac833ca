// What only the serial channel does: port names, exclusive opening, raw 8-bit lines, hang-ups.
#include <dirent.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "comm/connection_rs.h"
#include "comm/frame_tap.h"
#include "support/named_case.h"
#include "support/scripted_links.h"
#include "support/temp_folder.h"

namespace {

int DescriptorsOpenOn(const std::string& path) {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (std::filesystem::read_symlink(entry.path(), error) == path) {
            ++count;
        }
    }
    return count;
}

TEST(SerialChannel, OpenOfMissingDeviceFailsAndSaysWhy) {
    XCConnectionRS channel(std::string("/dev/no-such-tty"), 9600, 2, 8, 0);
    EXPECT_FALSE(channel.Open());
    EXPECT_FALSE(channel.IsOpen());
    EXPECT_EQ(channel.LastError(), "/dev/no-such-tty: no such device");
}

TEST(SerialChannel, PathThatIsNoSerialPortIsRefusedWithItsReason) {
    TempFolder folder;
    WriteFile(folder / "settings.txt", "x");
    struct Row {
        const char* name;
        std::string path;
        std::string reason;
    };
    const Row rows[] = {
        {"RegularFile", folder / "settings.txt",
         folder / "settings.txt" + ": not a serial port (a regular file)"},
        {"NullDevice", "/dev/null",
         "/dev/null: not a serial port (a device that is not a terminal)"},
        {"ControllingTerminal", "/dev/tty",
         "/dev/tty: not a serial port (the controlling terminal)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        XCConnectionRS channel(row.path, 9600, 2, 8, 0);
        EXPECT_FALSE(channel.Open());
        EXPECT_FALSE(channel.IsOpen());
        EXPECT_EQ(channel.LastError(), row.reason);
    }
}

TEST(SerialChannel, ComPortNamesItsDeviceInTheReason) {
    auto folder =
        std::filesystem::temp_directory_path() / ("zel-ports-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder / "Tarvolin/ZEL/ports");
    std::filesystem::create_symlink("/dev/no-such-adapter", folder / "Tarvolin/ZEL/ports/COM7");
    const char* saved = std::getenv("XDG_CONFIG_HOME");
    std::string savedValue = saved != nullptr ? saved : "";
    setenv("XDG_CONFIG_HOME", folder.c_str(), 1);

    XCConnectionRS unplugged(7, 9600, 2, 8, 0);
    XCConnectionRS outOfRange(0, 9600, 2, 8, 0);
    EXPECT_FALSE(unplugged.Open());
    EXPECT_EQ(unplugged.LastError(),
              "COM7 (" + (folder / "Tarvolin/ZEL/ports/COM7").string() + "): no such device");
    EXPECT_FALSE(outOfRange.Open());
    EXPECT_EQ(outOfRange.LastError(), "COM0: no such port (COM1 to COM256)");

    if (saved != nullptr) {
        setenv("XDG_CONFIG_HOME", savedValue.c_str(), 1);
    } else {
        unsetenv("XDG_CONFIG_HOME");
    }
    std::filesystem::remove_all(folder);
}

TEST(SerialChannel, OpenTwiceOpensOnce) {
    PtyPair pty;
    XCConnectionRS channel(pty.slavePath, 19200, 0, 8, 2);
    int before = DescriptorsOpenOn(pty.slavePath);
    EXPECT_TRUE(channel.Open());
    EXPECT_TRUE(channel.Open());
    EXPECT_EQ(DescriptorsOpenOn(pty.slavePath), before + 1);
    EXPECT_TRUE(channel.LastError().empty());
    channel.Close();
    EXPECT_FALSE(channel.IsOpen());
    EXPECT_EQ(DescriptorsOpenOn(pty.slavePath), before);
}

TEST(SerialChannel, SecondUserOfThePortIsTurnedAway) {
    PtyPair pty;
    XCConnectionRS first(pty.slavePath, 9600, 2, 8, 0);
    XCConnectionRS second(pty.slavePath, 9600, 2, 8, 0);
    ASSERT_TRUE(first.Open());
    EXPECT_FALSE(second.Open());
    EXPECT_EQ(second.LastError(), pty.slavePath + ": busy - another program is using the port");
    first.Close();
    EXPECT_TRUE(second.Open()) << second.LastError();
}

TEST(SerialChannel, UnsupportedLineSettingsFailOpen) {
    PtyPair pty;
    XCConnectionRS channel(pty.slavePath, 12345, 2, 8, 0);
    EXPECT_FALSE(channel.Open());
    EXPECT_FALSE(channel.IsOpen());
    EXPECT_EQ(channel.LastError(), pty.slavePath + ": line settings not supported by this port");
}

TEST(SerialChannel, CarriesEveryByteValueUnchanged) {
    // Line-feed, carriage return, XON, XOFF, interrupt, quit, delete and NUL: each would be
    // translated or swallowed by a terminal that is not raw. CRCs computed with python3.
    PtyPair pty;
    XCConnectionRS channel(pty.slavePath, 9600, 2, 8, 0);
    ASSERT_TRUE(channel.Open());
    XCModBusTransaction read;
    read.BuildReadRequest(0x11, 0x0A0D, 4, 3);
    Bytes request;
    {
        std::jthread device([&] {
            request = ReadFor(pty.master, 8, 2000);
            WriteAll(pty.master, HexBytes("11 03 08 0A 0D 11 13 03 1C 7F 00 FA 98"));
        });
        channel.Transact(read, true);
    }
    EXPECT_EQ(ToHex(request), "11 03 0A 0D 00 04 D4 82");
    ASSERT_EQ(read.GetState(), TransactionState::Done);
    EXPECT_EQ(read.GetRegisterValue(0x0A0D), 0x0A0D);
    EXPECT_EQ(read.GetRegisterValue(0x0A0E), 0x1113);
    EXPECT_EQ(read.GetRegisterValue(0x0A0F), 0x031C);
    EXPECT_EQ(read.GetRegisterValue(0x0A10), 0x7F00);
}

TEST(SerialChannel, HangUpWhileWaitingFailsAtOnce) {
    auto pty = std::make_unique<PtyPair>();
    XCConnectionRS channel(pty->slavePath, 9600, 2, 8, 0);
    ASSERT_TRUE(channel.Open());
    XCModBusTransaction read;
    read.BuildReadRequest(1, 0, 12, 3);
    auto start = Clock::now();
    {
        std::jthread device([&] {
            ReadFor(pty->master, 8, 2000);
            close(pty->master);  // the adapter is pulled out
            pty->master = -1;
        });
        channel.Transact(read, true);
    }
    EXPECT_EQ(read.GetState(), TransactionState::Failed);
    EXPECT_LT(MsSince(start), 300.0);
}

TEST(SerialChannel, UnopenedChannelFailsTheTransaction) {
    XCConnectionRS channel(3, 9600, 2, 8, 0);
    XCModBusTransaction read;
    read.BuildReadRequest(1, 0, 12, 3);
    channel.Transact(read, true);
    EXPECT_EQ(read.GetState(), TransactionState::Failed);
}

TEST(SerialChannel, Rs485ModeOnAPortWithoutItFailsOpenAndSaysSo) {
    PtyPair pty;
    XCConnectionRS channel(pty.slavePath, 9600, 2, 8, 0);
    channel.SetAdapter({.rs485 = true, .echo = false});
    EXPECT_FALSE(channel.Open());
    EXPECT_FALSE(channel.IsOpen());
    EXPECT_EQ(channel.LastError(),
              pty.slavePath + ": the port's driver has no RS-485 mode (TIOCSRS485)");
    // Nothing of the port is held: another channel opens it at once.
    XCConnectionRS plain(pty.slavePath, 9600, 2, 8, 0);
    EXPECT_TRUE(plain.Open()) << plain.LastError();
}

// An adapter that hears its own sending, on a pty whose device side scripts the echo. The reads
// below were checked against frames whose CRCs a bitwise loop in python3 computed.
const char* const kReadRequest = "01 03 00 00 00 0C 45 CF";
const char* const kReadReply =
    "01 03 18 03 14 25 36 47 58 69 7A 8B 9C AD BE CF E0 F1 02 13 24 35 46 57 68 79 8A FC 9A";

struct EchoCase {
    const char* name;
    // What the device side writes after reading the request, 5 ms apart; "ECHO" stands for the
    // request as it was read.
    std::vector<std::string> pieces;
    TransactionState state;
    const char* failure;  // DescribeFailure of LastFailure
    double minMs;
    double maxMs;
};

class SerialEcho : public testing::TestWithParam<EchoCase> {};

constexpr int kEchoWaitMs = 300;

TEST_P(SerialEcho, IsReadBackBeforeTheReplyIsJudged) {
    const EchoCase& row = GetParam();
    PtyPair pty;
    XCConnectionRS channel(pty.slavePath, 9600, 2, 8, 0);
    channel.SetAdapter({.rs485 = false, .echo = true});
    channel.SetTiming({kEchoWaitMs, 0});
    ASSERT_TRUE(channel.Open()) << channel.LastError();
    XCModBusTransaction read;
    read.BuildReadRequest(1, 0, 12, 3);
    const auto start = Clock::now();
    {
        std::jthread device([&] {
            const std::string request = ToHex(ReadFor(pty.master, 8, 2000));
            for (std::string piece : row.pieces) {
                if (const auto at = piece.find("ECHO"); at != std::string::npos) {
                    piece.replace(at, 4, request);
                }
                WriteAll(pty.master, HexBytes(piece));
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        channel.Transact(read, true);
    }
    const double elapsed = MsSince(start);
    EXPECT_EQ(read.GetState(), row.state);
    EXPECT_EQ(DescribeFailure(channel.LastFailure()), row.failure);
    EXPECT_GE(elapsed, row.minMs);
    EXPECT_LT(elapsed, row.maxMs);
    if (row.state == TransactionState::Done) {
        EXPECT_EQ(read.GetRegisterValue(11), 0x798A);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Adapters, SerialEcho,
    testing::Values(
        EchoCase{"EchoThenReply", {"ECHO", kReadReply}, TransactionState::Done, "", 0, 250},
        EchoCase{"EchoAndReplyInOneWrite",
                 {std::string("ECHO ") + kReadReply},
                 TransactionState::Done,
                 "",
                 0,
                 250},
        EchoCase{"EchoByteByByte",
                 {"01", "03", "00", "00", "00", "0C", "45", "CF", kReadReply},
                 TransactionState::Done,
                 "",
                 35,
                 250},
        EchoCase{"EchoThenException",
                 {"ECHO", "01 83 02 C0 F1"},
                 TransactionState::Exception,
                 "exception 2 (ILLEGAL DATA ADDRESS)",
                 0,
                 250},
        // An adapter that does not echo: the reply is taken for the echo and found wrong at
        // once, or nothing comes at all.
        EchoCase{"NoEchoButReply",
                 {kReadReply},
                 TransactionState::Failed,
                 "echo of the request differs at byte 3",
                 0,
                 250},
        EchoCase{"NoEchoNoReply",
                 {},
                 TransactionState::TimedOut,
                 "no echo of the request within 300 ms",
                 kEchoWaitMs,
                 kEchoWaitMs + 250},
        EchoCase{"EchoCutShort",
                 {"01 03 00"},
                 TransactionState::TimedOut,
                 "no echo of the request within 300 ms (3 bytes came)",
                 kEchoWaitMs,
                 kEchoWaitMs + 250},
        EchoCase{"GarbledEcho",
                 {"01 03 00 00 01 0C 45 CF", kReadReply},
                 TransactionState::Failed,
                 "echo of the request differs at byte 5",
                 0,
                 250},
        // The echo and the reply share one wait.
        EchoCase{"EchoThenSilence",
                 {"ECHO"},
                 TransactionState::TimedOut,
                 "no answer within 300 ms",
                 kEchoWaitMs,
                 kEchoWaitMs + 250}),
    CaseName());

TEST(SerialEcho, IsTappedAsAnEchoAndTheReplyAsTheReply) {
    PtyPair pty;
    XCConnectionRS channel(pty.slavePath, 9600, 2, 8, 0);
    channel.SetAdapter({.rs485 = false, .echo = true});
    auto tap = std::make_shared<FrameTap>();
    channel.SetFrameTap(tap, "serial " + pty.slavePath);
    ASSERT_TRUE(channel.Open()) << channel.LastError();
    XCModBusTransaction read;
    read.BuildReadRequest(1, 0, 12, 3);
    {
        std::jthread device([&] {
            const Bytes request = ReadFor(pty.master, 8, 2000);
            Bytes answer = request;
            const Bytes reply = HexBytes(kReadReply);
            answer.insert(answer.end(), reply.begin(), reply.end());
            WriteAll(pty.master, answer);
        });
        channel.Transact(read, true);
    }
    ASSERT_EQ(read.GetState(), TransactionState::Done);
    std::vector<TappedFrame> frames;
    ASSERT_EQ(tap->Take(frames), 3u);
    TappedFrameReader reader;
    EXPECT_EQ(reader.Decode(frames[0]),
              "station 1: read holding registers (3) from 0, count 12; CRC good");
    EXPECT_TRUE(frames[1].echo);
    EXPECT_EQ(reader.Decode(frames[1]), "echo of the request");
    EXPECT_EQ(ToHex(frames[2].Bytes().data(), static_cast<int>(frames[2].length)), kReadReply);
}

TEST(SerialEcho, RawExchangeStoresTheReplyWithoutTheEcho) {
    PtyPair pty;
    XCConnectionRS channel(pty.slavePath, 9600, 2, 8, 0);
    channel.SetAdapter({.rs485 = false, .echo = true});
    ASSERT_TRUE(channel.Open()) << channel.LastError();
    const Bytes question = HexBytes("AA 55 0D 0A");
    std::uint8_t answer[32] = {};
    XCRawRequest request;
    request.sendData = question.data();
    request.sendLength = static_cast<int>(question.size());
    request.receiveData = answer;
    request.receiveCapacity = sizeof answer;
    request.receivedLength = -1;
    request.responseTimeout = 500;
    request.state = static_cast<int>(TransactionState::Pending);
    {
        std::jthread device([&] {
            const Bytes heard = ReadFor(pty.master, question.size(), 2000);
            WriteAll(pty.master, heard);
            WriteAll(pty.master, HexBytes("01 02 03"));
        });
        channel.RawExchange(request);
    }
    EXPECT_EQ(request.state, static_cast<int>(TransactionState::Done));
    EXPECT_EQ(ToHex(answer, request.receivedLength), "01 02 03");
}

}  // namespace
