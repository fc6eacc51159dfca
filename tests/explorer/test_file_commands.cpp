// Copy, rename and delete of the current file through the dialog, under the offscreen
// platform with scripted prompts; deleted files go to a trash in a temporary folder.

#include <gtest/gtest.h>

#include <QTest>
#include <filesystem>
#include <fstream>
#include <map>

#include "explorer/dialog_profile.h"
#include "explorer/dib_static.h"
#include "explorer/qt_text.h"
#include "explorer/thumb_dlg.h"
#include "model/strings/string_table.h"
#include "platform/file_ops.h"
#include "platform/text.h"
#include "tests/explorer/explorer_test_support.h"
#include "tests/platform/trash_home.h"

namespace {

namespace fs = std::filesystem;
using folv::FromQ;
using folv::FromUtf8;
using folv::PromptAnswer;
using folv::PromptIcon;
using folv::testing::CountingReaders;
using folv::testing::Sandbox;

std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every entry of a folder by byte name, with its contents.
std::map<std::string, std::string> Contents(const fs::path& dir) {
    std::map<std::string, std::string> out;
    // With the error code, a missing folder such as an untouched trash gives an empty map instead
    // of an exception.
    std::error_code ignored;
    // Keys are the native byte names in a sorted map, so an expected map matches whatever order
    // the folder is listed in. Names that are not valid UTF-8 keep their bytes.
    for (const auto& e : fs::directory_iterator(dir, ignored))
        out[e.path().filename().native()] = e.is_directory() ? "<folder>" : Read(e.path());
    return out;
}

// Each test gets its own Sandbox, a ScriptedPrompts that answers file choices and questions from
// queues and records every request, and CountingReaders that record the paths previews are read
// from.
class FileCommandsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // App() runs before any widget is made. Removing the trash's data folder means every trash
        // check sees only the files this test deleted.
        folv::testing::App();
        fs::remove_all(folv::testing::TrashHome() / "data");
    }
    // The rename hook is global, and tests set lambdas that capture their locals by reference, so
    // it is cleared before those locals are gone.
    void TearDown() override { folv::SetBeforeRenameHook(nullptr); }

    std::unique_ptr<CThumbDlg> Start(const std::string& filter = "*.*") {
        // Writes one page over the sandbox's files folder with the given filter, so the dialog
        // opens on that folder's listing.
        box.WriteIni({{box.FilesFolder(), filter}});
        auto d = std::make_unique<CThumbDlg>(folv::DialogProfile::Library(u"FOLVTEST"),
                                             std::u16string(), prompts);
        // The readers are handed over before OnInitDialog, so every preview read from the first
        // listing on is recorded in readers.paths.
        d->SetCellReaders(&readers);
        d->OnInitDialog();
        d->show();
        return d;
    }
    std::u16string InFiles(const std::string& name) const {
        // Plain concatenation relies on FilesFolder ending in a separator. The result is the
        // UTF-16 full path that the prompts and the dialog are compared against.
        return FromUtf8(box.FilesFolder() + name);
    }
    static std::u16string Text(CThumbDlg& d, int id) { return FromQ(d.ControlText(id)); }
    // at() makes a missing message throw, which gtest reports as a failure, instead of reading
    // past the end.
    const folv::MessageRequest& Message(std::size_t i) const { return prompts.Messages().at(i); }

    Sandbox box;
    // Queued answers are used in order, and records of file requests and messages keep growing
    // until ClearRecords.
    folv::ScriptedPrompts prompts;
    CountingReaders readers;
};

// A bare target name gets ".DWG" only under the filter "*.DWG", exactly so written.
struct DwgRuleCase {
    // label names the instance, filter is the page's filter, and made is the name the copy must
    // end up with on disk.
    const char* label;
    const char* filter;
    const char* made;
};

class DwgRuleTest : public FileCommandsTest, public ::testing::WithParamInterface<DwgRuleCase> {};

TEST_P(DwgRuleTest, ABareNameGetsTheDrawingExtensionOnlyUnderTheUpperCaseFilter) {
    box.MakeFiles({"PLAN1.DWG"});
    auto d = Start(GetParam().filter);
    ASSERT_EQ(Text(*d, 1015), u"PLAN1.DWG");
    // The target carries no extension, so any extension on the new file comes from the dialog.
    prompts.QueueFile(InFiles("copy1"));
    d->CopyCurrentFile();
    ASSERT_EQ(prompts.FileRequests().size(), 1u);
    const folv::FileRequest& asked = prompts.FileRequests()[0];
    // The save request starts in the files folder and offers the current file's name as it is on
    // disk.
    EXPECT_EQ(asked.caption, u"Copy file");
    EXPECT_EQ(asked.name, u"PLAN1.DWG");
    EXPECT_EQ(asked.folder, FromUtf8(box.FilesFolder()));
    EXPECT_TRUE(asked.save);
    // A target that does not exist yet draws no question and no warning.
    EXPECT_TRUE(prompts.Messages().empty());
    // MakeFiles without a size writes ten 'x' bytes, and the copy must hold the same bytes.
    std::map<std::string, std::string> expected = {{"PLAN1.DWG", std::string(10, 'x')},
                                                   {GetParam().made, std::string(10, 'x')}};
    EXPECT_EQ(Contents(box.Files()), expected);
}

// Only the exact filter "*.DWG" gives copy1.DWG. A lower-case "*.dwg" and "*.*" both leave the
// bare name. The last argument names each instance after its label.
INSTANTIATE_TEST_SUITE_P(Filters, DwgRuleTest,
                         ::testing::Values(DwgRuleCase{"upper_dwg", "*.DWG", "copy1.DWG"},
                                           DwgRuleCase{"lower_dwg", "*.dwg", "copy1"},
                                           DwgRuleCase{"all_files", "*.*", "copy1"}),
                         [](const auto& row) { return std::string(row.param.label); });

TEST_F(FileCommandsTest, CopyAsksBeforeOverwritingAndRelistsOnlyAfterSuccess) {
    // Sizes of three and seven bytes show afterwards whose bytes ended up in b.txt.
    box.MakeFiles({"a.txt"}, 3);
    box.MakeFiles({"b.txt"}, 7);
    auto d = Start();
    // No: nothing changes.
    prompts.QueueFile(InFiles("B.TXT"));
    // "B.TXT" differs from the existing b.txt only in case, yet it still draws the overwrite
    // question. Answering No leaves b.txt at its seven bytes.
    prompts.QueueAnswer(PromptAnswer::No);
    d->CopyCurrentFile();
    ASSERT_EQ(prompts.Messages().size(), 1u);
    EXPECT_EQ(Message(0).text, u"File already exists!Are you sure you want to overwrite it?");
    EXPECT_EQ(Message(0).caption, u"Confirm overwriting");
    EXPECT_EQ(Message(0).icon, PromptIcon::Question);
    EXPECT_EQ(Message(0).buttons, folv::PromptButtons::YesNo);
    EXPECT_EQ(Message(0).defaultButton, 1);
    EXPECT_EQ(Read(box.Files() / "b.txt").size(), 7u);
    // Yes: the existing file (found whatever its case) is overwritten.
    d->SelectCell(1);
    prompts.QueueFile(InFiles("B.TXT"));
    prompts.QueueAnswer(PromptAnswer::Yes);
    d->CopyCurrentFile();
    // Three bytes means a.txt's contents replaced b.txt under b.txt's own name, and no separate
    // B.TXT was made.
    EXPECT_EQ(Read(box.Files() / "b.txt").size(), 3u);
    EXPECT_FALSE(fs::exists(box.Files() / "B.TXT"));
    EXPECT_EQ(Text(*d, 1015), u"A.TXT");
}

TEST_F(FileCommandsTest, CopyOntoItselfEndsInTheWarningWithTheFileIntact) {
    box.MakeFiles({"plan.dwg"}, 100);
    auto d = Start();
    prompts.QueueFile(InFiles("plan.dwg"));
    prompts.QueueAnswer(PromptAnswer::Yes);
    // Yes to the overwrite question leads into copying the file onto itself. That fails with a
    // warning under the session's caption, and the 100 bytes survive.
    d->CopyCurrentFile();
    ASSERT_EQ(prompts.Messages().size(), 2u);
    EXPECT_EQ(Message(0).caption, u"Confirm overwriting");
    EXPECT_EQ(Message(1).text, u"The file could not be copied.");
    EXPECT_EQ(Message(1).icon, PromptIcon::Warning);
    EXPECT_EQ(Message(1).caption, d->Session().messageCaption);
    EXPECT_EQ(Contents(box.Files()),
              (std::map<std::string, std::string>{{"plan.dwg", std::string(100, 'x')}}));
}

TEST_F(FileCommandsTest, RenameOntoAnExistingFileTrashesItOnlyWhenTheUserSaysYes) {
    // One byte and two bytes show which file survives under the name b.txt.
    box.MakeFiles({"a.txt"}, 1);
    box.MakeFiles({"b.txt"}, 2);
    auto d = Start();
    prompts.QueueFile(InFiles("b.txt"));
    prompts.QueueAnswer(PromptAnswer::No);
    // Rename asks for its target through its own "Rename file" request. Its overwrite question
    // uses the session caption, not "Confirm overwriting" as copy does.
    d->RenameCurrentFile();
    ASSERT_EQ(prompts.FileRequests().size(), 1u);
    EXPECT_EQ(prompts.FileRequests()[0].caption, u"Rename file");
    ASSERT_EQ(prompts.Messages().size(), 1u);
    EXPECT_EQ(Message(0).text, u"File already exists!Are you sure you want to overwrite it?");
    EXPECT_EQ(Message(0).caption, d->Session().messageCaption);
    EXPECT_EQ(Message(0).defaultButton, 1);
    EXPECT_EQ(Contents(box.Files()).size(), 2u);

    prompts.QueueFile(InFiles("b.txt"));
    prompts.QueueAnswer(PromptAnswer::Yes);
    // Yes: the old b.txt ends in the trash with its two bytes, and a.txt takes its name.
    d->RenameCurrentFile();
    EXPECT_EQ(prompts.Messages().size(), 2u);
    EXPECT_EQ(Contents(box.Files()), (std::map<std::string, std::string>{{"b.txt", "x"}}));
    EXPECT_EQ(Read(folv::testing::TrashFiles() / "b.txt"), "xx");
    // The renamed file becomes the current one.
    EXPECT_EQ(Text(*d, 1015), u"B.TXT");
    EXPECT_EQ(Text(*d, 1026), u"");
}

// The source goes while the overwrite question stands open: the old file is not trashed.
TEST_F(FileCommandsTest, RenameOverAFileWhoseSourceWentDuringTheQuestionTrashesNothing) {
    box.MakeFiles({"a.txt"}, 1);
    box.MakeFiles({"b.txt"}, 2);
    auto d = Start();
    const fs::path source = box.Files() / "a.txt";
    // The hook receives the target and runs just before the rename. Here it deletes the source
    // after the user has already answered Yes.
    folv::SetBeforeRenameHook([&source](std::u16string_view) { fs::remove(source); });
    prompts.QueueFile(InFiles("b.txt"));
    prompts.QueueAnswer(PromptAnswer::Yes);
    d->RenameCurrentFile();
    ASSERT_EQ(prompts.Messages().size(), 2u);
    EXPECT_EQ(Message(1).text, u"The file could not be renamed.");
    // The rename fails, and the old b.txt is still in the folder with its two bytes rather than in
    // the trash.
    EXPECT_EQ(Contents(box.Files()), (std::map<std::string, std::string>{{"b.txt", "xx"}}));
    EXPECT_FALSE(fs::exists(folv::testing::TrashFiles() / "b.txt"));
}

// The target appears between the existence check and the rename: it is never replaced.
TEST_F(FileCommandsTest, RenameNeverOverwritesATargetMadeMeanwhile) {
    box.MakeFiles({"a.txt"}, 1);
    auto d = Start();
    // The hook creates the target after the dialog found it absent. So no overwrite question is
    // asked, and the only message is the failure.
    folv::SetBeforeRenameHook([](std::u16string_view target) {
        std::ofstream(folv::ToFsPath(target), std::ios::binary) << "late";
    });
    prompts.QueueFile(InFiles("new.txt"));
    d->RenameCurrentFile();
    ASSERT_EQ(prompts.Messages().size(), 1u);
    EXPECT_EQ(Message(0).text, u"The file could not be renamed.");
    // The late file keeps "late" and a.txt stays, so the rename replaced nothing.
    EXPECT_EQ(Contents(box.Files()),
              (std::map<std::string, std::string>{{"a.txt", "x"}, {"new.txt", "late"}}));
}

TEST_F(FileCommandsTest, RenameIntoAnotherFolderTakesTheFileOffTheListing) {
    box.MakeFiles({"a.txt", "b.txt"});
    // The folder sits beside the files folder, outside the listing.
    fs::create_directory(box.Dir() / "elsewhere");
    auto d = Start();
    // A full path into another folder moves the file there and takes it off the listing.
    prompts.QueueFile(FromUtf8((box.Dir() / "elsewhere" / "moved.txt").string()));
    d->RenameCurrentFile();
    EXPECT_TRUE(prompts.Messages().empty());
    EXPECT_TRUE(fs::exists(box.Dir() / "elsewhere" / "moved.txt"));
    // b.txt moves up to the first cell, and the listing starts again from index 0.
    EXPECT_EQ(Text(*d, 1025), u"b.txt");
    EXPECT_EQ(Text(*d, 1026), u"");
    EXPECT_EQ(d->FirstIndex(), 0);
    // The same name is no rename: nothing moves, nothing is trashed.
    prompts.QueueFile(InFiles("b.txt"));
    d->RenameCurrentFile();
    ASSERT_EQ(prompts.Messages().size(), 1u);
    EXPECT_EQ(Message(0).text, u"The file could not be renamed.");
    EXPECT_TRUE(fs::exists(box.Files() / "b.txt"));
    // A folder in the way is never trashed to make room.
    prompts.ClearRecords();
    // The target is the existing folder. The rename fails, and the folder keeps moved.txt inside
    // it.
    prompts.QueueFile(FromUtf8((box.Dir() / "elsewhere").string()));
    d->RenameCurrentFile();
    ASSERT_EQ(prompts.Messages().size(), 1u);
    EXPECT_EQ(Message(0).text, u"The file could not be renamed.");
    EXPECT_TRUE(fs::exists(box.Dir() / "elsewhere" / "moved.txt"));
    // A change of case alone is a rename.
    prompts.QueueFile(InFiles("B.txt"));
    d->RenameCurrentFile();
    EXPECT_EQ(Contents(box.Files()),
              (std::map<std::string, std::string>{{"B.txt", std::string(10, 'x')}}));
}

TEST_F(FileCommandsTest, DeletingTheOnlyFileClearsTheGridAndLeavesNothingCurrent) {
    box.MakeFiles({"a01.txt"});
    auto d = Start();
    // No keeps the file. The question gives the name in upper case, followed by a space before the
    // question mark.
    prompts.QueueAnswer(PromptAnswer::No);
    d->DeleteCurrentFile();
    ASSERT_EQ(prompts.Messages().size(), 1u);
    EXPECT_EQ(Message(0).text, u"Are you sure you want to delete A01.TXT ?");
    EXPECT_EQ(Message(0).caption, u"Confirm deletion");
    EXPECT_EQ(Message(0).icon, PromptIcon::Question);
    EXPECT_EQ(Message(0).defaultButton, 1);
    EXPECT_TRUE(fs::exists(box.Files() / "a01.txt"));

    prompts.QueueAnswer(PromptAnswer::Yes);
    // Yes moves the ten bytes to the trash under the file's own name.
    d->DeleteCurrentFile();
    EXPECT_EQ(prompts.Messages().size(), 2u);
    EXPECT_FALSE(fs::exists(box.Files() / "a01.txt"));
    EXPECT_EQ(Read(folv::testing::TrashFiles() / "a01.txt"), std::string(10, 'x'));
    // With the folder now empty, the checks expect blank texts, a hidden first cell and a disabled
    // control.
    EXPECT_EQ(Text(*d, 1015), u"");
    EXPECT_EQ(Text(*d, 1025), u"");
    EXPECT_FALSE(d->Cell(0)->isVisibleTo(d->Client()));
    EXPECT_FALSE(d->GetDlgItem(1044)->isEnabled());
    // With no current file, none of the three commands asks for a file or shows a message, so both
    // counts stay where they were.
    d->CopyCurrentFile();
    d->RenameCurrentFile();
    d->DeleteCurrentFile();
    EXPECT_TRUE(prompts.FileRequests().empty());
    EXPECT_EQ(prompts.Messages().size(), 2u);
}

TEST_F(FileCommandsTest, FailedDeletionsWarnAndKeepTheListing) {
    box.MakeFiles({"a.txt", "b.txt"});
    auto d = Start();
    // Gone since the listing.
    fs::remove(box.Files() / "a.txt");
    prompts.QueueAnswer(PromptAnswer::Yes);
    d->DeleteCurrentFile();
    ASSERT_EQ(prompts.Messages().size(), 2u);
    EXPECT_EQ(Message(1).text, u"The file could not be deleted.");
    // A failed deletion leaves the listing as it was.
    EXPECT_EQ(Text(*d, 1025), u"a.txt");
    // The trash refuses: GIO's text in the "Error" box, then the warning; the file stays.
    fs::create_directories(folv::testing::TrashInfo().parent_path());
    std::ofstream(folv::testing::TrashInfo()) << "not a folder";
    // Cell 2 is b.txt. The three messages are the question, the "Error" box and the warning, and
    // b.txt stays.
    d->SelectCell(2);
    prompts.ClearRecords();
    prompts.QueueAnswer(PromptAnswer::Yes);
    d->DeleteCurrentFile();
    ASSERT_EQ(prompts.Messages().size(), 3u);
    EXPECT_EQ(Message(1).caption, u"Error");
    EXPECT_EQ(Message(1).icon, PromptIcon::Information);
    EXPECT_FALSE(Message(1).text.empty());
    EXPECT_EQ(Message(2).text, u"The file could not be deleted.");
    EXPECT_TRUE(fs::exists(box.Files() / "b.txt"));
    // The same refusal while renaming onto b.txt: the "Error" box, then string 125.
    d->SelectCell(1);
    // a.txt is made again, and ShowFirstScreen lists it before the rename onto b.txt.
    std::ofstream(box.Files() / "a.txt") << "a";
    d->ShowFirstScreen();
    prompts.ClearRecords();
    prompts.QueueFile(InFiles("b.txt"));
    prompts.QueueAnswer(PromptAnswer::Yes);
    d->RenameCurrentFile();
    // The question, the "Error" box, then the Ok-only message. Both files remain, because b.txt
    // could not be trashed.
    ASSERT_EQ(prompts.Messages().size(), 3u);
    EXPECT_EQ(Message(1).caption, u"Error");
    EXPECT_EQ(Message(2).text, u"File can NOT be deleted!");
    EXPECT_EQ(Message(2).icon, PromptIcon::Question);
    EXPECT_EQ(Message(2).buttons, folv::PromptButtons::Ok);
    EXPECT_EQ(Contents(box.Files()).size(), 2u);
}

TEST_F(FileCommandsTest, AFileNamedNoneIsNoCurrentFile) {
    box.MakeFiles({"NONE"});
    auto d = Start();
    ASSERT_EQ(Text(*d, 1015), u"NONE");
    // The file is listed and shown, yet none of the three commands asks anything or shows
    // anything.
    d->CopyCurrentFile();
    d->RenameCurrentFile();
    d->DeleteCurrentFile();
    EXPECT_TRUE(prompts.FileRequests().empty());
    EXPECT_TRUE(prompts.Messages().empty());
    EXPECT_TRUE(fs::exists(box.Files() / "NONE"));
}

// Two files whose names differ only in case show the same upper-case name; the commands act
// on the one that was selected.
TEST_F(FileCommandsTest, TheSelectedOfTwoCaseTwinsIsTheOneDeleted) {
    // The two rounds select the first cell and then the second, so each twin is the one deleted
    // once.
    for (int first : {1, 2}) {
        // The two names give two files only on a case-sensitive file system. Each round writes
        // both again, bringing back the twin deleted in the round before.
        std::ofstream(box.Files() / "PLAN.DWG") << "upper";
        std::ofstream(box.Files() / "plan.dwg") << "lower";
        auto d = Start();
        d->SelectCell(first);
        // Cell k shows listing entry k-1, so this reads the exact byte name of the selected twin.
        const std::string chosen = folv::ToUtf8(d->Files().FileAt(first - 1)->name.View());
        prompts.QueueAnswer(PromptAnswer::Yes);
        d->DeleteCurrentFile();
        EXPECT_FALSE(fs::exists(box.Files() / chosen)) << first;
        // One file left means only the selected twin went.
        EXPECT_EQ(Contents(box.Files()).size(), 1u);
        // Emptying the trash keeps this round's deleted twin from meeting the next round's there.
        fs::remove_all(folv::testing::TrashHome() / "data");
    }
}

// Each command acts on the very file the details panel was filled from. When that file has
// gone, the command fails with its own message and every other file, its case twin too,
// stays byte for byte as it was; nothing reaches the trash.
struct ExactFileCase {
    // name labels the instance and is what PrintTo prints. files is written byte for byte before
    // the dialog starts.
    const char* name;
    std::map<std::string, std::string> files;
    std::string shown;   // the file whose cell is selected
    bool goneBefore;     // removed behind the dialog's back before the command
    char command;        // 'c'opy, 'r'ename, 'd'elete
    std::string target;  // for copy and rename
    std::map<std::string, std::string> after;  // the folder afterwards
    int warning;                               // the message the command ends in; 0 for none
};
// gtest finds PrintTo by argument-dependent lookup, so a failing case is printed by its name
// instead of as a raw dump of the struct.
void PrintTo(const ExactFileCase& c, std::ostream* out) {
    *out << c.name;
}

class ExactFileTest : public FileCommandsTest,
                      public ::testing::WithParamInterface<ExactFileCase> {};

TEST_P(ExactFileTest, ActsOnTheShownFileOrFailsLeavingEveryFileAsItWas) {
    const ExactFileCase& c = GetParam();
    for (const auto& [name, bytes] : c.files)
        std::ofstream(box.Files() / name, std::ios::binary) << bytes;
    auto d = Start();
    int cell = 0;
    // The cell is found by exact byte name, so of two twins it is the one named shown that gets
    // selected. Cell numbers start at 1.
    for (std::int64_t i = 0; i < d->Files().size(); ++i) {
        if (folv::ToUtf8(d->Files().FileAt(i)->name.View()) == c.shown)
            cell = static_cast<int>(i) + 1;
    }
    // If the shown name is not listed, the test stops here.
    ASSERT_GT(cell, 0);
    d->SelectCell(cell);
    // The large preview shows the cell's own file, never its twin.
    EXPECT_EQ(d->LargePreview()->Path(), InFiles(c.shown));
    ASSERT_EQ(d->CurrentFilePath(), InFiles(c.shown));
    // The file is removed after selection, so the dialog still holds the path of a file that no
    // longer exists.
    if (c.goneBefore)
        fs::remove(box.Files() / c.shown);
    // Only the messages of the command itself are checked below.
    prompts.ClearRecords();
    if (!c.target.empty())
        prompts.QueueFile(InFiles(c.target));
    // Two Yes answers cover the questions a command may ask, such as the overwrite question when
    // renaming onto an existing file.
    prompts.QueueAnswer(PromptAnswer::Yes);
    prompts.QueueAnswer(PromptAnswer::Yes);
    switch (c.command) {
        case 'c':
            d->CopyCurrentFile();
            break;
        case 'r':
            d->RenameCurrentFile();
            break;
        default:
            d->DeleteCurrentFile();
            break;
    }
    EXPECT_EQ(Contents(box.Files()), c.after);
    if (c.warning != 0) {
        ASSERT_FALSE(prompts.Messages().empty());
        // The last message is the string with the case's number, and a failed command must leave
        // the trash empty.
        EXPECT_EQ(prompts.Messages().back().text, folv::LoadString(c.warning));
        EXPECT_EQ(Contents(folv::testing::TrashFiles()).size(), 0u);
    } else {
        // A successful command may ask questions but never ends in a warning.
        for (const auto& m : prompts.Messages())
            EXPECT_NE(m.icon, PromptIcon::Warning) << folv::ToUtf8(m.text);
    }
}

// The twins hold different contents, so each expected map shows which one survived or was copied.
const std::map<std::string, std::string> kPair = {{"PLAN.DWG", "upper"}, {"plan.dwg", "lower"}};

// Example: CopyGoneLeavesTheTwin selects plan.dwg, deletes it, then copies. The copy ends in
// string 110, no copy.dwg appears, and PLAN.DWG keeps "upper". RenameGoneOntoTheTwinTrashesNothing
// renames a vanished plan.dwg onto PLAN.DWG. Even with Yes queued, the twin stays in the folder
// and string 108 ends the command.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExactFileTest,
    ::testing::Values(
        ExactFileCase{"CopyLowerOfAPair",
                      kPair,
                      "plan.dwg",
                      false,
                      'c',
                      "copy.dwg",
                      {{"PLAN.DWG", "upper"}, {"plan.dwg", "lower"}, {"copy.dwg", "lower"}},
                      0},
        ExactFileCase{"CopyUpperOfAPair",
                      kPair,
                      "PLAN.DWG",
                      false,
                      'c',
                      "copy.dwg",
                      {{"PLAN.DWG", "upper"}, {"plan.dwg", "lower"}, {"copy.dwg", "upper"}},
                      0},
        ExactFileCase{"RenameLowerOfAPair",
                      kPair,
                      "plan.dwg",
                      false,
                      'r',
                      "new.dwg",
                      {{"PLAN.DWG", "upper"}, {"new.dwg", "lower"}},
                      0},
        ExactFileCase{"CopyGoneLeavesTheTwin",
                      kPair,
                      "plan.dwg",
                      true,
                      'c',
                      "copy.dwg",
                      {{"PLAN.DWG", "upper"}},
                      110},
        ExactFileCase{"CopyGoneUpperLeavesTheTwin",
                      kPair,
                      "PLAN.DWG",
                      true,
                      'c',
                      "copy.dwg",
                      {{"plan.dwg", "lower"}},
                      110},
        ExactFileCase{"RenameGoneLeavesTheTwin",
                      kPair,
                      "plan.dwg",
                      true,
                      'r',
                      "new.dwg",
                      {{"PLAN.DWG", "upper"}},
                      108},
        ExactFileCase{"DeleteGoneLeavesTheTwin",
                      kPair,
                      "plan.dwg",
                      true,
                      'd',
                      "",
                      {{"PLAN.DWG", "upper"}},
                      109},
        ExactFileCase{"DeleteGoneUpperLeavesTheTwin",
                      kPair,
                      "PLAN.DWG",
                      true,
                      'd',
                      "",
                      {{"plan.dwg", "lower"}},
                      109},
        ExactFileCase{"RenameGoneOntoAnExistingFileTrashesNothing",
                      {{"a.txt", "aaa"}, {"b.txt", "bbbb"}},
                      "a.txt",
                      true,
                      'r',
                      "b.txt",
                      {{"b.txt", "bbbb"}},
                      108},
        ExactFileCase{"RenameGoneOntoTheTwinTrashesNothing",
                      kPair,
                      "plan.dwg",
                      true,
                      'r',
                      "PLAN.DWG",
                      {{"PLAN.DWG", "upper"}},
                      108}),
    [](const auto& row) { return std::string(row.param.name); });

// Paths far over 259 bytes are listed, and copy, rename and delete act on them.
TEST_F(FileCommandsTest, LongPathsAreListedAndTheCommandsActOnThem) {
    // Two 200-byte components take the folder far past 259 bytes. The assert adds the eight bytes
    // of "plan.dwg" and requires more than 400.
    const fs::path deep = box.Files() / std::string(200, 'd') / std::string(200, 'e');
    fs::create_directories(deep);
    std::ofstream(deep / "plan.dwg", std::ios::binary) << "plan";
    const std::string folder = deep.string() + "/";
    ASSERT_GT(folder.size() + 8, 400u);
    // Start writes the sandbox's files folder, so the page is written here to point at the deep
    // folder instead.
    box.WriteIni({{folder, "*.*"}});
    auto d = std::make_unique<CThumbDlg>(folv::DialogProfile::Library(u"FOLVTEST"),
                                         std::u16string(), prompts);
    d->SetCellReaders(&readers);
    d->OnInitDialog();
    d->show();
    // The very first listing already reaches the deep file and its preview path.
    ASSERT_EQ(Text(*d, 1015), u"PLAN.DWG");
    EXPECT_EQ(d->LargePreview()->Path(), FromUtf8(folder + "plan.dwg"));

    prompts.QueueFile(FromUtf8(folder + "copy.dwg"));
    d->CopyCurrentFile();
    // After the copy, cell 1 holds the new copy.dwg, which is renamed next.
    d->SelectCell(1);
    ASSERT_EQ(Text(*d, 1015), u"COPY.DWG");
    prompts.QueueFile(FromUtf8(folder + "renamed.dwg"));
    d->RenameCurrentFile();
    // The copy was renamed, so the deep folder holds the original and renamed.dwg, both containing
    // "plan".
    EXPECT_EQ(Contents(deep),
              (std::map<std::string, std::string>{{"plan.dwg", "plan"}, {"renamed.dwg", "plan"}}));
    // Each deletion shifts the listing up, so selecting cell 1 twice reaches both files. The loop
    // variable only counts.
    for (int cell = 1; cell <= 2; ++cell) {
        d->SelectCell(1);
        prompts.QueueAnswer(PromptAnswer::Yes);
        d->DeleteCurrentFile();
    }
    EXPECT_TRUE(Contents(deep).empty());
    for (const auto& m : prompts.Messages())
        EXPECT_NE(m.icon, PromptIcon::Warning) << folv::ToUtf8(m.text);
}

TEST_F(FileCommandsTest, CellMenuEntriesRunTheFileCommands) {
    box.MakeFiles({"a.txt", "b.txt"});
    auto d = Start();
    // The tracker stands in for the menu and returns the entry chosen. Here 3 deletes, as the
    // question for B.TXT shows.
    d->SetMenuTracker([](const std::vector<CellMenuEntry>&, QPoint) { return 3; });
    prompts.QueueAnswer(PromptAnswer::No);
    // Cell(1) is the second cell, b.txt. The right click makes its file the one acted on, and the
    // queued No keeps it.
    QTest::mouseClick(d->Cell(1), Qt::RightButton);
    ASSERT_EQ(prompts.Messages().size(), 1u);
    EXPECT_EQ(Message(0).text, u"Are you sure you want to delete B.TXT ?");
    // Entry 2 copies, and its save request offers a.txt, the file under Cell(0).
    d->SetMenuTracker([](const std::vector<CellMenuEntry>&, QPoint) { return 2; });
    QTest::mouseClick(d->Cell(0), Qt::RightButton);
    ASSERT_EQ(prompts.FileRequests().size(), 1u);
    EXPECT_EQ(prompts.FileRequests()[0].name, u"a.txt");
    // Entry 4 renames, as the caption of the second request shows.
    d->SetMenuTracker([](const std::vector<CellMenuEntry>&, QPoint) { return 4; });
    QTest::mouseClick(d->Cell(0), Qt::RightButton);
    ASSERT_EQ(prompts.FileRequests().size(), 2u);
    EXPECT_EQ(prompts.FileRequests()[1].caption, u"Rename file");
}

// Names the original platform never had: each is listed, read for its preview, named in the
// details panel with its size, copied, renamed and trashed as itself, with a look-alike
// beside it left alone.
struct OddName {
    // label names the instance. lookAlike is a second file, written with "other", that must
    // outlast every command.
    const char* label;
    std::string name;
    std::string lookAlike;
};

class OddNameTest : public FileCommandsTest, public ::testing::WithParamInterface<OddName> {};

TEST_P(OddNameTest, IsListedPreviewedDetailedCopiedRenamedAndTrashed) {
    const OddName& c = GetParam();
    // "mine!" and "other" tell the odd file and its look-alike apart by their contents.
    std::ofstream(box.Files() / c.name, std::ios::binary) << "mine!";
    std::ofstream(box.Files() / c.lookAlike, std::ios::binary) << "other";
    auto d = Start();
    int cell = 0;
    // k covers controls 1025 and 1026. The cell is the one whose text equals the odd name passed
    // through LowerAZ.
    for (int k = 1; k <= 2; ++k) {
        if (folv::ToUtf8(Text(*d, 1024 + k)) == folv::ToUtf8(folv::LowerAZ(FromUtf8(c.name))))
            cell = k;
    }
    ASSERT_NE(cell, 0);
    d->SelectCell(cell);
    // The expected text is UpperAZ of the name, and "mine!" accounts for the five bytes.
    EXPECT_EQ(Text(*d, 1015), folv::UpperAZ(FromUtf8(c.name)));
    EXPECT_EQ(Text(*d, 1018), u"5 bytes");
    bool read = false;
    // At least one preview read must have gone to the odd file's own path.
    for (const std::u16string& path : readers.paths)
        read = read || folv::ToFsPath(path) == box.Files() / c.name;
    EXPECT_TRUE(read);

    // The copy and rename targets append "-copy" and "-moved" to the odd name, so they keep its
    // odd bytes.
    prompts.QueueFile(InFiles(c.name + "-copy"));
    d->CopyCurrentFile();
    EXPECT_EQ(Read(box.Files() / (c.name + "-copy")), "mine!");
    d->SelectCell(cell);
    prompts.QueueFile(InFiles(c.name + "-moved"));
    d->RenameCurrentFile();
    EXPECT_EQ(Read(box.Files() / (c.name + "-moved")), "mine!");
    EXPECT_FALSE(fs::exists(box.Files() / c.name));
    // Deletes every file except the look-alike. After each deletion k is set to 0, so the scan
    // restarts at cell 1 of the shifted listing. It stops once one file is left.
    for (int k = 1; k <= 3; ++k) {
        d->SelectCell(k);
        if (folv::ToUtf8(Text(*d, 1015)) != folv::ToUtf8(folv::UpperAZ(FromUtf8(c.lookAlike)))) {
            prompts.QueueAnswer(PromptAnswer::Yes);
            d->DeleteCurrentFile();
            k = 0;
        }
        if (Contents(box.Files()).size() == 1)
            break;
    }
    // Two messages in the whole test means copy and rename asked nothing and each of the two
    // deletions asked once.
    EXPECT_TRUE(prompts.Messages().size() == 2) << prompts.Messages().size();
    EXPECT_EQ(Contents(box.Files()), (std::map<std::string, std::string>{{c.lookAlike, "other"}}));
    // Both the renamed file and the copy reach the trash under their own odd names.
    EXPECT_EQ(Read(folv::testing::TrashFiles() / (c.name + "-moved")), "mine!");
    EXPECT_EQ(Read(folv::testing::TrashFiles() / (c.name + "-copy")), "mine!");
}

// Labels name the instances, because some of the names hold bytes that a test name cannot.
INSTANTIATE_TEST_SUITE_P(Names, OddNameTest,
                         ::testing::Values(OddName{"invalid_utf8", "pl\xFFon.dwg", "pl\xFEon.dwg"},
                                           OddName{"star", "a*b.dwg", "axb.dwg"},
                                           OddName{"question", "a?b.dwg", "acb.dwg"},
                                           OddName{"backslash", "x\\b.dwg", "b.dwg"},
                                           OddName{"trailing_dot", "plan.", "plan"},
                                           OddName{"leading_dashes", "--plan.dwg", "plan.dwg"},
                                           OddName{"spaces", " plan .dwg", "plan.dwg"}),
                         [](const auto& row) { return std::string(row.param.label); });

}  // namespace
