// The lines under the question before a write, and the account of a write that stopped early,
// in the window's language and as the window shows values.
#include "ui/logic/value_changes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/device_texts.h"
#include "app/string_table.h"
#include "device/device_registers.h"
#include "support/named_case.h"
#include "ui/logic/dialogs_fixture.h"

namespace {

namespace reg = device_registers;

using Lines = std::vector<std::u16string>;

class ValueChangesTest : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        FillDeviceTexts(texts_);
    }
    // What the dialog showed: mode 1, ratios 100/200/300, L1 and L2 voltage (tenths), L3
    // current, III active power, thresholds 123/2305/400/15, delays 10/20/30/40.
    static ElectricalParams Shown() {
        return {67368, 1, 100, 200, 300, 1, 1, 2, 1, 123, 2305, 400, 15, 10, 20, 30, 40};
    }
    DeviceInfo texts_;
};

TEST_F(ValueChangesTest, Rs485ListsStationThenConfigurationAsTheWindowShowsThem) {
    EXPECT_EQ(Rs485Changes(texts_, 3, 7, 4, 12),
              (Lines{u"Station number: 7 \u2192 12",
                     u"Port configuration: 19200, 8, N, 2 \u2192 9600, 8, N, 1"}));
    EXPECT_EQ(Rs485Changes(texts_, 3, 7, 3, 8), Lines{u"Station number: 7 \u2192 8"});
    // A configuration the dialog could not read.
    EXPECT_EQ(Rs485Changes(texts_, -1, 7, 0, 7),
              Lines{u"Port configuration: (not read) \u2192 9600, 8, E, 1"});
    EXPECT_TRUE(Rs485Changes(texts_, 3, 7, 3, 7).empty());
}

TEST_F(ValueChangesTest, ElectricalListsEachChangedValueInWriteOrderAndItsUnits) {
    ElectricalParams entered = Shown();
    entered[kParamWorkingMode] = 3;
    entered[kParamRatio + 1] = 250;
    entered[kParamThreshold + 0] = 150;  // L1 in tenths: 12.3 -> 15.0
    entered[kParamMeasure + 1] = 3;      // L2 leaves tenths: its 2305 now reads whole
    entered[kParamThreshold + 3] = 16;   // III whole
    entered[kParamDelay + 2] = 31;
    EXPECT_EQ(
        ElectricalChanges(texts_, Shown(), entered, false, true),
        (Lines{u"Working mode: L1(x3), L2, L3 \u2192 L1(x3), L2(x3), L3(x3)",
               u"Transformer ratio L2: 200 \u2192 250",
               u"Threshold measure L2: Voltage \u2192 Active power",
               u"Threshold value L1: 12.3 \u2192 15.0", u"Threshold value L2: 230.5 \u2192 2305",
               u"Threshold value III: 15 \u2192 16", u"Threshold delay L3: 30 \u2192 31"}));
    EXPECT_TRUE(ElectricalChanges(texts_, Shown(), Shown(), false, true).empty());
}

TEST_F(ValueChangesTest, OneLineModelComparesItsRatioAlone) {
    ElectricalParams shown{};
    shown[kParamModelCode] = 67367;
    shown[kParamRatio] = 40;
    ElectricalParams entered = shown;
    entered[kParamRatio] = 45;
    entered[kParamDelay] = 9;  // never read on this model
    EXPECT_EQ(ElectricalChanges(texts_, shown, entered, true, true),
              Lines{u"Transformer ratio L1: 40 \u2192 45"});
    EXPECT_EQ(ElectricalChanges(texts_, shown, entered, true, false),
              Lines{u"Transformer ratio L1: (not read) \u2192 45"});
}

TEST_F(ValueChangesTest, WithoutAReadEveryValueIsNew) {
    const Lines lines = ElectricalChanges(texts_, ElectricalParams{}, Shown(), false, false);
    ASSERT_EQ(lines.size(), 16u);
    EXPECT_EQ(lines.front(), u"Working mode: (not read) \u2192 L1(x3), L2, L3");
    EXPECT_EQ(lines[8], u"Threshold value L1: (not read) \u2192 12.3");
    EXPECT_EQ(lines.back(), u"Threshold delay III: (not read) \u2192 40");
}

TEST_F(ValueChangesTest, ConfirmationPutsTheChangesUnderText19) {
    EXPECT_EQ(ConfirmationText({u"a", u"b"}), LoadText(19) + u"\n\na\nb");
    EXPECT_EQ(ConfirmationText({}), LoadText(19));
}

struct WrittenCase {
    const char* name;
    std::uint16_t first;
    std::uint16_t count;
    std::u16string text;
};

class WrittenRequestTest : public ValueChangesTest,
                           public ::testing::WithParamInterface<WrittenCase> {};

TEST_P(WrittenRequestTest, NamesWhatTheRequestHolds) {
    EXPECT_EQ(WrittenRequestText({GetParam().first, GetParam().count}), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, WrittenRequestTest,
    ::testing::Values(
        WrittenCase{"Rs485", reg::kStationNumber, 2, u"Station number, Port configuration"},
        WrittenCase{"WorkingMode", reg::kWorkingMode, 1, u"Working mode"},
        WrittenCase{"RatioL3", reg::kRatio[2], 1, u"Transformer ratio L3"},
        WrittenCase{"ThresholdL1", reg::kThresholdBase[0], 3,
                    u"Threshold measure L1, Threshold value L1"},
        WrittenCase{"DelayTotal", static_cast<std::uint16_t>(reg::kThresholdBase[3] + 7), 1,
                    u"Threshold delay III"},
        // Anything else by its registers, as the device layer words it.
        WrittenCase{"Unknown", 700, 2, u"registers 700-701"}),
    CaseName());

TEST_F(ValueChangesTest, WrittenTextCountsAndNamesTheConfirmedRequests) {
    EXPECT_EQ(WrittenText({}, 12), u"The device confirmed none of the write requests.");
    EXPECT_EQ(WrittenText({{reg::kWorkingMode, 1}, {reg::kRatio[0], 1}}, 12),
              u"The device confirmed 2 of 12 write requests before it stopped; it now holds the "
              u"new values of:\nWorking mode\nTransformer ratio L1");
}

TEST_F(ValueChangesTest, SpanishWindowsSpeakSpanish) {
    const std::string tables = std::getenv("ZEL_PROGRAM_DIR");
    ASSERT_TRUE(StringTable().Open(tables + "/ZELSoftware.es.stc"));
    DeviceInfo spanish;
    FillDeviceTexts(spanish);
    ElectricalParams entered = Shown();
    entered[kParamMeasure + 2] = 1;
    const Lines lines = ElectricalChanges(spanish, Shown(), entered, false, true);
    const std::u16string written = WrittenText({{reg::kStationNumber, 2}}, 1);
    ASSERT_TRUE(StringTable().Open(tables + "/ZELSoftware.en.stc"));
    EXPECT_EQ(lines, (Lines{u"Medida del umbral L3: Corriente \u2192 Tensi\u00f3n",
                            u"Valor del umbral L3: 400 \u2192 40.0"}));
    EXPECT_EQ(written,
              u"El equipo confirm\u00f3 1 de 1 peticiones de escritura antes de detenerse; ahora "
              u"tiene los valores nuevos de:\nN\u00famero de estaci\u00f3n, Configuraci\u00f3n "
              u"del puerto");
}

}  // namespace
