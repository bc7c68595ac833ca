// The bus file of zel-sim --bus: the meters it lists, and everything it refuses with a reason.
#include "sim_bus_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>

#include "support/named_case.h"
#include "support/temp_folder.h"

namespace {

TEST(BusFile, ListsEachMeterWithItsModelStationLineAndValues) {
    const std::string text = R"([
        {"model": "three", "station": 1, "portConfig": 0},
        {"model": "one", "station": 2, "portConfig": 3, "values": {"50": 250, "7": 11}},
        {"model": 123456, "station": 17, "portConfig": 5,
         "values": {"12": 2, "832": 9, "833": 1, "834": 4464, "839": 60, "2": 99}},
        {"model": 67367, "station": 255, "portConfig": 4}
    ])";
    std::vector<SimDeviceState> meters;
    std::string error;
    ASSERT_TRUE(ParseBus(text, meters, error)) << error;
    ASSERT_EQ(meters.size(), 4u);
    EXPECT_EQ(meters[0].modelCode, kSimThreeLineModelCode);
    EXPECT_EQ(meters[0].station, 1);
    EXPECT_EQ(meters[1].modelCode, kOneLineModelCode);
    EXPECT_EQ(meters[1].portConfig, 3);
    EXPECT_EQ(meters[1].ratio[0], 250);
    EXPECT_EQ(meters[1].hwVersion, 11);
    EXPECT_EQ(meters[1].swVersion, 101);  // the model's default
    EXPECT_EQ(meters[2].modelCode, 123456u);
    EXPECT_EQ(meters[2].workingMode, 2);
    EXPECT_EQ(meters[2].measure[2], 9);
    EXPECT_EQ(meters[2].threshold[2], 70000u);
    EXPECT_EQ(meters[2].delay[2], 60);
    EXPECT_EQ(meters[2].unused.at(2), 99);
    EXPECT_TRUE(meters[3].IsOneLine());
    EXPECT_EQ(meters[3].station, 255);
}

struct RefusedCase {
    const char* name;
    const char* text;
    const char* error;
};

class BusFileRefuses : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(BusFileRefuses, WithAReasonNamingTheMeter) {
    std::vector<SimDeviceState> meters = {SimDeviceState::ForModel(true)};
    std::string error;
    EXPECT_FALSE(ParseBus(GetParam().text, meters, error));
    EXPECT_NE(error.find(GetParam().error), std::string::npos) << error;
    ASSERT_EQ(meters.size(), 1u);
    EXPECT_TRUE(meters[0].IsOneLine());
}

#define METER(rest) "[{\"model\": \"three\", \"station\": 1, \"portConfig\": 0}, " rest "]"

INSTANTIATE_TEST_SUITE_P(
    Texts, BusFileRefuses,
    ::testing::Values(
        RefusedCase{"NotJson", "[{\"model\": ", "not JSON"},
        RefusedCase{"NotAList", "{\"model\": \"one\"}", "expected a list of meters"},
        RefusedCase{"EmptyList", "[]", "expected a list of meters"},
        RefusedCase{"NotAnObject", METER("7"), "meter 2: not an object"},
        RefusedCase{"UnknownKey",
                    METER("{\"model\": \"one\", \"station\": 2, \"portConfig\": 0, \"colour\": 1}"),
                    "meter 2: unknown key \"colour\""},
        RefusedCase{"MissingStation", METER("{\"model\": \"one\", \"portConfig\": 0}"),
                    "meter 2: station: missing"},
        RefusedCase{"MissingPortConfig", "[{\"model\": \"one\", \"station\": 4}]",
                    "meter 1: portConfig: missing"},
        RefusedCase{"ModelTwo", METER("{\"model\": \"two\", \"station\": 2, \"portConfig\": 0}"),
                    "meter 2: model: expected"},
        RefusedCase{"ModelNegative", METER("{\"model\": -1, \"station\": 2, \"portConfig\": 0}"),
                    "meter 2: model: expected"},
        RefusedCase{"StationZero", METER("{\"model\": \"one\", \"station\": 0, \"portConfig\": 0}"),
                    "meter 2: station 0 outside 1 to 255"},
        RefusedCase{"StationHuge",
                    METER("{\"model\": \"one\", \"station\": 1e12, \"portConfig\": 0}"),
                    "meter 2: station: not a whole number"},
        RefusedCase{"StationText",
                    METER("{\"model\": \"one\", \"station\": \"2\", \"portConfig\": 0}"),
                    "meter 2: station: not a whole number"},
        RefusedCase{"PortConfig1000",
                    METER("{\"model\": \"one\", \"station\": 2, \"portConfig\": 1000}"),
                    "meter 2: portConfig 1000 outside 0 to 5"},
        RefusedCase{"SharedStation",
                    METER("{\"model\": \"one\", \"station\": 1, \"portConfig\": 3}"),
                    "meter 2: station 1 is meter 1's"},
        RefusedCase{"ValuesNotAnObject",
                    METER("{\"model\": \"one\", \"station\": 2, \"portConfig\": 0, "
                          "\"values\": [1, 2]}"),
                    "meter 2: values: expected an object"},
        RefusedCase{"ValueOfTheStation",
                    METER("{\"model\": \"one\", \"station\": 2, \"portConfig\": 0, "
                          "\"values\": {\"0\": 3}}"),
                    "meter 2: values: register \"0\": given by model, station or portConfig"},
        RefusedCase{"ValueOfTheModel",
                    METER("{\"model\": \"one\", \"station\": 2, \"portConfig\": 0, "
                          "\"values\": {\"5\": 3}}"),
                    "register \"5\": given by model"},
        RefusedCase{"RegisterNotOnTheOneLineModel",
                    METER("{\"model\": \"one\", \"station\": 2, \"portConfig\": 0, "
                          "\"values\": {\"250\": 3}}"),
                    "meter 2: values: register \"250\": not on this model"},
        RefusedCase{"RegisterOutsideTheMap",
                    METER("{\"model\": \"three\", \"station\": 2, \"portConfig\": 0, "
                          "\"values\": {\"640\": 3}}"),
                    "register \"640\": not on this model"},
        RefusedCase{"AddressNotANumber",
                    METER("{\"model\": \"three\", \"station\": 2, \"portConfig\": 0, "
                          "\"values\": {\"0x32\": 3}}"),
                    "register \"0x32\": not a register address"},
        RefusedCase{"ValueBeyond16Bits",
                    METER("{\"model\": \"three\", \"station\": 2, \"portConfig\": 0, "
                          "\"values\": {\"50\": 65536}}"),
                    "register \"50\": not a register value (0 to 65535)"},
        RefusedCase{"ValueNegative",
                    METER("{\"model\": \"three\", \"station\": 2, \"portConfig\": 0, "
                          "\"values\": {\"50\": -1}}"),
                    "register \"50\": not a register value"}),
    CaseName());

struct SpecialFileCase {
    const char* name;
    std::function<std::string(const TempFolder&)> make;  // returns the path
};

class BusFileSpecial : public ::testing::TestWithParam<SpecialFileCase> {};

TEST_P(BusFileSpecial, IsRefusedAtOnce) {
    TempFolder folder;
    const std::string path = GetParam().make(folder);
    std::vector<SimDeviceState> meters;
    std::string error;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(LoadBusFile(path, meters, error));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(error.rfind(path + ": ", 0), 0u) << error;
    EXPECT_TRUE(meters.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Files, BusFileSpecial,
    ::testing::Values(SpecialFileCase{"Fifo",
                                      [](const TempFolder& f) {
                                          mkfifo((f / "bus.json").c_str(), 0600);
                                          return f / "bus.json";
                                      }},
                      SpecialFileCase{"CharacterDevice",
                                      [](const TempFolder&) { return std::string("/dev/zero"); }},
                      SpecialFileCase{"Folder", [](const TempFolder& f) { return f.Path(); }},
                      SpecialFileCase{"Missing",
                                      [](const TempFolder& f) { return f / "none.json"; }},
                      SpecialFileCase{"Beyond16MiB",
                                      [](const TempFolder& f) {
                                          const std::string path = f / "bus.json";
                                          WriteFile(path, "[]");
                                          [[maybe_unused]] int ignored =
                                              truncate(path.c_str(), (16 << 20) + 1);
                                          return path;
                                      }},
                      SpecialFileCase{"BadContent",
                                      [](const TempFolder& f) {
                                          WriteFile(f / "bus.json", "[{\"model\": \"one\"}]");
                                          return f / "bus.json";
                                      }}),
    CaseName());

TEST(BusFile, AFileOfMetersLoads) {
    TempFolder folder;
    WriteFile(folder / "bus.json", "[{\"model\": \"one\", \"station\": 9, \"portConfig\": 2}]\n");
    std::vector<SimDeviceState> meters;
    std::string error;
    ASSERT_TRUE(LoadBusFile(folder / "bus.json", meters, error)) << error;
    ASSERT_EQ(meters.size(), 1u);
    EXPECT_EQ(meters[0].station, 9);
    EXPECT_EQ(meters[0].portConfig, 2);
}

}  // namespace
