// The launcher's steps against stand-in libraries, its message boxes answered by script.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "launcher/arguments.h"
#include "launcher/launch.h"
#include "platform/modules.h"
#include "platform/text.h"

namespace {

using Search = std::function<std::optional<std::u16string>(std::u16string_view)>;

// Returns a search that checks it is asked for FOLVANE.DLL by that name and always answers with
// the given path, so each test picks which file the launcher loads.
Search Finds(const char* path) {
    return [path](std::u16string_view name) -> std::optional<std::u16string> {
        EXPECT_EQ(name, u"FOLVANE.DLL");
        return folv::FromUtf8(path);
    };
}

// A search that finds nothing must end the launch with exactly one warning box and no attempt to
// load anything.
TEST(LauncherTest, NotOnTheSearchPath) {
    folv::ScriptedPrompts prompts;
    EXPECT_EQ(folv::Launch([](std::u16string_view) { return std::nullopt; }, prompts),
              folv::kLaunchFailed);
    ASSERT_EQ(prompts.Messages().size(), 1u);
    EXPECT_EQ(prompts.Messages()[0].text, u"Could not find FOLVANE.DLL!");
    EXPECT_EQ(prompts.Messages()[0].caption, u"alert");
    EXPECT_EQ(prompts.Messages()[0].icon, folv::PromptIcon::Warning);
    EXPECT_EQ(prompts.Messages()[0].buttons, folv::PromptButtons::Ok);
}

// The path exists but does not load as a library: one box, captioned differently from the
// not-found case, with no icon.
TEST(LauncherTest, AFileThatIsNoLibrary) {
    folv::ScriptedPrompts prompts;
    EXPECT_EQ(folv::Launch(Finds(FOLV_NOT_A_LIBRARY), prompts), folv::kLaunchFailed);
    ASSERT_EQ(prompts.Messages().size(), 1u);
    EXPECT_EQ(prompts.Messages()[0].text, u"Error loading DLL");
    EXPECT_EQ(prompts.Messages()[0].caption, u"Alert");
    EXPECT_EQ(prompts.Messages()[0].icon, folv::PromptIcon::None);
}

TEST(LauncherTest, ALibraryWithOnlyThumbIsNotRun) {
    folv::ScriptedPrompts prompts;
    // Loaded here as well so that its call counter can be read after the launcher has let go of
    // its own handle.
    auto held = folv::LoadModule(folv::FromUtf8(FOLV_FAKE_THUMB_ONLY));
    ASSERT_TRUE(held);
    EXPECT_EQ(folv::Launch(Finds(FOLV_FAKE_THUMB_ONLY), prompts), folv::kLaunchFailed);
    ASSERT_EQ(prompts.Messages().size(), 1u);
    EXPECT_EQ(prompts.Messages()[0].text, u"FOLVANE function(s) was NOT accessed");
    EXPECT_EQ(prompts.Messages()[0].icon, folv::PromptIcon::None);
    // The launcher rejected the library for its missing exports before calling thumb, so the
    // counter stays at zero.
    EXPECT_EQ(held->Find<int()>("FakeThumbCalls")(), 0);
}

TEST(LauncherTest, ALibraryWithAllFourExportsRunsThumbOnce) {
    folv::ScriptedPrompts prompts;
    // Held across the launch so that the count survives the launcher's unloading.
    auto held = folv::LoadModule(folv::FromUtf8(FOLV_FAKE_FULL));
    ASSERT_TRUE(held);
    EXPECT_EQ(folv::Launch(Finds(FOLV_FAKE_FULL), prompts), 0);
    EXPECT_TRUE(prompts.Messages().empty());
    EXPECT_EQ(held->Find<int()>("FakeThumbCalls")(), 1);
    // -1 means SetStartPath was never called: with no path given, the launcher hands nothing over.
    EXPECT_EQ(held->Find<int()>("FakeStartPathAt")(), -1);
}

TEST(LauncherTest, APathFromTheCommandLineIsHandedOverBeforeThumb) {
    folv::ScriptedPrompts prompts;
    auto held = folv::LoadModule(folv::FromUtf8(FOLV_FAKE_FULL));
    ASSERT_TRUE(held);
    // Counts are checked relative to this value, so calls already counted in the loaded library do
    // not matter.
    const int before = held->Find<int()>("FakeThumbCalls")();
    EXPECT_EQ(folv::Launch(Finds(FOLV_FAKE_FULL), prompts, u"/srv/plans/plan.dwg"), 0);
    EXPECT_EQ(held->Find<int()>("FakeThumbCalls")(), before + 1);
    // SetStartPath ran when the counter still stood at its old value, that is, before this
    // launch's thumb call.
    EXPECT_EQ(held->Find<int()>("FakeStartPathAt")(), before);
    EXPECT_EQ(std::u16string(held->Find<const char16_t*()>("FakeStartPath")()),
              u"/srv/plans/plan.dwg");
}

TEST(LauncherTest, CommandLineGivesAnAbsolutePath) {
    const std::string cwd = std::filesystem::current_path().string();
    struct Case {
        const char* name;
        std::vector<const char*> args;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"none", {"folvlaunch"}, ""},
        {"empty", {"folvlaunch", ""}, ""},
        {"absolute", {"folvlaunch", "/srv/plans/plan.dwg"}, "/srv/plans/plan.dwg"},
        {"relative", {"folvlaunch", "some/folder/plan.dwg"}, cwd + "/some/folder/plan.dwg"},
        {"dots", {"folvlaunch", "/srv/./a/../plans/"}, "/srv/plans/"},
        {"a name that is not UTF-8", {"folvlaunch", "/srv/\xE9t\xE9.dwg"}, "/srv/\xE9t\xE9.dwg"},
        {"only the first", {"folvlaunch", "/a.dwg", "/b.dwg"}, "/a.dwg"},
    };
    // Each case name shows up in any failure message, so the failing row can be told apart.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<char*> argv;
        // The strings are copied into held because argv needs writable char pointers, and the null
        // entry ends the list the way main's argv does.
        std::vector<std::string> held(c.args.begin(), c.args.end());
        for (std::string& arg : held)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        const std::u16string path =
            folv::StartPathFromArguments(static_cast<int>(held.size()), argv.data());
        // For example "/srv/./a/../plans/" comes back as "/srv/plans/", and bytes that are not
        // UTF-8 come back unchanged through ToFsPath.
        EXPECT_EQ(folv::ToFsPath(path).string(), c.expected);
    }
}

}  // namespace
