/*
 * Runs the thumbnail explorer dialog. The constructor builds the session and picture readers,
 * loads template 102 or 137 into a client widget laid out by TemplateLayout, and maps each control
 * and menu item by its numeric id. Every button and menu item goes through OnCommand to
 * DispatchCommand, so a failure becomes a message instead of leaving the event loop. DoModal
 * restores the window, runs OnInitDialog (host, settings, page list, first listing, start file)
 * and executes the dialog; DestroyWindow then stores the page state and writes the settings once.
 * Sorting or switching pages lists the folder again through ListFolder, which fills the first
 * screen.
 */
#include "explorer/thumb_dlg.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QUrl>
#include <QVBoxLayout>
#include <ctime>
#include <optional>

#include "explorer/app_icon.h"
#include "explorer/button_focus.h"
#include "explorer/dib_static.h"
#include "explorer/list_ctrl_ex.h"
#include "explorer/qt_text.h"
#include "explorer/run_mode.h"
#include "explorer/static_ex.h"
#include "explorer/template_layout.h"
#include "explorer/thumb_dlg_ids.h"
#include "explorer/wait_cursor.h"
#include "model/paging.h"
#include "platform/enumerate.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "ui_plugin_dialog.h"
#include "ui_thumb_dialog.h"

using folv::ToQ;
using namespace folv::thumb_ids;

namespace {

// Shown in the details panel and the open-with field when a value is missing.
constexpr std::u16string_view kUnavailable = u"unavailable";
constexpr std::u16string_view kNotDefined = u"not defined";
constexpr std::u16string_view kRunningInAutoCad = u"Running in AutoCAD";

// A size of 0 shows as unavailable rather than as "0 bytes".
std::u16string SizeText(std::uint32_t size) {
    if (size == 0)
        return std::u16string(kUnavailable);
    return folv::FromUtf8(std::to_string(size) + " bytes");
}

// The runtime's asctime form with the day in two digits, line feed included.
std::u16string DateText(std::int64_t modified) {
    const std::time_t time = static_cast<std::time_t>(modified);
    std::tm local{};
    // When localtime_r cannot convert the time, the text is unavailable rather than a wrong date.
    if (localtime_r(&time, &local) == nullptr)
        return std::u16string(kUnavailable);
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // The tm fields index the name tables, so values out of their ranges are refused before
    // indexing.
    if (local.tm_wday < 0 || local.tm_wday > 6 || local.tm_mon < 0 || local.tm_mon > 11) {
        return std::u16string(kUnavailable);
    }
    // 64 bytes hold the fixed form with room to spare, and snprintf truncates rather than
    // overruns.
    char text[64];
    std::snprintf(text, sizeof text, "%s %s %02d %02d:%02d:%02d %lld\n", kDays[local.tm_wday],
                  kMonths[local.tm_mon], local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<long long>(local.tm_year) + 1900);
    return folv::FromUtf8(text);
}

// The "&File" item of a sort mode.
int SortItem(folv::SortMode mode) {
    // byName and any other mode map to item 1037; DispatchCommand maps the three items back to
    // their modes.
    switch (mode) {
        case folv::SortMode::bySize:
            return 1056;
        case folv::SortMode::byDate:
            return 1057;
        default:
            return 1037;
    }
}

}  // namespace

// The progress bar 1062 as the listing steps it.
class CThumbDlg::Progress final : public folv::ProgressControl {
  public:
    // bar_ is null when the template has no progress bar of that type, and every call then does
    // nothing.
    explicit Progress(QProgressBar* bar) : bar_(bar) {}
    void SetRange(std::int16_t lower, std::int16_t upper) override {
        // upper is raised to lower, so an inverted range becomes an empty one.
        if (bar_)
            bar_->setRange(lower, std::max(lower, upper));
    }
    void SetStep(int step) override { step_ = step; }
    void SetPos(int pos) override {
        if (bar_)
            bar_->setValue(pos);
    }
    void StepIt() override {
        if (!bar_)
            return;
        // Example: with a range of 0..100, value 95 and step 10, next is 105, which wraps to 0 + 5
        // - 1 = 4.
        int next = bar_->value() + step_;
        // The platform's bar wraps to its start when a step passes the end.
        if (next > bar_->maximum())
            next = bar_->minimum() + (next - bar_->maximum()) - 1;
        bar_->setValue(next);
    }
    void SetVisible(bool visible) override {
        if (bar_)
            bar_->setVisible(visible);
    }

  private:
    QProgressBar* bar_;
    // Used until SetStep is called.
    int step_ = 10;
};

CThumbDlg::CThumbDlg(folv::DialogProfile profile, std::u16string hostModuleName,
                     folv::Prompts& prompts, QWidget* parent)
    : QDialog(parent), profile_(std::move(profile)), prompts_(prompts) {
    // makeSession gets the host module name before the name is moved into the session.
    session_ = profile_.makeSession(hostModuleName, prompts_);
    session_->hostModuleName = std::move(hostModuleName);
    session_->messageCaption = std::u16string(String(116));
    // The readers must exist before SetupTemplate, which hands them to every picture control;
    // ConnectControls needs the id maps that SetupTemplate builds.
    readers_ = std::make_unique<folv::StandardCellReaders>(profile_.build);
    SetupTemplate();
    ConnectControls();
}

CThumbDlg::~CThumbDlg() {
    // An exception leaving a destructor ends the process: the host must survive a failed save.
    try {
        DestroyWindow();
    } catch (const std::exception&) {
    }
}

// Returns an empty view when the profile has no string loader.
std::u16string_view CThumbDlg::String(int id) const {
    return profile_.loadString ? profile_.loadString(id) : std::u16string_view();
}

void CThumbDlg::SetupTemplate() {
    setWindowTitle(QStringLiteral("Folvane"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    // The template's units come from an 8-point sans serif at 96 dpi; Liberation Sans has
    // close to its widths, so the captions fit the boxes the template gives them.
    QFont dialogFont = font();
    dialogFont.setFamilies(
        {QStringLiteral("Liberation Sans"), QStringLiteral("Arial"), dialogFont.family()});
    dialogFont.setPixelSize(11);
    setFont(dialogFont);

    // The menu bar sits above the client widget in a layout with no margins or spacing, so the
    // template's coordinates start at the client's corner.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    menuBar_ = new QMenuBar(this);
    menuBar_->setNativeMenuBar(false);
    folv::BuildMenuBar(*menuBar_, profile_.build);
    layout->setMenuBar(menuBar_);

    client_ = new QWidget(this);
    // Template 102 is used only when the profile names it; any other id gets 137.
    if (profile_.templateId == 102) {
        Ui::ThumbTemplate102 ui;
        ui.setupUi(client_);
    } else {
        Ui::ThumbTemplate137 ui;
        ui.setupUi(client_);
    }
    // The window grows from the template's size; the grid and the large preview grow with it.
    new folv::TemplateLayout(*client_);
    layout->addWidget(client_);

    // One lookup from number to control, built once.
    for (QObject* child : client_->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (widget == nullptr)
            continue;
        // Only direct children of the client are mapped, by their id property. A widget without
        // one is left out, and a later duplicate id replaces an earlier one.
        const QVariant id = widget->property("id");
        if (id.isValid())
            controls_[id.toInt()] = widget;
    }
    for (QAction* menuAction : menuBar_->actions()) {
        if (QMenu* menu = menuAction->menu()) {
            for (QAction* item : menu->actions()) {
                // Only items one level into each top-level menu are mapped; an item without an id
                // reads as 0 and is skipped.
                const int id = item->property("id").toInt();
                if (id != 0)
                    actions_[id] = item;
            }
        }
    }

    // large_ and each label are null when the template lacks the control or it has another type;
    // SetLabel and the large-preview code check for this.
    large_ = qobject_cast<CDIBStatic*>(GetDlgItem(kLargePreview));
    // Label k has id kFirstLabel + k, so the grid's labels need consecutive ids.
    for (int k = 0; k < 12; ++k) {
        labels_[static_cast<std::size_t>(k)] =
            qobject_cast<CStaticEx*>(GetDlgItem(kFirstLabel + k));
    }
    pageList_ = qobject_cast<CListCtrlEx*>(GetDlgItem(kPageListId));
    search_ = qobject_cast<QLineEdit*>(GetDlgItem(kSearch));
    progress_ = std::make_unique<Progress>(qobject_cast<QProgressBar*>(GetDlgItem(kProgress)));
    if (auto* date = qobject_cast<QLabel*>(GetDlgItem(kFileDate))) {
        // The date text ends with a line feed: keep its first line where the others are.
        date->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    }
    // Every picture control from the first cell up to the large preview shares the readers and the
    // one loader. The lambda passes which control reported, so OnPictureArrived can tell the large
    // preview apart.
    for (int id = kFirstCell; id <= kLargePreview; ++id) {
        if (auto* cell = qobject_cast<CDIBStatic*>(GetDlgItem(id))) {
            cell->SetReaders(readers_.get());
            cell->SetLoader(&screenLoader_);
            connect(cell, &CDIBStatic::PictureArrived, this,
                    [this, cell](bool hasPicture) { OnPictureArrived(cell, hasPicture); });
        }
    }
    // Filters go on the dialog and on the widgets that exist now; widgets made later get none.
    InstallFilters(this);
}

void CThumbDlg::InstallFilters(QWidget* root) {
    root->installEventFilter(this);
    for (QWidget* child : root->findChildren<QWidget*>())
        child->installEventFilter(this);
}

void CThumbDlg::ConnectControls() {
    for (const auto& [id, widget] : controls_) {
        if (auto* button = qobject_cast<QPushButton*>(widget)) {
            // Default and auto-default are off so that Enter never presses a button by Qt's own
            // rule; keyPressEvent decides instead.
            button->setAutoDefault(false);
            button->setDefault(false);
            const int command = id;
            connect(button, &QPushButton::clicked, this, [this, command] { OnCommand(command); });
        }
    }
    for (const auto& [id, item] : actions_) {
        const int command = id;
        connect(item, &QAction::triggered, this, [this, command] { OnCommand(command); });
    }
    if (search_)
        connect(search_, &QLineEdit::textChanged, this, &CThumbDlg::OnSearchChanged);
    if (pageList_) {
        // Both signals lead to the same handler, which stops on a repeat of the same row.
        connect(pageList_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                [this] { OnPageSelectionChanged(); });
        connect(pageList_->selectionModel(), &QItemSelectionModel::currentChanged, this,
                [this] { OnPageSelectionChanged(); });
        ConnectPageCommands();
    }
}

QWidget* CThumbDlg::GetDlgItem(int id) const {
    auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : it->second;
}

QAction* CThumbDlg::MenuItem(int id) const {
    auto it = actions_.find(id);
    return it == actions_.end() ? nullptr : it->second;
}

// position counts the menu bar's top-level menus; UpdateCommandStates uses 0 as the file menu and
// 1 as the page menu.
QMenu* CThumbDlg::SubMenu(int position) const {
    const QList<QAction*> menus = menuBar_->actions();
    if (position < 0 || position >= menus.size())
        return nullptr;
    return menus[position]->menu();
}

// cells_ is filled in OnInitDialog, so before that, and after DestroyWindow, every k gives null.
CDIBStatic* CThumbDlg::Cell(int k) const {
    if (k < 0 || static_cast<std::size_t>(k) >= cells_.size())
        return nullptr;
    return cells_[static_cast<std::size_t>(k)];
}

// Plug-in builds count as hosted even before DetectHost has run.
bool CThumbDlg::Hosted() const {
    return profile_.build == folv::BuildKind::Plugin || session_->hostPresent;
}

// Gives the text of a label, line edit or button; any other control, or a missing one, gives an
// empty string.
QString CThumbDlg::ControlText(int id) const {
    QWidget* widget = GetDlgItem(id);
    if (auto* label = qobject_cast<QLabel*>(widget))
        return label->text();
    if (auto* edit = qobject_cast<QLineEdit*>(widget))
        return edit->text();
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
        return button->text();
    return {};
}

// A null readers argument restores the dialog's own readers.
void CThumbDlg::SetCellReaders(folv::CellReaders* readers) {
    for (int id = kFirstCell; id <= kLargePreview; ++id) {
        if (auto* cell = qobject_cast<CDIBStatic*>(GetDlgItem(id))) {
            cell->SetReaders(readers ? readers : readers_.get());
        }
    }
}

void CThumbDlg::SetText(int id, const QString& text) {
    QWidget* widget = GetDlgItem(id);
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        label->setText(text);
    } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        edit->setText(text);
        // The cursor goes back to 0 so that a long path shows its start.
        edit->setCursorPosition(0);
    }
}

void CThumbDlg::EnableControl(int id, bool enable) {
    if (QWidget* widget = GetDlgItem(id))
        widget->setEnabled(enable);
}

void CThumbDlg::ShowControl(int id, bool show) {
    if (QWidget* widget = GetDlgItem(id))
        widget->setVisible(show);
}

void CThumbDlg::EnableItem(int id, bool enable) {
    if (QAction* item = MenuItem(id))
        item->setEnabled(enable);
}

// k is a grid position 0..11. The tip is decided again so that a name too wide for its label shows
// in full on hover.
void CThumbDlg::SetLabel(int k, std::u16string_view text) {
    CStaticEx* label = labels_[static_cast<std::size_t>(k)];
    if (label == nullptr)
        return;
    label->setText(ToQ(text));
    label->SetTipText(text);
}

// ---------------------------------------------------------------------------------------
// Start-up and the end

int CThumbDlg::DoModal() {
    // The remembered size first, so that the first screen is read for the size it is shown at.
    const bool restored = !initialised_ && RestoreWindowState();
    // OnInitDialog runs only once, even if DoModal is called again.
    if (!initialised_)
        OnInitDialog();
    // When the settings ended the dialog during init, the Accepted result set there is returned
    // without showing the window.
    int result = this->result();
    if (!endedDuringInit_) {
        // A restored geometry keeps its place; only a window without a remembered state is
        // centred.
        if (!restored)
            folv::CentreAtFinalSize(*this);
        folv::ShowButtonFocus(*this);
        result = exec();
        // The window state is saved after exec returns, before DestroyWindow clears the lists.
        SaveWindowState();
    }
    // DestroyWindow runs here and again from the destructor; its destroyed_ flag makes the second
    // call do nothing.
    DestroyWindow();
    return result;
}

bool CThumbDlg::OnInitDialog() {
    initialised_ = true;
    folv::ExplorerSession& s = *session_;
    setWindowIcon(folv::ApplicationIcon());

    if (pageList_) {
        pageList_->setHeaderLabels({QStringLiteral("User pages")});
        pageList_->setColumnWidth(0, pageList_->viewport()->width());
    }

    s.DetectHost();
    // The plug-in build always runs inside its host.
    if (profile_.build == folv::BuildKind::Plugin)
        s.hostPresent = true;

    // When the settings end the dialog, the rest of init still runs, but no start page is added
    // and DoModal skips exec.
    if (s.ReadSettings() == folv::SettingsOutcome::EndDialog) {
        endedDuringInit_ = true;
        setResult(QDialog::Accepted);
    }

    // The start page is appended before FillPageList so it gets a row, and currentPage is set
    // after FillPageList so that page ends up as the current one.
    const int runPage = endedDuringInit_ ? -1 : AddStartPage();
    const std::vector<std::u16string> names = s.FillPageList();
    if (runPage >= 0)
        s.currentPage = runPage;
    if (pageList_) {
        // While this flag is set, adding and selecting rows does not switch pages;
        // OnPageSelectionChanged only records the row.
        updatingPageList_ = true;
        for (const std::u16string& name : names) {
            auto* item = new QTreeWidgetItem(pageList_, QStringList{ToQ(name)});
            item->setFlags(item->flags() | Qt::ItemIsEditable);
        }
        if (runPage >= 0)
            MarkRunPageItem(runPage);
        pageList_->SelectRow(s.currentPage);
        updatingPageList_ = false;
    }

    {
        folv::WaitCursor wait;
        s.filter = folv::UpperAZ(s.filter);

        // cells_ follows id order, so cell k is the k-th picture control counted from kFirstCell.
        cells_.clear();
        for (int id = kFirstCell; id <= kLastCell; ++id) {
            if (auto* cell = qobject_cast<CDIBStatic*>(GetDlgItem(id)))
                cells_.push_back(cell);
        }

        s.hostDefaultsMissing = s.ReadHostDefaults() == 0;
        // With false, this only disables what the host state rules out; the file commands are
        // enabled by ShowFirstScreen once a listing has files.
        UpdateCommandStates(false);

        if (s.TakeOverCurrentPage()) {
            if (Hosted()) {
                SetText(kOpenWith, ToQ(s.TakeHostApplication() ? kRunningInAutoCad : kNotDefined));
                ShowControl(kOpen, false);
            } else if (const folv::InIData* page = s.PageAt(s.currentPage);
                       page != nullptr && !page->Application.empty()) {
                s.application = page->Application;
                SetText(kOpenWith, ToQ(s.application));
            } else {
                SetText(kOpenWith, ToQ(kNotDefined));
            }
        }

        const std::u16string pattern = s.PrepareListing();
        const std::u16string shown = s.workingDir + s.filter;
        // With no pages, neither the folder field nor the grid is filled.
        if (!s.pages.empty()) {
            SetText(kDirectory, ToQ(shown));
            ListFolder(pattern);
        }
    }
    // Paging is reset after the listing so that ">>" reflects the first screen; SelectStartFile
    // then plans its move from firstIndex_ 0.
    AfterListing();
    SelectStartFile();

    if (pageList_ && pageList_->topLevelItemCount() > 0) {
        // With no selected row, the list scrolls to row 0.
        const int row = std::max(0, SelectedPage());
        pageList_->scrollToItem(pageList_->topLevelItem(row));
    }
    // The window opens with the focus on the first control that takes it (the search box),
    // wherever the listing put it; a file opened from the desktop keeps it on its cell.
    for (QObject* child : client_->children()) {
        // Checked on each turn so that the loop stops at once when the start file's cell already
        // holds the focus.
        if (startFileShown_)
            break;
        auto* widget = qobject_cast<QWidget*>(child);
        // Children are tried in their order under the client; the first enabled, visible one that
        // takes Tab focus gets the focus.
        if (widget != nullptr && (widget->focusPolicy() & Qt::TabFocus) != 0 &&
            widget->isEnabled() && widget->isVisibleTo(client_)) {
            widget->setFocus();
            break;
        }
    }
    // False when the settings ended the dialog.
    return !endedDuringInit_;
}

// Stores the selected page's state before closing; with no selected row nothing is stored.
void CThumbDlg::OnOK() {
    const int selected = SelectedPage();
    if (selected >= 0)
        session_->StorePageState(selected);
    QDialog::done(QDialog::Accepted);
}

// Ends the dialog around a hand-over to the host. The page state is stored and the result set, and
// done is called from Finish's destructor after handOver returns, so the dialog ends even when
// handOver throws.
void CThumbDlg::EndAround(const std::function<void()>& handOver) {
    const int selected = SelectedPage();
    if (selected >= 0)
        session_->StorePageState(selected);
    // Qt hides a dialog the moment it is done; the host's function runs while the window is
    // still there, and only then does it go.
    setResult(QDialog::Accepted);
    struct Finish {
        CThumbDlg& dialog;
        ~Finish() { dialog.QDialog::done(QDialog::Accepted); }
    } finish{*this};
    handOver();
}

// Runs only once. Reads are stopped first so that no picture arrives for a cleared cell; the page
// state and settings are written while the pages still exist; then the listing, cells and pages
// are dropped.
void CThumbDlg::DestroyWindow() {
    if (destroyed_)
        return;
    destroyed_ = true;
    screenLoader_.StopAll();
    const int selected = SelectedPage();
    session_->StorePageState(selected);
    session_->WriteSettings(selected);
    files_.Clear();
    cells_.clear();
    session_->pages.clear();
    if (pageList_) {
        // The flag keeps clearing the list from switching to another page.
        updatingPageList_ = true;
        pageList_->clear();
        updatingPageList_ = false;
    }
}

// ---------------------------------------------------------------------------------------
// Commands

bool CThumbDlg::FocusIsOn(int id) const {
    // Also true when the focus is on a widget inside the control.
    QWidget* control = GetDlgItem(id);
    QWidget* focus = QApplication::focusWidget();
    if (control == nullptr || focus == nullptr)
        return false;
    return focus == control || control->isAncestorOf(focus);
}

bool CThumbDlg::OnCommand(int id) {
    // A failing command is reported and the dialog goes on, as the window procedure of the
    // original platform did; nothing may unwind through Qt's event loop.
    try {
        return DispatchCommand(id);
    } catch (const std::exception& error) {
        ReportException(error);
        return false;
    }
}

// Returns true for a command it took, and false for an unknown id or for an OK or Cancel that was
// refused.
bool CThumbDlg::DispatchCommand(int id) {
    switch (id) {
        case kIdOk:
            // Enter in the search box, the page list or a cell arrives here as OK, and the dialog
            // then stays open.
            if (FocusIsOn(kSearch) || FocusIsOn(kPageListId))
                return false;
            for (int cell = kFirstCell; cell <= kLastCell; ++cell) {
                if (FocusIsOn(cell))
                    return false;
            }
            OnOK();
            return true;
        case kIdCancel:
            // Only an unhosted run whose profile sets asksBeforeExit asks; any answer other than
            // Yes keeps the dialog open.
            if (profile_.asksBeforeExit && !session_->hostPresent) {
                if (Message(String(134), session_->messageCaption, folv::PromptIcon::Question,
                            folv::PromptButtons::YesNo, 1) != folv::PromptAnswer::Yes)
                    return false;
            }
            QDialog::done(QDialog::Rejected);
            return true;
        case kOpen:
            // When profile_.hasOpen is false, the command is taken but does nothing.
            if (profile_.hasOpen)
                OpenDrawing();
            return true;
        case 1021:
            ChooseApplication();
            return true;
        case 1037:
            SortCommand(folv::SortMode::byName);
            return true;
        case 1056:
            SortCommand(folv::SortMode::bySize);
            return true;
        case 1057:
            SortCommand(folv::SortMode::byDate);
            return true;
        case kRename:
            RenameCurrentFile();
            return true;
        case kDelete:
            DeleteCurrentFile();
            return true;
        case kCopy:
            CopyCurrentFile();
            return true;
        case kInsert:
            InsertDrawing();
            return true;
        case 1073:
            EditDefaultLayer();
            return true;
        case 32775:
            MovePageUp();
            return true;
        case 32776:
            MovePageDown();
            return true;
        case kXRef:
            XRefDrawing();
            return true;
        case 32784:
            // Adding a page goes straight on to defining its directory.
            AddPage();
            DefineDirectory();
            return true;
        case 32785:
            RenamePage();
            return true;
        case 32786:
            DeletePage();
            return true;
        case kDefineDirectory:
            DefineDirectory();
            return true;
        case kNext:
            NextScreen();
            return true;
        case kPrevious:
            PreviousScreen();
            return true;
        case 1058:
            ShowAbout();
            return true;
        case 1088:
            OnHelp();
            return true;
        case kRecover:
            if (profile_.hasRecover)
                RecoverDrawing();
            return true;
        case 1040:
            ShowPageMenu();
            return true;
        default:
            return false;
    }
}

// Qt's own reject, as from Escape, goes through the same question as Cancel.
void CThumbDlg::reject() {
    OnCommand(kIdCancel);
}

void CThumbDlg::closeEvent(QCloseEvent* event) {
    // The close box is Cancel; the answer to the question decides.
    event->ignore();
    OnCommand(kIdCancel);
}

void CThumbDlg::keyPressEvent(QKeyEvent* event) {
    // The keypad modifier is dropped so that keypad Enter acts like Return.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (mods == Qt::NoModifier) {
        switch (event->key()) {
            case Qt::Key_Return:
            case Qt::Key_Enter: {
                // A push button with the focus is the default button: Enter presses it.
                auto* button = qobject_cast<QPushButton*>(QApplication::focusWidget());
                // Only a push button inside this dialog counts. A hidden or disabled one is not
                // clicked, but the key is still taken.
                if (button != nullptr && isAncestorOf(button)) {
                    if (button->isEnabled() && button->isVisible())
                        button->click();
                } else {
                    // Otherwise Enter means OK, which DispatchCommand refuses while the focus is
                    // on the search box, the page list or a cell.
                    OnCommand(kIdOk);
                }
                event->accept();
                return;
            }
            case Qt::Key_Escape:
                OnCommand(kIdCancel);
                event->accept();
                return;
            default:
                break;
        }
    }
    // Other keys, and any key with a modifier, are left to the parent.
    event->ignore();
}

folv::PromptAnswer CThumbDlg::Message(std::u16string_view text, std::u16string_view caption,
                                      folv::PromptIcon icon, folv::PromptButtons buttons,
                                      int defaultButton) {
    // Every message goes through prompts_, which returns the user's answer.
    return prompts_.Message(folv::MessageRequest{std::u16string(text), std::u16string(caption),
                                                 icon, buttons, defaultButton});
}

void CThumbDlg::ShowWarning(int id) {
    Message(String(id), session_->messageCaption, folv::PromptIcon::Warning);
}

void CThumbDlg::ShowInformation(std::u16string_view text, std::u16string_view caption) {
    Message(text, caption, folv::PromptIcon::Information);
}

// The exception text is read as UTF-8 and captioned with the application name, while warnings use
// the message caption.
void CThumbDlg::ReportException(const std::exception& error) {
    Message(folv::FromUtf8(error.what()), profile_.applicationName, folv::PromptIcon::Error);
}

// With enable false nothing is enabled; only the host rules disable. Without a first menu nothing
// changes at all, not even the sort check.
void CThumbDlg::UpdateCommandStates(bool enable) {
    QMenu* fileMenu = SubMenu(0);
    if (fileMenu == nullptr)
        return;
    const bool hostLoaded = profile_.build == folv::BuildKind::Plugin || session_->HostLoaded();
    if (enable) {
        for (int id : {kOpen, kDelete, kCopy})
            EnableControl(id, true);
        for (int id : {kOpen, kXRef, kInsert, kDelete, kCopy, kRecover, kRename}) {
            EnableItem(id, true);
        }
    }
    if (hostLoaded) {
        if (enable) {
            // The Insert and XRef buttons need the host loaded as well as a listing.
            EnableControl(kInsert, true);
            EnableControl(kXRef, true);
        }
        if (QMenu* pageMenu = SubMenu(1)) {
            const QList<QAction*> items = pageMenu->actions();
            // The ninth item of the second menu is disabled whenever the host is loaded.
            if (items.size() > 8)
                items[8]->setEnabled(false);
        }
        const int mask = session_->grayOutMask;
        // Each set bit of grayOutMask disables its menu item, and also the button of the same id
        // where marked. Example: mask 0x00C (0x004 | 0x008) disables the Open and Insert items and
        // buttons.
        if (mask != 0) {
            struct Bit {
                int bit;
                int item;
                bool button;
            };
            static constexpr Bit kBits[] = {
                {0x002, kDefineDirectory, false},
                {0x004, kOpen, true},
                {0x008, kInsert, true},
                {0x010, kXRef, true},
                {0x020, kDelete, true},
                {0x040, kRename, false},
                {0x080, kCopy, true},
                {0x100, kRecover, false},
            };
            for (const Bit& b : kBits) {
                if ((mask & b.bit) == 0)
                    continue;
                EnableItem(b.item, false);
                if (b.button)
                    EnableControl(b.item, false);
            }
        }
    } else {
        // Without a loaded host, Insert, XRef and Recover are disabled as menu items, and Insert
        // and XRef as buttons.
        for (int id : {kInsert, kXRef, kRecover})
            EnableItem(id, false);
        EnableControl(kXRef, false);
        EnableControl(kInsert, false);
    }
    // Checks the current sort item but unchecks no other; SetSortChecks does both.
    if (QAction* item = MenuItem(SortItem(sortMode_)))
        item->setChecked(true);
}

void CThumbDlg::SetSortChecks() {
    const int chosen = SortItem(sortMode_);
    for (int id : {1037, 1056, 1057}) {
        if (QAction* item = MenuItem(id))
            item->setChecked(id == chosen);
    }
}

void CThumbDlg::SortCommand(folv::SortMode mode) {
    sortMode_ = mode;
    // The folder is listed again in the new order. When the working folder and filter are both
    // empty, only the checks change.
    const std::u16string pattern = session_->workingDir + session_->filter;
    if (!pattern.empty()) {
        {
            folv::WaitCursor wait;
            ListFolder(pattern);
        }
        // The new listing starts again at the first screen.
        AfterListing();
    }
    SetSortChecks();
}

void CThumbDlg::OnHelp() {
    // The help file named by String(131) is looked for in the folder of the module that
    // helpModulePath returns; without helpModulePath the module is an empty string.
    const std::u16string module = profile_.helpModulePath
                                      ? profile_.helpModulePath(session_->hostModuleName)
                                      : std::u16string();
    const std::u16string folder = folv::FolderPart(module);
    const QString file = ToQ(folder) + ToQ(String(131));
    const QUrl url = QUrl::fromLocalFile(file);
    // A set urlOpener_ takes the place of the desktop service.
    if (urlOpener_) {
        urlOpener_(url);
    } else {
        QDesktopServices::openUrl(url);
    }
}

// ---------------------------------------------------------------------------------------
// Listing, paging and selection

int CThumbDlg::ListFolder(std::u16string_view pattern) {
    // files_ is refilled in sortMode_ order, and progress_ is passed to the listing for its bar.
    const folv::ListingResult result =
        folv::ListFolder(pattern, sortMode_, files_, progress_.get());
    // A failed enumeration clears the grid and returns 0; otherwise the result is
    // ShowFirstScreen's 1 or 0.
    if (!result.enumerated) {
        ClearGrid();
        return 0;
    }
    return ShowFirstScreen();
}

void CThumbDlg::AfterListing() {
    firstIndex_ = 0;
    EnableControl(kPrevious, false);
    // ">>" is enabled only when the twelfth label was filled, that is, when the first screen is
    // full.
    EnableControl(kNext, !ControlText(kLastLabel).isEmpty());
}

// With no entry, both size and date show as unavailable, while the name is shown as given.
void CThumbDlg::SetDetails(std::u16string_view name, const std::optional<folv::DirEntry>& found) {
    SetText(kFileName, ToQ(name));
    if (auto* label = qobject_cast<CStaticEx*>(GetDlgItem(kFileName)))
        label->SetTipText(name);
    SetText(kFileSize, ToQ(found ? SizeText(found->size) : std::u16string(kUnavailable)));
    SetText(kFileDate, ToQ(found ? DateText(found->modified) : std::u16string(kUnavailable)));
}

void CThumbDlg::FillDetails(std::u16string_view path, bool select) {
    const std::optional<folv::DirEntry> found = folv::ExactEntry(path);
    // A path with no entry leaves everything as it was, currentFile_ included.
    if (!found)
        return;
    const std::u16string name = folv::UpperAZ(found->name);
    currentFile_ = std::u16string(path);
    // Only a user's selection updates the session's selected file, and it stores the upper-case
    // name.
    if (select)
        session_->selectedFile = name;
    SetDetails(name, found);
}

// ---------------------------------------------------------------------------------------
// Pages

int CThumbDlg::SelectedPage() const {
    // -1 when there is no page list.
    return pageList_ ? pageList_->SelectedRow() : -1;
}

void CThumbDlg::OnPageSelectionChanged() {
    if (pageList_ == nullptr)
        return;
    const QModelIndex current = pageList_->currentIndex();
    int row = -1;
    // A row counts only when the current index is also selected; a current but unselected row
    // reads as -1.
    if (current.isValid() && pageList_->selectionModel()->isSelected(current))
        row = current.row();
    // Both connected signals fire for one change; the second one finds the same row and stops
    // here.
    if (row == selectedFocusedRow_)
        return;
    selectedFocusedRow_ = row;
    // The row is recorded even while the list is being filled, so the selection made then does not
    // switch pages later.
    if (updatingPageList_ || row < 0)
        return;
    try {
        SwitchToPage(row);
    } catch (const std::exception& error) {
        ReportException(error);
    }
    // The focus returns to the page list, since listing moves it to cell 0.
    pageList_->setFocus();
}

void CThumbDlg::SwitchToPage(int index) {
    if (index == -1)
        return;
    folv::ExplorerSession& s = *session_;
    s.currentPage = index;
    folv::InIData* page = s.PageAt(index);
    // An index past the pages appends one blank record with Status "1", empties the session's
    // folder, filter and application, and clears the grid.
    if (page == nullptr) {
        auto record = std::make_unique<folv::InIData>();
        record->Status = u"1";
        s.pages.push_back(std::move(record));
        s.workingDir.clear();
        s.filter.clear();
        s.application.clear();
        ClearGrid();
        return;
    }
    {
        folv::WaitCursor wait;
        s.workingDir = page->WorkingDir;
        if (page->Name.empty())
            page->Name = u"Page " + folv::FromUtf8(std::to_string(index));
        page->Status = u"1";
        s.filter = page->Extension;
        // In an unhosted run, a page without an application inherits the session's; otherwise the
        // session takes the page's.
        if (!Hosted()) {
            if (page->Application.empty()) {
                page->Application = s.application;
            } else {
                s.application = page->Application;
            }
        }
        const std::u16string pattern = s.workingDir + s.filter;
        SetText(kDirectory, ToQ(pattern));
        if (!Hosted()) {
            SetText(kOpenWith, ToQ(s.application.empty() ? kNotDefined : s.application));
        }
        // Without a working folder the grid is cleared, even when a filter is set.
        if (pattern.empty() || s.workingDir.empty()) {
            ClearGrid();
        } else {
            ListFolder(pattern);
        }
    }
    // Paging is reset after the listing, as in AfterListing.
    EnableControl(kPrevious, false);
    EnableControl(kNext, !ControlText(kLastLabel).isEmpty());
    firstIndex_ = 0;
}
