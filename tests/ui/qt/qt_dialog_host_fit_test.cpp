// The three windows on a laptop's screen: run once with a 1280 x 800 screen and once with a
// 1366 x 768 one (ZEL_TEST_SCREEN=WIDTHxHEIGHT; 1280x800 by default), in English and in
// Spanish, against zel-sim. No window opens larger than the screen's available area; each is
// resizable and laid out again on every resize; at its minimum size no two controls overlap;
// a label that does not fit is elided and shows its whole text in its tooltip.
//
// With ZEL_SCREENSHOT_DIR set, the README's pictures are taken here: main-window.png (English),
// main-window-es.png, electrical-dialog.png and failed-open.png.
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QGroupBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/string_table.h"
#include "comm/connection_gmbtcp.h"
#include "layout/control_ids.h"
#include "support/sim_process.h"
#include "ui/layout_qt/qt_layout_device.h"
#include "ui/logic/dialog_templates.h"
#include "ui/logic/main_window.h"
#include "ui/logic/pelec_dlg.h"
#include "ui/logic/rs485_dlg.h"
#include "ui/logic/window_texts.h"
#include "ui/qt/qt_dialog_host.h"
#include "ui/qt/qt_eliding_label.h"
#include "ui/qt/qt_toolkit.h"

namespace {

struct Screen {
    int width = 1280;
    int height = 800;
};

Screen TestScreen() {
    Screen screen;
    if (const char* text = std::getenv("ZEL_TEST_SCREEN")) {
        std::sscanf(text, "%dx%d", &screen.width, &screen.height);
    }
    return screen;
}

// One application for the program, on an offscreen screen of the size asked for.
QApplication& Application() {
    static int argc = 1;
    static char name[] = "qt_dialog_host_fit_test";
    static char* argv[] = {name, nullptr};
    static QApplication* application = [] {
        const Screen screen = TestScreen();
        const std::string config =
            ::testing::TempDir() + "zel-fit-screen-" + std::to_string(getpid()) + ".json";
        std::ofstream(config) << "{\"screens\": [{\"name\": \"laptop\", \"x\": 0, \"y\": 0, "
                                 "\"width\": "
                              << screen.width << ", \"height\": " << screen.height
                              << ", \"logicalDpi\": 96}]}";
        qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + config.c_str());
        auto* created = new QApplication(argc, argv);
        InitLayoutMetricsFromDesktop();
        return created;
    }();
    return *application;
}

// Everything a window shows, found wanting: controls outside the window, two controls over each
// other, a label cut without its tooltip. Empty when there is nothing.
std::vector<std::string> Faults(QtDialogHost& dialog) {
    std::vector<std::string> faults;
    const QRect client = dialog.rect();
    std::vector<QWidget*> shown;
    for (const ControlTemplate& c : FindDialogTemplate(dialog.TemplateId())->controls) {
        QWidget* widget = dialog.Control(c.id);
        if (widget == nullptr || widget->isHidden()) {
            continue;
        }
        const std::string name = "control " + std::to_string(c.id);
        if (!client.contains(widget->geometry())) {
            faults.push_back(name + " lies outside the window");
        }
        if (widget->width() <= 0 || widget->height() <= 0) {
            faults.push_back(name + " has no room");
        }
        if (auto* label = dynamic_cast<ElidingLabel*>(widget)) {
            if (label->IsCut() && label->toolTip() != label->text()) {
                faults.push_back(name + " is cut without its whole text in its tooltip");
            }
            if (!label->IsCut() && label->ShownLines().join(u' ') != label->text().simplified()) {
                faults.push_back(name + " shows other than its text");
            }
        }
        // A group box frames other controls; every other control stands alone.
        if (qobject_cast<QGroupBox*>(widget) == nullptr) {
            for (QWidget* other : shown) {
                if (other->geometry().intersects(widget->geometry())) {
                    faults.push_back(name + " overlaps " + other->objectName().toStdString());
                }
            }
            shown.push_back(widget);
        }
    }
    return faults;
}

std::string Joined(const std::vector<std::string>& faults) {
    std::string text;
    for (const std::string& fault : faults) {
        text += fault + "; ";
    }
    return text;
}

// What a test learns of a window while it is open.
struct WindowSeen {
    QRect frame;
    QRect available;
    QSize minimum;
    QSize maximum;
    std::vector<std::string> faults;
    std::vector<std::string> faultsAtMinimum;
    bool relaidOnResize = false;
};

// Sees the window as it is, then at its minimum size, and whether a resize lays it out again.
WindowSeen Look(QtDialogHost& dialog, int probeId) {
    WindowSeen seen;
    seen.frame = dialog.frameGeometry();
    seen.available = dialog.screen()->availableGeometry();
    seen.minimum = dialog.minimumSize();
    seen.maximum = dialog.maximumSize();
    seen.faults = Faults(dialog);
    const QSize before = dialog.size();
    const QRect probeBefore = dialog.Control(probeId)->geometry();
    dialog.resize(dialog.minimumSize());
    QApplication::processEvents();
    seen.relaidOnResize = dialog.Control(probeId)->geometry() != probeBefore;
    seen.faultsAtMinimum = Faults(dialog);
    dialog.resize(before);
    QApplication::processEvents();
    return seen;
}

void ExpectFits(const WindowSeen& seen, const char* window) {
    SCOPED_TRACE(window);
    EXPECT_TRUE(seen.available.contains(seen.frame))
        << "frame " << seen.frame.width() << "x" << seen.frame.height() << " at " << seen.frame.x()
        << "," << seen.frame.y() << " on " << seen.available.width() << "x"
        << seen.available.height();
    EXPECT_EQ(Joined(seen.faults), "");
    EXPECT_LT(seen.minimum.width(), seen.maximum.width()) << "not resizable";
    EXPECT_LE(seen.minimum.width(), seen.available.width());
    EXPECT_LE(seen.minimum.height(), seen.available.height());
    EXPECT_TRUE(seen.relaidOnResize);
    EXPECT_EQ(Joined(seen.faultsAtMinimum), "") << "at the minimum size";
}

void Screenshot(QtDialogHost& dialog, const char* file) {
    if (const char* folder = std::getenv("ZEL_SCREENSHOT_DIR")) {
        dialog.grab().save(QDir(QString::fromLocal8Bit(folder)).filePath(QString::fromUtf8(file)));
    }
}

class WindowFitTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        Application();
        const char* programDir = std::getenv("ZEL_PROGRAM_DIR");
        ASSERT_NE(programDir, nullptr);
        ASSERT_TRUE(
            StringTable().Open(std::string(programDir) + "/ZELSoftware." + GetParam() + ".stc"));
        char previous[PATH_MAX];
        ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
        previous_ = previous;
        std::string pattern = ::testing::TempDir() + "zel-fit-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        scratch_ = pattern;
        ASSERT_EQ(chdir(scratch_.c_str()), 0);
        sim_ = std::make_unique<SimProcess>(
            std::vector<std::string>{"--model", "three", "--modbus-tcp", "0"}, 1);
        ASSERT_TRUE(sim_->Started());
    }
    void TearDown() override {
        sim_.reset();
        if (!previous_.empty()) {
            EXPECT_EQ(chdir(previous_.c_str()), 0);
        }
        std::error_code ignored;
        std::filesystem::remove_all(scratch_, ignored);
    }

    bool English() const { return std::string(GetParam()) == "en"; }
    // The screenshots are the README's: taken at 1280 x 800.
    bool ScreenshotScreen() const { return TestScreen().width == 1280; }

    void WriteSettings(int port) const {
        std::ofstream("default.xcfg") << "<config><comType>3</comType><stNum>1</stNum>"
                                         "<ipAddress>127.0.0.1</ipAddress><ipSocket>"
                                      << port << "</ipSocket></config>";
    }

    std::string scratch_;
    std::string previous_;
    std::unique_ptr<SimProcess> sim_;
};

TEST_P(WindowFitTest, MainWindowAfterAReadFitsTheScreen) {
    WriteSettings(sim_->Port("modbus-tcp"));
    QtToolkit toolkit;
    CZELDlg window(toolkit);
    WindowSeen seen;
    std::u16string model;
    QTimer::singleShot(0, [&] {
        QtDialogHost* dialog = toolkit.RunningDialogs().back();
        QTest::mouseClick(dialog->Control(ctl::kUpdateButton), Qt::LeftButton);
        model = dialog->GetText(ctl::kModel);
        seen = Look(*dialog, ctl::kUpdateButton);
        if (ScreenshotScreen()) {
            Screenshot(*dialog, English() ? "main-window.png" : "main-window-es.png");
        }
        dialog->EndDialog(DialogResult::Cancel);
    });
    window.DoModal();
    ASSERT_EQ(model, u"ZEL Three");
    ExpectFits(seen, "main window");
}

TEST_P(WindowFitTest, ElectricalDialogShowsItsTotalColumnAndCancel) {
    XCConnectionGMBTCP channel("127.0.0.1", sim_->Port("modbus-tcp"));
    QtToolkit toolkit;
    WindowSeen seen;
    bool totalAndCancelInside = false;
    auto watcher = [&](QtDialogHost& dialog) {
        seen = Look(dialog, ctl::kCancel);
        totalAndCancelInside = true;
        for (int id : {ctl::kColumnTotal, ctl::kDlgMeasureTotal, ctl::kDlgThresholdTotal,
                       ctl::kDlgDelayTotal, ctl::kCancel}) {
            QWidget* widget = dialog.Control(id);
            totalAndCancelInside = totalAndCancelInside && widget->isVisible() &&
                                   dialog.rect().contains(widget->geometry());
        }
        if (ScreenshotScreen() && English()) {
            Screenshot(dialog, "electrical-dialog.png");
        }
        dialog.EndDialog(DialogResult::Cancel);
    };
    class Watch : public QObject {
    public:
        explicit Watch(std::function<void(QtDialogHost&)> user) : user_(std::move(user)) {
            QApplication::instance()->installEventFilter(this);
        }
        ~Watch() override { QApplication::instance()->removeEventFilter(this); }
        bool eventFilter(QObject* object, QEvent* event) override {
            auto* dialog = dynamic_cast<QtDialogHost*>(object);
            if (event->type() == QEvent::Show && dialog != nullptr && !done_) {
                done_ = true;
                QTimer::singleShot(0, dialog, [this, dialog] { user_(*dialog); });
            }
            return false;
        }

    private:
        std::function<void(QtDialogHost&)> user_;
        bool done_ = false;
    } watch(watcher);

    ZELPELECDlg electrical(toolkit, 1, &channel);
    electrical.DoModal();
    ExpectFits(seen, "electrical dialog");
    EXPECT_TRUE(totalAndCancelInside);

    ConnectionSettings settings;
    settings.portConfig = 0;
    settings.stNum = 1;
    Watch again([&](QtDialogHost& dialog) {
        seen = Look(dialog, ctl::kOk);
        dialog.EndDialog(DialogResult::Cancel);
    });
    ZELRS485Dlg rs485(toolkit, settings, &channel);
    rs485.DoModal();
    ExpectFits(seen, "RS-485 dialog");
}

// A link that cannot open: the status line gives text 3 and the reason, whole or elided with
// all of it in the tooltip.
TEST_P(WindowFitTest, FailedOpenShowsItsReason) {
    const int refused = sim_->Port("modbus-tcp");
    sim_.reset();  // nothing listens there any more
    WriteSettings(refused);
    QtToolkit toolkit;
    CZELDlg window(toolkit);
    QString status;
    QString shown;
    std::vector<std::string> faults;
    QTimer::singleShot(0, [&] {
        QtDialogHost* dialog = toolkit.RunningDialogs().back();
        QTest::mouseClick(dialog->Control(ctl::kUpdateButton), Qt::LeftButton);
        auto* line = dynamic_cast<ElidingLabel*>(dialog->Control(ctl::kStatusText));
        status = line->text();
        shown = line->ShownLines().join(u' ');
        faults = Faults(*dialog);
        if (ScreenshotScreen() && English()) {
            Screenshot(*dialog, "failed-open.png");
        }
        dialog->EndDialog(DialogResult::Cancel);
    });
    window.DoModal();
    const std::u16string expected =
        WithReason(LoadText(3), u"127.0.0.1:" + QString::number(refused).toStdU16String() +
                                    u": connection refused");
    EXPECT_EQ(status.toStdU16String(), expected);
    EXPECT_EQ(Joined(faults), "");
    // Both ends show: what happened and why.
    EXPECT_TRUE(shown.startsWith(status.left(12))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("connection refused"))) << shown.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Languages, WindowFitTest, ::testing::Values("en", "es"),
                         [](const ::testing::TestParamInfo<const char*>& row) {
                             return std::string(row.param);
                         });

}  // namespace
