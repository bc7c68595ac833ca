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
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <climits>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/string_table.h"
#include "layout/control_ids.h"
#include "support/sim_process.h"
#include "ui/layout_qt/qt_layout_device.h"
#include "ui/logic/main_window.h"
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
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (name == nullptr || files.empty()) {
                Later([dialog] { QTest::keyClick(dialog, Qt::Key_Escape); });
                return;
            }
            const QString path = files.front();
            files.pop_front();
            Later([name, path] {
                name->setFocus();
                name->clear();
                if (path.isEmpty()) {
                    QTest::keyClick(name, Qt::Key_Escape);
                } else {
                    QTest::keyClicks(name, path);
                    QTest::keyClick(name, Qt::Key_Return);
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
};

class ToolWindowsQtTest : public ::testing::Test {
protected:
    void SetUp() override {
        Application();
        const char* programDir = std::getenv("ZEL_PROGRAM_DIR");
        ASSERT_NE(programDir, nullptr);
        ASSERT_TRUE(StringTable().Open(std::string(programDir) + "/ZELSoftware.en.stc"));
        char previous[PATH_MAX];
        ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
        previousFolder = previous;
        std::string pattern = ::testing::TempDir() + "zel-tool-windows-qt-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        scratch = pattern;
        ASSERT_EQ(chdir(scratch.c_str()), 0);
    }

    void TearDown() override {
        if (!previousFolder.empty()) {
            EXPECT_EQ(chdir(previousFolder.c_str()), 0);
        }
        std::error_code ignored;
        std::filesystem::remove_all(scratch, ignored);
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
    std::string previousFolder;
};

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
    EXPECT_EQ(savedStatus, LoadText(159) + u" " + std::u16string(file.begin(), file.end()));
    ASSERT_EQ(user.messages.size(), 1u);
    EXPECT_EQ(user.messages[0], Q(LoadText(19) + u"\n\n" + LoadText(29) + u" L2: 50 \u2192 55\n" +
                                  LoadText(30) + u" L1: 10 \u2192 12"));
    // Read again from the simulator after the write.
    EXPECT_EQ(threshold, u"55");
    EXPECT_EQ(delay, u"12");
    EXPECT_EQ(appliedStatus, LoadText(170));
}

}  // namespace
