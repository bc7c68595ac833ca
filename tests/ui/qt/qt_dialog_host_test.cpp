// The three dialogs on real Qt widgets (offscreen platform), driven by mouse clicks and key
// presses. Message boxes are answered OK through the toolkit's test log
// (ZEL_AUTOTEST_MESSAGES), which also records their texts.
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <iostream>
#include <memory>

#include <gtest/gtest.h>

#include "app/string_table.h"
#include "comm/connection_gmbtcp.h"
#include "config/settings.h"
#include "device/device_registers.h"
#include "layout/control_ids.h"
#include "support/link_peers.h"
#include "ui/layout_qt/qt_layout_device.h"
#include "ui/logic/about_dlg.h"
#include "ui/logic/dialogs_fixture.h"
#include "ui/logic/pelec_dlg.h"
#include "ui/logic/rs485_dlg.h"
#include "ui/qt/qt_dialog_host.h"
#include "ui/qt/qt_toolkit.h"

namespace {

namespace reg = device_registers;

QString ToQ(const std::u16string& text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

class QtDialogsTest : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        static int argc = 1;
        static char name[] = "dialogs_qt_test";
        static char* argv[] = {name, nullptr};
        if (QApplication::instance() == nullptr) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
            new QApplication(argc, argv);
            // As at start-up: the layouts' measures come from the desktop.
            InitLayoutMetricsFromDesktop();
        }
        log_ = QString::fromStdString((folder_ / "messages.log").string());
        qputenv("ZEL_AUTOTEST_MESSAGES", log_.toUtf8());
        toolkit_ = std::make_unique<QtToolkit>();
        LoadAnalyser(peer_, AnalyserImage{});
        channel_ = std::make_unique<XCConnectionGMBTCP>("127.0.0.1", peer_.Port());
    }
    void TearDown() override {
        watcher_.reset();
        toolkit_.reset();
        qunsetenv("ZEL_AUTOTEST_MESSAGES");
        DialogTest::TearDown();
    }

    // Runs `user` once the dialog of `templateId` is on screen and waiting for the user (its
    // opening read is over by then), then closes it with Cancel if `user` left it open, so a
    // failing check never leaves the test hanging.
    void AsUser(int templateId, std::function<void(QtDialogHost&)> user) {
        watcher_ = std::make_unique<ShowWatcher>(templateId, std::move(user));
        QApplication::instance()->installEventFilter(watcher_.get());
    }

    class ShowWatcher : public QObject {
    public:
        ShowWatcher(int templateId, std::function<void(QtDialogHost&)> user)
            : templateId_(templateId), user_(std::move(user)) {}
        bool eventFilter(QObject* object, QEvent* event) override {
            auto* dialog = dynamic_cast<QtDialogHost*>(object);
            if (event->type() == QEvent::Show && dialog != nullptr &&
                dialog->TemplateId() == templateId_) {
                QApplication::instance()->removeEventFilter(this);
                // Queued, so that the user acts from the dialog's own modal loop.
                QTimer::singleShot(0, dialog, [this, dialog] {
                    user_(*dialog);
                    if (dialog->isVisible()) {
                        dialog->EndDialog(DialogResult::Cancel);
                    }
                });
            }
            return false;
        }

    private:
        int templateId_;
        std::function<void(QtDialogHost&)> user_;
    };

    // Replaces an edit field's text the way a user does: select all, type.
    static void Retype(QtDialogHost& dialog, int id, const QString& text) {
        auto* edit = qobject_cast<QLineEdit*>(dialog.Control(id));
        ASSERT_NE(edit, nullptr);
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, text);
    }

    static void ClickButton(QtDialogHost& dialog, int id) {
        QWidget* button = dialog.Control(id);
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
    }

    static QString FieldText(QtDialogHost& dialog, int id) {
        auto* edit = qobject_cast<QLineEdit*>(dialog.Control(id));
        return edit != nullptr ? edit->text() : QString();
    }

    QStringList Log() const {
        QFile file(log_);
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }
    static QString Message(unsigned text) {
        return QStringLiteral("message: ") + ToQ(LoadText(text));
    }
    // True when a logged message is text `text`, alone or followed by its details.
    bool Logged(unsigned text) const {
        const QString head = Message(text);
        for (const QString& line : Log()) {
            if (line == head || line.startsWith(head + QStringLiteral("\\n")) ||
                line.startsWith(head + QStringLiteral(" "))) {
                return true;
            }
        }
        return false;
    }

    QString log_;
    std::unique_ptr<ShowWatcher> watcher_;
    std::unique_ptr<QtToolkit> toolkit_;
    RecordingModbusPeer peer_;
    std::unique_ptr<XCConnection> channel_;
};

TEST_F(QtDialogsTest, Rs485MovesTheDeviceByClicksAndTyping) {
    ConnectionSettings settings;
    settings.portConfig = 3;
    settings.stNum = 7;
    AsUser(dialog_template::kRs485, [](QtDialogHost& dialog) {
        EXPECT_EQ(FieldText(dialog, ctl::kDlgStationNumber), QStringLiteral("7"));
        auto* list = qobject_cast<QComboBox*>(dialog.Control(ctl::kDlgPortConfig));
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->currentIndex(), 3);
        list->setFocus();
        QTest::keyClick(list, Qt::Key_Down);                            // 3 -> 4: "9600, 8, N, 1"
        Retype(dialog, ctl::kDlgStationNumber, QStringLiteral("x12"));  // the letter is refused
        EXPECT_EQ(FieldText(dialog, ctl::kDlgStationNumber), QStringLiteral("12"));
        ClickButton(dialog, ctl::kOk);
    });
    ZELRS485Dlg dialog(*toolkit_, settings, channel_.get());
    EXPECT_EQ(dialog.DoModal(), DialogResult::Ok);
    EXPECT_EQ(settings.stNum, 12);
    EXPECT_EQ(settings.portConfig, 4);
    const auto writes = peer_.Writes();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].unit, 7);
    EXPECT_EQ(writes[0].values, (std::vector<std::uint16_t>{12, 4}));
    EXPECT_TRUE(Logged(19));
}

TEST_F(QtDialogsTest, Rs485RefusesStation256AndCancelWritesNothing) {
    ConnectionSettings settings;
    settings.portConfig = 3;
    settings.stNum = 7;
    AsUser(dialog_template::kRs485, [](QtDialogHost& dialog) {
        Retype(dialog, ctl::kDlgStationNumber, QStringLiteral("256"));
        ClickButton(dialog, ctl::kOk);
        EXPECT_TRUE(dialog.isVisible());
        ClickButton(dialog, ctl::kCancel);
        EXPECT_FALSE(dialog.isVisible());
    });
    ZELRS485Dlg dialog(*toolkit_, settings, channel_.get());
    EXPECT_EQ(dialog.DoModal(), DialogResult::Cancel);
    EXPECT_EQ(settings.stNum, 7);
    EXPECT_TRUE(peer_.Writes().empty());
    EXPECT_TRUE(Log().contains(Message(26)));
}

TEST_F(QtDialogsTest, ElectricalWritesTheTypedThresholdInDeviceUnits) {
    AsUser(dialog_template::kElectrical, [](QtDialogHost& dialog) {
        EXPECT_EQ(FieldText(dialog, ctl::kDlgThresholdL1), QStringLiteral("12.3"));
        EXPECT_FALSE(dialog.Control(ctl::kDlgRatioTotal)->isVisible());
        auto* total = qobject_cast<QComboBox*>(dialog.Control(ctl::kDlgMeasureTotal));
        ASSERT_NE(total, nullptr);
        EXPECT_EQ(total->count(), 13);
        Retype(dialog, ctl::kDlgThresholdL2, QStringLiteral("15"));
        ClickButton(dialog, ctl::kOk);
    });
    ZELPELECDlg dialog(*toolkit_, 7, channel_.get());
    EXPECT_EQ(dialog.DoModal(), DialogResult::Ok);
    EXPECT_EQ(peer_.Register32(reg::kThresholdBase[1] + reg::kThresholdHighOffset), 150u);
    // L1 was left as shown: its tenths go back unchanged.
    EXPECT_EQ(peer_.Register32(reg::kThresholdBase[0] + reg::kThresholdHighOffset), 123u);
    EXPECT_TRUE(Logged(19));
}

TEST_F(QtDialogsTest, ElectricalTakesADecimalTypedIntoATenthsField) {
    bool typed = false;
    AsUser(dialog_template::kElectrical, [&](QtDialogHost& dialog) {
        Retype(dialog, ctl::kDlgThresholdL1, QStringLiteral("12.4"));
        typed = FieldText(dialog, ctl::kDlgThresholdL1) == QStringLiteral("12.4");
        if (typed) {
            ClickButton(dialog, ctl::kOk);
        }
    });
    ZELPELECDlg dialog(*toolkit_, 7, channel_.get());
    const DialogResult result = dialog.DoModal();
    ASSERT_TRUE(typed) << "the threshold field refused a decimal point";
    EXPECT_EQ(result, DialogResult::Ok);
    EXPECT_EQ(peer_.Register32(reg::kThresholdBase[0] + reg::kThresholdHighOffset), 124u);
}

TEST_F(QtDialogsTest, AboutShowsTheProductAndClosesWithItsButton) {
    WriteSettings("ZEL Software", "missing.ico");
    bool closed = false;
    AsUser(dialog_template::kAbout, [&](QtDialogHost& dialog) {
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Acerca de ZEL Software"));
        auto* line = qobject_cast<QLabel*>(dialog.Control(ctl::kAboutProductLine));
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->text(), QString::fromUtf8("ZEL Software, versión 1.1"));
        ClickButton(dialog, ctl::kOk);
        closed = !dialog.isVisible();
    });
    CAboutDlg about(*toolkit_);
    about.DoModal();
    EXPECT_TRUE(closed);
}

// ---- A device operation that the user cancels.

// Runs `user` once the dialog of `templateId` shows, from its own event loop, and leaves the
// dialog to `user` to end; a dialog still open 20 s later is ended as cancelled.
class OnShown : public QObject {
public:
    OnShown(int templateId, std::function<void(QtDialogHost&)> user)
        : templateId_(templateId), user_(std::move(user)) {
        QApplication::instance()->installEventFilter(this);
    }
    ~OnShown() override { QApplication::instance()->removeEventFilter(this); }
    bool eventFilter(QObject* object, QEvent* event) override {
        auto* dialog = dynamic_cast<QtDialogHost*>(object);
        if (event->type() == QEvent::Show && dialog != nullptr &&
            dialog->TemplateId() == templateId_ && !done_) {
            done_ = true;
            QTimer::singleShot(0, dialog, [this, dialog] { user_(*dialog); });
            QTimer::singleShot(20000, dialog,
                               [dialog] { dialog->EndDialog(DialogResult::Cancel); });
        }
        return false;
    }

private:
    int templateId_;
    std::function<void(QtDialogHost&)> user_;
    bool done_ = false;
};

// Calls `idle` with the milliseconds from now until the dialog has finished with the operation
// it runs: its handler has returned to the event loop, which is when this timer next fires.
void WhenIdle(QtDialogHost& dialog, std::function<void(double)> idle) {
    auto* watch = new QTimer(&dialog);
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    QObject::connect(watch, &QTimer::timeout, &dialog, [&dialog, watch, clock, idle] {
        if (!dialog.IsBlocking()) {
            watch->stop();
            watch->deleteLater();
            idle(static_cast<double>(clock->nsecsElapsed()) / 1e6);
        }
    });
    watch->start(0);
}

struct CancelCase {
    const char* name;
    Link link;
};

void PrintTo(const CancelCase& c, std::ostream* os) {
    *os << c.name;
}

class QtCancelTest : public QtDialogsTest, public testing::WithParamInterface<CancelCase> {};

// The electrical dialog reads a device that stays silent on each link. The dialog shows with
// its progress line once half a second has passed; a click on Cancel ends the wait at once,
// and the dialog, open and idle, says the read was cancelled.
TEST_P(QtCancelTest, ClickOnCancelEndsTheReadAtOnce) {
    std::unique_ptr<LinkPeer> device = MakePeer(GetParam().link);
    std::unique_ptr<XCConnection> channel = device->MakeChannel();
    QElapsedTimer sinceOpening;
    qint64 shownAfterMs = -1;
    bool lineShown = false;
    QString lineText;
    double idleMs = -1;
    std::u16string status;
    bool openAfter = false;
    OnShown watch(dialog_template::kElectrical, [&](QtDialogHost& dialog) {
        shownAfterMs = sinceOpening.elapsed();
        lineShown = dialog.Control(ctl::kProgressPanel)->isVisible();
        lineText = qobject_cast<QLabel*>(dialog.Control(ctl::kProgressText))->text();
        QTest::mouseClick(dialog.Control(ctl::kProgressCancel), Qt::LeftButton);
        WhenIdle(dialog, [&](double ms) {
            idleMs = ms;
            status = dialog.GetText(ctl::kStatusText);
            openAfter = dialog.isVisible();
            dialog.EndDialog(DialogResult::Cancel);
        });
    });
    sinceOpening.start();
    ZELPELECDlg dialog(*toolkit_, 7, channel.get());
    dialog.DoModal();

    EXPECT_GE(shownAfterMs, kProgressDelayMs - 50);
    EXPECT_TRUE(lineShown);
    EXPECT_TRUE(lineText.startsWith(QStringLiteral("Waiting for the device: 0.")))
        << lineText.toStdString();
    EXPECT_EQ(status, LoadText(100));
    EXPECT_TRUE(openAfter);
    EXPECT_GE(idleMs, 0.0);
    EXPECT_LT(idleMs, 100.0) << "from the click on Cancel to the dialog idle";
    std::cout << "cancel to idle, " << GetParam().name << ": " << idleMs << " ms\n";
    RecordProperty("cancel_to_idle_ms", std::to_string(idleMs));
}

INSTANTIATE_TEST_SUITE_P(
    Links, QtCancelTest,
    testing::Values(CancelCase{"Serial", Link::Serial}, CancelCase{"RtuOverTcp", Link::Tcp},
                    CancelCase{"RtuOverUdp", Link::Udp}, CancelCase{"ModbusTcp", Link::ModbusTcp}),
    [](const testing::TestParamInfo<CancelCase>& row) { return std::string(row.param.name); });

// Escape cancels the read and not the dialog; what the user clicked and typed meanwhile is
// gone; once the read is over, Escape closes the dialog as ever.
TEST_F(QtDialogsTest, EscapeCancelsTheOpeningReadAndInputMeanwhileIsDropped) {
    peer_.AnswerOnlyWrites(0);
    QString ratioAfter;
    bool openAfterEscape = false;
    bool closedBySecondEscape = false;
    OnShown watch(dialog_template::kElectrical, [&](QtDialogHost& dialog) {
        auto* ratio = qobject_cast<QLineEdit*>(dialog.Control(ctl::kDlgRatioL1));
        QTest::keyClicks(ratio, QStringLiteral("123"));
        QTest::mouseClick(dialog.Control(ctl::kOk), Qt::LeftButton);
        QTest::keyClick(&dialog, Qt::Key_Escape);
        WhenIdle(dialog, [&, ratio](double) {
            ratioAfter = ratio->text();
            openAfterEscape = dialog.isVisible();
            QTest::keyClick(&dialog, Qt::Key_Escape);
            closedBySecondEscape = !dialog.isVisible();
        });
    });
    ZELPELECDlg dialog(*toolkit_, 7, channel_.get());
    EXPECT_EQ(dialog.DoModal(), DialogResult::Cancel);
    EXPECT_EQ(ratioAfter, QString());
    EXPECT_TRUE(openAfterEscape);
    EXPECT_TRUE(closedBySecondEscape);
    // Nothing but the read reached the device, and no message was shown.
    EXPECT_TRUE(peer_.Writes().empty());
    EXPECT_TRUE(Log().filter(QStringLiteral("message:")).isEmpty())
        << Log().join(u'|').toStdString();
}

// A whole-units threshold refuses a decimal point at the keyboard; a ratio left empty is
// refused with text 36 and the keyboard goes to it.
TEST_F(QtDialogsTest, FieldsRefuseAtTheKeyboardAndPointAtTheRefusedEntry) {
    QString typedIntoWhole;
    QWidget* focusAfterRefusal = nullptr;
    QWidget* emptiedRatio = nullptr;
    AsUser(dialog_template::kElectrical, [&](QtDialogHost& dialog) {
        Retype(dialog, ctl::kDlgThresholdL3, QStringLiteral("12.5"));  // L3 watches current
        typedIntoWhole = FieldText(dialog, ctl::kDlgThresholdL3);
        emptiedRatio = dialog.Control(ctl::kDlgRatioL2);
        Retype(dialog, ctl::kDlgRatioL2, QString());
        ClickButton(dialog, ctl::kOk);
        focusAfterRefusal = dialog.focusWidget();
    });
    ZELPELECDlg dialog(*toolkit_, 7, channel_.get());
    dialog.DoModal();
    EXPECT_EQ(typedIntoWhole, QStringLiteral("125"));
    EXPECT_TRUE(Logged(36));
    EXPECT_EQ(focusAfterRefusal, emptiedRatio);
}

}  // namespace
