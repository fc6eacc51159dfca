#pragma once

#include <QDialog>
#include <QStringList>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "explorer/dialog_profile.h"
#include "explorer/screen_loader.h"
#include "model/file_list.h"
#include "model/session.h"
#include "platform/enumerate.h"

class CDIBStatic;
class CListCtrlEx;
class CStaticEx;
class QAction;
class QLineEdit;
class QMenu;
class QMenuBar;
class QTimer;
class QUrl;

namespace folv {
class CellReaders;
class StandardCellReaders;
}  // namespace folv

// One entry of a preview cell's right-click menu; number 5 is the separator.
struct CellMenuEntry {
    int number;
    std::u16string_view text;
    bool grayed;
};

// The browser's main window: the grid of twelve cells, the details panel, the pages and the
// commands. Runs modally; the settings are written whenever and however it ends.
class CThumbDlg : public QDialog {
    Q_OBJECT
  public:
    CThumbDlg(folv::DialogProfile profile, std::u16string hostModuleName, folv::Prompts& prompts,
              QWidget* parent = nullptr);
    ~CThumbDlg() override;

    // Start-up and the modal run; the window is torn down (and the settings written) before
    // it returns.
    int DoModal();
    // Start-up; true unless the settings could not be located (the dialog has then ended).
    bool OnInitDialog();
    // Every command, from buttons, menus and keys. False when the command was refused.
    bool OnCommand(int id);
    // The end of the window: page state stored, settings written, records freed. Runs once;
    // the destructor runs it when nobody did.
    void DestroyWindow();

    // --- paging and selection ---
    int ShowFirstScreen();
    void ClearGrid();
    void NextScreen();
    void PreviousScreen();
    void ShowScreenAfter(std::int64_t base);
    // True when a record of that screen was missing.
    bool ShowScreenBefore(std::int64_t base);
    void SelectCell(int n);
    void ShowFileDetails(std::u16string_view path);
    int ListFolder(std::u16string_view pattern);
    void AfterListing();
    void SearchFor(std::u16string_view text);
    // Cells of the shown screen (and the large preview) whose pictures are still being read.
    int CellsPending() const;
    // True when no read is queued or running, read-ahead included.
    bool ReadsIdle() const;
    // Whether the next screen is read ahead once a screen is shown (on by default).
    void SetReadNextScreen(bool on) { readNextScreen_ = on; }

    // --- commands ---
    void UpdateCommandStates(bool enable);
    void ShowWarning(int id);
    void OnOK();
    // OnOK for a hand-over to the host: the window stays on screen while `handOver` runs.
    void EndAround(const std::function<void()>& handOver);
    void SwitchToPage(int index);
    void SortCommand(folv::SortMode mode);
    void OnHelp();
    std::vector<CellMenuEntry> CellMenuEntries() const;
    void ShowCellMenu(QPoint globalPos);

    // --- lookups, for the commands of other parts and for tests ---
    QWidget* GetDlgItem(int id) const;
    QAction* MenuItem(int id) const;
    QMenu* SubMenu(int position) const;
    QWidget* Client() const { return client_; }
    CDIBStatic* Cell(int k) const;
    CDIBStatic* LargePreview() const { return large_; }
    CListCtrlEx* PageList() const { return pageList_; }
    folv::ExplorerSession& Session() { return *session_; }
    const folv::CListF& Files() const { return files_; }
    std::int64_t FirstIndex() const { return firstIndex_; }
    folv::SortMode GetSortMode() const { return sortMode_; }
    const folv::DialogProfile& Profile() const { return profile_; }
    bool Hosted() const;
    bool Destroyed() const { return destroyed_; }
    QString ControlText(int id) const;
    // The exact path of the file the details panel was filled from; empty when it names none.
    std::u16string CurrentFilePath() const;

    // Seams for tests: where the cells read, how a popup menu is run (returns the chosen
    // number, 0 for none) and how the help file is opened.
    void SetCellReaders(folv::CellReaders* readers);
    using MenuTracker = std::function<int(const std::vector<CellMenuEntry>&, QPoint)>;
    void SetMenuTracker(MenuTracker tracker) { menuTracker_ = std::move(tracker); }
    void SetUrlOpener(std::function<void(const QUrl&)> opener) { urlOpener_ = std::move(opener); }
    // How Open starts the page's program outside a host (detached, by default).
    using ProgramStarter =
        std::function<bool(const QString& program, const QStringList& args, const QString& dir)>;
    void SetProgramStarter(ProgramStarter starter) { programStarter_ = std::move(starter); }

    // A file or folder to show instead of the current page, from the desktop (start_file):
    // set before the run starts. The page made for it is kept only when the user renames or
    // configures it (KeepRunPage).
    void SetStartPath(std::u16string path) { startPath_ = std::move(path); }
    void KeepRunPage(int index);

    // The grid area of the mouse rules, in client coordinates.
    bool InGridArea(QPoint clientPoint) const;

    // --- the window's size ---
    // Reads again the pictures of the shown cells whose size changed since they were fitted
    // (the window was resized, or moved to a screen of another scale). Runs once a resize
    // has settled; paging and selection are not touched.
    void RefitCells();
    // Whether a refit waits for the resizing to settle.
    bool RefitPending() const;

    // Commands wired by the page, file and drawing commands; minimal until then.
    void DefineDirectory();
    void ChooseApplication();
    void EditDefaultLayer();
    void MovePageUp();
    void MovePageDown();
    void AddPage();
    void DeletePage();
    void RenamePage();
    void ShowPageMenu();
    // "Page" and one more than the highest number after "page" among the list's names.
    std::u16string NextPageName() const;
    // The page list's menu as it would be shown now; numbers 4 and 5 are separators.
    std::vector<CellMenuEntry> PageMenuEntries() const;
    void CopyCurrentFile();
    void RenameCurrentFile();
    void DeleteCurrentFile();
    bool DeleteToRecycleBin(std::u16string_view path);
    void OpenDrawing();
    void InsertDrawing();
    void XRefDrawing();
    void RecoverDrawing();
    void ShowAbout();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    class Progress;

    std::u16string_view String(int id) const;
    void SetupTemplate();
    void ConnectControls();
    void InstallFilters(QWidget* root);
    bool DispatchCommand(int id);
    bool PreTranslateMouse(QObject* watched, QMouseEvent* event);
    QWidget* ChildAt(QPoint clientPoint) const;
    void GiveFocus(QWidget* w);
    int IdOf(const QWidget* widget) const;
    bool FocusIsOn(int id) const;

    void SetText(int id, const QString& text);
    void EnableControl(int id, bool enable);
    void ShowControl(int id, bool show);
    void EnableItem(int id, bool enable);
    void SetLabel(int k, std::u16string_view text);
    // The name, size and date texts; no entry gives "unavailable" for size and date.
    void SetDetails(std::u16string_view name, const std::optional<folv::DirEntry>& found);
    void FillDetails(std::u16string_view path, bool select);
    bool FillScreen(std::int64_t from, bool backward);
    // Starts reading the pictures of the screen from record `from` before the cells ask for
    // them, and the screens next to it after them.
    void RequestScreen(std::int64_t from);
    // A cell's picture came from the workers.
    void OnPictureArrived(CDIBStatic* cell, bool hasPicture);
    // The size and place the user left the window at; false when there is none to take.
    bool RestoreWindowState();
    void SaveWindowState();
    void ScheduleRefit();
    void ReportException(const std::exception& error);
    // A message box through the prompts service.
    folv::PromptAnswer Message(std::u16string_view text, std::u16string_view caption,
                               folv::PromptIcon icon,
                               folv::PromptButtons buttons = folv::PromptButtons::Ok,
                               int defaultButton = 0);
    void ShowInformation(std::u16string_view text, std::u16string_view caption);
    void SetSortChecks();
    void OnSearchChanged(const QString& text);
    void OnPageSelectionChanged();
    int SelectedPage() const;
    // The file commands' shared steps.
    void Relist();
    std::optional<std::u16string> ChooseTarget(const std::u16string& source,
                                               std::u16string_view title);
    bool AskYesNo(std::u16string_view text, std::u16string_view caption);
    // The page list's own notifications and the page commands' controls.
    void ConnectPageCommands();
    void OnBeginLabelEdit();
    void OnEndLabelEdit(const QString& text);
    // Selects and focuses a row afresh, so that the page is switched to even when the row
    // was selected before.
    void ReselectPage(int row);
    friend class PageNameDelegate;
    // Start from the desktop: the run's page appended (its index, or -1), its item marked,
    // the file selected after the listing.
    int AddStartPage();
    void MarkRunPageItem(int index);
    void SelectStartFile();

    folv::DialogProfile profile_;
    folv::Prompts& prompts_;
    std::unique_ptr<folv::ExplorerSession> session_;
    folv::CListF files_;
    std::unique_ptr<Progress> progress_;
    std::unique_ptr<folv::StandardCellReaders> readers_;
    folv::ScreenLoader screenLoader_;
    bool readNextScreen_ = true;
    // The first screen hides the large preview when its file shows no picture; a selection
    // keeps it shown.
    bool hideLargeWithoutPicture_ = false;

    QMenuBar* menuBar_ = nullptr;
    QWidget* client_ = nullptr;
    std::map<int, QWidget*> controls_;
    std::map<int, QAction*> actions_;
    std::vector<CDIBStatic*> cells_;
    CDIBStatic* large_ = nullptr;
    std::array<CStaticEx*, 12> labels_{};
    CListCtrlEx* pageList_ = nullptr;
    QLineEdit* search_ = nullptr;

    folv::SortMode sortMode_ = folv::SortMode::byName;
    std::int64_t firstIndex_ = 0;
    bool updatingPageList_ = false;
    int selectedFocusedRow_ = -1;
    bool initialised_ = false;
    bool endedDuringInit_ = false;
    bool destroyed_ = false;
    // The exact path of the file the details panel shows: its upper-case name alone may fit
    // several files that differ only in case.
    std::u16string currentFile_;
    std::u16string startPath_;
    std::u16string startFile_;
    bool startFileShown_ = false;

    // The last mouse event looked at: an event a child ignores travels on to its parents,
    // and must not be acted on twice.
    const QEvent* lastMouseEvent_ = nullptr;
    std::uint64_t lastMouseTime_ = 0;
    int lastMouseType_ = 0;

    // Restarted by every resize; the cells are read again for their new size when it fires.
    QTimer* refitTimer_ = nullptr;
    bool screenWatched_ = false;

    MenuTracker menuTracker_;
    std::function<void(const QUrl&)> urlOpener_;
    ProgramStarter programStarter_;
    bool StartProgram(const QString& program, const QStringList& args, const QString& dir);
};
