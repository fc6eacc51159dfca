// The main dialog end to end under the offscreen platform: listing, paging, selection,
// search, keys, the exit question, the settings written on every way out, a host's mask and
// the plug-in build's profile.

#include <gtest/gtest.h>

#include <QAction>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>

#include <sys/time.h>

#include "explorer/dialog_profile.h"
#include "explorer/dib_static.h"
#include "explorer/list_ctrl_ex.h"
#include "explorer/qt_text.h"
#include "explorer/run_mode.h"
#include "explorer/screen_loader.h"
#include "explorer/thumb_dlg.h"
#include "explorer/window_state.h"
#include "platform/modules.h"
#include "platform/paths.h"
#include "tests/explorer/explorer_test_support.h"
#include "tests/model/fixture_host/fixture_host.h"
#include "tools/fixtures/dib.h"
#include "tools/fixtures/dwg.h"

namespace {

using folv::FromQ;
using folv::PromptAnswer;
using folv::testing::CountingReaders;
using folv::testing::Sandbox;

// Fixture for the dialog tests; gtest builds a fresh one for each test, so every test starts with
// its own sandbox folder, an empty queue of scripted answers and a read count of zero.
class ThumbDlgTest : public ::testing::Test {
  protected:
    // Runs the support library's App() before each test, ahead of any widget the test body
    // creates.
    void SetUp() override { folv::testing::App(); }

    // Builds and shows a dialog; an empty host module name gives a dialog without a host (the host
    // tests pass kFullHost and see hostPresent). With countReads false the dialog keeps its own
    // readers, which the rendering test needs for real pictures.
    std::unique_ptr<CThumbDlg> Start(folv::DialogProfile profile,
                                     std::u16string hostModuleName = {}, bool countReads = true) {
        auto dialog =
            std::make_unique<CThumbDlg>(std::move(profile), std::move(hostModuleName), prompts);
        // The readers must be attached before OnInitDialog, which already lists and reads the
        // first screen; every read count in the tests starts from this point.
        if (countReads)
            dialog->SetCellReaders(&readers);
        // Initialised before show(), so the first screen is listed by the time the window appears.
        dialog->OnInitDialog();
        dialog->show();
        // Activation matters because Focus() and the key clicks go through the application's focus
        // widget; EXPECT is used because ASSERT only works in functions returning void.
        QApplication::setActiveWindow(dialog.get());
        EXPECT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
        return dialog;
    }
    // The library profile named "FOLVTEST"; removing FOLVTEST.DLL from the sandbox folder makes
    // its initialisation fail (see the test on the library path).
    std::unique_ptr<CThumbDlg> StartLibrary() {
        return Start(folv::DialogProfile::Library(u"FOLVTEST"));
    }
    // One page listing the sandbox's files.
    std::unique_ptr<CThumbDlg> StartWithFiles(int count) {
        // Numbered(count) names the files a01.txt, a02.txt and so on, which is the listing order
        // the label checks rely on.
        box.MakeFiles(Sandbox::Numbered(count));
        // A single page that lists the files folder with the pattern "*.*".
        box.WriteIni({{box.FilesFolder(), "*.*"}});
        return StartLibrary();
    }

    // Reads the live state of a control looked up by its dialog id.
    static bool Enabled(CThumbDlg& d, int id) { return d.GetDlgItem(id)->isEnabled(); }
    // Visibility relative to the client widget, so the answer ignores whether the top-level window
    // itself is shown or already gone.
    static bool Shown(CThumbDlg& d, int id) { return d.GetDlgItem(id)->isVisibleTo(d.Client()); }
    // Converted to std::u16string so it compares directly with u"" literals.
    static std::u16string Text(CThumbDlg& d, int id) { return FromQ(d.ControlText(id)); }
    static QWidget* Focus() { return QApplication::focusWidget(); }

    // The sandbox supplies the files folder, the settings file and the library file for the run.
    Sandbox box;
    // Records every message the dialog asks and hands out queued answers in turn; tests queue an
    // answer before any key that asks a question.
    folv::ScriptedPrompts prompts;
    // Counts each file read made through the readers attached in Start.
    CountingReaders readers;
};

// With fewer files than the twelve cell positions, the unused cells are hidden and their labels
// (ids 1025 to 1036) are empty.
TEST_F(ThumbDlgTest, FiveFilesFillFiveCellsAndDisableBothPagingButtons) {
    auto d = StartWithFiles(5);
    // k indexes both the cell and its label, since label ids run from 1025 upwards in cell order.
    for (int k = 0; k < 12; ++k) {
        EXPECT_EQ(d->Cell(k)->isVisibleTo(d->Client()), k < 5) << "cell " << k;
        EXPECT_EQ(Text(*d, 1025 + k).empty(), k >= 5) << "label " << k;
    }
    // Labels keep the listed case, while the details field 1015 shows the upper-case name (checked
    // below).
    EXPECT_EQ(Text(*d, 1025), u"a01.txt");
    // Five files fit on one screen, so neither paging button has anywhere to go.
    EXPECT_FALSE(Enabled(*d, 1019));
    EXPECT_FALSE(Enabled(*d, 1020));
    // The window opens with the focus on its first control; a later listing puts it on cell 0.
    EXPECT_EQ(Focus(), d->GetDlgItem(1017));
    // Command 1037 is the sort item that starts out checked (last check below); running it lists
    // again and moves the focus to cell 0.
    d->OnCommand(1037);
    EXPECT_EQ(Focus(), d->Cell(0));
    EXPECT_EQ(Text(*d, 1015), u"A01.TXT");
    // The fixture files are ten bytes long, which is what this details field reports.
    EXPECT_EQ(Text(*d, 1018), u"10 bytes");
    // After a listing the session holds the full path in the listed case; a click on a cell stores
    // only the upper-case name instead (see the paging and search tests).
    EXPECT_EQ(d->Session().selectedFile, folv::FromUtf8(box.FilesFolder() + "a01.txt"));
    // File commands become available, drawing commands need a host.
    EXPECT_TRUE(Enabled(*d, 1045));
    EXPECT_TRUE(Enabled(*d, 1044));
    EXPECT_TRUE(Enabled(*d, 1016));
    EXPECT_FALSE(Enabled(*d, 1047));
    EXPECT_FALSE(Enabled(*d, 32782));
    EXPECT_FALSE(d->MenuItem(40001)->isEnabled());
    EXPECT_TRUE(d->MenuItem(1045)->isEnabled());
    EXPECT_TRUE(d->MenuItem(1037)->isChecked());
}

// The details texts: " bytes", "unavailable" for an empty file, the runtime's date form with
// a two-digit day and a line feed; a file gone since the listing.
TEST_F(ThumbDlgTest, DetailsTextsAndVanishedFiles) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // A zero-length file, whose size field reads "unavailable" instead of "0 bytes".
    box.MakeFiles({"a.txt"}, 0);
    box.MakeFiles({"b.txt", "c.txt"}, 512);
    // utimes takes the access time and then the modification time; both are set to the same value
    // so the shown date is fixed.
    const timeval times[2] = {{315626635, 0}, {315626635, 0}};  // 1980-01-02 02:03:55
    ASSERT_EQ(::utimes((box.Files() / "b.txt").c_str(), times), 0);
    box.WriteIni({{box.FilesFolder(), "*.*"}});
    // The first listed file, a.txt, is current once the dialog opens.
    auto d = StartLibrary();
    EXPECT_EQ(Text(*d, 1015), u"A.TXT");
    EXPECT_EQ(Text(*d, 1018), u"unavailable");
    // SelectCell counts cells from 1 here: 2 is b.txt and 3 is c.txt.
    d->SelectCell(2);
    EXPECT_EQ(Text(*d, 1015), u"B.TXT");
    EXPECT_EQ(Text(*d, 1018), u"512 bytes");
    // A 24-hour clock and a trailing line feed; TZ was set to UTC above so the hour does not
    // depend on the machine.
    EXPECT_EQ(Text(*d, 1014), u"Wed Jan 02 02:03:55 1980\n");

    // Selecting a vanished file keeps the details; the first screen still labels every cell.
    std::filesystem::remove(box.Files() / "c.txt");
    // a.txt and c.txt vanish after the listing while b.txt stays current.
    std::filesystem::remove(box.Files() / "a.txt");
    // Selecting the vanished c.txt changes neither the details nor the current file, apart from it
    // now being stored as the upper-case name.
    d->SelectCell(3);
    EXPECT_EQ(Text(*d, 1015), u"B.TXT");
    EXPECT_EQ(d->Session().selectedFile, u"B.TXT");
    // Showing the first screen again keeps the labels from the listing, so c.txt keeps its label
    // although it is gone; the details of the missing a.txt fall back to "unavailable" and the
    // large preview 1013 is hidden.
    EXPECT_EQ(d->ShowFirstScreen(), 1);
    EXPECT_EQ(Text(*d, 1015), u"A.TXT");
    EXPECT_EQ(Text(*d, 1018), u"unavailable");
    EXPECT_EQ(Text(*d, 1014), u"unavailable");
    EXPECT_FALSE(Shown(*d, 1013));
    EXPECT_EQ(Text(*d, 1026), u"b.txt");
    EXPECT_EQ(Text(*d, 1027), u"c.txt");
    // Cell control 1003 stays shown for the vanished file, just as its label does.
    EXPECT_TRUE(Shown(*d, 1003));
    ::unsetenv("TZ");
    ::tzset();
}

// Exactly twelve files fill one screen, yet Next is enabled; pressing it keeps the first index at
// 0 and a12.txt in the last label.
TEST_F(ThumbDlgTest, TwelveFilesEnableNextWhichThenChangesNothing) {
    auto d = StartWithFiles(12);
    EXPECT_TRUE(Enabled(*d, 1019));
    EXPECT_FALSE(Enabled(*d, 1020));
    d->OnCommand(1019);
    EXPECT_EQ(d->FirstIndex(), 0);
    EXPECT_EQ(Text(*d, 1036), u"a12.txt");
    EXPECT_FALSE(Enabled(*d, 1020));
}

// Thirteen files: Next moves to first index 12, where only cell 0 (a13.txt) is in use.
TEST_F(ThumbDlgTest, ThirteenFilesPageForwardAndBack) {
    auto d = StartWithFiles(13);
    QTest::mouseClick(d->GetDlgItem(1019), Qt::LeftButton);
    EXPECT_EQ(d->FirstIndex(), 12);
    EXPECT_EQ(Text(*d, 1025), u"a13.txt");
    EXPECT_TRUE(d->Cell(0)->isVisibleTo(d->Client()));
    for (int k = 1; k < 12; ++k) {
        EXPECT_FALSE(d->Cell(k)->isVisibleTo(d->Client())) << k;
        EXPECT_TRUE(Text(*d, 1025 + k).empty()) << k;
    }
    EXPECT_FALSE(Enabled(*d, 1019));
    EXPECT_TRUE(Enabled(*d, 1020));
    // Next is disabled once the last screen shows, so the focus moves to the other paging button,
    // 1020; the way back below moves it to 1019 in the same way.
    EXPECT_EQ(Focus(), d->GetDlgItem(1020));
    // The details show the new screen's first file; the chosen file stays.
    EXPECT_EQ(Text(*d, 1015), u"A13.TXT");
    EXPECT_EQ(d->Session().selectedFile, folv::FromUtf8(box.FilesFolder() + "a01.txt"));

    // Previous returns to index 0 and, unlike Next, selects the first cell again, which is now
    // stored as the upper-case name.
    QTest::mouseClick(d->GetDlgItem(1020), Qt::LeftButton);
    EXPECT_EQ(d->FirstIndex(), 0);
    EXPECT_EQ(Text(*d, 1036), u"a12.txt");
    EXPECT_FALSE(Enabled(*d, 1020));
    EXPECT_TRUE(Enabled(*d, 1019));
    EXPECT_EQ(Focus(), d->GetDlgItem(1019));
    EXPECT_EQ(d->Session().selectedFile, u"A01.TXT");
}

// Fifteen files make a second screen holding a13 to a15 in cells 0 to 2.
TEST_F(ThumbDlgTest, NextLeavesTheSelectedFileAlone) {
    auto d = StartWithFiles(15);
    // Cell(k) counts from 0, so Cell(2) is the third file, a03.txt.
    QTest::mouseClick(d->Cell(2), Qt::LeftButton);
    EXPECT_EQ(d->Session().selectedFile, u"A03.TXT");
    EXPECT_EQ(Text(*d, 1015), u"A03.TXT");
    // The details follow the first cell of the new screen while the session keeps the clicked
    // file.
    d->OnCommand(1019);
    EXPECT_EQ(Text(*d, 1015), u"A13.TXT");
    EXPECT_EQ(d->Session().selectedFile, u"A03.TXT");
    // A click on a hidden position of the last screen selects nothing.
    QTest::mouseClick(d->Cell(5), Qt::LeftButton);
    EXPECT_EQ(d->Session().selectedFile, u"A03.TXT");
}

// A cell or preview that already shows a path does not read it again; a failed load keeps the old
// path but forces the next load of that path to read once more.
TEST_F(ThumbDlgTest, ACellAlreadyShowingAPathReadsNothingAgain) {
    auto d = StartWithFiles(3);
    // Three cells and the large preview, each reading for itself on this thread (the workers
    // share one read between cells: the loader's tests).
    EXPECT_EQ(readers.reads, 4);
    // The preview already shows a01.txt, the file of cell 1, so selecting it reads nothing.
    d->SelectCell(1);
    EXPECT_EQ(readers.reads, 4);
    d->SelectCell(2);
    // Selecting cell 2 reads a02.txt once, for the preview.
    EXPECT_EQ(readers.reads, 5);

    CDIBStatic cell;
    cell.SetReaders(&readers);
    const std::u16string path = folv::FromUtf8(box.FilesFolder() + "a01.txt");
    EXPECT_TRUE(cell.LoadPicture(path));
    // The second load of the same path is answered from what the cell already holds; six reads in
    // all.
    EXPECT_TRUE(cell.LoadPicture(path));
    EXPECT_EQ(readers.reads, 6);
    // Another case is another name here: missing, it reads nothing and shows no picture.
    EXPECT_FALSE(cell.LoadPicture(folv::FromUtf8(box.FilesFolder() + "A01.TXT")));
    EXPECT_EQ(readers.reads, 6);
    EXPECT_EQ(cell.Path(), path);
    // After that failed load the same old path is read again: seven reads.
    EXPECT_TRUE(cell.LoadPicture(path));
    EXPECT_EQ(readers.reads, 7);
    // A missing file reads nothing, shows no picture and keeps the old path.
    EXPECT_FALSE(cell.LoadPicture(folv::FromUtf8(box.FilesFolder() + "gone.txt")));
    EXPECT_EQ(readers.reads, 7);
    EXPECT_EQ(cell.Path(), path);
    EXPECT_TRUE(cell.LoadPicture(path));
    EXPECT_EQ(readers.reads, 8);
}

// A cell reads its path again when the file there changed since, however it changed; an
// unchanged file is not read twice.
TEST_F(ThumbDlgTest, ACellReadsAgainWhenItsFileChanged) {
    namespace fs = std::filesystem;
    // One way of changing the file, and whether the cell should read it again afterwards.
    struct Case {
        const char* name;
        std::function<void(const fs::path& file, const fs::path& other)> change;
        bool readsAgain;
    };
    const Case cases[] = {
        {"unchanged", [](const fs::path&, const fs::path&) {}, false},
        {"other contents, other size",
         [](const fs::path& file, const fs::path&) {
             // Appending four bytes changes both the contents and the size.
             std::ofstream(file, std::ios::binary | std::ios::app) << "more";
         },
         true},
        {"same size, later time",
         [](const fs::path& file, const fs::path&) {
             // Rewrites the same ten bytes' worth with other contents and moves the modification
             // time five seconds later, so only the time tells.
             std::ofstream(file, std::ios::binary) << std::string(10, 'y');
             fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(5));
         },
         true},
        {"another file renamed over it, same size and time",
         [](const fs::path& file, const fs::path& other) {
             // Gives the other file the same size and time as a.txt, then renames it over a.txt,
             // so neither size nor time differs and the cell must still notice.
             std::ofstream(other, std::ios::binary) << std::string(10, 'z');
             fs::last_write_time(other, fs::last_write_time(file));
             fs::rename(other, file);
         },
         true},
    };
    box.MakeFiles({"a.txt"});
    const fs::path file = box.Files() / "a.txt";
    const std::u16string path = folv::FromUtf8(file.string());
    // Every case uses a fresh cell but the same file, so each change starts from the state the
    // previous case left behind.
    for (const Case& c : cases) {
        CDIBStatic cell;
        cell.SetReaders(&readers);
        ASSERT_TRUE(cell.LoadPicture(path));
        // Only the reads made after the change are counted for the case.
        const int before = readers.reads;
        c.change(file, box.Dir() / "other.txt");
        // ShowsCurrent reports false exactly when the next load of the path is due to read again.
        EXPECT_EQ(cell.ShowsCurrent(path), !c.readsAgain) << c.name;
        EXPECT_TRUE(cell.LoadPicture(path)) << c.name;
        EXPECT_EQ(readers.reads - before, c.readsAgain ? 1 : 0) << c.name;
        EXPECT_TRUE(cell.ShowsCurrent(path)) << c.name;
    }
}

TEST_F(ThumbDlgTest, SearchJumpsAcrossScreensAndSelectsTheCell) {
    // Fourteen a files followed by sixteen b files, thirty in all; the first b file sits at
    // position 15, on the second screen.
    std::vector<std::string> names = Sandbox::Numbered(14, "a");
    for (const std::string& name : Sandbox::Numbered(16, "b"))
        names.push_back(name);
    box.MakeFiles(names);
    box.WriteIni({{box.FilesFolder(), "*.*"}});
    auto d = StartLibrary();
    auto* search = static_cast<QLineEdit*>(d->GetDlgItem(1017));
    search->setFocus();
    // Typing "b" jumps to the second screen (first index 12) and selects b01.txt, which is in cell
    // 2 and therefore labelled by 1027.
    QTest::keyClicks(search, "b");
    EXPECT_EQ(d->FirstIndex(), 12);
    EXPECT_EQ(Text(*d, 1025), u"a13.txt");
    EXPECT_EQ(Text(*d, 1027), u"b01.txt");
    EXPECT_EQ(Text(*d, 1015), u"B01.TXT");
    EXPECT_EQ(d->Session().selectedFile, u"B01.TXT");
    // The focus stays in the search box, so the user can keep typing.
    EXPECT_EQ(Focus(), search);
    EXPECT_TRUE(Enabled(*d, 1020));

    struct Case {
        const char* text;
        std::int64_t firstIndex;
        const char16_t* current;
    };
    const Case cases[] = {
        {"b10", 12, u"B10.TXT"},  // position 24: cell 12 of the second screen
        {"a12", 0, u"A12.TXT"},   // position 12: cell 12 of the first screen, found going back
        {"b16", 24, u"B16.TXT"},  // position 30: the third screen
        {"zz", 24, u"B16.TXT"},   // no match: nothing changes
    };
    // setText fires the same search as typing; the cases run in order, so each starts from the
    // screen the previous case left.
    for (const Case& c : cases) {
        search->setText(QString::fromUtf8(c.text));
        EXPECT_EQ(d->FirstIndex(), c.firstIndex) << c.text;
        EXPECT_EQ(Text(*d, 1015), c.current) << c.text;
    }
    // The third screen is the last one, so Next is disabled there.
    EXPECT_FALSE(Enabled(*d, 1019));
    // Back on the first screen Previous is disabled and Next enabled again.
    search->setText("a12");
    EXPECT_FALSE(Enabled(*d, 1020));
    EXPECT_TRUE(Enabled(*d, 1019));
}

// Thirteen files, so Next is available when Enter presses it.
TEST_F(ThumbDlgTest, EnterFollowsTheFocus) {
    auto d = StartWithFiles(13);
    // Nothing happens where Enter belongs to the control.
    for (QWidget* target :
         {d->GetDlgItem(1017), d->GetDlgItem(1087), static_cast<QWidget*>(d->Cell(4))}) {
        // The search box, control 1087 and a cell each keep Enter for themselves; the dialog stays
        // open after each.
        target->setFocus();
        QTest::keyClick(Focus(), Qt::Key_Return);
        EXPECT_TRUE(d->isVisible());
    }
    // A push button with the focus is pressed.
    d->GetDlgItem(1019)->setFocus();
    // Enter on the focused Next button pages forward.
    QTest::keyClick(Focus(), Qt::Key_Return);
    EXPECT_EQ(d->FirstIndex(), 12);
    EXPECT_TRUE(d->isVisible());
    // Anywhere else Enter is OK.
    d->GetDlgItem(1023)->setFocus();
    // The keypad Enter on field 1023 closes with Accepted and asks nothing, unlike Escape.
    QTest::keyClick(Focus(), Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(d->result(), QDialog::Accepted);
    EXPECT_TRUE(prompts.Messages().empty());
}

// Without a host, Escape asks before closing; No keeps the dialog open and Yes rejects it.
TEST_F(ThumbDlgTest, EscapeAsksBeforeExitingOutsideAHost) {
    auto d = StartWithFiles(2);
    // The answer has to be queued before the key, because the question is asked while the key is
    // handled.
    prompts.QueueAnswer(PromptAnswer::No);
    QTest::keyClick(Focus(), Qt::Key_Escape);
    ASSERT_EQ(prompts.Messages().size(), 1u);
    const folv::MessageRequest& asked = prompts.Messages().front();
    EXPECT_EQ(asked.text, u"Are you sure you want to exit?");
    EXPECT_EQ(asked.caption, u"Folvane message");
    EXPECT_EQ(asked.icon, folv::PromptIcon::Question);
    EXPECT_EQ(asked.buttons, folv::PromptButtons::YesNo);
    EXPECT_EQ(asked.defaultButton, 1);
    EXPECT_TRUE(d->isVisible());

    // A second Escape asks again and this time gets Yes.
    prompts.QueueAnswer(PromptAnswer::Yes);
    QTest::keyClick(Focus(), Qt::Key_Escape);
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(d->result(), QDialog::Rejected);
}

// The window never waits for a file: with one read held back, the window is up and answers
// keys while the other eleven cells are painted, and the held cell fills when released.
TEST_F(ThumbDlgTest, AHeldReadNeverHoldsBackTheWindow) {
    // Fourteen files, so the first screen uses all twelve cells; a05.txt is cell index 4.
    box.MakeFiles(Sandbox::Numbered(14));
    box.WriteIni({{box.FilesFolder(), "*.*"}});
    // Holds back the read of a05.txt until Release is called.
    folv::testing::HeldReaders held(u"a05.txt");
    auto d = std::make_unique<CThumbDlg>(folv::DialogProfile::Library(u"FOLVTEST"),
                                         std::u16string(), prompts);
    d->SetCellReaders(&held);
    d->OnInitDialog();
    d->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(d.get()));
    // Waits until every other cell has finished, so exactly the held cell is pending.
    ASSERT_TRUE(folv::testing::WaitUntil([&] { return d->CellsPending() == 1; }));

    // An unfilled cell is painted in its palette's Dark colour, which the screenshot checks
    // compare against.
    const QColor empty = d->Cell(4)->palette().color(QPalette::Dark);
    // Maps a cell's centre into dialog coordinates, since grab() shoots the whole dialog.
    auto centre = [&](const QImage& shot, int k) {
        CDIBStatic* cell = d->Cell(k);
        return shot.pixelColor(cell->mapTo(d.get(), cell->rect().center())).rgb();
    };
    QImage shot = d->grab().toImage();
    for (int k = 0; k < 12; ++k) {
        EXPECT_EQ(d->Cell(k)->HasPicture(), k != 4) << k;
        EXPECT_EQ(centre(shot, k) == empty.rgb(), k == 4) << k;
    }
    EXPECT_TRUE(d->Cell(4)->Waiting());

    // The event loop still serves keys while the read is held: Escape shows its question and No
    // keeps the window open.
    prompts.QueueAnswer(PromptAnswer::No);
    QTest::keyClick(d->Cell(0), Qt::Key_Escape);
    ASSERT_EQ(prompts.Messages().size(), 1u);
    EXPECT_EQ(prompts.Messages().front().text, u"Are you sure you want to exit?");
    EXPECT_TRUE(d->isVisible());

    held.Release();
    // Once released, the held read finishes and the cell paints its picture over the Dark fill.
    ASSERT_TRUE(folv::testing::WaitUntil([&] { return d->CellsPending() == 0; }));
    shot = d->grab().toImage();
    EXPECT_TRUE(d->Cell(4)->HasPicture());
    EXPECT_NE(centre(shot, 4), empty.rgb());
}

// Leaving while a read is held stops it: the window goes without waiting for the file.
TEST_F(ThumbDlgTest, LeavingStopsAHeldRead) {
    box.MakeFiles(Sandbox::Numbered(3));
    box.WriteIni({{box.FilesFolder(), "*.*"}});
    // Holds the read of a02.txt, the second of the three files.
    folv::testing::HeldReaders held(u"a02.txt");
    {
        auto d = std::make_unique<CThumbDlg>(folv::DialogProfile::Library(u"FOLVTEST"),
                                             std::u16string(), prompts);
        d->SetCellReaders(&held);
        d->OnInitDialog();
        d->show();
        // Waits until the held read has really started before leaving.
        ASSERT_TRUE(folv::testing::WaitUntil([&] { return held.heldReads == 1; }));
        prompts.QueueAnswer(PromptAnswer::Yes);
        QTest::keyClick(d->Cell(0), Qt::Key_Escape);
        EXPECT_FALSE(d->isVisible());
    }
    // The held read was stopped once, when the dialog closed or was destroyed.
    EXPECT_EQ(held.stopsSeen, 1);
}

// Each way out stores the page on screen and writes the file, which the next run reads.
TEST_F(ThumbDlgTest, SettingsAreWrittenOnEveryWayOutAndReadByTheNextRun) {
    // Each of the four ways out is run in a fresh dialog, and a fresh dialog afterwards reads what
    // it wrote.
    box.MakeFiles(Sandbox::Numbered(3));
    // Enter on field 1023, Escape, the exit menu item with id 2, and closing the window.
    const std::vector<std::pair<std::string, std::function<void(CThumbDlg&)>>> ways = {
        {"ok",
         [](CThumbDlg& d) {
             d.GetDlgItem(1023)->setFocus();
             QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
         }},
        {"escape",
         [](CThumbDlg&) { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape); }},
        {"exit item", [](CThumbDlg& d) { d.MenuItem(2)->trigger(); }},
        {"close box", [](CThumbDlg& d) { d.close(); }},
    };
    for (const auto& [way, leave] : ways) {
        SCOPED_TRACE(way);
        // Page 1 (an empty one) is current at start; the user switches to page 0.
        box.WriteIni({{box.FilesFolder(), "*.txt"}, {"", ""}}, 1);
        {
            auto d = StartLibrary();
            EXPECT_TRUE(Text(*d, 1025).empty());
            d->PageList()->SelectRow(0);
            EXPECT_EQ(Text(*d, 1025), u"a01.txt");
            // Queued for any way that asks; Enter on the OK path asks nothing (see the Enter
            // test).
            prompts.QueueAnswer(PromptAnswer::Yes);
            leave(*d);
            EXPECT_FALSE(d->isVisible());
            // The settings file is checked only after the window is destroyed.
            d->DestroyWindow();
            EXPECT_TRUE(d->Destroyed());
        }
        const std::string ini = box.ReadIni();
        // Sections use CRLF line ends; the page left on screen, page 0, is written with Status=1.
        EXPECT_NE(ini.find("[Folvane=Page0]\r\nApplication=\r\nWorkingDir=" + box.FilesFolder() +
                           "\r\nExtension=*.txt\r\nStatus=1\r\n"),
                  std::string::npos)
            << ini;
        // The empty page keeps its empty values and has Status=0.
        EXPECT_NE(ini.find("[Folvane=Page1]\r\nApplication=\r\nWorkingDir=\r\nExtension=\r\n"
                           "Status=0\r\n"),
                  std::string::npos)
            << ini;

        // The next run starts on page 0, with its row selected, its files listed and its folder
        // and pattern in field 1023.
        auto next = StartLibrary();
        EXPECT_EQ(next->Session().currentPage, 0);
        EXPECT_EQ(next->PageList()->SelectedRow(), 0);
        EXPECT_EQ(Text(*next, 1025), u"a01.txt");
        EXPECT_EQ(Text(*next, 1023), folv::FromUtf8(box.FilesFolder() + "*.txt"));
    }
}

// A settings file without any page section gives no pages, an empty field 1023, no files, no
// labels and not a single read, even though thirteen files sit in the folder.
TEST_F(ThumbDlgTest, ASettingsFileWithoutPagesListsNothing) {
    box.MakeFiles(Sandbox::Numbered(13));
    std::ofstream(box.Ini()) << "nothing here\r\n";
    auto d = StartLibrary();
    EXPECT_EQ(d->PageList()->topLevelItemCount(), 0);
    EXPECT_TRUE(Text(*d, 1023).empty());
    EXPECT_EQ(d->Files().size(), 0);
    for (int k = 0; k < 12; ++k)
        EXPECT_TRUE(Text(*d, 1025 + k).empty());
    EXPECT_FALSE(Enabled(*d, 1019));
    EXPECT_EQ(readers.reads, 0);
}

// Without FOLVTEST.DLL in the sandbox folder, initialisation fails with a fatal message.
TEST_F(ThumbDlgTest, WithoutTheLibraryPathTheDialogEndsAndWritesNothing) {
    std::filesystem::remove(box.Dir() / "FOLVTEST.DLL");
    CThumbDlg d(folv::DialogProfile::Library(u"FOLVTEST"), {}, prompts);
    d.SetCellReaders(&readers);
    EXPECT_FALSE(d.OnInitDialog());
    ASSERT_EQ(prompts.Messages().size(), 1u);
    EXPECT_EQ(prompts.Messages()[0].text, u"Fatal error!Could not define program path.");
    // DoModal still returns Accepted and leaves the dialog destroyed, and no settings file is
    // written.
    EXPECT_EQ(d.DoModal(), QDialog::Accepted);
    EXPECT_TRUE(d.Destroyed());
    EXPECT_FALSE(std::filesystem::exists(box.Ini()));
}

// The Tab order among the client area's own controls follows this fixed list, from the search box
// to control 1009.
TEST_F(ThumbDlgTest, TabOrderIsTemplateOrder) {
    auto d = StartWithFiles(1);
    const std::vector<int> expected = {1017, 1020, 1019, 1087, 1016, 1045, 1047, 32782,
                                       1044, 1039, 1040, 1013, 1001, 1002, 1003, 1012,
                                       1004, 1005, 1006, 1011, 1007, 1008, 1010, 1009};
    std::vector<int> order;
    // Walks the whole focus chain from the search box until it comes back round to it.
    QWidget* w = d->GetDlgItem(1017);
    do {
        const QVariant id = w->property("id");
        // Keeps only widgets carrying an "id" property that take Tab focus and sit directly on the
        // client, which leaves out the menu bar and the inner parts of composite widgets.
        if (id.isValid() && (w->focusPolicy() & Qt::TabFocus) && w->parentWidget() == d->Client())
            order.push_back(id.toInt());
        w = w->nextInFocusChain();
    } while (w != d->GetDlgItem(1017));
    EXPECT_EQ(order, expected);
}

// Sizes of 500, 5 and 50 bytes make the size order differ from the name order (big, middle,
// small).
TEST_F(ThumbDlgTest, SortCommandsListAgainAndKeepOneCheckMark) {
    box.MakeFiles({"big.txt"}, 500);
    box.MakeFiles({"small.txt"}, 5);
    box.MakeFiles({"middle.txt"}, 50);
    box.WriteIni({{box.FilesFolder(), "*.*"}});
    auto d = StartLibrary();
    EXPECT_EQ(Text(*d, 1025), u"big.txt");
    // Sorting by size relists with small.txt first and big.txt last in label 1027.
    d->MenuItem(1056)->trigger();
    EXPECT_EQ(d->GetSortMode(), folv::SortMode::bySize);
    EXPECT_EQ(Text(*d, 1025), u"small.txt");
    EXPECT_EQ(Text(*d, 1027), u"big.txt");
    // Only the chosen sort item is checked; choosing 1037 again moves the single check mark back.
    EXPECT_FALSE(d->MenuItem(1037)->isChecked());
    EXPECT_TRUE(d->MenuItem(1056)->isChecked());
    EXPECT_FALSE(d->MenuItem(1057)->isChecked());
    d->MenuItem(1037)->trigger();
    EXPECT_TRUE(d->MenuItem(1037)->isChecked());
    EXPECT_FALSE(d->MenuItem(1056)->isChecked());
}

TEST_F(ThumbDlgTest, RightClickSelectsTheCellAndOpensItsMenu) {
    // Eight files, so cell 4 holds a05.txt.
    auto d = StartWithFiles(8);
    std::vector<CellMenuEntry> shown;
    int menus = 0;
    // Replaces the real popup: records the entries of each menu and counts the menus opened.
    d->SetMenuTracker([&](const std::vector<CellMenuEntry>& entries, QPoint) {
        shown = entries;
        ++menus;
        return 0;
    });
    auto* search = static_cast<QLineEdit*>(d->GetDlgItem(1017));
    // Searching "zz" finds nothing; the right-click below then clears the search text.
    search->setText("zz");
    // A right press on a cell selects it, takes the focus and opens the menu.
    QTest::mouseClick(d->Cell(4), Qt::RightButton);
    EXPECT_EQ(menus, 1);
    EXPECT_EQ(d->Session().selectedFile, u"A05.TXT");
    EXPECT_TRUE(search->text().isEmpty());
    EXPECT_EQ(Focus(), d->Cell(4));
    ASSERT_EQ(shown.size(), 8u);
    // Without a host, entries 6 to 8 are grayed and entries 1 to 5 are not.
    const std::vector<std::pair<int, bool>> expected = {{1, false}, {2, false}, {3, false},
                                                        {4, false}, {5, false}, {6, true},
                                                        {7, true},  {8, true}};
    for (std::size_t i = 0; i < shown.size(); ++i) {
        EXPECT_EQ(shown[i].number, expected[i].first);
        EXPECT_EQ(shown[i].grayed, expected[i].second) << shown[i].number;
    }
    // The label under a cell opens the menu for the file already current.
    QTest::mouseClick(d->GetDlgItem(1025), Qt::RightButton);
    EXPECT_EQ(menus, 2);
    EXPECT_EQ(d->Session().selectedFile, u"A05.TXT");
    // The "Open with" field only takes the focus; the page list is left to itself.
    QTest::mouseClick(d->GetDlgItem(1022), Qt::RightButton);
    EXPECT_EQ(menus, 2);
    QTest::mouseClick(d->PageList()->viewport(), Qt::RightButton, {}, QPoint(5, 5));
    EXPECT_EQ(menus, 2);
    // The large preview opens it too.
    QTest::mouseClick(d->GetDlgItem(1013), Qt::RightButton);
    EXPECT_EQ(menus, 3);
}

// A command that fails inside a mouse handler is reported and the dialog runs on; a right
// press on the menu bar, which is no child window, leaves the search box alone.
TEST_F(ThumbDlgTest, AFailingCellMenuCommandIsReportedAndTheDialogRunsOn) {
    // The exception thrown from inside the mouse handler is caught and shown as an error message,
    // and the dialog stays open.
    auto d = StartWithFiles(3);
    d->SetMenuTracker([](const std::vector<CellMenuEntry>&, QPoint) -> int {
        throw std::runtime_error("no memory left");
    });
    QTest::mouseClick(d->Cell(1), Qt::RightButton);
    ASSERT_EQ(prompts.Messages().size(), 1u);
    EXPECT_EQ(prompts.Messages().front().text, u"no memory left");
    EXPECT_EQ(prompts.Messages().front().icon, folv::PromptIcon::Error);
    EXPECT_TRUE(d->isVisible());
    // The cell was selected before the menu was tracked, so the selection survives the failure.
    EXPECT_EQ(d->Session().selectedFile, u"A02.TXT");

    auto* search = static_cast<QLineEdit*>(d->GetDlgItem(1017));
    // Typing into the search box, which a right press on a cell would clear.
    search->setText("a0");
    QMenuBar* bar = d->findChild<QMenuBar*>();
    ASSERT_NE(bar, nullptr);
    // Presses near the right end of the bar, away from its menu titles.
    QTest::mouseClick(bar, Qt::RightButton, {}, QPoint(bar->width() - 5, bar->height() / 2));
    EXPECT_EQ(search->text(), "a0");
}

// A click inside the page list's label editor leaves the editor open.
TEST_F(ThumbDlgTest, ClickingIntoThePageNameEditorKeepsEditing) {
    // Two files give the page list a row to edit.
    auto d = StartWithFiles(2);
    CListCtrlEx* list = d->PageList();
    list->setFocus();
    // Opening the row's editor gives the focus to a line edit inside the list.
    list->editItem(list->topLevelItem(0), 0);
    auto* editor = qobject_cast<QLineEdit*>(Focus());
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(list->isAncestorOf(editor));
    // Left and right clicks near the editor's left edge must leave the focus and the editor in
    // place.
    QTest::mouseClick(editor, Qt::LeftButton, {}, QPoint(3, editor->height() / 2));
    QTest::mouseClick(editor, Qt::RightButton, {}, QPoint(3, editor->height() / 2));
    EXPECT_EQ(Focus(), editor);
    EXPECT_TRUE(editor->isVisible());
}

// The help item, 1088, opens folvane.hlp in the folder of the running program.
TEST_F(ThumbDlgTest, HelpOpensTheFileNextToTheProgram) {
    auto d = StartWithFiles(1);
    QUrl opened;
    // Records the URL instead of starting a viewer.
    d->SetUrlOpener([&](const QUrl& url) { opened = url; });
    d->MenuItem(1088)->trigger();
    const std::u16string expected = folv::FolderPart(folv::ProgramPath()) + u"folvane.hlp";
    EXPECT_EQ(FromQ(opened.toLocalFile()), expected);
    // The build puts the help file beside its programs and libraries.
    EXPECT_TRUE(QFileInfo::exists(opened.toLocalFile())) << opened.toLocalFile().toStdString();
}

TEST_F(ThumbDlgTest, HostMaskFromTheFixtureHost) {
    // The fixture host is shared, so Reset clears the calls and settings left by earlier tests.
    auto& host = folv::testing::FixtureHost::Get(folv::testing::kFullHost);
    host.Reset();
    host.SetStartDir(folv::FromUtf8(box.FilesFolder()), 1);
    host.SetStartExt(u"*.TXT", 1);
    // The gray-out mask the host hands over; the test checks only the control states that follow
    // from it.
    host.SetMask(0x108);
    box.MakeFiles(Sandbox::Numbered(4));
    // With a host the settings live in its start folder.
    std::ofstream(box.Files() / "FOLVANE.INI", std::ios::binary)
        << "[Folvane=Plans]\r\nWorkingDir=" << box.FilesFolder()
        << "\r\nExtension=*.txt\r\nStatus=1\r\n";
    // Passing the host's module name makes the dialog run inside that host.
    auto d =
        Start(folv::DialogProfile::Library(u"FOLVTEST"), std::u16string(folv::testing::kFullHost));
    EXPECT_TRUE(d->Session().hostPresent);
    EXPECT_EQ(d->Session().grayOutMask, 0x108);
    EXPECT_EQ(Text(*d, 1025), u"a01.txt");
    EXPECT_FALSE(Enabled(*d, 1047));
    EXPECT_FALSE(d->MenuItem(1047)->isEnabled());
    EXPECT_FALSE(d->MenuItem(40001)->isEnabled());
    EXPECT_TRUE(Enabled(*d, 32782));
    EXPECT_TRUE(d->MenuItem(32782)->isEnabled());
    EXPECT_TRUE(d->MenuItem(10001)->isEnabled());
    // Checks the ninth action of submenu 1, which the mask turns off.
    EXPECT_FALSE(d->SubMenu(1)->actions().at(8)->isEnabled());
    EXPECT_FALSE(Shown(*d, 1016));
    // Inside a host, field 1022 reads "not defined".
    EXPECT_EQ(Text(*d, 1022), u"not defined");

    const std::vector<CellMenuEntry> entries = d->CellMenuEntries();
    // Looks an entry up by its number; a missing number fails the test rather than passing as not
    // grayed.
    auto grayed = [&](int number) {
        for (const CellMenuEntry& e : entries) {
            if (e.number == number)
                return e.grayed;
        }
        ADD_FAILURE() << "no entry " << number;
        return false;
    };
    EXPECT_TRUE(grayed(1));
    EXPECT_TRUE(grayed(6));
    EXPECT_FALSE(grayed(7));
    EXPECT_TRUE(grayed(8));

    // Inside a host Escape ends at once; the host hears of the folder when the window goes.
    QTest::keyClick(Focus(), Qt::Key_Escape);
    EXPECT_FALSE(d->isVisible());
    EXPECT_TRUE(prompts.Messages().empty());
    // The host is told the working folder when the window is destroyed, not when it is hidden.
    d->DestroyWindow();
    bool toldFolder = false;
    // The last SetWorkingDirPath call decides, since each match overwrites the flag.
    for (const auto& call : host.Calls()) {
        if (call.name == "SetWorkingDirPath")
            toldFolder = call.arg == folv::FromUtf8(box.FilesFolder());
    }
    EXPECT_TRUE(toldFolder);
}

// With a mask of 0, MDI mode grays the last cell menu entry while menu item 40001 stays enabled.
TEST_F(ThumbDlgTest, MdiModeGraysRecoverInTheCellMenuOnly) {
    auto& host = folv::testing::FixtureHost::Get(folv::testing::kFullHost);
    host.Reset();
    host.SetStartDir(folv::FromUtf8(box.FilesFolder()), 1);
    host.SetStartExt(u"*.*", 1);
    host.SetMask(0);
    box.MakeFiles(Sandbox::Numbered(2));
    std::ofstream(box.Files() / "FOLVANE.INI", std::ios::binary)
        << "[Folvane=Plans]\r\nWorkingDir=" << box.FilesFolder()
        << "\r\nExtension=*.txt\r\nStatus=1\r\n";
    auto d =
        Start(folv::DialogProfile::Library(u"FOLVTEST"), std::u16string(folv::testing::kFullHost));
    // A global switch, so it is turned off again before the test ends to keep it out of later
    // tests.
    folv::SetMdiMode(true);
    EXPECT_TRUE(d->CellMenuEntries().back().grayed);
    EXPECT_TRUE(d->MenuItem(40001)->isEnabled());
    EXPECT_TRUE(d->CellMenuEntries().front().grayed);  // Open is the host's inside a host
    folv::SetMdiMode(false);
    EXPECT_FALSE(d->CellMenuEntries().back().grayed);
}

// The plug-in build's host functions, kept by the test.
std::u16string pluginStartDir;
// Plain functions for the host function table; pointers to them cannot capture, so the start
// folder is held in pluginStartDir. Each copies its text into the caller's buffer, ends it with a
// zero and returns 1.
int PluginGetStartDir(char16_t* buffer) {
    pluginStartDir.copy(buffer, pluginStartDir.size());
    buffer[pluginStartDir.size()] = 0;
    return 1;
}
int PluginGetStartExt(char16_t* buffer) {
    const std::u16string ext = u"*.*";
    ext.copy(buffer, ext.size());
    buffer[ext.size()] = 0;
    return 1;
}
// Nothing is grayed out by this host.
int PluginGetWhatToGrayOut() {
    return 0;
}
// Every string setter of the table points here and ignores its argument.
void PluginSetString(const char16_t*) {}

TEST_F(ThumbDlgTest, PluginProfileHasNoOpenNoRecoverAndNoExitQuestion) {
    // The start folder is the sandbox folder with a trailing slash.
    pluginStartDir = folv::FromUtf8(box.Dir().string() + "/");
    folv::HostFunctionTable functions;
    functions.getStartDir = &PluginGetStartDir;
    functions.getStartExt = &PluginGetStartExt;
    functions.getWhatToGrayOut = &PluginGetWhatToGrayOut;
    functions.setDefLayer = &PluginSetString;
    functions.setDefColour = &PluginSetString;
    functions.setSelectedFile = &PluginSetString;
    functions.setWorkingDirPath = &PluginSetString;
    functions.setAcadCommandToExec = &PluginSetString;
    box.MakeFiles(Sandbox::Numbered(3));
    box.WriteIni({{box.FilesFolder(), "*.*"}});
    // The plug-in profile builds the dialog without control 1016 and without menu items 1016 and
    // 40001.
    auto d = Start(folv::DialogProfile::Plugin(functions));
    EXPECT_EQ(d->GetDlgItem(1016), nullptr);
    EXPECT_EQ(d->MenuItem(1016), nullptr);
    EXPECT_EQ(d->MenuItem(40001), nullptr);
    // In their place, the ninth action of submenu 1 carries id 1021 and is disabled.
    EXPECT_EQ(d->SubMenu(1)->actions().at(8)->property("id").toInt(), 1021);
    EXPECT_FALSE(d->SubMenu(1)->actions().at(8)->isEnabled());
    EXPECT_EQ(Text(*d, 1025), u"a01.txt");
    EXPECT_TRUE(Enabled(*d, 1047));
    EXPECT_TRUE(Enabled(*d, 32782));
    EXPECT_TRUE(d->MenuItem(1047)->isEnabled());
    std::vector<int> numbers;
    // The cell menu has entries 2 to 7 only, none grayed.
    for (const CellMenuEntry& e : d->CellMenuEntries()) {
        numbers.push_back(e.number);
        EXPECT_FALSE(e.grayed) << e.number;
    }
    EXPECT_EQ(numbers, (std::vector<int>{2, 3, 4, 5, 6, 7}));
    // Escape ends at once without a question.
    QTest::keyClick(Focus(), Qt::Key_Escape);
    EXPECT_FALSE(d->isVisible());
    EXPECT_TRUE(prompts.Messages().empty());
}

// Fills every pixel with one colour at 24 bits per pixel; the size is widened to std::size_t
// before multiplying.
folv::fixtures::DibImage Striped(int width, int height, std::uint32_t colour) {
    folv::fixtures::DibImage image;
    image.width = width;
    image.height = height;
    image.bitsPerPixel = 24;
    image.pixels.assign(static_cast<std::size_t>(width) * height, colour);
    return image;
}

// Real readers decode a bitmap, a wide bitmap, a drawing with a preview picture and a text file,
// and the screenshot shows what each cell painted.
TEST_F(ThumbDlgTest, RenderedCellsShowTheirPictures) {
    namespace fx = folv::fixtures;
    ASSERT_TRUE(fx::WriteFileBytes(box.Files() / "blue.bmp",
                                   fx::BuildBmpFile(Striped(60, 40, 0xff2040e0))));
    ASSERT_TRUE(fx::WriteFileBytes(box.Files() / "wide.bmp",
                                   fx::BuildBmpFile(Striped(200, 10, 0xff20e040))));
    ASSERT_TRUE(fx::WriteFileBytes(box.Files() / "plan.dwg",
                                   fx::DrawingWithPreview("AC1015", Striped(80, 60, 0xffe0e020))));
    std::ofstream(box.Files() / "text.txt") << "not a picture";
    box.WriteIni({{box.FilesFolder(), "*.*"}});
    // countReads is false, so the dialog keeps its own readers and decodes the files.
    auto d = Start(folv::DialogProfile::Library(u"FOLVTEST"), {}, false);
    const QImage shot = d->grab().toImage();
    // The screenshot is also saved to the test output folder.
    shot.save(QString::fromUtf8(FOLV_TEST_OUTPUT_DIR "/browser_dialog.png"));

    auto centre = [&](int k) {
        CDIBStatic* cell = d->Cell(k);
        return shot.pixelColor(cell->mapTo(d.get(), cell->rect().center()));
    };
    // A point four pixels below the top edge of a cell, at its horizontal middle.
    auto nearTop = [&](int k) {
        CDIBStatic* cell = d->Cell(k);
        return shot.pixelColor(cell->mapTo(d.get(), QPoint(cell->width() / 2, 4)));
    };
    // Listing order: blue.bmp, plan.dwg, text.txt, wide.bmp.
    EXPECT_EQ(Text(*d, 1025), u"blue.bmp");
    EXPECT_EQ(Text(*d, 1028), u"wide.bmp");
    // The colour's top byte does not appear in the painted pixel, which compares equal on red,
    // green and blue only.
    EXPECT_EQ(centre(0), QColor(0x20, 0x40, 0xe0));
    EXPECT_NE(centre(1), QColor(0, 0, 0));
    EXPECT_TRUE(d->Cell(1)->HasPicture());
    // The text file gives no picture and its cell shows the Dark fill.
    EXPECT_FALSE(d->Cell(2)->HasPicture());
    EXPECT_EQ(centre(2).rgb(), d->Cell(2)->palette().color(QPalette::Dark).rgb());
    // The wide picture is centred on black, at least 16 pixels high.
    EXPECT_EQ(d->Cell(3)->Bitmap().GetWidth(), 83);
    EXPECT_GE(d->Cell(3)->Bitmap().GetHeight(), 16);
    EXPECT_EQ(nearTop(3), QColor(0, 0, 0));
    bool green = false;
    // Scans the middle column from top to bottom, since the test does not fix where the strip lies
    // vertically.
    for (int y = 0; y < d->Cell(3)->height(); ++y) {
        const QPoint at = d->Cell(3)->mapTo(d.get(), QPoint(d->Cell(3)->width() / 2, y));
        green = green || shot.pixelColor(at) == QColor(0x20, 0xe0, 0x40);
    }
    EXPECT_TRUE(green);
    EXPECT_TRUE(d->LargePreview()->isVisible());
}

}  // namespace

namespace {

// A run of the dialog with a remembered window state, ended once it has settled.
class RememberedWindowTest : public ThumbDlgTest {
  protected:
    // What the timer records once the dialog has settled: its size, whether it is maximised, and
    // whether cell 0 is fitted to its box.
    struct Seen {
        QSize size;
        bool maximized = false;
        bool fitted = false;
    };

    void SetUp() override {
        ThumbDlgTest::SetUp();
        // Keeps the old value so TearDown can put it back, or remove the variable if it was unset.
        const char* old = std::getenv("XDG_CONFIG_HOME");
        oldConfig_ = old ? std::optional<std::string>(old) : std::nullopt;
        ::setenv("XDG_CONFIG_HOME", (box.Dir() / "config").c_str(), 1);
        box.MakeFiles(Sandbox::Numbered(13));
        box.WriteIni({{box.FilesFolder(), "*.*"}});
    }
    void TearDown() override {
        if (oldConfig_) {
            ::setenv("XDG_CONFIG_HOME", oldConfig_->c_str(), 1);
        } else {
            ::unsetenv("XDG_CONFIG_HOME");
        }
    }

    // Writes the remembered state, runs the dialog modally and lets a timer record what it saw and
    // end it with OnOK.
    Seen Run(const folv::WindowState& remembered) {
        EXPECT_TRUE(folv::WriteWindowState(folv::WindowStateFile(), remembered));
        CThumbDlg d(folv::DialogProfile::Library(u"FOLVTEST"), {}, prompts);
        d.SetCellReaders(&readers);
        Seen seen;
        QTimer watch;
        int ticks = 0;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            // Long enough after showing for a refit to have run, had one been due.
            if (!d.isVisible() || d.RefitPending() || ++ticks < 10)
                return;
            seen.size = d.size();
            seen.maximized = d.isMaximized();
            // Fitted means cell 0's fitted box equals its fit box and the cell is wider than 87
            // pixels.
            seen.fitted = d.Cell(0)->FittedBox() == d.Cell(0)->FitBox() && d.Cell(0)->width() > 87;
            d.OnOK();
        });
        watch.start(50);
        EXPECT_EQ(d.DoModal(), QDialog::Accepted);
        return seen;
    }

  private:
    std::optional<std::string> oldConfig_;
};

// A plain remembered rectangle of 760 by 560 comes back at that size.
TEST_F(RememberedWindowTest, TheRememberedSizeComesBackAndItsFirstScreenIsReadOnce) {
    const Seen seen = Run({QRect(40, 30, 760, 560), false, {}});
    EXPECT_EQ(seen.size, QSize(760, 560));
    EXPECT_TRUE(seen.fitted);
    // Twelve cells and the large preview, once each.
    EXPECT_EQ(readers.reads, 13);

    const std::optional<folv::WindowState> kept = folv::ReadWindowState(folv::WindowStateFile());
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->normal.size(), QSize(760, 560));
    EXPECT_FALSE(kept->maximized);
    // The pages' file holds pages only.
    EXPECT_EQ(box.ReadIni().find("Window"), std::string::npos);
}

// The first run remembers a normal 700 by 500 rectangle plus the size it reached maximised; the
// second run starts from that state.
TEST_F(RememberedWindowTest, AMaximisedWindowComesBackMaximisedAndIsReadOnceAtItsSize) {
    // The first run learns the size maximising gives; it reads the screen twice.
    const Seen first = Run({QRect(40, 30, 700, 500), true, {}});
    EXPECT_TRUE(first.maximized);
    EXPECT_GT(first.size.width(), 700);
    std::optional<folv::WindowState> kept = folv::ReadWindowState(folv::WindowStateFile());
    ASSERT_TRUE(kept);
    EXPECT_TRUE(kept->maximized);
    EXPECT_EQ(kept->normal.size(), QSize(700, 500));
    EXPECT_EQ(kept->maximizedSize, first.size);

    // Only the second run's reads are counted.
    readers.reads = 0;
    const Seen second = Run(*kept);
    EXPECT_TRUE(second.maximized);
    // The second run comes back maximised at the same size as the first and is already fitted.
    EXPECT_EQ(second.size, first.size);
    EXPECT_TRUE(second.fitted);
    // Twelve cells and the large preview, once each.
    EXPECT_EQ(readers.reads, 13);
}

}  // namespace
