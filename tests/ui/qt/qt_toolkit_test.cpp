// The Qt toolkit on the offscreen platform: widgets as the templates describe them, the same
// event rules as the headless toolkit, Enter/Escape routing, blocking operations that keep the
// window alive, message boxes and icons.
#include <gtest/gtest.h>

#include <poll.h>
#include <qpa/qwindowsysteminterface.h>
#include <unistd.h>
#include <QAbstractItemView>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QGuiApplication>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <QValidator>
#include <QWindow>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "file_dialog_user.h"
#include "layout/control_ids.h"
#include "layout/tool_control_ids.h"
#include "qt_toolkit_support.h"
#include "ui/layout_qt/qt_layout_device.h"
#include "ui/logic/dialog_templates.h"
#include "ui/qt/qt_icons.h"
#include "ui/qt/qt_text.h"

namespace {

using Events = std::vector<std::string>;

class QtToolkitTest : public testing::Test {
protected:
    void SetUp() override {
        TestApplication();
        // As at start-up: the progress line is placed in the layout's measures.
        InitLayoutMetricsFromDesktop();
    }
    QtToolkit toolkit;
};

// ---- Widgets from the templates.

class QtTemplates : public QtToolkitTest, public testing::WithParamInterface<int> {};

TEST_P(QtTemplates, EveryControlHasItsKindTextAndTabPlace) {
    const DialogTemplate& tmpl = *FindDialogTemplate(GetParam());
    ScriptedHandler handler;
    QtDialogHost dialog(toolkit, tmpl, handler, nullptr);

    std::vector<QWidget*> focusable;
    for (const ControlTemplate& c : tmpl.controls) {
        SCOPED_TRACE(c.id);
        QWidget* widget = dialog.Control(c.id);
        ASSERT_NE(widget, nullptr);
        const QString text = ToQString(std::u16string(c.text));
        switch (c.kind) {
            case ControlKind::GroupBox:
                ASSERT_NE(qobject_cast<QGroupBox*>(widget), nullptr);
                EXPECT_EQ(qobject_cast<QGroupBox*>(widget)->title(), text);
                break;
            case ControlKind::LabelLeft:
            case ControlKind::LabelCentre:
            case ControlKind::LabelRight: {
                auto* label = qobject_cast<QLabel*>(widget);
                ASSERT_NE(label, nullptr);
                EXPECT_EQ(label->text(), text);
                EXPECT_EQ(label->textFormat(), Qt::PlainText);
                const Qt::Alignment expected = c.kind == ControlKind::LabelLeft ? Qt::AlignLeft
                                               : c.kind == ControlKind::LabelCentre
                                                   ? Qt::AlignHCenter
                                                   : Qt::AlignRight;
                EXPECT_EQ(label->alignment() & Qt::AlignHorizontal_Mask, expected);
                break;
            }
            case ControlKind::Icon:
                EXPECT_EQ(widget->focusPolicy(), Qt::NoFocus);
                break;
            case ControlKind::DropDownList:
                ASSERT_NE(qobject_cast<QComboBox*>(widget), nullptr);
                EXPECT_FALSE(qobject_cast<QComboBox*>(widget)->isEditable());
                focusable.push_back(widget);
                break;
            case ControlKind::Edit:
            case ControlKind::DigitsEdit:
            case ControlKind::DecimalEdit: {
                auto* edit = qobject_cast<QLineEdit*>(widget);
                ASSERT_NE(edit, nullptr);
                EXPECT_EQ(edit->validator() != nullptr, c.kind != ControlKind::Edit);
                focusable.push_back(widget);
                break;
            }
            case ControlKind::PushButton:
            case ControlKind::DefaultPushButton: {
                auto* button = qobject_cast<QPushButton*>(widget);
                ASSERT_NE(button, nullptr);
                EXPECT_EQ(button->text(), text);
                EXPECT_EQ(button->isDefault(), c.kind == ControlKind::DefaultPushButton);
                focusable.push_back(widget);
                break;
            }
            case ControlKind::ListView: {
                auto* list = qobject_cast<QTreeWidget*>(widget);
                ASSERT_NE(list, nullptr);
                EXPECT_EQ(list->selectionMode(), QAbstractItemView::SingleSelection);
                EXPECT_EQ(list->editTriggers() & QAbstractItemView::AllEditTriggers,
                          QAbstractItemView::NoEditTriggers);
                focusable.push_back(widget);
                break;
            }
            case ControlKind::ProgressBar:
                ASSERT_NE(qobject_cast<QProgressBar*>(widget), nullptr);
                break;
            case ControlKind::Note: {
                auto* note = qobject_cast<QLabel*>(widget);
                ASSERT_NE(note, nullptr);
                EXPECT_EQ(note->text(), text);
                EXPECT_TRUE(note->wordWrap());
                EXPECT_EQ(note->textFormat(), Qt::PlainText);
                break;
            }
            case ControlKind::CheckBox: {
                auto* check = qobject_cast<QCheckBox*>(widget);
                ASSERT_NE(check, nullptr);
                EXPECT_EQ(check->text(), text);
                focusable.push_back(widget);
                break;
            }
        }
        // Every control that shows a text takes the program's.
        if (c.kind != ControlKind::Icon && c.kind != ControlKind::DropDownList &&
            c.kind != ControlKind::ListView && c.kind != ControlKind::ProgressBar) {
            dialog.SetText(c.id, u"Set by the program");
            EXPECT_EQ(dialog.GetText(c.id), u"Set by the program");
        }
    }
    // Tab order is template order.
    for (size_t i = 1; i < focusable.size(); ++i) {
        QWidget* next = focusable[i - 1]->nextInFocusChain();
        while (next != nullptr && next->focusPolicy() == Qt::NoFocus) {
            next = next->nextInFocusChain();
        }
        EXPECT_EQ(next, focusable[i]) << "after " << focusable[i - 1]->objectName().toStdString();
    }
    // The size comes from dialog units and the font's base units, within the screen.
    const QSize room = QGuiApplication::primaryScreen()->availableGeometry().size();
    EXPECT_EQ(dialog.width(), std::min(tmpl.width * dialog.BaseUnitX() / 4, room.width()));
    EXPECT_EQ(dialog.height(), std::min(tmpl.height * dialog.BaseUnitY() / 8, room.height()));
    EXPECT_EQ(dialog.minimumSize() == dialog.maximumSize(), !tmpl.resizable);
    EXPECT_EQ(dialog.windowFlags().testFlag(Qt::WindowMaximizeButtonHint), tmpl.resizable);
}

INSTANTIATE_TEST_SUITE_P(Qt, QtTemplates,
                         testing::Values(dialog_template::kAbout, dialog_template::kMain,
                                         dialog_template::kRs485, dialog_template::kElectrical),
                         [](const testing::TestParamInfo<int>& row) {
                             return "Template" + std::to_string(row.param);
                         });

INSTANTIATE_TEST_SUITE_P(QtTools, QtTemplates,
                         testing::Values(dialog_template::kFindDevice,
                                         dialog_template::kTrafficMonitor,
                                         dialog_template::kAdvanced),
                         [](const testing::TestParamInfo<int>& row) {
                             return "Template" + std::to_string(row.param);
                         });

TEST_F(QtToolkitTest, FieldsAreNamedForScreenReaders) {
    ScriptedHandler handler;
    QtDialogHost rs485(toolkit, *FindDialogTemplate(dialog_template::kRs485), handler, nullptr);
    rs485.SetText(ctl::kDlgStationNumberLabel, u"Station");
    EXPECT_EQ(qobject_cast<QLabel*>(rs485.Control(ctl::kDlgStationNumberLabel))->buddy(),
              rs485.Control(ctl::kDlgStationNumber));
    EXPECT_EQ(rs485.Control(ctl::kDlgStationNumber)->accessibleName(), QStringLiteral("Station"));

    QtDialogHost electrical(toolkit, *FindDialogTemplate(dialog_template::kElectrical), handler,
                            nullptr);
    electrical.SetText(ctl::kColumnL2, u"L2");
    electrical.SetText(ctl::kDlgDelayLabel, u"&Delay");
    EXPECT_EQ(electrical.Control(ctl::kDlgDelayL2)->accessibleName(), QStringLiteral("Delay L2"));
}

// ---- Event rules, acted out inside the modal loop.

struct QtEventCase {
    const char* name;
    int templateId;
    std::function<void(QtDialogHost&)> act;
    Events expected;  // events raised by `act`
};

void PrintTo(const QtEventCase& c, std::ostream* os) {
    *os << c.name;
}

class QtEventRules : public QtToolkitTest, public testing::WithParamInterface<QtEventCase> {};

TEST_P(QtEventRules, RaiseTheTemplateEvents) {
    const QtEventCase& c = GetParam();
    ScriptedHandler handler;
    handler.endOnCancel = false;  // let the script see that the dialog stays open
    handler.onInit = [](QtDialogHost& d) {
        d.AddItem(ctl::kConnectionType, u"Serial", 0);
        d.AddItem(ctl::kConnectionType, u"UDP", 1);
        d.AddSystemMenuEntry(u"&Acerca de ...", ctl::kAboutCommand);
    };
    handler.script = [&](QtDialogHost& d) {
        d.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
        handler.events.clear();
        c.act(d);
        EXPECT_TRUE(d.isVisible()) << "only EndDialog closes the dialog";
    };
    EXPECT_EQ(toolkit.RunModal(c.templateId, handler), DialogResult::Ok);
    EXPECT_EQ(handler.events, c.expected);
}

QComboBox* Combo(QtDialogHost& d, int id) {
    return qobject_cast<QComboBox*>(d.Control(id));
}

// The results list of the find dialog with two rows, large enough to click them.
QTreeWidget* ResultsWithTwoRows(QtDialogHost& d) {
    auto* list = qobject_cast<QTreeWidget*>(d.Control(ctl::kFindResults));
    list->setGeometry(0, 0, 400, 300);
    d.SetListColumns(ctl::kFindResults, {u"Station", u"Model"});
    d.AddListRow(ctl::kFindResults, {u"1", u"ZEL One"}, 10);
    d.AddListRow(ctl::kFindResults, {u"2", u"ZEL Three"}, 20);
    return list;
}

QPoint RowCentre(QTreeWidget* list, int row) {
    return list->visualItemRect(list->topLevelItem(row)).center();
}

INSTANTIATE_TEST_SUITE_P(
    Qt, QtEventRules,
    testing::Values(QtEventCase{"ProgramSelectionRaisesNothing",
                                dialog_template::kMain,
                                [](QtDialogHost& d) {
                                    d.SetSelection(ctl::kConnectionType, 1);
                                    EXPECT_EQ(Combo(d, ctl::kConnectionType)->currentIndex(), 1);
                                },
                                {}},
                    QtEventCase{"UserSelectionByKeyboardRaisesSelection",
                                dialog_template::kMain,
                                [](QtDialogHost& d) {
                                    d.SetSelection(ctl::kConnectionType, 0);
                                    d.Control(ctl::kConnectionType)->setFocus();
                                    QTest::keyClick(d.Control(ctl::kConnectionType), Qt::Key_Down);
                                    EXPECT_EQ(d.Selection(ctl::kConnectionType), 1);
                                    EXPECT_EQ(d.ItemData(ctl::kConnectionType, 1), 1);
                                },
                                {"Selection:1101"}},
                    QtEventCase{"ProgramTextRaisesTextChangedOnceEvenUnchanged",
                                dialog_template::kMain,
                                [](QtDialogHost& d) {
                                    d.SetText(ctl::kStationNumber, u"7");
                                    d.SetText(ctl::kStationNumber, u"7");
                                    d.SetText(ctl::kStatusText, u"status");  // a label: no event
                                },
                                {"Text:1106", "Text:1106"}},
                    QtEventCase{"DigitsFieldTakesOnlyDigits",
                                dialog_template::kMain,
                                [](QtDialogHost& d) {
                                    QTest::keyClicks(d.Control(ctl::kSocket),
                                                     QStringLiteral("5a0"));
                                    EXPECT_EQ(d.GetText(ctl::kSocket), u"50");
                                },
                                {"Text:1110", "Text:1110"}},
                    QtEventCase{"EnterInAFieldRaisesOk",
                                dialog_template::kMain,
                                [](QtDialogHost& d) {
                                    d.Control(ctl::kAddress)->setFocus();
                                    QTest::keyClick(d.Control(ctl::kAddress), Qt::Key_Return);
                                },
                                {"Ok"}},
                    QtEventCase{"EnterOnAButtonClicksIt",
                                dialog_template::kMain,
                                [](QtDialogHost& d) {
                                    d.Control(ctl::kUpdateButton)->setFocus();
                                    QTest::keyClick(d.Control(ctl::kUpdateButton), Qt::Key_Return);
                                },
                                {"Command:1112"}},
                    QtEventCase{"EnterOnAListRaisesOk",
                                dialog_template::kRs485,
                                [](QtDialogHost& d) {
                                    d.Control(ctl::kDlgPortConfig)->setFocus();
                                    QTest::keyClick(d.Control(ctl::kDlgPortConfig), Qt::Key_Enter);
                                },
                                {"Ok"}},
                    QtEventCase{"EscapeAndCloseBoxRaiseCancel",
                                dialog_template::kRs485,
                                [](QtDialogHost& d) {
                                    QTest::keyClick(d.Control(ctl::kDlgStationNumber),
                                                    Qt::Key_Escape);
                                    d.close();
                                    d.reject();
                                },
                                {"Cancel", "Cancel", "Cancel"}},
                    QtEventCase{"ButtonsRaiseOkCancelAndCommands",
                                dialog_template::kRs485,
                                [](QtDialogHost& d) {
                                    QTest::mouseClick(d.Control(ctl::kOk), Qt::LeftButton);
                                    QTest::mouseClick(d.Control(ctl::kCancel), Qt::LeftButton);
                                    d.Enable(ctl::kOk, false);
                                    QTest::mouseClick(d.Control(ctl::kOk), Qt::LeftButton);
                                },
                                {"Ok", "Cancel"}},
                    QtEventCase{"F1ChoosesTheSystemMenuEntry",
                                dialog_template::kMain,
                                [](QtDialogHost& d) {
                                    ASSERT_EQ(d.actions().size(), 2);
                                    EXPECT_EQ(d.actions().at(1)->text(),
                                              QStringLiteral("&Acerca de ..."));
                                    EXPECT_EQ(d.contextMenuPolicy(), Qt::ActionsContextMenu);
                                    QTest::keyClick(&d, Qt::Key_F1);
                                },
                                {"SysCommand:16"}}),
    [](const testing::TestParamInfo<QtEventCase>& row) { return std::string(row.param.name); });

// The same rules for report lists, check boxes and the menu's shortcuts.
INSTANTIATE_TEST_SUITE_P(
    QtTools, QtEventRules,
    testing::Values(
        QtEventCase{
            "ShortcutsChooseTheirEntriesShownInTheMenu",
            dialog_template::kMain,
            [](QtDialogHost& d) {
                d.AddSystemMenuEntry(u"Find", ctl::kFindDeviceCommand, u"Ctrl+F", true);
                d.AddSystemMenuEntry(u"Monitor", ctl::kTrafficMonitorCommand, u"Ctrl+T", false);
                // About with its separator, a separator, the two entries.
                ASSERT_EQ(d.actions().size(), 5);
                EXPECT_EQ(d.actions().at(4)->shortcut(), QKeySequence(QStringLiteral("Ctrl+T")));
                EXPECT_TRUE(d.actions().at(4)->isShortcutVisibleInContextMenu());
                QTest::keyClick(&d, Qt::Key_T, Qt::ControlModifier);
                QTest::keyClick(&d, Qt::Key_F1);
                QTest::keyClick(&d, Qt::Key_F, Qt::ControlModifier);
            },
            {"SysCommand:80", "SysCommand:16", "SysCommand:32"}},
        QtEventCase{"ClickChoosesARowAndDoubleClickActivatesIt",
                    dialog_template::kFindDevice,
                    [](QtDialogHost& d) {
                        QTreeWidget* list = ResultsWithTwoRows(d);
                        EXPECT_EQ(d.Selection(ctl::kFindResults), -1);
                        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, RowCentre(list, 1));
                        EXPECT_EQ(d.Selection(ctl::kFindResults), 1);
                        // A double click: a click, then the second press.
                        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, RowCentre(list, 0));
                        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {},
                                           RowCentre(list, 0));
                        d.SetSelection(ctl::kFindResults, 1);  // raises nothing
                    },
                    {"Selection:1720", "Selection:1720", "Activated:1720:0"}},
        QtEventCase{"EnterOnAListActivatesItsRow",
                    dialog_template::kFindDevice,
                    [](QtDialogHost& d) {
                        QTreeWidget* list = ResultsWithTwoRows(d);
                        d.SetSelection(ctl::kFindResults, 1);
                        list->setFocus();
                        QTest::keyClick(list, Qt::Key_Return);
                    },
                    {"Activated:1720:1"}},
        QtEventCase{"CheckBoxClickTogglesAndRaisesCommand",
                    dialog_template::kFindDevice,
                    [](QtDialogHost& d) {
                        d.SetCheck(ctl::kFindConfigs[1], true);  // raises nothing
                        QTest::mouseClick(d.Control(ctl::kFindConfigs[0]), Qt::LeftButton);
                        EXPECT_TRUE(d.IsChecked(ctl::kFindConfigs[0]));
                        EXPECT_TRUE(d.IsChecked(ctl::kFindConfigs[1]));
                    },
                    {"Command:1712"}}),
    [](const testing::TestParamInfo<QtEventCase>& row) { return std::string(row.param.name); });

TEST_F(QtToolkitTest, TimerTicksReachTheLogicUntilStopped) {
    ScriptedHandler handler;
    handler.script = [&](QtDialogHost& d) {
        d.StartTimer(1, 10);
        EXPECT_TRUE(d.IsTimerRunning(1));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !handler.events.empty(); }, 2000));
        d.StopTimer(1);
        EXPECT_FALSE(d.IsTimerRunning(1));
        const size_t ticks = handler.events.size();
        QTest::qWait(50);
        EXPECT_EQ(handler.events.size(), ticks);
    };
    toolkit.RunModal(dialog_template::kMain, handler);
    ASSERT_FALSE(handler.events.empty());
    EXPECT_EQ(handler.events.front(), "Timer:1");
}

TEST_F(QtToolkitTest, EndDialogReturnsItsResultAndStopsTimers) {
    ScriptedHandler handler;
    handler.onInit = [](QtDialogHost& d) { d.StartTimer(3, 1000); };
    handler.script = [](QtDialogHost& d) { d.EndDialog(DialogResult::Cancel); };
    EXPECT_EQ(toolkit.RunModal(dialog_template::kRs485, handler), DialogResult::Cancel);

    ScriptedHandler atInit;
    atInit.onInit = [](QtDialogHost& d) { d.EndDialog(DialogResult::Ok); };
    EXPECT_EQ(toolkit.RunModal(dialog_template::kAbout, atInit), DialogResult::Ok);
    EXPECT_EQ(toolkit.RunModal(4242, atInit), DialogResult::None);
}

TEST_F(QtToolkitTest, ListItemsKeepDataAndDecorations) {
    ScriptedHandler handler;
    QtDialogHost d(toolkit, *FindDialogTemplate(dialog_template::kMain), handler, nullptr);
    EXPECT_EQ(d.AddItem(ctl::kComPort, u"COM3", 3), 0);
    EXPECT_EQ(d.Selection(ctl::kComPort), -1);
    EXPECT_EQ(d.GetText(ctl::kComPort), u"");
    EXPECT_EQ(d.AddItem(ctl::kComPort, u"COM4", 4), 1);
    d.SetItemDecoration(ctl::kComPort, 1, u"/dev/ttyUSB0", true);
    QComboBox* combo = Combo(d, ctl::kComPort);
    EXPECT_EQ(combo->itemData(1, Qt::ToolTipRole).toString(), QStringLiteral("/dev/ttyUSB0"));
    EXPECT_TRUE(combo->itemData(1, Qt::FontRole).value<QFont>().bold());
    EXPECT_FALSE(combo->itemData(0, Qt::FontRole).isValid());
    d.SetSelection(ctl::kComPort, 9);
    EXPECT_EQ(d.Selection(ctl::kComPort), -1);
    EXPECT_EQ(d.ItemData(ctl::kComPort, 0), 3);
    EXPECT_EQ(d.ItemData(ctl::kComPort, 2), -1);
    // Qt's "[*]" mark is shown as typed.
    d.SetTitle(u"Meter [*] 1.1");
    EXPECT_EQ(d.GetTitle(), u"Meter [*] 1.1");
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Meter [*][*] 1.1"));
}

// ---- Blocking operations.

TEST_F(QtToolkitTest, BlockingOperationKeepsTheLoopAliveAndHoldsUserInput) {
    ScriptedHandler handler;
    std::mutex lock;
    std::condition_variable ticked;
    int ticksDuringOperation = 0;  // guarded by `lock`
    bool cursorShown = false;
    std::atomic<bool> finished{false};
    qint64 elapsedMs = 0;
    handler.script = [&](QtDialogHost& d) {
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            if (!finished) {
                std::lock_guard<std::mutex> guard(lock);
                ++ticksDuringOperation;
                ticked.notify_all();
            }
            cursorShown = cursorShown || QApplication::overrideCursor() != nullptr;
            // A click arriving now must not reach the logic.
            qobject_cast<QPushButton*>(d.Control(ctl::kUpdateButton))->click();
        });
        ticker.start(20);
        QElapsedTimer clock;
        clock.start();
        d.RunBlocking([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            // The window's own loop must tick while this thread works; a loop that stood still
            // would leave this wait to its time limit.
            std::unique_lock<std::mutex> guard(lock);
            ticked.wait_for(guard, std::chrono::seconds(5),
                            [&] { return ticksDuringOperation >= 3; });
            guard.unlock();
            finished = true;
        });
        elapsedMs = clock.elapsed();
        EXPECT_TRUE(finished);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    };
    toolkit.RunModal(dialog_template::kMain, handler);
    EXPECT_GE(elapsedMs, 200);
    EXPECT_LT(elapsedMs, 5000);
    EXPECT_GE(ticksDuringOperation, 3);
    EXPECT_TRUE(cursorShown);
    EXPECT_EQ(handler.events, Events{});
}

// Opening a list tells the logic first, so that its items can say what is true right now.
TEST_F(QtToolkitTest, OpeningAListRaisesDropDownBeforeItShows) {
    ScriptedHandler handler;
    bool shownAfter = false;
    handler.script = [&](QtDialogHost& d) {
        auto* list = qobject_cast<QComboBox*>(d.Control(ctl::kComPort));
        d.AddItem(ctl::kComPort, u"COM1", 1);
        list->showPopup();
        shownAfter = list->view()->isVisible();
        list->hidePopup();
    };
    toolkit.RunModal(dialog_template::kMain, handler);
    EXPECT_EQ(handler.events, Events{"DropDown:1102"});
    EXPECT_TRUE(shownAfter);
}

// Waits on `cancel` for at most `limitMs`, as a channel's reply wait does; true when the cancel
// ended it.
bool WaitForCancel(const platform::CancelSignal& cancel, int limitMs) {
    pollfd wait{cancel.Descriptor(), POLLIN, 0};
    return poll(&wait, 1, limitMs) == 1;
}

// Clicks and keys made while an operation runs are thrown away, not kept for afterwards: the
// button's click never reaches the logic, the characters never reach the field, Enter and the
// F1 shortcut do nothing, and the window still takes every event once the operation is over.
TEST_F(QtToolkitTest, InputDuringABlockingRunIsDroppedNotReplayed) {
    ScriptedHandler handler;
    handler.endOnCancel = false;
    QString addressAfter;
    Events eventsAfter;
    bool menuEntryAdded = false;
    handler.onInit = [&](QtDialogHost& d) {
        d.AddSystemMenuEntry(u"About", ctl::kAboutCommand);
        menuEntryAdded = true;
    };
    handler.script = [&](QtDialogHost& d) {
        auto* address = qobject_cast<QLineEdit*>(d.Control(ctl::kAddress));
        QWidget* update = d.Control(ctl::kUpdateButton);
        address->setFocus();
        std::atomic<bool> userDone{false};
        QTimer::singleShot(50, &d, [&] {
            QTest::mouseClick(update, Qt::LeftButton);
            QTest::keyClicks(address, QStringLiteral("10.0.0.9"));
            QTest::keyClick(address, Qt::Key_Return);
            QTest::keyClick(address, Qt::Key_F1);
            QTest::mouseClick(update, Qt::LeftButton);
            userDone = true;
        });
        d.RunBlocking([&] {
            while (!userDone) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        // Whatever was kept for later would arrive now.
        QApplication::processEvents();
        addressAfter = address->text();
        eventsAfter = handler.events;
        // The window takes input again.
        QTest::mouseClick(update, Qt::LeftButton);
    };
    toolkit.RunModal(dialog_template::kMain, handler);
    ASSERT_TRUE(menuEntryAdded);
    EXPECT_EQ(addressAfter, QString());
    EXPECT_EQ(eventsAfter, Events{});
    EXPECT_EQ(handler.events, Events{"Command:1112"});
}

// The same input as a window system delivers it: queued by the platform, not sent at once. A
// loop that only held user input back (QEventLoop::ExcludeUserInputEvents) would hand these
// over once the operation ended: a second Update, characters in the field.
TEST_F(QtToolkitTest, InputQueuedByTheWindowSystemDuringABlockingRunIsDropped) {
    ScriptedHandler handler;
    QString addressAfter;
    Events eventsAfter;
    bool injected = false;
    handler.script = [&](QtDialogHost& d) {
        auto* address = qobject_cast<QLineEdit*>(d.Control(ctl::kAddress));
        QWidget* update = d.Control(ctl::kUpdateButton);
        // No layout runs here: give the two controls places of their own.
        update->setGeometry(10, 10, 100, 30);
        address->setGeometry(10, 50, 100, 24);
        update->raise();
        address->raise();
        d.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
        address->setFocus();
        QWindow* window = d.windowHandle();
        ASSERT_NE(window, nullptr);
        std::atomic<bool> queued{false};
        QTimer::singleShot(50, &d, [&] {
            const QPointF local = update->mapTo(&d, update->rect().center());
            const QPointF global = d.mapToGlobal(local.toPoint());
            using Queue = QWindowSystemInterface;
            Queue::handleKeyEvent<Queue::AsynchronousDelivery>(window, QEvent::KeyPress, Qt::Key_9,
                                                               Qt::NoModifier, QStringLiteral("9"));
            Queue::handleKeyEvent<Queue::AsynchronousDelivery>(
                window, QEvent::KeyRelease, Qt::Key_9, Qt::NoModifier, QStringLiteral("9"));
            Queue::handleMouseEvent<Queue::AsynchronousDelivery>(
                window, local, global, Qt::LeftButton, Qt::LeftButton, QEvent::MouseButtonPress);
            Queue::handleMouseEvent<Queue::AsynchronousDelivery>(
                window, local, global, Qt::NoButton, Qt::LeftButton, QEvent::MouseButtonRelease);
            injected = true;
            // Let the window system's queue come round once more before the operation ends.
            QTimer::singleShot(100, &d, [&] { queued = true; });
        });
        d.RunBlocking([&] {
            while (!queued) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        QApplication::processEvents();
        QApplication::processEvents();
        addressAfter = address->text();
        eventsAfter = handler.events;
    };
    toolkit.RunModal(dialog_template::kMain, handler);
    ASSERT_TRUE(injected);
    EXPECT_EQ(addressAfter, QString());
    EXPECT_EQ(eventsAfter, Events{});
}

// After half a second the progress line replaces the window's commands with its text and a
// Cancel button; a click on it triggers the run's cancel signal, and the operation ends.
TEST_F(QtToolkitTest, ProgressLineAppearsAfterItsDelayAndItsCancelEndsTheWait) {
    ScriptedHandler handler;
    bool hiddenEarly = false;
    bool shownLater = false;
    QString shownText;
    QString caption;
    bool cancelledByClick = false;
    qint64 elapsedMs = 0;
    handler.script = [&](QtDialogHost& d) {
        QWidget* panel = d.Control(ctl::kProgressPanel);
        auto* cancelButton = qobject_cast<QPushButton*>(d.Control(ctl::kProgressCancel));
        ASSERT_NE(cancelButton, nullptr);
        const platform::CancelSignal cancel;
        BlockingOptions options;
        options.cancel = &cancel;
        options.cancelCaption = u"Stop";
        options.progressText = [](int ms) { return ms < 500 ? u"early" : u"waiting"; };
        QTimer::singleShot(300, &d, [&] { hiddenEarly = !panel->isVisible(); });
        QTimer::singleShot(900, &d, [&] {
            shownLater = panel->isVisible() && cancelButton->isVisible();
            shownText = qobject_cast<QLabel*>(d.Control(ctl::kProgressText))->text();
            caption = cancelButton->text();
            // The button lies inside the window and on top of what it covers.
            const QPoint centre = cancelButton->geometry().center();
            EXPECT_EQ(d.childAt(centre), cancelButton);
            QTest::mouseClick(cancelButton, Qt::LeftButton);
        });
        QElapsedTimer clock;
        clock.start();
        d.RunBlocking([&] { cancelledByClick = WaitForCancel(cancel, 10000); }, options);
        elapsedMs = clock.elapsed();
        EXPECT_FALSE(panel->isVisible()) << "the line goes with the operation";
    };
    toolkit.RunModal(dialog_template::kMain, handler);
    EXPECT_TRUE(hiddenEarly);
    EXPECT_TRUE(shownLater);
    EXPECT_EQ(shownText, QStringLiteral("waiting"));
    EXPECT_EQ(caption, QStringLiteral("Stop"));
    EXPECT_TRUE(cancelledByClick);
    EXPECT_GE(elapsedMs, 900);
    EXPECT_LT(elapsedMs, 5000);
}

// Escape cancels from any window of the program, even before the line shows; it does not
// reach the dialog, which stays open.
TEST_F(QtToolkitTest, EscapeCancelsTheRunAndNotTheDialog) {
    ScriptedHandler handler;
    bool cancelled = false;
    handler.script = [&](QtDialogHost& d) {
        const platform::CancelSignal cancel;
        BlockingOptions options;
        options.cancel = &cancel;
        QTimer::singleShot(100, &d, [&] { QTest::keyClick(&d, Qt::Key_Escape); });
        d.RunBlocking([&] { cancelled = WaitForCancel(cancel, 10000); }, options);
    };
    toolkit.RunModal(dialog_template::kMain, handler);
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(handler.events, Events{}) << "Escape reached the dialog";
}

// A second copy's ring brings the window forward: restored from the task bar and active.
TEST_F(QtToolkitTest, BringToFrontRestoresAndActivatesTheWindow) {
    ScriptedHandler handler;
    bool restored = false;
    bool active = false;
    handler.script = [&](QtDialogHost& d) {
        d.showMinimized();
        QWidget other;
        other.show();
        other.activateWindow();
        QTest::qWait(50);
        ASSERT_FALSE(d.isActiveWindow());
        toolkit.BringToFront();
        (void)QTest::qWaitFor([&] { return d.isActiveWindow(); }, 2000);
        restored = !d.isMinimized();
        active = d.isActiveWindow();
    };
    toolkit.RunModal(dialog_template::kMain, handler);
    EXPECT_TRUE(restored);
    EXPECT_TRUE(active);
}

// A watched descriptor calls back on the windows' thread while a dialog runs.
TEST_F(QtToolkitTest, WatchedDescriptorCallsBackWhenReadable) {
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    int calls = 0;
    toolkit.WatchReadable(pipeFds[0], [&] {
        char byte;
        (void)!read(pipeFds[0], &byte, 1);
        ++calls;
    });
    ScriptedHandler handler;
    handler.script = [&](QtDialogHost&) {
        (void)!write(pipeFds[1], "x", 1);
        EXPECT_TRUE(QTest::qWaitFor([&] { return calls > 0; }, 2000));
        toolkit.StopWatching(pipeFds[0]);
        (void)!write(pipeFds[1], "x", 1);
        QTest::qWait(50);
    };
    toolkit.RunModal(dialog_template::kMain, handler);
    close(pipeFds[0]);
    close(pipeFds[1]);
    EXPECT_EQ(calls, 1);
}

// The operation of a blocking run may be on another thread and must leave the dialog alone. A
// call from it, reading or writing, is a programming error: the program ends at once naming the
// call, rather than racing the window's thread or hanging on it.
TEST(QtToolkitDeathTest, DialogCallFromTheBlockingOperationEndsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto callFromOperation = [](const std::function<void(QtDialogHost&)>& call) {
        TestApplication();
        QtToolkit toolkit;
        ScriptedHandler handler;
        handler.script = [&](QtDialogHost& d) { d.RunBlocking([&] { call(d); }); };
        toolkit.RunModal(dialog_template::kMain, handler);
    };
    EXPECT_DEATH(callFromOperation([](QtDialogHost& d) { d.SetText(ctl::kStatusText, u"x"); }),
                 "QtDialogHost::SetText called off the window's thread");
    EXPECT_DEATH(callFromOperation([](QtDialogHost& d) { d.Selection(ctl::kComPort); }),
                 "QtDialogHost::Selection called off the window's thread");
}

// ---- Lists, progress, files, clipboard, modeless windows, posted tasks.

TEST_F(QtToolkitTest, ReportListKeepsCellsAndFollowsItsEndUnlessScrolledBack) {
    ScriptedHandler handler;
    handler.script = [](QtDialogHost& d) {
        auto* list = qobject_cast<QTreeWidget*>(d.Control(ctl::kMonitorList));
        ASSERT_NE(list, nullptr);
        list->setGeometry(0, 0, 400, 200);
        d.SetListColumns(ctl::kMonitorList, {u"Time", u"Bytes"});
        EXPECT_EQ(list->headerItem()->text(1), QStringLiteral("Bytes"));
        for (int i = 0; i < 100; ++i) {
            d.AddListRow(ctl::kMonitorList, {u"0.000", u"01 03"}, i);
        }
        // The list scrolls once the run of rows is in, from the event loop.
        QScrollBar* bar = list->verticalScrollBar();
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return bar->maximum() > 0 && bar->value() == bar->maximum(); }, 2000));
        bar->setValue(0);
        d.AddListRow(ctl::kMonitorList, {u"9.999", u"01 83 02"}, 100);
        QTest::qWait(50);
        EXPECT_EQ(bar->value(), 0);

        EXPECT_EQ(d.ItemCount(ctl::kMonitorList), 101);
        EXPECT_EQ(d.ListRow(ctl::kMonitorList, 100),
                  (std::vector<std::u16string>{u"9.999", u"01 83 02"}));
        EXPECT_EQ(d.ItemText(ctl::kMonitorList, 100), u"9.999\t01 83 02");
        d.SetSelection(ctl::kMonitorList, 100);
        d.RemoveItems(ctl::kMonitorList, 0, 60);
        EXPECT_EQ(d.ItemCount(ctl::kMonitorList), 41);
        EXPECT_EQ(d.ItemData(ctl::kMonitorList, 40), 100);
        EXPECT_EQ(d.Selection(ctl::kMonitorList), 40);
        d.ClearItems(ctl::kMonitorList);
        EXPECT_EQ(d.ItemCount(ctl::kMonitorList), 0);
        EXPECT_EQ(d.Selection(ctl::kMonitorList), -1);
    };
    toolkit.RunModal(dialog_template::kTrafficMonitor, handler);
    EXPECT_EQ(handler.events, Events{});
}

TEST_F(QtToolkitTest, ProgressBarShowsHowFarOfHowMany) {
    ScriptedHandler handler;
    QtDialogHost d(toolkit, *FindDialogTemplate(dialog_template::kFindDevice), handler, nullptr);
    auto* bar = qobject_cast<QProgressBar*>(d.Control(ctl::kFindProgress));
    ASSERT_NE(bar, nullptr);
    d.SetProgress(ctl::kFindProgress, 247, 1482);
    EXPECT_EQ(bar->maximum(), 1482);
    EXPECT_EQ(bar->value(), 247);
    d.SetProgress(ctl::kFindProgress, 5000, 1482);
    EXPECT_EQ(bar->value(), 1482);
}

// Acts on the file dialog that `ask` opens, as a user: types `typed` into its name field and
// presses Enter, or presses Escape when `typed` is empty. Returns what `ask` returned.
std::string AnswerFileDialog(QtToolkit& toolkit, const QString& typed,
                             const std::function<std::string(QtDialogHost&)>& ask) {
    ScriptedHandler handler;
    std::string answer = "not asked";
    handler.script = [&](QtDialogHost& d) {
        QTimer poll;
        // Answered at every look while it stays open, in case a look came too early.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* files = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (files != nullptr && files->isVisible()) {
                AnswerFileDialogAsUser(*files, typed);
            }
        });
        poll.start(20);
        answer = ask(d);
    };
    toolkit.RunModal(dialog_template::kMain, handler);
    return answer;
}

TEST_F(QtToolkitTest, FileDialogsGiveTheTypedPathOrNothing) {
    QTemporaryDir scratch;
    const QString folder = scratch.path();
    const std::string saved =
        AnswerFileDialog(toolkit, folder + QStringLiteral("/meter"), [](QtDialogHost& d) {
            return d.AskSaveFileName(u"Save", u"Profiles (*.json)", "ZEL-Three-3.json");
        });
    // The filter's suffix is added to a name typed without one.
    EXPECT_EQ(saved, (folder + QStringLiteral("/meter.json")).toStdString());

    QFile existing(folder + QStringLiteral("/held.json"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();
    const std::string opened = AnswerFileDialog(toolkit, existing.fileName(), [](QtDialogHost& d) {
        return d.AskOpenFileName(u"Open", u"Profiles (*.json);;All files (*)");
    });
    EXPECT_EQ(opened, existing.fileName().toStdString());

    const std::string cancelled = AnswerFileDialog(toolkit, QString(), [](QtDialogHost& d) {
        return d.AskOpenFileName(u"Open", u"Profiles (*.json)");
    });
    EXPECT_EQ(cancelled, "");
}

TEST_F(QtToolkitTest, CopyPutsTheTextOnTheClipboard) {
    ScriptedHandler handler;
    QtDialogHost d(toolkit, *FindDialogTemplate(dialog_template::kTrafficMonitor), handler,
                   nullptr);
    d.CopyToClipboard(u"0.012\ttx\t01 03 00 00 00 0C 45 CF");
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              QStringLiteral("0.012\ttx\t01 03 00 00 00 0C 45 CF"));
}

// A window's logic that only logs what reaches it, and ends on Cancel.
class LoggingHandler : public DialogHandler {
public:
    Events events;
    void OnInitDialog(DialogHost&) override {}
    void OnCommand(DialogHost&, int id) override {
        events.push_back("Command:" + std::to_string(id));
    }
    void OnCancel(DialogHost& host) override {
        events.push_back("Cancel");
        host.EndDialog(DialogResult::Cancel);
    }
    void OnClosed() override { events.push_back("Closed"); }
};

TEST_F(QtToolkitTest, ModelessWindowTakesInputBesideTheRunningOneAndEndsWithIt) {
    ScriptedHandler owner;
    LoggingHandler monitor;
    QPointer<QtDialogHost> beside;
    bool sawWindowAndOwnerInput = false;
    owner.script = [&](QtDialogHost& d) {
        DialogHost* opened = d.OpenModeless(dialog_template::kTrafficMonitor, monitor);
        ASSERT_NE(opened, nullptr);
        beside = dynamic_cast<QtDialogHost*>(opened);
        ASSERT_NE(beside, nullptr);
        EXPECT_EQ(beside->parentWidget(), &d);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(beside.data()));
        // The owner runs modally, yet the window beside it takes the user's clicks. The clicks
        // go through the window system, which holds back input to windows a modal one blocks.
        // Nothing lays these windows out: the target is raised above the controls it overlaps.
        const auto clickThroughWindow = [](QWidget* window, QWidget* target) {
            target->raise();
            QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {},
                              target->mapTo(window, target->rect().center()));
        };
        clickThroughWindow(beside, beside->Control(ctl::kMonitorClear));
        clickThroughWindow(&d, d.Control(ctl::kUpdateButton));
        sawWindowAndOwnerInput = true;
        EXPECT_EQ(d.OpenModeless(4242, monitor), nullptr);
    };
    EXPECT_EQ(toolkit.RunModal(dialog_template::kMain, owner), DialogResult::Ok);
    EXPECT_TRUE(sawWindowAndOwnerInput);
    EXPECT_EQ(monitor.events, (Events{"Command:1803", "Closed"}));
    EXPECT_EQ(owner.events, (Events{"Command:1112"}));
    EXPECT_TRUE(beside.isNull());
}

TEST_F(QtToolkitTest, ModelessWindowClosedByItsUserEndsOnce) {
    ScriptedHandler owner;
    LoggingHandler monitor;
    owner.script = [&](QtDialogHost& d) {
        auto* beside =
            dynamic_cast<QtDialogHost*>(d.OpenModeless(dialog_template::kTrafficMonitor, monitor));
        ASSERT_NE(beside, nullptr);
        QPointer<QtDialogHost> watched(beside);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(beside));
        QTest::keyClick(beside, Qt::Key_Escape);
        EXPECT_FALSE(beside->isVisible());
        EXPECT_TRUE(QTest::qWaitFor([&] { return watched.isNull(); }, 2000));
    };
    toolkit.RunModal(dialog_template::kMain, owner);
    EXPECT_EQ(monitor.events, (Events{"Cancel", "Closed"}));
}

TEST_F(QtToolkitTest, PostedTasksRunWhileTheBlockingOperationWaits) {
    ScriptedHandler handler;
    std::mutex lock;
    std::condition_variable ran;
    bool taskRan = false;  // guarded by `lock`
    bool operationSawTask = false;
    std::u16string shown;
    bool ranAfterEnd = false;
    handler.script = [&](QtDialogHost& d) {
        d.RunBlocking([&] {
            d.PostToWindow([&] {
                d.SetText(ctl::kStatusText, u"17 of 1482");
                const std::lock_guard<std::mutex> guard(lock);
                taskRan = true;
                ran.notify_all();
            });
            std::unique_lock<std::mutex> guard(lock);
            operationSawTask =
                ran.wait_for(guard, std::chrono::seconds(5), [&] { return taskRan; });
        });
        shown = d.GetText(ctl::kStatusText);
        d.EndDialog(DialogResult::Ok);
        d.PostToWindow([&] { ranAfterEnd = true; });
        QCoreApplication::processEvents();
    };
    toolkit.RunModal(dialog_template::kMain, handler);
    EXPECT_TRUE(operationSawTask);
    EXPECT_EQ(shown, u"17 of 1482");
    EXPECT_FALSE(ranAfterEnd);
}

// ---- Message boxes.

struct MessageCase {
    const char* name;
    MessageButtons buttons;
    const char* language;
    QMessageBox::StandardButton press;
    const char* pressedText;  // the caption the pressed button shows
    DialogResult expected;
};

void PrintTo(const MessageCase& c, std::ostream* os) {
    *os << c.name;
}

class QtMessages : public QtToolkitTest, public testing::WithParamInterface<MessageCase> {};

TEST_P(QtMessages, WarningInTheProgramsNameWithTranslatedButtons) {
    const MessageCase& c = GetParam();
    toolkit.SetLanguage(std::u16string(c.language, c.language + std::strlen(c.language)));
    QString title;
    QString pressedText;
    int buttonCount = 0;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        title = box->windowTitle();
        icon = box->icon();
        buttonCount = static_cast<int>(box->buttons().size());
        pressedText = box->button(c.press)->text();
        box->button(c.press)->click();
    });
    EXPECT_EQ(toolkit.MessageBox(u"Texto <b>plano</b>", c.buttons), c.expected);
    EXPECT_EQ(title, QStringLiteral("zel"));
    EXPECT_EQ(icon, QMessageBox::Warning);
    EXPECT_EQ(buttonCount, c.buttons == MessageButtons::OkCancel ? 2 : 1);
    EXPECT_EQ(pressedText.remove(QLatin1Char('&')), QString::fromUtf8(c.pressedText));
    toolkit.SetLanguage(u"en");
}

INSTANTIATE_TEST_SUITE_P(
    Qt, QtMessages,
    testing::Values(MessageCase{"OkAlone", MessageButtons::Ok, "en", QMessageBox::Ok, "OK",
                                DialogResult::Ok},
                    MessageCase{"CancelChosen", MessageButtons::OkCancel, "en", QMessageBox::Cancel,
                                "Cancel", DialogResult::Cancel},
                    MessageCase{"SpanishCancel", MessageButtons::OkCancel, "es",
                                QMessageBox::Cancel, "Cancelar", DialogResult::Cancel},
                    MessageCase{"SpanishOk", MessageButtons::OkCancel, "es", QMessageBox::Ok,
                                "Aceptar", DialogResult::Ok}),
    [](const testing::TestParamInfo<MessageCase>& row) { return std::string(row.param.name); });

TEST_F(QtToolkitTest, TestHookLogsMessagesAndDialogsWithoutShowingThem) {
    QTemporaryDir scratch;
    const QString log = scratch.filePath(QStringLiteral("messages.txt"));
    qputenv("ZEL_AUTOTEST_MESSAGES", log.toLocal8Bit());
    QtToolkit hooked;
    qunsetenv("ZEL_AUTOTEST_MESSAGES");
    EXPECT_EQ(hooked.MessageBox(u"one\ntwo", MessageButtons::OkCancel), DialogResult::Ok);
    ScriptedHandler handler;
    hooked.RunModal(dialog_template::kRs485, handler);
    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()),
              QStringLiteral("message: one\\ntwo\ndialog: 103\n"));
}

// ---- Icons.

TEST_F(QtToolkitTest, EveryIconResourceRendersAndFilesLoadOnlyWhenImages) {
    for (int id = icon::kApplication; id <= icon::kConnected; ++id) {
        SCOPED_TRACE(id);
        const QPixmap pixmap = IconFromRef(IconRef::Resource(id)).pixmap(32, 32);
        ASSERT_FALSE(pixmap.isNull());
        const QImage image = pixmap.toImage();
        // Drawn, not empty: the centre region holds opaque pixels.
        int opaque = 0;
        for (int y = 8; y < 24; ++y) {
            for (int x = 8; x < 24; ++x) {
                opaque += qAlpha(image.pixel(x, y)) > 128;
            }
        }
        EXPECT_GT(opaque, 16);
    }
    EXPECT_TRUE(IconFromRef(IconRef::Resource(127)).isNull());

    QTemporaryDir scratch;
    const QString text = scratch.filePath(QStringLiteral("not_an_icon.ico"));
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("plain text");
    file.close();
    EXPECT_FALSE(toolkit.LoadIconFile(text.toStdString()).IsValid());
    EXPECT_FALSE(toolkit.LoadIconFile("").IsValid());
    EXPECT_FALSE(toolkit.LoadIconFile(scratch.filePath("missing.ico").toStdString()).IsValid());
}

TEST_F(QtToolkitTest, ShippedIconFileHoldsSeveralSizes) {
    const std::string path = std::string(std::getenv("ZEL_PROGRAM_DIR")) + "/Tarvolin.ico";
    EXPECT_TRUE(toolkit.LoadIconFile(path).IsValid());
    QImageReader reader(QString::fromStdString(path));
    EXPECT_EQ(reader.format(), QByteArray("ico"));
    std::vector<int> sizes;
    for (int i = 0; i < reader.imageCount(); ++i) {
        reader.jumpToImage(i);
        const QImage image = reader.read();
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.width(), image.height());
        sizes.push_back(image.width());
    }
    EXPECT_EQ(sizes, (std::vector<int>{16, 24, 32, 48, 64}));
}

}  // namespace
