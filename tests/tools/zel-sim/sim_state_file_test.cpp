// The simulator's state file: every value is checked against what a device can hold before
// anything listens, and several meters keep their settings apart.
#include "sim_state_file.h"

#include <gtest/gtest.h>

#include "support/named_case.h"
#include "support/temp_folder.h"

namespace {

struct RefusedCase {
    const char* name;
    const char* text;
    const char* error;  // what the message names, after "FILE:LINE: "
};

class StateFileRefuses : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(StateFileRefuses, AValueNoDeviceCanHoldAndLeavesTheStatesAlone) {
    TempFolder folder;
    const std::string path = folder / "device.state";
    WriteFile(path, GetParam().text);
    std::vector<SimDeviceState> states = {SimDeviceState::ForModel(false),
                                          SimDeviceState::ForModel(true)};
    states[1].station = 2;
    std::string error;
    EXPECT_EQ(LoadStateFile(path, states, error), StateFileResult::Malformed);
    EXPECT_NE(error.find(GetParam().error), std::string::npos) << error;
    EXPECT_EQ(error.rfind(path + ":", 0), 0u) << error;
    EXPECT_EQ(states[0].station, 1);
    EXPECT_EQ(states[0].portConfig, 0);
    EXPECT_EQ(states[0].ratio[0], 100);
    EXPECT_EQ(states[1].station, 2);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, StateFileRefuses,
    ::testing::Values(
        RefusedCase{"PortConfig1000", "station 3\nportConfig 1000\n",
                    ":2: portConfig 1000 outside 0 to 5"},
        RefusedCase{"PortConfig6", "portConfig 6\n", ":1: portConfig 6 outside 0 to 5"},
        RefusedCase{"PortConfigNegative", "portConfig -1\n", ":1: portConfig -1 outside 0 to"},
        RefusedCase{"StationZero", "station 0\n", ":1: station 0 outside 1 to 255"},
        RefusedCase{"Station256", "station 256\n", ":1: station 256 outside 1 to 255"},
        RefusedCase{"StationBeyondItsRegister", "station 70000\n",
                    ":1: station 70000 outside 0 to 65535"},
        RefusedCase{"RatioBeyondItsRegister", "ratio 100 70000 100\n",
                    ":1: ratio 70000 outside 0 to 65535"},
        RefusedCase{"MeasureBeyondItsRegister", "measure 1 2 65536 1\n",
                    ":1: measure 65536 outside 0 to 65535"},
        RefusedCase{"DelayNegative", "delay 1 2 3 -4\n", ":1: delay -4 outside 0 to 65535"},
        RefusedCase{"ThresholdBeyond32Bits", "threshold 1 2 3 4294967296\n",
                    ":1: threshold 4294967296 outside 0 to 4294967295"},
        RefusedCase{"ModelBeyond32Bits", "model 4294967296\n",
                    ":1: model 4294967296 outside 0 to 4294967295"},
        RefusedCase{"WorkingModeBeyondItsRegister", "workingMode 65536\n",
                    ":1: workingMode 65536 outside 0 to 65535"},
        RefusedCase{"VersionBeyondItsRegister", "hwVersion 99999\n",
                    ":1: hwVersion 99999 outside 0 to 65535"},
        RefusedCase{"NotANumber", "station twelve\n", ":1: not understood: station twelve"},
        RefusedCase{"TooFewValues", "ratio 1 2\n", ":1: not understood: ratio 1 2"},
        RefusedCase{"OneValueTooMany", "station 3 4\n", ":1: not understood: station 3 4"},
        RefusedCase{"UnknownKey", "colour blue\n", ":1: not understood: colour blue"},
        RefusedCase{"MeterTheBusLacks", "meter 3\nstation 4\n", ":1: meter 3 outside 1 to 2"},
        RefusedCase{"MeterZero", "meter 0\n", ":1: meter 0 outside 1 to 2"},
        RefusedCase{"SecondMeterOutOfRange", "station 4\nmeter 2\nportConfig 9\n",
                    ":3: portConfig 9 outside 0 to 5"}),
    CaseName());

TEST(StateFile, HoldsCodesOutsideTheirListsAsADeviceMay) {
    TempFolder folder;
    const std::string path = folder / "device.state";
    WriteFile(path, "workingMode 7\nmeasure 18 0 3 14\n\nstation 255\nportConfig 5\n");
    std::vector<SimDeviceState> states = {SimDeviceState::ForModel(false)};
    std::string error;
    ASSERT_EQ(LoadStateFile(path, states, error), StateFileResult::Loaded) << error;
    EXPECT_EQ(states[0].workingMode, 7);
    EXPECT_EQ(states[0].measure, (std::array<std::uint16_t, 4>{18, 0, 3, 14}));
    EXPECT_EQ(states[0].station, 255);
    EXPECT_EQ(states[0].portConfig, 5);
}

TEST(StateFile, MissingFileLeavesTheStates) {
    TempFolder folder;
    std::vector<SimDeviceState> states = {SimDeviceState::ForModel(true)};
    std::string error;
    EXPECT_EQ(LoadStateFile(folder / "none", states, error), StateFileResult::Missing);
    EXPECT_EQ(states[0].modelCode, kOneLineModelCode);
}

TEST(StateFile, OneDeviceIsSavedWithoutMeterLines) {
    TempFolder folder;
    const std::string path = folder / "device.state";
    SimDeviceState state = SimDeviceState::ForModel(false);
    state.station = 12;
    state.threshold[3] = 4294967295u;
    ASSERT_TRUE(SaveStateFile(path, {state}));
    EXPECT_EQ(ReadFile(path),
              "model 67368\nstation 12\nportConfig 0\nhwVersion 12\nswVersion 105\n"
              "workingMode 0\nratio 100 100 100\nmeasure 1 2 3 1\n"
              "threshold 2305 50 400 4294967295\ndelay 10 10 10 30\n");
}

TEST(StateFile, SeveralMetersRoundTripEachInItsSection) {
    TempFolder folder;
    const std::string path = folder / "bus.state";
    std::vector<SimDeviceState> saved = {SimDeviceState::ForModel(false),
                                         SimDeviceState::ForModel(true),
                                         SimDeviceState::ForModel(false)};
    saved[0].station = 12;
    saved[1].station = 2;
    saved[1].portConfig = 3;
    saved[1].ratio[0] = 77;
    saved[2].station = 3;
    saved[2].delay = {5, 6, 7, 8};
    ASSERT_TRUE(SaveStateFile(path, saved));
    const std::string text = ReadFile(path);
    EXPECT_EQ(text.rfind("meter 1\nmodel 67368\nstation 12\n", 0), 0u) << text;
    EXPECT_NE(text.find("meter 2\nmodel 67367\nstation 2\nportConfig 3\n"), std::string::npos);

    std::vector<SimDeviceState> loaded(3, SimDeviceState::ForModel(false));
    std::string error;
    ASSERT_EQ(LoadStateFile(path, loaded, error), StateFileResult::Loaded) << error;
    for (size_t k = 0; k < saved.size(); ++k) {
        EXPECT_EQ(loaded[k].modelCode, saved[k].modelCode) << k;
        EXPECT_EQ(loaded[k].station, saved[k].station) << k;
        EXPECT_EQ(loaded[k].portConfig, saved[k].portConfig) << k;
        EXPECT_EQ(loaded[k].ratio, saved[k].ratio) << k;
        EXPECT_EQ(loaded[k].delay, saved[k].delay) << k;
    }
}

TEST(StateFile, ASaveThatCannotBeWrittenSaysSo) {
    TempFolder folder;
    EXPECT_FALSE(SaveStateFile(folder / "gone/device.state", {SimDeviceState::ForModel(true)}));
}

}  // namespace
