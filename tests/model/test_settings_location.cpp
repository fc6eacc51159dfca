#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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

class TempDir {
  public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "folv_location_XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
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

struct LocationCase {
    const char* name;
    // The folder beside the program: made writable, made closed to new files, or missing.
    enum Beside { Writable, Closed, Missing } beside;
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
    // Root passes every permission check: only a missing folder is closed to it.
    if (c.beside == LocationCase::Closed && ::geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind root";
    TempDir dir;
    const fs::path beside = dir.path() / "lib" / "folvane";
    const fs::path home = dir.path() / "home";
    const fs::path xdg = dir.path() / "cfg";
    fs::create_directories(home);
    if (c.beside != LocationCase::Missing) {
        fs::create_directories(beside);
        if (c.existingFile)
            std::ofstream(beside / c.existingFile) << "[Folvane=A]\r\nStatus=1\r\n";
        if (c.beside == LocationCase::Closed)
            fs::permissions(beside, fs::perms::owner_read | fs::perms::owner_exec);
    }
    ScopedEnv homeEnv("HOME", home.string());
    std::optional<std::string> xdgValue;
    if (c.xdg)
        xdgValue = std::string(c.xdg) == "ABS" ? xdg.string() : std::string(c.xdg);
    ScopedEnv xdgEnv("XDG_CONFIG_HOME", xdgValue);

    const std::u16string chosen = SettingsFolder(Folder(beside));
    switch (c.expect) {
        case LocationCase::BesideProgram:
            EXPECT_EQ(chosen, Folder(beside));
            break;
        case LocationCase::XdgFolder:
            EXPECT_EQ(chosen, Folder(xdg / "folvane"));
            break;
        case LocationCase::HomeConfig:
            EXPECT_EQ(chosen, Folder(home / ".config" / "folvane"));
            break;
    }
    if (c.expect != LocationCase::BesideProgram) {
        // Made, and private to the user.
        struct stat st {};
        ASSERT_EQ(::stat(ToUtf8(chosen).c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsFolderTest,
    ::testing::Values(LocationCase{"WritableFolderKeepsIt", LocationCase::Writable, nullptr, "ABS",
                                   LocationCase::BesideProgram},
                      LocationCase{"ClosedFolderWithItsFileKeepsIt", LocationCase::Closed,
                                   "FOLVANE.INI", "ABS", LocationCase::BesideProgram},
                      LocationCase{"ClosedFolderWithTheFileInOtherCaseKeepsIt",
                                   LocationCase::Closed, "folvane.ini", "ABS",
                                   LocationCase::BesideProgram},
                      LocationCase{"ClosedFolderGoesToXdg", LocationCase::Closed, nullptr, "ABS",
                                   LocationCase::XdgFolder},
                      LocationCase{"MissingFolderGoesToXdg", LocationCase::Missing, nullptr, "ABS",
                                   LocationCase::XdgFolder},
                      LocationCase{"UnsetXdgMeansHomeConfig", LocationCase::Missing, nullptr,
                                   nullptr, LocationCase::HomeConfig},
                      LocationCase{"EmptyXdgMeansHomeConfig", LocationCase::Missing, nullptr, "",
                                   LocationCase::HomeConfig},
                      LocationCase{"RelativeXdgIsIgnored", LocationCase::Missing, nullptr,
                                   "rel/cfg", LocationCase::HomeConfig}),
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
    ScopedEnv xdgEnv("XDG_CONFIG_HOME", (dir.path() / "cfg").string());
    startDir = FromUtf8((dir.path() / "gone" / "folx2011.arx").string());
    ScriptedPrompts prompts;
    auto session = Session(prompts);
    ASSERT_EQ(session->ReadSettings(), SettingsOutcome::Read);
    const fs::path file = dir.path() / "cfg" / "folvane" / "FOLVANE.INI";
    EXPECT_EQ(session->settingsPath, FromUtf8(file.string()));
    EXPECT_EQ(session->pages.size(), 20u);
    EXPECT_FALSE(fs::exists(dir.path() / "gone"));

    session->FillPageList();
    session->workingDir = u"/plans/";
    session->filter = u"*.DWG";
    session->StorePageState(0);
    session->WriteSettings(0);
    EXPECT_NE(ReadBytes(file).find("WorkingDir=/plans/\r\nExtension=*.DWG\r\nStatus=1\r\n"),
              std::string::npos);
    EXPECT_TRUE(prompts.Messages().empty());
}

TEST(SettingsInReadOnlyInstall, NoFolderAnywhereStillGives105) {
    TempDir dir;
    std::ofstream(dir.path() / "plain") << "p";
    ScopedEnv xdgEnv("XDG_CONFIG_HOME", (dir.path() / "plain" / "cfg").string());
    startDir = FromUtf8((dir.path() / "gone" / "folx2011.arx").string());
    ScriptedPrompts prompts;
    auto session = Session(prompts);
    EXPECT_EQ(session->ReadSettings(), SettingsOutcome::Failed);
    EXPECT_TRUE(session->pages.empty());
    ASSERT_EQ(prompts.Messages().size(), 1u);
    EXPECT_EQ(prompts.Messages()[0].text, u"Could not open file INI for writing.");
}

}  // namespace
}  // namespace folv
