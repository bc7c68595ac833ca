// The headless dialog toolkit raises events by the same rules as the real one, so that the
// window logic tested against it behaves the same on screen.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "device/wide_text.h"
#include "layout/control_ids.h"
#include "layout/tool_control_ids.h"
#include "support/headless_toolkit.h"

namespace {

// Logs every event as "Name:id" and can run extra code on init and on commands.
class RecordingHandler : public DialogHandler {
public:
    std::vector<std::string> events;
    std::function<void(DialogHost&)> onInit;
    std::function<void(DialogHost&, int)> onCommand;

    void OnInitDialog(DialogHost& host) override {
        events.push_back("Init");
        if (onInit) {
            onInit(host);
        }
    }
    void OnCommand(DialogHost& host, int id) override {
        events.push_back("Command:" + std::to_string(id));
        if (onCommand) {
            onCommand(host, id);
        }
    }
    void OnSelectionChanged(DialogHost&, int id) override {
        events.push_back("Selection:" + std::to_string(id));
    }
    void OnTextChanged(DialogHost&, int id) override {
        events.push_back("Text:" + std::to_string(id));
    }
    void OnSize(DialogHost&) override { events.push_back("Size"); }
    void OnTimer(DialogHost&, int id) override { events.push_back("Timer:" + std::to_string(id)); }
    void OnSysCommand(DialogHost&, int command) override {
        events.push_back("SysCommand:" + std::to_string(command));
    }
    void OnItemActivated(DialogHost&, int id, int index) override {
        events.push_back("Activated:" + std::to_string(id) + ":" + std::to_string(index));
    }
    void OnClosed() override { events.push_back("Closed"); }
    void OnOk(DialogHost& host) override {
        events.push_back("Ok");
        DialogHandler::OnOk(host);
    }
    void OnCancel(DialogHost& host) override {
        events.push_back("Cancel");
        DialogHandler::OnCancel(host);
    }
};

using Events = std::vector<std::string>;

struct EventCase {
    const char* name;
    int templateId;
    std::function<void(HeadlessDialog&)> act;  // runs as the test's script
    Events expected;                           // events after Init
};

void PrintTo(const EventCase& c, std::ostream* os) {
    *os << c.name;
}

class EventRules : public testing::TestWithParam<EventCase> {};

TEST_P(EventRules, RaiseExactlyTheEventsOfTheRealToolkit) {
    const EventCase& c = GetParam();
    HeadlessToolkit toolkit;
    RecordingHandler handler;
    handler.onInit = [](DialogHost& host) {
        host.AddItem(ctl::kConnectionType, u"Serial", 0);
        host.AddItem(ctl::kConnectionType, u"UDP", 1);
        host.AddItem(ctl::kDlgPortConfig, u"9600, 8, E, 1", 0);
        host.AddItem(ctl::kDlgPortConfig, u"19200, 8, E, 1", 1);
        host.AddSystemMenuEntry(u"&Acerca de ...", ctl::kAboutCommand);
        host.AddSystemMenuEntry(u"Find", ctl::kFindDeviceCommand, u"Ctrl+F", true);
        host.AddSystemMenuEntry(u"Monitor", ctl::kTrafficMonitorCommand, u"Ctrl+T", false);
        host.AddListRow(ctl::kFindResults, {u"1", u"ZEL One"}, 10);
        host.AddListRow(ctl::kFindResults, {u"2", u"ZEL Three"}, 20);
        host.StartTimer(1, 500);
    };
    toolkit.OnNextModal(c.templateId, [&](HeadlessDialog& dialog) {
        handler.events.clear();
        c.act(dialog);
        dialog.EndDialog(DialogResult::Ok);
    });
    toolkit.RunModal(c.templateId, handler);
    EXPECT_EQ(handler.events, c.expected);
}

const int kMain = dialog_template::kMain;
const int kRs485 = dialog_template::kRs485;
const int kFind = dialog_template::kFindDevice;

INSTANTIATE_TEST_SUITE_P(
    Headless, EventRules,
    testing::Values(
        EventCase{"ProgramSelectionRaisesNothing",
                  kMain,
                  [](HeadlessDialog& d) { d.SetSelection(ctl::kConnectionType, 1); },
                  {}},
        EventCase{"UserSelectionRaisesSelectionChanged",
                  kMain,
                  [](HeadlessDialog& d) { EXPECT_TRUE(d.UserSelect(ctl::kConnectionType, 1)); },
                  {"Selection:1101"}},
        EventCase{"ProgramTextOnEditRaisesTextChanged",
                  kMain,
                  [](HeadlessDialog& d) { d.SetText(ctl::kStationNumber, u"5"); },
                  {"Text:1106"}},
        EventCase{"ProgramTextOnLabelRaisesNothing",
                  kMain,
                  [](HeadlessDialog& d) { d.SetText(ctl::kStatusText, u"x"); },
                  {}},
        EventCase{"UserTypingRaisesTextChanged",
                  kMain,
                  [](HeadlessDialog& d) { EXPECT_TRUE(d.UserType(ctl::kAddress, u"10.0.0.1")); },
                  {"Text:1108"}},
        EventCase{"DigitsFieldRefusesLetters",
                  kMain,
                  [](HeadlessDialog& d) { EXPECT_FALSE(d.UserType(ctl::kSocket, u"50a")); },
                  {}},
        EventCase{"DisabledControlTakesNoUserAction",
                  kMain,
                  [](HeadlessDialog& d) {
                      d.Enable(ctl::kRs485Button, false);
                      d.Enable(ctl::kComPort, false);
                      EXPECT_FALSE(d.Click(ctl::kRs485Button));
                      EXPECT_FALSE(d.UserSelect(ctl::kComPort, 0));
                  },
                  {}},
        EventCase{"HiddenControlTakesNoUserAction",
                  kMain,
                  [](HeadlessDialog& d) {
                      d.Show(ctl::kAddress, false);
                      EXPECT_FALSE(d.UserType(ctl::kAddress, u"x"));
                  },
                  {}},
        EventCase{"SelectionOutsideListRefused",
                  kMain,
                  [](HeadlessDialog& d) { EXPECT_FALSE(d.UserSelect(ctl::kConnectionType, 2)); },
                  {}},
        EventCase{"OtherButtonRaisesCommand",
                  kMain,
                  [](HeadlessDialog& d) { EXPECT_TRUE(d.Click(ctl::kUpdateButton)); },
                  {"Command:1112"}},
        EventCase{"OkButtonRaisesOk", kRs485, [](HeadlessDialog& d) { d.Click(ctl::kOk); }, {"Ok"}},
        EventCase{"CancelButtonRaisesCancel",
                  kRs485,
                  [](HeadlessDialog& d) { d.Click(ctl::kCancel); },
                  {"Cancel"}},
        EventCase{"EnterOffButtonsRaisesOk",
                  kMain,
                  [](HeadlessDialog& d) {
                      d.SetFocus(ctl::kAddress);
                      d.PressEnter();
                  },
                  {"Ok"}},
        EventCase{"EnterOnButtonClicksIt",
                  kMain,
                  [](HeadlessDialog& d) {
                      d.SetFocus(ctl::kUpdateButton);
                      d.PressEnter();
                  },
                  {"Command:1112"}},
        EventCase{"EscapeAndCloseBoxRaiseCancel",
                  kMain,
                  [](HeadlessDialog& d) {
                      EXPECT_TRUE(d.PressEscape());
                      // The handler's default ended the run: nothing more reaches it.
                      EXPECT_FALSE(d.CloseBox());
                  },
                  {"Cancel"}},
        EventCase{"ResizeRaisesSize",
                  kMain,
                  [](HeadlessDialog& d) {
                      EXPECT_TRUE(d.Resize(900, 400));
                      EXPECT_EQ(d.ClientRect().right, 900);
                  },
                  {"Size"}},
        EventCase{"TimerFiresOnlyWhileRunning",
                  kMain,
                  [](HeadlessDialog& d) {
                      EXPECT_TRUE(d.FireTimer(1));
                      d.StopTimer(1);
                      EXPECT_FALSE(d.FireTimer(1));
                  },
                  {"Timer:1"}},
        EventCase{"OnlyListedSystemMenuEntriesRaiseCommands",
                  kMain,
                  [](HeadlessDialog& d) {
                      EXPECT_FALSE(d.ChooseSystemMenu(17));
                      EXPECT_TRUE(d.ChooseSystemMenu(ctl::kAboutCommand));
                  },
                  {"SysCommand:16"}},
        EventCase{"ShortcutsChooseTheirEntriesAndF1TheFirst",
                  kMain,
                  [](HeadlessDialog& d) {
                      EXPECT_TRUE(d.PressShortcut(u"Ctrl+T"));
                      EXPECT_TRUE(d.PressShortcut(u"F1"));
                      EXPECT_FALSE(d.PressShortcut(u"Ctrl+Q"));
                  },
                  {"SysCommand:80", "SysCommand:16"}},
        EventCase{"RowChoiceRaisesSelectionAndDoubleClickActivates",
                  kFind,
                  [](HeadlessDialog& d) {
                      EXPECT_TRUE(d.UserSelect(ctl::kFindResults, 0));
                      EXPECT_TRUE(d.DoubleClickRow(ctl::kFindResults, 1));
                      EXPECT_FALSE(d.DoubleClickRow(ctl::kFindResults, 2));
                      EXPECT_EQ(d.Selection(ctl::kFindResults), 1);
                  },
                  {"Selection:1720", "Selection:1720", "Activated:1720:1"}},
        EventCase{"EnterOnAListActivatesItsSelectedRow",
                  kFind,
                  [](HeadlessDialog& d) {
                      d.SetSelection(ctl::kFindResults, 1);
                      d.SetFocus(ctl::kFindResults);
                      EXPECT_TRUE(d.PressEnter());
                  },
                  {"Activated:1720:1"}},
        EventCase{"CheckBoxClickTogglesAndRaisesCommand",
                  kFind,
                  [](HeadlessDialog& d) {
                      d.SetCheck(ctl::kFindConfigs[2], true);
                      EXPECT_TRUE(d.Click(ctl::kFindConfigs[2]));
                      EXPECT_FALSE(d.IsChecked(ctl::kFindConfigs[2]));
                  },
                  {"Command:1714"}},
        EventCase{"UserActionsRefusedWhileBlocked",
                  kMain,
                  [](HeadlessDialog& d) {
                      d.RunBlocking([&] { EXPECT_FALSE(d.Click(ctl::kUpdateButton)); });
                      EXPECT_EQ(d.BlockingRunCount(), 1);
                      EXPECT_TRUE(d.WaitCursorShown());
                  },
                  {}}),
    [](const testing::TestParamInfo<EventCase>& row) { return row.param.name; });

TEST(HeadlessModal, NestedRunsTakeTheirOwnScripts) {
    HeadlessToolkit toolkit;
    RecordingHandler mainHandler;
    RecordingHandler rs485Handler;
    DialogResult nestedResult = DialogResult::None;
    mainHandler.onCommand = [&](DialogHost&, int id) {
        if (id == ctl::kRs485Button) {
            nestedResult = toolkit.RunModal(dialog_template::kRs485, rs485Handler);
        }
    };
    std::vector<int> scriptTemplates;
    toolkit.OnNextModal(dialog_template::kMain, [&](HeadlessDialog& main) {
        scriptTemplates.push_back(main.TemplateId());
        ASSERT_TRUE(main.Click(ctl::kRs485Button));
        EXPECT_EQ(nestedResult, DialogResult::Ok);
        ASSERT_TRUE(main.Click(ctl::kRs485Button));  // no script left: Cancel
        EXPECT_EQ(nestedResult, DialogResult::Cancel);
        EXPECT_FALSE(main.HasEnded());
    });
    toolkit.OnNextModal(dialog_template::kRs485, [&](HeadlessDialog& dialog) {
        scriptTemplates.push_back(dialog.TemplateId());
        dialog.Click(ctl::kOk);
    });

    // The main window's script ends without closing it: the run ends with Cancel.
    EXPECT_EQ(toolkit.RunModal(dialog_template::kMain, mainHandler), DialogResult::Cancel);
    EXPECT_EQ(scriptTemplates, (std::vector<int>{dialog_template::kMain, dialog_template::kRs485}));
    EXPECT_EQ(toolkit.ModalRuns(),
              (std::vector<int>{dialog_template::kMain, dialog_template::kRs485,
                                dialog_template::kRs485}));
    // The unscripted run ended right after its initialisation, without OnCancel.
    EXPECT_EQ(rs485Handler.events, (Events{"Init", "Ok", "Init"}));
    ASSERT_NE(toolkit.LastDialog(dialog_template::kMain), nullptr);
    EXPECT_TRUE(toolkit.LastDialog(dialog_template::kMain)->HasEnded());
}

TEST(HeadlessModal, EndDialogDuringInitSkipsTheScriptAndKeepsTheResult) {
    HeadlessToolkit toolkit;
    RecordingHandler handler;
    handler.onInit = [](DialogHost& host) { host.EndDialog(DialogResult::Ok); };
    bool scriptRan = false;
    toolkit.OnNextModal(dialog_template::kAbout, [&](HeadlessDialog&) { scriptRan = true; });
    EXPECT_EQ(toolkit.RunModal(dialog_template::kAbout, handler), DialogResult::Ok);
    EXPECT_FALSE(scriptRan);
    EXPECT_EQ(toolkit.RunModal(999, handler), DialogResult::None);
}

// As with the Qt toolkit, the operation of a blocking run that calls the dialog ends the
// program, so every window logic test holds the windows to the threading contract.
TEST(HeadlessBlockingDeathTest, DialogCallFromTheOperationAborts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto callFromOperation = [](const std::function<void(DialogHost&)>& call) {
        HeadlessToolkit toolkit;
        RecordingHandler handler;
        toolkit.OnNextModal(dialog_template::kMain,
                            [&](HeadlessDialog& d) { d.RunBlocking([&] { call(d); }); });
        toolkit.RunModal(dialog_template::kMain, handler);
    };
    EXPECT_DEATH(callFromOperation([](DialogHost& d) { d.SetText(ctl::kStatusText, u"x"); }),
                 "HeadlessDialog::SetText called from a blocking operation");
    EXPECT_DEATH(callFromOperation([](DialogHost& d) { d.GetText(ctl::kStatusText); }),
                 "HeadlessDialog::GetText called from a blocking operation");
    EXPECT_DEATH(callFromOperation([](DialogHost& d) { d.RunBlocking([] {}); }),
                 "HeadlessDialog::RunBlocking called from a blocking operation");
}

TEST(HeadlessMessages, QueuedAnswersGoToBoxesThatOfferAChoice) {
    HeadlessToolkit toolkit;
    toolkit.QueueMessageAnswer(DialogResult::Cancel);
    RecordingHandler handler;
    std::vector<DialogResult> answers;
    toolkit.OnNextModal(dialog_template::kRs485, [&](HeadlessDialog& d) {
        answers.push_back(d.MessageBox(u"warning", MessageButtons::Ok));
        answers.push_back(d.MessageBox(u"sure?", MessageButtons::OkCancel));
        answers.push_back(d.MessageBox(u"again?", MessageButtons::OkCancel));
    });
    toolkit.RunModal(dialog_template::kRs485, handler);
    answers.push_back(toolkit.MessageBox(u"start-up", MessageButtons::Ok));

    EXPECT_EQ(answers, (std::vector<DialogResult>{DialogResult::Ok, DialogResult::Cancel,
                                                  DialogResult::Ok, DialogResult::Ok}));
    const auto& shown = toolkit.Messages();
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[1].text, u"sure?");
    EXPECT_EQ(shown[1].buttons, MessageButtons::OkCancel);
    EXPECT_EQ(shown[1].templateId, dialog_template::kRs485);
    EXPECT_EQ(shown[3].templateId, 0);
}

TEST(HeadlessControls, ListsKeepOrderDataAndDecorations) {
    HeadlessToolkit toolkit;
    RecordingHandler handler;
    toolkit.OnNextModal(dialog_template::kMain, [](HeadlessDialog& d) {
        EXPECT_EQ(d.AddItem(ctl::kComPort, u"COM2", 2), 0);
        EXPECT_EQ(d.AddItem(ctl::kComPort, u"COM1", 1), 1);
        EXPECT_EQ(d.AddItem(ctl::kModel, u"x", 1), -1);  // a label holds no items
        d.SetItemDecoration(ctl::kComPort, 1, u"/dev/ttyS0", true);
        d.SetItemDecoration(ctl::kComPort, 5, u"ignored", true);
        d.SetSelection(ctl::kComPort, 1);
        EXPECT_EQ(d.GetText(ctl::kComPort), u"COM1");
        EXPECT_EQ(d.ItemData(ctl::kComPort, 0), 2);
        EXPECT_EQ(d.ItemData(ctl::kComPort, 2), -1);
        EXPECT_EQ(d.ItemTooltip(ctl::kComPort, 1), u"/dev/ttyS0");
        EXPECT_TRUE(d.ItemBold(ctl::kComPort, 1));
        EXPECT_FALSE(d.ItemBold(ctl::kComPort, 0));
        d.SetSelection(ctl::kComPort, 7);
        EXPECT_EQ(d.Selection(ctl::kComPort), -1);
        d.ClearItems(ctl::kComPort);
        EXPECT_EQ(d.ItemCount(ctl::kComPort), 0);
        // Template texts, and ids the template lacks.
        EXPECT_EQ(d.GetText(ctl::kAddressLabel), u"Address");
        EXPECT_EQ(d.GetText(ctl::kModel), u"-");
        EXPECT_FALSE(d.HasControl(ctl::kDlgPortConfig));
        EXPECT_FALSE(d.IsEnabled(4242));
        EXPECT_EQ(d.ControlIcon(ctl::kStatusIcon).resource, icon::kNotConnected);
    });
    toolkit.RunModal(dialog_template::kMain, handler);
}

TEST(HeadlessControls, ReportListsKeepCellsDataAndTheSelectionAcrossRemovals) {
    HeadlessToolkit toolkit;
    RecordingHandler handler;
    toolkit.OnNextModal(dialog_template::kTrafficMonitor, [](HeadlessDialog& d) {
        d.SetListColumns(ctl::kMonitorList, {u"Time", u"Bytes"});
        EXPECT_EQ(d.ListColumns(ctl::kMonitorList),
                  (std::vector<std::u16string>{u"Time", u"Bytes"}));
        for (int i = 0; i < 5; ++i) {
            const std::u16string n(1, static_cast<char16_t>(u'0' + i));
            EXPECT_EQ(d.AddListRow(ctl::kMonitorList, {n, u"01 03"}, 100 + i), i);
        }
        EXPECT_EQ(d.AddItem(ctl::kMonitorList, u"alone", 7), 5);
        EXPECT_EQ(d.ListRow(ctl::kMonitorList, 5), (std::vector<std::u16string>{u"alone"}));
        EXPECT_EQ(d.ItemText(ctl::kMonitorList, 2), u"2\t01 03");
        EXPECT_EQ(d.ItemData(ctl::kMonitorList, 4), 104);
        EXPECT_TRUE(d.ListRow(ctl::kMonitorList, 6).empty());

        // The selection follows its row, and goes with it.
        d.SetSelection(ctl::kMonitorList, 3);
        d.RemoveItems(ctl::kMonitorList, 0, 2);
        EXPECT_EQ(d.Selection(ctl::kMonitorList), 1);
        EXPECT_EQ(d.ItemData(ctl::kMonitorList, 1), 103);
        d.RemoveItems(ctl::kMonitorList, 1, 1);
        EXPECT_EQ(d.Selection(ctl::kMonitorList), -1);
        d.RemoveItems(ctl::kMonitorList, 2, 99);  // what lies beyond is ignored
        EXPECT_EQ(d.ItemCount(ctl::kMonitorList), 2);
        EXPECT_EQ(d.AddListRow(ctl::kStatusText, {u"x"}, 0), -1);  // a label holds no rows
    });
    toolkit.RunModal(dialog_template::kTrafficMonitor, handler);
}

TEST(HeadlessControls, ProgressBarsAndCheckBoxesHoldWhatTheProgramSets) {
    HeadlessToolkit toolkit;
    RecordingHandler handler;
    toolkit.OnNextModal(dialog_template::kFindDevice, [](HeadlessDialog& d) {
        EXPECT_EQ(d.Progress(ctl::kFindProgress), (std::pair<int, int>{-1, -1}));
        d.SetProgress(ctl::kFindProgress, 30, 1482);
        EXPECT_EQ(d.Progress(ctl::kFindProgress), (std::pair<int, int>{30, 1482}));
        d.SetProgress(ctl::kFindProgress, 2000, 1482);
        EXPECT_EQ(d.Progress(ctl::kFindProgress).first, 1482);
        EXPECT_FALSE(d.IsChecked(ctl::kFindConfigs[0]));
        d.SetCheck(ctl::kFindConfigs[0], true);
        EXPECT_TRUE(d.IsChecked(ctl::kFindConfigs[0]));
        d.SetCheck(ctl::kFindFirstStation, true);  // a field is no check box
        EXPECT_FALSE(d.IsChecked(ctl::kFindFirstStation));
    });
    toolkit.RunModal(dialog_template::kFindDevice, handler);
    EXPECT_EQ(handler.events, (Events{"Init"}));
}

TEST(HeadlessFiles, QueuedAnswersGoToTheFileDialogsInOrder) {
    HeadlessToolkit toolkit;
    toolkit.QueueFileAnswer("/tmp/meter.json");
    toolkit.QueueFileAnswer("");
    RecordingHandler handler;
    std::vector<std::string> answers;
    toolkit.OnNextModal(dialog_template::kMain, [&](HeadlessDialog& d) {
        answers.push_back(d.AskSaveFileName(u"Save", u"Profiles (*.json)", "ZEL-Three-3.json"));
        answers.push_back(d.AskOpenFileName(u"Open", u"Profiles (*.json)"));
        answers.push_back(d.AskOpenFileName(u"Open", u"Profiles (*.json)"));  // none queued
        d.CopyToClipboard(u"01 03 00 00");
    });
    toolkit.RunModal(dialog_template::kMain, handler);

    EXPECT_EQ(answers, (std::vector<std::string>{"/tmp/meter.json", "", ""}));
    const auto& asked = toolkit.FileDialogs();
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_TRUE(asked[0].save);
    EXPECT_EQ(asked[0].suggestedName, "ZEL-Three-3.json");
    EXPECT_EQ(asked[0].filter, u"Profiles (*.json)");
    EXPECT_FALSE(asked[1].save);
    EXPECT_EQ(asked[1].templateId, dialog_template::kMain);
    EXPECT_EQ(toolkit.Clipboard(), u"01 03 00 00");
}

TEST(HeadlessModeless, TakesInputBesideItsOwnerAndEndsWithIt) {
    HeadlessToolkit toolkit;
    RecordingHandler owner;
    RecordingHandler monitor;
    DialogHost* opened = nullptr;
    toolkit.OnNextModal(dialog_template::kMain, [&](HeadlessDialog& main) {
        opened = main.OpenModeless(dialog_template::kTrafficMonitor, monitor);
        ASSERT_NE(opened, nullptr);
        EXPECT_EQ(main.OpenModeless(4242, monitor), nullptr);
        HeadlessDialog* beside = toolkit.OpenModelessDialog(dialog_template::kTrafficMonitor);
        ASSERT_EQ(beside, opened);
        EXPECT_TRUE(beside->Click(ctl::kMonitorClear));
        // The owner still takes its own input while the modeless dialog is open.
        EXPECT_TRUE(main.Click(ctl::kUpdateButton));
        opened->BringToFront();
        EXPECT_TRUE(beside->BroughtToFront());
        main.EndDialog(DialogResult::Ok);
        EXPECT_EQ(toolkit.OpenModelessDialog(dialog_template::kTrafficMonitor), nullptr);
    });
    toolkit.RunModal(dialog_template::kMain, owner);

    EXPECT_EQ(monitor.events, (Events{"Init", "Command:1803", "Closed"}));
    EXPECT_EQ(owner.events, (Events{"Init", "Command:1112"}));
    ASSERT_EQ(toolkit.ModelessDialogs().size(), 1u);
    EXPECT_TRUE(toolkit.ModelessDialogs().front()->HasEnded());
    // Modeless dialogs are no modal runs.
    EXPECT_EQ(toolkit.ModalRuns(), (std::vector<int>{dialog_template::kMain}));
}

TEST(HeadlessModeless, ItsOwnEndComesBeforeItsOwnersAndOnlyOnce) {
    HeadlessToolkit toolkit;
    RecordingHandler owner;
    RecordingHandler monitor;
    toolkit.OnNextModal(dialog_template::kMain, [&](HeadlessDialog& main) {
        ASSERT_NE(main.OpenModeless(dialog_template::kTrafficMonitor, monitor), nullptr);
        HeadlessDialog* beside = toolkit.OpenModelessDialog(dialog_template::kTrafficMonitor);
        ASSERT_NE(beside, nullptr);
        EXPECT_TRUE(beside->PressEscape());  // the handler's default ends it
        EXPECT_FALSE(beside->Click(ctl::kMonitorClear));
    });
    toolkit.RunModal(dialog_template::kMain, owner);
    EXPECT_EQ(monitor.events, (Events{"Init", "Cancel", "Closed"}));
}

TEST(HeadlessPosted, TasksFromABlockingOperationRunOnceItHasReturned) {
    HeadlessToolkit toolkit;
    RecordingHandler handler;
    std::vector<std::string> order;
    toolkit.OnNextModal(dialog_template::kMain, [&](HeadlessDialog& d) {
        d.RunBlocking([&] {
            d.PostToWindow([&] {
                d.SetText(ctl::kStatusText, u"17 of 1482");
                order.push_back("first");
            });
            d.PostToWindow([&] { order.push_back("second"); });
            order.push_back("operation");
        });
        EXPECT_EQ(d.GetText(ctl::kStatusText), u"17 of 1482");
        d.PostToWindow([&] { order.push_back("outside"); });
        EXPECT_EQ(d.RunPostedTasks(), 0);
        d.EndDialog(DialogResult::Ok);
        d.PostToWindow([&] { order.push_back("after the end"); });
    });
    toolkit.RunModal(dialog_template::kMain, handler);
    EXPECT_EQ(order, (std::vector<std::string>{"operation", "first", "second", "outside"}));
}

struct IconFileCase {
    const char* name;
    std::string bytes;  // empty: the file is not created
    bool loadable;
};

void PrintTo(const IconFileCase& c, std::ostream* os) {
    *os << c.name;
}

class HeadlessIconFiles : public testing::TestWithParam<IconFileCase> {};

TEST_P(HeadlessIconFiles, LoadOnlyImages) {
    const IconFileCase& c = GetParam();
    const std::string path = testing::TempDir() + "icon_" + c.name + "_" + std::to_string(getpid());
    if (!c.bytes.empty()) {
        std::ofstream(path, std::ios::binary) << c.bytes;
    }
    HeadlessToolkit toolkit;
    const IconRef icon = toolkit.LoadIconFile(path);
    EXPECT_EQ(icon.IsValid(), c.loadable);
    if (c.loadable) {
        EXPECT_EQ(icon.file, path);
        EXPECT_EQ(icon.resource, 0);
    }
    std::remove(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Headless, HeadlessIconFiles,
    testing::Values(IconFileCase{"Ico", std::string("\0\0\1\0\1\0", 6) + "data", true},
                    IconFileCase{"IcoWithoutImages", std::string("\0\0\1\0\0\0", 6), false},
                    IconFileCase{"Png", "\x89PNG\r\n\x1a\n....", true},
                    IconFileCase{"Svg", "  <svg xmlns=\"http://www.w3.org/2000/svg\"/>", true},
                    IconFileCase{"Text", "hello", false}, IconFileCase{"Missing", "", false}),
    [](const testing::TestParamInfo<IconFileCase>& row) { return row.param.name; });

TEST(HeadlessIconFiles, EmptyPathIsInvalid) {
    HeadlessToolkit toolkit;
    EXPECT_FALSE(toolkit.LoadIconFile("").IsValid());
}

}  // namespace

// What a user can type into each kind of edit field, the same rule for both toolkits.
TEST(EditRules, FieldKindsTakeWhatTheirPatternAllows) {
    struct Row {
        ControlKind kind;
        std::u16string text;
        bool accepted;
    };
    const Row rows[] = {
        {ControlKind::DigitsEdit, u"0123", true},    {ControlKind::DigitsEdit, u"", true},
        {ControlKind::DigitsEdit, u"1.5", false},    {ControlKind::DigitsEdit, u" 1", false},
        {ControlKind::DecimalEdit, u"230", true},    {ControlKind::DecimalEdit, u"230.5", true},
        {ControlKind::DecimalEdit, u"230,5", true},  {ControlKind::DecimalEdit, u"230.", true},
        {ControlKind::DecimalEdit, u".5", true},     {ControlKind::DecimalEdit, u"230.55", false},
        {ControlKind::DecimalEdit, u"1.2.3", false}, {ControlKind::DecimalEdit, u"-1", false},
        {ControlKind::DecimalEdit, u"1e3", false},   {ControlKind::Edit, u"any text", true},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(EditAccepts(row.kind, row.text), row.accepted)
            << std::string(row.text.begin(), row.text.end());
    }
}

namespace {

// A script given to WhileBlocking acts while the operation runs beside it: the user's actions
// are refused, Cancel triggers the run's signal, and RunBlocking returns once both are done.
TEST(HeadlessBlocking, ScriptActsWhileTheOperationRuns) {
    HeadlessToolkit toolkit;
    bool clickTaken = true;
    bool endedBeforeCancel = true;
    bool cancelled = false;
    bool noCancelOffered = true;
    toolkit.WhileBlocking([&](HeadlessBlockingRun& run) {
        endedBeforeCancel = run.Ended();
        clickTaken = run.Dialog().Click(ctl::kUpdateButton);
        EXPECT_EQ(run.ProgressText(1500), u"1500");
        EXPECT_TRUE(run.Cancel());
    });
    toolkit.WhileBlocking([&](HeadlessBlockingRun& run) { noCancelOffered = !run.Cancel(); });
    RecordingHandler handler;
    handler.onInit = [&](DialogHost& host) {
        const platform::CancelSignal signal;
        BlockingOptions options;
        options.cancel = &signal;
        options.progressText = [](int ms) { return DecimalText(ms); };
        host.RunBlocking(
            [&] {
                cancelled =
                    HeadlessBlockingRun::WaitFor([&] { return signal.IsTriggered(); }, 5000);
            },
            options);
        host.RunBlocking([] {});
    };
    toolkit.RunModal(dialog_template::kMain, handler);
    EXPECT_FALSE(endedBeforeCancel);
    EXPECT_FALSE(clickTaken);
    EXPECT_TRUE(cancelled);
    EXPECT_TRUE(noCancelOffered);
    EXPECT_EQ(handler.events, (std::vector<std::string>{"Init"}));
}

// SetEditKind changes what a user can type; tooltips and watched descriptors are kept for the
// test to read and fire.
TEST(HeadlessControls, EditKindsToolTipsAndWatchedDescriptors) {
    HeadlessToolkit toolkit;
    int fired = 0;
    toolkit.WatchReadable(7, [&] { ++fired; });
    EXPECT_TRUE(toolkit.FireReadable(7));
    toolkit.StopWatching(7);
    EXPECT_FALSE(toolkit.FireReadable(7));
    EXPECT_EQ(fired, 1);
    toolkit.OnNextModal(dialog_template::kElectrical, [](HeadlessDialog& d) {
        EXPECT_TRUE(d.UserType(ctl::kDlgThresholdL1, u"1.5"));
        d.SetEditKind(ctl::kDlgThresholdL1, ControlKind::DigitsEdit);
        EXPECT_FALSE(d.UserType(ctl::kDlgThresholdL1, u"2.5"));
        EXPECT_EQ(d.GetText(ctl::kDlgThresholdL1), u"1.5") << "the text in the field stays";
        d.SetEditKind(ctl::kDlgThresholdL1, ControlKind::Edit);
        EXPECT_TRUE(d.UserType(ctl::kDlgThresholdL1, u"x"));
        // Not an edit field: nothing changes.
        d.SetEditKind(ctl::kDlgRatioLabel, ControlKind::DigitsEdit);
        EXPECT_EQ(d.EditKind(ctl::kDlgRatioLabel), ControlKind::LabelLeft);
        d.SetToolTip(ctl::kOk, u"tip");
        EXPECT_EQ(d.ToolTip(ctl::kOk), u"tip");
    });
    RecordingHandler handler;
    toolkit.RunModal(dialog_template::kElectrical, handler);
}

}  // namespace
