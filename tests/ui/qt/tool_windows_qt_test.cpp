// The main window's tool commands on real Qt widgets (offscreen platform) against zel-sim,
// driven as a user drives them: shortcuts, the context menu, typing into file dialogs and
// clicking the buttons of message boxes.
//
// With ZEL_SCREENSHOT_DIR set, the pictures of the README are saved there.

// Mouse clicks go through the window system, as a user's do: a right click opens the context
// menu, and a window that a modal one blocks takes none.
#define QTEST_QPA_MOUSE_HANDLING

#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/string_table.h"
#include "file_dialog_user.h"
#include "layout/control_ids.h"
#include "layout/tool_control_ids.h"
#include "support/sim_process.h"
#include "support/temp_folder.h"
#include "ui/layout_qt/qt_layout_device.h"
#include "ui/logic/main_window.h"
#include "ui/logic/window_texts.h"
#include "ui/qt/qt_dialog_host.h"
#include "ui/qt/qt_text.h"
#include "ui/qt/qt_toolkit.h"

namespace {

QApplication& Application() {
    static int argc = 1;
    static char name[] = "tool_windows_qt_test";
    static char* argv[] = {name, nullptr};
    static QApplication* application = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qunsetenv("ZEL_AUTOTEST_MESSAGES");
        auto* created = new QApplication(argc, argv);
        InitLayoutMetricsFromDesktop();
        return created;
    }();
    return *application;
}

QString Q(const std::u16string& text) {
    return ToQString(text);
}

// Where a README picture named `name` goes; empty when no pictures are wanted.
QString ScreenshotPath(const char* name) {
    const QString folder = qEnvironmentVariable("ZEL_SCREENSHOT_DIR");
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + QLatin1String(name);
}

// The user at the windows that open while a command runs: types the queued paths into file
// dialogs (Escape for an empty one), reads message boxes and answers OK, and chooses the
// queued entry of a context menu. Each action is made from its own zero timer, so that what it
// starts (a command with its own waits and dialogs) never holds up the watch for what comes next.
class ModalUser : public QObject {
public:
    std::deque<QString> files;
    std::deque<QString> menuChoices;
    // What to do in a dialog of the program when it opens, by template; each acts once.
    std::map<int, std::function<void(QtDialogHost&)>> dialogs;
    std::vector<QString> messages;
    QString messagePicture;  // the next message box is saved here first

    ModalUser() {
        connect(&watch_, &QTimer::timeout, this, [this] { Look(); });
        watch_.start(20);
    }

private:
    void Look() {
        if (busy_) {
            return;
        }
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            menu != nullptr && menu->isVisible() && !menuChoices.empty()) {
            const QString choice = menuChoices.front();
            menuChoices.pop_front();
            for (QAction* action : menu->actions()) {
                if (action->text() == choice) {
                    Later([menu, action] {
                        QTest::mouseClick(menu, Qt::LeftButton, {},
                                          menu->actionGeometry(action).center());
                    });
                    return;
                }
            }
            ADD_FAILURE() << "no menu entry " << choice.toStdString();
            menu->close();
            return;
        }
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* host = dynamic_cast<QtDialogHost*>(modal);
            host != nullptr && host->isVisible() && dialogs.count(host->TemplateId()) != 0) {
            const std::function<void(QtDialogHost&)> act = dialogs[host->TemplateId()];
            dialogs.erase(host->TemplateId());
            Later([host, act] { act(*host); });
            return;
        }
        if (auto* box = qobject_cast<QMessageBox*>(modal); box != nullptr && box->isVisible()) {
            messages.push_back(box->text());
            if (!messagePicture.isEmpty()) {
                box->grab().save(messagePicture);
                messagePicture.clear();
            }
            // Enter presses the box's default button, OK.
            Later([box] { QTest::keyClick(box, Qt::Key_Return); });
        } else if (auto* dialog = qobject_cast<QFileDialog*>(modal);
                   dialog != nullptr && dialog->isVisible()) {
            // A dialog still open after its answer is answered again with the same path.
            if (answering_ != dialog) {
                answering_ = dialog;
                answeringPath_ = files.empty() ? QString() : files.front();
                if (!files.empty()) {
                    files.pop_front();
                }
            }
            const QPointer<QFileDialog> target(dialog);
            const QString path = answeringPath_;
            Later([target, path] {
                if (target != nullptr) {
                    AnswerFileDialogAsUser(*target, path);
                }
            });
        }
    }

    void Later(std::function<void()> act) {
        busy_ = true;
        QTimer::singleShot(0, this, [this, act] {
            busy_ = false;
            act();
        });
    }

    QTimer watch_;
    bool busy_ = false;
    QPointer<QFileDialog> answering_;
    QString answeringPath_;
};

class ToolWindowsQtTest : public ::testing::Test {
protected:
    void SetUp() override {
        Application();
        const char* programDir = std::getenv("ZEL_PROGRAM_DIR");
        ASSERT_NE(programDir, nullptr);
        ASSERT_TRUE(StringTable().Open(std::string(programDir) + "/ZELSoftware.en.stc"));
        folder.emplace();
        ASSERT_TRUE(folder->Entered());
        scratch = folder->Path();
    }

    void TearDown() override {
        if (hadConfigHome) {
            setenv("XDG_CONFIG_HOME", previousConfigHome.c_str(), 1);
        } else {
            unsetenv("XDG_CONFIG_HOME");
        }
        folder.reset();
    }

    // A configuration folder of this test's own whose ports folder names COM`number`; returns
    // the alias's path, for zel-sim --pty to put its pseudo-terminal at.
    std::string ComAlias(int number) {
        if (!configHome.empty()) {
            return configHome + "/Tarvolin/ZEL/ports/COM" + std::to_string(number);
        }
        const char* previous = getenv("XDG_CONFIG_HOME");
        hadConfigHome = previous != nullptr;
        if (hadConfigHome) {
            previousConfigHome = previous;
        }
        configHome = scratch + "/config";
        setenv("XDG_CONFIG_HOME", configHome.c_str(), 1);
        std::filesystem::create_directories(configHome + "/Tarvolin/ZEL/ports");
        return ComAlias(number);
    }

    // The window's settings: a serial link on COM`port` at `portConfig`, station `station`.
    void WriteSerialSettings(int port, int portConfig, int station) {
        std::ofstream("default.xcfg")
            << "<config><comType>0</comType><stNum>" << station << "</stNum><portConfig>"
            << portConfig << "</portConfig><port>" << port << "</port></config>";
    }

    // The window's settings: Modbus TCP to 127.0.0.1:`port`, station `station`.
    void WriteModbusTcpSettings(int port, int station) {
        std::ofstream("default.xcfg") << "<config><comType>3</comType><stNum>" << station
                                      << "</stNum><ipAddress>127.0.0.1</ipAddress><ipSocket>"
                                      << port << "</ipSocket></config>";
    }

    // Runs the main window with `user` acting once it is on screen, then closes it.
    void RunMainWindow(QtToolkit& toolkit, const std::function<void(QtDialogHost&)>& user) {
        CZELDlg window(toolkit);
        QTimer::singleShot(0, [&] {
            QtDialogHost* dialog = toolkit.RunningDialogs().back();
            // Shortcuts reach the active window only.
            dialog->activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(dialog));
            user(*dialog);
            dialog->EndDialog(DialogResult::Cancel);
        });
        window.DoModal();
    }

    std::string scratch;
    std::optional<ScratchWorkingFolder> folder;
    std::string configHome;
    std::string previousConfigHome;
    bool hadConfigHome = false;
};

// The traffic monitor's window beside `main`, or nullptr.
QtDialogHost* MonitorBeside(QtDialogHost& main) {
    for (QtDialogHost* child : main.findChildren<QtDialogHost*>()) {
        if (child->TemplateId() == dialog_template::kTrafficMonitor && child->isVisible()) {
            return child;
        }
    }
    return nullptr;
}

// Clicks Update as a user does; returns how long the read took, in milliseconds.
double TimedUpdate(QtDialogHost& main) {
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(main.Control(ctl::kUpdateButton), Qt::LeftButton);
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

TEST_F(ToolWindowsQtTest, SavedConfigurationAppliesBackThroughTheContextMenu) {
    SimProcess sim({"--model", "three", "--modbus-tcp", "0"}, 1);
    ASSERT_TRUE(sim.Started());
    WriteModbusTcpSettings(sim.Port("modbus-tcp"), 1);
    const std::string file = scratch + "/meter.json";
    ModalUser user;
    user.files = {QString::fromStdString(file), QString::fromStdString(file)};
    user.messagePicture = ScreenshotPath("apply-configuration.png");

    QtToolkit toolkit;
    bool saved = false;
    std::u16string savedStatus, threshold, delay, appliedStatus;
    RunMainWindow(toolkit, [&](QtDialogHost& dialog) {
        QTest::keyClick(&dialog, Qt::Key_S, Qt::ControlModifier);
        saved = std::filesystem::exists(file);
        savedStatus = dialog.GetText(ctl::kStatusText);
        if (!saved) {
            return;
        }
        // The technician edits the saved profile: L2's threshold and L1's delay.
        nlohmann::json profile = nlohmann::json::parse(std::ifstream(file));
        profile["electrical"]["threshold"][1] = 55;
        profile["electrical"]["delay"][0] = 12;
        std::ofstream(file) << profile.dump(2);

        user.menuChoices = {Q(LoadText(152))};
        QTest::mouseClick(&dialog, Qt::RightButton, {},
                          QPoint(dialog.width() - 4, dialog.height() - 4));
        threshold = dialog.GetText(ctl::kThresholdL2);
        delay = dialog.GetText(ctl::kDelayL1);
        appliedStatus = dialog.GetText(ctl::kStatusText);
    });

    ASSERT_TRUE(saved);
    EXPECT_EQ(savedStatus, FormatText(LoadText(159), {std::u16string(file.begin(), file.end())}));
    ASSERT_EQ(user.messages.size(), 1u);
    EXPECT_EQ(user.messages[0], Q(LoadText(19) + u"\n\n" + LoadText(29) + u" L2: 50 \u2192 55\n" +
                                  LoadText(30) + u" L1: 10 \u2192 12"));
    // Read again from the simulator after the write.
    EXPECT_EQ(threshold, u"55");
    EXPECT_EQ(delay, u"12");
    EXPECT_EQ(appliedStatus, LoadText(170));
}

TEST_F(ToolWindowsQtTest, MonitorOpenedWithItsShortcutListsTheFramesOfARead) {
    SimProcess sim({"--model", "three", "--modbus-tcp", "0"}, 1);
    ASSERT_TRUE(sim.Started());
    WriteModbusTcpSettings(sim.Port("modbus-tcp"), 1);
    QtToolkit toolkit;
    int rows = 0;
    QString firstMeaning, secondDirection;
    RunMainWindow(toolkit, [&](QtDialogHost& dialog) {
        QTest::keyClick(&dialog, Qt::Key_T, Qt::ControlModifier);
        QtDialogHost* monitor = MonitorBeside(dialog);
        ASSERT_NE(monitor, nullptr);
        monitor->resize(1000, 360);
        QTest::mouseClick(dialog.Control(ctl::kUpdateButton), Qt::LeftButton);
        // The monitor draws on its own timer, after the read.
        auto* list = qobject_cast<QTreeWidget*>(monitor->Control(ctl::kMonitorList));
        ASSERT_NE(list, nullptr);
        EXPECT_TRUE(QTest::qWaitFor([&] { return list->topLevelItemCount() >= 18; }, 3000));
        rows = list->topLevelItemCount();
        firstMeaning = list->topLevelItem(0)->text(4);
        secondDirection = list->topLevelItem(1)->text(1);
        if (const QString picture = ScreenshotPath("traffic-monitor.png"); !picture.isEmpty()) {
            monitor->grab().save(picture);
        }
    });
    EXPECT_EQ(rows, 18);
    EXPECT_TRUE(firstMeaning.contains(
        QStringLiteral("unit 1: read holding registers (3) from 0, count 12")))
        << firstMeaning.toStdString();
    EXPECT_EQ(secondDirection, Q(LoadText(180)));
}

TEST_F(ToolWindowsQtTest, AdvancedSettingsOpenedWithTheirShortcutAreStored) {
    std::ofstream("default.xcfg") << "<config><comType>3</comType><stNum>1</stNum></config>";
    ModalUser user;
    bool shown = false;
    user.dialogs[dialog_template::kAdvanced] = [&](QtDialogHost& dialog) {
        shown = true;
        dialog.resize(560, dialog.height());
        auto* timeout = qobject_cast<QLineEdit*>(dialog.Control(ctl::kAdvTimeouts[3]));
        ASSERT_NE(timeout, nullptr);
        timeout->setFocus();
        QTest::keyClicks(timeout, QStringLiteral("2500"));
        // On the box itself: a check box takes clicks on its box and caption only.
        QWidget* echo = dialog.Control(ctl::kAdvEcho);
        QTest::mouseClick(echo, Qt::LeftButton, {}, QPoint(8, echo->height() / 2));
        if (const QString picture = ScreenshotPath("advanced.png"); !picture.isEmpty()) {
            dialog.grab().save(picture);
        }
        QTest::mouseClick(dialog.Control(ctl::kOk), Qt::LeftButton);
    };
    QtToolkit toolkit;
    RunMainWindow(toolkit, [&](QtDialogHost& dialog) {
        QTest::keyClick(&dialog, Qt::Key_L, Qt::ControlModifier);
    });
    ASSERT_TRUE(shown);
    std::stringstream file;
    file << std::ifstream("default.xcfg").rdbuf();
    EXPECT_NE(file.str().find("<modbusTcpReplyTimeout>2500</modbusTcpReplyTimeout>"),
              std::string::npos)
        << file.str();
    EXPECT_NE(file.str().find("<serialEcho>1</serialEcho>"), std::string::npos) << file.str();
}

TEST_F(ToolWindowsQtTest, FindOpenedWithItsShortcutFindsTheMetersOfABusAndReadsTheChosenOne) {
    const std::string alias = ComAlias(7);
    std::ofstream(scratch + "/bus.json") << R"([{"model": "three", "station": 3, "portConfig": 0},
               {"model": "one", "station": 5, "portConfig": 3}])";
    SimProcess sim({"--bus", scratch + "/bus.json", "--pty", alias}, 1);
    ASSERT_TRUE(sim.Started());
    WriteSerialSettings(7, 0, 1);
    ModalUser user;
    int found = 0;
    user.dialogs[dialog_template::kFindDevice] = [&](QtDialogHost& dialog) {
        dialog.resize(760, 560);
        const auto retype = [&](int id, const QString& text) {
            auto* edit = qobject_cast<QLineEdit*>(dialog.Control(id));
            ASSERT_NE(edit, nullptr);
            edit->setFocus();
            QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(edit, text);
        };
        retype(ctl::kFindFirstStation, QStringLiteral("3"));
        retype(ctl::kFindLastStation, QStringLiteral("5"));
        for (int config : {1, 2, 4, 5}) {
            QWidget* box = dialog.Control(ctl::kFindConfigs[config]);
            QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
        }
        QTest::mouseClick(dialog.Control(ctl::kFindStart), Qt::LeftButton);
        auto* list = qobject_cast<QTreeWidget*>(dialog.Control(ctl::kFindResults));
        ASSERT_NE(list, nullptr);
        found = list->topLevelItemCount();
        if (found < 2) {
            return;
        }
        if (const QString picture = ScreenshotPath("find-device.png"); !picture.isEmpty()) {
            dialog.grab().save(picture);
        }
        const QPoint row = list->visualItemRect(list->topLevelItem(1)).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, row);
    };
    QtToolkit toolkit;
    std::u16string model, station, portConfig;
    RunMainWindow(toolkit, [&](QtDialogHost& dialog) {
        QTest::keyClick(&dialog, Qt::Key_F, Qt::ControlModifier);
        model = dialog.GetText(ctl::kModel);
        station = dialog.GetText(ctl::kStationNumber);
        portConfig = dialog.GetText(ctl::kPortConfig);
    });
    EXPECT_EQ(found, 2);
    EXPECT_EQ(station, u"5");
    EXPECT_EQ(portConfig, u"19200, 8, N, 2");
    EXPECT_EQ(model, u"ZEL One");
}

TEST_F(ToolWindowsQtTest, SweepStopsWhenTheProgressLinesCancelIsClicked) {
    const std::string alias = ComAlias(7);
    std::ofstream(scratch + "/bus.json")
        << R"([{"model": "three", "station": 3, "portConfig": 0}])";
    SimProcess sim({"--bus", scratch + "/bus.json", "--pty", alias}, 1);
    ASSERT_TRUE(sim.Started());
    WriteSerialSettings(7, 0, 1);
    ModalUser user;
    qint64 sweepMs = -1;
    bool cancelShown = false;
    QString status;
    user.dialogs[dialog_template::kFindDevice] = [&](QtDialogHost& dialog) {
        dialog.resize(760, 560);
        // The whole default sweep would take minutes. Once the progress line is up, the user
        // clicks its Cancel, the one input a running operation takes.
        QTimer::singleShot(1200, &dialog, [&] {
            QWidget* cancel = dialog.Control(ctl::kProgressCancel);
            cancelShown = cancel != nullptr && cancel->isVisible();
            if (cancelShown) {
                QTest::mouseClick(cancel, Qt::LeftButton);
            }
        });
        QElapsedTimer clock;
        clock.start();
        QTest::mouseClick(dialog.Control(ctl::kFindStart), Qt::LeftButton);
        sweepMs = clock.elapsed();
        status = qobject_cast<QLabel*>(dialog.Control(ctl::kStatusText)) != nullptr
                     ? Q(dialog.GetText(ctl::kStatusText))
                     : QString();
        QTest::keyClick(&dialog, Qt::Key_Escape);
    };
    QtToolkit toolkit;
    RunMainWindow(toolkit, [&](QtDialogHost& dialog) {
        QTest::keyClick(&dialog, Qt::Key_F, Qt::ControlModifier);
    });
    EXPECT_TRUE(cancelShown);
    EXPECT_GE(sweepMs, 1200);
    EXPECT_LT(sweepMs, 3000);
    EXPECT_EQ(status, Q(FormatText(LoadText(213), {u"1"})));
}

// Reads with the monitor open take as long as reads with it closed: the channel only hands its
// frames over, the monitor draws them on its own timer. Blocks of reads alternate, open and
// closed, in one run; the medians are compared.
void CompareReadTimes(const char* link, double& closedMs, double& openMs,
                      const std::function<void(const std::function<void(QtDialogHost&)>&)>& run) {
    std::vector<double> closed;
    std::vector<double> open;
    run([&](QtDialogHost& dialog) {
        TimedUpdate(dialog);  // the first read builds the link
        for (int block = 0; block < 4; ++block) {
            for (int i = 0; i < 10; ++i) {
                closed.push_back(TimedUpdate(dialog));
            }
            dialog.activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
            QTest::keyClick(&dialog, Qt::Key_T, Qt::ControlModifier);
            QtDialogHost* monitor = MonitorBeside(dialog);
            ASSERT_NE(monitor, nullptr);
            for (int i = 0; i < 10; ++i) {
                open.push_back(TimedUpdate(dialog));
            }
            QTest::keyClick(monitor, Qt::Key_Escape);
            QTest::qWait(10);
        }
    });
    closedMs = Median(closed);
    openMs = Median(open);
    std::printf(
        "%s: a full read takes %.2f ms with the monitor closed, %.2f ms with it open "
        "(median of %zu each): %.3fx\n",
        link, closedMs, openMs, closed.size(), openMs / closedMs);
}

TEST_F(ToolWindowsQtTest, OpenMonitorDoesNotSlowAReadOnASerialLine) {
    const std::string alias = ComAlias(5);
    SimProcess sim({"--model", "three", "--pty", alias}, 1);
    ASSERT_TRUE(sim.Started());
    WriteSerialSettings(5, 0, 1);
    QtToolkit toolkit;
    double closedMs = 0;
    double openMs = 0;
    CompareReadTimes("serial (pty, 9600, 8, E, 1)", closedMs, openMs,
                     [&](const auto& user) { RunMainWindow(toolkit, user); });
    ASSERT_GT(closedMs, 0);
    EXPECT_LT(openMs / closedMs, 1.05);
}

TEST_F(ToolWindowsQtTest, OpenMonitorDoesNotSlowAReadOnModbusTcp) {
    SimProcess sim({"--model", "three", "--modbus-tcp", "0"}, 1);
    ASSERT_TRUE(sim.Started());
    WriteModbusTcpSettings(sim.Port("modbus-tcp"), 1);
    QtToolkit toolkit;
    double closedMs = 0;
    double openMs = 0;
    CompareReadTimes("Modbus TCP (127.0.0.1)", closedMs, openMs,
                     [&](const auto& user) { RunMainWindow(toolkit, user); });
    ASSERT_GT(closedMs, 0);
    // A read here takes a few milliseconds, so scheduling noise weighs more than on the line.
    EXPECT_LT(openMs / closedMs, 1.25);
}

}  // namespace
