// The launcher and the host programs started where no window can open: each says why on
// standard error and ends with the status its README states; none is killed.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Outcome {
    bool signalled = false;
    int status = -1;
    std::string output;
};

// Runs a shell command with no display of any kind; `env` adds variables of the case.
Outcome RunWithoutDisplay(const std::string& env, const std::string& command) {
    // Leaks are other tests' business: a sanitizer build reports the library's unloading with
    // a status of its own.
    const std::string line =
        "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u XDG_SESSION_TYPE "
        "ASAN_OPTIONS=detect_leaks=0 " +
        env + " timeout 60 " + command + " 2>&1 </dev/null";
    Outcome outcome;
    FILE* pipe = ::popen(line.c_str(), "r");
    if (pipe == nullptr)
        return outcome;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
        outcome.output += buffer;
    const int raw = ::pclose(pipe);
    // The shell reports a child killed by a signal as 128 + the signal.
    outcome.signalled = WIFSIGNALED(raw) || (WIFEXITED(raw) && WEXITSTATUS(raw) > 128);
    outcome.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return outcome;
}

struct Case {
    const char* name;
    std::string env;
    std::string command;
    int status;
    std::vector<std::string> says;
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

class NoDisplay : public ::testing::TestWithParam<Case> {};

TEST_P(NoDisplay, SaysWhyAndEndsWithItsStatus) {
    const Case& c = GetParam();
    const Outcome outcome = RunWithoutDisplay(c.env, c.command);
    EXPECT_FALSE(outcome.signalled) << outcome.output;
    EXPECT_EQ(outcome.status, c.status) << outcome.output;
    for (const std::string& text : c.says)
        EXPECT_NE(outcome.output.find(text), std::string::npos) << text << "\n" << outcome.output;
}

// A folder of its own for the launcher alone, so that no FOLVANE.DLL is anywhere near it.
std::string LoneLauncher() {
    const fs::path dir = fs::temp_directory_path() / ("folv-lone-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    fs::copy_file(FOLVLAUNCH_PATH, dir / "folvlaunch", fs::copy_options::overwrite_existing);
    return "sh -c 'cd " + dir.string() + " && PATH=/nonexistent ./folvlaunch'";
}

std::string Script() {
    const fs::path file =
        fs::temp_directory_path() / ("folv-nodisplay-" + std::to_string(::getpid()) + ".scr");
    std::ofstream(file) << "QUIT\n";
    return file.string();
}

// A display number no server answers.
const std::string kDeadX = "DISPLAY=:" + std::to_string(5000 + ::getpid() % 1000);
const std::string kNoWindow = "the browser cannot open its window: ";

INSTANTIATE_TEST_SUITE_P(
    Programs, NoDisplay,
    ::testing::Values(
        Case{"LauncherNoDisplay",
             "",
             FOLVLAUNCH_PATH,
             2,
             {"folvlaunch: " + kNoWindow + "no display: DISPLAY and WAYLAND_DISPLAY are unset"}},
        Case{"LauncherDeadX",
             kDeadX,
             FOLVLAUNCH_PATH,
             2,
             {"folvlaunch: " + kNoWindow + "cannot connect to the X display"}},
        Case{"LauncherXNamed",
             "QT_QPA_PLATFORM=xcb",
             FOLVLAUNCH_PATH,
             2,
             {"folvlaunch: " + kNoWindow + "DISPLAY is unset (QT_QPA_PLATFORM=xcb)"}},
        Case{"LauncherWithoutLibrary", "", LoneLauncher(), 2, {"folvlaunch: " + kNoWindow}},
        // The library returns from thumb as from any run that could not be shown; its host
        // goes on.
        Case{"HostedLibrary",
             "",
             std::string(FOLVHOST_PATH) + " --dir /tmp",
             0,
             {"FOLVANE: " + kNoWindow + "no display", "thumb() -> 1"}},
        Case{"HostedLibraryDeadX",
             kDeadX,
             std::string(FOLVHOST_PATH) + " --dir /tmp",
             0,
             {"FOLVANE: " + kNoWindow + "cannot connect", "thumb() -> 1"}},
        Case{"CadProgramXNamed",
             "QT_QPA_PLATFORM=xcb",
             FOLVCAD_PATH,
             1,
             {"folvcad: cannot open a window: DISPLAY is unset"}},
        Case{"CadProgramDrawsOffScreen",
             kDeadX,
             std::string(FOLVCAD_PATH) + " --script " + Script(),
             0,
             {"the explorer's window is drawn off screen"}}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
