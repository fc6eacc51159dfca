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

namespace {

using folv::FromQ;
using folv::ToQ;
using folv::testing::CountingReaders;
using folv::testing::Sandbox;

// Runs each secondary dialog through the next scripted step instead of a modal loop; a
// dialog without a step is cancelled.
class ModalScript {
  public:
    using Step = std::function<void(QDialog&)>;
    ModalScript() {
        folv::SetModalRunner([this](QDialog& dialog) {
            ++runs;
            if (steps.empty()) {
                dialog.reject();
            } else {
                Step step = std::move(steps.front());
                steps.pop_front();
                step(dialog);
            }
            return dialog.result();
        });
    }
    ~ModalScript() { folv::SetModalRunner({}); }
    ModalScript(const ModalScript&) = delete;
    ModalScript& operator=(const ModalScript&) = delete;

    std::deque<Step> steps;
    int runs = 0;
};

struct PageSpec {
    std::string name;
    std::string folder;
    std::string filter;
    std::string layer = "Current_layer";
    std::string colour;
};

class PageCommandsTest : public ::testing::Test {
  protected:
    void SetUp() override { folv::testing::App(); }

    void WritePages(const std::vector<PageSpec>& pages, int current = 0) {
        std::string text;
        for (std::size_t i = 0; i < pages.size(); ++i) {
            const PageSpec& p = pages[i];
            text += "[Folvane=" + p.name + "]\r\nApplication=\r\nWorkingDir=" + p.folder +
                    "\r\nExtension=" + p.filter +
                    "\r\nStatus=" + (static_cast<int>(i) == current ? "1" : "0") +
                    "\r\nLayer=" + p.layer + "\r\nColour=" + p.colour + "\r\n";
        }
        std::ofstream(box.Ini(), std::ios::binary) << text;
    }
    std::vector<PageSpec> Named(const std::vector<std::string>& names) const {
        std::vector<PageSpec> pages;
        for (const std::string& name : names)
            pages.push_back({name, box.FilesFolder(), "*.*", "Current_layer", ""});
        return pages;
    }

    std::unique_ptr<CThumbDlg> Start() {
        auto dialog = std::make_unique<CThumbDlg>(folv::DialogProfile::Library(u"FOLVTEST"),
                                                  std::u16string(), prompts);
        dialog->SetCellReaders(&readers);
        dialog->OnInitDialog();
        dialog->show();
        QApplication::setActiveWindow(dialog.get());
        EXPECT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
        return dialog;
    }

    static std::vector<std::u16string> ListNames(CThumbDlg& d) {
        std::vector<std::u16string> names;
        for (int i = 0; i < d.PageList()->topLevelItemCount(); ++i)
            names.push_back(FromQ(d.PageList()->topLevelItem(i)->text(0)));
        return names;
    }
    static std::vector<std::u16string> RecordNames(CThumbDlg& d) {
        std::vector<std::u16string> names;
        for (const auto& page : d.Session().pages)
            names.push_back(page->Name);
        return names;
    }
    static std::u16string Text(CThumbDlg& d, int id) { return FromQ(d.ControlText(id)); }
    static QLineEdit* LabelEditor(CThumbDlg& d) {
        for (auto* edit : d.PageList()->findChildren<QLineEdit*>()) {
            if (edit->isVisible())
                return edit;
        }
        return nullptr;
    }
    // Types into the open label editor and ends the edit with Enter.
    static void TypeName(CThumbDlg& d, const QString& text) {
        QLineEdit* editor = LabelEditor(d);
        ASSERT_NE(editor, nullptr);
        editor->selectAll();
        editor->del();
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
        QCoreApplication::processEvents();  // the editor is closed through a queued call
    }
    // A working folder dialog step: browse to `folder` through the scripted chooser, pick
    // the filter row, press OK.
    ModalScript::Step ChooseFolder(std::string folder, int row) {
        return [this, folder, row](QDialog& dialog) {
            auto& d = dynamic_cast<CWorkingFolderDlg&>(dialog);
            prompts.QueueFolder(folv::FromUtf8(folder));
            d.FolderEdit()->Browse();
            d.FilterBox()->setCurrentIndex(row);
            emit d.FilterBox()->activated(row);
            d.accept();
        };
    }

    Sandbox box;
    folv::ScriptedPrompts prompts;
    CountingReaders readers;
    ModalScript modal;
};

// --- the next page name ---

TEST_F(PageCommandsTest, NextPageNameTakesTheHighestNumberAfterPage) {
    struct Case {
        const char* name;
        std::vector<std::string> pages;
        std::u16string expected;
    };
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
        WritePages(Named(c.pages));
        auto d = Start();
        EXPECT_EQ(d->NextPageName(), c.expected);
    }
}

// --- adding ---

TEST_F(PageCommandsTest, AddingToAnEmptyListSelectsNothingAndAsksForAPage) {
    std::ofstream(box.Ini(), std::ios::binary) << "";
    auto d = Start();
    d->OnCommand(32784);
    EXPECT_EQ(ListNames(*d), std::vector<std::u16string>{u"Page1"});
    EXPECT_EQ(RecordNames(*d), std::vector<std::u16string>{u"Page1"});
    EXPECT_EQ(d->PageList()->SelectedRow(), -1);
    EXPECT_EQ(LabelEditor(*d), nullptr);
    EXPECT_EQ(modal.runs, 0);
    ASSERT_EQ(prompts.Messages().size(), 1u);
    EXPECT_EQ(prompts.Messages()[0].text, u"Select page first!");
    EXPECT_EQ(prompts.Messages()[0].icon, folv::PromptIcon::Warning);
    const folv::InIData& page = *d->Session().pages[0];
    EXPECT_EQ(page.Status, u"0");
    EXPECT_EQ(page.Layer, u"Current_layer");
}

TEST_F(PageCommandsTest, AddingSelectsTheNewPageEditsItsNameAndDefinesItsFolder) {
    WritePages(Named({"Page1", "Page2"}));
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
    TypeName(*d, QStringLiteral("Plans"));
    EXPECT_EQ(d->Session().pages[2]->Name, u"Plans");
    EXPECT_EQ(ListNames(*d)[2], u"Plans");

    modal.steps.push_back(ChooseFolder((box.Dir() / "dwg").string(), 0));
    d->DefineDirectory();
    const std::u16string folder = folv::FromUtf8((box.Dir() / "dwg").string() + "/");
    EXPECT_EQ(d->Session().workingDir, folder);
    EXPECT_EQ(d->Session().filter, u"*.dwg");
    EXPECT_EQ(Text(*d, 1023), folder + u"*.dwg");
    EXPECT_EQ(Text(*d, 1025), u"plan.dwg");
    EXPECT_TRUE(Text(*d, 1026).empty());
    const folv::InIData& page = *d->Session().pages[2];
    EXPECT_EQ(page.WorkingDir, folder);
    EXPECT_EQ(page.Extension, u"*.dwg");
    EXPECT_EQ(page.Status, u"0");
}

// "Default layer" belongs to the page the user sees, however it became that page.
TEST_F(PageCommandsTest, DefaultLayerGoesToThePageOnView) {
    struct Case {
        const char* name;
        std::function<void(CThumbDlg&)> steps;
        int page;  // whose layer the command sets
    };
    const std::string dwg = (box.Dir() / "dwg").string();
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
    std::filesystem::create_directories(box.Dir() / "dwg");
    std::ofstream(box.Dir() / "dwg" / "plan.dwg") << "x";
    box.MakeFiles({"a.txt"});
    for (const Case& c : cases) {
        WritePages({{"Home", box.FilesFolder(), "*.*", "HOME_LAYER", "1"},
                    {"Second", box.FilesFolder(), "*.*", "SECOND", "2"}});
        auto d = Start();
        c.steps(*d);
        if (LabelEditor(*d) != nullptr)
            TypeName(*d, QStringLiteral("New"));
        modal.steps.push_back([](QDialog& dialog) {
            auto& l = dynamic_cast<layerdlg&>(dialog);
            l.NameEdit()->setText(QStringLiteral("CHOSEN"));
            l.accept();
        });
        d->EditDefaultLayer();
        const auto& pages = d->Session().pages;
        for (std::size_t i = 0; i < pages.size(); ++i) {
            const std::u16string before = i == 0   ? u"HOME_LAYER"
                                          : i == 1 ? u"SECOND"
                                                   : u"Current_layer";
            EXPECT_EQ(pages[i]->Layer, static_cast<int>(i) == c.page ? u"CHOSEN" : before)
                << c.name << ", page " << i;
        }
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
    const std::vector<Case> cases = {
        {"last selects the new last", {"A", "B", "C"}, 2, {u"A", u"B"}, 1},
        {"first selects the next", {"A", "B", "C"}, 0, {u"B", u"C"}, 0},
        {"middle selects the next", {"A", "B", "C"}, 1, {u"A", u"C"}, 1},
        {"only page empties the grid", {"A"}, 0, {}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<PageSpec> pages = Named(c.pages);
        pages.back().folder.clear();  // the last page shows an empty grid
        box.MakeFiles({"a.txt"});
        WritePages(pages, c.deleted);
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
    prompts.QueueAnswer(folv::PromptAnswer::No);
    d->OnCommand(32786);
    EXPECT_EQ(ListNames(*d), (std::vector<std::u16string>{u"A", u"B"}));
    d->PageList()->clearSelection();
    prompts.ClearRecords();
    d->OnCommand(32786);
    EXPECT_TRUE(prompts.Messages().empty());
    EXPECT_EQ(RecordNames(*d).size(), 2u);
}

// --- moving ---

TEST_F(PageCommandsTest, MovingAtTheEndsDoesNothingElseItFollowsThePage) {
    box.MakeFiles({"a.txt"});
    std::vector<PageSpec> pages = Named({"A", "B", "C"});
    pages[1].folder.clear();
    WritePages(pages, 0);
    auto d = Start();
    d->OnCommand(32775);  // first page up
    EXPECT_EQ(ListNames(*d), (std::vector<std::u16string>{u"A", u"B", u"C"}));
    d->PageList()->SelectRow(2);
    d->OnCommand(32776);  // last page down
    EXPECT_EQ(ListNames(*d), (std::vector<std::u16string>{u"A", u"B", u"C"}));

    d->PageList()->SelectRow(1);
    EXPECT_TRUE(Text(*d, 1025).empty());
    d->OnCommand(32775);
    EXPECT_EQ(ListNames(*d), (std::vector<std::u16string>{u"B", u"A", u"C"}));
    EXPECT_EQ(RecordNames(*d), (std::vector<std::u16string>{u"B", u"A", u"C"}));
    EXPECT_EQ(d->PageList()->SelectedRow(), 0);
    EXPECT_EQ(d->Session().currentPage, 0);
    d->PageList()->SelectRow(1);
    EXPECT_EQ(Text(*d, 1025), u"a.txt");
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
        EXPECT_EQ(d->Session().pages[0]->Status, u"0");
    }
}

// A line break would end the name in the settings file: such a name is refused when typed.
TEST_F(PageCommandsTest, ANameWithALineBreakIsRefused) {
    WritePages(Named({"Home", "Plans"}));
    auto d = Start();
    for (const QString& typed : {QStringLiteral("Two\nlines"), QStringLiteral("Two\rlines")}) {
        prompts.ClearRecords();
        d->RenamePage();
        QLineEdit* editor = LabelEditor(*d);
        ASSERT_NE(editor, nullptr);
        editor->setText(typed);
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
        const std::string home = box.Dir().string() + "/";
        WritePages({{"Home", home, "*.*", "Current_layer", ""}});
        box.MakeFiles({"notes.txt", "more.txt"});
        auto d = std::make_unique<CThumbDlg>(folv::DialogProfile::Library(u"FOLVTEST"),
                                             std::u16string(), prompts);
        d->SetCellReaders(&readers);
        d->SetStartPath(folv::FromUtf8((box.Files() / "notes.txt").string()));
        d->OnInitDialog();
        d->show();
        QApplication::setActiveWindow(d.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(d.get()));
        ASSERT_EQ(ListNames(*d), (std::vector<std::u16string>{u"Home", u"files"}));
        EXPECT_EQ(d->PageList()->SelectedRow(), 1);
        EXPECT_TRUE(d->PageList()->topLevelItem(1)->font(0).italic());
        // A file the browser cannot show opens its folder, all files, none selected.
        EXPECT_EQ(Text(*d, 1023), folv::FromUtf8(box.FilesFolder() + "*.*"));

        c.act(*d);
        const int row = d->PageList()->SelectedRow();
        d->DestroyWindow();
        const std::string ini = box.ReadIni();
        EXPECT_EQ(ini.find("WorkingDir=" + box.FilesFolder() + "\r\n") != std::string::npos, c.kept)
            << ini;
        if (!c.kept) {
            // The user's own current page is still the current one.
            EXPECT_NE(ini.find("[Folvane=Home]\r\nApplication=\r\nWorkingDir=" + home +
                               "\r\nExtension=*.*\r\nStatus=1\r\n"),
                      std::string::npos)
                << ini << row;
        }
        EXPECT_EQ(ini.find("Status=1"), ini.rfind("Status=1"));
        EXPECT_NE(ini.find("Status=1"), std::string::npos) << ini;
    }
}

// --- the working folder dialog and its folder field ---

TEST_F(PageCommandsTest, WorkingFolderDialogFiltersAndFolder) {
    struct Case {
        const char* name;
        std::u16string given;
        int row;
        std::u16string pattern;
    };
    const std::vector<Case> cases = {
        {"upper case finds its row", u"*.DWG", 0, u"*.dwg"},
        {"backups", u"*.bak", 3, u"*.bak"},
        {"exchange files read back", u"*.DXF", 4, u"*.dxf"},
        {"pictures after them", u"*.jpg", 5, u"*.jpg"},
        {"bitmaps", u"*.Bmp", 7, u"*.bmp"},
        {"all files", u"*.*", 8, u"*.*"},
        {"no match is row 0", u"*.txt", 0, u"*.dwg"},
        {"empty is row 0", u"", 0, u"*.dwg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CWorkingFolderDlg dialog(prompts);
        dialog.SetFolder(u"/d/");
        dialog.SetFilter(c.given);
        dialog.OnInitDialog();
        ASSERT_EQ(dialog.FilterBox()->count(), 9);
        EXPECT_EQ(dialog.FilterBox()->itemText(0), QStringLiteral("AutoCAD drawing files (*.DWG)"));
        EXPECT_EQ(dialog.FilterBox()->itemText(4), QStringLiteral("AutoCAD DXF files (*.DXF)"));
        EXPECT_EQ(dialog.FilterBox()->currentIndex(), c.row);
        EXPECT_EQ(dialog.GetFilter(), c.pattern);
        EXPECT_EQ(dialog.GetFolder(), u"/d/");
    }
}

TEST_F(PageCommandsTest, WorkingFolderOkNeedsAFolderAndTheEditTakesNoTyping) {
    CWorkingFolderDlg dialog(prompts);
    dialog.SetApplicationName(u"folx2011");
    dialog.OnInitDialog();
    dialog.show();
    EXPECT_TRUE(dialog.FolderEdit()->isReadOnly());
    dialog.FolderEdit()->setFocus();
    QTest::keyClicks(dialog.FolderEdit(), QStringLiteral("typed"));
    EXPECT_TRUE(dialog.FolderEdit()->text().isEmpty());
    dialog.accept();
    EXPECT_TRUE(dialog.isVisible());
    ASSERT_EQ(prompts.Messages().size(), 1u);
    EXPECT_EQ(prompts.Messages()[0].text, u"You need to select some folder!");
    EXPECT_EQ(prompts.Messages()[0].caption, u"folx2011");  // the application's name
    // Ctrl with the full stop opens the chooser; the choice gets its closing separator.
    prompts.QueueFolder(u"/home/ana/\u0427\u0435\u0440\u0442\u0435\u0436\u0438");
    QTest::keyClick(dialog.FolderEdit(), Qt::Key_Period, Qt::ControlModifier);
    EXPECT_EQ(FromQ(dialog.FolderEdit()->text()),
              u"/home/ana/\u0427\u0435\u0440\u0442\u0435\u0436\u0438/");
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.GetFolder(), u"/home/ana/\u0427\u0435\u0440\u0442\u0435\u0436\u0438/");
}

TEST_F(PageCommandsTest, FolderFieldButtonAndChooser) {
    CFileEditCtrl edit;
    edit.SetPrompts(&prompts);
    edit.resize(300, 24);
    edit.show();
    QToolButton* button = edit.Button();
    EXPECT_EQ(button->toolTip(), QStringLiteral("Browse"));
    EXPECT_EQ(button->text(), QStringLiteral("..."));
    EXPECT_EQ(button->geometry().right(),
              edit.width() - 1 - (edit.height() - button->height()) / 2);
    EXPECT_LE(button->geometry().width(), button->geometry().height());

    // The root keeps its one separator; a cancelled chooser changes nothing.
    prompts.QueueFolder(u"/");
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(edit.text(), QStringLiteral("/"));
    prompts.QueueFolder(std::nullopt);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(edit.text(), QStringLiteral("/"));
    // Pressed on the button, released off it: no chooser.
    const std::size_t asked = prompts.FolderRequests().size();
    QTest::mousePress(button, Qt::LeftButton);
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(-20, 5));
    EXPECT_EQ(prompts.FolderRequests().size(), asked);
    // The chooser starts on the folder shown.
    edit.setText(QStringLiteral("/data/Drawings/"));
    prompts.QueueFolder(std::nullopt);
    edit.Browse();
    EXPECT_EQ(prompts.FolderRequests().back().folder, u"/data/Drawings");
    edit.setEnabled(false);
    EXPECT_FALSE(button->isEnabled());
}

TEST_F(PageCommandsTest, ChooserStartFolder) {
    const std::u16string here = folv::FromUtf8(std::filesystem::current_path().string());
    struct Case {
        const char* name;
        std::u16string text;
        std::optional<std::u16string> start;
    };
    const std::vector<Case> cases = {
        {"empty", u"", std::nullopt},
        {"only separators", u" ; ;\t", std::nullopt},
        {"trailing separator dropped", u"/data/Drawings/", u"/data/Drawings"},
        {"root kept", u"/", u"/"},
        {"first of a list, blanks cut", u"; /a/b ;/c", u"/a/b"},
        {"relative to the current folder", u"sub/", here + u"/sub"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CFileEditCtrl::StartFolder(c.text), c.start) << c.name;
}

TEST_F(PageCommandsTest, DefineDirectoryCancelledChangesNothingAndNeedsASelection) {
    box.MakeFiles({"a.txt"});
    WritePages(Named({"A"}));
    auto d = Start();
    d->OnCommand(10001);  // no step: cancelled
    EXPECT_EQ(modal.runs, 1);
    EXPECT_EQ(Text(*d, 1025), u"a.txt");
    EXPECT_EQ(d->Session().pages[0]->WorkingDir, folv::FromUtf8(box.FilesFolder()));
    d->PageList()->clearSelection();
    d->OnCommand(10001);
    EXPECT_EQ(modal.runs, 1);
    ASSERT_EQ(prompts.Messages().size(), 1u);
    EXPECT_EQ(prompts.Messages()[0].text, u"Select page first!");
}

// A page whose folder was deleted since shows an empty grid and no message.
TEST_F(PageCommandsTest, AFolderDeletedSinceShowsAnEmptyGrid) {
    std::vector<PageSpec> pages = Named({"A", "Gone", "NoFilter"});
    pages[1].folder = (box.Dir() / "gone").string() + "/";
    pages[2].filter.clear();
    box.MakeFiles({"a.txt"});
    WritePages(pages);
    auto d = Start();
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
    prompts.QueueFile(std::nullopt);
    d->OnCommand(1021);
    EXPECT_EQ(Text(*d, 1022), u"not defined");
    ASSERT_EQ(prompts.FileRequests().size(), 1u);
    EXPECT_EQ(prompts.FileRequests()[0].filters.substr(0, 15), u"All files (*);;");
    EXPECT_NE(prompts.FileRequests()[0].filters.find(u"AutoCAD Executable (*.exe)"),
              std::u16string::npos);
    prompts.QueueFile(u"/usr/bin/viewer");
    d->OnCommand(1021);
    EXPECT_EQ(Text(*d, 1022), u"/usr/bin/viewer");
    EXPECT_EQ(d->Session().application, u"/usr/bin/viewer");
    EXPECT_EQ(d->Session().pages[0]->Application, u"/usr/bin/viewer");
    // The next choice starts on it; a cancelled one keeps it.
    prompts.QueueFile(std::nullopt);
    d->OnCommand(1021);
    EXPECT_EQ(prompts.FileRequests()[2].name, u"/usr/bin/viewer");
    EXPECT_EQ(d->Session().pages[0]->Application, u"/usr/bin/viewer");
}

// --- the page menu and button 1040 ---

TEST_F(PageCommandsTest, PageMenuItemsAndDispatch) {
    WritePages(Named({"A", "B"}));
    auto d = Start();
    std::vector<std::vector<int>> shown;
    std::deque<int> choices{6, 0, 3};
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
    EXPECT_EQ(shown[0], (std::vector<int>{1, 2, 3, 4, 6, 7, 5, 9, 10, 8}));
    EXPECT_EQ(shown[1], (std::vector<int>{1}));
    const std::vector<CellMenuEntry> entries = d->PageMenuEntries();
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
    QContextMenuEvent listMenu(QContextMenuEvent::Mouse, QPoint(10, 5),
                               viewport->mapToGlobal(QPoint(10, 5)));
    QApplication::sendEvent(viewport, &listMenu);
    EXPECT_EQ(menus, 1);

    QWidget* openWith = d->GetDlgItem(1022);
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
    for (auto* label : d->Client()->findChildren<QLabel*>()) {
        if (label->text() == QStringLiteral("User Pages:"))
            caption = label;
    }
    ASSERT_NE(caption, nullptr);
    QTest::mouseClick(caption, Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_EQ(QApplication::focusWidget(), caption);
    QTest::keyClick(caption, Qt::Key_Return);
    EXPECT_EQ(d->result(), QDialog::Accepted);
}

// --- the default layer ---

TEST_F(PageCommandsTest, LayerNamesHoldOnlyLettersDigitsAndUnderscores) {
    struct Case {
        QString typed;
        QString clean;
    };
    const std::vector<Case> cases = {
        {QStringLiteral("My layer-1"), QStringLiteral("My_layer_1")},
        {QStringLiteral("Walls"), QStringLiteral("Walls")},
        {QString::fromUtf8("Šťěny.2"), QString::fromUtf8("Šťěny_2")},
        {QStringLiteral(""), QStringLiteral("")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(layerdlg::SanitizeLayerName(c.typed), c.clean) << c.typed.toStdString();

    layerdlg dialog;
    dialog.SetLayerName(u"");
    dialog.SetLayerColour(u"7");
    dialog.OnInitDialog();
    QTest::keyClicks(dialog.NameEdit(), QStringLiteral("My layer-1"));
    EXPECT_EQ(dialog.NameEdit()->text(), QStringLiteral("My_layer_1"));
}

TEST_F(PageCommandsTest, LayerDialogThroughTheCommand) {
    struct Case {
        const char* name;
        std::string layer;
        std::string colour;
        ModalScript::Step step;
        std::u16string layerAfter;
        std::u16string colourAfter;
    };
    const std::vector<Case> cases = {
        {"cancel keeps, an empty colour becomes 7", "Walls", "", nullptr, u"Walls", u"7"},
        {"current layer opens checked and disabled", "Current_layer", "3",
         [](QDialog& dialog) {
             auto& l = dynamic_cast<layerdlg&>(dialog);
             EXPECT_TRUE(l.CurrentLayerBox()->isChecked());
             EXPECT_FALSE(l.NameEdit()->isEnabled());
             EXPECT_FALSE(l.ColourBox()->isEnabled());
             EXPECT_EQ(l.NameEdit()->text(), QStringLiteral("Current_layer"));
             l.CurrentLayerBox()->click();  // unchecked: the text stays
             EXPECT_TRUE(l.NameEdit()->isEnabled());
             EXPECT_EQ(l.NameEdit()->text(), QStringLiteral("Current_layer"));
             l.accept();
         },
         u"Current_layer", u"3"},
        {"a colour outside the list shows 7 and is kept", "Walls", "0",
         [](QDialog& dialog) {
             auto& l = dynamic_cast<layerdlg&>(dialog);
             EXPECT_EQ(l.ColourBox()->count(), 255);
             EXPECT_EQ(l.ColourBox()->itemText(254), QStringLiteral("255"));
             EXPECT_EQ(l.ColourBox()->currentText(), QStringLiteral("7"));
             l.accept();
         },
         u"Walls", u"0"},
        {"typed name and picked colour", "Walls", "12",
         [](QDialog& dialog) {
             auto& l = dynamic_cast<layerdlg&>(dialog);
             EXPECT_EQ(l.ColourBox()->currentText(), QStringLiteral("12"));
             l.NameEdit()->setText(QStringLiteral("My layer-1"));
             l.ColourBox()->setCurrentIndex(99);
             emit l.ColourBox()->activated(99);
             l.accept();
         },
         u"My_layer_1", u"100"},
        {"accepting an empty name stores it", "Walls", "12",
         [](QDialog& dialog) {
             auto& l = dynamic_cast<layerdlg&>(dialog);
             l.NameEdit()->clear();
             l.accept();
         },
         u"", u"12"},
        {"cancel after changes restores", "Walls", "12",
         [](QDialog& dialog) {
             auto& l = dynamic_cast<layerdlg&>(dialog);
             l.NameEdit()->setText(QStringLiteral("Other"));
             emit l.ColourBox()->activated(0);
             l.reject();
         },
         u"Walls", u"12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WritePages({{"A", box.FilesFolder(), "*.*", c.layer, c.colour}});
        auto d = Start();
        if (c.step)
            modal.steps.push_back(c.step);
        d->OnCommand(1073);
        EXPECT_EQ(d->Session().pages[0]->Layer, c.layerAfter);
        EXPECT_EQ(d->Session().pages[0]->Colour, c.colourAfter);
    }
}

// --- about ---

TEST_F(PageCommandsTest, AboutListsItsFourteenLinesAndOpensThePageEachTime) {
    WritePages(Named({"A"}));
    auto d = Start();
    std::vector<QUrl> opened;
    d->SetUrlOpener([&](const QUrl& url) { opened.push_back(url); });
    modal.steps.push_back([](QDialog& dialog) {
        auto& about = dynamic_cast<aboutdlg&>(dialog);
        EXPECT_EQ(about.windowTitle(), QStringLiteral("About Folvane"));
        QListWidget* lines = about.Lines();
        ASSERT_EQ(lines->count(), 14);
        for (int i = 0; i < 14; ++i)
            EXPECT_EQ(FromQ(lines->item(i)->text()), folv::AboutLines[static_cast<std::size_t>(i)]);
        EXPECT_EQ(lines->item(1)->text(), QStringLiteral(" "));
        EXPECT_TRUE(lines->item(2)->text().startsWith(QStringLiteral("- ")));
        EXPECT_EQ(lines->selectionMode(), QAbstractItemView::NoSelection);
        lines->setCurrentRow(3);
        EXPECT_TRUE(lines->selectedItems().isEmpty());
        auto* web = about.findChild<QPushButton*>(QStringLiteral("ctl1071"));
        ASSERT_NE(web, nullptr);
        web->click();
        web->click();
        EXPECT_EQ(about.result(), 0);  // still open
        about.findChild<QPushButton*>(QStringLiteral("ctl1"))->click();
    });
    d->OnCommand(1058);
    EXPECT_EQ(modal.runs, 1);
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0].toString(), ToQ(folv::ProductPage));
}

// --- a series of commands and the file it leaves ---

TEST_F(PageCommandsTest, SeriesOfCommandsWritesTheExpectedFile) {
    box.MakeFiles({"a.txt"});
    const std::string other =
        (box.Dir() / "\xD0\xA7\xD0\xB5\xD1\x80\xD1\x82\xD0\xB5\xD0\xB6\xD0\xB8").string();
    std::filesystem::create_directories(other);
    std::ofstream(other + "/plan.dwg") << "x";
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
        d->OnCommand(1073);
        EXPECT_EQ(Text(*d, 1025), u"plan.dwg");
        d->DestroyWindow();
    }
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
    EXPECT_EQ(again->Session().workingDir, folv::FromUtf8(other + "/"));
    EXPECT_EQ(Text(*again, 1025), u"plan.dwg");
}

// 500 pages: every command still does its work on the right page.
TEST_F(PageCommandsTest, FiveHundredPages) {
    std::vector<std::string> names;
    for (int i = 0; i < 500; ++i)
        names.push_back("Page" + std::to_string(i));
    WritePages(Named(names), 499);
    auto d = Start();
    EXPECT_EQ(d->PageList()->SelectedRow(), 499);
    d->OnCommand(32776);  // last: nothing
    d->OnCommand(32775);
    EXPECT_EQ(ListNames(*d)[498], u"Page499");
    EXPECT_EQ(d->NextPageName(), u"Page500");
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
    auto hover = [&](QPoint at) {
        QCursor::setPos(viewport->mapToGlobal(at));
        QTest::mouseMove(viewport, at);
    };

    hover(second);
    ASSERT_TRUE(list.Tip().Shown());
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
    QObject::connect(&list, &QWidget::customContextMenuRequested, [&] { ++menus; });
    hover(first);
    hover(second);
    ASSERT_TRUE(list.Tip().Shown());
    QTest::mouseClick(&list.Tip(), Qt::RightButton, {}, QPoint(4, 4));
    EXPECT_EQ(menus, 1);

    // The pointer leaving the name hides the tip, whether or not the list hears of it.
    hover(first);
    hover(second);
    ASSERT_TRUE(list.Tip().Shown());
    QCursor::setPos(viewport->mapToGlobal(first));
    list.Tip().Check();
    EXPECT_FALSE(list.Tip().Shown());
    hover(first);
    hover(second);
    ASSERT_TRUE(list.Tip().Shown());
    QCursor::setPos(viewport->mapToGlobal(QPoint(first.x(), 150)));
    QApplication::sendEvent(&list, &left);
    EXPECT_FALSE(list.Tip().Shown());
}

}  // namespace
