// zelctl against zel-sim over every link: reads, writes, faults and the exit statuses.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "support/scripted_links.h"
#include "support/sim_fixture.h"
#include "support/witness_listener.h"

namespace {

using Json = nlohmann::json;

// A device that stays silent costs 40 ms of send delay plus 750 + 1000 ms of waiting.
constexpr double kSilentRequestSeconds = 1.79;
constexpr double kSlackSeconds = 1.5;

std::string Name(const std::string& text) {
    std::string name;
    for (char c : text) {
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    }
    return name;
}

class ReadOverLink : public ::testing::TestWithParam<const char*> {};

TEST_P(ReadOverLink, ReadsTheWholeThreeLineDevice) {
    SimulatedDevice sim;
    ASSERT_TRUE(sim.Start("three"));
    const ProgramResult read = sim.Zelctl("read", GetParam(), {"--json"});
    ASSERT_EQ(read.exitCode, 0) << read.err;
    const Json json = Json::parse(read.out);
    EXPECT_EQ(json["model"], 67368);
    EXPECT_EQ(json["modelName"], "ZEL Three");
    EXPECT_EQ(json["hwVersion"], "1.2");
    EXPECT_EQ(json["swVersion"], "10.5");
    EXPECT_EQ(json["stationNumber"], 1);
    EXPECT_EQ(json["portConfig"], 0);
    EXPECT_EQ(json["portConfigText"], "9600, 8, E, 1");
    EXPECT_EQ(json["workingModeText"], "L1, L2, L3");
    EXPECT_EQ(json["ratio"], Json::parse("[100, 100, 100]"));
    EXPECT_EQ(json["measure"], Json::parse("[1, 2, 3, 1]"));
    EXPECT_EQ(json["threshold"], Json::parse("[2305, 50, 400, 15]"));
    EXPECT_EQ(json["delay"], Json::parse("[10, 10, 10, 30]"));
    EXPECT_EQ(json["measureText"].size(), 4u);
    EXPECT_EQ(sim.Stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(Links, ReadOverLink,
                         ::testing::Values("modbus-tcp", "tcp", "udp", "serial", "com"),
                         [](const auto& row) { return Name(row.param); });

struct FaultCase {
    const char* name;
    const char* fault;
    const char* link;
    int exitCode;
    int silentRequests;  // requests left unanswered before zelctl gives up
};

class Fault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(Fault, EndsWithItsExitStatusInTime) {
    const FaultCase& row = GetParam();
    SimulatedDevice sim;
    ASSERT_TRUE(sim.Start("three", {"--fault", row.fault}));
    const ProgramResult read = sim.Zelctl("read", row.link, {"--json"});
    EXPECT_EQ(read.exitCode, row.exitCode) << read.err;
    if (row.exitCode == 0) {
        EXPECT_EQ(Json::parse(read.out)["delay"], Json::parse("[10, 10, 10, 30]"));
    } else {
        EXPECT_TRUE(read.out.empty()) << read.out;
        EXPECT_NE(read.err.find("station 1"), std::string::npos) << read.err;
    }
    EXPECT_GE(read.seconds, row.silentRequests * kSilentRequestSeconds);
    EXPECT_LE(read.seconds, row.silentRequests * kSilentRequestSeconds + kSlackSeconds);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, Fault,
    ::testing::Values(FaultCase{"SilentOverTcp", "silent", "tcp", 2, 1},
                      FaultCase{"SilentOverSerial", "silent", "serial", 2, 1},
                      FaultCase{"ExceptionOverModbusTcp", "exception:2", "modbus-tcp", 2, 0},
                      FaultCase{"ExceptionOverUdp", "exception:4", "udp", 2, 0},
                      FaultCase{"BadCrcOverTcp", "bad-crc", "tcp", 2, 0},
                      FaultCase{"WrongStationOverSerial", "wrong-station", "serial", 2, 0},
                      FaultCase{"WrongStationOverModbusTcp", "wrong-station", "modbus-tcp", 2, 0},
                      FaultCase{"SplitOverTcp", "split", "tcp", 0, 0},
                      FaultCase{"SplitOverUdp", "split", "udp", 0, 0},
                      FaultCase{"SplitOverModbusTcp", "split", "modbus-tcp", 0, 0},
                      FaultCase{"SplitOverSerial", "split", "serial", 0, 0},
                      FaultCase{"SilentAfterFourOverUdp", "silent-after:4", "udp", 2, 1}),
    [](const auto& row) { return std::string(row.param.name); });

// --timeout replaces the whole wait for a reply on every link: 750 + 1000 ms on the RTU links,
// 31 s on Modbus TCP.
class TimeoutOption : public ::testing::TestWithParam<const char*> {};

TEST_P(TimeoutOption, IsTheWholeWaitForTheReply) {
    SimulatedDevice sim;
    ASSERT_TRUE(sim.Start("three", {"--fault", "silent"}));
    const ProgramResult read = sim.Zelctl("read", GetParam(), {"--timeout", "400"});
    EXPECT_EQ(read.exitCode, 2) << read.err;
    EXPECT_NE(read.err.find("station 1"), std::string::npos) << read.err;
    EXPECT_GE(read.seconds, 0.4);
    EXPECT_LE(read.seconds, 0.4 + 0.04 + 0.5);
}

INSTANTIATE_TEST_SUITE_P(Links, TimeoutOption,
                         ::testing::Values("modbus-tcp", "tcp", "udp", "serial"),
                         [](const auto& row) { return Name(row.param); });

// Each request's send time after the end of the reply before it, from --trace ("12 ms send ...",
// "13 ms recv ...").
std::vector<int> GapsBeforeRequests(const std::string& trace) {
    std::vector<int> gaps;
    int lastReceived = -1;
    std::istringstream lines(trace);
    for (std::string line; std::getline(lines, line);) {
        const size_t ms = line.find(" ms ");
        if (ms == std::string::npos) {
            continue;
        }
        const int at = std::stoi(line.substr(0, ms));
        if (line.compare(ms, 9, " ms recv ") == 0) {
            lastReceived = at;
        } else if (line.compare(ms, 9, " ms send ") == 0 && lastReceived >= 0) {
            gaps.push_back(at - lastReceived);
        }
    }
    return gaps;
}

struct SilenceCase {
    const char* name;
    const char* link;
    const char* silence;  // --silence, or "" for none
    int atLeastMs;        // every gap
    int atMostMs;
};

class SilenceOption : public ::testing::TestWithParam<SilenceCase> {};

// --silence replaces the 40 ms before each request on the RTU links; Modbus TCP keeps none.
TEST_P(SilenceOption, IsKeptBeforeEveryRequest) {
    const SilenceCase& row = GetParam();
    SimulatedDevice sim;
    ASSERT_TRUE(sim.Start("three"));
    std::vector<std::string> rest = {"--trace"};
    if (*row.silence != '\0') {
        rest.insert(rest.end(), {"--silence", row.silence});
    }
    const ProgramResult read = sim.Zelctl("read", row.link, rest);
    ASSERT_EQ(read.exitCode, 0) << read.err;
    const std::vector<int> gaps = GapsBeforeRequests(read.err);
    ASSERT_EQ(gaps.size(), 8u) << read.err;
    for (const int gap : gaps) {
        EXPECT_GE(gap, row.atLeastMs) << read.err;
        EXPECT_LE(gap, row.atMostMs) << read.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Links, SilenceOption,
                         ::testing::Values(SilenceCase{"SerialDefault", "serial", "", 40, 140},
                                           SilenceCase{"Serial250", "serial", "250", 250, 350},
                                           SilenceCase{"SerialNone", "serial", "0", 0, 30},
                                           SilenceCase{"Tcp250", "tcp", "250", 250, 350},
                                           SilenceCase{"Udp250", "udp", "250", 250, 350},
                                           SilenceCase{"UdpNone", "udp", "0", 0, 30},
                                           SilenceCase{"ModbusTcpKeepsNone", "modbus-tcp", "250", 0,
                                                       30}),
                         [](const auto& row) { return std::string(row.param.name); });

// Disabled while the Modbus TCP channel resends the busy reply's bytes in place of the request
// after exception 6; enable once it keeps the request for the resend.
TEST(BusyDevice, OverModbusTcpIsAnsweredAfterTheResend) {
    SimulatedDevice sim;
    ASSERT_TRUE(sim.Start("three", {"--fault", "busy-once"}));
    const ProgramResult read = sim.Zelctl("read", "modbus-tcp", {"--json"});
    ASSERT_EQ(read.exitCode, 0) << read.err;
    EXPECT_EQ(Json::parse(read.out)["delay"], Json::parse("[10, 10, 10, 30]"));
}

struct UsageCase {
    const char* name;
    std::vector<std::string> args;  // "@" stands for the witness's HOST:PORT
    const char* named;              // what the message must name
};

class UsageError : public ::testing::TestWithParam<UsageCase> {};

TEST_P(UsageError, ExitsWith64NamingTheArgumentAndSendsNothing) {
    WitnessListener witness;
    ASSERT_TRUE(witness.Listening());
    TempFolder folder;
    std::vector<std::string> argv = {ProgramPath("zelctl")};
    for (const auto& arg : GetParam().args) {
        argv.push_back(arg == "@" ? witness.Endpoint() : arg);
    }
    const ProgramResult run = RunProgram(argv, {"XDG_CONFIG_HOME=" + folder.Path()});
    EXPECT_EQ(run.exitCode, 64);
    const std::string first = run.err.substr(0, run.err.find('\n'));
    EXPECT_NE(first.find(GetParam().named), std::string::npos) << run.err;
    EXPECT_TRUE(run.out.empty());
    EXPECT_FALSE(witness.Contacted());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UsageError,
    ::testing::Values(
        UsageCase{"NoPort", {"read", "--tcp", "127.0.0.1"}, "--tcp"},
        UsageCase{"PortZero", {"read", "--modbus-tcp", "127.0.0.1:0"}, "--modbus-tcp"},
        UsageCase{"PortAbove65535", {"read", "--udp", "127.0.0.1:65536"}, "--udp"},
        UsageCase{"NoHost", {"read", "--tcp", ":502"}, "--tcp"},
        UsageCase{"StationZero", {"read", "--tcp", "@", "--station", "0"}, "--station"},
        UsageCase{"Station256", {"read", "--tcp", "@", "--station", "256"}, "--station"},
        UsageCase{"StationNotANumber", {"read", "--tcp", "@", "--station", "7a"}, "--station"},
        UsageCase{"StationMissingValue", {"read", "--tcp", "@", "--station"}, "--station"},
        UsageCase{"ConfigSix", {"read", "--serial", "COM1", "--config", "6"}, "--config"},
        UsageCase{"ComPortZero", {"read", "--serial", "COM0"}, "--serial"},
        UsageCase{"TwoLinks", {"read", "--tcp", "@", "--udp", "127.0.0.1:9"}, "--udp"},
        UsageCase{"UnknownFlag", {"read", "--tcp", "@", "--verbose"}, "--verbose"},
        UsageCase{"UnknownCommand", {"reboot", "--tcp", "@"}, "reboot"},
        UsageCase{"NewStationMissing",
                  {"write-rs485", "--tcp", "@", "--new-config", "1"},
                  "--new-station"},
        UsageCase{"NewConfigSix",
                  {"write-rs485", "--tcp", "@", "--new-station", "2", "--new-config", "6"},
                  "--new-config"},
        UsageCase{"TwoRatios", {"write-electrical", "--tcp", "@", "--ratios", "1,2"}, "--ratios"},
        UsageCase{"ThresholdAbove32Bits",
                  {"write-electrical", "--tcp", "@", "--thresholds", "1,2,3,4294967296"},
                  "--thresholds"},
        // Measure codes run 1 to 17 on the lines and 1 to 13 on the total.
        UsageCase{"MeasureZeroOnL1",
                  {"write-electrical", "--tcp", "@", "--measures", "0,1,1,1"},
                  "--measures"},
        UsageCase{"MeasureBeyondTheLineList",
                  {"write-electrical", "--tcp", "@", "--measures", "1,18,1,1"},
                  "--measures"},
        UsageCase{"MeasureBeyondTheTotalList",
                  {"write-electrical", "--tcp", "@", "--measures", "1,1,17,14"},
                  "--measures"},
        UsageCase{"DelayAbove16Bits",
                  {"write-electrical", "--tcp", "@", "--delays", "1,2,3,65536"},
                  "--delays"},
        UsageCase{"MissingJsonFile",
                  {"write-electrical", "--tcp", "@", "--from-json", "/nonexistent.json"},
                  "--from-json"},
        UsageCase{"NothingToWrite", {"write-electrical", "--tcp", "@"}, "write-electrical"},
        // The RS-485 adapter's options belong to a serial link.
        UsageCase{"Rs485OverTcp", {"read", "--tcp", "@", "--rs485"}, "--rs485"},
        UsageCase{"EchoOverModbusTcp", {"save", "--modbus-tcp", "@", "--echo"}, "--echo"},
        UsageCase{"LogWithoutFile", {"read", "--tcp", "@", "--log"}, "--log"},
        UsageCase{"LogEmptyName", {"read", "--tcp", "@", "--log", ""}, "--log"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(LinkFailure, ClosedPortAndMissingDeviceExitWith1) {
    TempFolder folder;
    int closedPort = 0;
    {
        WitnessListener gone;  // a port that was free a moment ago and is closed again
        closedPort = std::stoi(gone.Endpoint().substr(10));
    }
    const std::vector<std::vector<std::string>> links = {
        {"--tcp", "127.0.0.1:" + std::to_string(closedPort)},
        {"--modbus-tcp", "127.0.0.1:" + std::to_string(closedPort)},
        {"--serial", folder.Path() + "/no-such-port"},
    };
    for (const auto& link : links) {
        std::vector<std::string> argv = {ProgramPath("zelctl"), "read"};
        argv.insert(argv.end(), link.begin(), link.end());
        const ProgramResult run = RunProgram(argv, {"XDG_CONFIG_HOME=" + folder.Path()});
        EXPECT_EQ(run.exitCode, 1) << link[0] << ": " << run.err;
        EXPECT_NE(run.err.find("cannot open"), std::string::npos) << run.err;
    }
}

TEST(Rs485Write, NewStationAndLineSettingsHoldAcrossARestart) {
    TempFolder state;
    const std::string stateFile = state.Path() + "/device.state";
    {
        SimulatedDevice sim;
        ASSERT_TRUE(sim.Start("three", {"--state", stateFile}));
        const ProgramResult write =
            sim.Zelctl("write-rs485", "tcp", {"--new-station", "12", "--new-config", "3"});
        ASSERT_EQ(write.exitCode, 0) << write.err;
        const ProgramResult read = sim.Zelctl("read", "modbus-tcp", {"--station", "12", "--json"});
        ASSERT_EQ(read.exitCode, 0) << read.err;
        EXPECT_EQ(Json::parse(read.out)["stationNumber"], 12);
        EXPECT_EQ(Json::parse(read.out)["portConfig"], 3);
        EXPECT_EQ(sim.Stop(), 0);
    }
    SimulatedDevice restarted;
    ASSERT_TRUE(restarted.Start("three", {"--state", stateFile}));
    // 19200 bit/s with two stop bits now: the old line settings reach nobody.
    EXPECT_EQ(restarted.Zelctl("read", "serial", {"--station", "12"}).exitCode, 2);
    const ProgramResult read =
        restarted.Zelctl("read", "serial", {"--station", "12", "--config", "3", "--json"});
    ASSERT_EQ(read.exitCode, 0) << read.err;
    EXPECT_EQ(Json::parse(read.out)["stationNumber"], 12);
}

TEST(ElectricalWrite, ChangesRoundTripThroughTheJsonOfRead) {
    SimulatedDevice sim;
    ASSERT_TRUE(sim.Start("three"));
    const ProgramResult original = sim.Zelctl("read", "udp", {"--json"});
    ASSERT_EQ(original.exitCode, 0) << original.err;
    const std::string saved = sim.Folder() + "/saved.json";
    std::ofstream(saved) << original.out;

    const ProgramResult same = sim.Zelctl("write-electrical", "udp", {"--from-json", saved});
    EXPECT_EQ(same.exitCode, 0) << same.err;
    EXPECT_NE(same.out.find("nothing to write"), std::string::npos) << same.out;

    const ProgramResult change =
        sim.Zelctl("write-electrical", "tcp",
                   {"--mode", "2", "--ratios", "5,6,7", "--measures", "4,5,6,13", "--thresholds",
                    "70000,1,2,4294967295", "--delays", "639,739,839,939"});
    ASSERT_EQ(change.exitCode, 0) << change.err;
    const Json changed = Json::parse(sim.Zelctl("read", "modbus-tcp", {"--json"}).out);
    EXPECT_EQ(changed["workingMode"], 2);
    EXPECT_EQ(changed["ratio"], Json::parse("[5, 6, 7]"));
    EXPECT_EQ(changed["measure"], Json::parse("[4, 5, 6, 13]"));
    EXPECT_EQ(changed["threshold"], Json::parse("[70000, 1, 2, 4294967295]"));
    EXPECT_EQ(changed["delay"], Json::parse("[639, 739, 839, 939]"));

    const ProgramResult restore = sim.Zelctl("write-electrical", "serial", {"--from-json", saved});
    ASSERT_EQ(restore.exitCode, 0) << restore.err;
    EXPECT_EQ(sim.Zelctl("read", "udp", {"--json"}).out, original.out);
}

TEST(OneLineModel, ReadsTheL1RatioAloneAndWritesOnlyIt) {
    SimulatedDevice sim;
    ASSERT_TRUE(sim.Start("one", {"--station", "9"}));
    const ProgramResult read = sim.Zelctl("read", "tcp", {"--station", "9", "--json"});
    ASSERT_EQ(read.exitCode, 0) << read.err;
    const Json json = Json::parse(read.out);
    EXPECT_EQ(json["modelName"], "ZEL One");
    EXPECT_EQ(json["model"], 67367);
    EXPECT_EQ(json["ratio"], Json::parse("[100]"));
    EXPECT_FALSE(json.contains("workingMode"));
    EXPECT_FALSE(json.contains("delay"));

    EXPECT_EQ(sim.Zelctl("write-electrical", "udp", {"--station", "9", "--ratios", "250"}).exitCode,
              0);
    EXPECT_EQ(Json::parse(sim.Zelctl("read", "serial", {"--station", "9", "--json"}).out)["ratio"],
              Json::parse("[250]"));
    EXPECT_EQ(sim.Zelctl("write-electrical", "udp", {"--station", "9", "--mode", "1"}).exitCode,
              64);
}

TEST(Trace, ShowsEveryFrameWithTimeAndDirection) {
    SimulatedDevice sim;
    ASSERT_TRUE(sim.Start("three"));
    const ProgramResult read = sim.Zelctl("read", "tcp", {"--trace"});
    ASSERT_EQ(read.exitCode, 0) << read.err;
    // The first request is the identification read; its bytes are fixed.
    EXPECT_NE(read.err.find("send 01 03 00 00 00 0C 45 CF\n"), std::string::npos) << read.err;
    size_t sends = 0;
    size_t receives = 0;
    for (size_t at = 0; (at = read.err.find(" ms send ", at)) != std::string::npos; ++at) {
        ++sends;
    }
    for (size_t at = 0; (at = read.err.find(" ms recv ", at)) != std::string::npos; ++at) {
        ++receives;
    }
    EXPECT_EQ(sends, 9u);
    EXPECT_GE(receives, 9u);
}

}  // namespace

namespace {

// Without a LINK, zelctl takes the connection saved in default.xcfg beside itself.
TEST(SavedConnection, NoLinkUsesTheSettingsFileBesideTheProgram) {
    SimulatedDevice sim;
    ASSERT_TRUE(sim.Start("three", {"--station", "4"}));
    const std::string endpoint = sim.Link("modbus-tcp")[1];
    const std::string copy = sim.Folder() + "/zelctl";
    std::filesystem::copy_file(ProgramPath("zelctl"), copy);
    const std::string settings = sim.Folder() + "/default.xcfg";

    ProgramResult none = RunProgram({copy, "read"}, {"XDG_CONFIG_HOME=" + sim.Folder()});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_NE(none.err.find("default.xcfg"), std::string::npos) << none.err;

    std::ofstream(settings) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><config>"
                               "<comType>3</comType><stNum>4</stNum><ipAddress>127.0.0.1"
                               "</ipAddress><ipSocket>"
                            << endpoint.substr(endpoint.find(':') + 1) << "</ipSocket></config>";
    const ProgramResult read =
        RunProgram({copy, "read", "--json"}, {"XDG_CONFIG_HOME=" + sim.Folder()});
    ASSERT_EQ(read.exitCode, 0) << read.err;
    EXPECT_EQ(Json::parse(read.out)["stationNumber"], 4);
}

}  // namespace

namespace {

// save, then apply with `edit`; returns the profile's file. The meter is reached over `link`.
std::string SavedProfile(const SimulatedDevice& sim, const std::string& link,
                         const std::function<void(Json&)>& edit,
                         const std::vector<std::string>& rest = {}) {
    const ProgramResult save = sim.Zelctl("save", link, rest);
    EXPECT_EQ(save.exitCode, 0) << save.err;
    Json profile = Json::parse(save.out);
    edit(profile);
    const std::string file = sim.Folder() + "/profile.json";
    std::ofstream(file) << profile.dump(2);
    return file;
}

std::vector<std::string> Args(const SimulatedDevice& sim, std::vector<std::string> args,
                              const std::string& link, const std::vector<std::string>& rest) {
    const auto linkArgs = sim.Link(link);
    args.insert(args.end(), linkArgs.begin(), linkArgs.end());
    args.insert(args.end(), rest.begin(), rest.end());
    return args;
}

class Rs485Apply : public ::testing::TestWithParam<const char*> {};

// The RS-485 settings go last; the read-back then reaches the meter at its new station and, on
// the serial line, at its new line settings (the simulated meter on its pty answers only there).
TEST_P(Rs485Apply, FollowsTheMeterToItsNewAddress) {
    const std::string link = GetParam();
    SimulatedDevice sim;
    ASSERT_TRUE(sim.Start("three"));
    const std::string file = SavedProfile(sim, link, [](Json& profile) {
        profile["rs485"] = Json::parse(R"({"stationNumber": 12, "portConfig": 3})");
        profile["electrical"]["threshold"][0] = 2400;
    });
    const ProgramResult apply =
        sim.Zelctl(Args(sim, {"apply", file}, link, {"--verify", "--json"}));
    ASSERT_EQ(apply.exitCode, 0) << apply.err;
    const Json report = Json::parse(apply.out);
    EXPECT_EQ(report["written"], true);
    EXPECT_EQ(report["verified"], true);
    EXPECT_EQ(report["differences"],
              Json::parse(R"json([{"field": "threshold[0]", "from": "230.5", "to": "240.0"},
                              {"field": "rs485.stationNumber", "from": "1", "to": "12"},
                              {"field": "rs485.portConfig", "from": "0 (9600, 8, E, 1)",
                               "to": "3 (19200, 8, N, 2)"
}])json"));

    const std::vector<std::string> there = {"--station", "12", "--config", "3"};
    const ProgramResult again = sim.Zelctl(Args(sim, {"apply", file}, "serial", there));
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_NE(again.out.find("nothing to apply"), std::string::npos) << again.out;
    const Json read = Json::parse(sim.Zelctl("read", "tcp", {"--station", "12", "--json"}).out);
    EXPECT_EQ(read["threshold"][0], 2400);
    EXPECT_EQ(sim.Stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(Links, Rs485Apply, ::testing::Values("serial", "tcp"),
                         [](const auto& row) { return Name(row.param); });

// A station change alone: the read, one RS-485 write at the old station, then the read-back at
// the new one.
TEST(Apply, StationChangeSendsOneWriteAndReadsBackAtTheNewStation) {
    SimulatedDevice sim;
    ASSERT_TRUE(sim.Start("three", {"--station", "3"}));
    const std::string file =
        SavedProfile(sim, "udp", [](Json& profile) { profile["rs485"]["stationNumber"] = 4; },
                     {"--station", "3"});
    const ProgramResult apply =
        sim.Zelctl(Args(sim, {"apply", file}, "udp", {"--station", "3", "--verify", "--trace"}));
    ASSERT_EQ(apply.exitCode, 0) << apply.err;
    EXPECT_EQ(apply.out,
              "rs485.stationNumber: 3 -> 4\n"
              "applied: the meter answers at station 4 with port configuration 0 (9600, 8, E, 1); "
              "read back and verified\n");
    std::vector<std::string> sent;
    for (size_t at = 0; (at = apply.err.find(" ms send ", at)) != std::string::npos; ++at) {
        sent.push_back(apply.err.substr(at + 9, apply.err.find('\n', at) - at - 9));
    }
    ASSERT_EQ(sent.size(), 9u + 1u + 9u) << apply.err;
    EXPECT_EQ(sent[9].substr(0, 20), "03 10 00 00 00 02 04") << "registers 0 and 1 at station 3";
    for (size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(sent[i].substr(0, 2), i < 10 ? "03" : "04") << "request " << i;
    }
}

TEST(Apply, OneLineMeterSavesAndAppliesItsRatio) {
    SimulatedDevice sim;
    ASSERT_TRUE(sim.Start("one", {"--station", "9"}));
    const std::string file =
        SavedProfile(sim, "tcp",
                     [](Json& profile) {
                         EXPECT_EQ(profile["electrical"], Json::parse(R"({"ratio": [100]})"));
                         EXPECT_EQ(profile["modelName"], "ZEL One");
                         profile["electrical"]["ratio"][0] = 250;
                     },
                     {"--station", "9"});
    const ProgramResult apply =
        sim.Zelctl(Args(sim, {"apply", file}, "modbus-tcp", {"--station", "9", "--verify"}));
    ASSERT_EQ(apply.exitCode, 0) << apply.err;
    EXPECT_EQ(apply.out.substr(0, apply.out.find('\n')), "ratio[0]: 100 -> 250");
    EXPECT_EQ(Json::parse(sim.Zelctl("read", "udp", {"--station", "9", "--json"}).out)["ratio"],
              Json::parse("[250]"));
}

TEST(Save, WritesTheFileWholeOrExitsWith73) {
    SimulatedDevice sim;
    ASSERT_TRUE(sim.Start("three"));
    const std::string file = sim.Folder() + "/meter.json";
    const ProgramResult save = sim.Zelctl("save", "modbus-tcp", {"-o", file});
    ASSERT_EQ(save.exitCode, 0) << save.err;
    std::ifstream in(file);
    const Json saved = Json::parse(in);
    EXPECT_EQ(saved, Json::parse(sim.Zelctl("save", "udp").out));
    EXPECT_EQ(saved["format"], "zel-profile");

    const ProgramResult missing =
        sim.Zelctl("save", "modbus-tcp", {"-o", sim.Folder() + "/no/such/folder/meter.json"});
    EXPECT_EQ(missing.exitCode, 73) << missing.err;
    EXPECT_NE(missing.err.find("folder does not exist"), std::string::npos) << missing.err;
    EXPECT_TRUE(missing.out.empty()) << missing.out;
}

// Without a LINK the saved connection is followed, and keeps the meter's new station, as the
// window keeps it after its RS-485 dialog.
TEST(Apply, WithoutALinkTheSavedConnectionFollowsTheMeter) {
    SimulatedDevice sim;
    ASSERT_TRUE(sim.Start("three", {"--station", "4"}));
    const std::string endpoint = sim.Link("modbus-tcp")[1];
    const std::string copy = sim.Folder() + "/zelctl";
    std::filesystem::copy_file(ProgramPath("zelctl"), copy);
    std::ofstream(sim.Folder() + "/default.xcfg")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><config><comType>3</comType><stNum>4"
           "</stNum><ipAddress>127.0.0.1</ipAddress><ipSocket>"
        << endpoint.substr(endpoint.find(':') + 1) << "</ipSocket></config>";
    const std::vector<std::string> environment = {"XDG_CONFIG_HOME=" + sim.Folder()};

    const ProgramResult save = RunProgram({copy, "save"}, environment);
    ASSERT_EQ(save.exitCode, 0) << save.err;
    Json profile = Json::parse(save.out);
    profile["rs485"]["stationNumber"] = 20;
    const std::string file = sim.Folder() + "/profile.json";
    std::ofstream(file) << profile.dump();

    const ProgramResult apply = RunProgram({copy, "apply", file, "--verify"}, environment);
    ASSERT_EQ(apply.exitCode, 0) << apply.err;
    EXPECT_NE(apply.err.find("default.xcfg now holds station 20"), std::string::npos) << apply.err;
    const ProgramResult read = RunProgram({copy, "read", "--json"}, environment);
    ASSERT_EQ(read.exitCode, 0) << read.err;
    EXPECT_EQ(Json::parse(read.out)["stationNumber"], 20);
}

}  // namespace

namespace {

// The serial link's adapter options, against zel-sim's pty, which neither echoes nor has an
// RS-485 mode, and against an echoing adapter in front of it.

TEST(SerialAdapter, EchoAskedOfAMeterThatDoesNotEchoFailsAtOnce) {
    SimulatedDevice sim;
    ASSERT_TRUE(sim.Start("three"));
    const std::string log = sim.Folder() + "/frames.jsonl";
    const ProgramResult read = sim.Zelctl("read", "serial", {"--echo", "--log", log});
    EXPECT_EQ(read.exitCode, 2) << read.err;
    EXPECT_NE(read.err.find("no correct reply from station 1"), std::string::npos) << read.err;
    // The reply taken for the echo differs at its third byte: no wait for a time-out.
    EXPECT_LT(read.seconds, kSilentRequestSeconds);
    std::ifstream in(log);
    std::string request, echo;
    ASSERT_TRUE(std::getline(in, request) && std::getline(in, echo));
    EXPECT_EQ(Json::parse(echo)["decoded"], "echo that differs from the request at byte 3");
}

TEST(SerialAdapter, Rs485ModeOnAPtyGivesTheDriversAnswer) {
    SimulatedDevice sim;
    ASSERT_TRUE(sim.Start("three"));
    const std::string pty = sim.Link("serial")[1];
    const ProgramResult read = sim.Zelctl("read", "serial", {"--rs485"});
    EXPECT_EQ(read.exitCode, 1);
    EXPECT_EQ(read.err, "zelctl: cannot open " + pty + " (9600, 8, E, 1): " + pty +
                            ": the port's driver has no RS-485 mode (TIOCSRS485)\n");
}

TEST(SerialAdapter, SavedConnectionOfAnotherKindTakesNoAdapterOption) {
    SimulatedDevice sim;
    ASSERT_TRUE(sim.Start("three"));
    const std::string copy = sim.Folder() + "/zelctl";
    std::filesystem::copy_file(ProgramPath("zelctl"), copy);
    std::ofstream(sim.Folder() + "/default.xcfg")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><config><comType>2</comType><stNum>1"
           "</stNum><ipAddress>127.0.0.1</ipAddress><ipSocket>502</ipSocket></config>";
    const ProgramResult read =
        RunProgram({copy, "read", "--echo"}, {"XDG_CONFIG_HOME=" + sim.Folder()});
    EXPECT_EQ(read.exitCode, 1);
    EXPECT_NE(read.err.find("--echo: only with a serial link; "), std::string::npos) << read.err;
    EXPECT_NE(read.err.find("saves RTU over TCP 127.0.0.1:502"), std::string::npos) << read.err;
}

// An RS-485 adapter that hears its own sending, in front of the simulated meter: each request
// read from the pty is written back to it, then passed on to the meter's RTU-over-TCP link, and
// the meter's reply goes back on the pty.
class EchoingAdapter {
public:
    explicit EchoingAdapter(const std::string& meter) {
        const auto colon = meter.rfind(':');
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(std::stoi(meter.substr(colon + 1))));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socket_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        connected_ = connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        relay_ = std::jthread([this](std::stop_token stop) { Relay(stop); });
    }
    ~EchoingAdapter() {
        relay_.request_stop();
        relay_.join();
        close(socket_);
    }
    bool Connected() const { return connected_; }
    const std::string& Port() const { return pty_.slavePath; }

private:
    void Relay(const std::stop_token& stop) {
        while (!stop.stop_requested()) {
            Bytes request = ReadFor(pty_.master, 7, 100);
            if (request.size() < 7) {
                continue;
            }
            // Reads are 8 bytes, writes of function 16 carry a byte count at byte 6.
            const bool write = request[1] == 16;
            const Bytes rest = ReadFor(pty_.master, write ? 2u + request[6] : 1u, 1000);
            request.insert(request.end(), rest.begin(), rest.end());
            WriteAll(pty_.master, request);
            WriteAll(socket_, request);
            const std::size_t replyLength = write ? 8u : 5u + 2u * request[5];
            WriteAll(pty_.master, ReadFor(socket_, replyLength, 2000));
        }
    }

    PtyPair pty_;
    int socket_ = -1;
    bool connected_ = false;
    std::jthread relay_;
};

TEST(SerialAdapter, EchoingAdapterIsReadThroughWithEcho) {
    SimulatedDevice sim;
    ASSERT_TRUE(sim.Start("three"));
    EchoingAdapter adapter(sim.Link("tcp")[1]);
    ASSERT_TRUE(adapter.Connected());
    const ProgramResult read = sim.Zelctl({"read", "--serial", adapter.Port(), "--echo", "--json"});
    ASSERT_EQ(read.exitCode, 0) << read.err;
    EXPECT_EQ(Json::parse(read.out)["threshold"], Json::parse("[2305, 50, 400, 15]"));
    const ProgramResult write = sim.Zelctl(
        {"write-electrical", "--serial", adapter.Port(), "--echo", "--delays", "11,12,13,31"});
    ASSERT_EQ(write.exitCode, 0) << write.err;
    // Without --echo the echo is taken for the reply.
    EXPECT_EQ(sim.Zelctl({"read", "--serial", adapter.Port()}).exitCode, 2);
    EXPECT_EQ(Json::parse(sim.Zelctl("read", "tcp", {"--json"}).out)["delay"],
              Json::parse("[11, 12, 13, 31]"));
}

}  // namespace
