// The page commands end to end under the offscreen platform: the list and the records stay
// in step, the secondary dialogs are filled in as a user would through a scripted modal
// run, and the settings file written at the end holds exactly what the commands made.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QUrl>
#include <deque>
#include <functional>

#include "explorer/about_dlg.h"
#include "explorer/dialog_profile.h"
#include "explorer/file_edit_ctrl.h"
#include "explorer/layer_dlg.h"
#include "explorer/list_ctrl_ex.h"
#include "explorer/modal_run.h"
#include "explorer/qt_text.h"
#include "explorer/thumb_dlg.h"
#include "explorer/working_folder_dlg.h"
#include "tests/explorer/explorer_test_support.h"
#include "tests/explorer/page_commands_fixture.h"

namespace {

using folv::FromQ;
using folv::ToQ;
using folv::testing::CountingReaders;
using folv::testing::Sandbox;

using folv::testing::ModalScript;
using folv::testing::PageCommandsTest;
using folv::testing::PageRow;

// --- the next page name ---

TEST_F(PageCommandsTest, NextPageNameTakesTheHighestNumberAfterPage) {
    struct Case {
        const char* name;
        std::vector<std::string> pages;
        std::u16string expected;
    };
    // The result is one more than the highest number after "Page". In the first case, "page 7"
    // counts despite its case and the blank, and "Pages" has none, so 7 gives Page8. "Page-5" and
    // "Page+2" give 2, hence Page3. 99999999999 is held at 2147483647, the int maximum, and one
    // more gives Page2147483648.
    const std::vector<Case> cases = {
        {"blank and none count", {"Page1", "page 7", "Pages"}, u"Page8"},
        {"no page names", {"Alpha", "Beta"}, u"Page1"},
        {"digits up to a letter", {"PAGE12abc", "Page 3"}, u"Page13"},
        {"a sign is read", {"Page-5", "Page+2"}, u"Page3"},
        {"gaps stay", {"Page1", "Page9"}, u"Page10"},
        {"held within int", {"Page99999999999"}, u"Page2147483648"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case writes its own settings file and starts a fresh dialog on it.
        WritePages(Named(c.pages));
        auto d = Start();
        EXPECT_EQ(d->NextPageName(), c.expected);
    }
}

// --- adding ---

TEST_F(PageCommandsTest, AddingToAnEmptyListSelectsNothingAndAsksForAPage) {
    // An empty settings file gives a dialog with no pages.
    std::ofstream(box.Ini(), std::ios::binary) << "";
    auto d = Start();
    // The added Page1 goes into both the list and the records. Nothing is selected, so no name
    // editor opens, and the command ends in the warning without running any modal dialog.
    d->OnCommand(32784);
    EXPECT_EQ(ListNames(*d), std::vector<std::u16string>{u"Page1"});
    EXPECT_EQ(RecordNames(*d), std::vector<std::u16string>{u"Page1"});
    EXPECT_EQ(d->PageList()->SelectedRow(), -1);
    EXPECT_EQ(LabelEditor(*d), nullptr);
    EXPECT_EQ(modal.runs, 0);
    ASSERT_EQ(prompts.Messages().size(), 1u);
    EXPECT_EQ(prompts.Messages()[0].text, u"Select page first!");
    EXPECT_EQ(prompts.Messages()[0].icon, folv::PromptIcon::Warning);
    // A new page starts with Status "0" and layer "Current_layer".
    const folv::InIData& page = *d->Session().pages[0];
    EXPECT_EQ(page.Status, u"0");
    EXPECT_EQ(page.Layer, u"Current_layer");
}

TEST_F(PageCommandsTest, AddingSelectsTheNewPageEditsItsNameAndDefinesItsFolder) {
    WritePages(Named({"Page1", "Page2"}));
    // The first page shows a.txt. The dwg folder holds one drawing and one text file.
    box.MakeFiles({"a.txt"});
    std::filesystem::create_directories(box.Dir() / "dwg");
    std::ofstream(box.Dir() / "dwg" / "plan.dwg") << "x";
    std::ofstream(box.Dir() / "dwg" / "note.txt") << "x";
    auto d = Start();
    d->AddPage();
    EXPECT_EQ(ListNames(*d), (std::vector<std::u16string>{u"Page1", u"Page2", u"Page3"}));
    EXPECT_EQ(d->PageList()->SelectedRow(), 2);
    // The list's current page, not yet listed: the grid still shows the page on view.
    EXPECT_EQ(d->Session().currentPage, 2);
    EXPECT_EQ(d->PageList()->currentIndex().row(), 2);
    EXPECT_EQ(Text(*d, 1025), u"a.txt");
    ASSERT_NE(LabelEditor(*d), nullptr);
    // The typed name goes into both the record and the list row.
    TypeName(*d, QStringLiteral("Plans"));
    EXPECT_EQ(d->Session().pages[2]->Name, u"Plans");
    EXPECT_EQ(ListNames(*d)[2], u"Plans");

    // The queued step answers the folder dialog that the modal run opens.
    modal.steps.push_back(ChooseFolder((box.Dir() / "dwg").string(), 0));
    d->DefineDirectory();
    // The stored folder gains a trailing slash and the filter becomes "*.dwg". So note.txt is left
    // out, and plan.dwg alone is listed.
    const std::u16string folder = folv::FromUtf8((box.Dir() / "dwg").string() + "/");
    EXPECT_EQ(d->Session().workingDir, folder);
    EXPECT_EQ(d->Session().filter, u"*.dwg");
    EXPECT_EQ(Text(*d, 1023), folder + u"*.dwg");
    EXPECT_EQ(Text(*d, 1025), u"plan.dwg");
    EXPECT_TRUE(Text(*d, 1026).empty());
    const folv::InIData& page = *d->Session().pages[2];
    EXPECT_EQ(page.WorkingDir, folder);
    EXPECT_EQ(page.Extension, u"*.dwg");
    // Defining the folder leaves the page's Status at "0".
    EXPECT_EQ(page.Status, u"0");
}

// "Default layer" belongs to the page the user sees, however it became that page.
TEST_F(PageCommandsTest, DefaultLayerGoesToThePageOnView) {
    struct Case {
        const char* name;
        // steps brings the dialog to the page on view. page is the only index whose layer may
        // change.
        std::function<void(CThumbDlg&)> steps;
        int page;  // whose layer the command sets
    };
    const std::string dwg = (box.Dir() / "dwg").string();
    // "page menu's add" returns entry 1 and answers its folder dialog, like the add-and-define
    // case.
    const Case cases[] = {
        {"add", [](CThumbDlg& d) { d.AddPage(); }, 2},
        {"add and define directory",
         [&](CThumbDlg& d) {
             d.AddPage();
             modal.steps.push_back(ChooseFolder(dwg, 0));
             d.DefineDirectory();
         },
         2},
        {"page menu's add",
         [&](CThumbDlg& d) {
             d.SetMenuTracker([](const auto&, QPoint) { return 1; });
             modal.steps.push_back(ChooseFolder(dwg, 0));
             d.ShowPageMenu();
         },
         2},
        {"switch, then define directory",
         [&](CThumbDlg& d) {
             d.PageList()->SelectRow(1);
             modal.steps.push_back(ChooseFolder(dwg, 0));
             d.DefineDirectory();
         },
         1},
    };
    // Folders and files are made once; each case rewrites only the settings file.
    std::filesystem::create_directories(box.Dir() / "dwg");
    std::ofstream(box.Dir() / "dwg" / "plan.dwg") << "x";
    box.MakeFiles({"a.txt"});
    for (const Case& c : cases) {
        WritePages({{"Home", box.FilesFolder(), "*.*", "HOME_LAYER", "1"},
                    {"Second", box.FilesFolder(), "*.*", "SECOND", "2"}});
        auto d = Start();
        c.steps(*d);
        // A name editor left open by adding is closed by typing a name before the layer dialog
        // runs.
        if (LabelEditor(*d) != nullptr)
            TypeName(*d, QStringLiteral("New"));
        modal.steps.push_back([](QDialog& dialog) {
            auto& l = dynamic_cast<layerdlg&>(dialog);
            l.NameEdit()->setText(QStringLiteral("CHOSEN"));
            l.accept();
        });
        d->EditDefaultLayer();
        const auto& pages = d->Session().pages;
        // Only page c.page gets CHOSEN. The two written pages keep their layers, and an added page
        // keeps "Current_layer".
        for (std::size_t i = 0; i < pages.size(); ++i) {
            const std::u16string before = i == 0   ? u"HOME_LAYER"
                                          : i == 1 ? u"SECOND"
                                                   : u"Current_layer";
            EXPECT_EQ(pages[i]->Layer, static_cast<int>(i) == c.page ? u"CHOSEN" : before)
                << c.name << ", page " << i;
        }
        // Steps a case did not use are dropped before the next case.
        modal.steps.clear();
    }
}

// --- deleting ---

TEST_F(PageCommandsTest, DeletingSelectsTheNeighbourAndSwitchesToIt) {
    struct Case {
        const char* name;
        std::vector<std::string> pages;
        int deleted;
        std::vector<std::u16string> left;
        int selected;
    };
    // Example: deleting C from A, B, C leaves A, B, with B selected at row 1. Deleting the only
    // page leaves no row selected.
    const std::vector<Case> cases = {
        {"last selects the new last", {"A", "B", "C"}, 2, {u"A", u"B"}, 1},
        {"first selects the next", {"A", "B", "C"}, 0, {u"B", u"C"}, 0},
        {"middle selects the next", {"A", "B", "C"}, 1, {u"A", u"C"}, 1},
        {"only page empties the grid", {"A"}, 0, {}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<PageRow> pages = Named(c.pages);
        pages.back().folder.clear();  // the last page shows an empty grid
        box.MakeFiles({"a.txt"});
        // The second argument makes the page to be deleted the selected one, and the question then
        // names it.
        WritePages(pages, c.deleted);
        // Messages from earlier cases are cleared, so the count starts at zero.
        prompts.ClearRecords();
        auto d = Start();
        d->OnCommand(32786);
        ASSERT_EQ(prompts.Messages().size(), 1u);
        const folv::MessageRequest& asked = prompts.Messages()[0];
        EXPECT_EQ(asked.text,
                  u"Are you sure you want to delete " + folv::FromUtf8(c.pages[c.deleted]) + u" ?");
        EXPECT_EQ(asked.caption, u"Confirm deletion");
        EXPECT_EQ(asked.buttons, folv::PromptButtons::YesNo);
        EXPECT_EQ(asked.defaultButton, 1);
        EXPECT_EQ(ListNames(*d), c.left);
        EXPECT_EQ(RecordNames(*d), c.left);
        EXPECT_EQ(d->PageList()->SelectedRow(), c.selected);
        if (c.selected >= 0) {
            EXPECT_EQ(d->Session().currentPage, c.selected);
            // The first list's last page has no folder.
            const bool empty =
                c.left[static_cast<std::size_t>(c.selected)] == folv::FromUtf8(c.pages.back());
            EXPECT_EQ(Text(*d, 1025).empty(), empty);
        } else {
            EXPECT_TRUE(Text(*d, 1025).empty());
            EXPECT_FALSE(d->Cell(0)->isVisibleTo(d->Client()));
        }
    }
}

TEST_F(PageCommandsTest, DeletingNeedsASelectionAndAYes) {
    WritePages(Named({"A", "B"}));
    auto d = Start();
    // No leaves both pages.
    prompts.QueueAnswer(folv::PromptAnswer::No);
    d->OnCommand(32786);
    EXPECT_EQ(ListNames(*d), (std::vector<std::u16string>{u"A", u"B"}));
    d->PageList()->clearSelection();
    prompts.ClearRecords();
    // Without a selection the command asks nothing and removes nothing.
    d->OnCommand(32786);
    EXPECT_TRUE(prompts.Messages().empty());
    EXPECT_EQ(RecordNames(*d).size(), 2u);
}

// --- moving ---

TEST_F(PageCommandsTest, MovingAtTheEndsDoesNothingElseItFollowsThePage) {
    box.MakeFiles({"a.txt"});
    std::vector<PageRow> pages = Named({"A", "B", "C"});
    // B has no folder, so its grid is empty. The second argument selects A.
    pages[1].folder.clear();
    WritePages(pages, 0);
    auto d = Start();
    d->OnCommand(32775);  // first page up
    EXPECT_EQ(ListNames(*d), (std::vector<std::u16string>{u"A", u"B", u"C"}));
    d->PageList()->SelectRow(2);
    d->OnCommand(32776);  // last page down
    EXPECT_EQ(ListNames(*d), (std::vector<std::u16string>{u"A", u"B", u"C"}));

    // Selecting B shows its empty grid.
    d->PageList()->SelectRow(1);
    EXPECT_TRUE(Text(*d, 1025).empty());
    // Moving B up reorders the list rows and the records alike, and the selection and current page
    // follow it to row 0.
    d->OnCommand(32775);
    EXPECT_EQ(ListNames(*d), (std::vector<std::u16string>{u"B", u"A", u"C"}));
    EXPECT_EQ(RecordNames(*d), (std::vector<std::u16string>{u"B", u"A", u"C"}));
    EXPECT_EQ(d->PageList()->SelectedRow(), 0);
    EXPECT_EQ(d->Session().currentPage, 0);
    d->PageList()->SelectRow(1);
    EXPECT_EQ(Text(*d, 1025), u"a.txt");
    // Moving A down to the end keeps it selected at row 2, with its files and folder text still
    // shown.
    d->OnCommand(32776);
    EXPECT_EQ(ListNames(*d), (std::vector<std::u16string>{u"B", u"C", u"A"}));
    EXPECT_EQ(d->PageList()->SelectedRow(), 2);
    EXPECT_EQ(Text(*d, 1025), u"a.txt");
    EXPECT_EQ(Text(*d, 1023), folv::FromUtf8(box.FilesFolder()) + u"*.*");
}

// --- renaming ---

TEST_F(PageCommandsTest, RenamingTrimsKeepsTheOldNameForBlanksAndStopsAt20) {
    struct Case {
        const char* name;
        QString typed;
        std::u16string expected;
    };
    // Example: "abcdefghijklmnopqrstu" has 21 characters and loses the final "u". Blanks alone
    // keep "Alpha". A name equal to another page's is taken.
    const std::vector<Case> cases = {
        {"blanks keep the old name", QStringLiteral("   "), u"Alpha"},
        {"trimmed", QStringLiteral("  Drawings "), u"Drawings"},
        {"21 characters typed, 20 kept", QStringLiteral("abcdefghijklmnopqrstu"),
         u"abcdefghijklmnopqrst"},
        {"a duplicate is allowed", QStringLiteral("Beta"), u"Beta"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WritePages(Named({"Alpha", "Beta"}));
        auto d = Start();
        d->OnCommand(32785);
        TypeName(*d, c.typed);
        EXPECT_EQ(ListNames(*d)[0], c.expected);
        EXPECT_EQ(d->Session().pages[0]->Name, c.expected);
        // A rename leaves Status at "0".
        EXPECT_EQ(d->Session().pages[0]->Status, u"0");
    }
}

// A line break would end the name in the settings file: such a name is refused when typed.
TEST_F(PageCommandsTest, ANameWithALineBreakIsRefused) {
    WritePages(Named({"Home", "Plans"}));
    auto d = Start();
    // Both "\n" and "\r" are tried. The records are cleared each time, so each refusal is counted
    // on its own.
    for (const QString& typed : {QStringLiteral("Two\nlines"), QStringLiteral("Two\rlines")}) {
        prompts.ClearRecords();
        d->RenamePage();
        QLineEdit* editor = LabelEditor(*d);
        ASSERT_NE(editor, nullptr);
        editor->setText(typed);
        // Return commits the edit, and processEvents lets the commit's queued work run before the
        // checks.
        QTest::keyClick(editor, Qt::Key_Return);
        QCoreApplication::processEvents();
        ASSERT_EQ(prompts.Messages().size(), 1u);
        EXPECT_EQ(prompts.Messages()[0].text,
                  u"A page name cannot hold a line break. The page keeps its name.");
        EXPECT_EQ(prompts.Messages()[0].icon, folv::PromptIcon::Warning);
        EXPECT_EQ(RecordNames(*d), (std::vector<std::u16string>{u"Home", u"Plans"}));
        EXPECT_EQ(ListNames(*d), (std::vector<std::u16string>{u"Home", u"Plans"}));
    }
}

TEST_F(PageCommandsTest, EscapeCancelsTheRename) {
    WritePages(Named({"Alpha"}));
    auto d = Start();
    d->OnCommand(32785);
    QLineEdit* editor = LabelEditor(*d);
    ASSERT_NE(editor, nullptr);
    // The typed text followed by Escape closes the editor without committing "Other".
    QTest::keyClicks(editor, QStringLiteral("Other"));
    QTest::keyClick(editor, Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_EQ(ListNames(*d)[0], u"Alpha");
    EXPECT_EQ(d->Session().pages[0]->Name, u"Alpha");
}

// --- the page of a run opened from the desktop ---

// Opened on a file, the run's page is shown and current but not saved; renaming it, giving it
// a folder or a program keeps it; Escape out of a rename, moving it or only looking at it
// does not.
TEST_F(PageCommandsTest, TheRunsPageIsSavedOnlyWhenTheUserKeepsIt) {
    struct Case {
        const char* name;
        std::function<void(CThumbDlg&)> act;
        bool kept;
    };
    const std::vector<Case> cases = {
        {"only looked at", [](CThumbDlg&) {}, false},
        {"moved up", [](CThumbDlg& d) { d.OnCommand(32775); }, false},
        {"rename cancelled",
         [](CThumbDlg& d) {
             d.OnCommand(32785);
             if (QLineEdit* editor = LabelEditor(d))
                 QTest::keyClick(editor, Qt::Key_Escape);
             QCoreApplication::processEvents();
         },
         false},
        {"renamed",
         [](CThumbDlg& d) {
             d.OnCommand(32785);
             TypeName(d, QStringLiteral("Kept"));
         },
         true},
        {"given a folder",
         [this](CThumbDlg& d) {
             modal.steps.push_back(ChooseFolder(box.FilesFolder(), 7));
             d.OnCommand(10001);
         },
         true},
        {"given a program",
         [this](CThumbDlg& d) {
             prompts.QueueFile(u"/usr/bin/true");
             d.OnCommand(1021);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // home is the sandbox folder, and the single saved page has an empty status.
        const std::string home = box.Dir().string() + "/";
        WritePages({{"Home", home, "*.*", "Current_layer", ""}});
        box.MakeFiles({"notes.txt", "more.txt"});
        auto d = std::make_unique<CThumbDlg>(folv::DialogProfile::Library(u"FOLVTEST"),
                                             std::u16string(), prompts);
        d->SetCellReaders(&readers);
        // The start path is set before OnInitDialog, so the run opens on notes.txt and adds its
        // own "files" page.
        d->SetStartPath(folv::FromUtf8((box.Files() / "notes.txt").string()));
        d->OnInitDialog();
        d->show();
        // The window is made active, and the test waits for that before any check.
        QApplication::setActiveWindow(d.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(d.get()));
        ASSERT_EQ(ListNames(*d), (std::vector<std::u16string>{u"Home", u"files"}));
        EXPECT_EQ(d->PageList()->SelectedRow(), 1);
        EXPECT_TRUE(d->PageList()->topLevelItem(1)->font(0).italic());
        // A file the browser cannot show opens its folder, all files, none selected.
        EXPECT_EQ(Text(*d, 1023), folv::FromUtf8(box.FilesFolder() + "*.*"));

        c.act(*d);
        // The row is kept only to be printed if the check below fails.
        const int row = d->PageList()->SelectedRow();
        // DestroyWindow writes the settings file that is read next.
        d->DestroyWindow();
        const std::string ini = box.ReadIni();
        // The files folder appears as a WorkingDir line only when the run's page was kept.
        EXPECT_EQ(ini.find("WorkingDir=" + box.FilesFolder() + "\r\n") != std::string::npos, c.kept)
            << ini;
        if (!c.kept) {
            // The user's own current page is still the current one.
            EXPECT_NE(ini.find("[Folvane=Home]\r\nApplication=\r\nWorkingDir=" + home +
                               "\r\nExtension=*.*\r\nStatus=1\r\n"),
                      std::string::npos)
                << ini << row;
        }
        // find equal to rfind means Status=1 appears at most once, and the next check makes it
        // exactly once.
        EXPECT_EQ(ini.find("Status=1"), ini.rfind("Status=1"));
        EXPECT_NE(ini.find("Status=1"), std::string::npos) << ini;
    }
}

TEST_F(PageCommandsTest, DefineDirectoryCancelledChangesNothingAndNeedsASelection) {
    box.MakeFiles({"a.txt"});
    WritePages(Named({"A"}));
    auto d = Start();
    // With no queued step, the folder dialog ends cancelled.
    d->OnCommand(10001);  // no step: cancelled
    // The run is counted, yet the grid and the page's folder stay as they were.
    EXPECT_EQ(modal.runs, 1);
    EXPECT_EQ(Text(*d, 1025), u"a.txt");
    EXPECT_EQ(d->Session().pages[0]->WorkingDir, folv::FromUtf8(box.FilesFolder()));
    d->PageList()->clearSelection();
    // With no selection the command warns and opens no dialog, so the run count stays at 1.
    d->OnCommand(10001);
    EXPECT_EQ(modal.runs, 1);
    ASSERT_EQ(prompts.Messages().size(), 1u);
    EXPECT_EQ(prompts.Messages()[0].text, u"Select page first!");
}

// A page whose folder was deleted since shows an empty grid and no message.
TEST_F(PageCommandsTest, AFolderDeletedSinceShowsAnEmptyGrid) {
    std::vector<PageRow> pages = Named({"A", "Gone", "NoFilter"});
    // The Gone page points at a folder that does not exist, and the NoFilter page has an empty
    // filter.
    pages[1].folder = (box.Dir() / "gone").string() + "/";
    pages[2].filter.clear();
    box.MakeFiles({"a.txt"});
    WritePages(pages);
    auto d = Start();
    // Both pages give an empty grid, a hidden first cell and a disabled control 1019.
    for (int row : {1, 2}) {
        d->PageList()->SelectRow(row);
        EXPECT_TRUE(Text(*d, 1025).empty()) << row;
        EXPECT_FALSE(d->Cell(0)->isVisibleTo(d->Client())) << row;
        EXPECT_FALSE(d->GetDlgItem(1019)->isEnabled()) << row;
    }
    EXPECT_TRUE(prompts.Messages().empty());
}

// --- open with ---

TEST_F(PageCommandsTest, OpenWithStoresTheChosenProgram) {
    WritePages(Named({"A"}));
    auto d = Start();
    // A nullopt choice is a cancelled file dialog, so the program stays "not defined".
    prompts.QueueFile(std::nullopt);
    d->OnCommand(1021);
    EXPECT_EQ(Text(*d, 1022), u"not defined");
    ASSERT_EQ(prompts.FileRequests().size(), 1u);
    // The filter list begins with the 15 characters "All files (*);;" and also offers executables.
    EXPECT_EQ(prompts.FileRequests()[0].filters.substr(0, 15), u"All files (*);;");
    EXPECT_NE(prompts.FileRequests()[0].filters.find(u"AutoCAD Executable (*.exe)"),
              std::u16string::npos);
    prompts.QueueFile(u"/usr/bin/viewer");
    d->OnCommand(1021);
    // The chosen program goes into the field, the session and the page's record.
    EXPECT_EQ(Text(*d, 1022), u"/usr/bin/viewer");
    EXPECT_EQ(d->Session().application, u"/usr/bin/viewer");
    EXPECT_EQ(d->Session().pages[0]->Application, u"/usr/bin/viewer");
    // The next choice starts on it; a cancelled one keeps it.
    prompts.QueueFile(std::nullopt);
    d->OnCommand(1021);
    // The third request starts on the stored program, and cancelling it keeps that program.
    EXPECT_EQ(prompts.FileRequests()[2].name, u"/usr/bin/viewer");
    EXPECT_EQ(d->Session().pages[0]->Application, u"/usr/bin/viewer");
}

// --- the page menu and button 1040 ---

TEST_F(PageCommandsTest, PageMenuItemsAndDispatch) {
    WritePages(Named({"A", "B"}));
    auto d = Start();
    std::vector<std::vector<int>> shown;
    // The choices are used in order: 6 for the first menu, 0 for the second, 3 for the third.
    std::deque<int> choices{6, 0, 3};
    // The tracker records each menu's entry numbers, so the order in which entries are shown can
    // be checked.
    d->SetMenuTracker([&](const std::vector<CellMenuEntry>& entries, QPoint) {
        std::vector<int> numbers;
        for (const CellMenuEntry& e : entries)
            numbers.push_back(e.number);
        shown.push_back(numbers);
        const int chosen = choices.front();
        choices.pop_front();
        return chosen;
    });
    d->PageList()->SelectRow(1);
    d->OnCommand(1040);  // hidden button: the same menu; "Move Up"
    EXPECT_EQ(ListNames(*d), (std::vector<std::u16string>{u"B", u"A"}));
    d->PageList()->clearSelection();
    d->OnCommand(1040);  // nothing selected: only "Add"; nothing chosen
    d->PageList()->SelectRow(1);
    d->OnCommand(1040);  // "Rename" edits the selected item
    EXPECT_NE(LabelEditor(*d), nullptr);
    ASSERT_EQ(shown.size(), 3u);
    // A selected page gets ten entries, not in numeric order. Without a selection, entry 1 is the
    // only one.
    EXPECT_EQ(shown[0], (std::vector<int>{1, 2, 3, 4, 6, 7, 5, 9, 10, 8}));
    EXPECT_EQ(shown[1], (std::vector<int>{1}));
    const std::vector<CellMenuEntry> entries = d->PageMenuEntries();
    // "Open with" is the ninth entry and is not grayed.
    EXPECT_EQ(entries[8].text, u"Open with");
    EXPECT_FALSE(entries[8].grayed);
}

// A right click on the page list opens its menu; on the "Open with" field it only moves
// the focus there.
TEST_F(PageCommandsTest, RightClicksOnTheListAndOnOpenWith) {
    WritePages(Named({"A"}));
    auto d = Start();
    int menus = 0;
    d->SetMenuTracker([&](const std::vector<CellMenuEntry>&, QPoint) {
        ++menus;
        return 0;
    });
    QWidget* viewport = d->PageList()->viewport();
    // A mouse context event on the list's viewport opens the page menu once.
    QContextMenuEvent listMenu(QContextMenuEvent::Mouse, QPoint(10, 5),
                               viewport->mapToGlobal(QPoint(10, 5)));
    QApplication::sendEvent(viewport, &listMenu);
    EXPECT_EQ(menus, 1);

    QWidget* openWith = d->GetDlgItem(1022);
    // Right-clicking the field moves the focus to it. Its NoContextMenu policy keeps the tracker
    // from being called.
    QTest::mouseClick(openWith, Qt::RightButton, {}, QPoint(5, 5));
    EXPECT_EQ(QApplication::focusWidget(), openWith);
    EXPECT_EQ(openWith->contextMenuPolicy(), Qt::NoContextMenu);
    EXPECT_EQ(menus, 1);
}

// A left click on a static text puts the focus there, so Enter ends the dialog.
TEST_F(PageCommandsTest, ClickedLabelTakesTheFocusAndEnterEndsTheDialog) {
    WritePages(Named({"A"}));
    auto d = Start();
    QLabel* caption = nullptr;
    // The caption is found by its text among the dialog's labels.
    for (auto* label : d->Client()->findChildren<QLabel*>()) {
        if (label->text() == QStringLiteral("User Pages:"))
            caption = label;
    }
    ASSERT_NE(caption, nullptr);
    QTest::mouseClick(caption, Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_EQ(QApplication::focusWidget(), caption);
    // Return on the focused label accepts the dialog.
    QTest::keyClick(caption, Qt::Key_Return);
    EXPECT_EQ(d->result(), QDialog::Accepted);
}

// --- a series of commands and the file it leaves ---

TEST_F(PageCommandsTest, SeriesOfCommandsWritesTheExpectedFile) {
    box.MakeFiles({"a.txt"});
    // The other folder has a non-ASCII name, so writing it out and reading it back must keep its
    // bytes.
    const std::string other =
        (box.Dir() / "\xD0\xA7\xD0\xB5\xD1\x80\xD1\x82\xD0\xB5\xD0\xB6\xD0\xB8").string();
    std::filesystem::create_directories(other);
    std::ofstream(other + "/plan.dwg") << "x";
    // Beta has no folder and no filter. Alpha points at the files folder.
    WritePages(
        {{"Alpha", box.FilesFolder(), "*.*", "Current_layer", ""}, {"Beta", "", "", "L1", "3"}});
    {
        auto d = Start();
        d->AddPage();  // Page1
        TypeName(*d, QStringLiteral("Gamma"));
        modal.steps.push_back(ChooseFolder(other, 0));
        d->OnCommand(10001);
        d->OnCommand(32775);  // Gamma up, above Beta
        d->OnCommand(32785);  // rename Gamma
        TypeName(*d, QStringLiteral("  Renamed "));
        d->PageList()->SelectRow(2);
        d->OnCommand(32786);  // delete Beta; Renamed is selected
        modal.steps.push_back([](QDialog& dialog) {
            auto& l = dynamic_cast<layerdlg&>(dialog);
            l.NameEdit()->setText(QStringLiteral("My layer-1"));
            l.accept();
        });
        // The queued step fills in the layer dialog that this command opens.
        d->OnCommand(1073);
        // Renamed's folder is on view, listing plan.dwg.
        EXPECT_EQ(Text(*d, 1025), u"plan.dwg");
        d->DestroyWindow();
    }
    // Lines end in CRLF. The typed layer "My layer-1" is stored as "My_layer_1", Beta is gone, and
    // only the renamed page has Status=1.
    const std::string expected =
        "\xEF\xBB\xBF"
        "[Folvane=Alpha]\r\nApplication=\r\nWorkingDir=" +
        box.FilesFolder() +
        "\r\nExtension=*.*\r\nStatus=0\r\nLayer=Current_layer\r\n"
        "Colour=\r\n"
        "[Folvane=Renamed]\r\nApplication=\r\nWorkingDir=" +
        other +
        "/\r\nExtension=*.dwg\r\nStatus=1\r\nLayer=My_layer_1\r\n"
        "Colour=7\r\n";
    EXPECT_EQ(box.ReadIni(), expected);

    // The next run reads the folder back whole.
    auto again = Start();
    // A second dialog reads the file back, and its working folder keeps the non-ASCII name in
    // full.
    EXPECT_EQ(again->Session().workingDir, folv::FromUtf8(other + "/"));
    EXPECT_EQ(Text(*again, 1025), u"plan.dwg");
}

// 500 pages: every command still does its work on the right page.
TEST_F(PageCommandsTest, FiveHundredPages) {
    std::vector<std::string> names;
    for (int i = 0; i < 500; ++i)
        names.push_back("Page" + std::to_string(i));
    // The pages are named Page0 through Page499, and the second argument selects the last.
    WritePages(Named(names), 499);
    auto d = Start();
    EXPECT_EQ(d->PageList()->SelectedRow(), 499);
    d->OnCommand(32776);  // last: nothing
    // Moving up puts Page499 at row 498.
    d->OnCommand(32775);
    EXPECT_EQ(ListNames(*d)[498], u"Page499");
    // The highest number is 499, so the next name is Page500.
    EXPECT_EQ(d->NextPageName(), u"Page500");
    // Deleting Page499 at row 498 selects the new last row, 498, which holds Page498.
    d->OnCommand(32786);
    EXPECT_EQ(ListNames(*d).size(), 499u);
    EXPECT_EQ(RecordNames(*d).size(), 499u);
    EXPECT_EQ(d->PageList()->SelectedRow(), 498);
    EXPECT_EQ(ListNames(*d)[498], u"Page498");
}

}  // namespace

namespace {

// The title tip over a page name: a window system may hand the tip the pointer, and the
// list then hears that the mouse left although it is still over the name.
TEST(PageListTitleTip, StaysWhileThePointerIsOverTheNameAndPassesClicksOn) {
    folv::testing::App();
    CListCtrlEx list;
    // At 84 pixels wide, the second name does not fit, so hovering over it brings up the tip.
    list.resize(84, 200);
    list.addTopLevelItem(new QTreeWidgetItem(QStringList{"Short"}));
    list.addTopLevelItem(new QTreeWidgetItem(QStringList{"A page name far too long for the list"}));
    list.show();
    QApplication::setActiveWindow(&list);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&list));
    list.setFocus();
    QWidget* viewport = list.viewport();
    const QPoint first = list.visualItemRect(list.topLevelItem(0)).center();
    const QPoint second = list.visualItemRect(list.topLevelItem(1)).center();
    // hover sets the real cursor as well as sending the move, because the tip reads the cursor
    // position, as the Check step below shows.
    auto hover = [&](QPoint at) {
        QCursor::setPos(viewport->mapToGlobal(at));
        QTest::mouseMove(viewport, at);
    };

    hover(second);
    ASSERT_TRUE(list.Tip().Shown());
    // A Leave sent while the cursor is still over the name keeps the tip up.
    QEvent left(QEvent::Leave);
    QApplication::sendEvent(&list, &left);
    EXPECT_TRUE(list.Tip().Shown());

    // A click on the tip selects the name under it.
    QTest::mouseClick(&list.Tip(), Qt::LeftButton, {}, QPoint(4, 4));
    EXPECT_FALSE(list.Tip().Shown());
    EXPECT_EQ(list.currentItem(), list.topLevelItem(1));
    // A right click on it asks for the list's menu.
    int menus = 0;
    list.setContextMenuPolicy(Qt::CustomContextMenu);
    // With a custom policy, the menu request arrives as this signal, counted once per right click.
    QObject::connect(&list, &QWidget::customContextMenuRequested, [&] { ++menus; });
    // Hovering the first name and then the second brings the tip back after the click hid it.
    hover(first);
    hover(second);
    ASSERT_TRUE(list.Tip().Shown());
    QTest::mouseClick(&list.Tip(), Qt::RightButton, {}, QPoint(4, 4));
    EXPECT_EQ(menus, 1);

    // The pointer leaving the name hides the tip, whether or not the list hears of it.
    hover(first);
    hover(second);
    ASSERT_TRUE(list.Tip().Shown());
    // Moving only the real cursor away and then calling Check hides the tip, with no event sent.
    QCursor::setPos(viewport->mapToGlobal(first));
    list.Tip().Check();
    EXPECT_FALSE(list.Tip().Shown());
    hover(first);
    hover(second);
    ASSERT_TRUE(list.Tip().Shown());
    // With the cursor at a point away from the name, the Leave event hides the tip.
    QCursor::setPos(viewport->mapToGlobal(QPoint(first.x(), 150)));
    QApplication::sendEvent(&list, &left);
    EXPECT_FALSE(list.Tip().Shown());
}

}  // namespace
