/*
 * Checks where the settings file goes when the folder beside the program can or cannot take it,
 * both through ChooseSettingsPlace and through a whole session's ReadSettings and WriteSettings.
 * Each test builds a throwaway tree in a temporary folder (library folder, home, XDG config
 * folder) and points HOME and XDG_CONFIG_HOME into it for its scope. The tree is built in the
 * parent process. The checks then run through EXPECT_AS_USER, in a forked child that, under root,
 * first drops to nobody so that permissions bind. Cases that need a folder owned by someone else
 * are skipped unless the tests run as root.
 */
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>

#include "model/session.h"
#include "model/settings_location.h"
#include "platform/prompts.h"
#include "platform/text.h"

namespace folv {
namespace {

namespace fs = std::filesystem;

// Permissions do not bind root: when the tests run as root, each check runs in a child
// process as nobody, for whom a folder closed to new files is closed, as it is for any user
// of a system-wide install. The fixture's own folder is handed to that user.
constexpr uid_t kNobody = 65534;

bool Root() {
    return ::geteuid() == 0;
}

// Drops the supplementary groups, then the group, then the user, in that order, because once the
// user is nobody the process may no longer change its groups. For a non-root run it does nothing,
// and the checks run as the current user. Exit code 2 makes the surrounding EXPECT_EXIT fail.
void BecomeUser() {
    if (Root() &&
        (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
        std::fputs("cannot become nobody\n", stderr);
        std::_Exit(2);
    }
}

// EXPECT_EXIT runs the block in a forked child, so a failed expectation there never reaches the
// parent's result. The child reports it through its exit code instead, and the parent demands 0.
// std::_Exit skips destructors, so the child neither removes the parent's TempDir nor restores its
// environment. The empty pattern accepts any stderr output.
#define EXPECT_AS_USER(statements)                             \
    EXPECT_EXIT(                                               \
        {                                                      \
            BecomeUser();                                      \
            statements;                                        \
            std::_Exit(::testing::Test::HasFailure() ? 1 : 0); \
        },                                                     \
        ::testing::ExitedWithCode(0), "")

class TempDir {
  public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "folv_location_XXXXXX").string();
        // mkdtemp replaces the XXXXXX with a unique suffix and creates the folder with mode 0700.
        path_ = ::mkdtemp(pattern.data());
        // Under root, the folder goes to nobody so the child can enter it. If the hand-over fails,
        // the path is cleared.
        if (Root() && ::chown(path_.c_str(), kNobody, kNobody) != 0)
            path_.clear();
    }
    ~TempDir() {
        std::error_code ec;
        // Closed folders are given back their owner's rights before removal so that their contents
        // can be deleted. Errors go to ec and are ignored.
        for (const auto& e : fs::recursive_directory_iterator(path_, ec))
            fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

// Sets (or, with nullopt, unsets) an environment variable for the life of a scope.
class ScopedEnv {
  public:
    // The old value is read before it is overwritten, so the destructor can put it back. A missing
    // variable is remembered as nullopt and unset again later.
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    // Copying is barred, since two copies would each restore the variable.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    // Only the pointer is kept, so the name must outlive the object; every use passes a string
    // literal.
    const char* name_;
    std::optional<std::string> old_;
};

// Gives the UTF-16, slash-terminated form that ChooseSettingsPlace takes and the expected paths
// are built from.
std::u16string Folder(const fs::path& path) {
    return FromUtf8(path.string()) + u"/";
}

// A library folder closed to new files, as /usr/lib/folvane is; owned by whoever runs the
// fixture (root, when the checks run as nobody).
fs::path ClosedFolder(const fs::path& path, const char* existingFile = nullptr) {
    fs::create_directories(path);
    // The file is written before the folder is closed, because afterwards nobody could add it.
    if (existingFile != nullptr)
        std::ofstream(path / existingFile) << "[Folvane=Admin]\r\nWorkingDir=/srv/plans/\r\n";
    // r-x for everyone: the folder can be listed and read but takes no new entries from a non-root
    // user.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                              fs::perms::group_exec | fs::perms::others_read |
                              fs::perms::others_exec);
    return path;
}

// One row of the table below: how the folder beside the program looks, and which folder should
// then hold the settings file.
struct LocationCase {
    const char* name;
    enum Beside {
        Own,      // the user's own folder: a build tree, a copy
        Others,   // someone else's (root's) folder: an install under /usr
        Missing,  // not there
    } beside;
    bool install;              // the install's data folder (with its samples) lies beside
    const char* existingFile;  // a settings file already beside the program, or null
    // Null leaves the variable unset. "" and "rel/cfg" are passed as written.
    const char* xdg;           // XDG_CONFIG_HOME: "ABS" for a folder in the fixture, or as given
    enum Expect { BesideProgram, XdgFolder, HomeConfig } expect;
};

// Lets gtest name a failing row by its name instead of dumping its bytes.
void PrintTo(const LocationCase& c, std::ostream* os) {
    *os << c.name;
}

class SettingsPlaceTest : public ::testing::TestWithParam<LocationCase> {};

TEST_P(SettingsPlaceTest, ChoosesTheUsersFileAndTheFirstRunDefaults) {
    const LocationCase& c = GetParam();
    // Only root can make a folder that belongs to another user.
    if (c.beside == LocationCase::Others && !Root())
        GTEST_SKIP() << "needs a folder of another user: run as root";
    TempDir dir;
    const fs::path beside = dir.path() / "lib" / "folvane";
    const fs::path home = dir.path() / "home";
    const fs::path xdg = dir.path() / "cfg";
    // The data folder, found from the library folder; FirstRunWithoutDefaultsShowsTheSamples shows
    // its sample folder resolving to share/folvane/sample under the fixture.
    const fs::path data = beside / FOLV_DATA_FROM_LIBRARY_FOLDER;
    fs::create_directories(home);
    // lib always exists, so a Missing case has a parent folder but no folvane folder in it.
    fs::create_directories(dir.path() / "lib");
    if (c.install)
        fs::create_directories(data / "sample");
    if (c.beside == LocationCase::Others)
        ClosedFolder(beside, c.existingFile);
    if (c.beside == LocationCase::Own) {
        fs::create_directories(beside);
        if (c.existingFile != nullptr)
            std::ofstream(beside / c.existingFile) << "[Folvane=Mine]\r\nStatus=1\r\n";
    }
    // Home and lib go to nobody so the child can create .config in home. A folder beside the
    // program that is the user's own goes to nobody as well, while an Others folder stays root's.
    if (Root()) {
        for (const fs::path& p : {home, dir.path() / "lib"})
            ASSERT_EQ(::chown(p.c_str(), kNobody, kNobody), 0);
        if (c.beside == LocationCase::Own) {
            ASSERT_EQ(::chown(beside.c_str(), kNobody, kNobody), 0);
        }
    }
    ScopedEnv homeEnv("HOME", home.string());
    std::optional<std::string> xdgValue;
    // For example, "ABS" becomes the fixture's cfg folder, while "rel/cfg" is set as given, and
    // the expectations for that row still name home/.config.
    if (c.xdg)
        xdgValue = std::string(c.xdg) == "ABS" ? xdg.string() : std::string(c.xdg);
    ScopedEnv xdgEnv("XDG_CONFIG_HOME", xdgValue);

    std::u16string expected = Folder(beside);
    if (c.expect == LocationCase::XdgFolder)
        expected = Folder(xdg / "folvane");
    else if (c.expect == LocationCase::HomeConfig)
        expected = Folder(home / ".config" / "folvane");
    // Computed outside the block so the child only reads plain values.
    const bool besideProgram = c.expect == LocationCase::BesideProgram;
    EXPECT_AS_USER({
        const SettingsPlace place = ChooseSettingsPlace(Folder(beside));
        EXPECT_EQ(ToUtf8(place.path), ToUtf8(expected + u"FOLVANE.INI"));
        if (!besideProgram) {
            // Made, and private to the user.
            struct stat st {};
            // A folder chosen away from the program must exist afterwards, and with mode 0700.
            EXPECT_EQ(::stat(ToUtf8(expected).c_str(), &st), 0);
            EXPECT_TRUE(S_ISDIR(st.st_mode));
            EXPECT_EQ(st.st_mode & 0777, 0700u);
            // The file beside the program, in whatever case, is only the first run's pages.
            EXPECT_EQ(ToUtf8(place.defaults),
                      c.existingFile ? (beside / c.existingFile).string() : std::string());
            // A samples folder is only expected when the install's data folder with its sample
            // folder lies beside. It is given canonical with a trailing slash.
            EXPECT_EQ(
                ToUtf8(place.samples),
                c.install ? fs::weakly_canonical(data / "sample").string() + "/" : std::string());
        } else {
            // Keeping the file beside the program creates nothing elsewhere.
            EXPECT_FALSE(fs::exists(xdg));
            EXPECT_TRUE(place.defaults.empty());
            EXPECT_TRUE(place.samples.empty());
        }
    });
}

// For example, OthersFileInOtherCaseIsOnlyTheDefaults expects cfg/folvane/FOLVANE.INI as the path,
// beside/folvane.ini as the defaults, and the canonical data/sample/ as the samples.
// OwnInstallGoesToXdgWithItsSamples shows that an install in the user's own folder still moves
// away. The row names also name the tests, so they must stay unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsPlaceTest,
    ::testing::Values(LocationCase{"OwnFolderKeepsIt", LocationCase::Own, false, nullptr, "ABS",
                                   LocationCase::BesideProgram},
                      LocationCase{"OwnFolderWithItsFileKeepsIt", LocationCase::Own, false,
                                   "FOLVANE.INI", "ABS", LocationCase::BesideProgram},
                      LocationCase{"MissingFolderKeepsItsOldFailure", LocationCase::Missing, false,
                                   nullptr, "ABS", LocationCase::BesideProgram},
                      LocationCase{"OthersFolderGoesToXdg", LocationCase::Others, false, nullptr,
                                   "ABS", LocationCase::XdgFolder},
                      LocationCase{"OthersFileIsOnlyTheDefaults", LocationCase::Others, false,
                                   "FOLVANE.INI", "ABS", LocationCase::XdgFolder},
                      LocationCase{"OthersFileInOtherCaseIsOnlyTheDefaults", LocationCase::Others,
                                   true, "folvane.ini", "ABS", LocationCase::XdgFolder},
                      LocationCase{"OwnInstallGoesToXdgWithItsSamples", LocationCase::Own, true,
                                   "FOLVANE.INI", "ABS", LocationCase::XdgFolder},
                      LocationCase{"UnsetXdgMeansHomeConfig", LocationCase::Others, false, nullptr,
                                   nullptr, LocationCase::HomeConfig},
                      LocationCase{"EmptyXdgMeansHomeConfig", LocationCase::Others, true, nullptr,
                                   "", LocationCase::HomeConfig},
                      LocationCase{"RelativeXdgIsIgnored", LocationCase::Others, false, nullptr,
                                   "rel/cfg", LocationCase::HomeConfig}),
    [](const ::testing::TestParamInfo<LocationCase>& row) { return row.param.name; });

// The owner of an install is no exception: root's pages do not go into /usr either.
TEST(SettingsPlace, AnInstallOfTheUsersOwnStillUsesTheUsersFolder) {
    // Runs in the test process as whoever runs the tests, with no drop to nobody.
    TempDir dir;
    const fs::path beside = dir.path() / "lib" / "folvane";
    // Only the data folder is made, with no sample folder in it, so samples stays empty even
    // though this is an install.
    fs::create_directories(beside / FOLV_DATA_FROM_LIBRARY_FOLDER);
    std::ofstream(beside / "FOLVANE.INI") << "[Folvane=Root]\r\nStatus=1\r\n";
    ScopedEnv xdgEnv("XDG_CONFIG_HOME", (dir.path() / "cfg").string());
    const SettingsPlace place = ChooseSettingsPlace(Folder(beside));
    EXPECT_EQ(ToUtf8(place.path), (dir.path() / "cfg" / "folvane" / "FOLVANE.INI").string());
    EXPECT_EQ(ToUtf8(place.defaults), (beside / "FOLVANE.INI").string());
    EXPECT_TRUE(place.samples.empty());
}

// The whole start-up and closing: a library folder that cannot take the file gives twenty
// pages in the user's folder, and closing writes them back there; the message when even that
// folder cannot be made is still 105.
std::u16string startDir;
// Host callback: hands the session the start folder set by each test, zero-terminated, and reports
// success with 1.
int TestStartDir(char16_t* buffer) {
    startDir.copy(buffer, startDir.size());
    buffer[startDir.size()] = 0;
    return 1;
}
// Host callbacks that report no start extension and nothing to gray out.
int NoExt(char16_t*) {
    return 0;
}
int NoMask() {
    return 0;
}

// A plugin session whose host names startDir as its start. The tests set it to a file inside the
// closed library folder.
std::unique_ptr<ExplorerSession> Session(Prompts& prompts) {
    HostFunctionTable t;
    t.getStartDir = TestStartDir;
    t.getStartExt = NoExt;
    t.getWhatToGrayOut = NoMask;
    return MakePluginSession(t, prompts);
}

// Reads raw bytes in binary mode, so the \r\n line ends can be matched exactly.
std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// With no file anywhere, the first run gives twenty pages. The settings path is in the XDG folder,
// and the rewrite after closing goes there too.
TEST(SettingsInReadOnlyInstall, NewFileAndItsRewriteGoToTheUsersFolder) {
    if (!Root())
        GTEST_SKIP() << "needs a folder of another user: run as root";
    TempDir dir;
    const fs::path library = ClosedFolder(dir.path() / "folvane");
    ScopedEnv xdgEnv("XDG_CONFIG_HOME", (dir.path() / "cfg").string());
    // Set before the fork, so the child sees it.
    startDir = FromUtf8((library / "folx2011.arx").string());
    const fs::path file = dir.path() / "cfg" / "folvane" / "FOLVANE.INI";
    EXPECT_AS_USER({
        ScriptedPrompts prompts;
        auto session = Session(prompts);
        EXPECT_EQ(session->ReadSettings(), SettingsOutcome::Read);
        EXPECT_EQ(session->settingsPath, FromUtf8(file.string()));
        EXPECT_EQ(session->pages.size(), 20u);

        session->FillPageList();
        session->workingDir = u"/plans/";
        session->filter = u"*.DWG";
        session->StorePageState(0);
        session->WriteSettings(0);
        EXPECT_NE(ReadBytes(file).find("WorkingDir=/plans/\r\nExtension=*.DWG\r\nStatus=1\r\n"),
                  std::string::npos);
        EXPECT_TRUE(prompts.Messages().empty());
    });
    // Checked in the parent once the child is done: nothing was written into the library folder.
    EXPECT_FALSE(fs::exists(library / "FOLVANE.INI"));
}

TEST(SettingsInReadOnlyInstall, NoFolderAnywhereStillGives105) {
    TempDir dir;
    const fs::path library = ClosedFolder(dir.path() / "folvane");
    // A plain file where the XDG folder's parent should be, so cfg/folvane can never be created.
    std::ofstream(dir.path() / "plain") << "p";
    ScopedEnv xdgEnv("XDG_CONFIG_HOME", (dir.path() / "plain" / "cfg").string());
    startDir = FromUtf8((library / "folx2011.arx").string());
    EXPECT_AS_USER({
        ScriptedPrompts prompts;
        auto session = Session(prompts);
        EXPECT_EQ(session->ReadSettings(), SettingsOutcome::Failed);
        EXPECT_TRUE(session->pages.empty());
        EXPECT_EQ(prompts.Messages().size(), 1u);
        if (!prompts.Messages().empty()) {
            EXPECT_EQ(prompts.Messages()[0].text, u"Could not open file INI for writing.");
        }
    });
}

// An install's first run for each user: the administrator's file beside the library gives
// the pages (read-only and another's, it is still read), and stays as it was; closing writes
// the user's own file. Without it, the first page shows the installed samples.
TEST(SettingsInReadOnlyInstall, FirstRunTakesTheAdministratorsPages) {
    if (!Root())
        GTEST_SKIP() << "needs a folder of another user: run as root";
    TempDir dir;
    const fs::path library = dir.path() / "lib" / "folvane";
    fs::create_directories(library / FOLV_DATA_FROM_LIBRARY_FOLDER / "sample");
    // Two pages, the first marked with Status=1.
    const std::string admin =
        "[Folvane=Plans]\r\nWorkingDir=/srv/plans/\r\nExtension=*.DWG\r\n"
        "Status=1\r\n[Folvane=Photos]\r\nStatus=0\r\n";
    std::ofstream(library / "FOLVANE.INI") << admin;
    ::chmod((library / "FOLVANE.INI").c_str(), 0444);
    ClosedFolder(library);
    ScopedEnv xdgEnv("XDG_CONFIG_HOME", (dir.path() / "cfg").string());
    startDir = FromUtf8((library / "folx2011.arx").string());
    const fs::path file = dir.path() / "cfg" / "folvane" / "FOLVANE.INI";
    EXPECT_AS_USER({
        ScriptedPrompts prompts;
        auto session = Session(prompts);
        session->workingDir.clear();
        EXPECT_EQ(session->ReadSettings(), SettingsOutcome::Read);
        EXPECT_TRUE(prompts.Messages().empty());
        EXPECT_EQ(ToUtf8(session->settingsPath), file.string());
        ASSERT_EQ(session->pages.size(), 2u);
        EXPECT_EQ(session->pages[0]->WorkingDir, u"/srv/plans/");
        EXPECT_EQ(session->pages[1]->Name, u"Photos");
        EXPECT_NE(ReadBytes(file).find("[Folvane=Plans]\r\n"), std::string::npos);
        session->FillPageList();
        session->workingDir = u"/home/me/";
        session->filter = u"*.DWG";
        session->StorePageState(1);
        session->WriteSettings(1);
        EXPECT_TRUE(prompts.Messages().empty());
        EXPECT_NE(ReadBytes(file).find("WorkingDir=/home/me/"), std::string::npos);
    });
    // Byte for byte what was written: neither reading nor closing touched the administrator's
    // file.
    EXPECT_EQ(ReadBytes(library / "FOLVANE.INI"), admin);
}

TEST(SettingsInReadOnlyInstall, FirstRunWithoutDefaultsShowsTheSamples) {
    if (!Root())
        GTEST_SKIP() << "needs a folder of another user: run as root";
    TempDir dir;
    const fs::path library = dir.path() / "lib" / "folvane";
    const fs::path samples = dir.path() / "share" / "folvane" / "sample";
    fs::create_directories(library / FOLV_DATA_FROM_LIBRARY_FOLDER / "sample");
    // The library's own file, found in the current folder under the name passed to
    // MakeLibrarySession below.
    std::ofstream(library / "folvlocationtest.dll") << "";
    ClosedFolder(library);
    ScopedEnv xdgEnv("XDG_CONFIG_HOME", (dir.path() / "cfg").string());
    EXPECT_AS_USER({
        // The library build, found in the current folder; no host names a start folder.
        fs::current_path(library);
        ScriptedPrompts prompts;
        auto session = MakeLibrarySession(u"", prompts, u"FOLVLOCATIONTEST");
        session->DetectHost();
        EXPECT_EQ(session->ReadSettings(), SettingsOutcome::Read);
        ASSERT_EQ(session->pages.size(), 20u);
        EXPECT_EQ(ToUtf8(session->pages[0]->WorkingDir),
                  fs::weakly_canonical(samples).string() + "/");
        EXPECT_EQ(session->pages[0]->Extension, u"*.DWG");
        EXPECT_EQ(session->pages[0]->Name, u"Samples");
        EXPECT_EQ(session->pages[1]->WorkingDir, u"");
        session->FillPageList();
        EXPECT_EQ(session->currentPage, 0);
        EXPECT_TRUE(session->TakeOverCurrentPage());
        EXPECT_EQ(session->workingDir, session->pages[0]->WorkingDir);
    });
}

}  // namespace
}  // namespace folv
