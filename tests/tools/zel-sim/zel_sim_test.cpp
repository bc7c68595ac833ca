// zel-sim as its users start it: its command line, the files it refuses before anything
// listens, a bus of meters each found only at its own station and line settings, and masters
// that are not ours (libmodbus, mbpoll) writing one register and addressing units 0 and 255.
#include <errno.h>
#include <modbus/modbus.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "support/named_case.h"
#include "support/sim_process.h"
#include "zel_version.h"

namespace {

using Json = nlohmann::json;

struct CommandCase {
    const char* name;
    std::vector<std::string> arguments;
    int exitCode;
    const char* out;  // what stdout starts with; stderr is empty on success
    const char* err;  // a part of stderr on failure
};

class CommandLine : public ::testing::TestWithParam<CommandCase> {};

TEST_P(CommandLine, AnswersOrRefusesAtOnce) {
    const CommandCase& c = GetParam();
    std::vector<std::string> argv = {ProgramPath("zel-sim")};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    const ProgramResult run = RunProgram(argv, {}, 5000);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_EQ(run.out.rfind(c.out, 0), 0u) << run.out;
    if (c.exitCode == 0) {
        EXPECT_EQ(run.err, "");
    } else {
        EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("usage: zel-sim"), std::string::npos) << run.err;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Options, CommandLine,
    ::testing::Values(
        CommandCase{"Help", {"--help"}, 0, "usage: zel-sim", ""},
        CommandCase{"HelpAfterOptions", {"--model", "one", "--help"}, 0, "usage: zel-sim", ""},
        CommandCase{"Version", {"--version"}, 0, "zel-sim ", ""},
        CommandCase{"UnknownOption", {"--bogus"}, 64, "", "--bogus: unknown argument"},
        CommandCase{"ShortHelpIsUnknown", {"-h"}, 64, "", "-h: unknown argument"},
        CommandCase{"NoModel", {"--tcp", "0"}, 64, "", "--model: missing"},
        CommandCase{"BusAndModel",
                    {"--bus", "bus.json", "--model", "one", "--tcp", "0"},
                    64,
                    "",
                    "--bus: the meters' models and stations come from the bus file"},
        CommandCase{"BusAndStation",
                    {"--bus", "bus.json", "--station", "4", "--tcp", "0"},
                    64,
                    "",
                    "--bus: the meters'"},
        CommandCase{"NoConnections",
                    {"--model", "one", "--tcp", "0", "--max-connections", "0"},
                    64,
                    "",
                    "--max-connections: not a number from 1 to 10000: 0"},
        CommandCase{"IdleTimeoutNotANumber",
                    {"--model", "one", "--tcp", "0", "--idle-timeout", "1s"},
                    64,
                    "",
                    "--idle-timeout: not a number of seconds"}),
    CaseName());

TEST(CommandLine, VersionIsTheProjectsOwn) {
    const ProgramResult run = RunProgram({ProgramPath("zel-sim"), "--version"});
    EXPECT_EQ(run.out, std::string("zel-sim ") + kZelVersion + "\n");
}

struct RefusedFileCase {
    const char* name;
    const char* option;  // --state or --bus
    const char* text;    // the file's contents; nullptr: a FIFO
    const char* err;
};

class RefusedFiles : public ::testing::TestWithParam<RefusedFileCase> {};

// Before the check, a port configuration of 1000 started and crashed at the first request on
// the pty.
TEST_P(RefusedFiles, EndTheStartWith64BeforeAnythingListens) {
    const RefusedFileCase& c = GetParam();
    TempFolder folder;
    const std::string path = folder / "file";
    if (c.text != nullptr) {
        WriteFile(path, c.text);
    } else {
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    }
    std::vector<std::string> argv = {ProgramPath("zel-sim"), c.option, path, "--pty",
                                     folder / "ttyZEL",      "--tcp",  "0"};
    if (std::string(c.option) == "--state") {
        argv.insert(argv.begin() + 1, {"--model", "three"});
    }
    const ProgramResult run = RunProgram(argv, {}, 5000);
    EXPECT_EQ(run.exitCode, 64) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(path), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(folder / "ttyZEL")));
}

INSTANTIATE_TEST_SUITE_P(
    Files, RefusedFiles,
    ::testing::Values(
        RefusedFileCase{"StatePortConfig1000", "--state", "station 3\nportConfig 1000\n",
                        ":2: portConfig 1000 outside 0 to 5"},
        RefusedFileCase{"StateStationZero", "--state", "station 0\n",
                        ":1: station 0 outside 1 to 255"},
        RefusedFileCase{"StateRatioBeyond16Bits", "--state", "ratio 1 2 65536\n",
                        ":1: ratio 65536 outside 0 to 65535"},
        RefusedFileCase{"StateNotUnderstood", "--state", "station\n", ":1: not understood"},
        RefusedFileCase{"StateOfASecondMeter", "--state", "meter 2\nstation 4\n",
                        ":1: meter 2 outside 1 to 1"},
        RefusedFileCase{"BusPortConfig9", "--bus",
                        "[{\"model\": \"one\", \"station\": 1, \"portConfig\": 9}]",
                        "meter 1: portConfig 9 outside 0 to 5"},
        RefusedFileCase{"BusNotJson", "--bus", "model one", "not JSON"},
        RefusedFileCase{"BusFifo", "--bus", nullptr, "not a regular file"}),
    CaseName());

// Three meters on one bus: a ZEL Three at station 1 (9600 bit/s, one stop bit), a ZEL One at
// station 2 (19200 bit/s, two stop bits) with its ratio at 250, and a three-line meter of
// another model code at station 3 (19200 bit/s, one stop bit) with versions 3.1 and 20.7.
constexpr const char* kBus = R"([
    {"model": "three", "station": 1, "portConfig": 0},
    {"model": "one", "station": 2, "portConfig": 3, "values": {"50": 250}},
    {"model": 123456, "station": 3, "portConfig": 5, "values": {"7": 31, "8": 207}}
])";

class SimulatedBus : public ::testing::Test {
protected:
    void SetUp() override {
        WriteFile(folder_ / "bus.json", kBus);
        Start();
    }
    void Start() {
        sim_ = std::make_unique<SimProcess>(
            std::vector<std::string>{"--bus", folder_ / "bus.json", "--state",
                                     folder_ / "bus.state", "--modbus-tcp", "0", "--tcp", "0",
                                     "--udp", "0", "--pty", folder_ / "ttyBUS"},
            4);
        ASSERT_TRUE(sim_->Started());
    }
    // zelctl `command` on `link` (modbus-tcp, tcp, udp, or serial with port configuration
    // `config`) to `station`, with `rest`.
    ProgramResult Zelctl(const std::string& command, const std::string& link, int station,
                         int config = 0, const std::vector<std::string>& rest = {}) const {
        std::vector<std::string> argv = {ProgramPath("zelctl"), command};
        if (link == "serial") {
            argv.insert(argv.end(),
                        {"--serial", folder_ / "ttyBUS", "--config", std::to_string(config)});
        } else {
            argv.insert(argv.end(), {"--" + link, "127.0.0.1:" + std::to_string(sim_->Port(link))});
        }
        argv.insert(argv.end(), {"--station", std::to_string(station)});
        argv.insert(argv.end(), rest.begin(), rest.end());
        return RunProgram(argv, {"XDG_CONFIG_HOME=" + folder_.Path()});
    }
    Json Read(const std::string& link, int station, int config = 0) const {
        const ProgramResult run = Zelctl("read", link, station, config, {"--json"});
        EXPECT_EQ(run.exitCode, 0) << link << " station " << station << ": " << run.err;
        return run.exitCode == 0 ? Json::parse(run.out) : Json();
    }

    TempFolder folder_;
    std::unique_ptr<SimProcess> sim_;
};

TEST_F(SimulatedBus, EachMeterAnswersAtItsOwnStationOnEveryLink) {
    for (const char* link : {"modbus-tcp", "tcp", "udp"}) {
        const Json first = Read(link, 1);
        EXPECT_EQ(first["model"], 67368) << link;
        EXPECT_EQ(first["ratio"], Json::parse("[100, 100, 100]")) << link;
        const Json second = Read(link, 2);
        EXPECT_EQ(second["model"], 67367) << link;
        EXPECT_EQ(second["portConfig"], 3) << link;
        EXPECT_EQ(second["ratio"], Json::parse("[250]")) << link;
        const Json third = Read(link, 3);
        EXPECT_EQ(third["model"], 123456) << link;
        EXPECT_EQ(third["hwVersion"], "3.1") << link;
        EXPECT_EQ(third["swVersion"], "20.7") << link;
    }
    // A station without a meter: a gateway's exception 11 at once on Modbus TCP, silence on the
    // others.
    EXPECT_EQ(Zelctl("read", "modbus-tcp", 4).exitCode, 2);
    EXPECT_EQ(Zelctl("read", "udp", 4).exitCode, 2);
}

struct LineCase {
    const char* name;
    int station;
    int config;  // the master's port configuration
    bool answers;
};

class SimulatedBusLine : public SimulatedBus, public ::testing::WithParamInterface<LineCase> {};

// A pty carries speed and stop bits but no parity: configurations that differ only in parity
// (0 and 4, 1 and 5) reach the same meters.
TEST_P(SimulatedBusLine, OnThePtyAMeterHearsOnlyItsOwnSpeedAndStopBits) {
    const LineCase& c = GetParam();
    const ProgramResult run = Zelctl("read", "serial", c.station, c.config, {"--json"});
    EXPECT_EQ(run.exitCode, c.answers ? 0 : 2) << run.err;
    if (c.answers && run.exitCode == 0) {
        EXPECT_EQ(Json::parse(run.out)["stationNumber"], c.station);
    }
}

INSTANTIATE_TEST_SUITE_P(Lines, SimulatedBusLine,
                         ::testing::Values(LineCase{"Station1At9600One", 1, 0, true},
                                           LineCase{"Station1At19200Two", 1, 3, false},
                                           LineCase{"Station2At19200Two", 2, 3, true},
                                           LineCase{"Station2At9600One", 2, 0, false},
                                           LineCase{"Station2At19200One", 2, 5, false},
                                           LineCase{"Station3At19200One", 3, 5, true},
                                           LineCase{"Station3At19200EvenOne", 3, 1, true},
                                           LineCase{"Station3At9600One", 3, 4, false}),
                         CaseName());

TEST_F(SimulatedBus, WritesOfEveryMeterAreKeptAndAMovedMeterAnswersAtItsNewPlace) {
    const ProgramResult move =
        Zelctl("write-rs485", "tcp", 2, 0, {"--new-station", "12", "--new-config", "4"});
    ASSERT_EQ(move.exitCode, 0) << move.err;
    const ProgramResult ratios = Zelctl("write-electrical", "udp", 1, 0, {"--ratios", "5,6,7"});
    ASSERT_EQ(ratios.exitCode, 0) << ratios.err;
    EXPECT_EQ(sim_->Stop(), 0);

    Start();
    EXPECT_EQ(Read("modbus-tcp", 1)["ratio"], Json::parse("[5, 6, 7]"));
    EXPECT_EQ(Zelctl("read", "modbus-tcp", 2).exitCode, 2);
    const Json moved = Read("serial", 12, 4);
    EXPECT_EQ(moved["model"], 67367);
    EXPECT_EQ(moved["portConfig"], 4);
    EXPECT_EQ(moved["ratio"], Json::parse("[250]"));
    EXPECT_EQ(Zelctl("read", "serial", 12, 3).exitCode, 2);
    EXPECT_EQ(Read("tcp", 3)["hwVersion"], "3.1");
    const std::string state = ReadFile(folder_ / "bus.state");
    EXPECT_NE(state.find("meter 2\nmodel 67367\nstation 12\nportConfig 4\n"), std::string::npos)
        << state;
}

// libmodbus as the master: function 6, and units 0 and 255 on Modbus TCP.
TEST(IndependentMasters, LibmodbusWritesOneRegisterOnEachLinkAndReachesUnits0And255) {
    TempFolder folder;
    SimProcess sim(
        {"--model", "three", "--station", "7", "--modbus-tcp", "0", "--pty", folder / "ttyZEL"}, 2);
    ASSERT_TRUE(sim.Started());
    modbus_t* tcp = modbus_new_tcp("127.0.0.1", sim.Port("modbus-tcp"));
    ASSERT_NE(tcp, nullptr);
    ASSERT_EQ(modbus_connect(tcp), 0) << modbus_strerror(errno);
    for (int unit : {7, 0, 255}) {
        ASSERT_EQ(modbus_set_slave(tcp, unit), 0);
        EXPECT_EQ(modbus_write_register(tcp, 50, 200 + unit), 1)
            << "unit " << unit << ": " << modbus_strerror(errno);
        std::uint16_t value = 0;
        EXPECT_EQ(modbus_read_registers(tcp, 50, 1, &value), 1) << "unit " << unit;
        EXPECT_EQ(value, 200 + unit);
    }
    modbus_set_slave(tcp, 8);
    std::uint16_t value = 0;
    EXPECT_EQ(modbus_read_registers(tcp, 50, 1, &value), -1);
    EXPECT_EQ(errno, EMBXGTAR);
    modbus_close(tcp);
    modbus_free(tcp);

    modbus_t* rtu = modbus_new_rtu(sim.PtyDevice().c_str(), 9600, 'E', 8, 1);
    ASSERT_NE(rtu, nullptr);
    ASSERT_EQ(modbus_connect(rtu), 0) << modbus_strerror(errno);
    modbus_set_slave(rtu, 7);
    EXPECT_EQ(modbus_write_register(rtu, 12, 2), 1) << modbus_strerror(errno);
    EXPECT_EQ(modbus_read_registers(rtu, 12, 1, &value), 1);
    EXPECT_EQ(value, 2);
    // A working mode outside 0 to 3 is refused with exception 3 and changes nothing.
    EXPECT_EQ(modbus_write_register(rtu, 12, 4), -1);
    EXPECT_EQ(errno, EMBXILVAL);
    EXPECT_EQ(modbus_read_registers(rtu, 12, 1, &value), 1);
    EXPECT_EQ(value, 2);
    modbus_close(rtu);
    modbus_free(rtu);
}

// mbpoll, as a technician runs it: a single-register write, then reads through units 0 and 255.
TEST(IndependentMasters, MbpollWritesOneRegisterAndReadsItThroughUnits0And255) {
    SimProcess sim({"--model", "one", "--modbus-tcp", "0"}, 1);
    ASSERT_TRUE(sim.Started());
    const std::string port = std::to_string(sim.Port("modbus-tcp"));
    auto mbpoll = [&](const std::string& unit, std::vector<std::string> rest) {
        std::vector<std::string> argv = {
            "/usr/bin/mbpoll", "-m", "tcp", "-p", port, "-a", unit, "-0", "-r", "50", "-1",
            "127.0.0.1"};
        argv.insert(argv.end(), rest.begin(), rest.end());
        return RunProgram(argv, {}, 10000);
    };
    const ProgramResult write = mbpoll("1", {"120"});
    EXPECT_EQ(write.exitCode, 0) << write.out << write.err;
    EXPECT_NE(write.out.find("Written 1 references"), std::string::npos) << write.out;
    for (const char* unit : {"0", "255"}) {
        const ProgramResult read = mbpoll(unit, {});
        EXPECT_EQ(read.exitCode, 0) << read.err;
        EXPECT_NE(read.out.find("[50]: \t120"), std::string::npos) << "unit " << unit << read.out;
    }
}

}  // namespace
