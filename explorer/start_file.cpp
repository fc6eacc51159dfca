// A file or folder opened from the desktop: a page made for this run shows its folder, with
// the file selected. The page is written to the settings only when the user keeps it.

#include <QFont>
#include <QTreeWidgetItem>

#include "explorer/dib_static.h"
#include "explorer/list_ctrl_ex.h"
#include "explorer/thumb_dlg.h"
#include "model/paging.h"
#include "model/start_page.h"
#include "platform/paths.h"

namespace {

const QString kRunPageTip =
    QStringLiteral("Opened for this run only: rename the page or define its directory to keep it");

}  // namespace

int CThumbDlg::AddStartPage() {
    if (startPath_.empty())
        return -1;
    const std::optional<folv::StartRequest> request = folv::PlanStart(startPath_);
    startPath_.clear();
    if (!request)
        return -1;
    folv::ExplorerSession& s = *session_;
    s.pages.push_back(folv::MakeRunPage(*request));
    startFile_ = request->file;
    return static_cast<int>(s.pages.size()) - 1;
}

void CThumbDlg::MarkRunPageItem(int index) {
    if (pageList_ == nullptr)
        return;
    QTreeWidgetItem* item = pageList_->topLevelItem(index);
    if (item == nullptr)
        return;
    QFont font = item->font(0);
    font.setItalic(true);
    item->setFont(0, font);
    item->setToolTip(0, kRunPageTip);
}

void CThumbDlg::KeepRunPage(int index) {
    folv::InIData* page = session_->PageAt(index);
    if (page == nullptr || !page->forThisRun)
        return;
    page->forThisRun = false;
    if (pageList_ == nullptr)
        return;
    if (QTreeWidgetItem* item = pageList_->topLevelItem(index)) {
        QFont font = item->font(0);
        font.setItalic(false);
        item->setFont(0, font);
        item->setToolTip(0, QString());
    }
}

void CThumbDlg::SelectStartFile() {
    const std::u16string file = std::move(startFile_);
    startFile_.clear();
    if (file.empty())
        return;
    for (std::int64_t i = 0; i < files_.size(); ++i) {
        const folv::FileData* record = files_.FileAt(i);
        // The listing is of the file's own folder: its name finds it.
        if (record == nullptr || record->name.View() != folv::FileNamePart(file))
            continue;
        // The screen that holds it, as a search for its name would show it.
        const folv::paging::SearchMove move = folv::paging::PlanSearch(firstIndex_, i + 1);
        firstIndex_ = move.firstIndex;
        if (move.fill == folv::paging::SearchMove::Fill::kAfter)
            ShowScreenAfter(move.base);
        else if (move.fill == folv::paging::SearchMove::Fill::kBefore)
            ShowScreenBefore(move.base);
        SelectCell(move.cell);
        if (CDIBStatic* cell = Cell(move.cell - 1))
            cell->setFocus();
        startFileShown_ = true;
        return;
    }
}
