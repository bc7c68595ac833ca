// zelctl scan against zel-sim serving a bus of meters on a pty and over RTU in UDP: exactly the
// meters present, in each output form, --first, Ctrl-C, and the exit statuses.
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <sstream>

#include "support/child_process.h"
#include "support/fd_io.h"
#include "support/sim_process.h"

extern char** environ;

namespace {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// A ZEL Three at station 17 listening at 19200 8N2 (port configuration 3) and a ZEL One at
// station 200 at 9600 8E1 (0), which a pty, carrying no parity, also reaches at 9600 8N1.
constexpr const char kBus[] = R"([
  {"model": "three", "station": 17, "portConfig": 3, "values": {"7": 31, "8": 207}},
  {"model": "one", "station": 200, "portConfig": 0}
])";

const Json kStation17 = Json::parse(R"({"station": 17, "portConfig": 3, "model": 67368,
    "modelName": "ZEL Three", "hwVersion": "3.1", "swVersion": "20.7"})");
const Json kStation200 = Json::parse(R"({"station": 200, "portConfig": 0, "model": 67367,
    "modelName": "ZEL One", "hwVersion": "1.0", "swVersion": "10.1"})");

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::vector<Json> JsonLines(const std::string& text) {
    std::vector<Json> objects;
    for (const std::string& line : Lines(text)) {
        objects.push_back(Json::parse(line));
    }
    return objects;
}

class Scan : public testing::Test {
protected:
    void SetUp() override {
        WriteFile(folder / "bus.json", kBus);
        sim = std::make_unique<SimProcess>(
            std::vector<std::string>{"--bus", folder / "bus.json", "--udp", "0", "--pty",
                                     folder / "pty"},
            2);
        ASSERT_TRUE(sim->Started());
    }

    std::vector<std::string> Serial() const { return {"--serial", folder / "pty"}; }
    std::vector<std::string> Udp() const {
        return {"--udp", "127.0.0.1:" + std::to_string(sim->Port("udp"))};
    }

    std::vector<std::string> Args(const std::vector<std::string>& link,
                                  const std::vector<std::string>& rest) const {
        std::vector<std::string> argv = {ProgramPath("zelctl"), "scan"};
        argv.insert(argv.end(), link.begin(), link.end());
        argv.insert(argv.end(), rest.begin(), rest.end());
        return argv;
    }

    ProgramResult Zelctl(const std::vector<std::string>& link,
                         const std::vector<std::string>& rest) const {
        return RunProgram(Args(link, rest));
    }

    TempFolder folder;
    std::unique_ptr<SimProcess> sim;
};

TEST_F(Scan, SerialFindsExactlyTheMetersAtTheirStationsAndSettings) {
    const ProgramResult run =
        Zelctl(Serial(), {"--stations", "1,16-18,199-201", "--timeout", "100", "--json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Port configurations in turn, the stations within each: 200 answers first, at 9600 8E1,
    // and is not listed again at 9600 8N1.
    EXPECT_EQ(JsonLines(run.out), (std::vector<Json>{kStation200, kStation17})) << run.out;
    EXPECT_EQ(run.err, "") << "no progress bar when stderr is not a terminal";
}

TEST_F(Scan, RtuInUdpFindsExactlyTheMetersAsCsv) {
    const ProgramResult run =
        Zelctl(Udp(), {"--stations", "1-20,195-210", "--timeout", "60", "--csv"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out,
              "station,portConfig,model,modelName,hwVersion,swVersion\n"
              "17,3,67368,ZEL Three,3.1,20.7\n"
              "200,0,67367,ZEL One,1.0,10.1\n");
}

TEST_F(Scan, TableShowsEachMeterOnARow) {
    const ProgramResult run = Zelctl(Udp(), {"--stations", "17", "--timeout", "100"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 2u) << run.out;
    EXPECT_EQ(lines[0].rfind("Station", 0), 0u) << run.out;
    std::istringstream row(lines[1]);
    std::string station, config, settings, model, name, three, hw, sw;
    row >> station >> config;
    std::getline(row, settings, ')');
    row >> model >> name >> three >> hw >> sw;
    EXPECT_EQ(station + " " + config + settings + ")", "17 3 (19200, 8, N, 2)") << run.out;
    EXPECT_EQ(model + " " + name + " " + three + " " + hw + " " + sw, "67368 ZEL Three 3.1 20.7")
        << run.out;
}

TEST_F(Scan, FirstStopsAtTheFirstMeter) {
    const ProgramResult run =
        Zelctl(Udp(), {"--stations", "17,1-40", "--timeout", "300", "--first", "--json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(JsonLines(run.out), std::vector<Json>{kStation17});
    EXPECT_LT(run.seconds, 0.3 * 5) << "40 silent stations would take 12 s";
}

TEST_F(Scan, NoMeterExits2AndALinkThatDoesNotOpen1) {
    const ProgramResult none = Zelctl(Udp(), {"--stations", "1-3", "--timeout", "50", "--json"});
    EXPECT_EQ(none.exitCode, 2) << none.err;
    EXPECT_EQ(none.out, "");
    EXPECT_NE(none.err.find("no meter answered"), std::string::npos) << none.err;

    const ProgramResult missing = Zelctl({"--serial", folder / "no-such-port"}, {"--csv"});
    EXPECT_EQ(missing.exitCode, 1) << missing.err;
    EXPECT_EQ(missing.out, "");
    EXPECT_NE(missing.err.find("no-such-port"), std::string::npos) << missing.err;
}

// Ctrl-C ends the probe under way at once, long before its time-out, after the meters found so
// far have been printed.
TEST_F(Scan, InterruptStopsAtOnceAndKeepsWhatWasFound) {
    BackgroundProgram zelctl;
    ASSERT_TRUE(zelctl.Start(Args(Udp(), {"--stations", "17,1-100", "--timeout", "3000", "--json"}),
                             {}, true));
    const std::vector<std::string> found = zelctl.ReadLines(1, 5000);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(Json::parse(found[0]), kStation17);
    const auto signalled = Clock::now();
    kill(zelctl.Pid(), SIGINT);
    EXPECT_EQ(zelctl.Wait(5000), 130);
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - signalled).count(), 0.5);
    EXPECT_EQ(zelctl.ReadLines(10, 1000),
              std::vector<std::string>{
                  "zelctl: interrupted by SIGINT after 2 of 100 probes; 1 meter found"});
}

TEST_F(Scan, ProgressBarOnStderrWhenItIsATerminal) {
    termios raw{};
    cfmakeraw(&raw);
    int master = -1;
    int terminal = -1;
    ASSERT_EQ(openpty(&master, &terminal, nullptr, &raw, nullptr), 0);
    int out[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    const std::vector<std::string> args =
        Args(Udp(), {"--stations", "16-18", "--timeout", "50", "--json"});
    std::vector<char*> argv;
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, terminal, 2);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    close(terminal);
    int status = 0;
    waitpid(pid, &status, 0);
    const Bytes bar = ReadFor(master, 1 << 16, 500);
    const Bytes printed = ReadFor(out[0], 1 << 16, 500);
    close(master);
    close(out[0]);

    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(JsonLines(std::string(printed.begin(), printed.end())),
              std::vector<Json>{kStation17});
    const std::string shown(bar.begin(), bar.end());
    EXPECT_NE(shown.find("] 3/3  station 18  found 1"), std::string::npos) << shown;
    EXPECT_EQ(shown.substr(shown.size() - 4), "\r\033[K") << "the bar is cleared at the end";
}

}  // namespace
