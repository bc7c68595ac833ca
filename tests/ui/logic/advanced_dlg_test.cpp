// The advanced link settings: what the dialog shows of the settings file, what it stores and
// refuses, and the main window's channel taking the settings, to the point of a shorter wait for
// a meter that stays silent.
#include "ui/logic/advanced_dlg.h"

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "app/string_table.h"
#include "comm/connection_rs.h"
#include "layout/control_ids.h"
#include "layout/tool_control_ids.h"
#include "support/sim_process.h"
#include "ui/logic/main_window_fixture.h"

namespace {

class AdvancedDlgTest : public MainWindowTest {
protected:
    // Runs the dialog on the settings document of default.xcfg in the scratch folder.
    DialogResult RunDialog(const std::function<void(HeadlessDialog&)>& user) {
        document.Load("default.xcfg");
        AdvancedDlg dialog(toolkit, document);
        toolkit.OnNextModal(dialog_template::kAdvanced, user);
        return dialog.DoModal();
    }
    XmlDocument document;
};

constexpr const char* kPlainSettings =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><config><comType>3</comType><stNum>1</stNum>"
    "</config>";

TEST_F(AdvancedDlgTest, ShowsWhatTheFileHoldsAndEmptyFieldsForTheBuiltInTimes) {
    WriteScratchFile("default.xcfg",
                     "<config><serialReplyTimeout>500</serialReplyTimeout><udpSilence>10"
                     "</udpSilence><modbusTcpReplyTimeout>2000</modbusTcpReplyTimeout>"
                     "<modbusTcpSilence>5</modbusTcpSilence><serialRs485>1</serialRs485></config>");
    RunDialog([](HeadlessDialog& d) {
        EXPECT_EQ(d.GetTitle(), LoadText(195));
        EXPECT_EQ(d.GetText(ctl::kAdvTimeoutHead), LoadText(196));
        EXPECT_EQ(d.GetText(ctl::kAdvTimeouts[0]), u"500");
        EXPECT_EQ(d.GetText(ctl::kAdvSilences[0]), u"");
        EXPECT_EQ(d.GetText(ctl::kAdvTimeouts[1]), u"");
        EXPECT_EQ(d.GetText(ctl::kAdvSilences[1]), u"10");
        EXPECT_EQ(d.GetText(ctl::kAdvTimeouts[3]), u"2000");
        // Modbus TCP keeps no silence: its field is off and empty.
        EXPECT_FALSE(d.IsEnabled(ctl::kAdvSilences[3]));
        EXPECT_EQ(d.GetText(ctl::kAdvSilences[3]), u"");
        EXPECT_TRUE(d.IsChecked(ctl::kAdvRs485Mode));
        EXPECT_FALSE(d.IsChecked(ctl::kAdvEcho));
    });
}

TEST_F(AdvancedDlgTest, OkUnchangedLeavesTheFileByteForByte) {
    WriteScratchFile("default.xcfg", kPlainSettings);
    EXPECT_EQ(RunDialog([](HeadlessDialog& d) { ASSERT_TRUE(d.Click(ctl::kOk)); }),
              DialogResult::Ok);
    EXPECT_EQ(ReadScratchFile("default.xcfg"), kPlainSettings);
}

TEST_F(AdvancedDlgTest, StoresTheTypedValuesAndRemovesTheClearedOnes) {
    WriteScratchFile("default.xcfg",
                     "<config><comType>3</comType><tcpSilence>20</tcpSilence></config>");
    EXPECT_EQ(RunDialog([](HeadlessDialog& d) {
                  ASSERT_TRUE(d.UserType(ctl::kAdvTimeouts[0], u"300"));
                  ASSERT_TRUE(d.UserType(ctl::kAdvSilences[0], u"5"));
                  ASSERT_TRUE(d.UserType(ctl::kAdvTimeouts[3], u"2500"));
                  ASSERT_TRUE(d.UserType(ctl::kAdvSilences[2], u""));
                  ASSERT_TRUE(d.Click(ctl::kAdvEcho));
                  ASSERT_TRUE(d.Click(ctl::kOk));
              }),
              DialogResult::Ok);
    XmlDocument stored;
    ASSERT_TRUE(stored.Load("default.xcfg"));
    EXPECT_EQ(ReadLinkTuning(stored, 0), (LinkTuning{300, 5, false, true}));
    EXPECT_EQ(ReadLinkTuning(stored, 2), (LinkTuning{0, -1, false, false}));
    EXPECT_EQ(ReadLinkTuning(stored, 3), (LinkTuning{2500, -1, false, false}));
    const std::string file = ReadScratchFile("default.xcfg");
    EXPECT_EQ(file.find("tcpSilence"), std::string::npos) << file;
    EXPECT_NE(file.find("<serialEcho>1</serialEcho>"), std::string::npos) << file;
}

struct RefusalCase {
    const char* name;
    int field;
    std::u16string typed;
    unsigned text;
};

void PrintTo(const RefusalCase& row, std::ostream* out) {
    *out << row.name;
}

class AdvancedRefusalTest : public AdvancedDlgTest,
                            public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(AdvancedRefusalTest, NamesTheRangePointsAtTheFieldAndStoresNothing) {
    WriteScratchFile("default.xcfg", kPlainSettings);
    bool stillOpen = false;
    int focus = 0;
    RunDialog([&](HeadlessDialog& d) {
        ASSERT_TRUE(d.UserType(ctl::kAdvTimeouts[1], u"400"));  // valid, yet not stored
        ASSERT_TRUE(d.UserType(GetParam().field, GetParam().typed));
        ASSERT_TRUE(d.Click(ctl::kOk));
        stillOpen = !d.HasEnded();
        focus = d.Focus();
    });
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(focus, GetParam().field);
    ASSERT_EQ(toolkit.Messages().size(), 1u);
    EXPECT_EQ(toolkit.Messages()[0].text, LoadText(GetParam().text));
    EXPECT_EQ(ReadScratchFile("default.xcfg"), kPlainSettings);
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, AdvancedRefusalTest,
    ::testing::Values(RefusalCase{"ZeroTimeout", ctl::kAdvTimeouts[0], u"0", 201},
                      RefusalCase{"TimeoutBeyondTenMinutes", ctl::kAdvTimeouts[2], u"600001", 201},
                      RefusalCase{"TimeoutOfManyDigits", ctl::kAdvTimeouts[3],
                                  u"99999999999999999999", 201},
                      RefusalCase{"SilenceBeyondAMinute", ctl::kAdvSilences[0], u"60001", 202}),
    [](const ::testing::TestParamInfo<RefusalCase>& row) { return std::string(row.param.name); });

TEST_F(AdvancedDlgTest, CancelStoresNothing) {
    WriteScratchFile("default.xcfg", kPlainSettings);
    EXPECT_EQ(RunDialog([](HeadlessDialog& d) {
                  ASSERT_TRUE(d.UserType(ctl::kAdvTimeouts[0], u"300"));
                  ASSERT_TRUE(d.Click(ctl::kCancel));
              }),
              DialogResult::Cancel);
    EXPECT_EQ(ReadScratchFile("default.xcfg"), kPlainSettings);
}

// ---- The main window's channel.

TEST_F(AdvancedDlgTest, TheWindowsChannelTakesTheStoredSettingsAtOnce) {
    WriteScratchFile("default.xcfg",
                     "<config><comType>0</comType><port>3</port><portConfig>0</portConfig>"
                     "<stNum>1</stNum><serialSilence>7</serialSilence></config>");
    toolkit.OnNextModal(dialog_template::kAdvanced, [](HeadlessDialog& d) {
        ASSERT_TRUE(d.UserType(ctl::kAdvTimeouts[0], u"250"));
        ASSERT_TRUE(d.Click(ctl::kAdvRs485Mode));
        ASSERT_TRUE(d.Click(ctl::kOk));
    });
    ExchangeTiming before;
    ExchangeTiming after;
    SerialAdapterOptions adapter;
    const HeadlessDialog& dialog = RunWindow([&](HeadlessDialog& d) {
        ASSERT_NE(window->Channel(), nullptr);
        before = window->Channel()->Timing();
        ASSERT_TRUE(d.PressShortcut(u"Ctrl+L"));
        ASSERT_NE(window->Channel(), nullptr);
        after = window->Channel()->Timing();
        auto* serial = dynamic_cast<XCConnectionRS*>(window->Channel());
        ASSERT_NE(serial, nullptr);
        adapter = serial->Adapter();
    });
    EXPECT_EQ(before, (ExchangeTiming{0, 7}));
    EXPECT_EQ(after, (ExchangeTiming{250, 7}));
    EXPECT_TRUE(adapter.rs485);
    EXPECT_FALSE(adapter.echo);
    EXPECT_FALSE(window->IsModified());
    EXPECT_EQ(dialog.GetText(ctl::kStatusText), u"");
}

TEST_F(AdvancedDlgTest, AShorterReplyTimeOutEndsTheWaitForASilentMeter) {
    SimProcess sim({"--model", "three", "--modbus-tcp", "0", "--fault", "silent"}, 1);
    ASSERT_TRUE(sim.Started());
    WriteScratchFile("default.xcfg",
                     "<config><comType>3</comType><stNum>1</stNum><ipAddress>127.0.0.1</ipAddress>"
                     "<ipSocket>" +
                         std::to_string(sim.Port("modbus-tcp")) + "</ipSocket></config>");
    toolkit.OnNextModal(dialog_template::kAdvanced, [](HeadlessDialog& d) {
        ASSERT_TRUE(d.UserType(ctl::kAdvTimeouts[3], u"300"));
        ASSERT_TRUE(d.Click(ctl::kOk));
    });
    std::chrono::milliseconds waited{0};
    const HeadlessDialog& dialog = RunWindow([&](HeadlessDialog& d) {
        ASSERT_TRUE(d.ChooseSystemMenu(ctl::kAdvancedCommand));
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(d.Click(ctl::kUpdateButton));
        waited = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start);
    });
    // One request waits 300 ms instead of 31 s; the read stops at the first.
    EXPECT_GE(waited.count(), 300);
    EXPECT_LT(waited.count(), 3000);
    EXPECT_EQ(dialog.GetText(ctl::kStatusText).substr(0, LoadText(4).size()), LoadText(4));
}

}  // namespace
