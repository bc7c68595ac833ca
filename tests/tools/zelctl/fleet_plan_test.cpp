// A batch plan is checked whole before anything is sent: each fault names its row and column,
// profiles are read once each and relative to the plan's folder, new_station and new_config
// replace the profile's RS-485 settings, rows fall into buses by link and address, and no two
// meters of one bus are ever left at one station.
#include "fleet_plan.h"

#include <gtest/gtest.h>

#include <map>

#include "support/named_case.h"

namespace {

constexpr const char* kHeader = "link,address,config,station,profile,new_station,new_config\n";

// Profiles by path, each a ZEL Three at station 1 unless the path says otherwise.
class Profiles {
public:
    ProfileLoader Loader() {
        return [this](const std::string& path, DeviceProfile& profile) -> std::string {
            ++reads[path];
            if (path.find("broken") != std::string::npos) {
                return path + ": not JSON";
            }
            profile = DeviceProfile{};
            profile.model = 67368;
            profile.stationNumber = path.find("at7") != std::string::npos ? 7 : 1;
            profile.portConfig = 0;
            profile.ratio = {100, 100, 100};
            return {};
        };
    }
    std::map<std::string, int> reads;
};

TEST(Plan, ReadsRowsIntoBusesInPlanOrder) {
    Profiles profiles;
    Plan plan;
    const std::string text = std::string(kHeader) +
                             "tcp,Gateway-A:4001,,1,feeder.json,11,\n"
                             "serial,COM3,2,1,/abs/incomer.json,,4\n"
                             "tcp,gateway-a:4001,,2,feeder.json,12,3\n"
                             "serial,com3,0,5,sub/feeder.json,6,\n"
                             "modbus-tcp,10.0.0.9:502,,1,feeder.json,,\n";
    ASSERT_EQ(ParsePlan(text, "/plans", profiles.Loader(), plan), std::vector<std::string>());
    ASSERT_EQ(plan.rows.size(), 5u);
    EXPECT_EQ(plan.buses, (std::vector<std::vector<size_t>>{{0, 2}, {1, 3}, {4}}));

    const PlanRow& first = plan.rows[0];
    EXPECT_EQ(first.number, 1);
    EXPECT_EQ(first.line, 2);
    EXPECT_EQ(first.reach.kind, LinkKind::Tcp);
    EXPECT_EQ(first.reach.host, "Gateway-A");
    EXPECT_EQ(first.reach.port, 4001);
    EXPECT_EQ(first.station, 1);
    EXPECT_EQ(first.profileFile, "/plans/feeder.json");
    EXPECT_EQ(first.profile.stationNumber, 11);
    EXPECT_EQ(first.profile.portConfig, 0) << "the profile's own where new_config is empty";

    const PlanRow& serial = plan.rows[1];
    EXPECT_EQ(serial.reach.kind, LinkKind::Serial);
    EXPECT_EQ(serial.reach.comPort, 3);
    EXPECT_EQ(serial.reach.portConfig, 2);
    EXPECT_EQ(serial.profileFile, "/abs/incomer.json");
    EXPECT_EQ(serial.profile.stationNumber, 1) << "the profile's own where new_station is empty";
    EXPECT_EQ(serial.profile.portConfig, 4);
    EXPECT_EQ(DoneReach(serial).portConfig, 4) << "a serial line follows the meter";
    EXPECT_EQ(DoneReach(plan.rows[2]).portConfig, 0) << "a gateway's line settings are its own";
    EXPECT_EQ(plan.rows[3].profileFile, "/plans/sub/feeder.json");
    // Each file is read once, however many rows name it.
    EXPECT_EQ(profiles.reads["/plans/feeder.json"], 1);
}

TEST(Plan, TakesTheColumnsInAnyOrderAndTheNewOnesLeftOut) {
    Profiles profiles;
    Plan plan;
    const std::string text =
        "station,profile,link,address,config\n"
        "3,p.json,udp,127.0.0.1:5020,\n"
        "\"4\",\"at7.json\",udp,127.0.0.1:5020,\n";
    ASSERT_EQ(ParsePlan(text, "", profiles.Loader(), plan), std::vector<std::string>());
    ASSERT_EQ(plan.rows.size(), 2u);
    EXPECT_EQ(plan.rows[1].station, 4);
    EXPECT_EQ(plan.rows[1].profileFile, "at7.json") << "relative to the working folder";
    EXPECT_EQ(plan.rows[1].profile.stationNumber, 7) << "the profile's own station";
    EXPECT_EQ(plan.rows[0].bus, plan.rows[1].bus);
}

TEST(Plan, AStationMayRepeatOnOtherBusesAndMoveWhereAnEarlierMeterLeft) {
    Profiles profiles;
    Plan plan;
    const std::string text = std::string(kHeader) +
                             "tcp,127.0.0.1:1,,1,p.json,2,\n"
                             "tcp,127.0.0.1:2,,1,p.json,2,\n"
                             // Row 4 moves onto station 3, which row 3's meter has left.
                             "tcp,127.0.0.1:1,,3,p.json,4,\n"
                             "tcp,127.0.0.1:1,,5,p.json,3,\n";
    EXPECT_EQ(ParsePlan(text, "", profiles.Loader(), plan), std::vector<std::string>());
}

struct FaultCase {
    const char* name;
    std::string rows;   // after the full header, unless `header` is given
    const char* fault;  // the whole first fault
    const char* header = nullptr;
};

class PlanFault : public testing::TestWithParam<FaultCase> {};

TEST_P(PlanFault, NamesRowAndColumn) {
    Profiles profiles;
    Plan plan;
    const std::string text =
        std::string(GetParam().header ? GetParam().header : kHeader) + GetParam().rows;
    const std::vector<std::string> faults = ParsePlan(text, "/p", profiles.Loader(), plan);
    ASSERT_FALSE(faults.empty());
    EXPECT_EQ(faults[0], GetParam().fault);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlanFault,
    testing::Values(
        FaultCase{"UnknownLink", "rs232,COM1,0,1,p.json,,\n",
                  "row 1 (line 2), column link: expected serial, udp, tcp or modbus-tcp: rs232"},
        FaultCase{"AddressWithoutPort", "tcp,10.0.0.5,,1,p.json,,\n",
                  "row 1 (line 2), column address: expected HOST:PORT: 10.0.0.5"},
        FaultCase{"PortZero", "modbus-tcp,10.0.0.5:0,,1,p.json,,\n",
                  "row 1 (line 2), column address: port must be a number from 1 to 65535: "
                  "10.0.0.5:0"},
        FaultCase{"UdpHostName", "udp,gateway:502,,1,p.json,,\n",
                  "row 1 (line 2), column address: RTU over UDP takes a dotted IPv4 address: "
                  "gateway:502"},
        FaultCase{"ComZero", "serial,COM0,0,1,p.json,,\n",
                  "row 1 (line 2), column address: COM port number must be 1 to 256: COM0"},
        FaultCase{"ConfigOnANetworkLink", "tcp,10.0.0.5:4001,0,1,p.json,,\n",
                  "row 1 (line 2), column config: a port configuration goes with a serial "
                  "link only; leave it empty"},
        FaultCase{"ConfigSix", "serial,/dev/ttyUSB0,6,1,p.json,,\n",
                  "row 1 (line 2), column config: expected a number from 0 to 5: 6"},
        FaultCase{"StationZero", "tcp,h:1,,0,p.json,,\n",
                  "row 1 (line 2), column station: expected a number from 1 to 255: 0"},
        FaultCase{"StationEmpty", "tcp,h:1,,,p.json,,\n",
                  "row 1 (line 2), column station: expected a number from 1 to 255: (empty)"},
        FaultCase{"NoProfile", "tcp,h:1,,1,,,\n", "row 1 (line 2), column profile: missing"},
        FaultCase{"ProfileThatDoesNotRead", "tcp,h:1,,1,broken.json,,\n",
                  "row 1 (line 2), column profile: /p/broken.json: not JSON"},
        FaultCase{"NewStation256", "tcp,h:1,,1,p.json,256,\n",
                  "row 1 (line 2), column new_station: expected a number from 1 to 255: 256"},
        FaultCase{"NewConfigNine", "tcp,h:1,,1,p.json,,9\n",
                  "row 1 (line 2), column new_config: expected a number from 0 to 5: 9"},
        FaultCase{"FieldsMissing", "tcp,h:1,,1,p.json,\n\n",
                  "row 1 (line 2): 6 fields where the header has 7"},
        FaultCase{"LaterRowCounted", "tcp,h:1,,1,p.json,,\ntcp,h:1,,2,p.json,x,\n",
                  "row 2 (line 3), column new_station: expected a number from 1 to 255: x"},
        FaultCase{"UnknownColumn", "", "line 1, header: unknown column baud",
                  "link,address,config,station,profile,baud\n"},
        FaultCase{"MissingColumn", "", "line 1, header: column station missing",
                  "link,address,config,profile\n"},
        FaultCase{"ColumnTwice", "", "line 1, header: column link twice",
                  "link,address,config,station,profile,link\n"},
        FaultCase{"NoRows", "", "no rows after the header"},
        FaultCase{"UnclosedQuote", "tcp,\"h:1,,1,p.json,,\n",
                  "line 2: a quoted field is not closed"},
        FaultCase{"TwoRowsForOneMeter", "tcp,h:1,,3,p.json,10,\ntcp,H:1,,3,p.json,11,\n",
                  "row 2 (line 3), column station: station 3 on tcp h:1 is row 1's meter too; "
                  "one meter per station"},
        FaultCase{"TwoMetersLeftAtOneStation", "tcp,h:1,,3,p.json,10,\ntcp,h:1,,4,p.json,10,\n",
                  "row 2 (line 3), column new_station: station 10 is where row 1 leaves its "
                  "meter too; give each meter its own new_station"},
        FaultCase{"OneProfileStationForTwoMeters", "tcp,h:1,,3,at7.json,,\ntcp,h:1,,4,at7.json,,\n",
                  "row 2 (line 3), column profile: station 7 (the profile's "
                  "rs485.stationNumber) is where row 1 leaves its meter too; give each meter "
                  "its own new_station"},
        FaultCase{"MovedOntoAMeterStillWaiting", "tcp,h:1,,3,p.json,4,\ntcp,h:1,,4,p.json,5,\n",
                  "row 1 (line 2), column new_station: station 4 still holds row 2's meter "
                  "when this row runs; put row 2 first"}),
    CaseName());

TEST(Plan, ReportsEveryFaultedRowAtOnce) {
    Profiles profiles;
    Plan plan;
    const std::string text =
        std::string(kHeader) + "tcp,h:1,,0,p.json,,\ntcp,h:1,,1,p.json,,\nudp,h:1,,1,p.json,,\n";
    const std::vector<std::string> faults = ParsePlan(text, "", profiles.Loader(), plan);
    ASSERT_EQ(faults.size(), 2u);
    EXPECT_EQ(faults[0].rfind("row 1 (line 2), column station", 0), 0u) << faults[0];
    EXPECT_EQ(faults[1].rfind("row 3 (line 4), column address", 0), 0u) << faults[1];
}

}  // namespace
