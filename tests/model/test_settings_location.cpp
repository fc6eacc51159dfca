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

void BecomeUser() {
    if (Root() &&
        (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
        std::fputs("cannot become nobody\n", stderr);
        std::_Exit(2);
    }
}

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
        path_ = ::mkdtemp(pattern.data());
        if (Root() && ::chown(path_.c_str(), kNobody, kNobody) != 0)
            path_.clear();
    }
    ~TempDir() {
        std::error_code ec;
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
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    const char* name_;
    std::optional<std::string> old_;
};

std::u16string Folder(const fs::path& path) {
    return FromUtf8(path.string()) + u"/";
}

// A library folder the user cannot add a file to, as /usr/lib/folvane is.
fs::path ClosedFolder(const fs::path& path, const char* existingFile = nullptr) {
    fs::create_directories(path);
    if (existingFile != nullptr)
        std::ofstream(path / existingFile) << "[Folvane=A]\r\nStatus=1\r\n";
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                              fs::perms::group_exec | fs::perms::others_read |
                              fs::perms::others_exec);
    return path;
}

struct LocationCase {
    const char* name;
    // The folder beside the program: open to the user, closed to new files, or missing.
    enum Beside { Open, Closed, Missing } beside;
    const char* existingFile;  // a settings file already beside the program, or null
    const char* xdg;           // XDG_CONFIG_HOME: "ABS" for a folder in the fixture, or as given
    enum Expect { BesideProgram, XdgFolder, HomeConfig } expect;
};

void PrintTo(const LocationCase& c, std::ostream* os) {
    *os << c.name;
}

class SettingsFolderTest : public ::testing::TestWithParam<LocationCase> {};

TEST_P(SettingsFolderTest, ChoosesTheFolderThatCanKeepTheFile) {
    const LocationCase& c = GetParam();
    TempDir dir;
    const fs::path beside = dir.path() / "lib" / "folvane";
    const fs::path home = dir.path() / "home";
    const fs::path xdg = dir.path() / "cfg";
    fs::create_directories(home);
    fs::create_directories(dir.path() / "lib");
    if (c.beside == LocationCase::Closed)
        ClosedFolder(beside, c.existingFile);
    if (c.beside == LocationCase::Open)
        fs::create_directories(beside);
    if (Root()) {
        for (const fs::path& p : {home, dir.path() / "lib"})
            ASSERT_EQ(::chown(p.c_str(), kNobody, kNobody), 0);
        if (c.beside == LocationCase::Open) {
            ASSERT_EQ(::chown(beside.c_str(), kNobody, kNobody), 0);
        }
    }
    ScopedEnv homeEnv("HOME", home.string());
    std::optional<std::string> xdgValue;
    if (c.xdg)
        xdgValue = std::string(c.xdg) == "ABS" ? xdg.string() : std::string(c.xdg);
    ScopedEnv xdgEnv("XDG_CONFIG_HOME", xdgValue);

    std::u16string expected = Folder(beside);
    if (c.expect == LocationCase::XdgFolder)
        expected = Folder(xdg / "folvane");
    else if (c.expect == LocationCase::HomeConfig)
        expected = Folder(home / ".config" / "folvane");
    EXPECT_AS_USER({
        const std::u16string chosen = SettingsFolder(Folder(beside));
        EXPECT_EQ(ToUtf8(chosen), ToUtf8(expected));
        if (c.expect != LocationCase::BesideProgram) {
            // Made, and private to the user.
            struct stat st {};
            EXPECT_EQ(::stat(ToUtf8(chosen).c_str(), &st), 0);
            EXPECT_TRUE(S_ISDIR(st.st_mode));
            EXPECT_EQ(st.st_mode & 0777, 0700u);
        } else {
            EXPECT_FALSE(fs::exists(xdg));
        }
    });
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsFolderTest,
    ::testing::Values(LocationCase{"OpenFolderKeepsIt", LocationCase::Open, nullptr, "ABS",
                                   LocationCase::BesideProgram},
                      LocationCase{"ClosedFolderWithItsFileKeepsIt", LocationCase::Closed,
                                   "FOLVANE.INI", "ABS", LocationCase::BesideProgram},
                      LocationCase{"ClosedFolderWithTheFileInOtherCaseKeepsIt",
                                   LocationCase::Closed, "folvane.ini", "ABS",
                                   LocationCase::BesideProgram},
                      LocationCase{"MissingFolderKeepsItsOldFailure", LocationCase::Missing,
                                   nullptr, "ABS", LocationCase::BesideProgram},
                      LocationCase{"ClosedFolderGoesToXdg", LocationCase::Closed, nullptr, "ABS",
                                   LocationCase::XdgFolder},
                      LocationCase{"UnsetXdgMeansHomeConfig", LocationCase::Closed, nullptr,
                                   nullptr, LocationCase::HomeConfig},
                      LocationCase{"EmptyXdgMeansHomeConfig", LocationCase::Closed, nullptr, "",
                                   LocationCase::HomeConfig},
                      LocationCase{"RelativeXdgIsIgnored", LocationCase::Closed, nullptr, "rel/cfg",
                                   LocationCase::HomeConfig}),
    [](const ::testing::TestParamInfo<LocationCase>& row) { return row.param.name; });

// The whole start-up and closing: a library folder that cannot take the file gives twenty
// pages in the user's folder, and closing writes them back there; the message when even that
// folder cannot be made is still 105.
std::u16string startDir;
int TestStartDir(char16_t* buffer) {
    startDir.copy(buffer, startDir.size());
    buffer[startDir.size()] = 0;
    return 1;
}
int NoExt(char16_t*) {
    return 0;
}
int NoMask() {
    return 0;
}

std::unique_ptr<ExplorerSession> Session(Prompts& prompts) {
    HostFunctionTable t;
    t.getStartDir = TestStartDir;
    t.getStartExt = NoExt;
    t.getWhatToGrayOut = NoMask;
    return MakePluginSession(t, prompts);
}

std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(SettingsInReadOnlyInstall, NewFileAndItsRewriteGoToTheUsersFolder) {
    TempDir dir;
    const fs::path library = ClosedFolder(dir.path() / "folvane");
    ScopedEnv xdgEnv("XDG_CONFIG_HOME", (dir.path() / "cfg").string());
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
    EXPECT_FALSE(fs::exists(library / "FOLVANE.INI"));
}

TEST(SettingsInReadOnlyInstall, NoFolderAnywhereStillGives105) {
    TempDir dir;
    const fs::path library = ClosedFolder(dir.path() / "folvane");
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

}  // namespace
}  // namespace folv
