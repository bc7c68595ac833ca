// zelctl --log: one JSON line per frame, written as the run goes, with the text the traffic
// monitor shows.
#include "zelctl_log.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "support/scripted_links.h"
#include "support/sim_fixture.h"

namespace {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

std::vector<std::string> Lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

TappedFrame Frame(TraceDirection direction, const std::string& hex, ConnectionType link,
                  const std::string& name, std::chrono::steady_clock::time_point time) {
    TappedFrame frame;
    const Bytes bytes = HexBytes(hex);
    std::copy(bytes.begin(), bytes.end(), frame.bytes.begin());
    frame.length = bytes.size();
    frame.direction = direction;
    frame.link = link;
    std::copy(name.begin(), name.end(), frame.linkName.begin());
    frame.time = time;
    return frame;
}

TEST(FrameLogLine, HoldsTimeDirectionLinkHexAndText) {
    const auto start = std::chrono::steady_clock::now();
    const TappedFrame frame = Frame(TraceDirection::Sent, "01 03 00 00 00 0C 45 CF",
                                    ConnectionType::Serial, "serial COM3", start + 1500250us);
    EXPECT_EQ(FrameLogLine(frame, "the text", start),
              R"({"t":1.50025,"dir":"tx","link":"serial COM3","hex":"01 03 00 00 00 0C 45 CF",)"
              R"("decoded":"the text"})"
              "\n");
    const TappedFrame reply = Frame(TraceDirection::Received, "01 83 02 C0 F1", ConnectionType::Tcp,
                                    "rtu-tcp \"gw\":502", start + 2ms);
    const Json line = Json::parse(FrameLogLine(reply, "a \"quoted\" text", start));
    EXPECT_EQ(line["dir"], "rx");
    EXPECT_EQ(line["link"], "rtu-tcp \"gw\":502");
    EXPECT_EQ(line["decoded"], "a \"quoted\" text");
    EXPECT_DOUBLE_EQ(line["t"].get<double>(), 0.002);
}

class FrameLogFile : public testing::Test {
protected:
    TempFolder folder;
    const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};

TEST_F(FrameLogFile, WritesEachFrameAsItComesAndEmptiesAnOldLog) {
    const std::string path = folder / "frames.jsonl";
    WriteFile(path, "an older run\n");
    FrameLog log;
    ASSERT_EQ(log.Open(path, start), "");
    EXPECT_EQ(ReadFile(path), "");
    ASSERT_NE(log.Tap(), nullptr);
    log.Tap()->Put(Frame(TraceDirection::Sent, "01 03 00 00 00 0C 45 CF", ConnectionType::Serial,
                         "serial COM3", start));
    // The line is in the file while the log is still open: a crash would not take it.
    std::vector<std::string> lines;
    for (const auto until = Clock::now() + 2s; lines.empty() && Clock::now() < until;) {
        std::this_thread::sleep_for(5ms);
        lines = Lines(path);
    }
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(Json::parse(lines[0])["decoded"],
              "station 1: read holding registers (3) from 0, count 12; CRC good");
    // Put from a channel's thread just before the end: still written.
    std::jthread([&] {
        log.Tap()->Put(Frame(TraceDirection::Received, "01 83 02 C0 F1", ConnectionType::Serial,
                             "serial COM3", start + 1ms));
    }).join();
    log.Close();
    lines = Lines(path);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(Json::parse(lines[1])["decoded"],
              "station 1: read holding registers (3) exception 2 (ILLEGAL DATA ADDRESS); CRC good");
    EXPECT_EQ(log.Tap(), nullptr);
}

TEST_F(FrameLogFile, RefusesWhatIsNoRegularFileWithoutWaitingOnIt) {
    const std::string fifo = folder / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    FrameLog log;
    const auto before = Clock::now();
    EXPECT_EQ(log.Open(fifo, start), "not a regular file");
    EXPECT_EQ(log.Open(folder.Path(), start), "not a regular file");
    EXPECT_LT(MsSince(before), 1000.0);
    EXPECT_EQ(log.Open(folder / "no-folder/frames.jsonl", start),
              "cannot be written: no such file or directory");
    EXPECT_EQ(log.Tap(), nullptr);
}

// ---- zelctl --log against the simulated meter ----

class LogOverLink : public testing::TestWithParam<const char*> {};

TEST_P(LogOverLink, HoldsEveryFrameOfAReadWithTheMonitorsText) {
    SimulatedDevice sim;
    ASSERT_TRUE(sim.Start("three"));
    const std::string path = sim.Folder() + "/frames.jsonl";
    const ProgramResult read = sim.Zelctl("read", GetParam(), {"--log", path, "--trace"});
    ASSERT_EQ(read.exitCode, 0) << read.err;
    // --trace works beside the log.
    EXPECT_NE(read.err.find(" ms send "), std::string::npos) << read.err;

    const std::string link = GetParam();
    const std::string where = sim.Link(link)[1];
    const std::string label = link == "serial"       ? "serial " + where
                              : link == "modbus-tcp" ? "modbus-tcp " + where
                                                     : "rtu-" + link + " " + where;
    const ConnectionType type = link == "serial" ? ConnectionType::Serial
                                : link == "tcp"  ? ConnectionType::Tcp
                                : link == "udp"  ? ConnectionType::Udp
                                                 : ConnectionType::ModbusTcp;
    const std::vector<std::string> lines = Lines(path);
    ASSERT_EQ(lines.size(), 18u) << "nine requests and their replies";
    TappedFrameReader monitor;
    double lastT = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i]);
        const Json line = Json::parse(lines[i]);
        std::vector<std::string> keys;
        for (const auto& item : line.items()) {
            keys.push_back(item.key());
        }
        EXPECT_EQ(keys, (std::vector<std::string>{"t", "dir", "link", "hex", "decoded"}));
        EXPECT_EQ(line["dir"], i % 2 == 0 ? "tx" : "rx");
        EXPECT_EQ(line["link"], label);
        const double t = line["t"].get<double>();
        EXPECT_GE(t, lastT);
        EXPECT_LT(t, read.seconds);
        lastT = t;
        // The text the traffic monitor shows for the same frame.
        const TappedFrame frame =
            Frame(i % 2 == 0 ? TraceDirection::Sent : TraceDirection::Received,
                  line["hex"].get<std::string>(), type, label, {});
        EXPECT_EQ(line["decoded"], monitor.Decode(frame));
        EXPECT_EQ(line["decoded"].get<std::string>().find("incomplete"), std::string::npos);
    }
    const std::string first = Json::parse(lines[0])["hex"];
    EXPECT_EQ(first, link == "modbus-tcp" ? "00 01 00 00 00 06 01 03 00 00 00 0C"
                                          : "01 03 00 00 00 0C 45 CF");
    EXPECT_EQ(sim.Stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(Links, LogOverLink, testing::Values("modbus-tcp", "tcp", "udp", "serial"),
                         [](const auto& row) {
                             std::string name = row.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// After apply has moved the meter to another station, the channel that follows it logs on.
TEST(ZelctlLog, FollowsTheMeterThroughApply) {
    SimulatedDevice sim;
    ASSERT_TRUE(sim.Start("three", {"--station", "3"}));
    const ProgramResult save = sim.Zelctl("save", "udp", {"--station", "3"});
    ASSERT_EQ(save.exitCode, 0) << save.err;
    Json profile = Json::parse(save.out);
    profile["rs485"]["stationNumber"] = 4;
    const std::string file = sim.Folder() + "/profile.json";
    std::ofstream(file) << profile.dump();
    const std::string path = sim.Folder() + "/frames.jsonl";
    std::vector<std::string> args = {"apply", file};
    for (const std::string& arg : sim.Link("udp")) {
        args.push_back(arg);
    }
    for (const char* arg : {"--station", "3", "--verify", "--log", path.c_str()}) {
        args.push_back(arg);
    }
    const ProgramResult apply = sim.Zelctl(args);
    ASSERT_EQ(apply.exitCode, 0) << apply.err;
    const std::vector<std::string> lines = Lines(path);
    ASSERT_EQ(lines.size(), 2u * (9 + 1 + 9));
    EXPECT_EQ(Json::parse(lines.back())["decoded"].get<std::string>().rfind("station 4: ", 0), 0u)
        << lines.back();
}

// scan makes a channel per port configuration; every probe of every one is logged.
TEST(ZelctlLog, HoldsEveryProbeOfAScan) {
    SimulatedDevice sim;
    ASSERT_TRUE(sim.Start("three", {"--station", "2"}));
    const std::string path = sim.Folder() + "/frames.jsonl";
    const ProgramResult scan = sim.Zelctl("scan", "udp", {"--stations", "1-3", "--log", path});
    ASSERT_EQ(scan.exitCode, 0) << scan.err;
    const std::vector<std::string> lines = Lines(path);
    // Three requests, one reply (station 2's).
    ASSERT_EQ(lines.size(), 4u);
    int replies = 0;
    for (int station = 1; station <= 3; ++station) {
        const std::string asked = "station " + std::to_string(station) + ": ";
        bool sent = false;
        for (const std::string& line : lines) {
            const Json record = Json::parse(line);
            const std::string decoded = record["decoded"];
            if (decoded.rfind(asked, 0) == 0) {
                sent = sent || record["dir"] == "tx";
                replies += record["dir"] == "rx" ? 1 : 0;
            }
        }
        EXPECT_TRUE(sent) << asked;
    }
    EXPECT_EQ(replies, 1);
}

TEST(ZelctlLog, UnwritableLogEndsTheRunWith73) {
    SimulatedDevice sim;
    ASSERT_TRUE(sim.Start("three"));
    const ProgramResult read = sim.Zelctl("read", "tcp", {"--log", sim.Folder()});
    EXPECT_EQ(read.exitCode, 73);
    EXPECT_EQ(read.err, "zelctl: cannot write the log " + sim.Folder() + ": not a regular file\n");
    EXPECT_TRUE(read.out.empty());
}

}  // namespace
