// The secondary dialogs the page commands open, filled in as a user would through a scripted
// modal run: the working folder dialog with its folder field, the default layer dialog and
// About.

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

// --- the working folder dialog and its folder field ---

TEST_F(PageCommandsTest, WorkingFolderDialogFiltersAndFolder) {
    // Each case gives the filter passed in, the combo row the dialog should then select, and the
    // pattern GetFilter reports afterwards. Matching ignores case, so "*.Bmp" selects row 7 and
    // reads back as "*.bmp".
    struct Case {
        const char* name;
        std::u16string given;
        int row;
        std::u16string pattern;
    };
    // A filter that matches no row, or an empty one, falls back to row 0 and so reads back as row
    // 0's pattern "*.dwg".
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
        // Each case uses a fresh dialog, so no selection carries over from the case before.
        // SetFolder and SetFilter are called before OnInitDialog, and the combo is read only after
        // it.
        CWorkingFolderDlg dialog(prompts);
        dialog.SetFolder(u"/d/");
        dialog.SetFilter(c.given);
        dialog.OnInitDialog();
        // ASSERT stops the case if the count differs, so the item checks below never index past
        // the end.
        ASSERT_EQ(dialog.FilterBox()->count(), 9);
        EXPECT_EQ(dialog.FilterBox()->itemText(0), QStringLiteral("AutoCAD drawing files (*.DWG)"));
        EXPECT_EQ(dialog.FilterBox()->itemText(4), QStringLiteral("AutoCAD DXF files (*.DXF)"));
        EXPECT_EQ(dialog.FilterBox()->currentIndex(), c.row);
        EXPECT_EQ(dialog.GetFilter(), c.pattern);
        // The folder comes back unchanged, trailing separator included.
        EXPECT_EQ(dialog.GetFolder(), u"/d/");
    }
}

TEST_F(PageCommandsTest, WorkingFolderOkNeedsAFolderAndTheEditTakesNoTyping) {
    CWorkingFolderDlg dialog(prompts);
    // The missing-folder message below takes this name as its caption.
    dialog.SetApplicationName(u"folx2011");
    dialog.OnInitDialog();
    // show() lets the edit take focus, so the key clicks reach it.
    dialog.show();
    EXPECT_TRUE(dialog.FolderEdit()->isReadOnly());
    dialog.FolderEdit()->setFocus();
    QTest::keyClicks(dialog.FolderEdit(), QStringLiteral("typed"));
    // The edit is read-only, so the typed keys leave no text.
    EXPECT_TRUE(dialog.FolderEdit()->text().isEmpty());
    // Accepting with no folder keeps the dialog open and posts exactly one message through
    // prompts.
    dialog.accept();
    EXPECT_TRUE(dialog.isVisible());
    ASSERT_EQ(prompts.Messages().size(), 1u);
    EXPECT_EQ(prompts.Messages()[0].text, u"You need to select some folder!");
    EXPECT_EQ(prompts.Messages()[0].caption, u"folx2011");  // the application's name
    // Ctrl with the full stop opens the chooser; the choice gets its closing separator.
    prompts.QueueFolder(u"/home/ana/\u0427\u0435\u0440\u0442\u0435\u0436\u0438");
    // QueueFolder set the chooser's answer before the key press. The Cyrillic letters come through
    // the text conversion intact.
    QTest::keyClick(dialog.FolderEdit(), Qt::Key_Period, Qt::ControlModifier);
    EXPECT_EQ(FromQ(dialog.FolderEdit()->text()),
              u"/home/ana/\u0427\u0435\u0440\u0442\u0435\u0436\u0438/");
    // Now that a folder is shown, accept closes with Accepted and GetFolder returns the shown
    // text.
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.GetFolder(), u"/home/ana/\u0427\u0435\u0440\u0442\u0435\u0436\u0438/");
}

TEST_F(PageCommandsTest, FolderFieldButtonAndChooser) {
    // The field is tested on its own; SetPrompts gives its chooser the same scripted prompts.
    CFileEditCtrl edit;
    edit.SetPrompts(&prompts);
    edit.resize(300, 24);
    edit.show();
    QToolButton* button = edit.Button();
    EXPECT_EQ(button->toolTip(), QStringLiteral("Browse"));
    EXPECT_EQ(button->text(), QStringLiteral("..."));
    // The right margin equals half the height difference. For example, a 24-high field with a
    // 20-high button puts the button's right edge at width - 3.
    EXPECT_EQ(button->geometry().right(),
              edit.width() - 1 - (edit.height() - button->height()) / 2);
    EXPECT_LE(button->geometry().width(), button->geometry().height());

    // The root keeps its one separator; a cancelled chooser changes nothing.
    prompts.QueueFolder(u"/");
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(edit.text(), QStringLiteral("/"));
    // Queuing std::nullopt makes the chooser return nothing.
    prompts.QueueFolder(std::nullopt);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(edit.text(), QStringLiteral("/"));
    // Pressed on the button, released off it: no chooser.
    const std::size_t asked = prompts.FolderRequests().size();
    QTest::mousePress(button, Qt::LeftButton);
    // The release at (-20, 5) lies left of the button, so the click never completes.
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(-20, 5));
    EXPECT_EQ(prompts.FolderRequests().size(), asked);
    // The chooser starts on the folder shown.
    edit.setText(QStringLiteral("/data/Drawings/"));
    prompts.QueueFolder(std::nullopt);
    // The queued answer is a cancel, so the text stays. The recorded request shows the start
    // folder with its trailing separator dropped.
    edit.Browse();
    EXPECT_EQ(prompts.FolderRequests().back().folder, u"/data/Drawings");
    // Disabling the field disables its button as well.
    edit.setEnabled(false);
    EXPECT_FALSE(button->isEnabled());
}

TEST_F(PageCommandsTest, ChooserStartFolder) {
    // A relative entry's expected start is built from the process's current folder at run time.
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
    // StartFolder is static. It takes the first entry of a ";"-separated list and trims its
    // blanks. It drops a trailing separator, except on the root, and makes relative entries
    // absolute. Text with no entry gives no start.
    for (const Case& c : cases)
        EXPECT_EQ(CFileEditCtrl::StartFolder(c.text), c.start) << c.name;
}

// --- the default layer ---

TEST_F(PageCommandsTest, LayerNamesHoldOnlyLettersDigitsAndUnderscores) {
    struct Case {
        QString typed;
        QString clean;
    };
    // Each character other than a letter, digit or underscore becomes one underscore, so "My
    // layer-1" gives "My_layer_1". Accented letters count as letters, and empty stays empty.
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
    // The same rule applies while typing into the dialog's name edit.
    QTest::keyClicks(dialog.NameEdit(), QStringLiteral("My layer-1"));
    EXPECT_EQ(dialog.NameEdit()->text(), QStringLiteral("My_layer_1"));
}

TEST_F(PageCommandsTest, LayerDialogThroughTheCommand) {
    // Each case writes one page and opens the layer dialog with command 1073. It runs the scripted
    // step on that modal dialog, then checks what the page holds.
    struct Case {
        const char* name;
        std::string layer;
        std::string colour;
        // A null step gives the dialog no script; the first case shows this ends like a cancel.
        ModalScript::Step step;
        std::u16string layerAfter;
        std::u16string colourAfter;
    };
    const std::vector<Case> cases = {
        {"cancel keeps, an empty colour becomes 7", "Walls", "", nullptr, u"Walls", u"7"},
        {"current layer opens checked and disabled", "Current_layer", "3",
         [](QDialog& dialog) {
             // dynamic_cast to a reference throws if the modal dialog is not a layerdlg, which
             // fails the test.
             auto& l = dynamic_cast<layerdlg&>(dialog);
             EXPECT_TRUE(l.CurrentLayerBox()->isChecked());
             EXPECT_FALSE(l.NameEdit()->isEnabled());
             EXPECT_FALSE(l.ColourBox()->isEnabled());
             EXPECT_EQ(l.NameEdit()->text(), QStringLiteral("Current_layer"));
             // Unchecking re-enables the name edit without clearing it.
             l.CurrentLayerBox()->click();  // unchecked: the text stays
             EXPECT_TRUE(l.NameEdit()->isEnabled());
             EXPECT_EQ(l.NameEdit()->text(), QStringLiteral("Current_layer"));
             l.accept();
         },
         u"Current_layer", u"3"},
        {"a colour outside the list shows 7 and is kept", "Walls", "0",
         [](QDialog& dialog) {
             auto& l = dynamic_cast<layerdlg&>(dialog);
             // The list holds 1 to 255, so index 254 is "255" and index 99 is "100". A stored "0"
             // is not listed and shows as 7, yet accepting keeps "0".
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
             // setCurrentIndex does not emit activated, so the test emits it as a user's pick
             // would.
             emit l.ColourBox()->activated(99);
             l.accept();
         },
         u"My_layer_1", u"100"},
        {"accepting an empty name stores it", "Walls", "12",
         [](QDialog& dialog) {
             auto& l = dynamic_cast<layerdlg&>(dialog);
             // An empty name is stored as empty, not refused.
             l.NameEdit()->clear();
             l.accept();
         },
         u"", u"12"},
        {"cancel after changes restores", "Walls", "12",
         [](QDialog& dialog) {
             auto& l = dynamic_cast<layerdlg&>(dialog);
             l.NameEdit()->setText(QStringLiteral("Other"));
             // Cancelling discards both the edited name and the picked colour.
             emit l.ColourBox()->activated(0);
             l.reject();
         },
         u"Walls", u"12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case writes its own pages and starts a fresh d, so no state crosses cases.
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
    // The opener records each URL, so the test can count what the web button opens.
    d->SetUrlOpener([&](const QUrl& url) { opened.push_back(url); });
    modal.steps.push_back([](QDialog& dialog) {
        auto& about = dynamic_cast<aboutdlg&>(dialog);
        EXPECT_EQ(about.windowTitle(), QStringLiteral("About Folvane"));
        QListWidget* lines = about.Lines();
        // ASSERT keeps the loop below from reading past the list.
        ASSERT_EQ(lines->count(), 14);
        for (int i = 0; i < 14; ++i)
            EXPECT_EQ(FromQ(lines->item(i)->text()), folv::AboutLines[static_cast<std::size_t>(i)]);
        EXPECT_EQ(lines->item(1)->text(), QStringLiteral(" "));
        EXPECT_TRUE(lines->item(2)->text().startsWith(QStringLiteral("- ")));
        // With NoSelection, setting a current row still selects nothing.
        EXPECT_EQ(lines->selectionMode(), QAbstractItemView::NoSelection);
        lines->setCurrentRow(3);
        EXPECT_TRUE(lines->selectedItems().isEmpty());
        // The buttons are found by object name: "ctl1071" opens the page and "ctl1" closes the
        // dialog.
        auto* web = about.findChild<QPushButton*>(QStringLiteral("ctl1071"));
        ASSERT_NE(web, nullptr);
        // Two clicks give two opens, and neither closes the dialog.
        web->click();
        web->click();
        EXPECT_EQ(about.result(), 0);  // still open
        about.findChild<QPushButton*>(QStringLiteral("ctl1"))->click();
    });
    // Command 1058 opens About, and the scripted step runs once inside it.
    d->OnCommand(1058);
    EXPECT_EQ(modal.runs, 1);
    ASSERT_EQ(opened.size(), 2u);
    // The first URL recorded is the product page.
    EXPECT_EQ(opened[0].toString(), ToQ(folv::ProductPage));
}

}  // namespace
