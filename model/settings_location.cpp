#include "model/settings_location.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "model/pages.h"
#include "platform/resolve.h"
#include "platform/text.h"

namespace folv {
namespace {

bool Exists(const std::u16string& path) {
    struct stat st {};
    return ::lstat(ToUtf8(path).c_str(), &st) == 0;
}

bool IsFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Whether this process may create an entry in the folder: the effective ids decide, and a
// read-only file system says no also to root.
bool CanCreateIn(const std::string& folder) {
    return ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

std::string HomeFolder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/')
        return home;
    if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir)
        return entry->pw_dir;
    return {};
}

std::string ConfigFolder() {
    // Relative values are to be ignored: they would name a different place in each folder.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && config[0] == '/')
        return config;
    std::string home = HomeFolder();
    return home.empty() ? std::string() : home + "/.config";
}

// mkdir -p, the new folders private to the user as configuration folders should be.
void MakeFolders(const std::string& path) {
    for (std::size_t at = 1; at <= path.size(); ++at) {
        if (at == path.size() || path[at] == '/') {
            const std::string part = path.substr(0, at);
            if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
                return;
        }
    }
}

}  // namespace

std::u16string SettingsFolder(std::u16string_view folder) {
    const std::u16string beside = std::u16string(folder);
    const std::string bytes = folder.empty() ? std::string(".") : ToUtf8(folder);
    // A folder that is not there keeps its old failure: the file cannot be created.
    if (Exists(ResolveInFolder(beside, kSettingsFileName)) || !IsFolder(bytes) ||
        CanCreateIn(bytes))
        return beside;
    const std::string config = ConfigFolder();
    if (config.empty())
        return beside;
    const std::string own = config + "/folvane";
    MakeFolders(own);
    return FromUtf8(own) + u"/";
}

}  // namespace folv
