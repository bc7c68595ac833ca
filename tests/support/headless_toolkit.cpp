#include "support/headless_toolkit.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>
#include <tuple>
#include <utility>

// ---------------------------------------------------------------- HeadlessToolkit

void HeadlessToolkit::OnNextModal(int templateId, Script script) {
    scripts_[templateId].push_back(std::move(script));
}

void HeadlessToolkit::WhileBlocking(BlockingScript script) {
    blockingScripts_.push_back(std::move(script));
}

HeadlessToolkit::BlockingScript HeadlessToolkit::TakeBlockingScript() {
    if (blockingScripts_.empty()) {
        return {};
    }
    BlockingScript script = std::move(blockingScripts_.front());
    blockingScripts_.pop_front();
    return script;
}

void HeadlessToolkit::WatchReadable(int descriptor, std::function<void()> onReadable) {
    watched_[descriptor] = std::move(onReadable);
}

void HeadlessToolkit::StopWatching(int descriptor) {
    watched_.erase(descriptor);
}

std::vector<int> HeadlessToolkit::Watched() const {
    std::vector<int> descriptors;
    for (const auto& [descriptor, callback] : watched_) {
        descriptors.push_back(descriptor);
    }
    return descriptors;
}

bool HeadlessToolkit::FireReadable(int descriptor) {
    const auto found = watched_.find(descriptor);
    if (found == watched_.end()) {
        return false;
    }
    found->second();
    return true;
}

void HeadlessToolkit::QueueMessageAnswer(DialogResult answer) {
    answers_.push_back(answer);
}

const HeadlessDialog* HeadlessToolkit::LastDialog(int templateId) const {
    const auto found = finished_.find(templateId);
    return found == finished_.end() ? nullptr : found->second.get();
}

void HeadlessToolkit::SetInitialClientSize(int templateId, int width, int height) {
    initialSizes_[templateId] = {width, height};
}

void HeadlessToolkit::QueueFileAnswer(const std::string& path) {
    fileAnswers_.push_back(path);
}

std::string HeadlessToolkit::AskFile(AskedFile asked) {
    if (!fileAnswers_.empty()) {
        asked.answer = fileAnswers_.front();
        fileAnswers_.pop_front();
    }
    fileDialogs_.push_back(asked);
    return asked.answer;
}

HeadlessDialog* HeadlessToolkit::OpenModelessDialog(int templateId) {
    for (auto it = modeless_.rbegin(); it != modeless_.rend(); ++it) {
        if ((*it)->TemplateId() == templateId && !(*it)->HasEnded()) {
            return it->get();
        }
    }
    return nullptr;
}

std::vector<const HeadlessDialog*> HeadlessToolkit::ModelessDialogs() const {
    std::vector<const HeadlessDialog*> dialogs;
    for (const auto& dialog : modeless_) {
        dialogs.push_back(dialog.get());
    }
    return dialogs;
}

HeadlessDialog* HeadlessToolkit::OpenModeless(int templateId, DialogHandler& handler,
                                              HeadlessDialog& owner) {
    const DialogTemplate* dialogTemplate = FindDialogTemplate(templateId);
    if (dialogTemplate == nullptr) {
        return nullptr;
    }
    const auto [width, height] = InitialSize(*dialogTemplate);
    modeless_.push_back(
        std::make_unique<HeadlessDialog>(*this, *dialogTemplate, handler, width, height));
    HeadlessDialog* dialog = modeless_.back().get();
    dialog->MakeModeless();
    handler.OnInitDialog(*dialog);
    if (dialog->HasEnded()) {
        return nullptr;
    }
    dialog->SetInitialFocus();
    owner.AddOwned(dialog);
    return dialog;
}

std::pair<int, int> HeadlessToolkit::InitialSize(const DialogTemplate& dialogTemplate) const {
    if (const auto size = initialSizes_.find(dialogTemplate.id); size != initialSizes_.end()) {
        return size->second;
    }
    return {dialogTemplate.width * HeadlessDialog::kBaseUnitX / 4,
            dialogTemplate.height * HeadlessDialog::kBaseUnitY / 8};
}

DialogResult HeadlessToolkit::RunModal(int templateId, DialogHandler& handler) {
    const DialogTemplate* dialogTemplate = FindDialogTemplate(templateId);
    if (dialogTemplate == nullptr) {
        return DialogResult::None;
    }
    modalRuns_.push_back(templateId);
    const auto [width, height] = InitialSize(*dialogTemplate);

    // The script is taken before OnInitDialog so that runs nested inside it find their own.
    Script script;
    if (auto queue = scripts_.find(templateId); queue != scripts_.end() && !queue->second.empty()) {
        script = std::move(queue->second.front());
        queue->second.pop_front();
    }

    auto dialog = std::make_unique<HeadlessDialog>(*this, *dialogTemplate, handler, width, height);
    handler.OnInitDialog(*dialog);
    if (!dialog->HasEnded()) {
        dialog->SetInitialFocus();
        if (script) {
            script(*dialog);
        }
    }
    dialog->Finish(DialogResult::Cancel);
    const DialogResult result = dialog->Result();
    finished_[templateId] = std::move(dialog);
    return result;
}

IconRef HeadlessToolkit::LoadIconFile(const std::string& path) {
    if (path.empty()) {
        return {};
    }
    std::ifstream file(path, std::ios::binary);
    std::array<char, 256> head{};
    file.read(head.data(), head.size());
    const std::string start(head.data(), static_cast<size_t>(file.gcount()));

    static constexpr char kIco[] = {0, 0, 1, 0};
    static constexpr char kPng[] = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1a', '\n'};
    const bool ico = start.size() >= 6 && std::memcmp(start.data(), kIco, sizeof kIco) == 0 &&
                     (start[4] != 0 || start[5] != 0);  // at least one image in the directory
    const bool png =
        start.size() >= sizeof kPng && std::memcmp(start.data(), kPng, sizeof kPng) == 0;
    const size_t firstMark = start.find_first_not_of(" \t\r\n");
    const bool svg =
        firstMark != std::string::npos && start[firstMark] == '<' &&
        (start.find("<svg") != std::string::npos || start.compare(firstMark, 5, "<?xml") == 0);
    if (!ico && !png && !svg) {
        return {};
    }
    return IconRef{0, path};
}

DialogResult HeadlessToolkit::MessageBox(const std::u16string& text, MessageButtons buttons) {
    return ShowMessage(text, buttons, 0);
}

DialogResult HeadlessToolkit::ShowMessage(const std::u16string& text, MessageButtons buttons,
                                          int templateId) {
    DialogResult answer = DialogResult::Ok;
    if (buttons == MessageButtons::OkCancel && !answers_.empty()) {
        answer = answers_.front();
        answers_.pop_front();
    }
    messages_.push_back({text, buttons, templateId, answer});
    return answer;
}

// ---------------------------------------------------------------- HeadlessBlockingRun

std::u16string HeadlessBlockingRun::ProgressText(int elapsedMs) const {
    return options_.progressText ? options_.progressText(elapsedMs) : std::u16string();
}

bool HeadlessBlockingRun::Cancel() {
    if (options_.cancel == nullptr) {
        return false;
    }
    options_.cancel->Trigger();
    return true;
}

bool HeadlessBlockingRun::WaitFor(const std::function<bool()>& condition, int limitMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// ---------------------------------------------------------------- HeadlessDialog

HeadlessDialog::HeadlessDialog(HeadlessToolkit& toolkit, const DialogTemplate& dialogTemplate,
                               DialogHandler& handler, int clientWidth, int clientHeight)
    : toolkit_(toolkit),
      template_(dialogTemplate),
      handler_(handler),
      title_(dialogTemplate.caption),
      clientWidth_(clientWidth),
      clientHeight_(clientHeight) {
    controls_.reserve(dialogTemplate.controls.size());
    for (const ControlTemplate& c : dialogTemplate.controls) {
        Control control;
        control.tmpl = &c;
        control.text = std::u16string(c.text);
        control.rect = {c.x * kBaseUnitX / 4, c.y * kBaseUnitY / 8,
                        (c.x + c.width) * kBaseUnitX / 4, (c.y + c.height) * kBaseUnitY / 8};
        if (c.iconResource != 0) {
            control.icon = IconRef::Resource(c.iconResource);
        }
        control.editKind = c.kind;
        controls_.push_back(std::move(control));
    }
}

HeadlessDialog::Control* HeadlessDialog::Find(int id) {
    const auto found = std::find_if(controls_.begin(), controls_.end(),
                                    [&](const Control& c) { return c.tmpl->id == id; });
    return found == controls_.end() ? nullptr : &*found;
}

const HeadlessDialog::Control* HeadlessDialog::Find(int id) const {
    return const_cast<HeadlessDialog*>(this)->Find(id);
}

HeadlessDialog::Control* HeadlessDialog::Reachable(int id) {
    Control* control = Find(id);
    if (ended_ || inBlockingRun_ || control == nullptr || !control->enabled || !control->visible) {
        return nullptr;
    }
    return control;
}

// ---- The user.

bool HeadlessDialog::UserSelect(int id, int index) {
    Control* control = Reachable(id);
    if (control == nullptr ||
        (control->tmpl->kind != ControlKind::DropDownList &&
         control->tmpl->kind != ControlKind::ListView) ||
        index < 0 || index >= static_cast<int>(control->items.size())) {
        return false;
    }
    control->selection = index;
    focus_ = id;
    handler_.OnSelectionChanged(*this, id);
    return true;
}

bool HeadlessDialog::UserOpenList(int id) {
    Control* control = Reachable(id);
    if (control == nullptr || control->tmpl->kind != ControlKind::DropDownList) {
        return false;
    }
    handler_.OnDropDown(*this, id);
    return true;
}

bool HeadlessDialog::UserType(int id, const std::u16string& text) {
    Control* control = Reachable(id);
    if (control == nullptr || !IsEditField(control->tmpl->kind)) {
        return false;
    }
    if (!EditAccepts(control->editKind, text)) {
        return false;
    }
    control->text = text;
    focus_ = id;
    handler_.OnTextChanged(*this, id);
    return true;
}

bool HeadlessDialog::Click(int id) {
    Control* control = Reachable(id);
    if (control == nullptr) {
        return false;
    }
    if (control->tmpl->kind == ControlKind::CheckBox) {
        control->checked = !control->checked;
        focus_ = id;
        handler_.OnCommand(*this, id);
        return true;
    }
    if (!IsButton(control->tmpl->kind)) {
        return false;
    }
    focus_ = id;
    if (id == 1) {
        handler_.OnOk(*this);
    } else if (id == 2) {
        handler_.OnCancel(*this);
    } else {
        handler_.OnCommand(*this, id);
    }
    return true;
}

bool HeadlessDialog::PressEnter() {
    if (ended_ || inBlockingRun_) {
        return false;
    }
    if (const Control* focused = Find(focus_);
        focused != nullptr && IsButton(focused->tmpl->kind)) {
        return Click(focus_);
    }
    if (const Control* focused = Find(focus_); focused != nullptr &&
                                               focused->tmpl->kind == ControlKind::ListView &&
                                               focused->selection >= 0) {
        handler_.OnItemActivated(*this, focus_, focused->selection);
        return true;
    }
    handler_.OnOk(*this);
    return true;
}

bool HeadlessDialog::DoubleClickRow(int id, int index) {
    Control* control = Reachable(id);
    if (control == nullptr || control->tmpl->kind != ControlKind::ListView || index < 0 ||
        index >= static_cast<int>(control->items.size())) {
        return false;
    }
    focus_ = id;
    if (control->selection != index) {
        control->selection = index;
        handler_.OnSelectionChanged(*this, id);
    }
    if (!ended_) {
        handler_.OnItemActivated(*this, id, index);
    }
    return true;
}

bool HeadlessDialog::PressShortcut(const std::u16string& shortcut) {
    const auto entry = std::find_if(systemMenu_.begin(), systemMenu_.end(),
                                    [&](const MenuEntry& e) { return e.shortcut == shortcut; });
    if (ended_ || inBlockingRun_ || shortcut.empty() || entry == systemMenu_.end()) {
        return false;
    }
    handler_.OnSysCommand(*this, entry->command);
    return true;
}

int HeadlessDialog::RunPostedTasks() {
    int ran = 0;
    for (;;) {
        std::function<void()> task;
        {
            const std::lock_guard<std::mutex> guard(postedLock_);
            if (posted_.empty()) {
                break;
            }
            task = std::move(posted_.front());
            posted_.pop_front();
        }
        if (!ended_) {
            task();
            ++ran;
        }
    }
    return ran;
}

bool HeadlessDialog::PressEscape() {
    if (ended_ || inBlockingRun_) {
        return false;
    }
    handler_.OnCancel(*this);
    return true;
}

bool HeadlessDialog::CloseBox() {
    return PressEscape();
}

bool HeadlessDialog::Resize(int width, int height) {
    if (ended_ || inBlockingRun_ || width < 0 || height < 0) {
        return false;
    }
    clientWidth_ = width;
    clientHeight_ = height;
    handler_.OnSize(*this);
    return true;
}

bool HeadlessDialog::FireTimer(int timerId) {
    if (ended_ || timers_.count(timerId) == 0) {
        return false;
    }
    handler_.OnTimer(*this, timerId);
    return true;
}

bool HeadlessDialog::ChooseSystemMenu(int command) {
    const bool listed = std::any_of(systemMenu_.begin(), systemMenu_.end(),
                                    [&](const MenuEntry& e) { return e.command == command; });
    if (ended_ || inBlockingRun_ || !listed) {
        return false;
    }
    handler_.OnSysCommand(*this, command);
    return true;
}

// ---- What the program did.

bool HeadlessDialog::IsEditFieldControl(int id) const {
    const Control* control = Find(id);
    return control != nullptr && IsEditField(control->tmpl->kind);
}

std::vector<std::u16string> HeadlessDialog::Items(int id) const {
    std::vector<std::u16string> texts;
    if (const Control* control = Find(id)) {
        for (const Item& item : control->items) {
            texts.push_back(item.text);
        }
    }
    return texts;
}

std::vector<std::intptr_t> HeadlessDialog::ItemDataList(int id) const {
    std::vector<std::intptr_t> data;
    if (const Control* control = Find(id)) {
        for (const Item& item : control->items) {
            data.push_back(item.data);
        }
    }
    return data;
}

std::u16string HeadlessDialog::ItemTooltip(int id, int index) const {
    const Control* control = Find(id);
    if (control == nullptr || index < 0 || index >= static_cast<int>(control->items.size())) {
        return {};
    }
    return control->items[index].tooltip;
}

bool HeadlessDialog::ItemBold(int id, int index) const {
    const Control* control = Find(id);
    if (control == nullptr || index < 0 || index >= static_cast<int>(control->items.size())) {
        return false;
    }
    return control->items[index].bold;
}

IconRef HeadlessDialog::ControlIcon(int id) const {
    const Control* control = Find(id);
    return control == nullptr ? IconRef{} : control->icon;
}

IconRef HeadlessDialog::ButtonIcon(int id) const {
    const Control* control = Find(id);
    return control == nullptr ? IconRef{} : control->buttonIcon;
}

int HeadlessDialog::DropDownReach(int id) const {
    const Control* control = Find(id);
    return control == nullptr ? -1 : control->dropDownReach;
}

std::vector<std::u16string> HeadlessDialog::ListColumns(int id) const {
    const Control* control = Find(id);
    return control == nullptr ? std::vector<std::u16string>{} : control->columns;
}

std::pair<int, int> HeadlessDialog::Progress(int id) const {
    const Control* control = Find(id);
    if (control == nullptr) {
        return {-1, -1};
    }
    return {control->progressValue, control->progressMaximum};
}

int HeadlessDialog::MoveCount(int id) const {
    const Control* control = Find(id);
    return control == nullptr ? 0 : control->moves;
}

std::u16string HeadlessDialog::ToolTip(int id) const {
    const Control* control = Find(id);
    return control == nullptr ? std::u16string() : control->toolTip;
}

ControlKind HeadlessDialog::EditKind(int id) const {
    const Control* control = Find(id);
    return control == nullptr ? ControlKind::Edit : control->editKind;
}

int HeadlessDialog::TimerPeriod(int timerId) const {
    const auto found = timers_.find(timerId);
    return found == timers_.end() ? -1 : found->second;
}

// ---- LayoutWindow.

bool HeadlessDialog::HasControl(int id) const {
    CheckNotBlocking(__func__);
    return Find(id) != nullptr;
}

void HeadlessDialog::MoveControl(int id, int x, int y, int width, int height, bool repaint) {
    CheckNotBlocking(__func__);
    (void)repaint;
    if (Control* control = Find(id)) {
        control->rect = {x, y, x + width, y + height};
        ++control->moves;
    }
}

LayoutRect HeadlessDialog::ClientRect() const {
    CheckNotBlocking(__func__);
    return {0, 0, clientWidth_, clientHeight_};
}

LayoutRect HeadlessDialog::ControlRect(int id) const {
    CheckNotBlocking(__func__);
    const Control* control = Find(id);
    return control == nullptr ? LayoutRect{} : control->rect;
}

void HeadlessDialog::SetDropDownReach(int id, int pixelsBelow) {
    CheckNotBlocking(__func__);
    Control* control = Find(id);
    if (control != nullptr && control->tmpl->kind == ControlKind::DropDownList) {
        control->dropDownReach = pixelsBelow;
    }
}

void HeadlessDialog::InvalidateAll() {
    CheckNotBlocking(__func__);
    ++invalidateCount_;
}

int HeadlessDialog::EdgeHeight() const {
    CheckNotBlocking(__func__);
    return 2;
}

LayoutSize HeadlessDialog::ControlMinimumSize(int id) const {
    CheckNotBlocking(__func__);
    const Control* control = Find(id);
    if (control == nullptr) {
        return {};
    }
    switch (control->tmpl->kind) {
        case ControlKind::LabelLeft:
        case ControlKind::LabelCentre:
        case ControlKind::LabelRight:
        case ControlKind::GroupBox: {
            constexpr std::size_t kShownCharacters = 8;
            const std::size_t shown = std::min(control->text.size(), kShownCharacters + 1);
            return {static_cast<int>(shown) * 6, 13};
        }
        default:
            return {48, 13};
    }
}

void HeadlessDialog::SetMinimumClientSize(const LayoutSize& size) {
    CheckNotBlocking(__func__);
    minimumClient_ = size;
}

void HeadlessDialog::SetProgressArea(const LayoutRect& area) {
    CheckNotBlocking(__func__);
    progressArea_ = area;
}

// ---- DialogHost.

std::u16string HeadlessDialog::GetTitle() const {
    CheckNotBlocking(__func__);
    return title_;
}

void HeadlessDialog::SetText(int id, const std::u16string& text) {
    CheckNotBlocking(__func__);
    Control* control = Find(id);
    if (control == nullptr || control->tmpl->kind == ControlKind::DropDownList) {
        return;
    }
    control->text = text;
    if (IsEditField(control->tmpl->kind)) {
        handler_.OnTextChanged(*this, id);
    }
}

std::u16string HeadlessDialog::GetText(int id) const {
    CheckNotBlocking(__func__);
    const Control* control = Find(id);
    if (control == nullptr) {
        return {};
    }
    if (control->tmpl->kind == ControlKind::DropDownList) {
        return control->selection < 0 ? std::u16string() : control->items[control->selection].text;
    }
    return control->text;
}

void HeadlessDialog::SetTitle(const std::u16string& title) {
    CheckNotBlocking(__func__);
    title_ = title;
}

void HeadlessDialog::Enable(int id, bool enabled) {
    CheckNotBlocking(__func__);
    if (Control* control = Find(id)) {
        control->enabled = enabled;
    }
}

bool HeadlessDialog::IsEnabled(int id) const {
    CheckNotBlocking(__func__);
    const Control* control = Find(id);
    return control != nullptr && control->enabled;
}

void HeadlessDialog::Show(int id, bool visible) {
    CheckNotBlocking(__func__);
    if (Control* control = Find(id)) {
        control->visible = visible;
    }
}

bool HeadlessDialog::IsVisible(int id) const {
    CheckNotBlocking(__func__);
    const Control* control = Find(id);
    return control != nullptr && control->visible;
}

void HeadlessDialog::SetFocus(int id) {
    CheckNotBlocking(__func__);
    if (HasControl(id)) {
        focus_ = id;
    }
}

namespace {
bool HoldsItems(ControlKind kind) {
    return kind == ControlKind::DropDownList || kind == ControlKind::ListView;
}
std::u16string JoinCells(const std::vector<std::u16string>& cells) {
    std::u16string text;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        text += (i == 0 ? u"" : u"\t") + cells[i];
    }
    return text;
}
}  // namespace
void HeadlessDialog::SetToolTip(int id, const std::u16string& text) {
    CheckNotBlocking(__func__);
    if (Control* control = Find(id)) {
        control->toolTip = text;
    }
}

void HeadlessDialog::SetEditKind(int id, ControlKind kind) {
    CheckNotBlocking(__func__);
    Control* control = Find(id);
    const bool editKind = kind == ControlKind::Edit || kind == ControlKind::DigitsEdit ||
                          kind == ControlKind::DecimalEdit;
    if (control != nullptr && IsEditField(control->tmpl->kind) && editKind) {
        control->editKind = kind;
    }
}

void HeadlessDialog::ClearItems(int id) {
    CheckNotBlocking(__func__);
    Control* control = Find(id);
    if (control != nullptr && HoldsItems(control->tmpl->kind)) {
        control->items.clear();
        control->selection = -1;
    }
}

int HeadlessDialog::AddItem(int id, const std::u16string& text, std::intptr_t data) {
    CheckNotBlocking(__func__);
    Control* control = Find(id);
    if (control == nullptr || !HoldsItems(control->tmpl->kind)) {
        return -1;
    }
    std::vector<std::u16string> cells;
    if (control->tmpl->kind == ControlKind::ListView) {
        cells.push_back(text);
    }
    control->items.push_back(Item{text, data, {}, false, cells});
    return static_cast<int>(control->items.size()) - 1;
}

void HeadlessDialog::SetListColumns(int id, const std::vector<std::u16string>& headings) {
    CheckNotBlocking(__func__);
    Control* control = Find(id);
    if (control != nullptr && control->tmpl->kind == ControlKind::ListView) {
        control->columns = headings;
    }
}

int HeadlessDialog::AddListRow(int id, const std::vector<std::u16string>& cells,
                               std::intptr_t data) {
    CheckNotBlocking(__func__);
    Control* control = Find(id);
    if (control == nullptr || control->tmpl->kind != ControlKind::ListView) {
        return -1;
    }
    control->items.push_back(Item{JoinCells(cells), data, {}, false, cells});
    return static_cast<int>(control->items.size()) - 1;
}

std::vector<std::u16string> HeadlessDialog::ListRow(int id, int index) const {
    CheckNotBlocking(__func__);
    const Control* control = Find(id);
    if (control == nullptr || index < 0 || index >= static_cast<int>(control->items.size())) {
        return {};
    }
    return control->items[index].cells;
}

void HeadlessDialog::RemoveItems(int id, int first, int count) {
    CheckNotBlocking(__func__);
    Control* control = Find(id);
    if (control == nullptr || !HoldsItems(control->tmpl->kind)) {
        return;
    }
    const int size = static_cast<int>(control->items.size());
    const int from = std::clamp(first, 0, size);
    const int to = std::clamp(first + std::max(count, 0), from, size);
    control->items.erase(control->items.begin() + from, control->items.begin() + to);
    if (control->selection >= to) {
        control->selection -= to - from;
    } else if (control->selection >= from) {
        control->selection = -1;
    }
}

void HeadlessDialog::SetProgress(int id, int value, int maximum) {
    CheckNotBlocking(__func__);
    Control* control = Find(id);
    if (control != nullptr && control->tmpl->kind == ControlKind::ProgressBar) {
        control->progressMaximum = std::max(maximum, 0);
        control->progressValue = std::clamp(value, 0, control->progressMaximum);
    }
}

void HeadlessDialog::SetCheck(int id, bool checked) {
    CheckNotBlocking(__func__);
    Control* control = Find(id);
    if (control != nullptr && control->tmpl->kind == ControlKind::CheckBox) {
        control->checked = checked;
    }
}

bool HeadlessDialog::IsChecked(int id) const {
    CheckNotBlocking(__func__);
    const Control* control = Find(id);
    return control != nullptr && control->checked;
}

std::string HeadlessDialog::AskOpenFileName(const std::u16string& title,
                                            const std::u16string& filter) {
    CheckNotBlocking(__func__);
    return toolkit_.AskFile(AskedFile{false, title, filter, {}, template_.id, {}});
}

std::string HeadlessDialog::AskSaveFileName(const std::u16string& title,
                                            const std::u16string& filter,
                                            const std::string& suggestedName) {
    CheckNotBlocking(__func__);
    return toolkit_.AskFile(AskedFile{true, title, filter, suggestedName, template_.id, {}});
}

void HeadlessDialog::CopyToClipboard(const std::u16string& text) {
    CheckNotBlocking(__func__);
    toolkit_.SetClipboard(text);
}

DialogHost* HeadlessDialog::OpenModeless(int templateId, DialogHandler& handler) {
    CheckNotBlocking(__func__);
    if (ended_) {
        return nullptr;
    }
    return toolkit_.OpenModeless(templateId, handler, *this);
}

void HeadlessDialog::BringToFront() {
    CheckNotBlocking(__func__);
    broughtToFront_ = true;
}

void HeadlessDialog::PostToWindow(std::function<void()> task) {
    {
        const std::lock_guard<std::mutex> guard(postedLock_);
        posted_.push_back(std::move(task));
    }
    // This toolkit has one thread: a task posted outside a blocking run runs at once, one
    // posted from the operation once the operation has returned.
    if (!inBlockingRun_) {
        RunPostedTasks();
    }
}

int HeadlessDialog::ItemCount(int id) const {
    CheckNotBlocking(__func__);
    const Control* control = Find(id);
    return control == nullptr ? 0 : static_cast<int>(control->items.size());
}

std::u16string HeadlessDialog::ItemText(int id, int index) const {
    CheckNotBlocking(__func__);
    const Control* control = Find(id);
    if (control == nullptr || index < 0 || index >= static_cast<int>(control->items.size())) {
        return {};
    }
    return control->items[index].text;
}

std::intptr_t HeadlessDialog::ItemData(int id, int index) const {
    CheckNotBlocking(__func__);
    const Control* control = Find(id);
    if (control == nullptr || index < 0 || index >= static_cast<int>(control->items.size())) {
        return -1;
    }
    return control->items[index].data;
}

void HeadlessDialog::SetSelection(int id, int index) {
    CheckNotBlocking(__func__);
    Control* control = Find(id);
    if (control == nullptr) {
        return;
    }
    const bool inside = index >= 0 && index < static_cast<int>(control->items.size());
    control->selection = inside ? index : -1;
}

int HeadlessDialog::Selection(int id) const {
    CheckNotBlocking(__func__);
    const Control* control = Find(id);
    return control == nullptr ? -1 : control->selection;
}

void HeadlessDialog::SetItemDecoration(int id, int index, const std::u16string& tooltip,
                                       bool bold) {
    CheckNotBlocking(__func__);
    Control* control = Find(id);
    if (control == nullptr || index < 0 || index >= static_cast<int>(control->items.size())) {
        return;
    }
    control->items[index].tooltip = tooltip;
    control->items[index].bold = bold;
}

void HeadlessDialog::SetWindowIcon(const IconRef& icon) {
    CheckNotBlocking(__func__);
    windowIcon_ = icon;
}

void HeadlessDialog::SetControlIcon(int id, const IconRef& icon) {
    CheckNotBlocking(__func__);
    Control* control = Find(id);
    if (control != nullptr && control->tmpl->kind == ControlKind::Icon) {
        control->icon = icon;
    }
}

void HeadlessDialog::SetButtonIcon(int id, const IconRef& icon) {
    CheckNotBlocking(__func__);
    Control* control = Find(id);
    if (control != nullptr && IsButton(control->tmpl->kind)) {
        control->buttonIcon = icon;
    }
}

void HeadlessDialog::AddSystemMenuEntry(const std::u16string& text, int command,
                                        const std::u16string& shortcut, bool startsGroup) {
    CheckNotBlocking(__func__);
    const std::u16string effective = shortcut.empty() && systemMenu_.empty() ? u"F1" : shortcut;
    systemMenu_.push_back({text, command, effective, startsGroup});
}

DialogResult HeadlessDialog::MessageBox(const std::u16string& text, MessageButtons buttons) {
    CheckNotBlocking(__func__);
    return toolkit_.ShowMessage(text, buttons, template_.id);
}

void HeadlessDialog::EndDialog(DialogResult result) {
    CheckNotBlocking(__func__);
    if (!ended_) {
        Finish(result);
    }
}

void HeadlessDialog::StartTimer(int timerId, int periodMs) {
    CheckNotBlocking(__func__);
    if (!ended_) {
        timers_[timerId] = periodMs;
    }
}

void HeadlessDialog::StopTimer(int timerId) {
    CheckNotBlocking(__func__);
    timers_.erase(timerId);
}

bool HeadlessDialog::IsTimerRunning(int timerId) const {
    CheckNotBlocking(__func__);
    return timers_.count(timerId) != 0;
}

void HeadlessDialog::RunBlocking(const std::function<void()>& operation,
                                 const BlockingOptions& options) {
    CheckNotBlocking(__func__);
    ++blockingRuns_;
    lastOptions_ = options;
    waitCursorShown_ = true;
    inBlockingRun_ = true;
    if (HeadlessToolkit::BlockingScript script = toolkit_.TakeBlockingScript()) {
        std::atomic<bool> ended{false};
        std::thread worker([&] {
            operation();
            ended = true;
        });
        HeadlessBlockingRun run(*this, lastOptions_, ended);
        script(run);
        worker.join();
    } else {
        operation();
    }
    inBlockingRun_ = false;
    RunPostedTasks();
}

void HeadlessDialog::CheckNotBlocking(const char* operation) const {
    // The Qt toolkit runs the operation on another thread and ends the program for such a
    // call; failing the same way here lets every logic test hold the windows to the contract.
    if (inBlockingRun_) {
        std::fprintf(stderr,
                     "HeadlessDialog::%s called from a blocking operation, which must leave the "
                     "dialog alone\n",
                     operation);
        std::abort();
    }
}

void HeadlessDialog::SetInitialFocus() {
    if (Find(focus_) != nullptr) {
        return;
    }
    for (const Control& control : controls_) {
        if (IsInteractive(control.tmpl->kind) && control.enabled && control.visible) {
            focus_ = control.tmpl->id;
            return;
        }
    }
}

void HeadlessDialog::Finish(DialogResult result) {
    if (ended_) {
        return;
    }
    ended_ = true;
    result_ = result;
    timers_.clear();  // timers die with the window
    for (HeadlessDialog* owned : owned_) {
        owned->Finish(DialogResult::Cancel);
    }
    if (modeless_) {
        handler_.OnClosed();
    }
}
