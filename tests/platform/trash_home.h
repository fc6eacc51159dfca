#pragma once

// GLib reads HOME and XDG_DATA_HOME once per process, so a test binary that trashes files
// points both at one temporary folder before anything else runs. The trash is then
// <folder>/Trash, on the same file system as the test's files.

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace folv::testing {

inline const std::filesystem::path& TrashHome() {
    // Never destroyed: the exit handler below still needs it.
    static const std::filesystem::path* home = [] {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "folv-trash-XXXXXX").string();
        const char* made = ::mkdtemp(pattern.data());
        auto* dir = new std::filesystem::path(made ? made : "");
        ::setenv("HOME", dir->c_str(), 1);
        ::setenv("XDG_DATA_HOME", (*dir / "data").c_str(), 1);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(TrashHome(), ignored);
        });
        return dir;
    }();
    return *home;
}

inline std::filesystem::path TrashFiles() {
    return TrashHome() / "data" / "Trash" / "files";
}
inline std::filesystem::path TrashInfo() {
    return TrashHome() / "data" / "Trash" / "info";
}

// Runs before main, so GLib sees the folder whatever the tests call first.
inline const bool kTrashHomeSet = !TrashHome().empty();

}  // namespace folv::testing
