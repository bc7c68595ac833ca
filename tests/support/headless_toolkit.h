// A dialog toolkit without a window system. It builds each dialog from its template, records
// everything the window logic does to it, and lets a test act as the user: choose list items,
// type, click, press Enter or Escape, resize, fire timers, answer file dialogs, work in a
// modeless window beside the running one. The event rules are those of the
// real toolkit: a selection made by the program raises nothing, a text written by the program
// into an edit field raises OnTextChanged, a disabled or hidden control takes no user action.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "ui/logic/dialog_host.h"
#include "ui/logic/dialog_templates.h"

class HeadlessDialog;
class HeadlessBlockingRun;

// One message box as it was shown.
struct ShownMessage {
    std::u16string text;
    MessageButtons buttons;
    int templateId;  // the dialog it was shown over; 0 for a box without a parent
    DialogResult answer;
};

// One file dialog as it was shown.
struct AskedFile {
    bool save;  // the save dialog, else the open dialog
    std::u16string title;
    std::u16string filter;
    std::string suggestedName;  // save dialogs only
    int templateId;             // the dialog it was shown over
    std::string answer;         // empty: cancelled
};

class HeadlessToolkit : public Toolkit {
public:
    using Script = std::function<void(HeadlessDialog&)>;
    using BlockingScript = std::function<void(HeadlessBlockingRun&)>;

    // Queues `script` for the next modal run of `templateId`: it runs after OnInitDialog, as
    // the user. Scripts of one template run in the order queued; a nested run takes the script
    // of its own template. A run whose script ends without EndDialog, or that has no script,
    // ends with Cancel (the handler's OnCancel is not called).
    void OnNextModal(int templateId, Script script);

    // Queues `script` for the next RunBlocking of any dialog: the operation then runs on a
    // thread of its own while `script` acts as the user on the test's thread, and RunBlocking
    // returns once both have ended. Runs without a script run the operation inline.
    void WhileBlocking(BlockingScript script);

    // Queues the answer of the next message box that offers a choice (OK and Cancel). Boxes
    // with the OK button alone always answer OK and consume nothing. Unqueued boxes answer OK.
    void QueueMessageAnswer(DialogResult answer);

    // Every message box shown so far, in order.
    const std::vector<ShownMessage>& Messages() const { return messages_; }

    // Queues the path the next file dialog (open or save) returns; an empty path cancels it.
    // Unqueued file dialogs are cancelled.
    void QueueFileAnswer(const std::string& path);
    // Every file dialog shown so far, in order.
    const std::vector<AskedFile>& FileDialogs() const { return fileDialogs_; }

    // The text last put on the clipboard.
    const std::u16string& Clipboard() const { return clipboard_; }

    // The modeless dialog of `templateId` opened last, while it is open; nullptr otherwise.
    HeadlessDialog* OpenModelessDialog(int templateId);
    // Modeless dialogs opened so far, ended ones included, in order of opening.
    std::vector<const HeadlessDialog*> ModelessDialogs() const;

    // Templates of the modal runs started so far, in order of their start.
    const std::vector<int>& ModalRuns() const { return modalRuns_; }

    // The dialog of the latest finished run of `templateId`, kept for inspection after its
    // run; nullptr when that template never ran to its end.
    const HeadlessDialog* LastDialog(int templateId) const;

    // The client size, in pixels, that new dialogs of `templateId` get (default: the template's
    // size converted with base units of 6 by 13 pixels).
    void SetInitialClientSize(int templateId, int width, int height);

    // Toolkit.
    // Runs the dialog of `templateId`; a template that does not exist gives None at once.
    DialogResult RunModal(int templateId, DialogHandler& handler) override;
    // Succeeds for an existing file that starts like an ICO, PNG or SVG image.
    IconRef LoadIconFile(const std::string& path) override;
    DialogResult MessageBox(const std::u16string& text, MessageButtons buttons) override;
    void SetLanguage(const std::u16string& languageCode) override { language_ = languageCode; }
    // The language last passed to SetLanguage; empty when none.
    const std::u16string& Language() const { return language_; }
    void WatchReadable(int descriptor, std::function<void()> onReadable) override;
    void StopWatching(int descriptor) override;
    void BringToFront() override { ++raised_; }

    // The descriptors being watched.
    std::vector<int> Watched() const;
    // Calls the callback of a watched descriptor, as the toolkit does when it becomes
    // readable; false when it is not watched.
    bool FireReadable(int descriptor);
    // How often BringToFront was called.
    int RaiseCount() const { return raised_; }

    // Used by HeadlessDialog.
    DialogResult ShowMessage(const std::u16string& text, MessageButtons buttons, int templateId);
    std::string AskFile(AskedFile asked);
    void SetClipboard(const std::u16string& text) { clipboard_ = text; }
    HeadlessDialog* OpenModeless(int templateId, DialogHandler& handler, HeadlessDialog& owner);
    BlockingScript TakeBlockingScript();

private:
    std::pair<int, int> InitialSize(const DialogTemplate& dialogTemplate) const;

    std::map<int, std::deque<Script>> scripts_;
    std::deque<DialogResult> answers_;
    std::vector<ShownMessage> messages_;
    std::deque<std::string> fileAnswers_;
    std::vector<AskedFile> fileDialogs_;
    std::u16string clipboard_;
    std::vector<std::unique_ptr<HeadlessDialog>> modeless_;
    std::vector<int> modalRuns_;
    std::map<int, std::unique_ptr<HeadlessDialog>> finished_;
    std::map<int, std::pair<int, int>> initialSizes_;
    std::u16string language_;
    std::deque<BlockingScript> blockingScripts_;
    std::map<int, std::function<void()>> watched_;
    int raised_ = 0;
};

// One RunBlocking as a script sees it while the operation runs.
class HeadlessBlockingRun {
public:
    HeadlessBlockingRun(HeadlessDialog& dialog, const BlockingOptions& options,
                        const std::atomic<bool>& ended)
        : dialog_(dialog), options_(options), ended_(ended) {}

    HeadlessDialog& Dialog() { return dialog_; }
    const BlockingOptions& Options() const { return options_; }
    // The progress line's text after `elapsedMs`; empty without one.
    std::u16string ProgressText(int elapsedMs) const;
    // The user's Cancel (the progress line's button, or Escape): triggers the run's cancel
    // signal. False, doing nothing, when the run offers none.
    bool Cancel();
    // True once the operation has returned.
    bool Ended() const { return ended_.load(); }
    // Waits in small steps until `condition` holds or `limitMs` has passed; returns it.
    static bool WaitFor(const std::function<bool()>& condition, int limitMs);

private:
    HeadlessDialog& dialog_;
    const BlockingOptions& options_;
    const std::atomic<bool>& ended_;
};

class HeadlessDialog : public DialogHost {
public:
    // Base units that turn dialog units into pixels here (x * 6 / 4, y * 13 / 8).
    static constexpr int kBaseUnitX = 6;
    static constexpr int kBaseUnitY = 13;

    HeadlessDialog(HeadlessToolkit& toolkit, const DialogTemplate& dialogTemplate,
                   DialogHandler& handler, int clientWidth, int clientHeight);

    // ---- The user. Each returns false, doing nothing, when a user could not do it: the
    // control is missing, of another kind, disabled or hidden, or the run has ended.
    // Chooses item `index` of a drop-down list and raises OnSelectionChanged.
    bool UserSelect(int id, int index);
    // Opens a drop-down list: raises OnDropDown.
    bool UserOpenList(int id);
    // Replaces an edit field's text and raises OnTextChanged. A digits-only field refuses text
    // with anything but the digits 0 to 9, as its real counterpart does.
    bool UserType(int id, const std::u16string& text);
    // Clicks a button: 1 raises OnOk, 2 OnCancel, any other OnCommand. A check box toggles and
    // raises OnCommand.
    bool Click(int id);
    // Enter: clicks the focused button, activates the selected row of a focused list (which
    // raises OnItemActivated), otherwise raises OnOk.
    bool PressEnter();
    // Double-clicks row `index` of a list: selects it (OnSelectionChanged when it was not
    // selected), then raises OnItemActivated.
    bool DoubleClickRow(int id, int index);
    // Presses a key combination ("F1", "Ctrl+T"): raises OnSysCommand for the menu entry that
    // has it.
    bool PressShortcut(const std::u16string& shortcut);
    // Escape and the close box raise OnCancel.
    bool PressEscape();
    bool CloseBox();
    // Gives the dialog a new client size and raises OnSize.
    bool Resize(int width, int height);
    // Raises OnTimer when `timerId` runs.
    bool FireTimer(int timerId);
    // Chooses an entry added with AddSystemMenuEntry and raises OnSysCommand.
    bool ChooseSystemMenu(int command);
    // Runs the tasks PostToWindow queued; returns how many ran.
    int RunPostedTasks();

    // ---- What the program did.
    int TemplateId() const { return template_.id; }
    bool HasEnded() const { return ended_; }
    DialogResult Result() const { return result_; }
    bool IsEditFieldControl(int id) const;
    std::vector<std::u16string> Items(int id) const;
    std::vector<std::intptr_t> ItemDataList(int id) const;
    std::u16string ItemTooltip(int id, int index) const;
    bool ItemBold(int id, int index) const;
    int Focus() const { return focus_; }
    IconRef WindowIcon() const { return windowIcon_; }
    IconRef ControlIcon(int id) const;
    IconRef ButtonIcon(int id) const;
    // Pixels below the control that its opened list reaches; -1 when never set.
    int DropDownReach(int id) const;
    // How often MoveControl placed the control.
    int MoveCount(int id) const;
    int InvalidateCount() const { return invalidateCount_; }
    // Period of a running timer; -1 when it does not run.
    int TimerPeriod(int timerId) const;
    // The tooltip of a control; empty when none.
    std::u16string ToolTip(int id) const;
    // What the edit field takes now (its template kind until SetEditKind).
    ControlKind EditKind(int id) const;
    // What the last layout pass gave the window.
    LayoutSize MinimumClientSize() const { return minimumClient_; }
    LayoutRect ProgressArea() const { return progressArea_; }
    int BlockingRunCount() const { return blockingRuns_; }
    // The options of the latest RunBlocking.
    const BlockingOptions& LastBlockingOptions() const { return lastOptions_; }
    bool WaitCursorShown() const { return waitCursorShown_; }
    // True while RunBlocking runs its operation.
    bool InBlockingRun() const { return inBlockingRun_; }
    struct MenuEntry {
        std::u16string text;
        int command;
        std::u16string shortcut;  // as it works: F1 for the first entry given none
        bool startsGroup;
    };
    const std::vector<MenuEntry>& SystemMenu() const { return systemMenu_; }
    std::vector<std::u16string> ListColumns(int id) const;
    // The progress bar's value and maximum; {-1, -1} when never set.
    std::pair<int, int> Progress(int id) const;
    // True once BringToFront was called.
    bool BroughtToFront() const { return broughtToFront_; }

    // ---- LayoutWindow.
    bool HasControl(int id) const override;
    void MoveControl(int id, int x, int y, int width, int height, bool repaint) override;
    LayoutRect ClientRect() const override;
    LayoutRect ControlRect(int id) const override;
    void SetDropDownReach(int id, int pixelsBelow) override;
    void InvalidateAll() override;
    int EdgeHeight() const override;
    // A label wants its text at 6 pixels a character (at most 8 characters and an ellipsis)
    // and 13 high, every other control 48 by 13: enough for the layouts to be held to it.
    LayoutSize ControlMinimumSize(int id) const override;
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

    // Used by HeadlessToolkit: gives the focus to the first control a user can operate when
    // the logic chose none during OnInitDialog, and ends a run that the script left open (and
    // with it the modeless dialogs it opened).
    void SetInitialFocus();
    void Finish(DialogResult result);
    // A modeless dialog: ends its run with OnClosed as its handler's last event.
    void MakeModeless() { modeless_ = true; }
    void AddOwned(HeadlessDialog* dialog) { owned_.push_back(dialog); }

private:
    struct Item {
        std::u16string text;  // a list row: its cells joined by tabs
        std::intptr_t data;
        std::u16string tooltip;
        bool bold = false;
        std::vector<std::u16string> cells;  // list rows only
    };
    struct Control {
        const ControlTemplate* tmpl = nullptr;
        std::u16string text;
        bool enabled = true;
        bool visible = true;
        std::vector<Item> items;
        int selection = -1;
        LayoutRect rect;
        int moves = 0;
        int dropDownReach = -1;
        IconRef icon;
        IconRef buttonIcon;
        std::vector<std::u16string> columns;
        int progressValue = -1;
        int progressMaximum = -1;
        bool checked = false;
        std::u16string toolTip;
        ControlKind editKind = ControlKind::Edit;
    };

    // A DialogHost operation called while RunBlocking runs its operation breaks the threading
    // contract: it prints `operation` and aborts, as the Qt toolkit does.
    void CheckNotBlocking(const char* operation) const;

    Control* Find(int id);
    const Control* Find(int id) const;
    // The control when a user could reach it now.
    Control* Reachable(int id);

    HeadlessToolkit& toolkit_;
    const DialogTemplate& template_;
    DialogHandler& handler_;
    std::vector<Control> controls_;  // template order
    std::u16string title_;
    IconRef windowIcon_;
    std::vector<MenuEntry> systemMenu_;
    std::map<int, int> timers_;  // id -> period
    int clientWidth_;
    int clientHeight_;
    int focus_ = 0;
    int invalidateCount_ = 0;
    int blockingRuns_ = 0;
    BlockingOptions lastOptions_;
    LayoutSize minimumClient_;
    LayoutRect progressArea_;
    bool waitCursorShown_ = false;
    bool inBlockingRun_ = false;
    bool ended_ = false;
    bool modeless_ = false;
    bool broughtToFront_ = false;
    std::vector<HeadlessDialog*> owned_;  // modeless dialogs this one opened
    std::mutex postedLock_;
    std::deque<std::function<void()>> posted_;
    DialogResult result_ = DialogResult::None;
};
