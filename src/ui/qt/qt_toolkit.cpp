#include "ui/qt/qt_toolkit.h"

#include <QCoreApplication>
#include <QFile>
#include <QImageReader>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QTimer>
#include <QTranslator>

#include "ui/logic/dialog_templates.h"
#include "ui/qt/qt_dialog_host.h"
#include "ui/qt/qt_icons.h"
#include "ui/qt/qt_style.h"
#include "ui/qt/qt_text.h"

QtToolkit::QtToolkit() : testLog_(qEnvironmentVariable("ZEL_AUTOTEST_MESSAGES")) {
    InitIconResources();
    UseQuickGroupBoxFrames();
}

QtToolkit::~QtToolkit() {
    if (translator_) {
        QCoreApplication::removeTranslator(translator_.get());
    }
}

DialogResult QtToolkit::RunModal(int templateId, DialogHandler& handler) {
    const DialogTemplate* dialogTemplate = FindDialogTemplate(templateId);
    if (dialogTemplate == nullptr) {
        return DialogResult::None;
    }
    QWidget* parent = running_.empty() ? nullptr : running_.back();
    QtDialogHost dialog(*this, *dialogTemplate, handler, parent);
    running_.push_back(&dialog);
    WriteTestLog(QStringLiteral("dialog: %1").arg(templateId));
    const DialogResult result = dialog.Run();
    running_.pop_back();
    return result;
}

QtDialogHost* QtToolkit::OpenModeless(int templateId, DialogHandler& handler, QtDialogHost& owner) {
    const DialogTemplate* dialogTemplate = FindDialogTemplate(templateId);
    if (dialogTemplate == nullptr) {
        return nullptr;
    }
    // A child of its owner: it stays above it, takes input while the owner runs modally, and
    // goes when the owner goes.
    auto* dialog = new QtDialogHost(*this, *dialogTemplate, handler, &owner);
    WriteTestLog(QStringLiteral("dialog: %1").arg(templateId));
    return dialog->ShowModeless() ? dialog : nullptr;
}

IconRef QtToolkit::LoadIconFile(const std::string& path) {
    if (path.empty()) {
        return {};
    }
    QImageReader reader(QFile::decodeName(QByteArray::fromStdString(path)));
    if (reader.read().isNull()) {
        return {};
    }
    return IconRef{0, path};
}

DialogResult QtToolkit::MessageBox(const std::u16string& text, MessageButtons buttons) {
    return ShowMessage(running_.empty() ? nullptr : running_.back(), text, buttons);
}

void QtToolkit::SetLanguage(const std::u16string& languageCode) {
    if (translator_) {
        QCoreApplication::removeTranslator(translator_.get());
        translator_.reset();
    }
    auto translator = std::make_unique<QTranslator>();
    if (translator->load(QStringLiteral("qtbase_") + ToQString(languageCode),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(translator.get());
        translator_ = std::move(translator);
    }
}

void QtToolkit::WatchReadable(int descriptor, std::function<void()> onReadable) {
    auto notifier = std::make_unique<QSocketNotifier>(descriptor, QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated,
                     [callback = std::move(onReadable)] { callback(); });
    watched_[descriptor] = std::move(notifier);
}

void QtToolkit::StopWatching(int descriptor) {
    watched_.erase(descriptor);
}

void QtToolkit::BringToFront() {
    if (running_.empty()) {
        return;
    }
    // From the main window inwards, so the innermost dialog ends on top with the keyboard.
    for (QtDialogHost* dialog : running_) {
        if (dialog->isMinimized()) {
            dialog->showNormal();
        }
        dialog->raise();
    }
    QtDialogHost* innermost = running_.back();
    innermost->activateWindow();
    if (!testLog_.isEmpty()) {
        // The window system carries activation out a little later: look for it a few times.
        auto* watch = new QTimer(innermost);
        auto looks = std::make_shared<int>(0);
        QObject::connect(watch, &QTimer::timeout, innermost, [this, innermost, watch, looks] {
            constexpr int kLooks = 100;
            if (innermost->isActiveWindow() && !innermost->isMinimized()) {
                WriteTestLog(QStringLiteral("front: %1").arg(innermost->TemplateId()));
                watch->deleteLater();
            } else if (++*looks >= kLooks) {
                watch->deleteLater();
            }
        });
        watch->start(10);
    }
}

DialogResult QtToolkit::ShowMessage(QWidget* parent, const std::u16string& text,
                                    MessageButtons buttons) {
    if (!testLog_.isEmpty()) {
        // One line per box: line breaks of the text are written as "\n".
        WriteTestLog(QStringLiteral("message: ") +
                     ToQString(text).replace(QLatin1Char('\n'), QStringLiteral("\\n")));
        return DialogResult::Ok;
    }
    const QMessageBox::StandardButtons offered =
        buttons == MessageButtons::OkCancel ? QMessageBox::Ok | QMessageBox::Cancel
                                            : QMessageBox::StandardButtons(QMessageBox::Ok);
    QMessageBox box(QMessageBox::Warning, QCoreApplication::applicationName(), ToQString(text),
                    offered, parent);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(buttons == MessageButtons::OkCancel ? QMessageBox::Cancel
                                                            : QMessageBox::Ok);
    return box.exec() == QMessageBox::Cancel ? DialogResult::Cancel : DialogResult::Ok;
}

void QtToolkit::WriteTestLog(const QString& line) {
    if (testLog_.isEmpty()) {
        return;
    }
    QFile log(testLog_);
    if (log.open(QIODevice::WriteOnly | QIODevice::Append)) {
        log.write((line + QLatin1Char('\n')).toUtf8());
    }
}
