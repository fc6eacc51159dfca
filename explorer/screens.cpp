/*
 * Shows the folder listing twelve records at a time: the first screen after a listing, later
 * screens forward and back from firstIndex_, the record in cell 0, a chosen cell in the large
 * preview and details panel, and a prefix search that jumps to the screen holding the match. Each
 * fill first hands the picture reads to screenLoader_ through RequestScreen, then loads the cells
 * and sets their labels. The selection state is shared: currentFile_, the session's selectedFile,
 * and hideLargeWithoutPicture_, which decides whether OnPictureArrived hides the large preview.
 * Paging and search move firstIndex_ before the screen is filled, so SelectCell sees the new
 * screen.
 */
#include "explorer/thumb_dlg.h"

#include <QLineEdit>

#include "explorer/dib_static.h"
#include "explorer/qt_text.h"
#include "explorer/screen_loader.h"
#include "explorer/static_ex.h"
#include "explorer/thumb_dlg_ids.h"
#include "explorer/wait_cursor.h"
#include "model/paging.h"
#include "platform/enumerate.h"
#include "platform/paths.h"
#include "platform/text.h"

// The screens of twelve: filling the grid, paging with << and >>, selection and search.

using namespace folv::thumb_ids;
using folv::FromQ;

// Fills cells 0..11 from records 0..11 and returns 1 when record 0 was shown, 0 for an empty
// listing. With 5 files, cells 0..4 get pictures and labels and cells 5..11 are hidden. A missing
// record stops the loop and hides every cell from it on.
int CThumbDlg::ShowFirstScreen() {
    // All twelve labels are blanked first, because a shorter listing only writes labels for the
    // cells it fills.
    for (int k = 0; k < 12; ++k)
        SetLabel(k, u"");
    bool first = false;
    int filled = 0;
    const std::int64_t count = std::min<std::int64_t>(files_.size(), 12);
    // The reads for the first screen, and for its neighbour when read-ahead is on, are queued
    // before any cell asks for its picture.
    RequestScreen(0);
    for (std::int64_t i = 0; i < count; ++i) {
        const folv::FileData* record = files_.FileAt(i);
        if (record == nullptr) {
            ShowInformation(String(115), session_->messageCaption);
            break;
        }
        const std::u16string& path = record->exactPath;
        try {
            if (i == 0) {
                first = true;
                if (large_) {
                    // Set so that OnPictureArrived hides the preview if no picture arrives for the
                    // first file; SelectCell and ShowFileDetails clear it again.
                    hideLargeWithoutPicture_ = true;
                    large_->setVisible(large_->LoadPicture(path));
                }
                session_->selectedFile = path;
                // A file gone since the listing still keeps its cell and label, so that the
                // labels stay under their own cells; its details say so.
                SetDetails(folv::UpperAZ(record->name.View()), folv::ExactEntry(path));
                currentFile_ = path;
            }
            if (CDIBStatic* cell = Cell(static_cast<int>(i))) {
                cell->LoadPicture(path);
                cell->show();
            }
        } catch (const std::exception&) {
            // A cell that cannot be loaded stays empty; the others go on.
            if (CDIBStatic* cell = Cell(static_cast<int>(i)))
                cell->show();
        }
        // filled equals i here, because the loop leaves early only by break; the label is set even
        // when the picture failed.
        SetLabel(filled, folv::LowerAZ(record->name.View()));
        ++filled;
    }
    // Cells that got no record are hidden, whether the listing was short or a record was missing.
    for (int k = filled; k < static_cast<int>(cells_.size()); ++k)
        cells_[static_cast<std::size_t>(k)]->hide();
    // File commands are enabled only for a non-empty listing; ClearGrid is what disables them.
    if (!files_.empty()) {
        UpdateCommandStates(true);
        if (CDIBStatic* cell = Cell(0))
            cell->setFocus();
    }
    return first ? 1 : 0;
}

// Returns the window to its state without a listing: file buttons and menu items are disabled,
// every label is blank, every cell is hidden, and the details and currentFile_ are cleared.
void CThumbDlg::ClearGrid() {
    for (int id : {kInsert, kXRef, kDelete, kOpen, kCopy})
        EnableControl(id, false);
    for (int id : {kOpen, kXRef, kInsert, kDelete, kCopy, kRecover, kRename})
        EnableItem(id, false);
    for (int k = 0; k < 12; ++k) {
        SetLabel(k, u"");
        if (CDIBStatic* cell = Cell(k))
            cell->hide();
    }
    if (large_) {
        large_->hide();
    } else {
        // Without a large preview control, the user is warned instead.
        Message(String(123), session_->messageCaption, folv::PromptIcon::Warning);
    }
    SetText(kFileName, QString());
    currentFile_.clear();
    // The file name's tooltip is cleared too, since SetText leaves the old name's tip in place.
    if (auto* label = qobject_cast<CStaticEx*>(GetDlgItem(kFileName)))
        label->SetTipText(u"");
    SetText(kFileSize, QString());
    SetText(kFileDate, QString());
}

// Cells 0..11 from record `from` on. Returns whether a record was missing. Going forward a
// missing record hides its cell and disables ">>"; going back (a full screen is expected) it
// disables "<<", cell 0 selects record 0 on the first screen, and load errors are reported.
void CThumbDlg::RequestScreen(std::int64_t from) {
    // The reads for the screen that starts at record from, built by ScreenLoads from the listing
    // and the picture controls.
    const std::vector<folv::CellLoad> shown = folv::ScreenLoads(files_, from, large_, cells_);
    std::vector<folv::CellLoad> ahead;
    if (readNextScreen_) {
        // The next screen first: it is where the user nearly always goes; the one before is
        // mostly still kept from the way here.
        const std::int64_t step = folv::paging::kCellsPerScreen;
        // For a step of 12 and from 0, from - 12 is negative, so only 12 is read ahead; on the
        // last screen from + step is past the end, so only the screen before is read.
        for (const std::int64_t next : {from + step, from - step}) {
            if (next < 0 || next >= files_.size())
                continue;
            const std::vector<folv::CellLoad> loads =
                folv::ScreenLoads(files_, next, large_, cells_);
            ahead.insert(ahead.end(), loads.begin(), loads.end());
        }
    }
    // The visible screen's reads and the neighbours' reads are handed over together in one call,
    // kept apart as shown and ahead.
    screenLoader_.ShowScreen(shown, ahead);
}

// Reached through each picture control's PictureArrived signal. The large preview is hidden only
// while the flag set by ShowFirstScreen holds; a file the user chose keeps the preview shown even
// without a picture.
void CThumbDlg::OnPictureArrived(CDIBStatic* cell, bool hasPicture) {
    if (cell == large_ && hideLargeWithoutPicture_ && !hasPicture)
        large_->hide();
    // Read for a size the cell no longer has.
    if (hasPicture && cell->FittedBox() != cell->FitBox())
        ScheduleRefit();
}

// Both this and ReadsIdle only ask screenLoader_.
int CThumbDlg::CellsPending() const {
    return screenLoader_.CellsWaiting();
}

bool CThumbDlg::ReadsIdle() const {
    return screenLoader_.Idle();
}

// Loads cells 0..11 with the records paging::RecordForCell gives for from, and returns true if any
// record was missing. Going forward, a missing record hides its cell, blanks its label and
// disables ">>". Going back, it only disables "<<" and leaves the cell as it was; load errors are
// reported only when going back.
bool CThumbDlg::FillScreen(std::int64_t from, bool backward) {
    bool missing = false;
    RequestScreen(from);
    for (int k = 0; k < 12; ++k) {
        const std::int64_t j = folv::paging::RecordForCell(from, k);
        const folv::FileData* record = files_.FileAt(j);
        CDIBStatic* cell = Cell(k);
        if (record == nullptr) {
            missing = true;
            if (backward) {
                EnableControl(kPrevious, false);
                continue;
            }
            if (cell)
                cell->hide();
            SetLabel(k, u"");
            EnableControl(kNext, false);
            continue;
        }
        const std::u16string& path = record->exactPath;
        try {
            if (k == 0) {
                // Back on a screen whose cell-0 record lies below index 11, cell 1 is selected
                // (record firstIndex_, already lowered by the caller), which also sets the
                // session's selection; otherwise only the details are shown.
                if (backward && j < 11) {
                    SelectCell(1);
                } else {
                    ShowFileDetails(path);
                }
            }
            if (cell) {
                if (backward)
                    cell->show();
                cell->LoadPicture(path);
                cell->show();
            }
        } catch (const std::exception& error) {
            if (backward)
                ReportException(error);
        }
        SetLabel(k, folv::LowerAZ(record->name.View()));
    }
    return missing;
}

// Example: firstIndex_ 0 becomes 12 for a step of 12, and ShowScreenAfter(0) then fills from
// record 12.
void CThumbDlg::NextScreen() {
    if (!folv::paging::CanGoNext(files_.size(), firstIndex_))
        return;
    firstIndex_ += folv::paging::kCellsPerScreen;
    ShowScreenAfter(firstIndex_ - 12);
}

// base is the first record of the screen being left; the new screen starts at base + 12. "<<" is
// enabled because a screen now lies before.
void CThumbDlg::ShowScreenAfter(std::int64_t base) {
    if (!folv::paging::CanGoNext(files_.size(), base))
        return;
    EnableControl(kPrevious, true);
    {
        folv::WaitCursor wait;
        FillScreen(base + 12, false);
    }
    // An empty last label means the new screen is not full and ">>" was disabled, so the focus
    // goes to "<<".
    if (QWidget* focus = GetDlgItem(ControlText(kLastLabel).isEmpty() ? kPrevious : kNext)) {
        focus->setFocus();
    }
}

// Example: firstIndex_ 24 becomes 12 and ShowScreenBefore(24) fills from record 12. If a record
// was missing, the index is moved forward by 12 again.
void CThumbDlg::PreviousScreen() {
    if (!folv::paging::CanGoPrevious(files_.size(), firstIndex_))
        return;
    firstIndex_ -= folv::paging::kCellsPerScreen;
    if (ShowScreenBefore(firstIndex_ + 12))
        firstIndex_ += 12;
}

// Returns FillScreen's missing flag, or false without filling when paging::CanGoPrevious refuses
// base.
bool CThumbDlg::ShowScreenBefore(std::int64_t base) {
    if (!folv::paging::CanGoPrevious(files_.size(), base))
        return false;
    EnableControl(kNext, true);
    const bool missing = FillScreen(base - 12, true);
    // base 12 means the new screen starts at record 0: nothing lies before it, so "<<" is disabled
    // and the focus moves to ">>".
    if (base == 12) {
        EnableControl(kPrevious, false);
        if (QWidget* next = GetDlgItem(kNext))
            next->setFocus();
    } else if (QWidget* previous = GetDlgItem(kPrevious)) {
        previous->setFocus();
    }
    return missing;
}

// n is 1-based within the screen, so n 1 is record firstIndex_. The file is shown in the large
// preview, which stays visible even without a picture, and becomes the session's selected file. An
// n beyond the file count, or a missing record, changes nothing.
void CThumbDlg::SelectCell(int n) {
    if (n < 1 || files_.size() < n)
        return;
    const folv::FileData* record = files_.FileAt(firstIndex_ + n - 1);
    if (record == nullptr)
        return;
    const std::u16string& path = record->exactPath;
    try {
        if (large_) {
            hideLargeWithoutPicture_ = false;
            large_->show();
            large_->LoadPicture(path);
        }
        FillDetails(path, true);
    } catch (const std::exception&) {
        // Shown as no picture; the details keep what they had.
    }
}

// Works like SelectCell but takes a path. A relative or empty path is joined to the session's
// working folder, and the session's selected file is left as it was. A failed load leaves the
// details unchanged.
void CThumbDlg::ShowFileDetails(std::u16string_view path) {
    std::u16string full(path);
    if (full.empty() || !folv::IsSeparator(full.front()))
        full = session_->workingDir + full;
    try {
        if (large_) {
            hideLargeWithoutPicture_ = false;
            large_->show();
            large_->LoadPicture(full);
        }
        FillDetails(full, false);
    } catch (const std::exception&) {
    }
}

// Every edit of the search box searches, but an emptied box keeps the current screen. The focus
// goes back to the box because paging moves it to a button or a cell.
void CThumbDlg::OnSearchChanged(const QString& text) {
    if (text.isEmpty())
        return;
    SearchFor(FromQ(text));
    if (search_)
        search_->setFocus();
}

// FindByPrefix gives a 1-based position, so record *position - 1 is the match. PlanSearch turns
// that position into the new firstIndex_, the screen to fill with its base, and the 1-based cell
// to select.
void CThumbDlg::SearchFor(std::u16string_view text) {
    try {
        const std::optional<std::int64_t> position = files_.FindByPrefix(text);
        if (!position)
            return;
        const folv::FileData* record = files_.FileAt(*position - 1);
        if (record == nullptr) {
            ShowInformation(String(103), profile_.applicationName);
            return;
        }
        // The panel's upper-case name fits both files of a case pair: only the very file
        // stops the search.
        if (folv::paging::IsAlreadyCurrent(FromQ(ControlText(kFileName)), record->name.View()) &&
            currentFile_ == record->exactPath) {
            return;
        }
        // firstIndex_ is set before the fill because SelectCell reads it, while ShowScreenAfter
        // and ShowScreenBefore take only the base.
        const folv::paging::SearchMove move = folv::paging::PlanSearch(firstIndex_, *position);
        firstIndex_ = move.firstIndex;
        if (move.fill == folv::paging::SearchMove::Fill::kAfter) {
            ShowScreenAfter(move.base);
        } else if (move.fill == folv::paging::SearchMove::Fill::kBefore) {
            ShowScreenBefore(move.base);
        }
        SelectCell(move.cell);
    } catch (const std::exception& error) {
        // A failed search is reported and the box keeps its text.
        ReportException(error);
    }
}
