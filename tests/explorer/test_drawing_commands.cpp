// Open, Insert, XRef and Recover under the offscreen platform, against the recording fixture
// hosts: the order of the host calls as a hosted run ends, what each call receives and whether
// the dialog was still open, ended or being destroyed then; every check and its message; the
// host's start values, good and bad; Open outside a host; the plug-in build's own bridge.

#include <gtest/gtest.h>

#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "explorer/dialog_profile.h"
#include "explorer/dib_static.h"
#include "explorer/drawing_commands.h"
#include "explorer/list_ctrl_ex.h"
#include "explorer/qt_text.h"
#include "explorer/thumb_dlg.h"
#include "platform/text.h"
#include "tests/explorer/explorer_test_support.h"
#include "tests/model/fixture_host/fixture_host.h"

namespace {

using folv::FromQ;
using folv::FromUtf8;
using folv::PromptIcon;
using folv::testing::CountingReaders;
using folv::testing::FixtureHost;
using folv::testing::Sandbox;

namespace fs = std::filesystem;

// One host call as the test saw it: the dialog "open", "ended" (its OK handling has run, the
// window is still on screen), "hidden" (gone from the screen) or "destroyed" (its window is
// being torn down).
struct Seen {
    // The call's name as the host logged it, such as "SetDefLayer" or "AcadInsert".
    std::string name;
    std::u16string arg;
    std::string stage;
    // The defaulted equality compares name, argument and stage, so EXPECT_EQ on two vectors of
    // Seen fails on any one of the three, on a missing or extra call, and on calls in a different
    // order.
    bool operator==(const Seen&) const = default;
};

// gtest prints a mismatching Seen with this operator, e.g. "SetDefColour(3) open", converting the
// UTF-16 argument to UTF-8 so it can be read in the failure text.
std::ostream& operator<<(std::ostream& out, const Seen& s) {
    return out << s.name << "(" << folv::ToUtf8(s.arg) << ") " << s.stage;
}

// The context that Observe receives from the host. CallsSince pairs stages[i] with the host's i-th
// logged call, so the two lists must grow together from the moment Host() resets the host and
// installs the observer.
struct Watch {
    // Cleared when the dialog goes, so a later run's calls never see a dead one.
    QPointer<CThumbDlg> dialog;
    // One entry for each call the host reports, in call order.
    std::vector<std::string> stages;
};

// Called by the fixture host on each of its calls; the call's name is not used, only the dialog's
// state at that moment is recorded. Destroyed is tested first and visibility second: a dialog
// being torn down or hidden may also carry an Accepted result, and it must not be reported as
// "ended". With no dialog, or one already gone (the QPointer is then null), the stage is "none".
void Observe(const char*, void* context) {
    auto* watch = static_cast<Watch*>(context);
    const CThumbDlg* d = watch->dialog.data();
    std::string stage = "none";
    if (d != nullptr)
        stage = d->Destroyed()                     ? "destroyed"
                : !d->isVisible()                  ? "hidden"
                : d->result() == QDialog::Accepted ? "ended"
                                                   : "open";
    watch->stages.push_back(stage);
}

// A settings file of one page with a program, a layer and a colour.
void WritePage(const fs::path& ini, const std::string& folder, const std::string& filter,
               const std::string& application = {}) {
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before any dialog reads it. Binary mode keeps the "\r\n" endings byte for byte, which the
    // page check after a hosted run searches for.
    std::ofstream(ini, std::ios::binary)
        << "[Folvane=Plans]\r\nApplication=" << application << "\r\nWorkingDir=" << folder
        << "\r\nExtension=" << filter << "\r\nStatus=1\r\nLayer=WALLS\r\nColour=3\r\n";
}

class DrawingCommandsTest : public ::testing::Test {
  protected:
    void SetUp() override { folv::testing::App(); }
    // Hosts from FixtureHost::Get are returned by reference and are not destroyed with the
    // fixture; their observer points at this fixture's Watch, so it is removed here so that no
    // later call reaches a dead object.
    void TearDown() override {
        for (auto* host : used_)
            host->SetObserver(nullptr, nullptr);
    }

    // OnInitDialog is run by hand before show(). The window must be active for the key clicks some
    // tests send. watch.dialog is set only at the end, so host calls made during initialisation
    // are recorded with the stage "none".
    std::unique_ptr<CThumbDlg> Start(folv::DialogProfile profile, std::u16string hostName = {}) {
        auto d = std::make_unique<CThumbDlg>(std::move(profile), std::move(hostName), prompts);
        d->SetCellReaders(&readers);
        d->OnInitDialog();
        d->show();
        QApplication::setActiveWindow(d.get());
        EXPECT_TRUE(QTest::qWaitForWindowActive(d.get()));
        watch.dialog = d.get();
        return d;
    }

    // A hosted run over the sandbox's files: a.bak, a.dwg and b.dwg, with the settings in the
    // host's start folder.
    FixtureHost& Host(std::u16string_view name, int mask = 0) {
        FixtureHost& host = FixtureHost::Get(name);
        host.Reset();
        host.SetStartDir(Folder(), 1);
        host.SetStartExt(u"*.*", 1);
        host.SetMask(mask);
        host.SetObserver(&Observe, &watch);
        used_.push_back(&host);
        return host;
    }
    // The files and the settings page exist before Start, because the dialog reads them while it
    // initialises. The page goes in the files folder, which is the start folder the host reports.
    std::unique_ptr<CThumbDlg> StartHosted(std::u16string_view hostName) {
        box.MakeFiles({"a.bak", "a.dwg", "b.dwg"});
        WritePage(box.Files() / "FOLVANE.INI", box.FilesFolder(), "*.*");
        return Start(folv::DialogProfile::Library(u"FOLVTEST"), std::u16string(hostName));
    }

    std::u16string Folder() const { return FromUtf8(box.FilesFolder()); }
    static std::u16string Text(CThumbDlg& d, int id) { return FromQ(d.ControlText(id)); }
    // Control 1015 holds the selected file's name, e.g. "A.DWG" after selecting a.dwg; tests
    // overwrite it to feed the commands a name no cell has.
    static void SetName(CThumbDlg& d, const QString& name) {
        qobject_cast<QLabel*>(d.GetDlgItem(1015))->setText(name);
    }

    // The calls made since `from`, each with the dialog's stage at that moment.
    std::vector<Seen> CallsSince(const FixtureHost& host, std::size_t from) const {
        std::vector<Seen> seen;
        const auto calls = host.Calls();
        for (std::size_t i = from; i < calls.size(); ++i) {
            const std::string stage = i < watch.stages.size() ? watch.stages[i] : "?";
            seen.push_back({calls[i].name, calls[i].arg, stage});
        }
        return seen;
    }

    // Runs the modal loop with `act` as its first event; a command that fails to end the dialog
    // is a test failure, not a hang.
    static void RunModal(CThumbDlg& d, const std::function<void()>& act) {
        QTimer::singleShot(0, &d, act);
        QTimer::singleShot(5000, &d, [&d] {
            if (d.isVisible()) {
                ADD_FAILURE() << "the dialog did not end";
                d.done(QDialog::Rejected);
            }
        });
        d.DoModal();
    }

    Sandbox box;
    folv::ScriptedPrompts prompts;
    CountingReaders readers;
    Watch watch;

  private:
    std::vector<FixtureHost*> used_;
};

// --- the order of the calls as a hosted run ends ---

struct EndRow {
    const char* name;
    std::function<void(CThumbDlg&)> act;
    // Expected calls; "$DIR" and "$PATH" stand for the folder and the drawing's full path.
    std::vector<Seen> calls;
};
// gtest prints a failing parameter with this function, showing the row's name instead of its
// bytes.
void PrintTo(const EndRow& row, std::ostream* out) {
    *out << row.name;
}

// The four calls that pass the page on to the host, always in this order: layer, colour, the file
// name as the panel shows it (upper case), then the folder. The command name follows only when one
// is given; Cancel and Exit pass nullptr and queue no command.
std::vector<Seen> Setters(const std::string& stage, const char16_t* command) {
    std::vector<Seen> calls = {{"SetDefLayer", u"WALLS", stage},
                               {"SetDefColour", u"3", stage},
                               {"SetSelectedFile", u"A.DWG", stage},
                               {"SetWorkingDirPath", u"$DIR", stage}};
    if (command != nullptr)
        calls.push_back({"SetAcadCommandToExec", command, stage});
    return calls;
}

std::vector<Seen> Join(std::vector<Seen> a, const std::vector<Seen>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class HostedEnd : public DrawingCommandsTest, public ::testing::WithParamInterface<EndRow> {};

TEST_P(HostedEnd, CallsComeInTheOrderOfTheCommand) {
    // The observer is installed before the dialog starts, so the first logged call lines up with
    // the first recorded stage.
    FixtureHost& host = Host(folv::testing::kFullHost);
    // The program must stay loaded while the dialog starts, so that the session records its path.
    auto cad = folv::testing::LoadFixtureCadProgram();  // Open needs the program's path
    ASSERT_NE(cad, nullptr);
    auto d = StartHosted(folv::testing::kFullHost);
    ASSERT_TRUE(d->Session().hostPresent);
    ASSERT_FALSE(d->Session().hostDefaultsMissing);
    // The cells follow the sandbox's files: 1 is a.bak, 2 a.dwg, 3 b.dwg.
    d->SelectCell(2);
    ASSERT_EQ(Text(*d, 1015), u"A.DWG");
    // Only the calls made after this point are compared; the start-up queries come before it.
    const std::size_t before = host.Calls().size();

    RunModal(*d, [&] { GetParam().act(*d); });
    EXPECT_TRUE(prompts.Messages().empty());

    // "$PATH" becomes the folder plus "a.dwg" in lower case, as the file is on disk, while
    // SetSelectedFile receives "A.DWG" as the panel shows it.
    std::vector<Seen> expected = GetParam().calls;
    for (Seen& s : expected) {
        if (s.arg == u"$DIR")
            s.arg = Folder();
        if (s.arg == u"$PATH")
            s.arg = Folder() + u"a.dwg";  // the file as the disk names it
    }
    EXPECT_EQ(CallsSince(host, before), expected);
    // Every way out wrote the page on screen.
    std::ifstream in(box.Files() / "FOLVANE.INI", std::ios::binary);
    const std::string ini(std::istreambuf_iterator<char>(in), {});
    // The searched text is the three lines WritePage writes one after another, so a rewrite that
    // drops or reorders WorkingDir, Extension or Status fails here.
    EXPECT_NE(ini.find("WorkingDir=" + box.FilesFolder() + "\r\nExtension=*.*\r\nStatus=1"),
              std::string::npos)
        << ini;
}

// The stages show when each step runs. Insert passes on the page while the dialog is still open
// and inserts after OK handling. Open passes it on after OK handling, then opens. XRef and Recover
// call the host first and pass the page on only during teardown. Cancel and Exit pass it on during
// teardown with no command.
const EndRow kEndRows[] = {
    {"InsertButton", [](CThumbDlg& d) { static_cast<QPushButton*>(d.GetDlgItem(1047))->click(); },
     Join(Setters("open", u"insert"), {{"AcadInsert", u"$PATH", "ended"}})},
    {"XRefMenuItem", [](CThumbDlg& d) { d.MenuItem(32782)->trigger(); },
     Join({{"AcadXRef", u"$PATH", "ended"}}, Setters("destroyed", u"xref"))},
    {"RecoverCellMenu",
     [](CThumbDlg& d) {
         // Replaces the popup menu's tracking, so the right click returns choice 8 at once instead
         // of waiting for input.
         d.SetMenuTracker([](const std::vector<CellMenuEntry>&, QPoint) { return 8; });
         QTest::mouseClick(d.Cell(1), Qt::RightButton);
     },
     Join({{"AcadRecover", u"$PATH", "ended"}}, Setters("destroyed", u"recover"))},
    {"OpenMenuItem", [](CThumbDlg& d) { d.MenuItem(1016)->trigger(); },
     Join(Setters("ended", u"open"), {{"AcadOpen", u"$PATH", "ended"}})},
    {"CancelKey", [](CThumbDlg& d) { QTest::keyClick(&d, Qt::Key_Escape); },
     Setters("destroyed", nullptr)},
    {"ExitItem", [](CThumbDlg& d) { d.MenuItem(2)->trigger(); }, Setters("destroyed", nullptr)},
};

// The generator turns each row's name into the test's name; gtest accepts only alphanumeric names,
// hence the spaceless row names.
INSTANTIATE_TEST_SUITE_P(Rows, HostedEnd, ::testing::ValuesIn(kEndRows),
                         [](const auto& row) { return std::string(row.param.name); });

// The inserted drawing's path is the library's, not the dialog's: the host can still read the
// pointer it was given after the dialog is gone.
TEST_F(DrawingCommandsTest, InsertPathOutlivesTheDialog) {
    // Cell 3 is b.dwg. The dialog is destroyed before the host's stored pointer is read, so the
    // check holds only if the path outlives the dialog.
    FixtureHost& host = Host(folv::testing::kFullHost);
    auto d = StartHosted(folv::testing::kFullHost);
    d->SelectCell(3);
    RunModal(*d, [&] { d->OnCommand(1047); });
    d.reset();
    ASSERT_NE(host.InsertPath(), nullptr);
    EXPECT_EQ(std::u16string(host.InsertPath()), Folder() + u"b.dwg");
    EXPECT_EQ(folv::InsertedDrawingPath(), Folder() + u"b.dwg");
}

// The inner block unloads the program and destroys the first dialog before the second starts. With
// the program loaded, the Open control (1016) is hidden.
TEST_F(DrawingCommandsTest, HostedRunShowsTheCadProgramAndHidesOpen) {
    Host(folv::testing::kFullHost);
    {
        auto cad = folv::testing::LoadFixtureCadProgram();
        ASSERT_NE(cad, nullptr);
        auto d = StartHosted(folv::testing::kFullHost);
        EXPECT_EQ(Text(*d, 1022), u"Running in AutoCAD");
        EXPECT_EQ(d->Session().application, cad->Path());
        EXPECT_FALSE(d->GetDlgItem(1016)->isVisibleTo(d->Client()));
    }
    // Without the program loaded the field says so and Open cannot run (no program).
    auto d = StartHosted(folv::testing::kFullHost);
    EXPECT_EQ(Text(*d, 1022), u"not defined");
    EXPECT_TRUE(d->Session().application.empty());
    d->SelectCell(2);
    // OnCommand reaches Open even though its menu item is hidden; the refusal must leave the
    // dialog open.
    d->OnCommand(1016);
    ASSERT_EQ(prompts.Messages().size(), 1u);
    EXPECT_EQ(prompts.Messages()[0].text, u"Undefined link.");
    EXPECT_TRUE(d->isVisible());
}

// --- checks that stop a command in a hosted run ---

struct CheckRow {
    const char* name;
    std::u16string_view hostName;
    int mask;
    int cell;               // the cell selected first (0: none)
    const char* nameField;  // replaces the details panel's file name when set
    std::function<void(CThumbDlg&)> act;
    std::u16string text;  // the message; empty: none at all
    std::u16string caption;
    PromptIcon icon;
};
void PrintTo(const CheckRow& row, std::ostream* out) {
    *out << row.name;
}

class HostedCheck : public DrawingCommandsTest, public ::testing::WithParamInterface<CheckRow> {};

// Prompts are cleared after start-up, so only the command's own message is counted. An empty
// hostCommand and no logged calls mean nothing was handed to the host.
TEST_P(HostedCheck, StopsWithItsMessageAndCallsNothing) {
    const CheckRow& row = GetParam();
    FixtureHost& host = Host(row.hostName, row.mask);
    auto cad = folv::testing::LoadFixtureCadProgram();
    auto d = StartHosted(row.hostName);
    if (row.cell != 0)
        d->SelectCell(row.cell);
    if (row.nameField != nullptr)
        SetName(*d, QString::fromUtf8(row.nameField));
    prompts.ClearRecords();
    const std::size_t before = host.Calls().size();
    row.act(*d);
    EXPECT_TRUE(d->isVisible());
    EXPECT_TRUE(d->Session().hostCommand.empty());
    EXPECT_EQ(CallsSince(host, before), std::vector<Seen>{});
    if (row.text.empty()) {
        EXPECT_TRUE(prompts.Messages().empty());
    } else {
        ASSERT_EQ(prompts.Messages().size(), 1u);
        const auto& m = prompts.Messages()[0];
        EXPECT_EQ(m.text, row.text);
        EXPECT_EQ(m.caption, row.caption);
        EXPECT_EQ(m.icon, row.icon);
        EXPECT_EQ(m.buttons, folv::PromptButtons::Ok);
    }
}

// The id is captured by value, so each row keeps its own command.
auto Command(int id) {
    return [id](CThumbDlg& d) { d.OnCommand(id); };
}
// The caption of every message in the check rows except the forced Insert, which is captioned with
// the profile's name, "FOLVTEST".
const std::u16string kCaption = u"Folvane message";

// Cell 1 is a.bak: XRef, Insert and Open refuse it and name it in upper case. With no cell
// selected and an empty or "NONE" name, Insert, XRef and Recover stop silently while Open warns.
// The start-only host has the start queries but lacks the command entries, so each command names
// the entry it could not reach. ForcedInsert calls InsertDrawing directly rather than going
// through OnCommand.
const CheckRow kCheckRows[] = {
    {"ForcedInsertUnderMask0x108", folv::testing::kFullHost, 0x108, 2, nullptr,
     [](CThumbDlg& d) { d.InsertDrawing(); }, u"The command ignored.", u"FOLVTEST",
     PromptIcon::None},
    {"XRefOfABackup", folv::testing::kFullHost, 0, 1, nullptr, Command(32782),
     u"AutoCAD can not open file A.BAK", kCaption, PromptIcon::Warning},
    {"InsertOfABackup", folv::testing::kFullHost, 0, 1, nullptr, Command(1047),
     u"AutoCAD can not open file A.BAK", kCaption, PromptIcon::Warning},
    {"OpenOfABackup", folv::testing::kFullHost, 0, 1, nullptr, Command(1016),
     u"AutoCAD can not open file A.BAK", kCaption, PromptIcon::Warning},
    {"InsertNoFile", folv::testing::kFullHost, 0, 0, "", Command(1047), u"", u"", {}},
    {"XRefNoneFile", folv::testing::kFullHost, 0, 0, "NONE", Command(32782), u"", u"", {}},
    {"RecoverNoFile", folv::testing::kFullHost, 0, 0, "", Command(40001), u"", u"", {}},
    {"OpenNoFile", folv::testing::kFullHost, 0, 0, "NONE", Command(1016),
     u"Invalid filename to open.", kCaption, PromptIcon::Warning},
    // The checks read the name as the panel shows it: ".dwg" is no drawing to them.
    {"XRefLowerCaseName", folv::testing::kFullHost, 0, 0, "a.dwg", Command(32782),
     u"AutoCAD can not open file a.dwg", kCaption, PromptIcon::Warning},
    {"OpenWithoutAcadOpen", folv::testing::kStartOnlyHost, 0, 2, nullptr, Command(1016),
     u"AcadOpenF was NOT accessed!", kCaption, PromptIcon::None},
    {"InsertWithoutAcadInsert", folv::testing::kStartOnlyHost, 0, 2, nullptr, Command(1047),
     u"AcadInsertF was NOT accessed", kCaption, PromptIcon::None},
    {"XRefWithoutAcadXRef", folv::testing::kStartOnlyHost, 0, 2, nullptr, Command(32782),
     u"AcadXRef was NOT accessed!", kCaption, PromptIcon::None},
    {"RecoverWithoutAcadRecover", folv::testing::kStartOnlyHost, 0, 2, nullptr, Command(40001),
     u"AcadRecover was NOT accessed! FOLVANE.ARX cannot recover drawings.", kCaption,
     PromptIcon::None},
};

INSTANTIATE_TEST_SUITE_P(Rows, HostedCheck, ::testing::ValuesIn(kCheckRows),
                         [](const auto& row) { return std::string(row.param.name); });

// A path that does not fit the host's 260 characters is refused before any call; Insert,
// whose path is no fixed buffer, hands it over whole.
TEST_F(DrawingCommandsTest, PathsLongerThanTheHostBufferAreRefused) {
    FixtureHost& host = Host(folv::testing::kFullHost);
    auto cad = folv::testing::LoadFixtureCadProgram();
    auto d = StartHosted(folv::testing::kFullHost);
    const std::u16string folder =
        u"/" + std::u16string(150, u'p') + u"/" + std::u16string(150, u'q') + u"/";
    d->Session().workingDir = folder;
    SetName(*d, "A.DWG");
    ASSERT_GT(folder.size() + 5, 300u);
    // Open, XRef and Recover all refuse with the same file message before any host call, and leave
    // the dialog open.
    for (int id : {1016, 32782, 40001}) {
        SCOPED_TRACE(id);
        prompts.ClearRecords();
        const std::size_t before = host.Calls().size();
        d->OnCommand(id);
        EXPECT_EQ(CallsSince(host, before), std::vector<Seen>{});
        ASSERT_EQ(prompts.Messages().size(), 1u);
        EXPECT_EQ(prompts.Messages()[0].text, u"AutoCAD can not open file A.DWG");
        EXPECT_TRUE(d->isVisible());
        EXPECT_TRUE(d->Session().hostCommand.empty());
    }
    prompts.ClearRecords();
    d->OnCommand(1047);
    EXPECT_TRUE(prompts.Messages().empty());
    // Only the last call is checked: Insert passes the full 308-character path, although the calls
    // that pass the page on also run before it.
    EXPECT_EQ(host.Calls().back().name, "AcadInsert");
    EXPECT_EQ(host.Calls().back().arg, folder + u"A.DWG");
}

// --- the host's start values ---

TEST_F(DrawingCommandsTest, HostWithOnlyStartValuesIsToldOnceThatItIsOutOfDate) {
    // With this host and mask the defaults are not flagged as missing, field 1025 shows the first
    // file, a.bak, and item 10001 is disabled.
    FixtureHost& host = Host(folv::testing::kStartOnlyHost, 0x002);
    auto d = StartHosted(folv::testing::kStartOnlyHost);
    EXPECT_FALSE(d->Session().hostDefaultsMissing);
    EXPECT_EQ(Text(*d, 1025), u"a.bak");
    EXPECT_FALSE(d->MenuItem(10001)->isEnabled());
    // The page is removed before Escape, so the check that follows proves that leaving rewrote it.
    fs::remove(box.Files() / "FOLVANE.INI");
    RunModal(*d, [&] { QTest::keyClick(d.get(), Qt::Key_Escape); });
    EXPECT_TRUE(fs::exists(box.Files() / "FOLVANE.INI"));
    ASSERT_EQ(prompts.Messages().size(), 1u);
    EXPECT_EQ(prompts.Messages()[0].text,
              u"Error.Layer definition failed.Possible reason: FOLVANE.ARX is out of date.");
    EXPECT_EQ(prompts.Messages()[0].caption, u"Folvane");
    // rfind("Set", 0) finds only a name starting with "Set"; no such call may be logged, because
    // this host has none to take.
    for (const auto& call : host.Calls())
        EXPECT_EQ(call.name.rfind("Set", 0), std::string::npos) << call.name;
}

struct StartRow {
    const char* name;
    // When true, the host fills the answer buffers without a terminator.
    bool overfill;
    std::u16string dir;  // "$DIR": the sandbox's files folder
    // The value the host returns for the folder query; the filter's result below works the same
    // way.
    int dirResult;
    std::u16string ext;
    int extResult;
};
void PrintTo(const StartRow& row, std::ostream* out) {
    *out << row.name;
}

class BadStartValues : public DrawingCommandsTest,
                       public ::testing::WithParamInterface<StartRow> {};

// Whatever the host answers, the run starts, stays within its buffers and ends normally.
TEST_P(BadStartValues, GiveASaneStart) {
    const StartRow& row = GetParam();
    FixtureHost& host = Host(folv::testing::kFullHost);
    host.SetOverfill(row.overfill);
    host.SetStartDir(row.dir == u"$DIR" ? Folder() : row.dir, row.dirResult);
    host.SetStartExt(row.ext, row.extResult);
    box.MakeFiles({"a.dwg", "b.dwg"});
    auto d =
        Start(folv::DialogProfile::Library(u"FOLVTEST"), std::u16string(folv::testing::kFullHost));
    const folv::ExplorerSession& s = d->Session();
    EXPECT_TRUE(s.hostPresent);
    EXPECT_LT(s.workingDir.size(), 260u);
    EXPECT_LT(s.filter.size(), 260u);
    EXPECT_LT(s.settingsPath.size(), 260u + 11);
    EXPECT_TRUE(d->isVisible());
    RunModal(*d, [&] { QTest::keyClick(d.get(), Qt::Key_Escape); });
    // Escape must take the dialog through to its teardown whatever the start values were.
    EXPECT_TRUE(d->Destroyed());
}

const StartRow kStartRows[] = {
    {"BuffersFilledWithoutTerminator", true, u"", 1, u"", 1},
    {"EmptyAnswers", false, u"", 1, u"", 1},
    {"StartDirAnswersZero", false, u"/srv/left/by/host", 0, u"*.DWG", 1},
    {"FolderThatDoesNotExist", false, u"/nonexistent/folvane/", 1, u"*.DWG", 1},
    {"EmptyFilter", false, u"$DIR", 1, u"", 1},
    {"StarFilter", false, u"$DIR", 1, u"*", 1},
};

INSTANTIATE_TEST_SUITE_P(Rows, BadStartValues, ::testing::ValuesIn(kStartRows),
                         [](const auto& row) { return std::string(row.param.name); });

// --- Open outside a host ---

struct OpenRow {
    const char* name;
    // "$BOX/viewer" becomes the sandbox folder plus "/viewer": substr(4) keeps the slash.
    const char* application;  // "$BOX/" stands for the sandbox folder
    const char* nameField;    // nullptr: a.txt selected
    std::u16string text;      // empty: the program starts
};
void PrintTo(const OpenRow& row, std::ostream* out) {
    *out << row.name;
}

class StandAloneOpen : public DrawingCommandsTest, public ::testing::WithParamInterface<OpenRow> {};

// The files sort so that cell 1 is a.txt. "viewer" is a shell script and "acad.exe" a plain file.
TEST_P(StandAloneOpen, ChecksInOrderThenStartsTheProgram) {
    const OpenRow& row = GetParam();
    box.MakeFiles({"a.txt", "b.dwg"});
    std::ofstream(box.Dir() / "viewer") << "#!/bin/sh\n";
    std::ofstream(box.Dir() / "acad.exe") << "program";
    std::string application = row.application;
    if (application.rfind("$BOX/", 0) == 0)
        application = box.Dir().string() + application.substr(4);
    WritePage(box.Ini(), box.FilesFolder(), "*.*", application);
    auto d = Start(folv::DialogProfile::Library(u"FOLVTEST"));
    ASSERT_FALSE(d->Session().hostPresent);
    struct Started {
        QString program;
        QStringList args;
        QString dir;
        bool settingsThere;
    };
    std::vector<Started> started;
    // Catches the launch instead of starting a process, and records whether the page existed at
    // that moment.
    d->SetProgramStarter([&](const QString& program, const QStringList& args, const QString& dir) {
        started.push_back({program, args, dir, fs::exists(box.Ini())});
        return true;
    });
    d->SelectCell(1);
    if (row.nameField != nullptr)
        SetName(*d, QString::fromUtf8(row.nameField));
    // The page is removed just before Open: a successful Open must rewrite it before launching
    // (settingsThere), and a refused one must leave it absent.
    fs::remove(box.Ini());
    d->OnCommand(1016);
    EXPECT_TRUE(d->isVisible());
    if (row.text.empty()) {
        EXPECT_TRUE(prompts.Messages().empty());
        ASSERT_EQ(started.size(), 1u);
        // Even the upper-case "VIEWER" row expects the program under its name on disk, "viewer",
        // with the full lower-case path of a.txt as its only argument and the files folder as its
        // working directory.
        EXPECT_EQ(FromQ(started[0].program), FromUtf8(box.Dir().string() + "/viewer"));
        EXPECT_EQ(started[0].args,
                  QStringList{QString::fromStdString(box.FilesFolder() + "a.txt")});
        EXPECT_EQ(FromQ(started[0].dir), Folder());
        EXPECT_TRUE(started[0].settingsThere);
    } else {
        EXPECT_TRUE(started.empty());
        EXPECT_FALSE(fs::exists(box.Ini()));
        ASSERT_EQ(prompts.Messages().size(), 1u);
        EXPECT_EQ(prompts.Messages()[0].text, row.text);
        EXPECT_EQ(prompts.Messages()[0].caption, u"Folvane message");
        EXPECT_EQ(prompts.Messages()[0].icon, PromptIcon::Warning);
    }
}

// The rows fix the order of the checks. A missing program is reported before a missing file name,
// but a missing file name before a program absent from disk. An empty name counts as "NONE", and a
// folder counts as a missing program. With the CAD program set, a text file is refused by its
// upper-case name.
const OpenRow kOpenRows[] = {
    {"NoProgram", "", nullptr, u"Undefined link."},
    {"NoProgramNoFile", "", "NONE", u"Undefined link."},
    {"NoFileBeforeMissingProgram", "$BOX/nosuchviewer", "NONE", u"Invalid filename to open."},
    {"EmptyNameField", "$BOX/viewer", "", u"Invalid filename to open."},
    {"ProgramMissingOnDisk", "$BOX/nosuchviewer", nullptr, u"Cannot find link."},
    {"ProgramIsAFolder", "$BOX/files", nullptr, u"Cannot find link."},
    {"CadProgramAndATextFile", "$BOX/acad.exe", nullptr, u"AutoCAD can not open file A.TXT"},
    {"ViewerStarts", "$BOX/viewer", nullptr, u""},
    // Stored in another case, as the original file system allowed.
    {"ViewerNamedInUpperCase", "$BOX/VIEWER", nullptr, u""},
};

INSTANTIATE_TEST_SUITE_P(Rows, StandAloneOpen, ::testing::ValuesIn(kOpenRows),
                         [](const auto& row) { return std::string(row.param.name); });

// With no host, the three items are grayed, yet OnCommand still reaches each one, and each must
// warn and keep the dialog open.
TEST_F(DrawingCommandsTest, InsertXRefAndRecoverNeedAHost) {
    box.MakeFiles({"a.dwg"});
    WritePage(box.Ini(), box.FilesFolder(), "*.*");
    auto d = Start(folv::DialogProfile::Library(u"FOLVTEST"));
    d->SelectCell(1);
    for (int id : {1047, 32782, 40001}) {
        SCOPED_TRACE(id);
        prompts.ClearRecords();
        // The grayed items cannot be chosen; the commands refuse when reached anyway.
        EXPECT_FALSE(d->MenuItem(id)->isEnabled());
        d->OnCommand(id);
        ASSERT_EQ(prompts.Messages().size(), 1u);
        EXPECT_EQ(prompts.Messages()[0].text, u"This command runs within AutoCAD enviroment only!");
        EXPECT_EQ(prompts.Messages()[0].icon, PromptIcon::Warning);
        EXPECT_TRUE(d->isVisible());
    }
}

// --- the plug-in build: its own operations through the same commands ---

std::vector<std::pair<std::string, std::u16string>> pluginCalls;
// The text PluginStartDir reports, set before each dialog starts.
std::u16string pluginStart;
// Copies the start text into the caller's buffer, adds a terminator and reports success with 1.
int PluginStartDir(char16_t* buffer) {
    pluginStart.copy(buffer, pluginStart.size());
    buffer[pluginStart.size()] = 0;
    return 1;
}
// Answers an empty filter with result 0.
int PluginStartExt(char16_t* buffer) {
    buffer[0] = 0;
    return 0;
}
// Read through getWhatToGrayOut; tests set it before Start.
int pluginMask = 0;
int PluginMask() {
    return pluginMask;
}
// Each name yields a separate function with its own address, so one table can log which entry was
// called. The names are namespace-scope constexpr arrays, as a pointer template argument requires.
template <const char* Name>
void PluginRecord(const char16_t* text) {
    pluginCalls.emplace_back(Name, text);
}
constexpr char kLayer[] = "SetDefLayer";
constexpr char kColour[] = "SetDefColour";
constexpr char kFile[] = "SetSelectedFile";
constexpr char kDir[] = "SetWorkingDirPath";
constexpr char kCommand[] = "SetAcadCommandToExec";
constexpr char kInsert[] = "insert";
constexpr char kXRef[] = "xref";

// The table has no Open or Recover entry. The start answer is a module path inside the sandbox
// folder rather than a folder.
TEST_F(DrawingCommandsTest, PluginBuildCallsItsOwnInsertAndAttach) {
    folv::HostFunctionTable table;
    table.getStartDir = &PluginStartDir;
    table.getStartExt = &PluginStartExt;
    table.getWhatToGrayOut = &PluginMask;
    table.setDefLayer = &PluginRecord<kLayer>;
    table.setDefColour = &PluginRecord<kColour>;
    table.setSelectedFile = &PluginRecord<kFile>;
    table.setWorkingDirPath = &PluginRecord<kDir>;
    table.setAcadCommandToExec = &PluginRecord<kCommand>;
    table.acadInsert = &PluginRecord<kInsert>;
    table.acadXRef = &PluginRecord<kXRef>;
    pluginStart = FromUtf8(box.Dir().string() + "/folx2011.arx");
    box.MakeFiles({"a.dwg"});
    using Calls = std::vector<std::pair<std::string, std::u16string>>;
    const std::u16string path = Folder() + u"a.dwg";
    const Calls informed = {
        {kLayer, u"WALLS"}, {kColour, u"3"}, {kFile, u"A.DWG"}, {kDir, Folder()}};
    // Each id gets a fresh page, call log and dialog. Insert passes the page on and then inserts;
    // XRef attaches first and passes the page on afterwards, the same order as a hosted run.
    for (int id : {1047, 32782}) {
        SCOPED_TRACE(id);
        pluginCalls.clear();
        WritePage(box.Ini(), box.FilesFolder(), "*.*");
        auto d = Start(folv::DialogProfile::Plugin(table));
        d->SelectCell(1);
        RunModal(*d, [&] { d->OnCommand(id); });
        Calls expected;
        if (id == 1047) {
            expected = informed;
            expected.push_back({kCommand, u"insert"});
            expected.push_back({kInsert, path});
        } else {
            expected.push_back({kXRef, path});
            expected.insert(expected.end(), informed.begin(), informed.end());
            expected.push_back({kCommand, u"xref"});
        }
        EXPECT_EQ(pluginCalls, expected);
        EXPECT_TRUE(prompts.Messages().empty());
    }
    // No Open and no Recover in this build, whatever calls them.
    pluginCalls.clear();
    auto d = Start(folv::DialogProfile::Plugin(table));
    d->SelectCell(1);
    // Open and Recover are called directly, going past any menu state, and must do nothing at all:
    // no call, no message, and the dialog stays open.
    d->OpenDrawing();
    d->RecoverDrawing();
    EXPECT_TRUE(d->isVisible());
    EXPECT_TRUE(pluginCalls.empty());
    EXPECT_TRUE(prompts.Messages().empty());
}

// The application's name is its module's file name in either build: the caption of "The
// command ignored.".
TEST_F(DrawingCommandsTest, IgnoredCommandIsCaptionedWithTheModulesName) {
    folv::HostFunctionTable table;
    table.getStartDir = &PluginStartDir;
    table.getStartExt = &PluginStartExt;
    table.getWhatToGrayOut = &PluginMask;
    table.acadInsert = &PluginRecord<kInsert>;
    pluginStart = FromUtf8(box.Dir().string() + "/folx2011.arx");
    box.MakeFiles({"a.dwg"});
    WritePage(box.Ini(), box.FilesFolder(), "*.*");
    // The mask is set only while the dialog starts and cleared right after, yet Insert is still
    // ignored: the value in force at start-up is the one that counts.
    pluginMask = 0x008;
    auto d = Start(folv::DialogProfile::Plugin(table, u"/opt/cad/folx2011.arx"));
    pluginMask = 0;
    d->SelectCell(1);
    d->InsertDrawing();
    ASSERT_EQ(prompts.Messages().size(), 1u);
    EXPECT_EQ(prompts.Messages()[0].text, u"The command ignored.");
    // The caption is the module's file name with no folder and no extension:
    // "/opt/cad/folx2011.arx" gives "folx2011".
    EXPECT_EQ(prompts.Messages()[0].caption, u"folx2011");
}

}  // namespace
