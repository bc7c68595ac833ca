// Comparing a profile with a meter, judging whether it may be written, and the apply sequence
// against a scripted meter: what is sent, in which order, and what the read-back catches.
#include <gtest/gtest.h>

#include <functional>

#include "device/device_apply.h"
#include "support/fake_device_channel.h"
#include "support/named_case.h"

namespace {

// A three-line meter as read, with measure texts as a string table would give them.
DeviceInfo ThreeLineMeter() {
    DeviceInfo info;
    info.model = 67368;
    info.modelCode = 67368;
    info.stationNumber = 1;
    info.portConfig = 0;
    info.workingMode = 0;
    info.ratio = {100, 100, 100};
    info.measure = {1, 2, 3, 1};
    info.threshold = {2305, 50, 400, 15};
    info.delay = {10, 10, 10, 30};
    info.lineMeasureTexts[0] = u"Voltage";
    info.lineMeasureTexts[1] = u"Current";
    info.lineMeasureTexts[2] = u"Power";
    info.totalMeasureTexts[0] = u"Total power";
    info.unknownMeasureText = u"?";
    return info;
}

DeviceInfo OneLineMeter() {
    DeviceInfo info;
    info.model = 67367;
    info.modelCode = 67367;
    info.stationNumber = 9;
    info.portConfig = 4;
    info.ratio = {100, 0, 0};
    return info;
}

struct CompareCase {
    const char* name;
    DeviceInfo (*meter)();
    std::function<void(DeviceProfile&)> edit;
    std::vector<ProfileDifference> expected;
};

class Compare : public ::testing::TestWithParam<CompareCase> {};

TEST_P(Compare, ListsEachChangedValueAsTheWindowShowsIt) {
    const CompareCase& row = GetParam();
    const DeviceInfo meter = row.meter();
    DeviceProfile profile = ProfileOf(meter);
    row.edit(profile);
    EXPECT_EQ(ProfileDifferences(profile, meter), row.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Compare,
    ::testing::Values(
        CompareCase{"SameValues", ThreeLineMeter, [](DeviceProfile&) {}, {}},
        CompareCase{"InformationIsNotCompared",
                    ThreeLineMeter,
                    [](DeviceProfile& p) {
                        p.model = 123456;
                        p.modelName = "x";
                        p.hwVersion = "9.9";
                    },
                    {}},
        CompareCase{"ThresholdInTenths",
                    ThreeLineMeter,
                    [](DeviceProfile& p) { p.threshold[0] = 2400; },
                    {{"threshold[0]", u"230.5", u"240.0"}}},
        CompareCase{"TotalThresholdIsWholeWhateverItsCode",
                    ThreeLineMeter,
                    [](DeviceProfile& p) { p.threshold[3] = 16; },
                    {{"threshold[3]", u"15", u"16"}}},
        CompareCase{"ThresholdAbove31Bits",
                    ThreeLineMeter,
                    [](DeviceProfile& p) { p.threshold[1] = -1; },
                    {{"threshold[1]", u"50", u"4294967295"}}},
        // Each side shows its threshold by its own measure code.
        CompareCase{
            "MeasureAndThresholdChangeTogether",
            ThreeLineMeter,
            [](DeviceProfile& p) {
                p.measure[0] = 2;
                p.threshold[0] = 50;
            },
            {{"measure[0]", u"1 (Voltage)", u"2 (Current)"}, {"threshold[0]", u"230.5", u"50"}}},
        // Compared in device units: the register keeps its value.
        CompareCase{"MeasureAloneLeavesTheThresholdEqual",
                    ThreeLineMeter,
                    [](DeviceProfile& p) { p.measure[0] = 2; },
                    {{"measure[0]", u"1 (Voltage)", u"2 (Current)"}}},
        CompareCase{"TotalMeasureUsesItsOwnList",
                    ThreeLineMeter,
                    [](DeviceProfile& p) { p.measure[3] = 14; },
                    {{"measure[3]", u"1 (Total power)", u"14 (?)"}}},
        CompareCase{"WorkingModeWithItsText",
                    ThreeLineMeter,
                    [](DeviceProfile& p) { p.workingMode = 2; },
                    {{"workingMode", u"0 (L1, L2, L3)", u"2 (L1(x3), L2(x3), L3)"}}},
        CompareCase{"WorkingModeOutsideItsListHasNoText",
                    ThreeLineMeter,
                    [](DeviceProfile& p) { p.workingMode = 7; },
                    {{"workingMode", u"0 (L1, L2, L3)", u"7"}}},
        CompareCase{"Rs485Settings",
                    ThreeLineMeter,
                    [](DeviceProfile& p) {
                        p.stationNumber = 12;
                        p.portConfig = 3;
                    },
                    {{"rs485.stationNumber", u"1", u"12"},
                     {"rs485.portConfig", u"0 (9600, 8, E, 1)", u"3 (19200, 8, N, 2)"}}},
        CompareCase{"EveryValueInTheOrderWritten",
                    ThreeLineMeter,
                    [](DeviceProfile& p) {
                        p.portConfig = 5;
                        p.stationNumber = 2;
                        p.delay = {1, 2, 3, 4};
                        p.threshold[2] = 401;
                        p.measure[1] = 3;
                        p.ratio = {1, 2, 3};
                        p.workingMode = 1;
                    },
                    {{"workingMode", u"0 (L1, L2, L3)", u"1 (L1(x3), L2, L3)"},
                     {"ratio[0]", u"100", u"1"},
                     {"ratio[1]", u"100", u"2"},
                     {"ratio[2]", u"100", u"3"},
                     {"measure[1]", u"2 (Current)", u"3 (Power)"},
                     {"threshold[2]", u"400", u"401"},
                     {"delay[0]", u"10", u"1"},
                     {"delay[1]", u"10", u"2"},
                     {"delay[2]", u"10", u"3"},
                     {"delay[3]", u"30", u"4"},
                     {"rs485.stationNumber", u"1", u"2"},
                     {"rs485.portConfig", u"0 (9600, 8, E, 1)", u"5 (19200, 8, N, 1)"}}},
        // The one-line model has nothing but its L1 ratio and RS-485 settings to compare.
        CompareCase{"OneLineComparesItsRatioAlone",
                    OneLineMeter,
                    [](DeviceProfile& p) {
                        p.ratio = {250, 7, 7};
                        p.workingMode = 3;
                        p.delay = {1, 1, 1, 1};
                    },
                    {{"ratio[0]", u"100", u"250"}}}),
    CaseName());

struct RefusalCase {
    const char* name;
    DeviceInfo (*meter)();
    std::function<void(DeviceInfo&, DeviceProfile&)> edit;  // meter, profile
    const char* refused;                                    // "" when the profile may go
};

class Refusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Refusal, JudgesTheProfileAgainstTheMeter) {
    const RefusalCase& row = GetParam();
    DeviceInfo meter = row.meter();
    DeviceProfile profile = ProfileOf(meter);
    row.edit(meter, profile);
    const std::string refusal = ProfileRefusal(profile, meter);
    if (*row.refused == '\0') {
        EXPECT_EQ(refusal, "");
    } else {
        EXPECT_NE(refusal.find(row.refused), std::string::npos) << refusal;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Refusal,
    ::testing::Values(
        RefusalCase{"SameMeter", ThreeLineMeter, [](DeviceInfo&, DeviceProfile&) {}, ""},
        RefusalCase{"OneLineProfileOnAThreeLineMeter", ThreeLineMeter,
                    [](DeviceInfo&, DeviceProfile& p) { p.model = 67367; },
                    "the profile is of a ZEL One (model 67367), the meter a ZEL Three"},
        RefusalCase{"ThreeLineProfileOnAOneLineMeter", OneLineMeter,
                    [](DeviceInfo&, DeviceProfile& p) { p.model = 67368; },
                    "the profile is of a ZEL Three"},
        // Every code but 67367 is the three-line model: the registers are the same.
        RefusalCase{"AnotherThreeLineCode", ThreeLineMeter,
                    [](DeviceInfo&, DeviceProfile& p) { p.model = 123456; }, ""},
        RefusalCase{"WorkingModeOutsideItsList", ThreeLineMeter,
                    [](DeviceInfo&, DeviceProfile& p) { p.workingMode = 4; },
                    "working mode 4 is not one of 0 to 3"},
        RefusalCase{"WorkingModeTheMeterHolds", ThreeLineMeter,
                    [](DeviceInfo& m, DeviceProfile& p) { m.workingMode = p.workingMode = 7; }, ""},
        RefusalCase{"TotalMeasureBeyondItsList", ThreeLineMeter,
                    [](DeviceInfo&, DeviceProfile& p) { p.measure[3] = 14; },
                    "measure code 14 of III is not one of 1 to 13"},
        RefusalCase{"LineMeasureZero", ThreeLineMeter,
                    [](DeviceInfo&, DeviceProfile& p) { p.measure[1] = 0; },
                    "measure code 0 of L2"},
        RefusalCase{"MeasureTheMeterHoldsInThatPlace", ThreeLineMeter,
                    [](DeviceInfo& m, DeviceProfile& p) { m.measure[3] = p.measure[3] = 14; }, ""},
        // Held on L1 says nothing about III.
        RefusalCase{"MeasureTheMeterHoldsElsewhere", ThreeLineMeter,
                    [](DeviceInfo& m, DeviceProfile& p) {
                        m.measure[0] = 0;
                        p.measure[3] = 0;
                    },
                    "measure code 0 of III"},
        RefusalCase{"OneLineHasNoCodes", OneLineMeter,
                    [](DeviceInfo&, DeviceProfile& p) { p.workingMode = 9; }, ""}),
    CaseName());

// The scripted meter: a three-line meter at station 1, port configuration 0.
std::map<int, std::uint16_t> ThreeLineRegisters() {
    return {{0, 1},    {1, 0},    {4, 0x0001}, {5, 0x0728}, {7, 12},  {8, 105},
            {12, 0},   {50, 100}, {250, 100},  {450, 100},  {632, 1}, {634, 2305},
            {639, 10}, {732, 2},  {734, 50},   {739, 10},   {832, 3}, {834, 400},
            {839, 10}, {932, 1},  {934, 15},   {939, 30}};
}

// A profile that changes every value of that meter.
DeviceProfile EveryValueChanged() {
    DeviceProfile profile;
    profile.model = 67368;
    profile.stationNumber = 12;
    profile.portConfig = 3;
    profile.workingMode = 2;
    profile.ratio = {5, 6, 7};
    profile.measure = {4, 5, 6, 13};
    profile.threshold = {70000, 1, 2, -1};
    profile.delay = {639, 739, 839, 939};
    return profile;
}

class ApplySequence : public ::testing::Test {
protected:
    void SetUp() override { meter.registers = ThreeLineRegisters(); }

    ApplyReport Apply(const DeviceProfile& profile, ApplyOptions options = {}) {
        held = DeviceInfo();
        return ApplyProfile(profile, 1, &meter, follow, options, held);
    }
    // Function code and first register of every request, from `first` on.
    std::vector<std::pair<int, int>> Requests(std::size_t first = 0) const {
        std::vector<std::pair<int, int>> list;
        for (std::size_t i = first; i < meter.requests.size(); ++i) {
            const Frame& frame = meter.requests[i];
            list.emplace_back(frame[1], frame[2] << 8 | frame[3]);
        }
        return list;
    }
    int Writes() const {
        int count = 0;
        for (const Frame& frame : meter.requests) {
            count += frame[1] == 16;
        }
        return count;
    }

    FakeDeviceChannel meter;
    DeviceInfo held;
    std::vector<std::pair<int, int>> followed;  // (station, port configuration) per call
    // The scripted meter answers at any station: following hands back the same channel.
    FollowMeter follow = [this](int station, int portConfig) -> XCConnection* {
        followed.emplace_back(station, portConfig);
        return &meter;
    };
};

TEST_F(ApplySequence, UnchangedProfileReadsOnceAndWritesNothing) {
    Apply({});  // learn the meter
    const DeviceProfile same = ProfileOf(held);
    meter.requests.clear();

    const ApplyReport report = Apply(same, {.dryRun = false, .verify = true});
    EXPECT_EQ(report.outcome, ApplyOutcome::NothingToDo);
    EXPECT_TRUE(report.differences.empty());
    EXPECT_FALSE(report.written);
    EXPECT_EQ(report.verified, std::optional<bool>(true));
    EXPECT_EQ(meter.requests.size(), 9u);
    EXPECT_EQ(Writes(), 0);
    EXPECT_TRUE(followed.empty());
}

TEST_F(ApplySequence, DryRunListsTheDifferencesAndWritesNothing) {
    const ApplyReport report = Apply(EveryValueChanged(), {.dryRun = true, .verify = true});
    EXPECT_EQ(report.outcome, ApplyOutcome::DryRun);
    EXPECT_EQ(report.differences.size(), 18u);
    EXPECT_FALSE(report.written);
    EXPECT_FALSE(report.verified.has_value());
    EXPECT_EQ(meter.requests.size(), 9u);
    EXPECT_EQ(Writes(), 0);
}

TEST_F(ApplySequence, ElectricalFirstRs485LastThenTheMeterIsReadAtItsNewAddress) {
    const ApplyReport report = Apply(EveryValueChanged(), {.dryRun = false, .verify = true});
    EXPECT_EQ(report.outcome, ApplyOutcome::Applied);
    EXPECT_TRUE(report.written);
    EXPECT_EQ(report.verified, std::optional<bool>(true));
    EXPECT_EQ(report.station, 12);
    EXPECT_EQ(followed, (std::vector<std::pair<int, int>>{{12, 3}}));

    const std::vector<std::pair<int, int>> writes = {
        {16, 12},  {16, 50},  {16, 250}, {16, 450}, {16, 632}, {16, 732}, {16, 832},
        {16, 932}, {16, 639}, {16, 739}, {16, 839}, {16, 939}, {16, 0}};
    ASSERT_EQ(meter.requests.size(), 9u + writes.size() + 9u);
    const auto sent = Requests(9);
    EXPECT_EQ(std::vector(sent.begin(), sent.begin() + 13), writes);
    // Everything up to the RS-485 write went to station 1, the read-back to station 12.
    for (std::size_t i = 0; i < meter.requests.size(); ++i) {
        EXPECT_EQ(meter.requests[i][0], i < 22 ? 1 : 12) << "request " << i;
    }
    EXPECT_EQ(meter.registers[0], 12);
    EXPECT_EQ(meter.registers[1], 3);
}

TEST_F(ApplySequence, OnlyThePartThatDiffersIsWritten) {
    DeviceProfile electrical = EveryValueChanged();
    electrical.stationNumber = 1;
    electrical.portConfig = 0;
    EXPECT_EQ(Apply(electrical).outcome, ApplyOutcome::Applied);
    EXPECT_EQ(Writes(), 12);
    EXPECT_TRUE(followed.empty());

    meter.requests.clear();
    DeviceProfile rs485 = electrical;
    rs485.stationNumber = 7;
    const ApplyReport report = Apply(rs485);
    EXPECT_EQ(report.outcome, ApplyOutcome::Applied);
    EXPECT_EQ(Requests(9), (std::vector<std::pair<int, int>>{{16, 0}}));
    EXPECT_EQ(followed, (std::vector<std::pair<int, int>>{{7, 0}}));
}

TEST_F(ApplySequence, ReadBackCatchesAMeterThatAcknowledgesAndDropsWrites) {
    meter.ignoreWrites = true;
    DeviceProfile profile = EveryValueChanged();
    profile.stationNumber = 1;
    profile.portConfig = 0;
    profile.ratio[1] = 100;

    const ApplyReport unverified = Apply(profile);
    EXPECT_EQ(unverified.outcome, ApplyOutcome::Applied);
    EXPECT_FALSE(unverified.verified.has_value());

    const ApplyReport report = Apply(profile, {.dryRun = false, .verify = true});
    EXPECT_EQ(report.outcome, ApplyOutcome::ReadBackDiffers);
    EXPECT_TRUE(report.written);
    EXPECT_EQ(report.verified, std::optional<bool>(false));
    EXPECT_EQ(report.readBack, report.differences);
    EXPECT_EQ(report.readBack.size(), 15u);
}

TEST_F(ApplySequence, RefusedProfileSendsTheReadAlone) {
    DeviceProfile oneLine;
    oneLine.model = 67367;
    oneLine.stationNumber = 1;
    oneLine.ratio[0] = 5;
    const ApplyReport report = Apply(oneLine);
    EXPECT_EQ(report.outcome, ApplyOutcome::Refused);
    EXPECT_NE(report.refusal.find("ZEL One"), std::string::npos) << report.refusal;

    DeviceProfile badCode = EveryValueChanged();
    badCode.measure[3] = 14;
    EXPECT_EQ(Apply(badCode).outcome, ApplyOutcome::Refused);
    EXPECT_EQ(Writes(), 0);
    EXPECT_EQ(meter.requests.size(), 18u);
}

struct FailureCase {
    const char* name;
    int silentRequest;  // the request left unanswered
    bool followFails;   // following hands back no channel
    ApplyStep step;
    DeviceResult result;
    bool written;
    std::size_t requests;  // sent in all
};

class ApplyFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(ApplyFailure, StopsAtTheFailingStepAndSaysWhatWasWritten) {
    const FailureCase& row = GetParam();
    FakeDeviceChannel meter;
    meter.registers = ThreeLineRegisters();
    meter.silentRequest = row.silentRequest;
    FollowMeter follow = [&](int, int) -> XCConnection* {
        return row.followFails ? nullptr : &meter;
    };
    DeviceInfo held;
    const ApplyReport report = ApplyProfile(EveryValueChanged(), 1, &meter, follow,
                                            {.dryRun = false, .verify = true}, held);
    EXPECT_EQ(report.outcome, ApplyOutcome::Failed);
    EXPECT_EQ(report.step, row.step);
    EXPECT_EQ(report.result, row.result);
    EXPECT_EQ(report.written, row.written);
    EXPECT_EQ(meter.requests.size(), row.requests);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ApplyFailure,
    ::testing::Values(
        FailureCase{"Read", 4, false, ApplyStep::Read, DeviceResult::RequestFailed, false, 5},
        FailureCase{"FirstElectricalWrite", 9, false, ApplyStep::WriteElectrical,
                    DeviceResult::RequestFailed, false, 10},
        // The RS-485 settings are never written after a failed electrical write; the eleven
        // writes before it stay in the meter, but the operation did not complete.
        FailureCase{"LastElectricalWrite", 20, false, ApplyStep::WriteElectrical,
                    DeviceResult::RequestFailed, false, 21},
        FailureCase{"Rs485Write", 21, false, ApplyStep::WriteRS485, DeviceResult::RequestFailed,
                    true, 22},
        FailureCase{"Follow", -1, true, ApplyStep::Follow, DeviceResult::NoLink, true, 22},
        FailureCase{"ReadBack", 22, false, ApplyStep::Verify, DeviceResult::RequestFailed, true,
                    23}),
    CaseName());

TEST(ApplyChannel, ALinkThatDoesNotOpenIsNoLinkAndSendsNothing) {
    FakeDeviceChannel meter;
    meter.openSucceeds = false;
    DeviceInfo held;
    const ApplyReport report =
        ApplyProfile(EveryValueChanged(), 1, &meter, FollowMeter(), {}, held);
    EXPECT_EQ(report.outcome, ApplyOutcome::Failed);
    EXPECT_EQ(report.result, DeviceResult::NoLink);
    EXPECT_TRUE(meter.requests.empty());
}

}  // namespace
