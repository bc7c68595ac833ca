#include "ui/qt/qt_dialog_host.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileDialog>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QScrollBar>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <QWindow>
#include <algorithm>
#include <exception>
#include <thread>

#include "layout/control_ids.h"
#include "layout/layout_metrics.h"
#include "layout/window_layouts.h"
#include "ui/qt/qt_eliding_label.h"
#include "ui/qt/qt_icons.h"
#include "ui/qt/qt_text.h"
#include "ui/qt/qt_toolkit.h"

namespace {

// An icon static: paints its image as large as its rectangle allows, centred, so that the
// vector images stay sharp at every size the layout gives them.
class IconStatic : public QWidget {
public:
    explicit IconStatic(QWidget* parent) : QWidget(parent) {}
    void SetIcon(const QIcon& icon) {
        icon_ = icon;
        update();
    }
    const QIcon& Icon() const { return icon_; }

protected:
    void paintEvent(QPaintEvent*) override {
        if (icon_.isNull()) {
            return;
        }
        QPainter painter(this);
        const int side = std::min(width(), height());
        icon_.paint(&painter, QRect((width() - side) / 2, (height() - side) / 2, side, side));
    }

private:
    QIcon icon_;
};

constexpr int kItemDataRole = Qt::UserRole;

// A drop-down list asks for this many characters of its text when room is short; the rest is
// elided, and the opened list shows the whole items.
constexpr int kComboMinimumCharacters = 8;

// How often the progress line's time is brought up to date.
constexpr int kProgressTickMs = 100;

// A drop-down list that tells the window when the user opens it, before its items show.
class DropDownList : public QComboBox {
public:
    using QComboBox::QComboBox;
    std::function<void()> beforeOpening;
    void showPopup() override {
        if (beforeOpening) {
            beforeOpening();
        }
        QComboBox::showPopup();
    }
};

// While a device operation runs, every input the user makes to any window of the program is
// dropped as it arrives, so nothing is replayed afterwards; painting, timers and window
// management go on. Only the progress line's Cancel button takes the mouse, and Escape
// anywhere cancels too.
class InputDiscarder : public QObject {
public:
    InputDiscarder(QPushButton* cancelButton, const platform::CancelSignal* cancel)
        : cancelButton_(cancelButton), cancel_(cancel) {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~InputDiscarder() override { QCoreApplication::instance()->removeEventFilter(this); }

    bool eventFilter(QObject* target, QEvent* event) override {
        switch (event->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
            case QEvent::MouseMove:
                return !ForCancelButton(target, static_cast<QMouseEvent*>(event));
            case QEvent::KeyPress:
                if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && cancel_ != nullptr) {
                    cancel_->Trigger();
                }
                return true;
            case QEvent::KeyRelease:
            case QEvent::ShortcutOverride:
            case QEvent::Shortcut:
            case QEvent::Wheel:
            case QEvent::ContextMenu:
            case QEvent::InputMethod:
            case QEvent::TouchBegin:
            case QEvent::TouchUpdate:
            case QEvent::TouchEnd:
            case QEvent::TouchCancel:
            case QEvent::TabletPress:
            case QEvent::TabletMove:
            case QEvent::TabletRelease:
            case QEvent::NonClientAreaMouseButtonPress:
            case QEvent::NonClientAreaMouseButtonRelease:
            case QEvent::NonClientAreaMouseButtonDblClick:
            case QEvent::DragEnter:
            case QEvent::DragMove:
            case QEvent::Drop:
                return true;
            case QEvent::Close:
                // The close box; a close the program asks for itself is not spontaneous.
                return event->spontaneous();
            default:
                return false;
        }
    }

private:
    // A click from the window system comes to the window first, which hands it on to the
    // widget under the pointer: the one over the Cancel button passes at both steps.
    bool ForCancelButton(QObject* target, const QMouseEvent* event) const {
        if (cancel_ == nullptr || !cancelButton_->isVisible() || !cancelButton_->isEnabled()) {
            return false;
        }
        if (target == cancelButton_) {
            return true;
        }
        QWidget* top = cancelButton_->window();
        if (target != top->windowHandle()) {
            return false;
        }
        const QPoint onButton = cancelButton_->mapFrom(top, event->position().toPoint());
        return cancelButton_->rect().contains(onButton);
    }

    QPushButton* cancelButton_;
    const platform::CancelSignal* cancel_;
};

// Qt hides "[*]" in window titles (its modified-document mark); doubling it shows it as typed.
QString LiteralWindowTitle(const std::u16string& title) {
    return ToQString(title).replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
}

// The suffix a save dialog adds to a name typed without one: that of the filter's first
// pattern ("Profiles (*.json)" gives "json"); empty when the filter names none.
QString DefaultSuffix(const QString& filter) {
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("\\*\\.([A-Za-z0-9]+)")).match(filter);
    return match.hasMatch() ? match.captured(1) : QString();
}

QString WithoutMnemonics(QString text) {
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    return text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
}

}  // namespace

QtDialogHost::QtDialogHost(QtToolkit& toolkit, const DialogTemplate& dialogTemplate,
                           DialogHandler& handler, QWidget* parent)
    : QDialog(parent),
      toolkit_(toolkit),
      template_(dialogTemplate),
      handler_(handler),
      layout_(this, [this](int id) { return Control(id); }),
      progressLayout_(this,
                      [this](int id) -> QWidget* {
                          return id == ctl::kProgressPanel || id == ctl::kProgressText ||
                                         id == ctl::kProgressCancel
                                     ? Control(id)
                                     : nullptr;
                      }),
      title_(dialogTemplate.caption) {
    QFont font = QApplication::font();
    font.setPointSize(dialogTemplate.fontPoints);
    setFont(font);
    // Dialog units follow the font: a quarter of the average character width across, an
    // eighth of the line height down.
    const QFontMetrics metrics(font);
    const QString alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    baseX_ = std::max(1, (metrics.horizontalAdvance(alphabet) / 26 + 1) / 2);
    baseY_ = std::max(1, metrics.height());

    setWindowTitle(LiteralWindowTitle(title_));
    // The template's size, but never beyond the screen: a laptop's is smaller than the
    // designed one. The frame is not known before the window shows; FitIntoScreen adds it.
    QSize size(dialogTemplate.width * baseX_ / 4, dialogTemplate.height * baseY_ / 8);
    if (const QScreen* screen = TargetScreen()) {
        size = size.boundedTo(screen->availableGeometry().size());
    }
    if (dialogTemplate.resizable) {
        // The main window stands alone with its minimise and maximise boxes; a dialog over it
        // stays a dialog that can be made larger.
        const Qt::WindowFlags kind = parent == nullptr ? Qt::Window | Qt::WindowMinMaxButtonsHint
                                                       : Qt::Dialog | Qt::WindowMaximizeButtonHint;
        setWindowFlags(kind | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                       Qt::WindowCloseButtonHint);
        resize(size);
    } else {
        setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                       Qt::WindowCloseButtonHint);
        setFixedSize(size);
    }
    CreateControls();
    CreateProgressLine();
    UpdateAccessibleNames();
}

QtDialogHost::~QtDialogHost() {
    // A modeless dialog whose owner went without ending it still tells its handler.
    if (modeless_ && !ended_) {
        ended_ = true;
        handler_.OnClosed();
    }
}

void QtDialogHost::CreateControls() {
    // Widgets are created in template order, which makes the template order the tab order and
    // keeps later controls above the group boxes that frame them.
    for (const ControlTemplate& c : template_.controls) {
        QWidget* widget = nullptr;
        const QString text = ToQString(std::u16string(c.text));
        switch (c.kind) {
            case ControlKind::GroupBox:
                widget = new QGroupBox(text, this);
                break;
            case ControlKind::LabelLeft:
            case ControlKind::LabelCentre:
            case ControlKind::LabelRight: {
                auto* label = new ElidingLabel(this);
                const Qt::Alignment across = c.kind == ControlKind::LabelLeft     ? Qt::AlignLeft
                                             : c.kind == ControlKind::LabelCentre ? Qt::AlignHCenter
                                                                                  : Qt::AlignRight;
                label->setAlignment(across | Qt::AlignVCenter);
                label->SetFullText(text);
                widget = label;
                break;
            }
            case ControlKind::Note: {
                auto* note = new QLabel(this);
                note->setTextFormat(Qt::PlainText);
                note->setText(text);
                note->setWordWrap(true);
                note->setAlignment(Qt::AlignLeft | Qt::AlignTop);
                widget = note;
                break;
            }
            case ControlKind::Icon: {
                auto* iconStatic = new IconStatic(this);
                if (c.iconResource != 0) {
                    iconStatic->SetIcon(IconFromRef(IconRef::Resource(c.iconResource)));
                }
                widget = iconStatic;
                break;
            }
            case ControlKind::DropDownList: {
                auto* combo = new DropDownList(this);
                combo->setMinimumContentsLength(kComboMinimumCharacters);
                combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
                widget = combo;
                break;
            }
            case ControlKind::Edit:
            case ControlKind::DigitsEdit:
            case ControlKind::DecimalEdit: {
                auto* edit = new QLineEdit(text, this);
                if (c.kind != ControlKind::Edit) {
                    edit->setValidator(new QRegularExpressionValidator(
                        QRegularExpression(QString::fromUtf8(EditPattern(c.kind))), edit));
                }
                widget = edit;
                break;
            }
            case ControlKind::PushButton:
            case ControlKind::DefaultPushButton: {
                auto* button = new QPushButton(text, this);
                // Enter is routed by the dialog itself (see keyPressEvent).
                button->setAutoDefault(false);
                button->setDefault(c.kind == ControlKind::DefaultPushButton);
                widget = button;
                break;
            }
            case ControlKind::ListView: {
                auto* list = new QTreeWidget(this);
                list->setRootIsDecorated(false);
                list->setUniformRowHeights(true);  // long lists stay quick to lay out
                list->setSelectionMode(QAbstractItemView::SingleSelection);
                list->setSelectionBehavior(QAbstractItemView::SelectRows);
                list->setAllColumnsShowFocus(true);
                list->setEditTriggers(QAbstractItemView::NoEditTriggers);  // rows are shown only
                list->header()->setStretchLastSection(true);
                widget = list;
                break;
            }
            case ControlKind::ProgressBar: {
                auto* bar = new QProgressBar(this);
                bar->setRange(0, 1);
                bar->setValue(0);
                widget = bar;
                break;
            }
            case ControlKind::CheckBox:
                widget = new QCheckBox(text, this);
                break;
        }
        if (c.width > 0 && c.height > 0) {
            widget->setGeometry(c.x * baseX_ / 4, c.y * baseY_ / 8, c.width * baseX_ / 4,
                                c.height * baseY_ / 8);
        }
        widget->setObjectName(QStringLiteral("control%1").arg(c.id));
        ControlEntry entry{&c, widget};
        controls_[c.id] = entry;
        ConnectUserEvents(entry);
    }
}

void QtDialogHost::CreateProgressLine() {
    // Created last, so it lies above every control it covers.
    progressPanel_ = new QFrame(this);
    progressPanel_->setFrameShape(QFrame::StyledPanel);
    progressPanel_->setAutoFillBackground(true);
    progressText_ = new ElidingLabel(this);
    progressText_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    progressCancel_ = new QPushButton(this);
    // The keyboard stays where the user left it; Escape reaches Cancel from anywhere.
    progressCancel_->setFocusPolicy(Qt::NoFocus);
    progressCancel_->setAutoDefault(false);
    progressPanel_->setObjectName(QStringLiteral("control%1").arg(ctl::kProgressPanel));
    progressText_->setObjectName(QStringLiteral("control%1").arg(ctl::kProgressText));
    progressCancel_->setObjectName(QStringLiteral("control%1").arg(ctl::kProgressCancel));
    for (QWidget* part :
         {static_cast<QWidget*>(progressPanel_), static_cast<QWidget*>(progressText_),
          static_cast<QWidget*>(progressCancel_)}) {
        part->hide();
    }
}

void QtDialogHost::ConnectUserEvents(const ControlEntry& entry) {
    const int id = entry.tmpl->id;
    if (auto* list = dynamic_cast<DropDownList*>(entry.widget)) {
        list->beforeOpening = [this, id] {
            if (EventsOpen()) {
                handler_.OnDropDown(*this, id);
            }
        };
    }
    if (auto* combo = qobject_cast<QComboBox*>(entry.widget)) {
        // `activated` comes from the user only; the program's own selections stay silent.
        connect(combo, &QComboBox::activated, this, [this, id](int) {
            if (EventsOpen()) {
                handler_.OnSelectionChanged(*this, id);
            }
        });
    } else if (auto* edit = qobject_cast<QLineEdit*>(entry.widget)) {
        // The program's writes block this signal and raise the event themselves (SetText).
        connect(edit, &QLineEdit::textChanged, this, [this, id](const QString&) {
            if (EventsOpen()) {
                handler_.OnTextChanged(*this, id);
            }
        });
    } else if (auto* list = qobject_cast<QTreeWidget*>(entry.widget)) {
        // The program's own changes block these signals (SetSelection, AddListRow, ...).
        connect(list, &QTreeWidget::itemSelectionChanged, this, [this, id] {
            if (EventsOpen()) {
                handler_.OnSelectionChanged(*this, id);
            }
        });
        connect(list, &QTreeWidget::itemDoubleClicked, this,
                [this, id, list](QTreeWidgetItem* item, int) {
                    if (EventsOpen() && item != nullptr) {
                        handler_.OnItemActivated(*this, id, list->indexOfTopLevelItem(item));
                    }
                });
    } else if (auto* check = qobject_cast<QCheckBox*>(entry.widget)) {
        connect(check, &QCheckBox::clicked, this, [this, id] {
            if (EventsOpen()) {
                handler_.OnCommand(*this, id);
            }
        });
    } else if (auto* button = qobject_cast<QPushButton*>(entry.widget)) {
        connect(button, &QPushButton::clicked, this, [this, id] {
            if (!EventsOpen()) {
                return;
            }
            if (id == ctl::kOk) {
                handler_.OnOk(*this);
            } else if (id == ctl::kCancel) {
                handler_.OnCancel(*this);
            } else {
                handler_.OnCommand(*this, id);
            }
        });
    }
}

void QtDialogHost::UpdateAccessibleNames() {
    std::vector<QString> heads;
    for (int headId : ctl::kColumnHeads) {
        if (const ControlEntry* head = Find(headId)) {
            heads.push_back(WithoutMnemonics(static_cast<QLabel*>(head->widget)->text()));
        }
    }
    QLabel* rowLabel = nullptr;
    std::vector<QWidget*> rowFields;
    auto nameRow = [&] {
        if (rowLabel == nullptr || rowFields.empty()) {
            return;
        }
        rowLabel->setBuddy(rowFields.front());
        const QString caption = WithoutMnemonics(rowLabel->text());
        const bool columns = rowFields.size() > 1 && rowFields.size() <= heads.size();
        for (size_t column = 0; column < rowFields.size(); ++column) {
            rowFields[column]->setAccessibleName(
                columns ? caption + QLatin1Char(' ') + heads[column] : caption);
        }
    };
    for (const ControlTemplate& c : template_.controls) {
        QWidget* widget = controls_[c.id].widget;
        const bool field = IsEditField(c.kind) || c.kind == ControlKind::DropDownList ||
                           c.kind == ControlKind::ListView || c.kind == ControlKind::ProgressBar;
        if (field) {
            rowFields.push_back(widget);
            continue;
        }
        nameRow();
        rowFields.clear();
        rowLabel = c.kind == ControlKind::LabelLeft ? static_cast<QLabel*>(widget) : nullptr;
    }
    nameRow();
}

const QtDialogHost::ControlEntry* QtDialogHost::Find(int id) const {
    const auto found = controls_.find(id);
    return found == controls_.end() ? nullptr : &found->second;
}

QWidget* QtDialogHost::Control(int id) const {
    switch (id) {
        case ctl::kProgressPanel:
            return progressPanel_;
        case ctl::kProgressText:
            return progressText_;
        case ctl::kProgressCancel:
            return progressCancel_;
        default:
            break;
    }
    const ControlEntry* entry = Find(id);
    return entry == nullptr ? nullptr : entry->widget;
}

bool QtDialogHost::EventsOpen() const {
    return initialised_ && !ended_ && !blocking_;
}

void QtDialogHost::AssertOnWindowThread(const char* operation) const {
    if (QThread::currentThread() != thread()) {
        qFatal(
            "QtDialogHost::%s called off the window's thread, from a blocking operation: "
            "such an operation must leave the dialog alone",
            operation);
    }
}

DialogResult QtDialogHost::Run() {
    handler_.OnInitDialog(*this);
    initialised_ = true;
    if (!iconSet_) {
        // The program's icon, unless the logic gave the window one of its own.
        setWindowIcon(IconFromRef(IconRef::Resource(icon::kApplication)));
    }
    if (!ended_) {
        exec();
    }
    EndModelessChildren();
    // A run that Qt ended without the logic (the application quitting) counts as cancelled.
    return ended_ ? result_ : DialogResult::Cancel;
}

bool QtDialogHost::ShowModeless() {
    modeless_ = true;
    handler_.OnInitDialog(*this);
    initialised_ = true;
    if (ended_) {
        return false;
    }
    show();
    return true;
}

void QtDialogHost::EndModelessChildren() {
    for (QtDialogHost* child : findChildren<QtDialogHost*>(Qt::FindDirectChildrenOnly)) {
        if (child->modeless_) {
            child->EndDialog(DialogResult::Cancel);
        }
    }
}

// ---- LayoutWindow.

bool QtDialogHost::HasControl(int id) const {
    AssertOnWindowThread(__func__);
    return Find(id) != nullptr;
}

void QtDialogHost::MoveControl(int id, int x, int y, int width, int height, bool repaint) {
    AssertOnWindowThread(__func__);
    const ControlEntry* entry = Find(id);
    if (entry == nullptr) {
        return;
    }
    if (entry->tmpl->kind == ControlKind::DropDownList) {
        // A closed list keeps the height of one line; the rest would be its opened list.
        height = std::min(height, entry->widget->sizeHint().height());
    }
    if (auto* button = qobject_cast<QPushButton*>(entry->widget)) {
        const int side = std::clamp(height - 8, 16, 32);
        button->setIconSize(QSize(side, side));
    }
    layout_.MoveControl(id, x, y, width, height, repaint);
}

LayoutRect QtDialogHost::ClientRect() const {
    AssertOnWindowThread(__func__);
    return layout_.ClientRect();
}

LayoutRect QtDialogHost::ControlRect(int id) const {
    AssertOnWindowThread(__func__);
    return layout_.ControlRect(id);
}

void QtDialogHost::SetDropDownReach(int id, int pixelsBelow) {
    AssertOnWindowThread(__func__);
    layout_.SetDropDownReach(id, pixelsBelow);
}

void QtDialogHost::InvalidateAll() {
    AssertOnWindowThread(__func__);
    layout_.InvalidateAll();
}

int QtDialogHost::EdgeHeight() const {
    AssertOnWindowThread(__func__);
    return layout_.EdgeHeight();
}

LayoutSize QtDialogHost::ControlMinimumSize(int id) const {
    AssertOnWindowThread(__func__);
    return layout_.ControlMinimumSize(id);
}

void QtDialogHost::SetMinimumClientSize(const LayoutSize& size) {
    AssertOnWindowThread(__func__);
    if (!template_.resizable) {
        return;
    }
    LayoutSize least = size;
    // Better controls that touch than a window that does not fit the screen.
    if (const QScreen* screen = TargetScreen()) {
        const QSize room = screen->availableGeometry().size();
        least.width = std::min(least.width, room.width());
        least.height = std::min(least.height, room.height());
    }
    layout_.SetMinimumClientSize(least);
}

void QtDialogHost::SetProgressArea(const LayoutRect& area) {
    AssertOnWindowThread(__func__);
    progressArea_ = area;
    progressAreaClient_ = size();
    if (progressPanel_->isVisible()) {
        PlaceProgressLine();
    }
}

// ---- DialogHost.

void QtDialogHost::SetText(int id, const std::u16string& text) {
    AssertOnWindowThread(__func__);
    const ControlEntry* entry = Find(id);
    if (entry == nullptr) {
        return;
    }
    const QString value = ToQString(text);
    if (auto* edit = qobject_cast<QLineEdit*>(entry->widget)) {
        {
            const QSignalBlocker quiet(edit);
            edit->setText(value);
        }
        // Written by the program, yet reported like a user's edit, changed or not.
        if (!ended_) {
            handler_.OnTextChanged(*this, id);
        }
    } else if (auto* label = dynamic_cast<ElidingLabel*>(entry->widget)) {
        label->SetFullText(value);
        if (label->buddy() != nullptr ||
            std::find(ctl::kColumnHeads.begin(), ctl::kColumnHeads.end(), id) !=
                ctl::kColumnHeads.end()) {
            UpdateAccessibleNames();
        }
    } else if (auto* note = qobject_cast<QLabel*>(entry->widget)) {
        note->setText(value);
    } else if (auto* group = qobject_cast<QGroupBox*>(entry->widget)) {
        group->setTitle(value);
    } else if (auto* button = qobject_cast<QAbstractButton*>(entry->widget)) {
        button->setText(value);
    }
}

std::u16string QtDialogHost::GetText(int id) const {
    AssertOnWindowThread(__func__);
    const ControlEntry* entry = Find(id);
    if (entry == nullptr) {
        return std::u16string();
    }
    QString text;
    if (auto* edit = qobject_cast<QLineEdit*>(entry->widget)) {
        text = edit->text();
    } else if (auto* label = qobject_cast<QLabel*>(entry->widget)) {
        text = label->text();
    } else if (auto* group = qobject_cast<QGroupBox*>(entry->widget)) {
        text = group->title();
    } else if (auto* button = qobject_cast<QAbstractButton*>(entry->widget)) {
        text = button->text();
    } else if (auto* combo = qobject_cast<QComboBox*>(entry->widget)) {
        text = combo->currentIndex() < 0 ? QString() : combo->currentText();
    }
    return ToU16String(text);
}

void QtDialogHost::SetTitle(const std::u16string& title) {
    AssertOnWindowThread(__func__);
    title_ = title;
    setWindowTitle(LiteralWindowTitle(title));
}

std::u16string QtDialogHost::GetTitle() const {
    AssertOnWindowThread(__func__);
    return title_;
}

void QtDialogHost::Enable(int id, bool enabled) {
    AssertOnWindowThread(__func__);
    if (const ControlEntry* entry = Find(id)) {
        entry->widget->setEnabled(enabled);
    }
}

bool QtDialogHost::IsEnabled(int id) const {
    AssertOnWindowThread(__func__);
    const ControlEntry* entry = Find(id);
    return entry != nullptr && entry->widget->isEnabled();
}

void QtDialogHost::Show(int id, bool visible) {
    AssertOnWindowThread(__func__);
    if (const ControlEntry* entry = Find(id)) {
        entry->widget->setVisible(visible);
    }
}

bool QtDialogHost::IsVisible(int id) const {
    AssertOnWindowThread(__func__);
    // The control's own state, also before the dialog is on screen.
    const ControlEntry* entry = Find(id);
    return entry != nullptr && !entry->widget->isHidden();
}

void QtDialogHost::SetFocus(int id) {
    AssertOnWindowThread(__func__);
    if (const ControlEntry* entry = Find(id)) {
        entry->widget->setFocus(Qt::OtherFocusReason);
    }
}

void QtDialogHost::SetToolTip(int id, const std::u16string& text) {
    AssertOnWindowThread(__func__);
    const ControlEntry* entry = Find(id);
    if (entry == nullptr) {
        return;
    }
    if (auto* label = dynamic_cast<ElidingLabel*>(entry->widget)) {
        label->SetOwnToolTip(ToQString(text));
    } else {
        entry->widget->setToolTip(ToQString(text));
    }
}

void QtDialogHost::SetEditKind(int id, ControlKind kind) {
    AssertOnWindowThread(__func__);
    const ControlEntry* entry = Find(id);
    auto* edit = entry == nullptr ? nullptr : qobject_cast<QLineEdit*>(entry->widget);
    if (edit == nullptr || !IsEditField(kind)) {
        return;
    }
    const QValidator* old = edit->validator();
    if (kind == ControlKind::Edit) {
        edit->setValidator(nullptr);
    } else {
        edit->setValidator(new QRegularExpressionValidator(
            QRegularExpression(QString::fromUtf8(EditPattern(kind))), edit));
    }
    delete old;
}

namespace {
QComboBox* ComboOf(const QWidget* widget) {
    return qobject_cast<QComboBox*>(const_cast<QWidget*>(widget));
}
QTreeWidget* ListOf(const QWidget* widget) {
    return qobject_cast<QTreeWidget*>(const_cast<QWidget*>(widget));
}
}  // namespace

void QtDialogHost::ClearItems(int id) {
    AssertOnWindowThread(__func__);
    const ControlEntry* entry = Find(id);
    if (entry == nullptr) {
        return;
    }
    if (QComboBox* combo = ComboOf(entry->widget)) {
        const QSignalBlocker quiet(combo);
        combo->clear();
    } else if (QTreeWidget* list = ListOf(entry->widget)) {
        const QSignalBlocker quiet(list);
        list->clear();
    }
}

int QtDialogHost::AddItem(int id, const std::u16string& text, std::intptr_t itemData) {
    AssertOnWindowThread(__func__);
    const ControlEntry* entry = Find(id);
    if (entry != nullptr && ListOf(entry->widget) != nullptr) {
        return AddListRow(id, {text}, itemData);
    }
    QComboBox* combo = entry == nullptr ? nullptr : ComboOf(entry->widget);
    if (combo == nullptr) {
        return -1;
    }
    const QSignalBlocker quiet(combo);
    combo->addItem(ToQString(text), QVariant::fromValue<qlonglong>(itemData));
    // Adding to an empty list selects nothing, as with the logic's other toolkits.
    if (combo->count() == 1) {
        combo->setCurrentIndex(-1);
    }
    return combo->count() - 1;
}

int QtDialogHost::ItemCount(int id) const {
    AssertOnWindowThread(__func__);
    const ControlEntry* entry = Find(id);
    if (entry != nullptr && ListOf(entry->widget) != nullptr) {
        return ListOf(entry->widget)->topLevelItemCount();
    }
    const QComboBox* combo = entry == nullptr ? nullptr : ComboOf(entry->widget);
    return combo == nullptr ? 0 : combo->count();
}

std::u16string QtDialogHost::ItemText(int id, int index) const {
    AssertOnWindowThread(__func__);
    const ControlEntry* entry = Find(id);
    if (entry != nullptr && ListOf(entry->widget) != nullptr) {
        std::u16string joined;
        const std::vector<std::u16string> cells = ListRow(id, index);
        for (std::size_t i = 0; i < cells.size(); ++i) {
            joined += (i == 0 ? u"" : u"\t") + cells[i];
        }
        return joined;
    }
    const QComboBox* combo = entry == nullptr ? nullptr : ComboOf(entry->widget);
    if (combo == nullptr || index < 0 || index >= combo->count()) {
        return std::u16string();
    }
    return ToU16String(combo->itemText(index));
}

std::intptr_t QtDialogHost::ItemData(int id, int index) const {
    AssertOnWindowThread(__func__);
    const ControlEntry* entry = Find(id);
    if (const QTreeWidget* list = entry == nullptr ? nullptr : ListOf(entry->widget)) {
        const QTreeWidgetItem* item = list->topLevelItem(index);
        return item == nullptr
                   ? -1
                   : static_cast<std::intptr_t>(item->data(0, kItemDataRole).toLongLong());
    }
    const QComboBox* combo = entry == nullptr ? nullptr : ComboOf(entry->widget);
    if (combo == nullptr || index < 0 || index >= combo->count()) {
        return -1;
    }
    return static_cast<std::intptr_t>(combo->itemData(index, kItemDataRole).toLongLong());
}

void QtDialogHost::SetSelection(int id, int index) {
    AssertOnWindowThread(__func__);
    const ControlEntry* entry = Find(id);
    if (QTreeWidget* list = entry == nullptr ? nullptr : ListOf(entry->widget)) {
        const QSignalBlocker quiet(list);
        QTreeWidgetItem* item = list->topLevelItem(index);
        list->setCurrentItem(item);
        if (item == nullptr) {
            list->clearSelection();
        } else {
            list->scrollToItem(item);
        }
        return;
    }
    if (QComboBox* combo = entry == nullptr ? nullptr : ComboOf(entry->widget)) {
        const QSignalBlocker quiet(combo);
        combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
    }
}

int QtDialogHost::Selection(int id) const {
    AssertOnWindowThread(__func__);
    const ControlEntry* entry = Find(id);
    if (const QTreeWidget* list = entry == nullptr ? nullptr : ListOf(entry->widget)) {
        const QList<QTreeWidgetItem*> selected = list->selectedItems();
        return selected.isEmpty() ? -1 : list->indexOfTopLevelItem(selected.front());
    }
    const QComboBox* combo = entry == nullptr ? nullptr : ComboOf(entry->widget);
    return combo == nullptr ? -1 : combo->currentIndex();
}

void QtDialogHost::SetItemDecoration(int id, int index, const std::u16string& tooltip, bool bold) {
    AssertOnWindowThread(__func__);
    const ControlEntry* entry = Find(id);
    QComboBox* combo = entry == nullptr ? nullptr : ComboOf(entry->widget);
    if (combo == nullptr || index < 0 || index >= combo->count()) {
        return;
    }
    combo->setItemData(index, tooltip.empty() ? QVariant() : QVariant(ToQString(tooltip)),
                       Qt::ToolTipRole);
    QFont font = combo->font();
    font.setBold(bold);
    combo->setItemData(index, bold ? QVariant(font) : QVariant(), Qt::FontRole);
}

void QtDialogHost::SetListColumns(int id, const std::vector<std::u16string>& headings) {
    AssertOnWindowThread(__func__);
    const ControlEntry* entry = Find(id);
    if (QTreeWidget* list = entry == nullptr ? nullptr : ListOf(entry->widget)) {
        QStringList labels;
        for (const std::u16string& heading : headings) {
            labels.push_back(ToQString(heading));
        }
        list->setColumnCount(static_cast<int>(labels.size()));
        list->setHeaderLabels(labels);
    }
}

int QtDialogHost::AddListRow(int id, const std::vector<std::u16string>& cells,
                             std::intptr_t itemData) {
    AssertOnWindowThread(__func__);
    const ControlEntry* entry = Find(id);
    QTreeWidget* list = entry == nullptr ? nullptr : ListOf(entry->widget);
    if (list == nullptr) {
        return -1;
    }
    QStringList texts;
    for (const std::u16string& cell : cells) {
        texts.push_back(ToQString(cell));
    }
    auto* item = new QTreeWidgetItem(texts);
    item->setData(0, kItemDataRole, QVariant::fromValue<qlonglong>(itemData));
    // A long cell is likely cut at its column's edge: its tooltip holds it whole.
    constexpr qsizetype kLongCell = 24;
    for (int column = 0; column < texts.size(); ++column) {
        if (texts[column].size() > kLongCell) {
            item->setToolTip(column, texts[column]);
        }
    }
    // A list scrolled to its end follows the rows that arrive; one scrolled back stays put.
    QScrollBar* bar = list->verticalScrollBar();
    const bool following = bar->value() == bar->maximum();
    {
        const QSignalBlocker quiet(list);
        list->addTopLevelItem(item);
    }
    if (list->topLevelItemCount() == 1) {
        // The columns take the width of the first row; the last one stretches.
        for (int column = 0; column + 1 < list->columnCount(); ++column) {
            list->resizeColumnToContents(column);
        }
    }
    // Rows tend to come in runs (the traffic monitor adds what came since its last look):
    // the list scrolls once, after the run, rather than laying itself out again for each row.
    static const char* const kScrollPending = "zelScrollPending";
    if (following && !list->property(kScrollPending).toBool()) {
        list->setProperty(kScrollPending, true);
        QTimer::singleShot(0, list, [list] {
            list->setProperty(kScrollPending, false);
            list->scrollToBottom();
        });
    }
    return list->topLevelItemCount() - 1;
}

std::vector<std::u16string> QtDialogHost::ListRow(int id, int index) const {
    AssertOnWindowThread(__func__);
    const ControlEntry* entry = Find(id);
    const QTreeWidget* list = entry == nullptr ? nullptr : ListOf(entry->widget);
    const QTreeWidgetItem* item = list == nullptr ? nullptr : list->topLevelItem(index);
    std::vector<std::u16string> cells;
    if (item != nullptr) {
        for (int column = 0; column < item->columnCount(); ++column) {
            cells.push_back(ToU16String(item->text(column)));
        }
    }
    return cells;
}

void QtDialogHost::RemoveItems(int id, int first, int count) {
    AssertOnWindowThread(__func__);
    const ControlEntry* entry = Find(id);
    if (entry == nullptr || count <= 0) {
        return;
    }
    if (QTreeWidget* list = ListOf(entry->widget)) {
        const QSignalBlocker quiet(list);
        const int from = std::clamp(first, 0, list->topLevelItemCount());
        const int to = std::clamp(first + count, from, list->topLevelItemCount());
        for (int i = from; i < to; ++i) {
            delete list->takeTopLevelItem(from);
        }
    } else if (QComboBox* combo = ComboOf(entry->widget)) {
        const QSignalBlocker quiet(combo);
        const int from = std::clamp(first, 0, combo->count());
        const int to = std::clamp(first + count, from, combo->count());
        for (int i = from; i < to; ++i) {
            combo->removeItem(from);
        }
    }
}

void QtDialogHost::SetProgress(int id, int value, int maximum) {
    AssertOnWindowThread(__func__);
    const ControlEntry* entry = Find(id);
    if (auto* bar = entry == nullptr ? nullptr : qobject_cast<QProgressBar*>(entry->widget)) {
        bar->setRange(0, std::max(maximum, 0));
        bar->setValue(std::clamp(value, 0, std::max(maximum, 0)));
    }
}

void QtDialogHost::SetCheck(int id, bool checked) {
    AssertOnWindowThread(__func__);
    const ControlEntry* entry = Find(id);
    if (auto* check = entry == nullptr ? nullptr : qobject_cast<QCheckBox*>(entry->widget)) {
        const QSignalBlocker quiet(check);
        check->setChecked(checked);
    }
}

bool QtDialogHost::IsChecked(int id) const {
    AssertOnWindowThread(__func__);
    const ControlEntry* entry = Find(id);
    const auto* check = entry == nullptr ? nullptr : qobject_cast<QCheckBox*>(entry->widget);
    return check != nullptr && check->isChecked();
}

std::string QtDialogHost::AskFileName(bool save, const std::u16string& title,
                                      const std::u16string& filter,
                                      const std::string& suggestedName) {
    QFileDialog dialog(this, ToQString(title), QString(), ToQString(filter));
    if (save) {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setDefaultSuffix(DefaultSuffix(ToQString(filter)));
        if (!suggestedName.empty()) {
            dialog.selectFile(QFile::decodeName(QByteArray::fromStdString(suggestedName)));
        }
    } else {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return {};
    }
    return QFile::encodeName(dialog.selectedFiles().front()).toStdString();
}

std::string QtDialogHost::AskOpenFileName(const std::u16string& title,
                                          const std::u16string& filter) {
    AssertOnWindowThread(__func__);
    return AskFileName(false, title, filter, {});
}

std::string QtDialogHost::AskSaveFileName(const std::u16string& title, const std::u16string& filter,
                                          const std::string& suggestedName) {
    AssertOnWindowThread(__func__);
    return AskFileName(true, title, filter, suggestedName);
}

void QtDialogHost::CopyToClipboard(const std::u16string& text) {
    AssertOnWindowThread(__func__);
    QGuiApplication::clipboard()->setText(ToQString(text));
}

DialogHost* QtDialogHost::OpenModeless(int templateId, DialogHandler& handler) {
    AssertOnWindowThread(__func__);
    return ended_ ? nullptr : toolkit_.OpenModeless(templateId, handler, *this);
}

void QtDialogHost::BringToFront() {
    AssertOnWindowThread(__func__);
    show();
    raise();
    activateWindow();
}

void QtDialogHost::PostToWindow(std::function<void()> task) {
    // Any thread: the task is queued to this dialog's thread, and dropped with the dialog.
    QMetaObject::invokeMethod(
        this,
        [this, task = std::move(task)] {
            if (!ended_) {
                task();
            }
        },
        Qt::QueuedConnection);
}

void QtDialogHost::SetWindowIcon(const IconRef& icon) {
    AssertOnWindowThread(__func__);
    iconSet_ = true;
    setWindowIcon(IconFromRef(icon));
}

void QtDialogHost::SetControlIcon(int id, const IconRef& icon) {
    AssertOnWindowThread(__func__);
    const ControlEntry* entry = Find(id);
    if (entry != nullptr && entry->tmpl->kind == ControlKind::Icon) {
        static_cast<IconStatic*>(entry->widget)->SetIcon(IconFromRef(icon));
    }
}

void QtDialogHost::SetButtonIcon(int id, const IconRef& icon) {
    AssertOnWindowThread(__func__);
    const ControlEntry* entry = Find(id);
    if (auto* button = entry == nullptr ? nullptr : qobject_cast<QPushButton*>(entry->widget)) {
        button->setIcon(IconFromRef(icon));
    }
}

void QtDialogHost::AddSystemMenuEntry(const std::u16string& text, int command,
                                      const std::u16string& shortcut, bool startsGroup) {
    AssertOnWindowThread(__func__);
    // The window manager's own menu is out of reach; the entries live in the window's context
    // menu instead, and their shortcuts choose them from the keyboard.
    setContextMenuPolicy(Qt::ActionsContextMenu);
    const bool first = actions().isEmpty();
    if (startsGroup) {
        auto* separator = new QAction(this);
        separator->setSeparator(true);
        addAction(separator);
    }
    auto* action = new QAction(ToQString(text), this);
    action->setObjectName(QStringLiteral("systemMenu%1").arg(command));
    const QKeySequence keys = !shortcut.empty()
                                  ? QKeySequence(ToQString(shortcut), QKeySequence::PortableText)
                              : first ? QKeySequence(Qt::Key_F1)
                                      : QKeySequence();
    if (!keys.isEmpty()) {
        action->setShortcut(keys);
        action->setShortcutContext(Qt::WindowShortcut);
        action->setShortcutVisibleInContextMenu(true);
    }
    connect(action, &QAction::triggered, this, [this, command] {
        if (EventsOpen()) {
            handler_.OnSysCommand(*this, command);
        }
    });
    addAction(action);
}

DialogResult QtDialogHost::MessageBox(const std::u16string& text, MessageButtons buttons) {
    AssertOnWindowThread(__func__);
    return toolkit_.ShowMessage(this, text, buttons);
}

void QtDialogHost::EndDialog(DialogResult result) {
    AssertOnWindowThread(__func__);
    if (ended_) {
        return;
    }
    ended_ = true;
    result_ = result;
    for (auto& [timerId, timer] : timers_) {
        timer->stop();
    }
    QDialog::done(static_cast<int>(result));
    if (modeless_) {
        EndModelessChildren();
        handler_.OnClosed();
        deleteLater();
    }
}

void QtDialogHost::StartTimer(int timerId, int periodMs) {
    AssertOnWindowThread(__func__);
    QTimer*& timer = timers_[timerId];
    if (timer == nullptr) {
        timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this, timerId] {
            // Ticks that fall into a blocking operation are dropped, not queued up.
            if (EventsOpen()) {
                handler_.OnTimer(*this, timerId);
            }
        });
    }
    timer->start(std::max(0, periodMs));
}

void QtDialogHost::StopTimer(int timerId) {
    AssertOnWindowThread(__func__);
    if (const auto found = timers_.find(timerId); found != timers_.end()) {
        found->second->stop();
    }
}

bool QtDialogHost::IsTimerRunning(int timerId) const {
    AssertOnWindowThread(__func__);
    const auto found = timers_.find(timerId);
    return found != timers_.end() && found->second->isActive();
}

void QtDialogHost::RunBlocking(const std::function<void()>& operation,
                               const BlockingOptions& options) {
    AssertOnWindowThread(__func__);
    if (blocking_) {
        operation();  // already inside a blocking operation
        return;
    }
    blocking_ = true;
    // The busy cursor still points: the Cancel button stays there to be clicked.
    QApplication::setOverrideCursor(Qt::BusyCursor);
    progressCancel_->setText(ToQString(options.cancelCaption));
    progressCancel_->setVisible(false);
    progressCancel_->setEnabled(options.cancel != nullptr);
    QEventLoop loop;
    std::exception_ptr failure;
    {
        // The loop takes every event as it comes, so that input is thrown away rather than
        // left waiting: a click or a key made during the wait is never replayed afterwards.
        const InputDiscarder discarder(progressCancel_, options.cancel);
        const QMetaObject::Connection cancelled =
            connect(progressCancel_, &QPushButton::clicked, this, [&options] {
                if (options.cancel != nullptr) {
                    options.cancel->Trigger();
                }
            });
        QElapsedTimer elapsed;
        elapsed.start();
        auto showProgress = [&] {
            progressText_->SetFullText(
                options.progressText
                    ? ToQString(options.progressText(static_cast<int>(elapsed.elapsed())))
                    : QString());
            if (!progressPanel_->isVisible()) {
                progressCancel_->setVisible(options.cancel != nullptr);
                ShowProgressLine();
            }
        };
        QTimer progress;
        progress.setSingleShot(false);
        connect(&progress, &QTimer::timeout, this, [&] {
            progress.setInterval(kProgressTickMs);
            showProgress();
        });
        progress.start(kProgressDelayMs);

        std::thread worker([&] {
            try {
                operation();
            } catch (...) {
                failure = std::current_exception();
            }
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        });
        loop.exec();
        worker.join();
        progress.stop();
        disconnect(cancelled);
    }
    for (QWidget* part :
         {static_cast<QWidget*>(progressPanel_), static_cast<QWidget*>(progressText_),
          static_cast<QWidget*>(progressCancel_)}) {
        part->hide();
    }
    QApplication::restoreOverrideCursor();
    blocking_ = false;
    if (sizePending_) {
        sizePending_ = false;
        if (EventsOpen()) {
            handler_.OnSize(*this);
        }
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

void QtDialogHost::ShowProgressLine() {
    if (!isVisible() && !ended_) {
        // A dialog whose opening read takes long shows, with its progress line, at once.
        if (parentWidget() != nullptr) {
            setWindowModality(Qt::ApplicationModal);
        }
        show();
    }
    progressPanel_->show();
    progressText_->show();
    PlaceProgressLine();
    progressPanel_->raise();
    progressText_->raise();
    progressCancel_->raise();
}

void QtDialogHost::PlaceProgressLine() {
    LayoutRect area = progressArea_;
    if (progressAreaClient_.isEmpty()) {
        // No layout named the window's commands: a band along the bottom, a button high.
        const int margin = SpacingToPixels(SpaceSmall).x;
        const int band = ControlSizeToPixels(SizeButton, EdgeHeight()).y;
        area = {margin, height() - margin - band, width() - margin, height() - margin};
    } else {
        // The commands' row keeps to the bottom and spans the width as the window is resized.
        const int grownX = width() - progressAreaClient_.width();
        const int grownY = height() - progressAreaClient_.height();
        area = {area.left, area.top + grownY, area.right + grownX, area.bottom + grownY};
    }
    LayoutProgressLine(progressLayout_, area);
}

const QScreen* QtDialogHost::TargetScreen() const {
    if (const QWidget* parent = parentWidget()) {
        return parent->screen();
    }
    return QGuiApplication::primaryScreen();
}

void QtDialogHost::FitIntoScreen() {
    const QScreen* target = screen();
    if (target == nullptr) {
        return;
    }
    const QRect room = target->availableGeometry();
    const QRect outer = frameGeometry();
    const QSize frame = outer.size() - size();
    if (template_.resizable) {
        const QSize fits = size().boundedTo(room.size() - frame).expandedTo(minimumSize());
        if (fits != size()) {
            resize(fits);
        }
    }
    QRect placed = frameGeometry();
    placed.moveLeft(std::clamp(placed.left(), room.left(),
                               std::max(room.left(), room.right() - placed.width() + 1)));
    placed.moveTop(std::clamp(placed.top(), room.top(),
                              std::max(room.top(), room.bottom() - placed.height() + 1)));
    if (placed.topLeft() != frameGeometry().topLeft()) {
        move(placed.topLeft());
    }
}

// ---- QDialog.

void QtDialogHost::done(int result) {
    if (result == QDialog::Accepted) {
        accept();
    } else {
        reject();
    }
}

void QtDialogHost::accept() {
    if (EventsOpen()) {
        handler_.OnOk(*this);
    }
}

void QtDialogHost::reject() {
    if (EventsOpen()) {
        handler_.OnCancel(*this);
    }
}

void QtDialogHost::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (key != Qt::Key_Return && key != Qt::Key_Enter && key != Qt::Key_Escape) {
        QDialog::keyPressEvent(event);
        return;
    }
    event->accept();
    if (!EventsOpen()) {
        return;
    }
    auto* list = qobject_cast<QTreeWidget*>(focusWidget());
    if (key == Qt::Key_Escape) {
        handler_.OnCancel(*this);
    } else if (auto* button = qobject_cast<QPushButton*>(focusWidget());
               button != nullptr && button->isEnabled()) {
        button->click();
    } else if (list != nullptr && !list->selectedItems().isEmpty()) {
        // Enter on a list activates its row, as a double click does.
        const auto entry = std::find_if(controls_.begin(), controls_.end(),
                                        [&](const auto& c) { return c.second.widget == list; });
        if (entry != controls_.end()) {
            handler_.OnItemActivated(*this, entry->first,
                                     list->indexOfTopLevelItem(list->selectedItems().front()));
        }
    } else {
        handler_.OnOk(*this);
    }
}

void QtDialogHost::closeEvent(QCloseEvent* event) {
    if (ended_) {
        event->accept();
        return;
    }
    event->ignore();
    if (EventsOpen()) {
        handler_.OnCancel(*this);
    }
}

void QtDialogHost::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!fittedOnce_) {
        fittedOnce_ = true;
        FitIntoScreen();
    }
}

void QtDialogHost::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    if (progressPanel_ != nullptr && progressPanel_->isVisible()) {
        PlaceProgressLine();
    }
    if (blocking_) {
        // The logic's state may be mid-change on the worker; lay out once it has finished.
        sizePending_ = true;
    } else if (EventsOpen()) {
        handler_.OnSize(*this);
    }
}
