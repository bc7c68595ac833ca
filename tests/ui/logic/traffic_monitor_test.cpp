// The traffic monitor beside the main window: what it shows of each frame the channels hand
// over, pausing, clearing, copying and saving, the limit of its list, and the frames of a real
// read reaching it through the main window's channel.
#include "ui/logic/traffic_monitor.h"

#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/string_table.h"
#include "config/utf.h"
#include "layout/control_ids.h"
#include "layout/tool_control_ids.h"
#include "support/hex_bytes.h"
#include "ui/logic/dialogs_fixture.h"
#include "ui/logic/main_window_fixture.h"
#include "ui/logic/window_texts.h"

namespace {

// A frame as a channel hands it over.
TappedFrame Frame(ConnectionType link, TraceDirection direction, const std::string& hex,
                  bool echo = false) {
    TappedFrame frame;
    frame.time = std::chrono::steady_clock::now();
    frame.wallTime = std::chrono::system_clock::now();
    frame.direction = direction;
    frame.echo = echo;
    frame.link = link;
    const Bytes bytes = HexBytes(hex);
    frame.length = bytes.size();
    std::memcpy(frame.bytes.data(), bytes.data(), bytes.size());
    const char* name =
        link == ConnectionType::ModbusTcp ? "modbus-tcp 10.0.0.5:502" : "serial COM3";
    std::memcpy(frame.linkName.data(), name, std::strlen(name));
    return frame;
}

// Logs nothing; only gives the monitor a window to stand beside.
class OwnerHandler : public DialogHandler {
public:
    void OnInitDialog(DialogHost&) override {}
};

class TrafficMonitorTest : public DialogTest {
protected:
    // Runs an owner window, opens the monitor beside it and runs `user` with the monitor's
    // window; the owner's end closes the monitor.
    void WithMonitor(const std::function<void(HeadlessDialog& monitorWindow)>& user) {
        toolkit_.OnNextModal(dialog_template::kMain, [&](HeadlessDialog& owner) {
            monitor_.Open(owner);
            HeadlessDialog* window = toolkit_.OpenModelessDialog(dialog_template::kTrafficMonitor);
            ASSERT_NE(window, nullptr);
            user(*window);
        });
        toolkit_.RunModal(dialog_template::kMain, owner_);
    }

    // Hands `frames` over as channels do and lets the monitor's timer draw them.
    void HandOver(HeadlessDialog& window, const std::vector<TappedFrame>& frames) {
        for (const TappedFrame& frame : frames) {
            monitor_.Tap()->Put(frame);
        }
        ASSERT_TRUE(window.FireTimer(TrafficMonitor::kDrawTimerId));
    }

    HeadlessToolkit toolkit_;
    OwnerHandler owner_;
    std::vector<std::shared_ptr<FrameTap>> watched_;  // what the monitor asked to attach
    TrafficMonitor monitor_{
        toolkit_, [this](const std::shared_ptr<FrameTap>& tap) { watched_.push_back(tap); }};
};

struct ShownFrame {
    const char* name;
    ConnectionType link;
    TraceDirection direction;
    bool echo;
    const char* hex;
    const char* meaning;  // as the frame decoder words it
};

constexpr auto kRtu = ConnectionType::Serial;
constexpr auto kTcp = ConnectionType::ModbusTcp;
constexpr auto kTx = TraceDirection::Sent;
constexpr auto kRx = TraceDirection::Received;

// In the order a channel hands them over: each reply after the request it answers.
const ShownFrame kFrames[] = {
    {"ReadRequest", kRtu, kTx, false, "01 03 00 0A 00 02 E4 09",
     "station 1: read holding registers (3) from 10, count 2; CRC good"},
    {"ReadReply", kRtu, kRx, false, "01 03 04 00 01 01 07 EB A1",
     "station 1: read holding registers (3) values 10=1 11=263; CRC good"},
    {"WriteRequest", kRtu, kTx, false, "01 10 00 0C 00 01 02 00 02 27 5D",
     "station 1: write multiple registers (16) from 12, count 1, values 12=2; CRC good"},
    {"Echo", kRtu, kRx, true, "01 10 00 0C 00 01 02 00 02 27 5D", "echo of the request"},
    {"WriteReply", kRtu, kRx, false, "01 10 00 0C 00 01 C1 CA",
     "station 1: write multiple registers (16) from 12, count 1; CRC good"},
    {"Exception1", kRtu, kRx, false, "01 83 01 80 F0",
     "station 1: read holding registers (3) exception 1 (ILLEGAL FUNCTION); CRC good; reply to "
     "another request"},
    {"Exception2", kRtu, kRx, false, "01 83 02 C0 F1",
     "station 1: read holding registers (3) exception 2 (ILLEGAL DATA ADDRESS); CRC good; reply "
     "to another request"},
    {"ReadAgain", kRtu, kTx, false, "01 03 00 00 00 0C 45 CF",
     "station 1: read holding registers (3) from 0, count 12; CRC good"},
    {"Exception3", kRtu, kRx, false, "01 83 03 01 31",
     "station 1: read holding registers (3) exception 3 (ILLEGAL DATA VALUE); CRC good"},
    {"Exception4", kRtu, kRx, false, "01 83 04 40 F3",
     "station 1: read holding registers (3) exception 4 (SERVER DEVICE FAILURE); CRC good"},
    {"Exception5", kRtu, kRx, false, "01 83 05 81 33",
     "station 1: read holding registers (3) exception 5 (ACKNOWLEDGE); CRC good"},
    {"Exception6", kRtu, kRx, false, "01 83 06 C1 32",
     "station 1: read holding registers (3) exception 6 (SERVER DEVICE BUSY); CRC good"},
    {"Exception7", kRtu, kRx, false, "01 83 07 00 F2",
     "station 1: read holding registers (3) exception 7 (NEGATIVE ACKNOWLEDGE); CRC good"},
    {"Exception8", kRtu, kRx, false, "01 83 08 40 F6",
     "station 1: read holding registers (3) exception 8 (MEMORY PARITY ERROR); CRC good"},
    {"Exception10", kRtu, kRx, false, "01 83 0A C1 37",
     "station 1: read holding registers (3) exception 10 (GATEWAY PATH UNAVAILABLE); CRC good"},
    {"Exception11", kRtu, kRx, false, "01 83 0B 00 F7",
     "station 1: read holding registers (3) exception 11 (GATEWAY TARGET DEVICE FAILED TO "
     "RESPOND); CRC good"},
    {"BadCrc", kRtu, kRx, false, "01 03 04 00 01 01 06 EB A1",
     "station 1: read holding registers (3) values 1 262; CRC bad (2A 61 expected); reply to "
     "another request"},
    {"TcpRequest", kTcp, kTx, false, "00 07 00 00 00 06 01 03 00 0A 00 02",
     "transaction 7, unit 1: read holding registers (3) from 10, count 2"},
    {"TcpReply", kTcp, kRx, false, "00 07 00 00 00 07 01 03 04 00 01 01 07",
     "transaction 7, unit 1: read holding registers (3) values 10=1 11=263"},
};

TEST_F(TrafficMonitorTest, ShowsEachFrameAsTheDecoderWordsIt) {
    std::vector<TappedFrame> frames;
    for (const ShownFrame& row : kFrames) {
        frames.push_back(Frame(row.link, row.direction, row.hex, row.echo));
    }
    WithMonitor([&](HeadlessDialog& window) {
        HandOver(window, frames);
        EXPECT_EQ(window.ListColumns(ctl::kMonitorList),
                  (std::vector<std::u16string>{LoadText(174), LoadText(175), LoadText(176),
                                               LoadText(177), LoadText(178)}));
        ASSERT_EQ(window.ItemCount(ctl::kMonitorList), static_cast<int>(std::size(kFrames)));
        for (int i = 0; i < static_cast<int>(std::size(kFrames)); ++i) {
            const ShownFrame& row = kFrames[i];
            const std::vector<std::u16string> cells = window.ListRow(ctl::kMonitorList, i);
            ASSERT_EQ(cells.size(), 5u) << row.name;
            const unsigned direction = row.echo ? 181 : row.direction == kTx ? 179 : 180;
            EXPECT_EQ(cells[1], LoadText(direction)) << row.name;
            EXPECT_EQ(cells[2], row.link == kTcp ? u"modbus-tcp 10.0.0.5:502" : u"serial COM3")
                << row.name;
            EXPECT_EQ(Narrow(cells[3]), row.hex) << row.name;
            EXPECT_EQ(Narrow(cells[4]), row.meaning) << row.name;
        }
        EXPECT_EQ(window.GetText(ctl::kStatusText),
                  FormatText(LoadText(188), {Wide(std::to_string(std::size(kFrames)))}));
    });
}

TEST_F(TrafficMonitorTest, TimesCountFromTheOpeningInMilliseconds) {
    WithMonitor([&](HeadlessDialog& window) {
        TappedFrame frame = Frame(kRtu, kTx, "01 03 00 00 00 0C 45 CF");
        frame.time = std::chrono::steady_clock::now() + std::chrono::milliseconds(12345);
        HandOver(window, {frame});
        const std::u16string time = window.ListRow(ctl::kMonitorList, 0)[0];
        // Opened a moment before; the frame came 12.345 s after that moment at the earliest.
        ASSERT_EQ(time.size(), 6u);
        EXPECT_EQ(time.substr(0, 4), u"12.3");
    });
}

TEST_F(TrafficMonitorTest, PauseHoldsNewFramesUntilResumedInTheirOrder) {
    WithMonitor([&](HeadlessDialog& window) {
        HandOver(window, {Frame(kRtu, kTx, "01 03 00 0A 00 02 E4 09")});
        ASSERT_TRUE(window.Click(ctl::kMonitorPause));
        EXPECT_EQ(window.GetText(ctl::kMonitorPause), LoadText(183));
        HandOver(window, {Frame(kRtu, kRx, "01 03 04 00 01 01 07 EB A1"),
                          Frame(kRtu, kTx, "01 03 00 00 00 0C 45 CF")});
        EXPECT_EQ(window.ItemCount(ctl::kMonitorList), 1);
        EXPECT_EQ(window.GetText(ctl::kStatusText),
                  FormatText(LoadText(188), {u"1"}) + u"; " + FormatText(LoadText(189), {u"2"}));
        ASSERT_TRUE(window.Click(ctl::kMonitorPause));
        EXPECT_EQ(window.GetText(ctl::kMonitorPause), LoadText(182));
        ASSERT_EQ(window.ItemCount(ctl::kMonitorList), 3);
        // The reply held back was still read against the request before it.
        EXPECT_EQ(Narrow(window.ListRow(ctl::kMonitorList, 1)[4]),
                  "station 1: read holding registers (3) values 10=1 11=263; CRC good");
        EXPECT_EQ(Narrow(window.ListRow(ctl::kMonitorList, 2)[3]), "01 03 00 00 00 0C 45 CF");
        ASSERT_TRUE(window.Click(ctl::kMonitorClear));
        EXPECT_EQ(window.ItemCount(ctl::kMonitorList), 0);
    });
}

TEST_F(TrafficMonitorTest, CopyTakesTheSelectedRowOrTheWholeListAndSaveWritesIt) {
    const std::string path = (folder_ / "traffic.txt").string();
    toolkit_.QueueFileAnswer(path);
    toolkit_.QueueFileAnswer((folder_ / "missing" / "traffic.txt").string());
    std::u16string whole;
    WithMonitor([&](HeadlessDialog& window) {
        HandOver(window, {Frame(kRtu, kTx, "01 03 00 0A 00 02 E4 09"),
                          Frame(kRtu, kRx, "01 03 04 00 01 01 07 EB A1")});
        ASSERT_TRUE(window.Click(ctl::kMonitorCopy));
        whole = toolkit_.Clipboard();
        ASSERT_TRUE(window.UserSelect(ctl::kMonitorList, 1));
        ASSERT_TRUE(window.Click(ctl::kMonitorCopy));
        EXPECT_EQ(toolkit_.Clipboard(), window.ItemText(ctl::kMonitorList, 1) + u"\n");
        ASSERT_TRUE(window.Click(ctl::kMonitorSave));
        EXPECT_EQ(window.GetText(ctl::kStatusText), FormatText(LoadText(194), {Wide(path)}));
        ASSERT_TRUE(window.Click(ctl::kMonitorSave));  // into a folder that is not there
    });
    std::vector<std::u16string> lines;
    std::u16string line;
    for (char16_t c : whole) {
        if (c == u'\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], LoadText(174) + u"\t" + LoadText(175) + u"\t" + LoadText(176) + u"\t" +
                            LoadText(177) + u"\t" + LoadText(178));
    EXPECT_NE(lines[2].find(u"\t01 03 04 00 01 01 07 EB A1\t"), std::u16string::npos);
    std::ifstream saved(path, std::ios::binary);
    std::stringstream contents;
    contents << saved.rdbuf();
    EXPECT_EQ(contents.str(), WideToUtf8(whole));
    ASSERT_EQ(toolkit_.Messages().size(), 1u);
    EXPECT_EQ(toolkit_.Messages()[0].text.substr(0, LoadText(193).size()), LoadText(193));
    EXPECT_EQ(toolkit_.FileDialogs()[0].suggestedName, "traffic.txt");
}

TEST_F(TrafficMonitorTest, KeepsTheNewestFramesUpToItsLimit) {
    WithMonitor([&](HeadlessDialog& window) {
        const int batch = static_cast<int>(TrafficMonitor::kTapCapacity);
        int handed = 0;
        while (handed < TrafficMonitor::kMaxRows + 10) {
            std::vector<TappedFrame> frames;
            for (int i = 0; i < batch; ++i, ++handed) {
                // Station numbers count the frames, so the survivors can be told apart.
                TappedFrame frame = Frame(kRtu, kTx, "01 03 00 00 00 0C 45 CF");
                frame.bytes[0] = static_cast<std::uint8_t>(handed % 256);
                frames.push_back(frame);
            }
            HandOver(window, frames);
        }
        ASSERT_EQ(window.ItemCount(ctl::kMonitorList), TrafficMonitor::kMaxRows);
        const auto firstKept = static_cast<std::uint8_t>((handed - TrafficMonitor::kMaxRows) % 256);
        EXPECT_EQ(Narrow(window.ListRow(ctl::kMonitorList, 0)[3]).substr(0, 2),
                  ToHex(&firstKept, 1));
    });
}

TEST_F(TrafficMonitorTest, FramesBeyondTheTapAreCountedAsLost) {
    WithMonitor([&](HeadlessDialog& window) {
        std::vector<TappedFrame> frames(TrafficMonitor::kTapCapacity + 3,
                                        Frame(kRtu, kTx, "01 03 00 00 00 0C 45 CF"));
        HandOver(window, frames);
        EXPECT_EQ(window.GetText(ctl::kStatusText),
                  FormatText(LoadText(188), {Wide(std::to_string(TrafficMonitor::kTapCapacity))}) +
                      u"; " + FormatText(LoadText(190), {u"3"}));
    });
}

TEST_F(TrafficMonitorTest, OpensOnceAttachesItsTapAndDetachesItWhenClosed) {
    WithMonitor([&](HeadlessDialog& window) {
        ASSERT_EQ(watched_.size(), 1u);
        EXPECT_EQ(watched_[0], monitor_.Tap());
        EXPECT_TRUE(window.PressEnter());  // Enter does not close it
        EXPECT_FALSE(window.HasEnded());
        EXPECT_TRUE(window.PressEscape());
        EXPECT_TRUE(window.HasEnded());
        EXPECT_FALSE(monitor_.IsOpen());
        EXPECT_EQ(monitor_.Tap(), nullptr);
    });
    ASSERT_EQ(watched_.size(), 2u);
    EXPECT_EQ(watched_[1], nullptr);
}

// ---- Beside the main window.

class MainWindowMonitorTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        LoadAnalyser(peer, AnalyserImage{});
        WriteScratchFile("default.xcfg",
                         "<config><comType>3</comType><stNum>7</stNum><ipAddress>127.0.0.1"
                         "</ipAddress><ipSocket>" +
                             std::to_string(peer.Port()) + "</ipSocket></config>");
    }
    RecordingModbusPeer peer;
};

TEST_F(MainWindowMonitorTest, ListsTheFramesOfTheWindowsAndTheDialogsReads) {
    int rowsAfterUpdate = 0;
    int rowsAfterDialog = 0;
    std::vector<std::u16string> first;
    std::vector<std::u16string> second;
    bool broughtToFront = false;
    toolkit.OnNextModal(dialog_template::kElectrical,
                        [](HeadlessDialog& d) { ASSERT_TRUE(d.Click(ctl::kCancel)); });
    RunWindow([&](HeadlessDialog& d) {
        ASSERT_TRUE(d.PressShortcut(u"Ctrl+T"));
        HeadlessDialog* monitor = toolkit.OpenModelessDialog(dialog_template::kTrafficMonitor);
        ASSERT_NE(monitor, nullptr);
        EXPECT_EQ(monitor->GetTitle(), LoadText(153));
        ASSERT_TRUE(d.Click(ctl::kUpdateButton));
        ASSERT_TRUE(monitor->FireTimer(TrafficMonitor::kDrawTimerId));
        rowsAfterUpdate = monitor->ItemCount(ctl::kMonitorList);
        first = monitor->ListRow(ctl::kMonitorList, 0);
        second = monitor->ListRow(ctl::kMonitorList, 1);
        // The dialogs borrow the window's channel: their reads are listed too.
        ASSERT_TRUE(d.Click(ctl::kElectricalButton));
        ASSERT_TRUE(monitor->FireTimer(TrafficMonitor::kDrawTimerId));
        rowsAfterDialog = monitor->ItemCount(ctl::kMonitorList);
        // Asked for again, the open window comes to the front; no second one opens.
        ASSERT_TRUE(d.ChooseSystemMenu(ctl::kTrafficMonitorCommand));
        broughtToFront = monitor->BroughtToFront();
    });
    // Nine requests and their replies for the three-line model's read.
    EXPECT_EQ(rowsAfterUpdate, 18);
    EXPECT_EQ(rowsAfterDialog, 36);
    EXPECT_TRUE(broughtToFront);
    EXPECT_EQ(toolkit.ModelessDialogs().size(), 1u);
    ASSERT_EQ(first.size(), 5u);
    EXPECT_EQ(first[1], LoadText(179));
    EXPECT_EQ(first[2], Wide("modbus-tcp 127.0.0.1:" + std::to_string(peer.Port())));
    EXPECT_NE(Narrow(first[4]).find("unit 7: read holding registers (3) from 0, count 12"),
              std::string::npos)
        << Narrow(first[4]);
    ASSERT_EQ(second.size(), 5u);
    EXPECT_EQ(second[1], LoadText(180));
    EXPECT_NE(Narrow(second[4]).find("unit 7: read holding registers (3) values 0=7 1=3"),
              std::string::npos)
        << Narrow(second[4]);
}

TEST_F(MainWindowMonitorTest, ReopenedMonitorShowsNothingOfTheReadsMadeWhileClosed) {
    int rowsAfterReopening = -1;
    RunWindow([&](HeadlessDialog& d) {
        ASSERT_TRUE(d.PressShortcut(u"Ctrl+T"));
        HeadlessDialog* monitor = toolkit.OpenModelessDialog(dialog_template::kTrafficMonitor);
        ASSERT_NE(monitor, nullptr);
        ASSERT_TRUE(monitor->Click(ctl::kCancel));
        ASSERT_EQ(toolkit.OpenModelessDialog(dialog_template::kTrafficMonitor), nullptr);
        ASSERT_TRUE(d.Click(ctl::kUpdateButton));  // read while no monitor is open
        ASSERT_TRUE(d.PressShortcut(u"Ctrl+T"));
        HeadlessDialog* again = toolkit.OpenModelessDialog(dialog_template::kTrafficMonitor);
        ASSERT_NE(again, nullptr);
        ASSERT_NE(again, monitor);
        ASSERT_TRUE(again->FireTimer(TrafficMonitor::kDrawTimerId));
        rowsAfterReopening = again->ItemCount(ctl::kMonitorList);
    });
    EXPECT_EQ(rowsAfterReopening, 0);
    // The main window's end closed the monitor with it.
    EXPECT_EQ(toolkit.OpenModelessDialog(dialog_template::kTrafficMonitor), nullptr);
}

}  // namespace
