// A dialog of the Qt toolkit: a QDialog whose child widgets are built from a dialog template
// and addressed by control id. User actions reach the window logic as the template's events;
// the dialog never closes on its own, it routes Enter, Escape and the close box to the logic
// and ends only through EndDialog. It opens no larger than the screen's available area, and a
// resizable one is kept from getting smaller than its layout's minimum.
#pragma once

#include <QDialog>
#include <QIcon>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ui/layout_qt/qt_layout_window.h"
#include "ui/logic/dialog_host.h"
#include "ui/logic/dialog_templates.h"

class ElidingLabel;
class QFrame;
class QPushButton;
class QTimer;
class QtToolkit;

class QtDialogHost : public QDialog, public DialogHost {
public:
    // Builds the widgets of `dialogTemplate` at the size the template gives, converted with the
    // base units of the dialog font (the template's point size in the desktop's font).
    QtDialogHost(QtToolkit& toolkit, const DialogTemplate& dialogTemplate, DialogHandler& handler,
                 QWidget* parent);
    ~QtDialogHost() override;

    // Calls OnInitDialog, then runs the dialog modally unless the logic ended it already. The
    // modeless dialogs it opened end with its run.
    DialogResult Run();
    // For a dialog created with new and a parent (OpenModeless): calls OnInitDialog and shows
    // the dialog without waiting. False when the logic ended it during OnInitDialog (it then
    // deletes itself).
    bool ShowModeless();

    int TemplateId() const { return template_.id; }
    // The widget of control `id`; nullptr when the template has none. The progress line's
    // controls (ctl::kProgressPanel, kProgressText, kProgressCancel) are found here too.
    QWidget* Control(int id) const;
    // True while RunBlocking runs an operation.
    bool IsBlocking() const { return blocking_; }
    // Base units of the dialog font in pixels (average character width, line height).
    int BaseUnitX() const { return baseX_; }
    int BaseUnitY() const { return baseY_; }

    // ---- LayoutWindow.
    bool HasControl(int id) const override;
    void MoveControl(int id, int x, int y, int width, int height, bool repaint) override;
    LayoutRect ClientRect() const override;
    LayoutRect ControlRect(int id) const override;
    void SetDropDownReach(int id, int pixelsBelow) override;
    void InvalidateAll() override;
    int EdgeHeight() const override;
    LayoutSize ControlMinimumSize(int id) const override;
    // Never more than the screen's available area.
    void SetMinimumClientSize(const LayoutSize& size) override;
    void SetProgressArea(const LayoutRect& area) override;

    // ---- DialogHost.
    void SetText(int id, const std::u16string& text) override;
    std::u16string GetText(int id) const override;
    void SetTitle(const std::u16string& title) override;
    std::u16string GetTitle() const override;
    void Enable(int id, bool enabled) override;
    bool IsEnabled(int id) const override;
    void Show(int id, bool visible) override;
    bool IsVisible(int id) const override;
    void SetFocus(int id) override;
    void SetToolTip(int id, const std::u16string& text) override;
    void SetEditKind(int id, ControlKind kind) override;
    void ClearItems(int id) override;
    int AddItem(int id, const std::u16string& text, std::intptr_t data) override;
    int ItemCount(int id) const override;
    std::u16string ItemText(int id, int index) const override;
    std::intptr_t ItemData(int id, int index) const override;
    void SetSelection(int id, int index) override;
    int Selection(int id) const override;
    void SetItemDecoration(int id, int index, const std::u16string& tooltip, bool bold) override;
    void SetWindowIcon(const IconRef& icon) override;
    void SetControlIcon(int id, const IconRef& icon) override;
    void SetButtonIcon(int id, const IconRef& icon) override;
    using DialogHost::AddSystemMenuEntry;
    void AddSystemMenuEntry(const std::u16string& text, int command, const std::u16string& shortcut,
                            bool startsGroup) override;
    void SetListColumns(int id, const std::vector<std::u16string>& headings) override;
    int AddListRow(int id, const std::vector<std::u16string>& cells, std::intptr_t data) override;
    std::vector<std::u16string> ListRow(int id, int index) const override;
    void RemoveItems(int id, int first, int count) override;
    void SetProgress(int id, int value, int maximum) override;
    void SetCheck(int id, bool checked) override;
    bool IsChecked(int id) const override;
    std::string AskOpenFileName(const std::u16string& title, const std::u16string& filter) override;
    std::string AskSaveFileName(const std::u16string& title, const std::u16string& filter,
                                const std::string& suggestedName) override;
    void CopyToClipboard(const std::u16string& text) override;
    DialogHost* OpenModeless(int templateId, DialogHandler& handler) override;
    void BringToFront() override;
    void PostToWindow(std::function<void()> task) override;
    DialogResult MessageBox(const std::u16string& text, MessageButtons buttons) override;
    void EndDialog(DialogResult result) override;
    void StartTimer(int timerId, int periodMs) override;
    void StopTimer(int timerId) override;
    bool IsTimerRunning(int timerId) const override;
    using DialogHost::RunBlocking;
    void RunBlocking(const std::function<void()>& operation,
                     const BlockingOptions& options) override;

    // ---- QDialog: every way Qt would close the dialog goes to the logic instead.
    void done(int result) override;
    void accept() override;
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    struct ControlEntry {
        const ControlTemplate* tmpl;
        QWidget* widget;
    };

    void CreateControls();
    void CreateProgressLine();
    // Shows the progress line over the progress area (and the dialog itself, when its opening
    // read keeps it from being shown yet), and lays it out again after a resize.
    void ShowProgressLine();
    void PlaceProgressLine();
    // The screen the dialog opens on: its parent's, else the primary one.
    const QScreen* TargetScreen() const;
    // Shrinks and moves the dialog, frame included, into the screen's available area.
    void FitIntoScreen();
    void ConnectUserEvents(const ControlEntry& entry);
    // Names fields for screen readers: the label right before a field becomes its buddy; the
    // further fields of a row take the row label and their column heading.
    void UpdateAccessibleNames();
    const ControlEntry* Find(int id) const;
    // Ends the modeless dialogs this one opened that are still open.
    void EndModelessChildren();
    // Asks for a file with a QFileDialog in `mode` (QFileDialog::AcceptMode).
    std::string AskFileName(bool save, const std::u16string& title, const std::u16string& filter,
                            const std::string& suggestedName);
    // True when the logic may receive an event now: initialised, running, not blocked.
    bool EventsOpen() const;
    // Every DialogHost operation starts here: one called from any thread but the window's
    // (from the operation of RunBlocking, which must leave the dialog alone) ends the program
    // with a message naming `operation`.
    void AssertOnWindowThread(const char* operation) const;

    QtToolkit& toolkit_;
    const DialogTemplate& template_;
    DialogHandler& handler_;
    std::map<int, ControlEntry> controls_;
    QtLayoutWindow layout_;  // the layout engine's view of the widgets above
    // The progress line: its own view for the layout engine, its widgets, where it goes, and
    // the client size that place was worked out for.
    QtLayoutWindow progressLayout_;
    QFrame* progressPanel_ = nullptr;
    ElidingLabel* progressText_ = nullptr;
    QPushButton* progressCancel_ = nullptr;
    LayoutRect progressArea_;
    QSize progressAreaClient_;
    std::map<int, QTimer*> timers_;
    std::u16string title_;
    int baseX_ = 1;
    int baseY_ = 1;
    bool initialised_ = false;
    bool ended_ = false;
    bool blocking_ = false;
    bool sizePending_ = false;
    bool modeless_ = false;
    bool fittedOnce_ = false;
    bool iconSet_ = false;
    DialogResult result_ = DialogResult::None;
};
