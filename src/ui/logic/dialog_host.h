// The small dialog framework the windows are written against. The window logic (main window,
// parameter dialogs, About box) never includes Qt: it talks to a DialogHost, the running dialog,
// and to a Toolkit, which creates dialogs from their templates and runs them modally. One
// implementation drives Qt Widgets; a headless one serves the tests and records what happens.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "layout/layout_window.h"
#include "platform/cancel_signal.h"
#include "ui/logic/dialog_templates.h"

// Results of a modal run and of message boxes.
enum class DialogResult : int {
    None = 0,
    Ok = 1,
    Cancel = 2,
};

enum class MessageButtons {
    Ok,        // the OK button alone
    OkCancel,  // OK and Cancel, for the question before a write
};

// An image for a window, an icon control or a button: a program resource (128 to 134) or an
// icon file that a Toolkit has already found loadable.
struct IconRef {
    int resource = 0;  // 0 when the icon comes from `file`
    std::string file;  // empty when the icon is a resource

    static IconRef Resource(int id) { return IconRef{id, {}}; }
    bool IsValid() const { return resource != 0 || !file.empty(); }
};

// Icon resources of the program.
namespace icon {
inline constexpr int kApplication = 128;
inline constexpr int kEditRs485 = 129;
inline constexpr int kEditElectrical = 130;
inline constexpr int kOk = 131;
inline constexpr int kCancel = 132;
inline constexpr int kNotConnected = 133;
inline constexpr int kConnected = 134;
}  // namespace icon

class DialogHandler;
// How the user follows and ends a device operation that RunBlocking runs.
struct BlockingOptions {
    // Triggered when the user cancels: the progress line's Cancel button, or Escape in any
    // window. The operation's waits must watch it (XCConnection::SetCancelSignal) so that the
    // operation ends at once. Null: nothing to cancel, and the progress line has no button.
    const platform::CancelSignal* cancel = nullptr;
    // The progress line's text after `elapsedMs` of the operation ("Waiting for the device:
    // 2.5 s of at most 16.1 s"), asked again as the time passes, on the window's thread. Null
    // for no text.
    std::function<std::u16string(int elapsedMs)> progressText;
    // The caption of the Cancel button.
    std::u16string cancelCaption;
};

// An operation that has not ended this long after its start shows its progress line.
inline constexpr int kProgressDelayMs = 500;

// One running dialog, its controls addressed by the control ids of its template.
// Operations on an id the dialog lacks do nothing and read as empty / -1 / false.
class DialogHost : public LayoutWindow {
public:
    // Texts. Writing the text of an edit field raises OnTextChanged, as a user's edit does.
    virtual void SetText(int id, const std::u16string& text) = 0;
    virtual std::u16string GetText(int id) const = 0;
    virtual void SetTitle(const std::u16string& title) = 0;
    virtual std::u16string GetTitle() const = 0;

    virtual void Enable(int id, bool enabled) = 0;
    virtual bool IsEnabled(int id) const = 0;
    virtual void Show(int id, bool visible) = 0;
    virtual bool IsVisible(int id) const = 0;
    virtual void SetFocus(int id) = 0;
    // The text shown when the pointer rests on a control (empty for none); screen readers
    // read it as the control's description.
    virtual void SetToolTip(int id, const std::u16string& text) = 0;
    // Changes what a user can type into an edit field: ControlKind::Edit (anything),
    // DigitsEdit or DecimalEdit (EditPattern). The text already in the field stays. Other
    // controls and other kinds: nothing.
    virtual void SetEditKind(int id, ControlKind kind) = 0;

    // Drop-down lists. Items keep insertion order (lists are never sorted). A selection made
    // here raises no event; only the user's choice raises OnSelectionChanged.
    virtual void ClearItems(int id) = 0;
    // Returns the new item's index.
    virtual int AddItem(int id, const std::u16string& text, std::intptr_t data) = 0;
    virtual int ItemCount(int id) const = 0;
    virtual std::u16string ItemText(int id, int index) const = 0;
    // -1 for an index outside the list.
    virtual std::intptr_t ItemData(int id, int index) const = 0;
    // -1 selects nothing; an index outside the list selects nothing too.
    virtual void SetSelection(int id, int index) = 0;
    // The selected index, -1 when nothing is selected.
    virtual int Selection(int id) const = 0;
    // Decorates one list item: a tooltip (empty for none) and bold text. An index outside the
    // list does nothing.
    virtual void SetItemDecoration(int id, int index, const std::u16string& tooltip, bool bold) = 0;

    // Icons: the window's own, an icon control's image, an image beside a button's caption.
    virtual void SetWindowIcon(const IconRef& icon) = 0;
    virtual void SetControlIcon(int id, const IconRef& icon) = 0;
    virtual void SetButtonIcon(int id, const IconRef& icon) = 0;

    // Adds an entry at the end of the window's own menu (the context menu); choosing it, or
    // pressing its `shortcut`, raises OnSysCommand(command). The shortcut is written in portable
    // text ("F1", "Ctrl+F", "Ctrl+Shift+T"); the first entry added without one takes F1, the
    // help key, as the About entry always has. A separator goes before an entry that
    // `startsGroup`.
    virtual void AddSystemMenuEntry(const std::u16string& text, int command,
                                    const std::u16string& shortcut, bool startsGroup) = 0;
    // The About entry's form: F1 when it is the first, after a separator.
    void AddSystemMenuEntry(const std::u16string& text, int command) {
        AddSystemMenuEntry(text, command, std::u16string(), true);
    }

    // Report lists (ListView controls): rows of cells under column headings, one selected row
    // at most. The drop-down list operations serve them too: ClearItems, ItemCount, ItemData,
    // SetSelection and Selection work on rows, AddItem adds a row of one cell and ItemText gives
    // a row's cells joined by tabs. The user's choice of a row raises OnSelectionChanged, a
    // double click or Enter on a row OnItemActivated; the program's own changes raise nothing.
    virtual void SetListColumns(int id, const std::vector<std::u16string>& headings) = 0;
    // Appends a row; returns its index (-1 for a control that is no list).
    virtual int AddListRow(int id, const std::vector<std::u16string>& cells,
                           std::intptr_t data) = 0;
    // The cells of row `index`; empty outside the list.
    virtual std::vector<std::u16string> ListRow(int id, int index) const = 0;
    // Removes `count` rows (or drop-down items) from `first` on; what lies outside is ignored.
    virtual void RemoveItems(int id, int first, int count) = 0;

    // Progress bars: `value` of `maximum` steps (0 to maximum; a maximum of 0 shows a bar
    // that moves without telling how far it is).
    virtual void SetProgress(int id, int value, int maximum) = 0;

    // Check boxes. The user's click toggles the box and raises OnCommand(id); SetCheck raises
    // nothing.
    virtual void SetCheck(int id, bool checked) = 0;
    virtual bool IsChecked(int id) const = 0;

    // Standard file dialogs over this window. `filter` names the files offered, as in
    // u"Profiles (*.json)"; several filters are separated by ";;". Each returns the chosen path
    // in the file system's encoding, or an empty string when the user cancelled. The save
    // dialog starts at `suggestedName` and asks before it names an existing file.
    virtual std::string AskOpenFileName(const std::u16string& title,
                                        const std::u16string& filter) = 0;
    virtual std::string AskSaveFileName(const std::u16string& title, const std::u16string& filter,
                                        const std::string& suggestedName) = 0;

    // Puts `text` on the system clipboard.
    virtual void CopyToClipboard(const std::u16string& text) = 0;

    // Opens the dialog of `templateId` beside this one without waiting for it: its
    // OnInitDialog has run when this returns. It takes events until its EndDialog, or until
    // this dialog's own run ends, which ends it too; either way its handler's OnClosed comes
    // last, and the returned host must not be used afterwards. Returns nullptr for a template
    // that does not exist, or when the handler ended the dialog during OnInitDialog. The
    // handler must outlive the dialog.
    virtual DialogHost* OpenModeless(int templateId, DialogHandler& handler) = 0;
    // Raises the window above the others and gives it the focus (a modeless window asked for
    // again).
    virtual void BringToFront() = 0;

    // The one dialog call an operation of RunBlocking, or any other thread, may make: queues
    // `task` to run on the window's thread soon, in the order posted, also while a blocking
    // operation runs. The task may use this dialog; tasks still queued when the dialog ends
    // are dropped. Give it copies of what it shows: the poster's data may have changed by then.
    virtual void PostToWindow(std::function<void()> task) = 0;

    // A modal message box over this dialog: caption the program's file name, warning icon.
    virtual DialogResult MessageBox(const std::u16string& text, MessageButtons buttons) = 0;

    // Ends the modal run with `result`.
    virtual void EndDialog(DialogResult result) = 0;

    // Timers: OnTimer(timerId) every periodMs until stopped.
    virtual void StartTimer(int timerId, int periodMs) = 0;
    virtual void StopTimer(int timerId) = 0;
    virtual bool IsTimerRunning(int timerId) const = 0;

    // Runs a device operation to its end before returning, with the busy cursor shown. The
    // windows keep repainting, and every input the user makes to any window meanwhile is
    // discarded, not kept for later: no handler event is raised before the operation has
    // ended. Once it has run kProgressDelayMs, a progress line replaces the window's commands
    // (LayoutWindow::SetProgressArea): options.progressText, and with options.cancel a Cancel
    // button, which, like Escape, triggers that signal and is the only input taken. A dialog
    // not shown yet (its opening read) is shown then.
    // Threading contract: the operation may run on another thread, so it does device work only.
    // It never touches a control and never calls this dialog (nor any other); it takes what it
    // needs from the controls before, and the caller shows its outcome after RunBlocking has
    // returned. A dialog method called from the operation is a programming error that a
    // toolkit may end the program for.
    virtual void RunBlocking(const std::function<void()>& operation,
                             const BlockingOptions& options) = 0;
    // The same without a progress text or a Cancel button.
    void RunBlocking(const std::function<void()>& operation) { RunBlocking(operation, {}); }
};

// What a window's logic does with the events of its dialog. Defaults match a plain dialog.
class DialogHandler {
public:
    virtual ~DialogHandler() = default;
    // Once, when the dialog exists; fill the controls here.
    virtual void OnInitDialog(DialogHost& host) = 0;
    // A button other than OK (1) and Cancel (2) was clicked.
    virtual void OnCommand(DialogHost& host, int id) {
        (void)host;
        (void)id;
    }
    virtual void OnSelectionChanged(DialogHost& host, int id) {
        (void)host;
        (void)id;
    }
    virtual void OnTextChanged(DialogHost& host, int id) {
        (void)host;
        (void)id;
    }
    // The user is opening drop-down list `id`: the moment to bring what its items tell up to
    // date (SetItemDecoration), before they show.
    virtual void OnDropDown(DialogHost& host, int id) {
        (void)host;
        (void)id;
    }
    // After the dialog's size changed (also before the first OnInitDialog on some toolkits:
    // handlers must cope with controls that are not filled yet).
    virtual void OnSize(DialogHost& host) { (void)host; }
    virtual void OnTimer(DialogHost& host, int timerId) {
        (void)host;
        (void)timerId;
    }
    virtual void OnSysCommand(DialogHost& host, int command) {
        (void)host;
        (void)command;
    }
    // A double click or Enter on row `index` of the list `id`.
    virtual void OnItemActivated(DialogHost& host, int id, int index) {
        (void)host;
        (void)id;
        (void)index;
    }
    // A modeless dialog has ended (OpenModeless): its last event. Its host is gone.
    virtual void OnClosed() {}
    // The OK command: button 1 or Enter. Cancel: button 2, Escape or the close box.
    virtual void OnOk(DialogHost& host) { host.EndDialog(DialogResult::Ok); }
    virtual void OnCancel(DialogHost& host) { host.EndDialog(DialogResult::Cancel); }
};

// Dialog templates of the program.
namespace dialog_template {
inline constexpr int kAbout = 100;
inline constexpr int kMain = 102;
inline constexpr int kRs485 = 103;
inline constexpr int kElectrical = 104;
inline constexpr int kFindDevice = 105;
inline constexpr int kTrafficMonitor = 106;
inline constexpr int kAdvanced = 107;
}  // namespace dialog_template

// The dialog framework: creates dialogs from templates and runs them.
class Toolkit {
public:
    virtual ~Toolkit() = default;
    // Creates the dialog of `templateId`, calls handler.OnInitDialog, and runs it modally until
    // EndDialog; returns the result passed to EndDialog.
    virtual DialogResult RunModal(int templateId, DialogHandler& handler) = 0;
    // The icon in `path` (relative to the working folder, or absolute) when it can be loaded
    // as an image; an invalid IconRef otherwise (also for an empty path).
    virtual IconRef LoadIconFile(const std::string& path) = 0;
    // A message box without a parent window (start-up).
    virtual DialogResult MessageBox(const std::u16string& text, MessageButtons buttons) = 0;
    // The language of the string table in force ("en", "es", ...), so that the toolkit's own
    // texts (message box buttons) match it. Start-up calls it once the table is open.
    virtual void SetLanguage(const std::u16string& languageCode) { (void)languageCode; }

    // Calls `onReadable` on the windows' thread whenever `descriptor` is readable, for as long
    // as the dialogs run, until StopWatching. The callback must read what made it readable.
    virtual void WatchReadable(int descriptor, std::function<void()> onReadable) = 0;
    virtual void StopWatching(int descriptor) = 0;
    // Brings the program's windows to the front: the main window, restored when minimised, and
    // above it the dialog running over it, which gets the keyboard.
    virtual void BringToFront() = 0;
};
