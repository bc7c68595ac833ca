// Saving a meter's whole configuration to a file and applying one from a file, from the main
// window's menu: the texts the user sees, the file, and exactly what reaches the meter (a
// recording Modbus TCP peer on 127.0.0.1).
#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/string_table.h"
#include "device/device_profile.h"
#include "device/device_registers.h"
#include "layout/control_ids.h"
#include "ui/logic/dialogs_fixture.h"
#include "ui/logic/main_window_fixture.h"
#include "ui/logic/profile_commands.h"
#include "ui/logic/window_texts.h"

namespace reg = device_registers;

namespace {

// ---- Texts.

struct LabelCase {
    const char* name;
    std::string field;
    std::u16string expected;  // filled from the string table in the test
    unsigned text;
    const char16_t* column;
};

TEST(ProfileFieldLabelTest, NamesEachFieldAsTheWindowLabelsIt) {
    ASSERT_TRUE(
        StringTable().Open(std::string(std::getenv("ZEL_PROGRAM_DIR")) + "/ZELSoftware.en.stc"));
    const LabelCase rows[] = {
        {"WorkingMode", "workingMode", {}, 12, u""},
        {"RatioL1", "ratio[0]", {}, 27, u" L1"},
        {"MeasureIII", "measure[3]", {}, 28, u" III"},
        {"ThresholdL2", "threshold[1]", {}, 29, u" L2"},
        {"DelayL3", "delay[2]", {}, 30, u" L3"},
        {"Station", "rs485.stationNumber", {}, 8, u""},
        {"PortConfig", "rs485.portConfig", {}, 6, u""},
    };
    for (const LabelCase& row : rows) {
        EXPECT_EQ(ProfileFieldLabel(row.field), LoadText(row.text) + row.column) << row.name;
    }
    EXPECT_EQ(ProfileFieldLabel("delay[7]"), u"delay[7]");
    EXPECT_EQ(ProfileFieldLabel("unknown"), u"unknown");
}

TEST(ProfileFieldLabelTest, DifferenceLinesReadOldArrowNew) {
    ASSERT_TRUE(
        StringTable().Open(std::string(std::getenv("ZEL_PROGRAM_DIR")) + "/ZELSoftware.en.stc"));
    const std::vector<ProfileDifference> differences = {
        {"threshold[0]", u"230.0", u"230.5"},
        {"rs485.stationNumber", u"1", u"3"},
    };
    EXPECT_EQ(DifferenceLines(differences),
              (std::vector<std::u16string>{LoadText(29) + u" L1: 230.0 \u2192 230.5",
                                           LoadText(8) + u": 1 \u2192 3"}));
    EXPECT_TRUE(DifferenceLines({}).empty());
}

// ---- The commands in the main window.

// The profile of AnalyserImage{}: what a meter holding it saves.
DeviceProfile ImageProfile() {
    const AnalyserImage image;
    DeviceProfile profile;
    profile.model = image.model;
    profile.stationNumber = image.station;
    profile.portConfig = image.portConfig;
    profile.workingMode = image.workingMode;
    for (int i = 0; i < 3; ++i) {
        profile.ratio[i] = image.ratio[i];
    }
    for (int i = 0; i < 4; ++i) {
        profile.measure[i] = image.measure[i];
        profile.threshold[i] = static_cast<int>(image.threshold[i]);
        profile.delay[i] = image.delay[i];
    }
    return profile;
}

class ProfileCommandTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        LoadAnalyser(peer, AnalyserImage{});
        // The window reaches the meter at its station over Modbus TCP.
        WriteScratchFile("default.xcfg",
                         "<config><comType>3</comType><stNum>7</stNum><portConfig>3</portConfig>"
                         "<ipAddress>127.0.0.1</ipAddress><ipSocket>" +
                             std::to_string(peer.Port()) + "</ipSocket></config>");
    }

    std::string WriteProfileFile(const DeviceProfile& profile) {
        const std::string path = scratch + "/profile.json";
        std::ofstream(path, std::ios::binary) << ProfileJson(profile);
        return path;
    }

    std::vector<std::u16string> MessageTexts() const {
        std::vector<std::u16string> texts;
        for (const ShownMessage& message : toolkit.Messages()) {
            texts.push_back(message.text);
        }
        return texts;
    }

    RecordingModbusPeer peer;
};

TEST_F(ProfileCommandTest, SaveReadsTheMeterAndWritesItsProfile) {
    const std::string path = scratch + "/meter.json";
    toolkit.QueueFileAnswer(path);
    const HeadlessDialog& dialog =
        RunWindow([](HeadlessDialog& d) { ASSERT_TRUE(d.PressShortcut(u"Ctrl+S")); });

    DeviceProfile saved;
    ASSERT_EQ(ReadProfile(ReadScratchFile("meter.json"), saved), "");
    DeviceProfile expected = ImageProfile();
    expected.modelName = saved.modelName;
    expected.hwVersion = saved.hwVersion;
    expected.swVersion = saved.swVersion;
    EXPECT_EQ(saved, expected);
    EXPECT_EQ(saved.modelName, "ZEL Three");
    ASSERT_EQ(toolkit.FileDialogs().size(), 1u);
    EXPECT_TRUE(toolkit.FileDialogs()[0].save);
    EXPECT_EQ(toolkit.FileDialogs()[0].suggestedName, "ZEL-Three-7.json");
    // The read showed the meter, and the status line says where its profile went.
    EXPECT_EQ(dialog.GetText(ctl::kThresholdL1), u"12.3");
    EXPECT_EQ(dialog.GetText(ctl::kStatusText), FormatText(LoadText(159), {Wide(path)}));
    EXPECT_TRUE(peer.Writes().empty());
    EXPECT_TRUE(toolkit.Messages().empty());
}

TEST_F(ProfileCommandTest, SaveWithoutAnAnsweringMeterAsksForNoFile) {
    peer.SetRegister(reg::kStationNumber, 9);  // the meter now answers only station 9
    const HeadlessDialog& dialog =
        RunWindow([](HeadlessDialog& d) { ASSERT_TRUE(d.ChooseSystemMenu(48)); });
    EXPECT_TRUE(toolkit.FileDialogs().empty());
    // Text 4 and why (the reason is the status line's business).
    EXPECT_EQ(dialog.GetText(ctl::kStatusText).substr(0, LoadText(4).size()), LoadText(4));
}

TEST_F(ProfileCommandTest, SaveIntoAMissingFolderSaysWhy) {
    toolkit.QueueFileAnswer(scratch + "/no/such/folder/meter.json");
    RunWindow([](HeadlessDialog& d) { ASSERT_TRUE(d.PressShortcut(u"Ctrl+S")); });
    ASSERT_EQ(MessageTexts().size(), 1u);
    EXPECT_EQ(MessageTexts()[0], LoadText(160) + u"\n" + Wide(scratch) +
                                     u"/no/such/folder/meter.json\n" + LoadText(161));
}

TEST_F(ProfileCommandTest, ApplyListsTheChangesAsksThenWritesAndReadsAgain) {
    DeviceProfile profile = ImageProfile();
    profile.threshold[0] = 230;  // L1 under measure 1: tenths
    profile.delay[3] = 45;
    toolkit.QueueFileAnswer(WriteProfileFile(profile));
    toolkit.QueueMessageAnswer(DialogResult::Ok);
    const HeadlessDialog& dialog =
        RunWindow([](HeadlessDialog& d) { ASSERT_TRUE(d.PressShortcut(u"Ctrl+O")); });

    ASSERT_EQ(MessageTexts().size(), 1u);
    EXPECT_EQ(MessageTexts()[0], LoadText(19) + u"\n\n" + LoadText(29) +
                                     u" L1: 12.3 \u2192 23.0\n" + LoadText(30) +
                                     u" III: 40 \u2192 45");
    EXPECT_EQ(toolkit.Messages()[0].buttons, MessageButtons::OkCancel);
    // The electrical write (its 12 requests), no RS-485 write.
    EXPECT_EQ(peer.Writes().size(), 12u);
    EXPECT_EQ(peer.Register32(reg::kThresholdBase[0] + reg::kThresholdHighOffset), 230u);
    EXPECT_EQ(peer.Register(reg::kThresholdBase[3] + reg::kDelayOffset), 45);
    EXPECT_EQ(dialog.GetText(ctl::kThresholdL1), u"23.0");
    EXPECT_EQ(dialog.GetText(ctl::kStatusText), LoadText(170));
}

TEST_F(ProfileCommandTest, ApplyMovesTheWindowWithTheMeter) {
    DeviceProfile profile = ImageProfile();
    profile.stationNumber = 12;
    toolkit.QueueFileAnswer(WriteProfileFile(profile));
    toolkit.QueueMessageAnswer(DialogResult::Ok);
    const HeadlessDialog& dialog =
        RunWindow([](HeadlessDialog& d) { ASSERT_TRUE(d.ChooseSystemMenu(64)); });

    const auto writes = peer.Writes();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].unit, 7);
    EXPECT_EQ(writes[0].address, reg::kStationNumber);
    // The window follows the meter to station 12, reads it there and stores the new station.
    EXPECT_EQ(dialog.GetText(ctl::kStationNumber), u"12");
    EXPECT_EQ(window->Settings().stNum, 12);
    EXPECT_NE(ReadScratchFile("default.xcfg").find("<stNum>12</stNum>"), std::string::npos);
    EXPECT_EQ(peer.Requests().back().unit, 12);
    EXPECT_EQ(dialog.GetText(ctl::kDeviceStationNumber), u"12");
    EXPECT_EQ(dialog.GetText(ctl::kStatusText), LoadText(170));
}

struct NoWriteCase {
    const char* name;
    // Changes the profile written to the file; returns the text the user is shown first.
    std::function<std::u16string(DeviceProfile&, std::string& fileText)> prepare;
    DialogResult answer;  // to the question, when one comes
    bool meterRead;       // the meter was read at all
};

void PrintTo(const NoWriteCase& row, std::ostream* out) {
    *out << row.name;
}

class ProfileNoWriteTest : public ProfileCommandTest,
                           public ::testing::WithParamInterface<NoWriteCase> {};

TEST_P(ProfileNoWriteTest, WritesNothing) {
    DeviceProfile profile = ImageProfile();
    std::string fileText;
    const std::u16string expectedFirst = GetParam().prepare(profile, fileText);
    const std::string path = WriteProfileFile(profile);
    if (!fileText.empty()) {
        std::ofstream(path, std::ios::binary) << fileText;
    }
    toolkit.QueueFileAnswer(path);
    toolkit.QueueMessageAnswer(GetParam().answer);
    RunWindow([](HeadlessDialog& d) { ASSERT_TRUE(d.PressShortcut(u"Ctrl+O")); });

    EXPECT_TRUE(peer.Writes().empty());
    EXPECT_EQ(!peer.Requests().empty(), GetParam().meterRead);
    ASSERT_FALSE(MessageTexts().empty());
    EXPECT_EQ(MessageTexts()[0].substr(0, expectedFirst.size()), expectedFirst);
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, ProfileNoWriteTest,
    ::testing::Values(NoWriteCase{"UnchangedProfile",
                                  [](DeviceProfile&, std::string&) { return LoadText(169); },
                                  DialogResult::Ok, true},
                      NoWriteCase{"CancelledQuestion",
                                  [](DeviceProfile& p, std::string&) {
                                      p.ratio[1] = 250;
                                      return LoadText(19);
                                  },
                                  DialogResult::Cancel, true},
                      NoWriteCase{"OtherModel",
                                  [](DeviceProfile& p, std::string&) {
                                      p.model = 67367;
                                      return LoadText(168) + u"\n";
                                  },
                                  DialogResult::Ok, true},
                      NoWriteCase{"NotAProfile",
                                  [](DeviceProfile&, std::string& text) {
                                      text = "{\"format\": \"something else\"}";
                                      return LoadText(164) + u"\n";
                                  },
                                  DialogResult::Ok, false}),
    [](const ::testing::TestParamInfo<NoWriteCase>& row) { return std::string(row.param.name); });

TEST_F(ProfileCommandTest, ApplyCancelledAtTheFileDialogReadsNothing) {
    RunWindow([](HeadlessDialog& d) { ASSERT_TRUE(d.PressShortcut(u"Ctrl+O")); });
    EXPECT_EQ(toolkit.FileDialogs().size(), 1u);
    EXPECT_TRUE(peer.Requests().empty());
    EXPECT_TRUE(toolkit.Messages().empty());
}

TEST_F(ProfileCommandTest, ApplyRefusedByTheMeterSaysItStoppedAndShowsWhatItHolds) {
    DeviceProfile profile = ImageProfile();
    profile.ratio[0] = 150;
    toolkit.QueueFileAnswer(WriteProfileFile(profile));
    toolkit.QueueMessageAnswer(DialogResult::Ok);
    peer.FailWrites(true);
    const HeadlessDialog& dialog =
        RunWindow([](HeadlessDialog& d) { ASSERT_TRUE(d.PressShortcut(u"Ctrl+O")); });
    ASSERT_EQ(MessageTexts().size(), 2u);
    // Why it stopped, and that the meter confirmed none of the (twelve) writes.
    const std::u16string stopped = MessageTexts()[1];
    EXPECT_EQ(stopped.substr(0, LoadText(172).size() + 1 + LoadText(4).size()),
              LoadText(172) + u"\n" + LoadText(4));
    EXPECT_EQ(stopped.substr(stopped.size() - LoadText(106).size()), LoadText(106));
    EXPECT_EQ(dialog.GetText(ctl::kRatioL1), u"100");
}

TEST_F(ProfileCommandTest, ApplyToAMeterThatDropsTheWritesListsWhatItStillLacks) {
    DeviceProfile profile = ImageProfile();
    profile.ratio[2] = 350;
    toolkit.QueueFileAnswer(WriteProfileFile(profile));
    toolkit.QueueMessageAnswer(DialogResult::Ok);
    peer.DropWrites(true);
    const HeadlessDialog& dialog =
        RunWindow([](HeadlessDialog& d) { ASSERT_TRUE(d.PressShortcut(u"Ctrl+O")); });
    ASSERT_EQ(MessageTexts().size(), 2u);
    EXPECT_EQ(MessageTexts()[1], LoadText(171) + u"\n\n" + LoadText(27) + u" L3: 300 \u2192 350");
    EXPECT_NE(dialog.GetText(ctl::kStatusText), LoadText(170));
}

// The meter stops answering after three of the twelve electrical writes; the user cancels.
TEST_F(ProfileCommandTest, CancelledApplySaysWhichWritesTheMeterConfirmed) {
    DeviceProfile profile = ImageProfile();
    profile.ratio[1] = 250;
    toolkit.QueueFileAnswer(WriteProfileFile(profile));
    toolkit.QueueMessageAnswer(DialogResult::Ok);
    std::u16string progress;
    long long cancelToEndMs = -1;
    // The read before the question, then the write.
    toolkit.WhileBlocking([&](HeadlessBlockingRun& run) {
        ASSERT_TRUE(HeadlessBlockingRun::WaitFor([&] { return run.Ended(); }, 5000));
        peer.AnswerOnlyWrites(3);
    });
    toolkit.WhileBlocking([&](HeadlessBlockingRun& run) {
        ASSERT_TRUE(HeadlessBlockingRun::WaitFor([&] { return peer.Writes().size() == 4; }, 5000));
        progress = run.ProgressText(2500);
        const auto cancelled = std::chrono::steady_clock::now();
        ASSERT_TRUE(run.Cancel());
        ASSERT_TRUE(HeadlessBlockingRun::WaitFor([&] { return run.Ended(); }, 5000));
        cancelToEndMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - cancelled)
                            .count();
    });
    const HeadlessDialog& dialog =
        RunWindow([](HeadlessDialog& d) { ASSERT_TRUE(d.PressShortcut(u"Ctrl+O")); });

    // The progress line counts against the twelve writes' limit on Modbus TCP.
    EXPECT_NE(Narrow(progress).find("2.5 s of at most"), std::string::npos) << Narrow(progress);
    EXPECT_GE(cancelToEndMs, 0);
    EXPECT_LT(cancelToEndMs, 1000);
    ASSERT_EQ(MessageTexts().size(), 2u);
    EXPECT_EQ(MessageTexts()[1], LoadText(100) + u"\n\n" +
                                     FormatText(LoadText(105), {u"3", u"12"}) +
                                     u"\nWorking mode\nTransformer ratio L1\nTransformer ratio L2");
    // Nothing is read after a cancel: the display shows no values it cannot vouch for.
    EXPECT_EQ(dialog.GetText(ctl::kStatusText), LoadText(100));
    EXPECT_EQ(dialog.GetText(ctl::kRatioL2), u"-");
    EXPECT_FALSE(dialog.IsEnabled(ctl::kElectricalButton));
}

}  // namespace
