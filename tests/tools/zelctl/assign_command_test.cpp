// zelctl assign against a zel-sim gateway: each meter that shows up at the factory station is
// moved to the next station of the list where nothing answers, read back there and reported in
// one JSON line; a stop while it waits ends it at once with a summary.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>

#include "support/sim_process.h"

namespace {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

class Assign : public testing::Test {
protected:
    // A gateway (RTU in TCP) in front of `bus`; its address.
    std::string Gateway(const std::string& bus) {
        WriteFile(folder / "bus.json", bus);
        sim_ = std::make_unique<SimProcess>(
            std::vector<std::string>{"--bus", folder / "bus.json", "--tcp", "0"}, 1);
        EXPECT_TRUE(sim_->Started());
        return "127.0.0.1:" + std::to_string(sim_->Port("tcp"));
    }

    void Start(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {ProgramPath("zelctl"), "assign"};
        argv.insert(argv.end(), args.begin(), args.end());
        ASSERT_TRUE(assign.Start(argv, {"XDG_CONFIG_HOME=" + folder.Path()}, true));
    }

    // Lines up to and with the first that holds `text`, waiting at most `limitMs` in all.
    std::string Until(const std::string& text, int limitMs = 15000) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(limitMs);
        std::string lines;
        while (Clock::now() < deadline) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            const auto got = assign.ReadLines(1, static_cast<int>(left.count()));
            if (got.empty()) {
                break;
            }
            lines += got[0] + "\n";
            if (got[0].find(text) != std::string::npos) {
                break;
            }
        }
        return lines;
    }

    // Its exit status once it has ended by itself: everything it printed is read first, so that
    // the signal Stop sends finds it gone.
    int Ended() {
        while (!assign.ReadLines(1, 10000).empty()) {
        }
        return assign.Stop();
    }

    ProgramResult Zelctl(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {ProgramPath("zelctl")};
        argv.insert(argv.end(), args.begin(), args.end());
        return RunProgram(argv, {"XDG_CONFIG_HOME=" + folder.Path()});
    }

    TempFolder folder;
    BackgroundProgram assign;

private:
    std::unique_ptr<SimProcess> sim_;
};

Json LastJson(const std::string& lines) {
    const size_t at = lines.rfind("\n{");
    const size_t start = at == std::string::npos ? 0 : at + 1;
    return Json::parse(lines.substr(start, lines.find('\n', start) - start));
}

TEST_F(Assign, MovesEachFactoryMeterToTheNextFreeStation) {
    // Station 10 of the list is taken; the meter at 30 stands for a second factory meter, put at
    // station 1 once the first has left it.
    const std::string gateway = Gateway(R"([{"model": "three", "station": 1, "portConfig": 0},
                                            {"model": "one", "station": 10, "portConfig": 0},
                                            {"model": "three", "station": 30, "portConfig": 2,
                                             "values": {"8": 207}}])");
    Start({"--tcp", gateway, "--from", "1", "--to", "10-12"});
    std::string out = Until("\"station\"");
    EXPECT_NE(out.find("station 10 is taken (a ZEL One answers there)"), std::string::npos) << out;
    const Json first = LastJson(out);
    EXPECT_EQ(first["station"], 11);
    EXPECT_EQ(first["from"], 1);
    EXPECT_EQ(first["verified"], true);
    EXPECT_EQ(first["modelName"], "ZEL Three");
    EXPECT_TRUE(first["error"].is_null());

    out = Until("waiting for the next meter");
    const ProgramResult connect = Zelctl({"write-rs485", "--tcp", gateway, "--station", "30",
                                          "--new-station", "1", "--new-config", "2"});
    ASSERT_EQ(connect.exitCode, 0) << connect.err;
    out = Until("\"station\"");
    const Json second = LastJson(out);
    EXPECT_EQ(second["station"], 12);
    EXPECT_EQ(second["portConfig"], 2) << "the meter keeps its line settings";
    EXPECT_EQ(second["swVersion"], "20.7");
    EXPECT_EQ(second["verified"], true);

    // The list is used up: it ends by itself, with the summary.
    out = Until("meters moved");
    EXPECT_NE(out.find("assign: 2 meters moved (stations 11, 12)"), std::string::npos) << out;
    EXPECT_EQ(Ended(), 0);

    const ProgramResult eleven = Zelctl({"read", "--tcp", gateway, "--station", "11", "--json"});
    ASSERT_EQ(eleven.exitCode, 0) << eleven.err;
    EXPECT_EQ(Json::parse(eleven.out)["stationNumber"], 11);
    EXPECT_EQ(Zelctl({"read", "--tcp", gateway, "--station", "1"}).exitCode, 2)
        << "nobody is left at the factory station";
}

TEST_F(Assign, AStopWhileWaitingEndsAtOnceWithTheSummary) {
    const std::string gateway = Gateway(R"([{"model": "three", "station": 40, "portConfig": 0}])");
    Start({"--tcp", gateway, "--from", "1", "--to", "5"});
    Until("waiting for a meter at station 1");
    const auto stopped = Clock::now();
    kill(assign.Pid(), SIGINT);
    const std::string out = Until("meters moved");
    EXPECT_NE(out.find("assign: 0 meters moved"), std::string::npos) << out;
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - stopped).count(), 1.0);
    EXPECT_EQ(Ended(), 0);
}

TEST(AssignUsage, RefusesAListThatHoldsTheFactoryStation) {
    const ProgramResult run = RunProgram(
        {ProgramPath("zelctl"), "assign", "--tcp", "127.0.0.1:9", "--from", "1", "--to", "1-3"});
    EXPECT_EQ(run.exitCode, 64);
    EXPECT_NE(run.err.find("--to: holds the --from station 1"), std::string::npos) << run.err;
}

}  // namespace
