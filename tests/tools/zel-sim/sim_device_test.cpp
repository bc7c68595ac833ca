// The simulated analyser's answers, byte for byte. Frames computed independently (python3,
// CRC-16/MODBUS bit by bit).
#include <gtest/gtest.h>

#include "sim_framing.h"
#include "sim_responder.h"

namespace {

struct RtuCase {
    const char* name;
    const char* model;
    Bytes request;
    Bytes reply;  // empty: the device stays silent
};

class SimRtu : public ::testing::TestWithParam<RtuCase> {};

TEST_P(SimRtu, AnswersAsTheDeviceWould) {
    SimDevice device(SimDeviceState::ForModel(std::string(GetParam().model) == "one"));
    SimResponder responder(device, {});
    const Bytes& request = GetParam().request;
    const auto pieces = responder.AnswerRtu(request.data(), static_cast<int>(request.size()));
    Bytes reply;
    for (const auto& piece : pieces) {
        reply.insert(reply.end(), piece.begin(), piece.end());
    }
    EXPECT_EQ(reply, GetParam().reply);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SimRtu,
    ::testing::Values(
        RtuCase{"ModelCode",
                "three",
                {0x01, 0x03, 0x00, 0x04, 0x00, 0x02, 0x85, 0xCA},
                {0x01, 0x03, 0x04, 0x00, 0x01, 0x07, 0x28, 0xA9, 0xDD}},
        RtuCase{"UnknownFunctionIsException1",
                "three",
                {0x01, 0x05, 0x00, 0x00, 0xFF, 0x00, 0x8C, 0x3A},
                {0x01, 0x85, 0x01, 0x83, 0x50}},
        RtuCase{"UnknownRegisterIsException2",
                "three",
                {0x01, 0x03, 0x00, 0x0D, 0x00, 0x01, 0x15, 0xC9},
                {0x01, 0x83, 0x02, 0xC0, 0xF1}},
        RtuCase{"OneLineModelHasNoWorkingMode",
                "one",
                {0x01, 0x03, 0x00, 0x0C, 0x00, 0x01, 0x44, 0x09},
                {0x01, 0x83, 0x02, 0xC0, 0xF1}},
        RtuCase{"StationZeroIsRefusedWithException3",
                "three",
                {0x01, 0x10, 0x00, 0x00, 0x00, 0x02, 0x04, 0x00, 0x00, 0x00, 0x03, 0xB3, 0xAE},
                {0x01, 0x90, 0x03, 0x0C, 0x01}},
        RtuCase{"WriteSingleRegisterIsEchoed",
                "three",
                {0x01, 0x06, 0x00, 0x32, 0x00, 0xC8, 0x29, 0x93},
                {0x01, 0x06, 0x00, 0x32, 0x00, 0xC8, 0x29, 0x93}},
        RtuCase{"WriteSingleStationZeroIsException3",
                "one",
                {0x01, 0x06, 0x00, 0x00, 0x00, 0x00, 0x89, 0xCA},
                {0x01, 0x86, 0x03, 0x02, 0x61}},
        RtuCase{"WriteSingleWorkingModeOutsideItsListIsException3",
                "three",
                {0x01, 0x06, 0x00, 0x0C, 0x00, 0x04, 0x48, 0x0A},
                {0x01, 0x86, 0x03, 0x02, 0x61}},
        RtuCase{"WriteSingleUnusedRegisterIsException2",
                "three",
                {0x01, 0x06, 0x00, 0x02, 0x00, 0x01, 0xE9, 0xCA},
                {0x01, 0x86, 0x02, 0xC3, 0xA1}},
        RtuCase{"BadCrcGetsNoReply", "three", {0x01, 0x03, 0x00, 0x04, 0x00, 0x02, 0x85, 0xCB}, {}},
        RtuCase{"OtherStationGetsNoReply",
                "three",
                {0x05, 0x03, 0x00, 0x00, 0x00, 0x0C, 0x44, 0x4B},
                {}}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(SimDeviceWrites, BroadcastIsAppliedSilentlyAndARefusedWriteChangesNothing) {
    SimDevice device(SimDeviceState::ForModel(false));
    SimResponder responder(device, {});
    const Bytes broadcast = {0x00, 0x10, 0x00, 0x0C, 0x00, 0x01, 0x02, 0x00, 0x02, 0x2A, 0xCD};
    EXPECT_TRUE(responder.AnswerRtu(broadcast.data(), 11).empty());
    EXPECT_EQ(device.State().workingMode, 2);

    const Bytes refused = {0x01, 0x10, 0x00, 0x00, 0x00, 0x02, 0x04,
                           0x00, 0x00, 0x00, 0x03, 0xB3, 0xAE};
    const unsigned revision = device.Revision();
    responder.AnswerRtu(refused.data(), 13);
    EXPECT_EQ(device.State().station, 1);
    EXPECT_EQ(device.State().portConfig, 0);
    EXPECT_EQ(device.Revision(), revision);
}

TEST(SimDeviceWrites, WriteSingleChangesOneRegisterAndABroadcastOneIsApplied) {
    SimDevice device(SimDeviceState::ForModel(false));
    SimResponder responder(device, {});
    const Bytes write = {0x01, 0x06, 0x00, 0x32, 0x00, 0xC8, 0x29, 0x93};
    responder.AnswerRtu(write.data(), 8);
    EXPECT_EQ(device.State().ratio, (std::array<std::uint16_t, 3>{200, 100, 100}));
    const Bytes broadcast = {0x00, 0x06, 0x00, 0x32, 0x00, 0x07, 0x68, 0x16};
    EXPECT_TRUE(responder.AnswerRtu(broadcast.data(), 8).empty());
    EXPECT_EQ(device.State().ratio[0], 7);
    EXPECT_EQ(device.Revision(), 2u);
}

TEST(SimDeviceWrites, AWriteThatCannotBeKeptIsUndoneAndAnsweredWithException4) {
    std::vector<SimDevice> meters = {SimDevice(SimDeviceState::ForModel(false))};
    int saves = 0;
    SimResponder responder(meters, {}, [&] { return ++saves > 1; });
    const Bytes write = {0x01, 0x06, 0x00, 0x32, 0x00, 0xC8, 0x29, 0x93};
    const auto refused = responder.AnswerRtu(write.data(), 8);
    ASSERT_EQ(refused.size(), 1u);
    // 01 86 04 and its CRC.
    EXPECT_EQ(refused[0], (Bytes{0x01, 0x86, 0x04, 0x43, 0xA3}));
    EXPECT_EQ(meters[0].State().ratio[0], 100);
    const auto kept = responder.AnswerRtu(write.data(), 8);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0], write);
    EXPECT_EQ(meters[0].State().ratio[0], 200);
    // A read changes nothing and asks for no save.
    const Bytes read = {0x01, 0x03, 0x00, 0x32, 0x00, 0x01, 0x25, 0xC5};
    responder.AnswerRtu(read.data(), 8);
    EXPECT_EQ(saves, 2);
}

struct UnitCase {
    const char* name;
    std::vector<int> stations;  // of the meters the link serves
    std::uint8_t unit;
    bool answered;  // with the ratio of L1; else exception 11
};

class SimModbusTcpUnits : public ::testing::TestWithParam<UnitCase> {};

TEST_P(SimModbusTcpUnits, ReachTheMeterTheyName) {
    std::vector<SimDevice> meters;
    for (int station : GetParam().stations) {
        SimDeviceState state = SimDeviceState::ForModel(false);
        state.station = station;
        meters.emplace_back(state);
    }
    SimResponder responder(meters, {});
    const std::uint8_t unit = GetParam().unit;
    const Bytes request = {0x12, 0x34, 0x00, 0x00, 0x00, 0x06, unit, 0x03, 0x00, 0x32, 0x00, 0x01};
    bool first = true;
    const auto reply = responder.AnswerModbusTcp(request.data(), 12, first);
    ASSERT_EQ(reply.size(), 1u);
    if (GetParam().answered) {
        EXPECT_EQ(reply[0],
                  (Bytes{0x12, 0x34, 0x00, 0x00, 0x00, 0x05, unit, 0x03, 0x02, 0x00, 0x64}));
    } else {
        EXPECT_EQ(reply[0], (Bytes{0x12, 0x34, 0x00, 0x00, 0x00, 0x03, unit, 0x83, 0x0B}));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Units, SimModbusTcpUnits,
    ::testing::Values(UnitCase{"OwnStation", {5}, 5, true}, UnitCase{"OtherStation", {5}, 6, false},
                      UnitCase{"ZeroIsTheDeviceItself", {5}, 0, true},
                      UnitCase{"Unit255IsTheDeviceItself", {5}, 255, true},
                      UnitCase{"OnABusStationsChoose", {5, 6}, 6, true},
                      UnitCase{"OnABusZeroReachesNoOne", {5, 6}, 0, false},
                      UnitCase{"OnABus255IsItsOwnStation", {5, 255}, 255, true},
                      UnitCase{"OnABus255WithoutSuchStation", {5, 6}, 255, false}),
    [](const auto& row) { return std::string(row.param.name); });

// Two meters behind one link: a ZEL Three at station 1 with port configuration 0 (9600 bit/s,
// one stop bit) and a ZEL One at station 2 with 3 (19200 bit/s, two stop bits).
class SimBus : public ::testing::Test {
protected:
    static std::vector<SimDevice> Meters() {
        SimDeviceState one = SimDeviceState::ForModel(true);
        one.station = 2;
        one.portConfig = 3;
        return {SimDevice(SimDeviceState::ForModel(false)), SimDevice(one)};
    }
    Bytes Ask(const Bytes& request, const LineFilter& hears = {}) {
        Bytes reply;
        for (const auto& piece :
             responder_.AnswerRtu(request.data(), static_cast<int>(request.size()), hears)) {
            reply.insert(reply.end(), piece.begin(), piece.end());
        }
        return reply;
    }

    std::vector<SimDevice> meters_ = Meters();
    SimResponder responder_{meters_, {}};
};

TEST_F(SimBus, EachMeterAnswersOnlyItsOwnStation) {
    // Model codes: 67368 (0x00011728) at station 1, 67367 (0x00011727) at station 2.
    EXPECT_EQ(Ask({0x01, 0x03, 0x00, 0x04, 0x00, 0x02, 0x85, 0xCA}),
              (Bytes{0x01, 0x03, 0x04, 0x00, 0x01, 0x07, 0x28, 0xA9, 0xDD}));
    EXPECT_EQ(Ask({0x02, 0x03, 0x00, 0x04, 0x00, 0x02, 0x85, 0xF9}),
              (Bytes{0x02, 0x03, 0x04, 0x00, 0x01, 0x07, 0x27, 0xDA, 0xD9}));
    EXPECT_TRUE(Ask({0x05, 0x03, 0x00, 0x00, 0x00, 0x0C, 0x44, 0x4B}).empty());
}

TEST_F(SimBus, OnALineOnlyTheMetersAtItsSettingsHear) {
    const LineFilter fast = [](int portConfig) { return portConfig == 3; };
    EXPECT_TRUE(Ask({0x01, 0x03, 0x00, 0x04, 0x00, 0x02, 0x85, 0xCA}, fast).empty());
    EXPECT_FALSE(Ask({0x02, 0x03, 0x00, 0x04, 0x00, 0x02, 0x85, 0xF9}, fast).empty());
    // A broadcast reaches only the meters that hear it.
    EXPECT_TRUE(Ask({0x00, 0x06, 0x00, 0x32, 0x00, 0x07, 0x68, 0x16}, fast).empty());
    EXPECT_EQ(meters_[0].State().ratio[0], 100);
    EXPECT_EQ(meters_[1].State().ratio[0], 7);
}

TEST_F(SimBus, TwoMetersAtOneStationCollide) {
    // Station 2 moves to station 1: 02 06 00 00 00 01.
    EXPECT_FALSE(Ask({0x02, 0x06, 0x00, 0x00, 0x00, 0x01, 0x48, 0x39}).empty());
    ASSERT_EQ(meters_[1].State().station, 1);
    // Both answer the ratio read 01 03 00 32 00 01: a frame whose CRC fails reaches the master.
    const Bytes collided = Ask({0x01, 0x03, 0x00, 0x32, 0x00, 0x01, 0x25, 0xC5});
    ASSERT_EQ(collided.size(), 7u);
    EXPECT_NE(collided, (Bytes{0x01, 0x03, 0x02, 0x00, 0x64, 0xB9, 0xAF}));
    // Behind a Modbus TCP gateway the collision is a target that failed to respond.
    const Bytes request = {0x00, 0x01, 0x00, 0x00, 0x00, 0x06, 0x01, 0x03, 0x00, 0x32, 0x00, 0x01};
    bool first = true;
    const auto reply = responder_.AnswerModbusTcp(request.data(), 12, first);
    ASSERT_EQ(reply.size(), 1u);
    EXPECT_EQ(reply[0], (Bytes{0x00, 0x01, 0x00, 0x00, 0x00, 0x03, 0x01, 0x83, 0x0B}));
}

TEST(SimPreset, SetsRegistersOfTheModelOnly) {
    SimDeviceState three = SimDeviceState::ForModel(false);
    EXPECT_EQ(PresetRegister(three, 7, 31), PresetResult::Set);
    EXPECT_EQ(PresetRegister(three, 12, 9), PresetResult::Set);  // a mode outside the list
    EXPECT_EQ(PresetRegister(three, 733, 1), PresetResult::Set);
    EXPECT_EQ(PresetRegister(three, 734, 0x1170), PresetResult::Set);
    EXPECT_EQ(PresetRegister(three, 636, 4321), PresetResult::Set);  // a measured value
    EXPECT_EQ(PresetRegister(three, 10, 5), PresetResult::Set);
    EXPECT_EQ(PresetRegister(three, 0, 5), PresetResult::OwnSetting);
    EXPECT_EQ(PresetRegister(three, 5, 5), PresetResult::OwnSetting);
    EXPECT_EQ(PresetRegister(three, 13, 5), PresetResult::NotOnModel);
    EXPECT_EQ(three.hwVersion, 31);
    EXPECT_EQ(three.workingMode, 9);
    EXPECT_EQ(three.threshold[1], 70000u);
    EXPECT_TRUE(three.OutOfRange().empty());

    SimDevice device(three);
    const Bytes read = {0x04, 0x02, 0x78, 0x00, 0x08};  // the L1 block, input registers 632 to 639
    const Bytes reply = device.AnswerPdu(read.data(), 5);
    ASSERT_EQ(reply.size(), 18u);
    EXPECT_EQ(reply[2 + 2 * 4] << 8 | reply[2 + 2 * 4 + 1], 4321);
    const Bytes identification = {0x03, 0x00, 0x00, 0x00, 0x0C};
    EXPECT_EQ(device.AnswerPdu(identification.data(), 5)[2 + 2 * 10 + 1], 5);

    SimDeviceState one = SimDeviceState::ForModel(true);
    EXPECT_EQ(PresetRegister(one, 50, 7), PresetResult::Set);
    EXPECT_EQ(PresetRegister(one, 12, 1), PresetResult::NotOnModel);
    EXPECT_EQ(PresetRegister(one, 636, 1), PresetResult::NotOnModel);
}

TEST(SimModbusTcp, BusyOnceAnswersSixThenTheValues) {
    SimDevice device(SimDeviceState::ForModel(false));
    SimFault busy;
    ASSERT_TRUE(ParseFault("busy-once", busy));
    SimResponder responder(device, busy);
    const Bytes request = {0x00, 0x07, 0x00, 0x00, 0x00, 0x06, 0x01, 0x03, 0x00, 0x0C, 0x00, 0x01};
    bool first = true;
    const auto refused = responder.AnswerModbusTcp(request.data(), 12, first);
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0], (Bytes{0x00, 0x07, 0x00, 0x00, 0x00, 0x03, 0x01, 0x83, 0x06}));
    const auto answered = responder.AnswerModbusTcp(request.data(), 12, first);
    ASSERT_EQ(answered.size(), 1u);
    EXPECT_EQ(answered[0],
              (Bytes{0x00, 0x07, 0x00, 0x00, 0x00, 0x05, 0x01, 0x03, 0x02, 0x00, 0x00}));
}

TEST(SimFaults, OnlyTheListedKindsParse) {
    SimFault fault;
    for (const char* good : {"silent", "exception:1", "exception:255", "bad-crc", "wrong-station",
                             "split", "busy-once", "silent-after:0", "silent-after:12"}) {
        EXPECT_TRUE(ParseFault(good, fault)) << good;
    }
    for (const char* bad : {"", "exception:", "exception:0", "exception:256", "exception:x",
                            "silent-after:-1", "silent-after:", "Silent", "split "}) {
        EXPECT_FALSE(ParseFault(bad, fault)) << bad;
    }
}

TEST(SimFraming, RequestLengthIsKnownOnceItsBytesSayIt) {
    EXPECT_FALSE(RtuRequestLength({0x01}));
    EXPECT_EQ(RtuRequestLength({0x01, 0x03}), 8);
    EXPECT_FALSE(RtuRequestLength({0x01, 0x10, 0x00, 0x00, 0x00, 0x02}));
    EXPECT_EQ(RtuRequestLength({0x01, 0x10, 0x00, 0x00, 0x00, 0x02, 0x04}), 13);
    // Another function is taken whole once its bytes end in a good CRC.
    EXPECT_FALSE(RtuRequestLength({0x01, 0x05, 0x00, 0x00, 0xFF}));
    EXPECT_EQ(RtuRequestLength({0x01, 0x05, 0x00, 0x00, 0xFF, 0x00, 0x8C, 0x3A}), 8);
    EXPECT_EQ(ModbusTcpMessageLength({0x00, 0x01, 0x00, 0x00, 0x00, 0x06}), 12);
}

}  // namespace
