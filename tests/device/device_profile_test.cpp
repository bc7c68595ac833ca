// The profile document: what save writes reads back to the same values, and every document
// that does not fit is refused naming what is wrong.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "device/device_profile.h"
#include "support/named_case.h"

namespace {

using Json = nlohmann::json;

// A three-line meter as read, with a threshold using all 32 bits and codes outside their lists
// that a meter may hold (working mode 7, L1 measure 0, III measure 14).
DeviceInfo OddThreeLineMeter() {
    DeviceInfo info;
    info.model = 67368;
    info.modelCode = 67368;
    info.hwVersion = u"1.2";
    info.swVersion = u"10.5";
    info.stationNumber = 17;
    info.portConfig = 5;
    info.workingMode = 7;
    info.ratio = {100, 65535, 0};
    info.measure = {0, 2, 17, 14};
    info.threshold = {2305, 70000, -1, 15};  // -1 is the register's 4294967295
    info.delay = {10, 0, 65535, 30};
    return info;
}

TEST(Profile, ThreeLineMeterReadsBackToTheSameValues) {
    const DeviceProfile saved = ProfileOf(OddThreeLineMeter());
    const std::string text = ProfileJson(saved);
    const Json json = Json::parse(text);
    EXPECT_EQ(json["format"], "zel-profile");
    EXPECT_EQ(json["version"], 1);
    EXPECT_EQ(json["modelName"], "ZEL Three");
    EXPECT_EQ(json["hwVersion"], "1.2");
    EXPECT_EQ(json["rs485"], Json::parse(R"({"stationNumber": 17, "portConfig": 5})"));
    EXPECT_EQ(json["electrical"]["threshold"], Json::parse("[2305, 70000, 4294967295, 15]"));
    EXPECT_EQ(json["electrical"]["workingMode"], 7);

    DeviceProfile read;
    ASSERT_EQ(ReadProfile(text, read), "");
    EXPECT_EQ(read, saved);
    EXPECT_EQ(read.threshold[2], -1);
}

TEST(Profile, OneLineMeterSavesItsL1RatioAlone) {
    DeviceInfo info;
    info.model = 67367;
    info.modelCode = 67367;
    info.stationNumber = 9;
    info.ratio = {250, 7, 7};
    info.workingMode = 3;  // never read from a one-line meter: left over in the record
    info.measure = {5, 5, 5, 5};

    const DeviceProfile saved = ProfileOf(info);
    const Json json = Json::parse(ProfileJson(saved));
    EXPECT_EQ(json["modelName"], "ZEL One");
    EXPECT_EQ(json["electrical"], Json::parse(R"({"ratio": [250]})"));
    DeviceProfile read;
    ASSERT_EQ(ReadProfile(json.dump(), read), "");
    EXPECT_EQ(read, saved);
    EXPECT_EQ(read.workingMode, 0);
}

TEST(Profile, InformationalNamesMayBeLeftOut) {
    Json json = Json::parse(ProfileJson(ProfileOf(OddThreeLineMeter())));
    json.erase("modelName");
    json.erase("hwVersion");
    json.erase("swVersion");
    DeviceProfile read;
    EXPECT_EQ(ReadProfile(json.dump(), read), "");
    EXPECT_EQ(read.stationNumber, 17);
}

TEST(Profile, WriteParametersCarryTheMetersModelCode) {
    const DeviceProfile profile = ProfileOf(OddThreeLineMeter());
    const ElectricalParams params = ProfileParams(profile, 123456);
    EXPECT_EQ(params[kParamModelCode], 123456);
    EXPECT_EQ(params[kParamWorkingMode], 7);
    EXPECT_EQ(params[kParamRatio + 1], 65535);
    EXPECT_EQ(params[kParamMeasure + 3], 14);
    EXPECT_EQ(params[kParamThreshold + 1], 70000);
    EXPECT_EQ(params[kParamDelay + 2], 65535);
}

struct BadDocument {
    const char* name;
    const char* patch;  // a JSON Patch applied to a saved three-line profile; "" for `text`
    const char* named;  // what the message must name
    const char* text;   // the whole document, when `patch` is ""
};

class RefusedDocument : public ::testing::TestWithParam<BadDocument> {};

TEST_P(RefusedDocument, NamesWhatIsWrongAndLeavesTheProfileUntouched) {
    const BadDocument& row = GetParam();
    std::string text = row.text;
    if (*row.patch != '\0') {
        text = Json::parse(ProfileJson(ProfileOf(OddThreeLineMeter())))
                   .patch(Json::parse(row.patch))
                   .dump();
    }
    DeviceProfile profile;
    profile.ratio[0] = 42;
    const DeviceProfile before = profile;
    const std::string error = ReadProfile(text, profile);
    EXPECT_NE(error.find(row.named), std::string::npos) << error;
    EXPECT_EQ(profile, before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedDocument,
    ::testing::Values(
        BadDocument{"NotJson", "", "not a JSON object", "{\"format\": "},
        BadDocument{"AnArray", "", "not a JSON object", "[1, 2]"},
        BadDocument{"ReadJsonOutput", "", "format",
                    R"({"model": 67368, "stationNumber": 1, "ratio": [1, 2, 3]})"},
        BadDocument{"OtherFormat", R"([{"op": "replace", "path": "/format", "value": "x"}])",
                    "format", ""},
        BadDocument{"LaterVersion", R"([{"op": "replace", "path": "/version", "value": 2}])",
                    "version 2 is not supported", ""},
        BadDocument{"VersionAsText", R"([{"op": "replace", "path": "/version", "value": "1"}])",
                    "version", ""},
        BadDocument{"UnknownName", R"([{"op": "add", "path": "/comment", "value": "x"}])",
                    "comment: unknown name", ""},
        BadDocument{"ModelMissing", R"([{"op": "remove", "path": "/model"}])", "model: missing",
                    ""},
        BadDocument{"ModelNegative", R"([{"op": "replace", "path": "/model", "value": -1}])",
                    "model", ""},
        BadDocument{"ModelAbove32Bits",
                    R"([{"op": "replace", "path": "/model", "value": 4294967296}])", "model", ""},
        BadDocument{"HwVersionAsNumber",
                    R"([{"op": "replace", "path": "/hwVersion", "value": 12}])", "hwVersion", ""},
        BadDocument{"Rs485Missing", R"([{"op": "remove", "path": "/rs485"}])", "rs485: missing",
                    ""},
        BadDocument{"StationMissing", R"([{"op": "remove", "path": "/rs485/stationNumber"}])",
                    "rs485.stationNumber: missing", ""},
        BadDocument{"StationZero",
                    R"([{"op": "replace", "path": "/rs485/stationNumber", "value": 0}])",
                    "rs485.stationNumber", ""},
        BadDocument{"Station256",
                    R"([{"op": "replace", "path": "/rs485/stationNumber", "value": 256}])",
                    "rs485.stationNumber", ""},
        BadDocument{"PortConfigSix",
                    R"([{"op": "replace", "path": "/rs485/portConfig", "value": 6}])",
                    "rs485.portConfig", ""},
        BadDocument{"PortConfigAsText",
                    R"([{"op": "replace", "path": "/rs485/portConfig", "value": "3"}])",
                    "rs485.portConfig", ""},
        BadDocument{"ElectricalMissing", R"([{"op": "remove", "path": "/electrical"}])",
                    "electrical: missing", ""},
        BadDocument{"DelayMissing", R"([{"op": "remove", "path": "/electrical/delay"}])",
                    "electrical.delay: missing", ""},
        BadDocument{"MisspeltName",
                    R"([{"op": "move", "from": "/electrical/threshold",
                         "path": "/electrical/treshold"}])",
                    "electrical.treshold: unknown name", ""},
        BadDocument{"TwoRatios", R"([{"op": "remove", "path": "/electrical/ratio/2"}])",
                    "electrical.ratio", ""},
        BadDocument{"RatioAbove16Bits",
                    R"([{"op": "replace", "path": "/electrical/ratio/0", "value": 65536}])",
                    "electrical.ratio", ""},
        BadDocument{"WorkingModeAbove16Bits",
                    R"([{"op": "replace", "path": "/electrical/workingMode", "value": 65536}])",
                    "electrical.workingMode", ""},
        BadDocument{"MeasureNegative",
                    R"([{"op": "replace", "path": "/electrical/measure/3", "value": -1}])",
                    "electrical.measure", ""},
        BadDocument{"ThresholdAbove32Bits",
                    R"([{"op": "replace", "path": "/electrical/threshold/1",
                         "value": 4294967296}])",
                    "electrical.threshold", ""},
        BadDocument{"ThresholdWithAFraction",
                    R"([{"op": "replace", "path": "/electrical/threshold/0", "value": 230.5}])",
                    "electrical.threshold", ""},
        BadDocument{"DelayAsText",
                    R"([{"op": "replace", "path": "/electrical/delay", "value": "10,10,10,30"}])",
                    "electrical.delay", ""},
        // The one-line model holds the L1 ratio alone.
        BadDocument{"OneLineWithThreeLineValues",
                    R"([{"op": "replace", "path": "/model", "value": 67367}])",
                    "unknown name (a ZEL One holds the L1 ratio alone)", ""},
        BadDocument{"OneLineWithThreeRatios",
                    R"([{"op": "replace", "path": "/model", "value": 67367},
                        {"op": "replace", "path": "/electrical", "value": {"ratio": [1, 2, 3]}}])",
                    "electrical.ratio", ""},
        BadDocument{"OneLineWithoutRatio",
                    R"([{"op": "replace", "path": "/model", "value": 67367},
                        {"op": "replace", "path": "/electrical", "value": {}}])",
                    "electrical.ratio: missing", ""}),
    CaseName());

}  // namespace
