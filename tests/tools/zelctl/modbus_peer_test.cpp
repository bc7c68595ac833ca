// zelctl against a register map served by libmodbus: Modbus TCP, and RTU across a pty pair.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/child_process.h"

namespace {

using Json = nlohmann::json;

// What modbus_peer_server serves, as zelctl must print it.
void ExpectPeerValues(const std::string& out) {
    const Json json = Json::parse(out);
    EXPECT_EQ(json["model"], 123456);
    EXPECT_EQ(json["modelName"], "ZEL Three");
    EXPECT_EQ(json["hwVersion"], "3.1");
    EXPECT_EQ(json["swVersion"], "20.7");
    EXPECT_EQ(json["stationNumber"], 1);
    EXPECT_EQ(json["portConfig"], 4);
    EXPECT_EQ(json["workingMode"], 3);
    EXPECT_EQ(json["ratio"], Json::parse("[150, 250, 350]"));
    EXPECT_EQ(json["measure"], Json::parse("[2, 3, 4, 5]"));
    EXPECT_EQ(json["threshold"], Json::parse("[1000, 66537, 132074, 197611]"));
    EXPECT_EQ(json["delay"], Json::parse("[60, 61, 62, 63]"));
}

// How many requests a --trace run sent.
int Requests(const std::string& trace) {
    int count = 0;
    for (size_t at = 0; (at = trace.find(" ms send ", at)) != std::string::npos; ++at) {
        ++count;
    }
    return count;
}

std::vector<std::string> Zelctl(std::vector<std::string> args) {
    args.insert(args.begin(), ProgramPath("zelctl"));
    return args;
}

class LibmodbusPeer : public ::testing::Test {
protected:
    ProgramResult Run(const std::vector<std::string>& args) {
        return RunProgram(Zelctl(args), {"XDG_CONFIG_HOME=" + folder.Path()});
    }
    // Starts the peer on Modbus TCP and returns its HOST:PORT, empty on failure.
    std::string StartTcpPeer(const std::vector<std::string>& extra = {}) {
        std::vector<std::string> argv = {std::string(ZEL_PEER_SERVER), "tcp"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        if (!peer.Start(argv)) {
            return {};
        }
        const auto lines = peer.ReadLines(1);
        return lines.empty() ? std::string() : lines[0].substr(lines[0].find(' ') + 1);
    }

    TempFolder folder;
    BackgroundProgram peer;
};

TEST_F(LibmodbusPeer, ReadsOverModbusTcp) {
    const std::string endpoint = StartTcpPeer();
    ASSERT_FALSE(endpoint.empty());
    const ProgramResult read = Run({"read", "--modbus-tcp", endpoint, "--json"});
    ASSERT_EQ(read.exitCode, 0) << read.err;
    ExpectPeerValues(read.out);
    peer.Stop();
}

TEST_F(LibmodbusPeer, StationRegisterOutOfRangeExitsWith3AfterOneRequest) {
    const std::string endpoint = StartTcpPeer({"--station-register", "0"});
    ASSERT_FALSE(endpoint.empty());
    const ProgramResult read = Run({"read", "--modbus-tcp", endpoint, "--trace"});
    EXPECT_EQ(read.exitCode, 3) << read.err;
    EXPECT_NE(read.err.find("station number 0"), std::string::npos) << read.err;
    EXPECT_EQ(read.err.find(" ms send ", read.err.find(" ms send ") + 1), std::string::npos)
        << "more than one request: " << read.err;
}

// A meter may hold a working mode or measure code outside its list (mode 7, L1 measure 0, III
// measure 14). Its saved values restore as they are: a file that only repeats them writes
// nothing, and a change elsewhere writes them back unchanged.
TEST_F(LibmodbusPeer, CodesOutsideTheirListsSaveAndRestoreUnchanged) {
    const std::string endpoint =
        StartTcpPeer({"--holding", "12=7", "--input", "632=0", "--input", "932=14"});
    ASSERT_FALSE(endpoint.empty());
    const ProgramResult read = Run({"read", "--modbus-tcp", endpoint, "--json"});
    ASSERT_EQ(read.exitCode, 0) << read.err;
    Json saved = Json::parse(read.out);
    EXPECT_EQ(saved["workingMode"], 7);
    EXPECT_EQ(saved["measure"], Json::parse("[0, 3, 4, 14]"));
    const std::string file = folder.Path() + "/saved.json";
    std::ofstream(file) << read.out;

    const ProgramResult same =
        Run({"write-electrical", "--modbus-tcp", endpoint, "--from-json", file, "--trace"});
    EXPECT_EQ(same.exitCode, 0) << same.err;
    EXPECT_NE(same.out.find("nothing to write"), std::string::npos) << same.out;
    EXPECT_EQ(Requests(same.err), 9) << "the read alone";

    saved["ratio"] = Json::parse("[151, 250, 350]");
    std::ofstream(file) << saved.dump();
    const ProgramResult changed =
        Run({"write-electrical", "--modbus-tcp", endpoint, "--from-json", file});
    EXPECT_EQ(changed.exitCode, 0) << changed.err;
    const Json after = Json::parse(Run({"read", "--modbus-tcp", endpoint, "--json"}).out);
    EXPECT_EQ(after["workingMode"], 7);
    EXPECT_EQ(after["ratio"], Json::parse("[151, 250, 350]"));
    peer.Stop();
}

// A code outside its list that the device does not hold is never written.
TEST_F(LibmodbusPeer, CodesOutsideTheirListsThatWouldChangeTheDeviceExitWith64) {
    const std::string endpoint = StartTcpPeer({"--holding", "12=7", "--input", "632=0"});
    ASSERT_FALSE(endpoint.empty());
    const ProgramResult read = Run({"read", "--modbus-tcp", endpoint, "--json"});
    ASSERT_EQ(read.exitCode, 0) << read.err;
    const struct {
        const char* name;
        const char* value;
        const char* named;
    } edits[] = {{"workingMode", "9", "working mode 9"},
                 {"workingMode", "4", "working mode 4"},
                 {"measure", "[18, 3, 4, 5]", "measure code 18 of L1"},
                 {"measure", "[0, 3, 4, 14]", "measure code 14 of III"}};
    const std::string file = folder.Path() + "/edited.json";
    for (const auto& edit : edits) {
        Json json = Json::parse(read.out);
        json[edit.name] = Json::parse(edit.value);
        std::ofstream(file) << json.dump();
        const ProgramResult run =
            Run({"write-electrical", "--modbus-tcp", endpoint, "--from-json", file, "--trace"});
        EXPECT_EQ(run.exitCode, 64) << edit.named << ": " << run.err;
        EXPECT_NE(run.err.find(edit.named), std::string::npos) << run.err;
        EXPECT_EQ(Requests(run.err), 9) << edit.named << ": only the read may be sent";
    }
    peer.Stop();
}

TEST_F(LibmodbusPeer, DeviceRefusingAWriteExitsWith2) {
    const std::string endpoint = StartTcpPeer({"--refuse-writes"});
    ASSERT_FALSE(endpoint.empty());
    const ProgramResult run =
        Run({"write-electrical", "--modbus-tcp", endpoint, "--ratios", "1,2,3"});
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_NE(run.err.find("no correct reply"), std::string::npos) << run.err;
    peer.Stop();
}

// The peer's log of requests: one "FUNCTION FIRST-REGISTER COUNT" line each.
class RecordingPeer : public LibmodbusPeer {
protected:
    std::string Start(std::vector<std::string> extra = {}) {
        extra.insert(extra.end(), {"--log", log});
        return StartTcpPeer(extra);
    }
    std::vector<std::string> Logged() const {
        std::ifstream file(log);
        std::vector<std::string> lines;
        for (std::string line; std::getline(file, line);) {
            lines.push_back(line);
        }
        return lines;
    }
    int LoggedWrites() const {
        int writes = 0;
        for (const auto& line : Logged()) {
            writes += line.rfind("16 ", 0) == 0;
        }
        return writes;
    }
    // The profile the peer holds, saved by zelctl, with `edit` applied; returns its file.
    std::string EditedProfile(const std::string& endpoint, const std::function<void(Json&)>& edit,
                              const std::string& name = "profile.json") {
        const ProgramResult save = Run({"save", "--modbus-tcp", endpoint});
        EXPECT_EQ(save.exitCode, 0) << save.err;
        Json profile = Json::parse(save.out);
        edit(profile);
        const std::string file = folder.Path() + "/" + name;
        std::ofstream(file) << profile.dump(2);
        return file;
    }

    std::string log = folder.Path() + "/requests.log";
};

// Changes values of every kind: ratios, a threshold (L1 watches measure 2: whole units) and a
// delay.
void ChangeElectrical(Json& profile) {
    profile["electrical"]["ratio"] = Json::parse("[151, 250, 352]");
    profile["electrical"]["threshold"][0] = 2000;
    profile["electrical"]["delay"][3] = 5;
}

TEST_F(RecordingPeer, ApplyWritesOnceAndASecondApplySendsNoWrite) {
    const std::string endpoint = Start();
    ASSERT_FALSE(endpoint.empty());
    const std::string file = EditedProfile(endpoint, ChangeElectrical);
    const std::size_t before = Logged().size();

    const ProgramResult first = Run({"apply", file, "--modbus-tcp", endpoint, "--json"});
    ASSERT_EQ(first.exitCode, 0) << first.err;
    const Json report = Json::parse(first.out);
    EXPECT_EQ(report["changed"], true);
    EXPECT_EQ(report["written"], true);
    EXPECT_EQ(report["verified"], nullptr);
    EXPECT_EQ(report["differences"],
              Json::parse(R"([{"field": "ratio[0]", "from": "150", "to": "151"},
                              {"field": "ratio[2]", "from": "350", "to": "352"},
                              {"field": "threshold[0]", "from": "1000", "to": "2000"},
                              {"field": "delay[3]", "from": "63", "to": "5"}])"));
    EXPECT_EQ(Logged().size() - before, 9u + 12u) << "one read, one electrical write";
    EXPECT_EQ(LoggedWrites(), 12);

    const std::size_t afterFirst = Logged().size();
    const ProgramResult second = Run({"apply", file, "--modbus-tcp", endpoint});
    EXPECT_EQ(second.exitCode, 0) << second.err;
    EXPECT_NE(second.out.find("nothing to apply"), std::string::npos) << second.out;
    EXPECT_EQ(Logged().size() - afterFirst, 9u) << "the read alone";
    EXPECT_EQ(LoggedWrites(), 12);
    peer.Stop();
}

TEST_F(RecordingPeer, DryRunPrintsTheDifferencesAndSendsNoWrite) {
    const std::string endpoint = Start();
    ASSERT_FALSE(endpoint.empty());
    const std::string file = EditedProfile(endpoint, [](Json& profile) {
        ChangeElectrical(profile);
        profile["rs485"]["stationNumber"] = 12;
    });
    const ProgramResult run =
        Run({"apply", file, "--modbus-tcp", endpoint, "--dry-run", "--verify"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out,
              "ratio[0]: 150 -> 151\n"
              "ratio[2]: 350 -> 352\n"
              "threshold[0]: 1000 -> 2000\n"
              "delay[3]: 63 -> 5\n"
              "rs485.stationNumber: 1 -> 12\n"
              "dry run: 5 values differ, nothing written\n");
    EXPECT_EQ(LoggedWrites(), 0);
    const ProgramResult json =
        Run({"apply", file, "--modbus-tcp", endpoint, "--dry-run", "--json"});
    EXPECT_EQ(Json::parse(json.out)["changed"], true);
    EXPECT_EQ(Json::parse(json.out)["written"], false);
    EXPECT_EQ(LoggedWrites(), 0);
    peer.Stop();
}

// A meter that acknowledges every write and keeps nothing: only the read-back tells.
TEST_F(RecordingPeer, VerifyCatchesAMeterThatAcknowledgesWritesAndIgnoresThem) {
    const std::string endpoint = Start({"--ignore-writes"});
    ASSERT_FALSE(endpoint.empty());
    const std::string file = EditedProfile(endpoint, ChangeElectrical);

    const ProgramResult trusting = Run({"apply", file, "--modbus-tcp", endpoint});
    EXPECT_EQ(trusting.exitCode, 0) << trusting.err;
    EXPECT_EQ(LoggedWrites(), 12);

    const ProgramResult verified =
        Run({"apply", file, "--modbus-tcp", endpoint, "--verify", "--json"});
    EXPECT_EQ(verified.exitCode, 5) << verified.err;
    const Json report = Json::parse(verified.out);
    EXPECT_EQ(report["written"], true);
    EXPECT_EQ(report["verified"], false);
    EXPECT_EQ(report["differences"].size(), 4u);
    EXPECT_NE(verified.err.find("ratio[2]: 350 -> 352"), std::string::npos) << verified.err;
    peer.Stop();
}

TEST_F(RecordingPeer, ProfileOfAnotherModelIsRefusedWithoutAWrite) {
    const std::string endpoint = Start();
    ASSERT_FALSE(endpoint.empty());
    const std::string file = EditedProfile(endpoint, [](Json& profile) {
        profile["model"] = 67367;
        profile["electrical"] = Json::parse(R"({"ratio": [5]})");
    });
    const ProgramResult run = Run({"apply", file, "--modbus-tcp", endpoint, "--json"});
    EXPECT_EQ(run.exitCode, 64) << run.err;
    EXPECT_NE(run.err.find("the profile is of a ZEL One"), std::string::npos) << run.err;
    EXPECT_TRUE(run.out.empty()) << run.out;
    EXPECT_EQ(Logged().size(), 9u + 9u) << "the save's read and apply's read, nothing more";
    EXPECT_EQ(LoggedWrites(), 0);
    peer.Stop();
}

// A meter holding codes outside their lists (mode 7, L1 measure 0, III measure 14): its own
// profile applies as nothing to do; a profile bringing a new such code is refused.
TEST_F(RecordingPeer, CodesOutsideTheirListsApplyOnlyWhereTheMeterHoldsThem) {
    const std::string endpoint =
        Start({"--holding", "12=7", "--input", "632=0", "--input", "932=14"});
    ASSERT_FALSE(endpoint.empty());
    const std::string same = EditedProfile(
        endpoint, [](Json&) {}, "same.json");
    const ProgramResult unchanged = Run({"apply", same, "--modbus-tcp", endpoint, "--verify"});
    EXPECT_EQ(unchanged.exitCode, 0) << unchanged.err;
    EXPECT_NE(unchanged.out.find("nothing to apply"), std::string::npos) << unchanged.out;

    const std::string ratio = EditedProfile(
        endpoint, [](Json& p) { p["electrical"]["ratio"][1] = 251; }, "ratio.json");
    EXPECT_EQ(Run({"apply", ratio, "--modbus-tcp", endpoint, "--verify"}).exitCode, 0);
    EXPECT_EQ(LoggedWrites(), 12);

    const std::string other = EditedProfile(
        endpoint, [](Json& p) { p["electrical"]["measure"][1] = 18; }, "other.json");
    const ProgramResult refused = Run({"apply", other, "--modbus-tcp", endpoint});
    EXPECT_EQ(refused.exitCode, 64) << refused.err;
    EXPECT_NE(refused.err.find("measure code 18 of L2"), std::string::npos) << refused.err;
    EXPECT_EQ(LoggedWrites(), 12);
    const Json after = Json::parse(Run({"read", "--modbus-tcp", endpoint, "--json"}).out);
    EXPECT_EQ(after["workingMode"], 7);
    EXPECT_EQ(after["measure"], Json::parse("[0, 3, 4, 14]"));
    EXPECT_EQ(after["ratio"], Json::parse("[150, 251, 350]"));
    peer.Stop();
}

TEST_F(LibmodbusPeer, ReadsRtuAcrossAPtyPair) {
    const std::string ours = folder.Path() + "/ours";
    const std::string theirs = folder.Path() + "/theirs";
    BackgroundProgram socat;
    ASSERT_TRUE(socat.Start({"/usr/bin/socat", "-d", "-d", "pty,raw,echo=0,link=" + ours,
                             "pty,raw,echo=0,link=" + theirs},
                            {}, true));
    bool bridged = false;
    for (const auto& line : socat.ReadLines(3)) {
        bridged = bridged || line.find("starting data transfer loop") != std::string::npos;
    }
    ASSERT_TRUE(bridged);
    // Held open so that zelctl closing its end between operations never looks like a hang-up
    // to socat.
    const int holder = open(ours.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(holder, 0);

    ASSERT_TRUE(peer.Start({std::string(ZEL_PEER_SERVER), "rtu", theirs}));
    ASSERT_EQ(peer.ReadLines(1).size(), 1u);
    const ProgramResult read = Run({"read", "--serial", ours, "--config", "4", "--json"});
    EXPECT_EQ(read.exitCode, 0) << read.err;
    if (read.exitCode == 0) {
        ExpectPeerValues(read.out);
    }
    close(holder);
    peer.Stop();
    socat.Stop();
}

}  // namespace
