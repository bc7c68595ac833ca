// A user answering a Qt file dialog from the keyboard, shared by the Qt tests.
#pragma once

#include <QAbstractItemView>
#include <QCompleter>
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>

// Types `path` into the name field of `dialog` and presses Enter; presses Escape for an empty
// path. Typing may open the name completer's list, which would take the Enter for itself: it is
// closed first. A dialog still open afterwards (the file system model loading late) can be
// answered again the same way.
inline void AnswerFileDialogAsUser(QFileDialog& dialog, const QString& path) {
    auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (name == nullptr) {
        return;
    }
    if (path.isEmpty()) {
        QTest::keyClick(name, Qt::Key_Escape);
        return;
    }
    name->setFocus();
    if (name->text() != path) {
        name->clear();
        QTest::keyClicks(name, path);
    }
    if (QCompleter* completer = name->completer();
        completer != nullptr && completer->popup() != nullptr && completer->popup()->isVisible()) {
        completer->popup()->hide();
    }
    QTest::keyClick(name, Qt::Key_Return);
}
