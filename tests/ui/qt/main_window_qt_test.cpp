// The real main window on Qt Widgets (offscreen platform), driven by clicks and key presses:
// against zel-sim on Modbus TCP a click on Update fills the display and shows the connected
// icon; against a device that stays silent, what the user does during the wait is dropped and
// Cancel ends it; Enter in a field reads the device.
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "app/string_table.h"
#include "layout/control_ids.h"
#include "support/sim_process.h"
#include "support/temp_folder.h"
#include "ui/layout_qt/qt_layout_device.h"
#include "ui/logic/dialogs_fixture.h"
#include "ui/logic/main_window.h"
#include "ui/qt/qt_dialog_host.h"
#include "ui/qt/qt_icons.h"
#include "ui/qt/qt_toolkit.h"

namespace {

QApplication& Application() {
    static int argc = 1;
    static char name[] = "main_window_qt_test";
    static char* argv[] = {name, nullptr};
    static QApplication* application = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        auto* created = new QApplication(argc, argv);
        // As at start-up: the layout's measures come from the desktop before any window.
        InitLayoutMetricsFromDesktop();
        return created;
    }();
    return *application;
}

// What the icon control paints, on a transparent background.
QImage PaintedIcon(QWidget* widget) {
    QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Icon resource `id` painted the way an icon control paints it: centred, as large as fits.
QImage ExpectedIcon(int id, QSize size) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    const int side = std::min(size.width(), size.height());
    QIcon(IconResourcePath(id))
        .paint(&painter, QRect((size.width() - side) / 2, (size.height() - side) / 2, side, side));
    return image;
}

class MainWindowQtTest : public ::testing::Test {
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

    void TearDown() override { folder.reset(); }

    std::string scratch;
    std::optional<ScratchWorkingFolder> folder;
};

TEST_F(MainWindowQtTest, UpdateFillsTheDisplayFromTheDevice) {
    SimProcess sim({"--model", "three", "--modbus-tcp", "0"}, 1);
    ASSERT_TRUE(sim.Started());
    // "modbus-tcp 127.0.0.1:PORT"
    const std::string& announced = sim.Announcements().front();
    const std::string port = announced.substr(announced.rfind(':') + 1);
    std::ofstream("default.xcfg") << "<config><comType>3</comType><stNum>1</stNum>"
                                     "<ipAddress>127.0.0.1</ipAddress><ipSocket>"
                                  << port << "</ipSocket></config>";

    QtToolkit toolkit;
    CZELDlg window(toolkit);
    struct Seen {
        std::u16string model, hardware, software, ratio, threshold, delayTotal, status;
        bool rs485Enabled = false;
        bool iconBefore = false;
        bool iconAfter = false;
        bool iconsDiffer = false;
    } seen;
    QTimer::singleShot(0, [&] {
        QtDialogHost* dialog = toolkit.RunningDialogs().back();
        QWidget* stateIcon = dialog->Control(ctl::kStatusIcon);
        seen.iconBefore =
            PaintedIcon(stateIcon) == ExpectedIcon(icon::kNotConnected, stateIcon->size());
        auto* update = qobject_cast<QPushButton*>(dialog->Control(ctl::kUpdateButton));
        if (update != nullptr) {
            QTest::mouseClick(update, Qt::LeftButton);
        }
        seen.model = dialog->GetText(ctl::kModel);
        seen.hardware = dialog->GetText(ctl::kHardwareVersion);
        seen.software = dialog->GetText(ctl::kSoftwareVersion);
        seen.ratio = dialog->GetText(ctl::kRatioL2);
        seen.threshold = dialog->GetText(ctl::kThresholdL1);
        seen.delayTotal = dialog->GetText(ctl::kDelayTotal);
        seen.status = dialog->GetText(ctl::kStatusText);
        seen.rs485Enabled = dialog->IsEnabled(ctl::kRs485Button);
        seen.iconAfter =
            PaintedIcon(stateIcon) == ExpectedIcon(icon::kConnected, stateIcon->size());
        // Identical images would make both icon checks pass whatever the window showed.
        seen.iconsDiffer = ExpectedIcon(icon::kConnected, stateIcon->size()) !=
                           ExpectedIcon(icon::kNotConnected, stateIcon->size());
        // The README's picture of the window after a read is taken here on request.
        if (const char* screenshot = std::getenv("ZEL_SCREENSHOT"); screenshot != nullptr) {
            dialog->grab().save(QString::fromLocal8Bit(screenshot));
        }
        dialog->EndDialog(DialogResult::Cancel);
    });
    window.DoModal();

    ASSERT_TRUE(seen.iconsDiffer);
    EXPECT_TRUE(seen.iconBefore);
    EXPECT_EQ(seen.model, u"ZEL Three");
    EXPECT_EQ(seen.hardware, u"1.2");
    EXPECT_EQ(seen.software, u"10.5");
    EXPECT_EQ(seen.ratio, u"100");
    EXPECT_EQ(seen.threshold, u"230.5");
    EXPECT_EQ(seen.delayTotal, u"30");
    EXPECT_EQ(seen.status, u"");
    EXPECT_TRUE(seen.rs485Enabled);
    EXPECT_TRUE(seen.iconAfter);
}

// Writes default.xcfg for Modbus TCP to 127.0.0.1:`port`, station 7.
void WriteModbusTcpSettings(int port) {
    std::ofstream("default.xcfg") << "<config><comType>3</comType><stNum>7</stNum>"
                                     "<ipAddress>127.0.0.1</ipAddress><ipSocket>"
                                  << port << "</ipSocket></config>";
}

// A device that stays silent holds a Modbus TCP read for 31 s. Meanwhile the user clicks Update
// again, types into the address field, presses Enter there and F1: all of it is dropped, none
// of it is replayed afterwards. After half a second the progress line covers the editing
// buttons; a click on its Cancel ends the wait at once.
TEST_F(MainWindowQtTest, InputDuringASilentReadIsDroppedAndCancelEndsIt) {
    RecordingModbusPeer silent;
    LoadAnalyser(silent, AnalyserImage{});
    silent.AnswerOnlyWrites(0);
    WriteModbusTcpSettings(silent.Port());
    const QString log = QString::fromStdString(scratch + "/messages.log");
    qputenv("ZEL_AUTOTEST_MESSAGES", log.toUtf8());

    QtToolkit toolkit;
    CZELDlg window(toolkit);
    bool lineHiddenEarly = false;
    bool lineShown = false;
    bool lineOverButtons = false;
    QString lineText;
    double idleMs = -1;
    std::u16string status;
    QString address;
    QTimer::singleShot(0, [&] {
        QtDialogHost* dialog = toolkit.RunningDialogs().back();
        auto* update = dialog->Control(ctl::kUpdateButton);
        auto* addressField = qobject_cast<QLineEdit*>(dialog->Control(ctl::kAddress));
        QWidget* panel = dialog->Control(ctl::kProgressPanel);
        QTimer::singleShot(200, dialog, [&, update, addressField, panel] {
            lineHiddenEarly = !panel->isVisible();
            QTest::mouseClick(update, Qt::LeftButton);
            QTest::mouseClick(update, Qt::LeftButton);
            addressField->setFocus();
            QTest::keyClicks(addressField, QStringLiteral("9"));
            QTest::keyClick(addressField, Qt::Key_Return);
            QTest::keyClick(addressField, Qt::Key_F1);
        });
        QTimer::singleShot(800, dialog, [&, dialog, panel] {
            lineShown = panel->isVisible();
            lineText = qobject_cast<QLabel*>(dialog->Control(ctl::kProgressText))->text();
            lineOverButtons = panel->geometry().contains(
                dialog->Control(ctl::kElectricalButton)->geometry().center());
            QElapsedTimer clock;
            clock.start();
            QTest::mouseClick(dialog->Control(ctl::kProgressCancel), Qt::LeftButton);
            auto* watch = new QTimer(dialog);
            QObject::connect(watch, &QTimer::timeout, dialog, [&, dialog, watch, clock] {
                if (dialog->IsBlocking()) {
                    return;
                }
                watch->stop();
                idleMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
                status = dialog->GetText(ctl::kStatusText);
                address = qobject_cast<QLineEdit*>(dialog->Control(ctl::kAddress))->text();
                // Whatever was held back would arrive now.
                QTest::qWait(100);
                dialog->EndDialog(DialogResult::Cancel);
            });
            watch->start(0);
        });
        QTest::mouseClick(update, Qt::LeftButton);
    });
    window.DoModal();
    qunsetenv("ZEL_AUTOTEST_MESSAGES");

    EXPECT_TRUE(lineHiddenEarly);
    EXPECT_TRUE(lineShown);
    EXPECT_TRUE(lineOverButtons);
    EXPECT_TRUE(lineText.endsWith(QStringLiteral("of at most 289 s"))) << lineText.toStdString();
    EXPECT_GE(idleMs, 0.0);
    EXPECT_LT(idleMs, 100.0);
    EXPECT_EQ(status, LoadText(100));
    EXPECT_EQ(address, QStringLiteral("127.0.0.1"));
    // One read request, from the one click that counted; no About box, no second read.
    EXPECT_EQ(silent.Requests().size(), 1u);
    QFile file(log);
    EXPECT_FALSE(file.open(QIODevice::ReadOnly) &&
                 file.readAll().contains(QByteArrayLiteral("dialog: 100")));
}

// Enter in a field reads the device with what was typed, and the window stays open.
TEST_F(MainWindowQtTest, EnterInAFieldRunsUpdate) {
    RecordingModbusPeer device;
    LoadAnalyser(device, AnalyserImage{});
    WriteModbusTcpSettings(device.Port() + 1);  // a port nobody listens on, corrected below
    QtToolkit toolkit;
    CZELDlg window(toolkit);
    bool open = false;
    std::u16string model;
    QString tip485;
    QString tipElectrical;
    QTimer::singleShot(0, [&] {
        QtDialogHost* dialog = toolkit.RunningDialogs().back();
        auto* socket = qobject_cast<QLineEdit*>(dialog->Control(ctl::kSocket));
        socket->setFocus();
        socket->selectAll();
        QTest::keyClicks(socket, QString::number(device.Port()));
        QTest::keyClick(socket, Qt::Key_Return);
        open = dialog->isVisible();
        model = dialog->GetText(ctl::kModel);
        tip485 = dialog->Control(ctl::kRs485Button)->toolTip();
        tipElectrical = dialog->Control(ctl::kElectricalButton)->toolTip();
        dialog->EndDialog(DialogResult::Cancel);
    });
    window.DoModal();
    EXPECT_TRUE(open);
    EXPECT_EQ(model, u"ZEL Three");
    EXPECT_EQ(tip485.toStdU16String(), LoadText(20));
    EXPECT_EQ(tipElectrical.toStdU16String(), LoadText(21));
}

}  // namespace
