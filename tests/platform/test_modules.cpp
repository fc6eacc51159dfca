/*
 * Tests the module registry against the running program and a fixture shared object named by
 * FOLV_FIXTURE_MODULE. It covers finding a loaded object by name or by any spelling of its path,
 * reading exports from it, mapping an address back to its file, and searching the standard places
 * for a file. FindLoadedModule is expected not to load anything, which is why the fixture is
 * loaded with LoadModule before it is looked up.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/modules.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace folv {
namespace {

// The program is found by its upper-cased file name, and ModuleFileName of a name that is not
// loaded is expected to give the program's path.
TEST(Modules, RunningProgramCountsUnderItsOwnName) {
    std::u16string program = ProgramPath();
    ASSERT_FALSE(program.empty());
    auto self = FindLoadedModule(UpperAZ(FileNamePart(program)));
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(self->Path(), program);
    EXPECT_EQ(ModuleFileName(u"NOT-LOADED.ARX"), program);
}

TEST(Modules, LookupByNameNeverLoads) {
    const std::u16string path = FromUtf8(FOLV_FIXTURE_MODULE);
    const std::u16string name = UpperAZ(FileNamePart(path));
    // Before LoadModule the fixture must not be found, since a lookup by name must not load it.
    EXPECT_EQ(FindLoadedModule(name), nullptr);

    auto loaded = LoadModule(path);
    ASSERT_NE(loaded, nullptr);
    auto found = FindLoadedModule(name);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(FileNamePart(found->Path()), FileNamePart(path));
    EXPECT_EQ(ModuleFileName(name), found->Path());
    // Find<int()> looks up the export with that signature; the fixture's FixtureAnswer returns 42.
    auto answer = found->Find<int()>("FixtureAnswer");
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    EXPECT_EQ(found->FindExport("NoSuchExport"), nullptr);
}

// A host may name itself by path as well as by file name; every spelling of the loaded file's
// path finds it, and a path to another file finds nothing.
TEST(Modules, LookupByPathFindsTheObjectLoadedFromThatFile) {
    const std::filesystem::path file = FOLV_FIXTURE_MODULE;
    const std::filesystem::path link = std::filesystem::temp_directory_path() /
                                       ("folv-module-link-" + std::to_string(::getpid()) + ".mod");
    // Removes a link left by an earlier run, since create_symlink fails on an existing path.
    std::filesystem::remove(link);
    std::filesystem::create_symlink(file, link);
    auto loaded = LoadModule(FromUtf8(file.string()));
    ASSERT_NE(loaded, nullptr);
    const std::string folder = file.parent_path().string();
    const std::string name = file.filename().string();
    struct Case {
        const char* what;
        std::string path;
        bool found;
    };
    // Every spelling of the loaded file, whether upper-cased, through ".." or through a link, must
    // find it, as must the program's own path; another existing entry and a missing path must not.
    const Case cases[] = {
        {"full path", file.string(), true},
        {"upper-case file name", folder + "/" + ToUtf8(UpperAZ(FromUtf8(name))), true},
        {"through ..", folder + "/../" + file.parent_path().filename().string() + "/" + name, true},
        {"through a link", link.string(), true},
        {"the program's own path", ToUtf8(ProgramPath()), true},
        {"another file", folder + "/CMakeFiles", false},
        {"no such file", folder + "/missing/" + name, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto found = FindLoadedModule(FromUtf8(c.path));
        EXPECT_EQ(found != nullptr, c.found);
    }
    // Found through the link, the object still resolves the export.
    auto found = FindLoadedModule(FromUtf8(link.string()));
    ASSERT_NE(found, nullptr);
    ASSERT_NE(found->Find<int()>("FixtureAnswer"), nullptr);
    EXPECT_EQ(found->Find<int()>("FixtureAnswer")(), 42);
    std::filesystem::remove(link);
}

TEST(Modules, PathOfTheObjectHoldingAnAddress) {
    // A function address in the program maps to the program's path, an export address to the
    // fixture's canonical path with links resolved, and null to an empty string.
    EXPECT_EQ(ModulePathOf(reinterpret_cast<const void*>(&ProgramPath)), ProgramPath());
    auto loaded = LoadModule(FromUtf8(FOLV_FIXTURE_MODULE));
    ASSERT_NE(loaded, nullptr);
    const void* answer = loaded->FindExport("FixtureAnswer");
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(ModulePathOf(answer),
              FromUtf8(std::filesystem::canonical(FOLV_FIXTURE_MODULE).string()));
    EXPECT_EQ(ModulePathOf(nullptr), u"");
}

TEST(Modules, LoadFailureSaysWhy) {
    std::string error;
    // A failed load returns null and fills the error text.
    EXPECT_EQ(LoadModule(u"/nonexistent/FOLVANE.DLL", &error), nullptr);
    EXPECT_FALSE(error.empty());
}

TEST(Modules, StandardSearchStartsInTheProgramFolder) {
    std::u16string program = ProgramPath();
    // The program folder is searched first, so the program's own upper-cased name finds the
    // program itself.
    auto found = SearchStandardPath(UpperAZ(FileNamePart(program)));
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(*found, program);
    EXPECT_FALSE(SearchStandardPath(u"no-such-file-anywhere.dll").has_value());
}

TEST(Modules, StandardSearchLooksInTheInstallsLibraryFolderNext) {
    namespace fs = std::filesystem;
    const fs::path programFolder = fs::path(ToUtf8(FolderPart(ProgramPath())));
    // lexically_normal removes ".." from the configured folder, which is joined to the program
    // folder.
    const fs::path folder = (programFolder / FOLV_PRIVATE_LIBRARY_FOLDER).lexically_normal();
    // Only what this test makes is removed again.
    fs::path firstMade;
    // Walks up from the folder to its first existing ancestor and remembers the highest missing
    // one; for a/b/c with only a present, firstMade ends as a/b, so cleanup removes b and c and
    // nothing that was there before.
    for (fs::path p = folder; !fs::exists(p); p = p.parent_path())
        firstMade = p;
    fs::create_directories(folder);
    const std::string name = "folvprobe-" + std::to_string(::getpid()) + ".dll";
    std::ofstream(folder / name) << "probe";
    auto found = SearchStandardPath(UpperAZ(FromUtf8(name)));
    std::error_code ec;
    // Cleanup runs before the ASSERT, so a failed search still leaves no probe file or folders
    // behind.
    fs::remove(folder / name, ec);
    if (!firstMade.empty())
        fs::remove_all(firstMade, ec);
    ASSERT_TRUE(found.has_value());
    // Named without "..": the settings file is located from this path.
    EXPECT_EQ(*found, FromUtf8((folder / name).string()));
}

}  // namespace
}  // namespace folv
