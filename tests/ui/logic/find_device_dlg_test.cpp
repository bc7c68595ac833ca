// Finding a meter: the sweep over a bus of zel-sim meters on a pty and over Modbus TCP, what the
// dialog lists, the refusals before a sweep, and the main window taking the chosen meter.
#include "ui/logic/find_device_dlg.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/string_table.h"
#include "comm/frame_tap.h"
#include "layout/control_ids.h"
#include "layout/tool_control_ids.h"
#include "support/sim_process.h"
#include "ui/logic/main_window_fixture.h"
#include "ui/logic/traffic_monitor.h"
#include "ui/logic/window_texts.h"

namespace {

// Two meters on one bus: a ZEL Three at station 3 listening at 9600, 8, E, 1 and a ZEL One at
// station 5 at 19200, 8, N, 2.
constexpr const char* kBus =
    R"([{"model": "three", "station": 3, "portConfig": 0},
        {"model": "one", "station": 5, "portConfig": 3}])";

class FindDeviceTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        const char* previous = std::getenv("XDG_CONFIG_HOME");
        hadConfigHome = previous != nullptr;
        if (hadConfigHome) {
            previousConfigHome = previous;
        }
        const std::string configHome = scratch + "/config";
        setenv("XDG_CONFIG_HOME", configHome.c_str(), 1);
        std::filesystem::create_directories(configHome + "/Tarvolin/ZEL/ports");
        comAlias = configHome + "/Tarvolin/ZEL/ports/COM7";
        std::filesystem::create_symlink(scratch + "/unplugged",
                                        configHome + "/Tarvolin/ZEL/ports/COM8");
        WriteScratchFile("bus.json", kBus);
    }
    void TearDown() override {
        if (hadConfigHome) {
            setenv("XDG_CONFIG_HOME", previousConfigHome.c_str(), 1);
        } else {
            unsetenv("XDG_CONFIG_HOME");
        }
        MainWindowTest::TearDown();
    }

    // Stations 3 to 5, port configurations 0 and 3 only: six probes.
    static void NarrowTheSweep(HeadlessDialog& d) {
        ASSERT_TRUE(d.UserType(ctl::kFindFirstStation, u"3"));
        ASSERT_TRUE(d.UserType(ctl::kFindLastStation, u"5"));
        for (int config : {1, 2, 4, 5}) {
            ASSERT_TRUE(d.Click(ctl::kFindConfigs[config]));
        }
    }

    std::vector<std::vector<std::u16string>> Rows(const HeadlessDialog& d) const {
        std::vector<std::vector<std::u16string>> rows;
        for (int i = 0; i < d.ItemCount(ctl::kFindResults); ++i) {
            rows.push_back(d.ListRow(ctl::kFindResults, i));
        }
        return rows;
    }

    std::string comAlias;

private:
    bool hadConfigHome = false;
    std::string previousConfigHome;
};

TEST_F(FindDeviceTest, SweepsTheSerialLineAndListsEachMeterAtItsOwnSettings) {
    SimProcess sim({"--bus", scratch + "/bus.json", "--pty", comAlias}, 1);
    ASSERT_TRUE(sim.Started());
    XmlDocument settings;
    LinkDescription start;
    start.type = ConnectionType::Serial;
    start.comPort = 7;
    FindDeviceDlg dialog(toolkit, start, settings, nullptr);
    std::vector<std::vector<std::u16string>> rows;
    std::pair<int, int> progress;
    std::u16string status;
    bool okEnabled = false;
    toolkit.OnNextModal(dialog_template::kFindDevice, [&](HeadlessDialog& d) {
        EXPECT_EQ(d.GetText(ctl::kFindComPort), u"COM7");
        EXPECT_EQ(d.GetText(ctl::kFindFirstStation), u"1");
        EXPECT_EQ(d.GetText(ctl::kFindLastStation), u"247");
        EXPECT_FALSE(d.IsEnabled(ctl::kFindAddress));
        EXPECT_FALSE(d.IsEnabled(ctl::kOk));
        NarrowTheSweep(d);
        ASSERT_TRUE(d.Click(ctl::kFindStart));
        rows = Rows(d);
        progress = d.Progress(ctl::kFindProgress);
        status = d.GetText(ctl::kStatusText);
        okEnabled = d.IsEnabled(ctl::kOk);
        ASSERT_TRUE(d.DoubleClickRow(ctl::kFindResults, 1));
    });
    EXPECT_EQ(dialog.DoModal(), DialogResult::Ok);

    const std::vector<std::vector<std::u16string>> expected = {
        {u"3", u"9600, 8, E, 1", u"ZEL Three", u"1.2", u"10.5"},
        {u"5", u"19200, 8, N, 2", u"ZEL One", u"1.0", u"10.1"},
    };
    EXPECT_EQ(rows, expected);
    EXPECT_EQ(progress, (std::pair<int, int>{6, 6}));
    EXPECT_EQ(status, FormatText(LoadText(212), {u"2"}));
    EXPECT_TRUE(okEnabled);
    EXPECT_EQ(dialog.Chosen().station, 5);
    EXPECT_EQ(dialog.ChosenLink().type, ConnectionType::Serial);
    EXPECT_EQ(dialog.ChosenLink().comPort, 7);
    EXPECT_EQ(dialog.ChosenLink().portConfig, 3);
}

TEST_F(FindDeviceTest, SweepsStationsBehindAModbusTcpGateway) {
    SimProcess sim({"--bus", scratch + "/bus.json", "--modbus-tcp", "0"}, 1);
    ASSERT_TRUE(sim.Started());
    XmlDocument settings;
    LinkDescription start;
    start.type = ConnectionType::ModbusTcp;
    start.host = "127.0.0.1";
    start.port = sim.Port("modbus-tcp");
    FindDeviceDlg dialog(toolkit, start, settings, nullptr);
    std::vector<std::vector<std::u16string>> rows;
    std::pair<int, int> progress;
    toolkit.OnNextModal(dialog_template::kFindDevice, [&](HeadlessDialog& d) {
        EXPECT_FALSE(d.IsEnabled(ctl::kFindConfigs[0]));
        EXPECT_EQ(d.GetText(ctl::kFindSocket), Wide(std::to_string(sim.Port("modbus-tcp"))));
        ASSERT_TRUE(d.UserType(ctl::kFindLastStation, u"10"));
        ASSERT_TRUE(d.Click(ctl::kFindStart));
        rows = Rows(d);
        progress = d.Progress(ctl::kFindProgress);
        ASSERT_TRUE(d.Click(ctl::kOk));  // the first meter is chosen after a sweep
    });
    EXPECT_EQ(dialog.DoModal(), DialogResult::Ok);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][0], u"3");
    EXPECT_EQ(rows[1][0], u"5");
    // Beyond a gateway the meter's own line settings are what it reports.
    EXPECT_EQ(rows[1][1], u"19200, 8, N, 2");
    EXPECT_EQ(progress, (std::pair<int, int>{10, 10}));
    EXPECT_EQ(dialog.Chosen().station, 3);
    EXPECT_EQ(dialog.ChosenLink().host, "127.0.0.1");
}

// A sweep of every station at two speeds would take minutes; the user cancels it after the first
// meter. The probe under way ends at once, and what was found stays listed.
TEST_F(FindDeviceTest, CancelledSweepEndsAtOnceAndKeepsWhatItFound) {
    SimProcess sim({"--bus", scratch + "/bus.json", "--pty", comAlias}, 1);
    ASSERT_TRUE(sim.Started());
    XmlDocument settings;
    LinkDescription start;
    start.type = ConnectionType::Serial;
    start.comPort = 7;
    FindDeviceDlg dialog(toolkit, start, settings, nullptr);
    std::u16string progressText;
    long long cancelToEndMs = -1;
    toolkit.WhileBlocking([&](HeadlessBlockingRun& run) {
        // Stations 3 and 4 at 9600 bit/s: the ZEL Three, then a station that stays silent.
        HeadlessBlockingRun::WaitFor([] { return false; }, 500);
        progressText = run.ProgressText(1000);
        const auto cancelled = std::chrono::steady_clock::now();
        ASSERT_TRUE(run.Cancel());
        ASSERT_TRUE(HeadlessBlockingRun::WaitFor([&] { return run.Ended(); }, 5000));
        cancelToEndMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - cancelled)
                            .count();
    });
    std::u16string status;
    std::vector<std::vector<std::u16string>> rows;
    std::pair<int, int> progress;
    toolkit.OnNextModal(dialog_template::kFindDevice, [&](HeadlessDialog& d) {
        ASSERT_TRUE(d.UserType(ctl::kFindFirstStation, u"3"));
        ASSERT_TRUE(d.Click(ctl::kFindConfigs[1]));  // 0, then 2 to 5: all at 9600 first
        ASSERT_TRUE(d.Click(ctl::kFindStart));
        status = d.GetText(ctl::kStatusText);
        rows = Rows(d);
        progress = d.Progress(ctl::kFindProgress);
    });
    dialog.DoModal();
    EXPECT_GE(cancelToEndMs, 0);
    EXPECT_LT(cancelToEndMs, 1000);
    EXPECT_NE(Narrow(progressText).find("1.0 s of at most"), std::string::npos)
        << Narrow(progressText);
    EXPECT_EQ(status, FormatText(LoadText(213), {u"1"}));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], u"3");
    EXPECT_EQ(progress.second, 245 * 5);
    EXPECT_LT(progress.first, 10);
}

struct RefusalCase {
    const char* name;
    std::function<void(HeadlessDialog&)> enter;
    unsigned text;
    int focus;
};

void PrintTo(const RefusalCase& row, std::ostream* out) {
    *out << row.name;
}

class FindDeviceRefusalTest : public FindDeviceTest,
                              public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(FindDeviceRefusalTest, SweepsNothing) {
    XmlDocument settings;
    LinkDescription start;
    start.type = ConnectionType::Serial;
    start.comPort = 8;
    FindDeviceDlg dialog(toolkit, start, settings, nullptr);
    int focus = 0;
    int blockingRuns = -1;
    toolkit.OnNextModal(dialog_template::kFindDevice, [&](HeadlessDialog& d) {
        GetParam().enter(d);
        ASSERT_TRUE(d.Click(ctl::kFindStart));
        focus = d.Focus();
        blockingRuns = d.BlockingRunCount();
    });
    dialog.DoModal();
    ASSERT_EQ(toolkit.Messages().size(), 1u);
    EXPECT_EQ(toolkit.Messages()[0].text, LoadText(GetParam().text));
    EXPECT_EQ(focus, GetParam().focus);
    EXPECT_EQ(blockingRuns, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Entries, FindDeviceRefusalTest,
    ::testing::Values(RefusalCase{"NoPortConfiguration",
                                  [](HeadlessDialog& d) {
                                      for (int id : ctl::kFindConfigs) {
                                          ASSERT_TRUE(d.Click(id));
                                      }
                                  },
                                  214, ctl::kFindConfigs[0]},
                      RefusalCase{"StationZero",
                                  [](HeadlessDialog& d) {
                                      ASSERT_TRUE(d.UserType(ctl::kFindFirstStation, u"0"));
                                  },
                                  26, ctl::kFindFirstStation},
                      RefusalCase{"Station256",
                                  [](HeadlessDialog& d) {
                                      ASSERT_TRUE(d.UserType(ctl::kFindLastStation, u"256"));
                                  },
                                  26, ctl::kFindLastStation},
                      RefusalCase{"EmptyStation",
                                  [](HeadlessDialog& d) {
                                      ASSERT_TRUE(d.UserType(ctl::kFindLastStation, u""));
                                  },
                                  26, ctl::kFindLastStation}),
    [](const ::testing::TestParamInfo<RefusalCase>& row) { return std::string(row.param.name); });

TEST_F(FindDeviceTest, APortThatCannotOpenSaysWhy) {
    XmlDocument settings;
    LinkDescription start;
    start.type = ConnectionType::Serial;
    start.comPort = 8;  // its alias leads nowhere
    FindDeviceDlg dialog(toolkit, start, settings, nullptr);
    std::u16string status;
    int rows = -1;
    toolkit.OnNextModal(dialog_template::kFindDevice, [&](HeadlessDialog& d) {
        ASSERT_TRUE(d.Click(ctl::kFindStart));
        status = d.GetText(ctl::kStatusText);
        rows = d.ItemCount(ctl::kFindResults);
    });
    EXPECT_EQ(dialog.DoModal(), DialogResult::Cancel);
    EXPECT_EQ(status.substr(0, LoadText(3).size()), LoadText(3));
    EXPECT_NE(Narrow(status).find("COM8"), std::string::npos) << Narrow(status);
    EXPECT_EQ(rows, 0);
}

// ---- From the main window.

TEST_F(FindDeviceTest, ChosenMeterFillsTheWindowsLinkAndIsRead) {
    SimProcess sim({"--bus", scratch + "/bus.json", "--pty", comAlias}, 1);
    ASSERT_TRUE(sim.Started());
    // The window starts on Modbus TCP somewhere else, station 1.
    WriteScratchFile("default.xcfg",
                     "<config><comType>3</comType><stNum>1</stNum><ipAddress>127.0.0.1"
                     "</ipAddress><ipSocket>9</ipSocket><port>7</port></config>");
    toolkit.OnNextModal(dialog_template::kFindDevice, [&](HeadlessDialog& d) {
        ASSERT_TRUE(d.UserSelect(ctl::kFindLinkType, 0));
        EXPECT_TRUE(d.IsEnabled(ctl::kFindComPort));
        EXPECT_EQ(d.GetText(ctl::kFindComPort), u"COM7");
        NarrowTheSweep(d);
        ASSERT_TRUE(d.Click(ctl::kFindStart));
        ASSERT_TRUE(d.UserSelect(ctl::kFindResults, 1));
        ASSERT_TRUE(d.PressEnter());  // Enter in the focused list chooses its row
    });
    int monitorRows = 0;
    std::u16string monitorLink;
    const HeadlessDialog& dialog = RunWindow([&](HeadlessDialog& d) {
        ASSERT_TRUE(d.PressShortcut(u"Ctrl+T"));
        ASSERT_TRUE(d.PressShortcut(u"Ctrl+F"));
        HeadlessDialog* monitor = toolkit.OpenModelessDialog(dialog_template::kTrafficMonitor);
        ASSERT_NE(monitor, nullptr);
        ASSERT_TRUE(monitor->FireTimer(TrafficMonitor::kDrawTimerId));
        monitorRows = monitor->ItemCount(ctl::kMonitorList);
        monitorLink = monitor->ListRow(ctl::kMonitorList, 0)[2];
    });
    EXPECT_EQ(dialog.Selection(ctl::kConnectionType), 0);
    EXPECT_EQ(dialog.GetText(ctl::kComPort), u"COM7");
    EXPECT_EQ(dialog.GetText(ctl::kPortConfig), u"19200, 8, N, 2");
    EXPECT_EQ(dialog.GetText(ctl::kStationNumber), u"5");
    EXPECT_TRUE(dialog.IsEnabled(ctl::kComPort));
    // Read at once: the one-line meter at station 5.
    EXPECT_EQ(dialog.GetText(ctl::kModel), u"ZEL One");
    EXPECT_EQ(dialog.GetText(ctl::kDeviceStationNumber), u"5");
    EXPECT_EQ(window->Settings().stNum, 5);
    EXPECT_EQ(window->Settings().portConfig, 3);
    const std::string file = ReadScratchFile("default.xcfg");
    EXPECT_NE(file.find("<comType>0</comType>"), std::string::npos) << file;
    EXPECT_NE(file.find("<portConfig>3</portConfig>"), std::string::npos) << file;
    // The monitor saw the sweep's probes (six requests, two replies) and the read after it.
    EXPECT_GE(monitorRows, 8);
    EXPECT_EQ(monitorLink, u"serial COM7");
}

}  // namespace
