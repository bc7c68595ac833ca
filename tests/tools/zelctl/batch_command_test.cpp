// zelctl batch against zel-sim gateways with several meters on each bus: a plan commissions
// every meter over RTU in TCP, Modbus TCP and a serial line, a rerun writes nothing, a dry run
// writes nothing, a failing row leaves the others done, a plan that does not validate sends
// nothing, and a stop lets the running row end its request.
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/sim_process.h"
#include "support/witness_listener.h"

namespace {

using Json = nlohmann::json;

constexpr const char* kHeader = "link,address,config,station,profile,new_station,new_config\n";

// The profile every three-line meter gets: other ratios, working mode and delays than a new
// meter holds.
constexpr const char* kFeeder = R"({"format": "zel-profile", "version": 1, "model": 67368,
  "rs485": {"stationNumber": 1, "portConfig": 0},
  "electrical": {"workingMode": 1, "ratio": [200, 200, 200], "measure": [1, 2, 3, 1],
                 "threshold": [2300, 50, 400, 15], "delay": [20, 20, 20, 30]}})";
constexpr const char* kOneLine = R"({"format": "zel-profile", "version": 1, "model": 67367,
  "rs485": {"stationNumber": 1, "portConfig": 0}, "electrical": {"ratio": [250]}})";

std::vector<Json> JsonLines(const std::string& text) {
    std::vector<Json> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = text.substr(start, end - start);
        if (!line.empty() && line[0] == '{') {
            lines.push_back(Json::parse(line));
        }
    }
    return lines;
}

// Each row's result by its row number.
std::map<int, Json> ByRow(const std::string& out) {
    std::map<int, Json> rows;
    for (const Json& line : JsonLines(out)) {
        rows[line["row"].get<int>()] = line;
    }
    return rows;
}

// What a state file is: a confirmed write replaces it (a new inode) or makes it.
std::string FileIdentity(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        return "missing";
    }
    return std::to_string(info.st_ino) + "/" + std::to_string(info.st_mtim.tv_sec) + "." +
           std::to_string(info.st_mtim.tv_nsec) + "/" + ReadFile(path);
}

class Fleet : public testing::Test {
protected:
    void SetUp() override {
        WriteFile(folder / "feeder.json", kFeeder);
        WriteFile(folder / "one.json", kOneLine);
    }

    // A gateway in front of the meters of `bus` (JSON), on `link` ("tcp", "modbus-tcp", or
    // "pty"), keeping their writes in its state file. Returns its address for a plan.
    std::string Gateway(const std::string& name, const std::string& bus, const std::string& link,
                        std::vector<std::string> extra = {}) {
        WriteFile(folder / (name + ".bus"), bus);
        std::vector<std::string> args = {"--bus", folder / (name + ".bus"), "--state", State(name)};
        if (link == "pty") {
            args.insert(args.end(), {"--pty", folder / (name + ".pty")});
        } else {
            args.insert(args.end(), {"--" + link, "0"});
        }
        args.insert(args.end(), extra.begin(), extra.end());
        gateways_.push_back(std::make_unique<SimProcess>(args, 1));
        EXPECT_TRUE(gateways_.back()->Started());
        if (link == "pty") {
            return folder / (name + ".pty");
        }
        return "127.0.0.1:" + std::to_string(gateways_.back()->Port(link));
    }
    std::string State(const std::string& name) const { return folder / (name + ".state"); }

    ProgramResult Batch(const std::string& plan, std::vector<std::string> extra = {}) {
        WriteFile(folder / "plan.csv", std::string(kHeader) + plan);
        std::vector<std::string> argv = {ProgramPath("zelctl"), "batch", folder / "plan.csv"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return RunProgram(argv, {"XDG_CONFIG_HOME=" + folder.Path()}, 60000);
    }

    Json Read(const std::vector<std::string>& link, int station) {
        std::vector<std::string> argv = {ProgramPath("zelctl"), "read"};
        argv.insert(argv.end(), link.begin(), link.end());
        argv.insert(argv.end(), {"--station", std::to_string(station), "--json"});
        const ProgramResult read = RunProgram(argv, {"XDG_CONFIG_HOME=" + folder.Path()});
        EXPECT_EQ(read.exitCode, 0) << read.err;
        return read.exitCode == 0 ? Json::parse(read.out) : Json();
    }

    TempFolder folder;

private:
    std::vector<std::unique_ptr<SimProcess>> gateways_;
};

TEST_F(Fleet, CommissionsEveryBusAndARerunWritesNothing) {
    const std::string rtu = Gateway("rtu",
                                    R"([{"model": "three", "station": 1, "portConfig": 0},
                                        {"model": "three", "station": 2, "portConfig": 0},
                                        {"model": "one", "station": 3, "portConfig": 0}])",
                                    "tcp");
    const std::string mbtcp = Gateway("mbtcp",
                                      R"([{"model": "three", "station": 1, "portConfig": 0},
                                          {"model": "three", "station": 2, "portConfig": 0}])",
                                      "modbus-tcp");
    const std::string line =
        Gateway("line", R"([{"model": "three", "station": 1, "portConfig": 0}])", "pty");
    const std::string plan = "tcp," + rtu + ",,1,feeder.json,11,\n" + "tcp," + rtu +
                             ",,2,feeder.json,12,\n" + "tcp," + rtu + ",,3,one.json,3,\n" +
                             "modbus-tcp," + mbtcp + ",,1,feeder.json,,\n" + "modbus-tcp," + mbtcp +
                             ",,2,feeder.json,2,\n" + "serial," + line + ",0,1,feeder.json,21,3\n";
    const ProgramResult first = Batch(plan, {"--jobs", "3", "--report", folder / "report.csv"});
    ASSERT_EQ(first.exitCode, 0) << first.err;
    std::map<int, Json> rows = ByRow(first.out);
    ASSERT_EQ(rows.size(), 6u) << first.out;
    const int after[] = {0, 11, 12, 3, 1, 2, 21};
    for (int row = 1; row <= 6; ++row) {
        EXPECT_EQ(rows[row]["result"], "applied") << rows[row];
        EXPECT_EQ(rows[row]["verified"], true) << rows[row];
        EXPECT_TRUE(rows[row]["error"].is_null()) << rows[row];
        EXPECT_EQ(rows[row]["stationAfter"], after[row]) << rows[row];
        EXPECT_GT(rows[row]["seconds"].get<double>(), 0.0);
    }
    EXPECT_EQ(rows[3]["modelName"], "ZEL One");
    EXPECT_EQ(rows[4]["link"], "modbus-tcp");
    EXPECT_EQ(rows[4]["address"], mbtcp);
    EXPECT_EQ(rows[4]["station"], 1);

    // The meters hold their profiles where the plan put them.
    EXPECT_EQ(Read({"--tcp", rtu}, 11)["ratio"], Json::parse("[200, 200, 200]"));
    EXPECT_EQ(Read({"--tcp", rtu}, 3)["ratio"], Json::parse("[250]"));
    EXPECT_EQ(Read({"--modbus-tcp", mbtcp}, 2)["delay"], Json::parse("[20, 20, 20, 30]"));
    const Json moved = Read({"--serial", line, "--config", "3"}, 21);
    EXPECT_EQ(moved["portConfig"], 3);
    EXPECT_EQ(moved["workingMode"], 1);

    const std::string report = ReadFile(folder / "report.csv");
    EXPECT_EQ(report.substr(0, report.find('\n')),
              "row,link,address,station_before,station_after,model,model_name,hw_version,"
              "sw_version,result,verified,error,seconds");
    EXPECT_NE(report.find("\n6,serial," + line + ",1,21,67368,ZEL Three,1.2,10.5,applied,true,,"),
              std::string::npos)
        << report;

    // A rerun finds each meter where the first run left it, and writes nothing.
    const std::string states[] = {FileIdentity(State("rtu")), FileIdentity(State("mbtcp")),
                                  FileIdentity(State("line"))};
    const ProgramResult again = Batch(plan, {"--jobs", "3"});
    ASSERT_EQ(again.exitCode, 0) << again.err;
    rows = ByRow(again.out);
    ASSERT_EQ(rows.size(), 6u);
    for (int row = 1; row <= 6; ++row) {
        EXPECT_EQ(rows[row]["result"], "unchanged") << rows[row];
        EXPECT_EQ(rows[row]["verified"], true) << rows[row];
        EXPECT_TRUE(rows[row]["error"].is_null()) << rows[row];
        EXPECT_EQ(rows[row]["stationAfter"], after[row]) << rows[row];
    }
    EXPECT_EQ(FileIdentity(State("rtu")), states[0]);
    EXPECT_EQ(FileIdentity(State("mbtcp")), states[1]);
    EXPECT_EQ(FileIdentity(State("line")), states[2]);
}

TEST_F(Fleet, ADryRunSaysWhatWouldChangeAndWritesNothing) {
    const std::string rtu = Gateway("rtu",
                                    R"([{"model": "three", "station": 1, "portConfig": 0},
                                        {"model": "one", "station": 2, "portConfig": 0,
                                         "values": {"50": 250}}])",
                                    "tcp");
    const ProgramResult run =
        Batch("tcp," + rtu + ",,1,feeder.json,5,\n" + "tcp," + rtu + ",,2,one.json,2,\n",
              {"--dry-run", "--report", folder / "report.csv"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::map<int, Json> rows = ByRow(run.out);
    EXPECT_EQ(rows[1]["result"], "would-apply");
    EXPECT_TRUE(rows[1]["verified"].is_null());
    EXPECT_EQ(rows[1]["differences"].back(),
              Json::parse(R"({"field": "rs485.stationNumber", "from": "1", "to": "5"})"));
    EXPECT_EQ(rows[2]["result"], "unchanged");
    EXPECT_EQ(rows[2]["verified"], true);
    EXPECT_EQ(FileIdentity(State("rtu")), "missing") << "a write was confirmed";
    EXPECT_NE(ReadFile(folder / "report.csv").find(",would-apply,"), std::string::npos);
}

TEST_F(Fleet, ARowThatFailsLeavesTheOthersDoneAndTheExitSaysSo) {
    // Station 9 holds a meter the plan does not know.
    const std::string mbtcp = Gateway("mbtcp",
                                      R"([{"model": "three", "station": 1, "portConfig": 0},
                                          {"model": "three", "station": 2, "portConfig": 0},
                                          {"model": "three", "station": 9, "portConfig": 0}])",
                                      "modbus-tcp");
    const ProgramResult run =
        Batch("modbus-tcp," + mbtcp + ",,7,feeder.json,7,\n" + "modbus-tcp," + mbtcp +
                  ",,2,one.json,2,\n" + "modbus-tcp," + mbtcp + ",,1,feeder.json,,\n" +
                  "modbus-tcp," + mbtcp + ",,8,feeder.json,9,\n",
              {"--report", folder / "report.csv"});
    EXPECT_EQ(run.exitCode, 2) << run.err;
    std::map<int, Json> rows = ByRow(run.out);
    EXPECT_EQ(rows[1]["result"], "failed");
    EXPECT_EQ(rows[1]["error"],
              "reading the meter: no correct reply from station 7 (exception 11 (GATEWAY TARGET "
              "DEVICE FAILED TO RESPOND))");
    EXPECT_TRUE(rows[1]["stationAfter"].is_null());
    EXPECT_EQ(rows[2]["result"], "failed");
    EXPECT_EQ(rows[2]["error"],
              "the profile is of a ZEL One (model 67367), the meter a ZEL Three (model 67368): "
              "nothing written");
    EXPECT_EQ(rows[3]["result"], "applied");
    // Nobody at 8: the meter at 9, where a finished run would have left row 4's, is not taken
    // for it, since it does not hold the profile.
    EXPECT_EQ(rows[4]["result"], "failed");
    EXPECT_EQ(rows[4]["error"],
              "no answer at station 8; the meter at station 9 (its new station) does not hold "
              "the profile (8 values differ): nothing written");
    EXPECT_EQ(Read({"--modbus-tcp", mbtcp}, 2)["ratio"], Json::parse("[100, 100, 100]"));
    EXPECT_EQ(Read({"--modbus-tcp", mbtcp}, 9)["ratio"], Json::parse("[100, 100, 100]"));
    EXPECT_NE(ReadFile(folder / "report.csv").find("\n1,modbus-tcp," + mbtcp + ",7,,,,,,failed,,"),
              std::string::npos);
}

TEST_F(Fleet, APlanThatDoesNotValidateSendsNothing) {
    const WitnessListener listener;
    ASSERT_TRUE(listener.Listening());
    const std::string witness = listener.Endpoint();
    struct Case {
        std::string plan;
        std::vector<std::string> extra;
        int exitCode;
        std::string named;
    };
    const Case cases[] = {
        {"tcp," + witness + ",,1,feeder.json,,\ntcp," + witness + ",,0,feeder.json,,\n",
         {},
         64,
         "plan.csv: row 2 (line 3), column station: expected a number from 1 to 255: 0"},
        {"tcp," + witness + ",,1,missing.json,,\n",
         {},
         64,
         "plan.csv: row 1 (line 2), column profile: cannot read " + (folder / "missing.json")},
        {"tcp," + witness + ",,1,feeder.json,,\n",
         {"--report", folder / "no/such/folder/report.csv"},
         73,
         "report.csv: its folder does not exist; nothing sent"},
    };
    for (const Case& c : cases) {
        const ProgramResult run = Batch(c.plan, c.extra);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_NE(run.err.find(c.named), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
    EXPECT_FALSE(listener.Contacted());
    const ProgramResult usage =
        RunProgram({ProgramPath("zelctl"), "batch", folder / "plan.csv", "--jobs", "0"});
    EXPECT_EQ(usage.exitCode, 64);
    EXPECT_NE(usage.err.find("--jobs"), std::string::npos);
}

// An RTU-in-TCP gateway whose meters never answer: every request waits its whole 1.79 s. It
// tells when the first request has arrived.
class SilentGateway : public WitnessListener {
public:
    ~SilentGateway() {
        if (client_ >= 0) {
            close(client_);
        }
    }
    // True once a connection has come and sent something, within `limitMs`.
    bool RequestArrived(int limitMs) {
        pollfd listening = {Descriptor(), POLLIN, 0};
        if (poll(&listening, 1, limitMs) <= 0) {
            return false;
        }
        client_ = accept(Descriptor(), nullptr, nullptr);
        pollfd request = {client_, POLLIN, 0};
        char bytes[64];
        return client_ >= 0 && poll(&request, 1, limitMs) > 0 && read(client_, bytes, 64) > 0;
    }

private:
    int client_ = -1;
};

class StoppedFleet : public Fleet {
protected:
    // Starts a batch of three rows on a silent gateway's bus, waits for its first request and
    // sends `stops` SIGINTs; returns everything the batch printed and its exit status.
    std::pair<std::string, int> StopWhileTheFirstRequestWaits(int stops) {
        SilentGateway gateway;
        const std::string rtu = gateway.Endpoint();
        WriteFile(folder / "plan.csv",
                  std::string(kHeader) + "tcp," + rtu + ",,1,feeder.json,1,\ntcp," + rtu +
                      ",,2,feeder.json,2,\ntcp," + rtu + ",,3,feeder.json,3,\n");
        BackgroundProgram batch;
        EXPECT_TRUE(batch.Start({ProgramPath("zelctl"), "batch", folder / "plan.csv"},
                                {"XDG_CONFIG_HOME=" + folder.Path()}, true));
        EXPECT_TRUE(gateway.RequestArrived(5000));
        // Two signals of one kind may arrive as one; Ctrl-C and SIGTERM are both stops.
        kill(batch.Pid(), SIGINT);
        if (stops > 1) {
            kill(batch.Pid(), SIGTERM);
        }
        // Everything up to its end: after two stops a signal would end it as the system does.
        std::string out;
        for (auto lines = batch.ReadLines(1, 10000); !lines.empty();
             lines = batch.ReadLines(1, 10000)) {
            out += lines[0] + "\n";
        }
        return {out, batch.Stop()};
    }
};

TEST_F(StoppedFleet, AStopLetsTheRunningRowEndItsRequestAndStartsNoOther) {
    const auto [out, status] = StopWhileTheFirstRequestWaits(1);
    EXPECT_EQ(status, 130) << out;
    std::map<int, Json> rows = ByRow(out);
    ASSERT_EQ(rows.size(), 3u) << out;
    EXPECT_EQ(rows[1]["result"], "failed");
    EXPECT_NE(rows[1]["error"].get<std::string>().find(
                  "reading the meter: no correct reply from station 1 (no answer within"),
              std::string::npos)
        << rows[1];
    // The request on its way had its whole wait.
    EXPECT_GE(rows[1]["seconds"].get<double>(), 1.7);
    EXPECT_LE(rows[1]["seconds"].get<double>(), 1.79 + 1.0);
    for (int row : {2, 3}) {
        EXPECT_EQ(rows[row]["result"], "failed");
        EXPECT_EQ(rows[row]["error"], "not started: stopped by a signal");
    }
    EXPECT_NE(out.find("batch: stopping: no further row starts"), std::string::npos) << out;
    EXPECT_NE(out.find("batch: 3 rows in"), std::string::npos) << out;
}

TEST_F(StoppedFleet, ASecondStopEndsTheRunningRequestAtOnce) {
    const auto [out, status] = StopWhileTheFirstRequestWaits(2);
    EXPECT_EQ(status, 130) << out;
    std::map<int, Json> rows = ByRow(out);
    ASSERT_EQ(rows.size(), 3u) << out;
    EXPECT_EQ(rows[1]["error"], "reading the meter: stopped by a signal");
    EXPECT_LT(rows[1]["seconds"].get<double>(), 1.0);
}

}  // namespace
