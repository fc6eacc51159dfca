// The user pages: adding, renaming, deleting, reordering and configuring them, from the
// "&Page" menu, the page list's own menu and in-place editing of its items.

#include <QCursor>
#include <QLineEdit>
#include <QMenu>
#include <QStyledItemDelegate>
#include <algorithm>
#include <climits>

#include "explorer/about_dlg.h"
#include "explorer/layer_dlg.h"
#include "explorer/list_ctrl_ex.h"
#include "explorer/qt_text.h"
#include "explorer/thumb_dlg.h"
#include "explorer/thumb_dlg_ids.h"
#include "explorer/wait_cursor.h"
#include "explorer/working_folder_dlg.h"
#include "platform/text.h"

using folv::FromQ;
using folv::ToQ;

using namespace folv::thumb_ids;

namespace {

// The typing limit of the label editor. setEditorData raises it to the length of a longer stored
// name, so that name is not cut.
constexpr int kMaxPageName = 20;

// The runtime's wide-string-to-integer reading: blanks skipped, an optional sign, digits up
// to the first other character; no number gives 0. Held within int instead of overflowing.
long long LeadingNumber(std::u16string_view text) {
    std::size_t i = 0;
    // Whitespace here is a space or any character from tab through carriage return.
    while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    long long value = 0;
    // The value is clamped to INT_MAX at each digit, so value * 10 never leaves the long long
    // range. Examples: "99999999999" gives 2147483647, " -12ab" gives -12, "x" gives 0.
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
        value = std::min<long long>(value * 10 + (text[i] - u'0'), INT_MAX);
    return negative ? -value : value;
}

}  // namespace

// The page list's label editor: its start saves the view into the page and its end names
// the page; the editor takes at most 20 characters.
class PageNameDelegate final : public QStyledItemDelegate {
  public:
    // The delegate is parented to the dialog, so the dialog deletes it.
    explicit PageNameDelegate(CThumbDlg* dialog) : QStyledItemDelegate(dialog), dialog_(dialog) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        // OnBeginLabelEdit runs before the editor exists, so the page record is saved while the
        // old name is still shown.
        dialog_->OnBeginLabelEdit();
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        if (auto* line = qobject_cast<QLineEdit*>(editor))
            line->setMaxLength(kMaxPageName);
        return editor;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        // A longer name from the settings file is shown whole; only typing is limited.
        if (auto* line = qobject_cast<QLineEdit*>(editor)) {
            const QString text = index.data().toString();
            line->setMaxLength(std::max<int>(kMaxPageName, static_cast<int>(text.size())));
            line->setText(text);
            return;
        }
        QStyledItemDelegate::setEditorData(editor, index);
    }
    // The model is never written here; OnEndLabelEdit stores the name in the page record and sets
    // the item text itself. An editor that is not a line edit stores nothing.
    void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex&) const override {
        if (auto* line = qobject_cast<QLineEdit*>(editor))
            dialog_->OnEndLabelEdit(line->text());
    }

  private:
    CThumbDlg* dialog_;
};

// Must run after pageList_ exists. The page list's menu comes from customContextMenuRequested, and
// an exception in a menu command is reported rather than escaping the slot.
void CThumbDlg::ConnectPageCommands() {
    pageList_->setItemDelegate(new PageNameDelegate(this));
    pageList_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(pageList_, &QWidget::customContextMenuRequested, this, [this] {
        try {
            ShowPageMenu();
        } catch (const std::exception& error) {
            ReportException(error);
        }
    });
    // A right click on the "Open with" field only moves the focus there.
    if (QWidget* openWith = GetDlgItem(kOpenWith))
        openWith->setContextMenuPolicy(Qt::NoContextMenu);
}

// Finds the highest number after a leading "page" among the item texts, once they have passed
// through LowerAZ, and returns the next one. Example: texts reading page3, page12x and page give
// 3, 12 and a skip, so the result is Page13. With no such item the result is Page1, and a name
// like pages reads as 0.
std::u16string CThumbDlg::NextPageName() const {
    long long highest = 0;
    const int count = pageList_ ? pageList_->topLevelItemCount() : 0;
    for (int i = 0; i < count; ++i) {
        const std::u16string text = folv::LowerAZ(FromQ(pageList_->topLevelItem(i)->text(0)));
        if (text.size() < 4 || std::u16string_view(text).substr(0, 4) != u"page")
            continue;
        const std::u16string_view rest = std::u16string_view(text).substr(4);
        if (!rest.empty())
            highest = std::max(highest, LeadingNumber(rest));
    }
    return u"Page" + folv::FromUtf8(std::to_string(highest + 1));
}

// Clears the selection under updatingPageList_ and forgets selectedFocusedRow_. SelectRow then
// selects and focuses the row without the flag; a row out of range leaves nothing selected.
void CThumbDlg::ReselectPage(int row) {
    updatingPageList_ = true;
    pageList_->selectionModel()->clear();
    updatingPageList_ = false;
    selectedFocusedRow_ = -1;
    pageList_->SelectRow(row);
}

void CThumbDlg::AddPage() {
    if (pageList_ == nullptr)
        return;
    auto record = std::make_unique<folv::InIData>();
    record->Name = NextPageName();
    // A new page starts with status "0" and the current-layer name.
    record->Status = u"0";
    record->Layer = std::u16string(folv::kCurrentLayer);
    const QString name = ToQ(record->Name);
    // The record is appended to session_->pages and the item to the end of the list. This keeps
    // list row i and record i in step, which the other page commands index by.
    session_->pages.push_back(std::move(record));
    auto* item = new QTreeWidgetItem(pageList_, QStringList{name});
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    const int index = pageList_->indexOfTopLevelItem(item);
    // The first page added to an empty list is neither selected nor edited. Otherwise, editItem
    // opens the delegate's editor, whose createEditor calls OnBeginLabelEdit on the row just
    // selected.
    if (index > 0) {
        // Selected only: the page on view stays until the user switches.
        pageList_->selectionModel()->select(pageList_->model()->index(index, 0),
                                            QItemSelectionModel::ClearAndSelect);
        pageList_->editItem(item, 0);
        pageList_->scrollToItem(item);
    }
}

void CThumbDlg::DeletePage() {
    const int i = SelectedPage();
    if (i < 0)
        return;
    const std::u16string shown = FromQ(pageList_->topLevelItem(i)->text(0));
    // The text from String(130) has its first %s replaced by the page's name.
    std::u16string text(String(130));
    if (const std::size_t at = text.find(u"%s"); at != std::u16string::npos)
        text.replace(at, 2, shown);
    if (Message(text, u"Confirm deletion", folv::PromptIcon::Question, folv::PromptButtons::YesNo,
                1) != folv::PromptAnswer::Yes)
        return;

    folv::ExplorerSession& s = *session_;
    // The record is erased only when the row has one, and the item is removed under
    // updatingPageList_.
    if (static_cast<std::size_t>(i) < s.pages.size())
        s.pages.erase(s.pages.begin() + i);
    updatingPageList_ = true;
    delete pageList_->takeTopLevelItem(i);
    updatingPageList_ = false;
    const int count = pageList_->topLevelItemCount();
    // With no pages left, the grid is emptied and no row stays marked as selected.
    if (count == 0) {
        selectedFocusedRow_ = -1;
        ClearGrid();
        return;
    }
    // Selects the page that took the deleted row's place, or the new last one. With 5 pages,
    // deleting row 1 selects row 1, and deleting row 4 selects row 3. The session takes that
    // page's folder, its filter and, when not hosted, its program.
    const int next = i >= count ? count - 1 : i;
    if (const folv::InIData* page = s.PageAt(next)) {
        s.workingDir = page->WorkingDir;
        s.filter = page->Extension;
        if (!Hosted())
            s.application = page->Application;
    }
    ReselectPage(next);
}

namespace {

// Moves the record at `from` to `to` (next to it), keeping the order of the others.
void MoveRecord(folv::PageList& pages, int from, int to) {
    const auto size = static_cast<int>(pages.size());
    if (from < 0 || to < 0 || from >= size || to >= size)
        return;
    std::swap(pages[static_cast<std::size_t>(from)], pages[static_cast<std::size_t>(to)]);
}

}  // namespace

// Row 0 cannot move up. The record and the item move together, and the session takes the moved
// page's folder and filter (and its program only when not hosted). The moved row is then selected
// again.
void CThumbDlg::MovePageUp() {
    const int i = SelectedPage();
    if (i <= 0)
        return;
    folv::ExplorerSession& s = *session_;
    MoveRecord(s.pages, i, i - 1);
    if (const folv::InIData* moved = s.PageAt(i - 1)) {
        s.workingDir = moved->WorkingDir;
        s.filter = moved->Extension;
        if (!Hosted())
            s.application = moved->Application;
    }
    updatingPageList_ = true;
    QTreeWidgetItem* item = pageList_->takeTopLevelItem(i);
    pageList_->insertTopLevelItem(i - 1, item);
    updatingPageList_ = false;
    ReselectPage(i - 1);
}

void CThumbDlg::MovePageDown() {
    const int i = SelectedPage();
    // The last row cannot move down, and nothing moves without a selection.
    if (i < 0 || i >= pageList_->topLevelItemCount() - 1)
        return;
    folv::ExplorerSession& s = *session_;
    MoveRecord(s.pages, i, i + 1);
    if (const folv::InIData* moved = s.PageAt(i + 1)) {
        s.workingDir = moved->WorkingDir;
        s.filter = moved->Extension;
        if (!Hosted())
            s.application = moved->Application;
    }
    updatingPageList_ = true;
    QTreeWidgetItem* item = pageList_->takeTopLevelItem(i);
    pageList_->insertTopLevelItem(i + 1, item);
    updatingPageList_ = false;
    ReselectPage(i + 1);
}

void CThumbDlg::RenamePage() {
    const int i = SelectedPage();
    if (i < 0)
        return;
    QTreeWidgetItem* item = pageList_->topLevelItem(i);
    // Scrolls first so the editor opens on a visible row.
    pageList_->scrollToItem(item);
    pageList_->editItem(item, 0);
}

// Saves the current view into the selected page: folder, filter and, when not hosted, program. It
// also sets the page's status to "0". When that row has no page, nothing is stored.
void CThumbDlg::OnBeginLabelEdit() {
    folv::ExplorerSession& s = *session_;
    updatingPageList_ = true;
    if (folv::InIData* page = s.PageAt(SelectedPage())) {
        page->WorkingDir = s.workingDir;
        page->Extension = s.filter;
        if (!Hosted())
            page->Application = s.application;
        page->Status = u"0";
    }
    updatingPageList_ = false;
}

void CThumbDlg::OnEndLabelEdit(const QString& text) {
    const int i = SelectedPage();
    if (i < 0)
        return;
    QTreeWidgetItem* item = pageList_->topLevelItem(i);
    // A name that is empty after trimming keeps the item's old text, so "   " leaves the name
    // unchanged. Any other name loses its surrounding blanks.
    QString name = text.trimmed();
    if (name.isEmpty())
        name = item->text(0);
    folv::InIData* page = session_->PageAt(i);
    // When the row has no record, ShowWarning(103) is shown and neither record nor item changes.
    if (page == nullptr) {
        ShowWarning(103);
        return;
    }
    page->Name = FromQ(name);
    updatingPageList_ = true;
    item->setText(0, name);
    updatingPageList_ = false;
    KeepRunPage(i);
}

// Needs a selected page; otherwise String(132) is shown as a warning. A dialog result other than 1
// leaves everything as it was.
void CThumbDlg::DefineDirectory() {
    const int i = SelectedPage();
    folv::ExplorerSession& s = *session_;
    if (i < 0) {
        Message(String(132), profile_.applicationName, folv::PromptIcon::Warning);
        return;
    }
    CWorkingFolderDlg dialog(prompts_, this);
    dialog.SetApplicationName(profile_.applicationName);
    dialog.SetFolder(s.workingDir);
    dialog.SetFilter(s.filter);
    if (dialog.DoModal() != 1)
        return;
    {
        // The wait cursor covers only clearing the grid and listing the new folder, which is named
        // by folder plus filter.
        folv::WaitCursor wait;
        ClearGrid();
        s.workingDir = dialog.GetFolder();
        s.filter = dialog.GetFilter();
        ListFolder(s.workingDir + s.filter);
    }
    folv::InIData* page = s.PageAt(i);
    if (page == nullptr) {
        ShowWarning(103);
        return;
    }
    page->WorkingDir = s.workingDir;
    page->Extension = s.filter;
    if (!Hosted())
        page->Application = s.application;
    page->Status = u"0";
    KeepRunPage(i);
    // The listing restarts at its first file: Previous is off, and Next is on only when kLastLabel
    // has text.
    SetText(kDirectory, ToQ(s.workingDir + s.filter));
    EnableControl(kPrevious, false);
    EnableControl(kNext, !ControlText(kLastLabel).isEmpty());
    firstIndex_ = 0;
}

// Works on session_->currentPage, not the selected row. A cancelled or empty choice changes
// nothing.
void CThumbDlg::ChooseApplication() {
    folv::ExplorerSession& s = *session_;
    folv::FileRequest request;
    request.name = s.application;
    // Programs here have no extension: the list of all files comes first, so it is the
    // one selected.
    request.filters = u"All files (*);;AutoCAD Executable (*.exe)";
    const std::optional<std::u16string> path = prompts_.ChooseFile(request);
    if (!path || path->empty())
        return;
    s.application = *path;
    if (folv::InIData* page = s.PageAt(s.currentPage))
        page->Application = *path;
    KeepRunPage(s.currentPage);
    SetText(kOpenWith, ToQ(*path));
}

// Stores the dialog's layer name and colour in the current page whatever DoModal returns; an empty
// colour is offered as "7".
void CThumbDlg::EditDefaultLayer() {
    folv::InIData* page = session_->PageAt(session_->currentPage);
    if (page == nullptr)
        return;
    layerdlg dialog;
    dialog.SetLayerName(page->Layer);
    dialog.SetLayerColour(page->Colour.empty() ? std::u16string_view(u"7") : page->Colour);
    dialog.DoModal();
    page->Layer = dialog.GetLayerName();
    page->Colour = dialog.GetLayerColour();
    KeepRunPage(session_->currentPage);
}

void CThumbDlg::ShowAbout() {
    aboutdlg dialog;
    // The URL opener is handed to the dialog only when one is set.
    if (urlOpener_)
        dialog.SetUrlOpener(urlOpener_);
    dialog.DoModal();
}

// Without a list, with no rows or with no selection, the menu holds Add alone. Entries 4 and 5,
// with empty text, are separators. Open with is left out of plugin builds and grayed while the
// host is loaded.
std::vector<CellMenuEntry> CThumbDlg::PageMenuEntries() const {
    std::vector<CellMenuEntry> entries;
    entries.push_back({1, u"&Add", false});
    if (pageList_ == nullptr || pageList_->topLevelItemCount() == 0 || SelectedPage() < 0)
        return entries;
    entries.push_back({2, u"&Delete", false});
    entries.push_back({3, u"&Rename", false});
    entries.push_back({4, u"", false});
    entries.push_back({6, u"Move &Up", false});
    entries.push_back({7, u"Move Do&wn", false});
    entries.push_back({5, u"", false});
    entries.push_back({9, u"Define directory", false});
    if (profile_.build != folv::BuildKind::Plugin)
        entries.push_back({10, u"Open with", session_->HostLoaded()});
    entries.push_back({8, u"De&fault layer", false});
    return entries;
}

void CThumbDlg::ShowPageMenu() {
    QPoint position = QCursor::pos();
    // A QCursor::pos of (-1, -1) falls back to a point 5 pixels into the client area.
    if (position == QPoint(-1, -1))
        position = client_->mapToGlobal(QPoint(5, 5));
    const std::vector<CellMenuEntry> entries = PageMenuEntries();
    // The selected row is read before the menu runs and is used for Rename.
    const int selected = SelectedPage();
    int chosen = 0;
    if (menuTracker_) {
        chosen = menuTracker_(entries, position);
    } else {
        QMenu menu(this);
        for (const CellMenuEntry& entry : entries) {
            if (entry.text.empty()) {
                menu.addSeparator();
                continue;
            }
            QAction* item = menu.addAction(ToQ(entry.text));
            item->setData(entry.number);
            item->setEnabled(!entry.grayed);
        }
        if (QAction* picked = menu.exec(position))
            chosen = picked->data().toInt();
    }
    // Separators, grayed entries and the 0 of a dismissed menu find nothing, and the function
    // returns.
    const auto found = std::find_if(entries.begin(), entries.end(), [chosen](const auto& entry) {
        return entry.number == chosen && !entry.text.empty() && !entry.grayed;
    });
    if (found == entries.end())
        return;
    switch (chosen) {
        case 1:
            // Add is followed by DefineDirectory, which acts on whatever row SelectedPage reports
            // after AddPage.
            AddPage();
            DefineDirectory();
            break;
        case 2:
            DeletePage();
            break;
        case 3:
            // Rename checks the row taken before the menu against the current count.
            if (selected >= 0 && selected < pageList_->topLevelItemCount())
                pageList_->editItem(pageList_->topLevelItem(selected), 0);
            break;
        case 6:
            MovePageUp();
            break;
        case 7:
            MovePageDown();
            break;
        case 8:
            EditDefaultLayer();
            break;
        case 9:
            DefineDirectory();
            break;
        case 10:
            ChooseApplication();
            break;
        default:
            break;
    }
}
